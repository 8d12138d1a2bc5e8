// The export driver over a real data file: steps, folders, rows, windows,
// progress and failures; the storing-segment count and the number texts.
#include <gtest/gtest.h>

#include "ExportRecordingRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"

using namespace kv;
using commtest::AnalysisRig;
using commtest::StepRecorder;

namespace {

// Captions and gauge values a run shows, and whether its form is freed.
struct ProgressLog {
    // Captions and Gauge keep the order of the calls, so a test can check the sequence and the
    // last value before the end.
    std::vector<std::string> Captions;
    std::vector<int32_t> Gauge;
    int Shown = 0;
    int Alive = 0;
};

// The form holds the log by reference, so the log has to outlive it and stays readable once the
// driver has freed the form. Alive rises in the constructor and falls in the destructor, so 0
// after a run means that no form was left behind.
class LoggedProgress : public TExportProgress {
public:
    explicit LoggedProgress(ProgressLog& log) : log_(log) { ++log_.Alive; }
    ~LoggedProgress() override { --log_.Alive; }
    void Show() override { ++log_.Shown; }
    void SetCaption(const std::string& t) override
    {
        // The base setter still runs, so the form behaves as a normal progress form and the log
        // only adds a record of the call.
        TExportProgress::SetCaption(t);
        log_.Captions.push_back(t);
    }
    void SetProgress(int32_t p) override
    {
        TExportProgress::SetProgress(p);
        log_.Gauge.push_back(p);
    }

private:
    ProgressLog& log_;
};

} // namespace

TEST(ExportDriver, WalksStoredGroupsWithPhysicalValues)
{
    // Group 1 stores nothing: no folder, and the next one keeps its index.
    AnalysisRig rig({{3, {0, 2}, 2}, {2, {}, 2}, {1, {0}, 2}});
    ProgressLog progress;
    StepRecorder rec;
    rec.Env.CreateProgressForm = [&](TExportObject&) { return std::make_unique<LoggedProgress>(progress); };
    rec.Export(-rig.analysis.data.MaxPreTrigTime(), rig.analysis.data.MaxPostTrigTime());
    EXPECT_TRUE(rig.Errors.empty());
    // Channel numbers run on across the groups: the three groups hold 0 to 2, 3 to 4 and 5, so the
    // only channel of the last one is AI 5. PrepareExport gets 3 because the empty group is
    // counted, although it opens no folder.
    const std::vector<std::string> steps = {
        "StartExport", "PrepareExport 3",
        "StartDataFolder Data0", "StartXField Time [ms]",
        "StartDataField AI 0 - U [V]", "StartDataField AI 2 - U [V]", "EndHeader",
        "EndDataBlock", "EndDataFolder",
        "StartDataFolder Data2", "StartXField Time [ms]", "StartDataField AI 5 - U [V]", "EndHeader",
        "EndDataBlock", "EndDataFolder", "EndExport"};
    EXPECT_EQ(rec.Steps, steps);
    EXPECT_EQ(rec.SampleRate, 100000);
    ASSERT_EQ(rec.Folders.size(), 2u);
    // The -1 only fills the table: rows of the second folder have one value, so the loop below
    // never reads it.
    const int channels[2][2] = {{0, 2}, {5, -1}};
    for (size_t f = 0; f < 2; ++f) {
        const auto& folder = rec.Folders[f];
        EXPECT_EQ(folder.XStart, -100.0);
        // 300 ms at 100000 samples per second give 30000 samples, 0.01 ms apart.
        EXPECT_EQ(folder.SampleCount, 30000);
        EXPECT_DOUBLE_EQ(folder.XDelta, 0.01);
        ASSERT_EQ(folder.Rows.size(), 30000u);
        // Rows 399 and 400 lie on either side of the first block boundary, where a slip in the
        // block offset would show; the other two are the ends of the record.
        for (size_t k : {size_t(0), size_t(399), size_t(400), size_t(29999)}) {
            EXPECT_DOUBLE_EQ(folder.X[k], -100.0 + double(k) * 0.01);
            ASSERT_EQ(folder.Rows[k].size(), f == 0 ? 2u : 1u);
            for (size_t i = 0; i < folder.Rows[k].size(); ++i)
                EXPECT_EQ(folder.Rows[k][i], rig.Value(channels[f][i], int64_t(k))) << f << " " << k;
        }
    }
    // Two folders of 30000 rows each; the group that stores nothing adds none.
    EXPECT_EQ(rec.EndValues, 60000);
    EXPECT_EQ(progress.Captions, (std::vector<std::string>{"Starting export ...", "Exporting data ...",
                                                           "Ending export ..."}));
    EXPECT_EQ(progress.Shown, 1);
    EXPECT_EQ(progress.Alive, 0);
    EXPECT_EQ(rec.GaugeAtEnd, 100);
    // Half-way after the first of two groups; 100 only at the end.
    EXPECT_EQ(progress.Gauge[74], 33);
    EXPECT_LT(progress.Gauge[progress.Gauge.size() - 2], 100);
    EXPECT_EQ(rec.ExportProgressForm, nullptr);
}

// The number of blocks is the difference of the block indices that hold the two window ends, after
// both are clipped to the record. From -50 to 2 ms is 50 to 102 ms into the record: 50 / 4 falls
// in block 12 and 102 / 4 in block 25, which gives 13 blocks. Two ends in the same block therefore
// give none, as 10 to 11 ms does with block 27 twice.
TEST(ExportDriver, WindowSelectsWholeBlocks)
{
    AnalysisRig rig({{2, {0, 1}, 2}});
    struct Case {
        const char* name;
        float start, stop;
        int64_t firstBlock, blocks;
        double xStart;
    };
    // 4 ms per block; the record is -100 .. 200 ms (blocks 0 .. 74).
    const Case cases[] = {
        {"whole record", -100, 200, 0, 75, -100},
        {"inside one block", 10, 11, 27, 0, 10},
        {"starts inside a block, ends inside another", -99, 5, 0, 26, -99},
        {"from the middle", -50, 2, 12, 13, -50},
        {"beyond both ends", -500, 1000, 0, 75, -100},
        {"ends before the record", -500, -200, 0, 0, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRecorder rec;
        rec.Export(c.start, c.stop);
        EXPECT_TRUE(rig.Errors.empty());
        ASSERT_EQ(rec.Folders.size(), 1u);
        const auto& f = rec.Folders[0];
        EXPECT_EQ(f.SampleCount, c.blocks * 400);
        EXPECT_EQ(f.XStart, c.xStart);
        ASSERT_EQ(int64_t(f.Rows.size()), c.blocks * 400);
        EXPECT_EQ(rec.Steps.back(), "EndExport");
        // An empty window still opens a folder and ends normally, but it has no rows, so the index
        // accesses below would be out of range.
        if (c.blocks == 0)
            continue;
        // The first row carries the requested start, the samples of the
        // block's first sample.
        EXPECT_EQ(f.X[0], c.xStart);
        // The time and the data of the first row can differ by part of a block: with a start of
        // -50 ms the values come from the start of block 12, which is -52 ms.
        EXPECT_EQ(f.Rows[0][0], rig.Value(0, c.firstBlock * 400));
        EXPECT_EQ(f.Rows[0][1], rig.Value(1, c.firstBlock * 400));
        EXPECT_EQ(f.Rows.back()[1], rig.Value(1, (c.firstBlock + c.blocks) * 400 - 1));
    }
}

// Record times that single precision cannot hold exactly still export every
// block: 100/3 + 800/3 ms is 75 whole blocks, not 74.
TEST(ExportDriver, InexactRecordTimesKeepTheLastBlock)
{
    AnalysisRig rig({{2, {0, 1}, 2}});
    auto* g = rig.analysis.group(0);
    g->PreTrigTime = 100.0f / 3.0f;
    g->PostTrigTime = 800.0f / 3.0f;
    // This checks the premise of the test. The two rounded times have to add up to slightly less
    // than 300 ms, so that plain truncation of the sum divided by 4 ms would give 74; otherwise
    // the checks below would prove nothing.
    ASSERT_LT(double(g->PreTrigTime) + double(g->PostTrigTime), 300.0);
    StepRecorder rec;
    rec.Export(-g->PreTrigTime, g->PostTrigTime);
    EXPECT_TRUE(rig.Errors.empty());
    ASSERT_EQ(rec.Folders.size(), 1u);
    EXPECT_EQ(rec.Folders[0].SampleCount, 75 * 400);
    ASSERT_EQ(rec.Folders[0].Rows.size(), 75u * 400u);
    EXPECT_EQ(rec.Folders[0].Rows.back()[1], rig.Value(1, 75 * 400 - 1));
}

TEST(ExportDriver, FailureReachingTheDriverEndsTheRun)
{
    struct Case {
        const char* name;
        double stopAt;          // ms of samples in the file
        bool failHeader;
        bool extraGroup;        // a stored group the file has no stream for
        std::string message;    // start of the message shown
        // Rows delivered before the failure. With samples up to 150 ms the file has 150 / 4 = 37
        // whole blocks, so 37 * 400 rows arrive; a failing header comes before any row, and a
        // missing second stream leaves the first folder complete.
        size_t rows;
    };
    const Case cases[] = {
        {"step that does not catch", 300, true, false, "Error while exporting: disk full", 0},
        {"raw data ends early", 150, false, false, "Error while exporting: ", 37 * 400},
        {"no raw-data stream", 300, false, true,
         "Error while exporting: The data file holds no raw data of channel group 1 (stream DB1 is missing)", 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisRig rig({{1, {0}, 2}}, c.stopAt);
        if (c.extraGroup) {
            // Group 1 stores a channel, but the file holds DB0 only.
            auto* g = new TScopeChannelGroup;
            g->DataSet = &rig.analysis.data;
            // The new group borrows the channel of group 0; one stored channel is enough to make
            // the driver look for the group's stream.
            g->StoredChannels.Add(rig.analysis.data.Channels[0]);
            rig.analysis.data.Groups.Add(g);
        }
        ProgressLog progress;
        StepRecorder rec;
        rec.FailAtEndHeader = c.failHeader;
        rec.Env.CreateProgressForm = [&](TExportObject&) { return std::make_unique<LoggedProgress>(progress); };
        rec.Export(-100, 200);
        ASSERT_EQ(rig.Errors.size(), 1u);
        // Only the start of the text is compared, because the case of raw data ending early leaves
        // the rest of its message open.
        EXPECT_EQ(rig.Errors[0].rfind(c.message, 0), 0u) << rig.Errors[0];
        EXPECT_NE(rec.Steps.back(), "EndExport");
        // Looking at the last step alone would miss an EndExport followed by other steps, so the
        // whole list is searched.
        EXPECT_EQ(std::count(rec.Steps.begin(), rec.Steps.end(), "EndExport"), 0);
        size_t rows = 0;
        for (const auto& f : rec.Folders)
            rows += f.Rows.size();
        EXPECT_EQ(rows, c.rows);
        // The form has to be freed and the exporter's pointer to it cleared on the failure path as
        // well as after a good run.
        EXPECT_EQ(progress.Alive, 0);
        EXPECT_EQ(rec.ExportProgressForm, nullptr);
    }
}

// Kind 1 opens a segment and kind 2 closes it. A segment counts when some part of it is left after
// clipping to blocks 10 to 50: that holds for 12 to 20, for the single sample at block 30 and for
// 49 to 70, which is cut at 50. Hence the 3.
TEST(ExportDriver, CopyRealPositionCountsSegmentsInsideWindow)
{
    AnalysisRig rig({{1, {0}, 2}});
    TGData& d = rig.analysis.data;   // block size 400
    // Time holds a block number here and Offset a sample within that block, so the two together
    // form a position.
    auto add = [&](uint8_t kind, int32_t block, int32_t sample) {
        TEvent* e = d.GetEventList()->AddEvent(kind);
        e->Kind = kind;
        e->Time = block;
        e->Offset = sample;
    };
    rig.loader.WindowStart = {10, 0};
    rig.loader.WindowEnd = {50, 0};
    add(2, 5, 0);      // no start before it: measured from the window's start, empty
    add(1, 2, 0);      // segment ending before the window
    add(2, 8, 0);
    add(1, 12, 0);     // inside
    add(2, 20, 0);
    add(1, 30, 399);   // stop one sample later, folded: (31, 0)
    add(2, 30, 400);
    add(1, 49, 0);     // runs past the window's end, clipped
    add(2, 70, 0);
    add(1, 60, 0);     // wholly after the window
    add(2, 65, 0);
    StepRecorder rec;
    EXPECT_EQ(rec.CopyRealPosition(), 3);
    EXPECT_EQ(rec.NormalizePosition({30, 400}), (TBlockPosition{31, 0}));
    // An offset may span several blocks: 1201 is 3 * 400 + 1, so block 3 moves on to block 6,
    // sample 1.
    EXPECT_EQ(rec.NormalizePosition({3, 1201}), (TBlockPosition{6, 1}));
}

// MakeStart writes a single header for the channels of both groups, without any folder step,
// unlike an export run, which writes a header for each folder.
TEST(ExportDriver, MakeStartAnnouncesEveryUsedChannel)
{
    AnalysisRig rig({{2, {0, 1}, 2}, {1, {0}, 2}});
    rig.analysis.data.Channels[2]->Quantity = "p";
    rig.analysis.data.Channels[2]->Unit = "bar";
    StepRecorder rec;
    rec.MakeStart();
    EXPECT_EQ(rec.Steps, (std::vector<std::string>{"StartXField Time [ms]", "StartDataField AI 0 - U [V]",
                                                   "StartDataField AI 1 - U [V]",
                                                   "StartDataField AI 2 - p [bar]", "EndHeader"}));
}

// DynamicStore of stream 0 decides whose switches count: those of stream 0 for a dynamic store,
// those of stream 1 for a static one. The triggers themselves come from stream 0 in both cases.
// The table sets the other stream's switches to the opposite values, so reading the wrong stream
// gives a different result.
TEST(ExportTexts, StoreTypeAndTriggerChoice)
{
    TScopeData d;
    TTrigger start, stop;
    d.StoreStreams[0].StartTrigger = &start;
    d.StoreStreams[0].StopTrigger = &stop;
    struct Case {
        uint8_t dyn1, start1, stop1, start2, stop2;
        bool dynamic;
        TTrigger* startT;
        TTrigger* stopT;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, true, &start, nullptr},
        {1, 0, 1, 1, 0, true, nullptr, &stop},
        {0, 1, 1, 0, 0, false, nullptr, nullptr},
        {0, 0, 0, 1, 1, false, &start, &stop},
    };
    for (const Case& c : cases) {
        d.StoreStreams[0].DynamicStore = c.dyn1;
        d.StoreStreams[0].UseStartTrigger = c.start1;
        d.StoreStreams[0].UseStopTrigger = c.stop1;
        d.StoreStreams[1].UseStartTrigger = c.start2;
        d.StoreStreams[1].UseStopTrigger = c.stop2;
        const TStoreTriggers t = ChooseStoreTriggers(d);
        EXPECT_EQ(t.Dynamic, c.dynamic);
        EXPECT_EQ(t.StartTrigger, c.startT);
        EXPECT_EQ(t.StopTrigger, c.stopT);
    }
}

// The second argument is the number of significant digits. For the general and exponent forms the
// third sets the least number of exponent digits: 2 gives E-05, while 5 gives the unpadded E-5.
TEST(ExportTexts, GeneralExponentFixed)
{
    EXPECT_EQ(ExportGeneral(0.000012345, 5, 5), "1.2345E-5");
    EXPECT_EQ(ExportGeneral(0.000012345, 5, 2), "1.2345E-05");
    EXPECT_EQ(ExportGeneral(0.00012345, 5, 5), "0.00012345");
    // Six digits before the point do not fit into five significant ones, so the text changes to
    // exponent form and 1.23456 is rounded to 1.2346. The five digits of 12345 still fit and stay
    // plain.
    EXPECT_EQ(ExportGeneral(123456.0, 5, 5), "1.2346E5");
    EXPECT_EQ(ExportGeneral(12345.0, 5, 5), "12345");
    EXPECT_EQ(ExportGeneral(0.0, 5, 5), "0");
    EXPECT_EQ(ExportGeneral(-12.34, 4, 2), "-12.34");
    EXPECT_EQ(ExportGeneral(-12.34, 3, 2), "-12.3");
    // The exponent form keeps trailing zeros up to the requested digits and writes the plus sign,
    // which the general form leaves out.
    EXPECT_EQ(ExportExponent(1234.5, 6, 2), "1.23450E+03");
    EXPECT_EQ(ExportExponent(-0.5, 3, 5), "-5.00E-1");
    EXPECT_EQ(ExportFixed(3.14159, 15, 2), "3.14");
    // The fixed form falls back to the general one when the integer part needs more digits than
    // allowed, here six against four.
    EXPECT_EQ(ExportFixed(123456.0, 4, 2), "1.235E5");
}
