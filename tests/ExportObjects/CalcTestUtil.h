#pragma once
// For the Excel export through LibreOffice Calc: a record of the simulated
// card stored by the store engine and opened for analysis as the main
// window does, and a look at the processes a Calc leaves behind.
#include <gtest/gtest.h>

#include <QApplication>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "CommTestUtil.h"
#include "DaqObjects/DaqRig.h"
#include "DaqObjects/DaqTestApp.h"
#include "ExportObjects/CommObject.h"
#include "ExportObjects/LoadEngine.h"
#include "support/Recording.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "support/TestSupport.h"

namespace calctest {

// The clipboard needs a GUI application (offscreen in the tests).
inline void EnsureGuiApp() { kvtest::WidgetApp(); }

// A record of the simulated card's channels `used`, rate Hz, preMs before
// and postMs after the trigger, in dir/rec.KVd; then opened for analysis and
// bound as the export environment, with dir as the program folder.
class CalcRecording {
public:
    CalcRecording(std::initializer_list<int> used, int32_t rate, float preMs, float postMs)
        : analysis(4000, 64)
    {
        EnsureGuiApp();
        path = dir.File("rec.KVd");
        folder = dir.File("");
        folder.pop_back();
        {
            kv::TStoreEngine store;
            kv::TStoreEngine* storePtr = &store;
            kvtest::SimRig rig(used);
            kv::BindDaqGlobals({&storePtr, nullptr, nullptr});
            rig.data.Mode = kv::dmRecording;
            rig.data.BlockSize = 400;
            rig.data.SampleRate = rate;
            for (int32_t g = 0; g < rig.data.Groups.Count(); ++g) {
                auto* sg = static_cast<kv::TScopeChannelGroup*>(rig.data.Groups[g]);
                sg->SetPreTrigTime(preMs);
                sg->SetPostTrigTime(postMs);
            }
            store.FileName = path;
            store.DataSet = &rig.data;
            store.StartStoring();
            rig.data.WriteSetup(*store.GetStoreStream("CHSETUP"));
            store.FlushStore();
            rig.daq.Initiate();
            Recorded = kvtest::PumpUntil([&] { return rig.daq.RunningCards.load() == 0; }, 60000);
            rig.daq.Clear();
            store.StopStoring();
        }
        kv::TDataGlobals globals;
        globals.CurrentSet = &analysis.current;
        kv::BindDataGlobals(globals);
        analysis.open(loader2, path);
        analysis.data.FileName = path;
        kv::TExportEnvironment env;
        env.Data = &analysis.data;
        env.LoadEngine2 = &loader2;
        env.LoadEngine = &loader;
        env.VersionText = "6.5.2 b02";
        env.ProgramFolder = folder;
        env.ShowError = [this](const std::string& t) { Errors.push_back(t); };
        env.ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
        kv::BindExportEnvironment(env);
    }
    ~CalcRecording()
    {
        kv::BindExportEnvironment(kv::TExportEnvironment{});
        loader2.CloseDataFile();
    }

    // The whole record, as the recall frame exports it.
    void Run(kv::TExportObject& e) { e.Export(-analysis.data.MaxPreTrigTime(), analysis.data.MaxPostTrigTime()); }

    commtest::ScratchDir dir;
    std::string path;
    std::string folder;
    bool Recorded = false;
    kvtest::Analysis analysis;
    kv::TLoadEngine2 loader2;
    kv::TLoadEngine loader;
    std::vector<std::string> Errors;
    std::vector<std::string> Messages;
};

// Processes (not yet ended) whose command line names the text: a Calc's
// folder is on the command lines of its bridge and its soffice.bin.
inline std::vector<int> ProcessesNaming(const std::string& text)
{
    std::vector<int> found;
    DIR* d = ::opendir("/proc");
    if (!d)
        return found;
    while (dirent* e = ::readdir(d)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        std::ifstream cmd(base + "/cmdline", std::ios::binary);
        std::stringstream ss;
        ss << cmd.rdbuf();
        if (ss.str().find(text) == std::string::npos)
            continue;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t paren = line.rfind(')');
        const char state = paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
        if (state != 'Z' && state != 'X' && state != '?')
            found.push_back(pid);
    }
    ::closedir(d);
    return found;
}

// A group killed with SIGKILL is gone once the kernel has delivered the
// signal to every member, which can trail the reaped leader by a moment.
inline std::vector<int> ProcessesLeftNaming(const std::string& text)
{
    std::vector<int> found = ProcessesNaming(text);
    for (int i = 0; i < 200 && !found.empty(); ++i) {
        ::usleep(10000);
        found = ProcessesNaming(text);
    }
    return found;
}

inline bool Alive(int pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
           line[paren + 2] != 'X';
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);)
        out.push_back(l);
    return out;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace calctest
