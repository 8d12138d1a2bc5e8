// The sibling-file writer and the export driver with events, windows and
// data-set parameters that do not fit the files: a clear error, never a
// read or write outside a buffer (run under AddressSanitizer in the
// sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "CommTestUtil.h"
#include "ExportRecordingRig.h"
#include "ExportObjects/MarlowinExport.h"
#include "Objects/DataUnit.h"

using namespace kv;

namespace {

// A two-channel data set, a small hand-made source file and the writer that copies from it. A test
// sets the store streams, adds a start and a stop event with any numbers at all, and runs
// ExportData. It then asks errorsShown what the user was told and expectWholeFile whether the
// output is still well formed. The source stays the same, so whatever goes wrong comes from the
// parameters.
class CraftedSibling : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* g = new TScopeChannelGroup;
        for (int i = 0; i < 2; ++i) {
            auto* ch = new TChannelData;
            ch->Used = 1;
            g->Add(ch);
        }
        data.AddGroup(g);
        data.UpdateUsedChannels(false);
        data.BlockSize = 4;
        data.BlocksPerRecord = 10;
        loader.FileName = dir.File("src.dat");
        std::ofstream f(loader.FileName, std::ios::binary);
        f.write(kSiblingTagV102, 19);
        // After the 19 byte tag come 8 bytes for the setup offset and 5 * 48 = 240 bytes of
        // blocks, 267 bytes in all. The offset is filler like the rest, so it points nowhere in
        // the file.
        f << std::string(8 + 5 * 48, '\x11');   // five blocks of two channels
        f.close();
        loader.WindowEnd = {std::numeric_limits<int32_t>::max(), 0};
        writer.DataSet = &data;
        writer.Loader = &loader;
        writer.FileName = dir.File("out.dat");
        writer.ShowError = [this](const std::string& t) { shown.push_back(t); };
    }
    // Kind 1 starts and kind 2 stops a recording; the tests pair speed 1 with StoreStreams[0] and
    // speed 2 with StoreStreams[1]. The numbers are stored unchecked.
    void event(uint8_t kind, uint8_t speed, int32_t block, int32_t sample, int32_t pos)
    {
        TEvent* e = data.GetEventList()->AddEvent(kind);
        e->Kind = kind;
        e->Speed = speed;
        e->Time = block;
        e->Offset = sample;
        e->Position = pos;
    }
    // The messages of errors; a copy that wrote nothing adds its own
    // "No data was written" message, checked here.
    size_t errorsShown() const
    {
        // Counts for one run only: a test that exports repeatedly must clear shown before each
        // run, or earlier messages are counted again.
        const size_t noData = std::count_if(shown.begin(), shown.end(), [](const std::string& t) {
            return t.rfind("No data was written to ", 0) == 0;
        });
        EXPECT_EQ(noData, writer.DataBytes == 0 ? 1u : 0u);
        return shown.size() - noData;
    }
    // The file is whole: its setup offset is its size.
    void expectWholeFile()
    {
        const std::string bytes = commtest::ReadAll(writer.FileName);
        // 19 + 8 = 27 bytes is the shortest file with a complete offset field; the copy below
        // would read past the end of a shorter one. With no data behind the header the offset
        // itself must be 27.
        ASSERT_GE(bytes.size(), 27u);
        int64_t setup = 0;
        std::memcpy(&setup, bytes.data() + 19, 8);
        EXPECT_EQ(setup, int64_t(bytes.size()));
        EXPECT_EQ(loader.ActiveStream, nullptr);
    }

    // Members are destroyed in reverse order, so the writer goes before the loader and the data it
    // points to, and the folder with the files goes last.
    commtest::ScratchDir dir;
    TScopeData data;
    TLoadEngine loader;
    TVoskExport writer;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(CraftedSibling, FullCopyWithWildEvents)
{
    struct Case {
        const char* name;
        int32_t startBlock, startSample, startPos, stopBlock, stopSample;
        uint8_t useStop;
    };
    // The far stop is one below the largest int32_t, so that counting blocks 0 to 2147483646
    // inclusive gives 2147483647, which still fits.
    const Case cases[] = {
        {"stop far beyond the source", 0, 0, 0, std::numeric_limits<int32_t>::max() - 1, 0, 1},
        {"negative data position", 0, 0, -100000, 3, 0, 0},
        {"data position beyond the source", 0, 0, 1 << 30, 3, 0, 0},
        {"samples far outside the block", 1, -2000000000, 0, 2, 2000000000, 0},
        {"negative blocks", -5, 0, 0, -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ReportCollector log;
        // The fixture lives through the whole loop; without this the events of the previous case
        // would stay in the list.
        data.GetEventList()->ClearEventList();
        shown.clear();
        data.StoreStreams[0].DynamicStore = 1;
        data.StoreStreams[0].DataOffset = 27;
        data.StoreStreams[0].UseStopTrigger = c.useStop;
        event(1, 1, c.startBlock, c.startSample, c.startPos);
        event(2, 1, c.stopBlock, c.stopSample, 0);
        writer.ExportData();
        // Whether a case is refused or cut to fit is left open; more than one error, or a broken
        // file, is not.
        EXPECT_LE(errorsShown(), 1u);
        expectWholeFile();
    }
}

TEST_F(CraftedSibling, ReducedCopyWithWildEvents)
{
    struct Case {
        const char* name;
        int32_t perRecord;
        int32_t startPos, stopPos;
        bool error;
    };
    // A stop before the start must not count as an error: if nothing is written, the only message
    // allowed is the one that errorsShown takes off.
    const Case cases[] = {
        {"no blocks per record", 0, 0, 320, true},
        {"stop before start", 10, 320, 0, false},
        {"range beyond the source", 10, 0, 1 << 30, true},
        {"negative start", 10, -64, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ReportCollector log;
        data.GetEventList()->ClearEventList();
        shown.clear();
        // Only the second stream is stored here, hence speed 2 in both events.
        data.StoreStreams[0].DynamicStore = 0;
        data.StoreStreams[1].DynamicStore = 1;
        data.StoreStreams[1].DataOffset = 27;
        data.BlocksPerRecord = c.perRecord;
        event(1, 2, 0, 0, c.startPos);
        event(2, 2, 100, 0, c.stopPos);
        writer.ExportData();
        EXPECT_EQ(errorsShown(), c.error ? 1u : 0u);
        expectWholeFile();
    }
}

TEST_F(CraftedSibling, NoUsedChannels)
{
    kvtest::ReportCollector log;
    data.UsedChannels.Clear();
    data.StoreStreams[0].DynamicStore = 1;
    data.StoreStreams[0].UseStopTrigger = 1;
    event(1, 1, 0, 0, 0);
    event(2, 1, std::numeric_limits<int32_t>::max() - 1, 0, 0);
    writer.ExportData();
    ASSERT_EQ(errorsShown(), 1u);
    // The block size 4 is the one from SetUp. The error must be the first message, ahead of the
    // one about no data.
    EXPECT_EQ(shown[0], "Error while exporting: Invalid block layout: 0 channels, block size 4");
    expectWholeFile();
}

TEST(CraftedExport, WindowsAndLayoutsThatDoNotFit)
{
    struct Case {
        const char* name;
        float start, stop;
        int32_t blockSize;   // 0: as recorded
        bool error;
        size_t rows;
    };
    // A window beyond the record is clipped to it.
    const Case cases[] = {
        {"stop not a number", -100, std::nanf(""), 0, false, 30000},
        {"stop beyond any block count", -1e30f, 1e30f, 0, false, 30000},
        {"blocks of another size", -100, 200, 8000, false, 24000},
        {"no block size", -100, 200, -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commtest::AnalysisRig rig({{2, {0, 1}, 2}});
        // The table uses 0 for "leave it", so -1 stands for a real block size of 0. With 8000 the
        // expected 24000 rows are three whole blocks.
        if (c.blockSize)
            rig.analysis.data.BlockSize = c.blockSize < 0 ? 0 : c.blockSize;
        commtest::StepRecorder rec;
        rec.Export(c.start, c.stop);
        EXPECT_EQ(rig.Errors.size(), c.error ? 1u : 0u);
        // A refused export may have opened no folder, which counts as 0 rows; the progress form
        // must be gone in either case.
        EXPECT_EQ(rec.Folders.empty() ? 0 : rec.Folders[0].Rows.size(), c.rows);
        EXPECT_EQ(rec.ExportProgressForm, nullptr);
    }
}
