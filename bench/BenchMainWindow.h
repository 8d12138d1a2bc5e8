#pragma once
// The real main window on the simulated card, made ready to record: every
// channel at the card's highest rate, 100 ms before and a given time after
// the trigger, in the measure mode on the channel page.
#include <QApplication>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <string>

#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"

namespace kvbench {

// The start of a program whose folder is folder (no bus port, remote
// control on a free port).
inline kv::TStartInfo ProgramIn(const std::string& folder)
{
    ::setenv("KV_COM1", (folder + "/no-port").c_str(), 1);
    kv::TStartInfo start;
    start.ProgramFolder = folder;
    start.Args = {"/P", "0"};
    return start;
}

// Shows the window and sets it up; the simulated card, or null when the
// window has none (group is then left alone).
inline kv::TScopeCard* ReadyToRecord(kv::TMainForm& form, double postMs, kv::TScopeChannelGroup*& group)
{
    form.Modules->Ui.MessageBox = [](const std::string&, const std::string&) {};
    form.resize(1280, 900);
    form.show();
    QApplication::processEvents();
    form.MeasureToolButton->click();
    auto* sim = dynamic_cast<kv::TScopeTestDaq*>(form.Daq);
    kv::TScopeCard* card = sim ? sim->ScopeCard(0) : nullptr;
    auto* g = form.Data->Groups.Count() ? dynamic_cast<kv::TScopeChannelGroup*>(form.Data->Groups[0]) : nullptr;
    if (!card || !g) return nullptr;
    for (kv::TChannelData* ch : form.Data->Channels) {
        ch->Used = 1;
        ch->Divider = 1;
    }
    form.Data->SampleRate = card->MaxCardRate;
    g->SetPreTrigTime(100.0f);
    g->SetPostTrigTime(float(postMs));
    group = g;
    return card;
}

// The lines of a text file (the program's ErrorLog.txt) that hold word (all
// lines for an empty word).
inline int CountLines(const std::string& file, const std::string& word)
{
    std::ifstream f(file);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
        if (word.empty() || line.find(word) != std::string::npos) ++n;
    return n;
}

} // namespace kvbench
