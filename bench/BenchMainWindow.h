#pragma once
// The real main window on the simulated card, made ready to record: every
// channel at the card's highest rate, 100 ms before and a given time after
// the trigger, in the measure mode on the channel page.
#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "BenchClock.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "support/WindowAccess.h"

namespace kvbench {

using namespace kvtest::window;

// A positive number from the environment, or fallback.
inline double EnvNumber(const char* name, double fallback)
{
    const char* s = std::getenv(name);
    const double v = s ? std::atof(s) : fallback;
    return v > 0 ? v : fallback;
}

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
    Modules(form)->Ui.MessageBox = [](const std::string&, const std::string&) {};
    form.resize(1280, 900);
    form.show();
    QApplication::processEvents();
    Ui(form).MeasureToolButton->click();
    auto* sim = dynamic_cast<kv::TScopeTestDaq*>(Daq(form));
    kv::TScopeCard* card = sim ? sim->ScopeCard(0) : nullptr;
    auto* g = Data(form)->Groups.Count() ? dynamic_cast<kv::TScopeChannelGroup*>(Data(form)->Groups[0]) : nullptr;
    if (!card || !g) return nullptr;
    for (kv::TChannelData* ch : Data(form)->Channels) {
        ch->Used = 1;
        ch->Divider = 1;
    }
    Data(form)->SampleRate = card->MaxCardRate;
    g->SetPreTrigTime(100.0f);
    g->SetPostTrigTime(float(postMs));
    group = g;
    return card;
}

// One recording from the record button to the file shown in Analyse.
struct TRecordRun {
    std::string failure;   // empty when the file was shown
    double stored = 0;     // s from the end of the post-trigger time to the cards' records stored
    double road = 0;       // s from the end of the post-trigger time to the file shown
};

// Records on a window ReadyToRecord set up (card its card), the event loop
// running all the while: for a millisecond at a time, or (sleeping) as in
// the program, waiting until an event comes. phase hears 'R' when the
// recording runs, 'T' when the card waits to be read (the post-trigger
// time is over) and 'S' when the cards have stored their records. Gives up
// after the post-trigger time ten times over and ten minutes more.
inline TRecordRun RecordToAnalyse(kv::TMainForm& form, kv::TScopeCard& card, double postMs, bool sleeping,
                                  const std::function<void(char)>& phase = {})
{
    TRecordRun r;
    const auto say = [&](char c) {
        if (phase) phase(c);
    };
    auto& sim = static_cast<kv::TScopeTestDaq&>(*Daq(form));   // ReadyToRecord found it
    // Wakes a sleeping loop at least once a second, so that the limit holds.
    QTimer wake;
    if (sleeping) wake.start(1000);
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(postMs / 100.0 + 600.0));
    const auto pump = [&] {
        if (sleeping)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        return Clock::now() < limit;
    };
    Ui(form).RecordToolButton->click();
    if (Session(form).Road.AcqState != kv::TAcqState::Store) {
        r.failure = "the recording did not start";
        return r;
    }
    say('R');
    while (card.GetCardState() < kv::csWaitRead)
        if (!pump()) {
            r.failure = "the card did not reach the end of the post-trigger time";
            return r;
        }
    say('T');
    const auto t0 = Clock::now();
    while (!(Session(form).MainMode == kv::TMainMode::Analyse && Session(form).AnalysePage == kv::TAnalysePage::Cursors &&
             !Session(form).Road.Recording)) {
        if (!pump()) {
            r.failure = "the recording did not end in Analyse";
            return r;
        }
        if (r.stored == 0 && sim.RunningCards.load() == 0) {
            r.stored = SecondsSince(t0);
            say('S');
        }
    }
    r.road = SecondsSince(t0);
    return r;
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
