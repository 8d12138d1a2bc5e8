#pragma once
// The main window on the simulated card set up for short recordings, and
// what the record-road tests share: the record's times, waiting for the end
// of a recording, the independent reader of the stored file, a folder made
// read-only also for root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DaqObjects/ScopeTestDaq.h"
#include "GlobalHeader/GHDataUnit.h"
#include "MainWindowRig.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainUnit.h"
#include "recall/FileNameData.h"
#include "support/ReadOnlyFolder.h"

namespace kvtest {

// The record's group times and the samples they give at the group's rate.
struct RecordTimes {
    float PreMs = 100.0f;
    float PostMs = 100.0f;
};

inline kv::TScopeChannelGroup* FirstGroup(kv::TMainForm& f)
{
    return Data(f)->Groups.Count() > 0 ? dynamic_cast<kv::TScopeChannelGroup*>(Data(f)->Groups[0]) : nullptr;
}

// Channels 0..used-1 stored, the rest off, the times on the card's group.
inline void SetUpRecord(kv::TMainForm& f, int used, RecordTimes t = {})
{
    for (int i = 0; i < Data(f)->Channels.Count(); ++i) Data(f)->Channels[i]->Used = i < used ? 1 : 0;
    kv::TScopeChannelGroup* g = FirstGroup(f);
    ASSERT_NE(g, nullptr);
    g->SetPreTrigTime(t.PreMs);
    g->SetPostTrigTime(t.PostMs);
}

inline int32_t PreSamples(kv::TMainForm& f, RecordTimes t = {})
{
    return int32_t(FirstGroup(f)->GetSampleRate() * double(t.PreMs) / 1000.0 + 0.01);
}

inline int32_t TotalSamples(kv::TMainForm& f, RecordTimes t = {})
{
    return int32_t(FirstGroup(f)->GetSampleRate() * double(t.PreMs + t.PostMs) / 1000.0 + 0.01);
}

// The blocks of 400 a record of total samples is stored in: the last one
// filled up, so that no sample asked for is lost.
inline int32_t RecordBlocks(int32_t total) { return (total + 399) / 400; }

// Nothing asks in the way of a recording: one file (no multi-file
// numbering), no rearm, no overwrite question, no global header to fill in
// before or after.
inline void RecordWithoutQuestions(kv::TMainForm& f)
{
    kv::GlobalFileNameData->MultiFile = false;
    Session(f).Road.AutoRearm = 0;
    Session(f).Road.NeverAskOverwrite = true;
    kv::GlobalHeaderData->General.AskAtStart = false;
    kv::GlobalHeaderData->General.AskAtEnd = false;
    kv::StoreHeaderToWorkingCopy(*kv::GlobalHeaderData, *Session(f).HeaderSnapshot);
}

// The window, 1100 x 760, recording without questions: one fixed file
// name, overwritten without asking, no auto-rearm, no header dialog. The data
// sets outlive the window: the next test starts on the live one with its
// channels as they were.
class RecordingWindow : public ::testing::Test {
protected:
    // folder: the program folder's fixed name (MainWindowRig); by default
    // a scratch folder.
    explicit RecordingWindow(const std::string& folder = {}) : rig({}, {"/P", "0"}, {}, folder) {}
    void SetUp() override
    {
        f = &rig.Open();
        f->resize(1100, 760);
        for (int i = 0; i < Data(*f)->Channels.Count(); ++i) used.push_back(Data(*f)->Channels[i]->Used);
        RecordWithoutQuestions(*f);
    }
    void TearDown() override
    {
        f->EndRecordingForExit();
        f->SelectDataSet(true);
        for (int i = 0; i < Data(*f)->Channels.Count() && i < int(used.size()); ++i)
            Data(*f)->Channels[i]->Used = used[size_t(i)];
    }

    MainWindowRig rig;
    kv::TMainForm* f = nullptr;
    std::vector<uint8_t> used;
};

// The end of the recording handled: in Analyse on the cursors page.
inline bool WaitForAnalyse(kv::TMainForm& f, int ms = 10000)
{
    return PumpUntil(
        [&] {
            return Session(f).MainMode == kv::TMainMode::Analyse && Session(f).AnalysePage == kv::TAnalysePage::Cursors &&
                   !Session(f).Road.Recording;
        },
        ms);
}

// Runs the independent reader over a stored file; "ok ..." when it is good.
inline std::string CheckRecord(const std::string& file, int32_t pre, int32_t total, const std::string& opts = {})
{
    const std::string out = file + ".check.txt";
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/record_check.py '" + file + "' " +
                            std::to_string(pre) + " " + std::to_string(total) + " " + opts + " > '" + out + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::string text = ReadAll(out);
    std::filesystem::remove(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return rc == 0 ? text : "reader failed (" + std::to_string(rc) + "): " + text;
}

// The line of the independent channel-setup reader that says what the
// file's first group's times promise: "group 0 pre=.. post=.. blocks=N".
inline std::string RecordPromise(const std::string& file)
{
    const std::string out = file + ".chsetup.txt";
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/e2e/chsetup_reader.py '" + file + "' > '" + out +
                            "' 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string text = ReadAll(out);
    std::filesystem::remove(out);
    const size_t at = text.find("group 0 pre=");
    if (rc != 0 || at == std::string::npos) return "reader failed (" + std::to_string(rc) + "): " + text;
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace kvtest
