// The record road without a window: the refusal that guards a recording,
// what follows its end, the reason of one cut short, and the storing steps
// on a real store engine and data set (a start undone, Abort, the end).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/session/MainSession.h"
#include "platform/Exception.h"
#include "recall/FileNameData.h"
#include "support/Files.h"
#include "support/Recording.h"
#include "support/ScratchDir.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// One group of two stored int16 channels over a small pool.
struct RoadRig {
    RoadRig() : rec({{2, {0, 1}, 2}}, 8200, 64)
    {
        road.MarkStoring = [this](uint8_t kind) { marks.push_back(kind); };
        road.LogError = [this](const std::string& line) { log.push_back(line); };
        naming.Folder = dir.Slash();
        naming.FixedName = dir.File("fixed.KVd");
    }
    // The start as the window runs it, up to the driver.
    void Start(const std::string& file)
    {
        rec.data.FileName = file;
        road.BeginStart(store, rec.data.FileName);
        road.OpenStore(store, rec.data, naming);
        road.WriteHeaderStreams(store, rec.data, trigger);
    }
    kvtest::ScratchDir dir{"road"};
    kvtest::TestRecording rec;
    TStoreEngine store;
    TTrigger trigger;
    TFileNameData naming;
    TRecordRoad road;
    std::vector<uint8_t> marks;
    std::vector<std::string> log;
};

} // namespace

TEST(RecordRoad, OnlyTheRoadsOwnSwitchesPassWhileARecordingRuns)
{
    TRecordRoad road;
    EXPECT_FALSE(road.Refuses());
    road.AcqState = TAcqState::Store;
    EXPECT_TRUE(road.Refuses());
    {
        TRecordRoad::TSwitch outer(road);
        {
            TRecordRoad::TSwitch inner(road);
            EXPECT_FALSE(road.Refuses());
        }
        EXPECT_FALSE(road.Refuses()) << "an inner switch ended the outer one";
    }
    EXPECT_TRUE(road.Refuses());
    // Storing ended but its end not handled yet: still guarded.
    road.AcqState = TAcqState::Idle;
    road.Recording = true;
    EXPECT_TRUE(road.Busy());
    EXPECT_TRUE(road.Refuses());
    road.Recording = false;
    EXPECT_FALSE(road.Refuses());
}

TEST(RecordRoad, WhatFollowsARecording)
{
    struct Case {
        bool remote, cut;
        uint8_t rearm;
        TAfterRecording next;
    };
    for (const Case& c : {Case{false, false, 0, TAfterRecording::Analyse}, Case{false, false, 1, TAfterRecording::Rearm},
                          Case{true, false, 1, TAfterRecording::Measure}, Case{false, true, 1, TAfterRecording::Measure},
                          Case{true, true, 0, TAfterRecording::Measure}}) {
        TRecordRoad road;
        road.RemoteRecord = c.remote;
        road.AutoRearm = c.rearm;
        EXPECT_EQ(road.AfterRecording(c.cut), c.next) << c.remote << c.cut << int(c.rearm);
    }
}

TEST(RecordRoad, ARecordCutShortKeepsItsFirstReasonAndLogsItOnce)
{
    TRecordRoad road;
    std::vector<std::string> log;
    road.LogError = [&](const std::string& line) { log.push_back(line); };
    // An error reported while nothing records is not the recording's.
    road.NoteError("before");
    EXPECT_EQ(road.RecordError, "");
    road.CutShort("Recording aborted", "/d/0001.KVd");
    road.CutShort("Recording failed", "/d/0001.KVd");
    EXPECT_EQ(road.LastRecordFailure, "Recording aborted");
    EXPECT_EQ(log, std::vector<std::string>{"Recording /d/0001.KVd cut short: Recording aborted"});

    // The first error reported during the recording is the reason; the
    // report wrote the log line already.
    TRecordRoad second;
    second.LogError = road.LogError;
    second.Recording = true;
    second.NoteError("Disk full");
    second.NoteError("later");
    second.CutShort("Recording failed", "/d/0002.KVd");
    EXPECT_EQ(second.LastRecordFailure, "Recording failed: Disk full");
    EXPECT_EQ(log.size(), 1u);
}

TEST(RecordRoad, AFailedStartLeavesNoFileOfItsOwnAndKeepsOneItDidNotMake)
{
    RoadRig r;
    // A file there before, and a start that fails before the file is made
    // (no driver): the file stays.
    const std::string kept = r.dir.File("0001.KVd");
    kvtest::WriteAll(kept, "an older recording");
    r.road.AcqState = TAcqState::Store;
    r.road.Recording = true;
    r.road.BeginStart(r.store, kept);
    r.road.UndoStart(r.store, r.rec.data, nullptr, "No acquisition driver");
    EXPECT_EQ(kvtest::ReadAll(kept), "an older recording");
    EXPECT_EQ(r.road.LastRecordFailure, "No acquisition driver");
    EXPECT_EQ(r.road.AcqState, TAcqState::Idle);
    EXPECT_FALSE(r.road.Recording);

    // A start that fails after the file was made but before its header
    // streams were flushed (a view stream that cannot be written): the file
    // never got the name, so what had it keeps it; the data set and the
    // store are idle.
    const std::string made = r.dir.File("0002.KVd");
    kvtest::WriteAll(made, "replaced only by a file with its header");
    r.road.WriteViewStreams = [](TStoreEngine&) { throw Exception("No display frame"); };
    r.road.AcqState = TAcqState::Store;
    r.road.Recording = true;
    try {
        r.Start(made);
        FAIL() << "the start did not fail";
    } catch (const Exception& e) {
        EXPECT_EQ(kvtest::ReadAll(made), "replaced only by a file with its header");
        r.road.UndoStart(r.store, r.rec.data, nullptr, e.Message);
    }
    EXPECT_EQ(kvtest::ReadAll(made), "replaced only by a file with its header");
    EXPECT_FALSE(r.store.IsStoring());
    EXPECT_EQ(r.rec.data.Mode, dmIdle);
    EXPECT_EQ(r.rec.data.Storing, 0);
    EXPECT_EQ(r.road.AcqState, TAcqState::Idle);
    EXPECT_EQ(r.road.LastRecordFailure, "No display frame");
    EXPECT_TRUE(r.marks.empty()) << "storing was marked as begun";

    // One that fails once the header streams are flushed (the driver does
    // not start): the file had its name, and goes.
    const std::string named = r.dir.File("0003.KVd");
    r.road.WriteViewStreams = nullptr;
    r.road.AcqState = TAcqState::Store;
    r.road.Recording = true;
    r.Start(named);
    EXPECT_TRUE(fs::exists(named));
    r.road.UndoStart(r.store, r.rec.data, nullptr, "The driver did not start");
    EXPECT_FALSE(fs::exists(named));
    EXPECT_FALSE(r.store.IsStoring());
}

TEST(RecordRoad, TheEndKeepsTheFileAndAbortDeletesIt)
{
    RoadRig r;
    bool viewWritten = false;
    r.road.WriteViewStreams = [&](TStoreEngine& s) { viewWritten = s.GetStoreStream("D_SCOPE") != nullptr; };
    // An empty name takes the naming's next one.
    r.Start("");
    EXPECT_TRUE(viewWritten);
    const std::string first = r.rec.data.FileName;
    EXPECT_EQ(first, r.dir.File("fixed.KVd"));
    EXPECT_EQ(r.store.FileName, first);
    EXPECT_EQ(r.rec.data.Mode, dmRecording);
    EXPECT_EQ(r.rec.data.BlockSize, 400);
    r.road.HeaderAnswered = true;
    EXPECT_FALSE(r.road.TakeEndFailure(r.store, r.rec.data, nullptr));
    std::exception_ptr failure;
    r.road.FinishStore(r.store, r.rec.data, nullptr, failure);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(r.store.IsStoring());
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(r.road.LastStoredFile, first);
    EXPECT_FALSE(r.road.HeaderAnswered);
    EXPECT_EQ(r.rec.data.Storing, 0);
    EXPECT_EQ(r.marks, std::vector<uint8_t>{2});

    const std::string second = r.dir.File("aborted.KVd");
    r.Start(second);
    ASSERT_TRUE(fs::exists(second));
    r.road.AbortStore(r.store, r.rec.data, nullptr);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(r.rec.data.Mode, dmIdle);
    EXPECT_EQ(r.marks, (std::vector<uint8_t>{2, 2}));
    EXPECT_TRUE(r.log.empty());
}

TEST(RecordRoad, CardsRecordAllInterlacedOrNoneAndInterlacedOnlyOnChannels0And2)
{
    const std::string odd = "Only channel 0 and 2 are allowed in interlaced (>100 Mhz) mode. "
                            "Lower the sample rates or deselect the channels/";
    const std::string mixed = "Some of the cards are running in interlaced (>100 Mhz) and some in non "
                              "interlace mode. Please use only one mode.";
    struct Case {
        std::vector<TCardMode> cards;
        std::string refusal;
    };
    const Case cases[] = {
        {{}, ""},
        {{{100000000, true}, {50000000, true}}, ""},   // 100 MHz is not interlaced yet
        {{{200000000, false}, {250000000, false}}, ""},
        {{{200000000, true}}, odd},
        {{{200000000, false}, {10000000, false}}, mixed},
        {{{10000000, false}, {200000000, false}}, mixed},
        // The first refusal is the one told.
        {{{10000000, false}, {200000000, true}}, odd},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(TRecordRoad::CardModeRefusal(cases[i].cards), cases[i].refusal) << "case " << i;
}
