// Damaged graph records and windows beyond what the rings hold: clear
// errors or clamped values, and no read outside any buffer (these run in
// the AddressSanitizer build too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "graphs/GraphTestUtil.h"
#include "graphs/ScopeRecordFixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// Equals the fixture's whole window: 2000 + 2000 ms at 100000 samples per second gives 400000, so
// a ring of this size can hold every position of it.
constexpr int kSamplesSmall = 400000;

// A sine of amplitude 1500 rounded to whole numbers, with a period of about 628 samples; 300
// samples therefore cover just under its first half wave.
std::vector<double> Wave(int n)
{
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) s[i] = std::round(1500.0 * std::sin(i * 0.01));
    return s;
}

// Sets up a window of 2000 ms on either side of the trigger whose loaded data reaches the window's
// end. Tests change the rate, reduction factor or times before they fill a ring and paint, because
// the sample count of the window follows from them.
class ScopeTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        owner.data.ReductionFactor = 10;
        group = owner.AddGroup(2000, 2000);
        group->LoadedDataEnd = 2000;
        group->LoadedInfoEnd = 2000;
    }
    TChannelData* Channel(int ring, int info, int reduced) { return owner.AddChannel(group, ring, info, reduced); }
    TestOwner owner;
    TScopeChannelGroup* group = nullptr;
};

} // namespace

TEST_F(ScopeRecord, DamagedRecordsGiveClearErrorsOrClampedValues)
{
    TScopeGraph g(&owner);
    Prepare(g);
    TMemoryStream64 good;
    g.WriteToStream(good);
    // Kept as the undamaged reference; the offsets below are taken from it and every case starts
    // from a copy.
    const std::vector<uint8_t> bytes(good.Memory(), good.Memory() + good.Size());
    // Offsets in the record: the VisCon count, the trigger's channel index,
    // the span and the range count.
    const size_t nVisCon = 15;
    // The record ends with a 4-byte range count and two ranges of two doubles each, so the count
    // is found from the end: 4 + 2 * 16 = 36 bytes back. The 8-byte span lies directly before it.
    const size_t nRanges = bytes.size() - 4 - 2 * 16;
    const size_t span = nRanges - 8;
    // Building the string from iterators keeps zero bytes, so the search runs through the whole
    // binary record.
    auto find = [&](const char* tag) {
        const std::string all(bytes.begin(), bytes.end());
        return all.find(tag);
    };
    // Skips the 6 letters of the tag and 5 more bytes to reach the index byte.
    const size_t trgIndex = find("TrgPar") + 6 + 4 + 1;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;   // nullptr: read without error
        std::function<void(const TScopeGraph&)> check;
    };
    // Copies bytes instead of writing through an int32_t pointer, since offsets such as 15 are not
    // aligned.
    auto put32 = [](std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(&v[at], &x, 4); };
    // Each case breaks one field. A range count of 40 would need 640 bytes where 32 are left; the
    // truncated record stops 3 bytes into the span; the NaN replaces the minimum of the second
    // range, and both ends of that range must then read as -5 and 5.
    const Case cases[] = {
        {"VisCon count negative", [&](auto& v) { put32(v, nVisCon, -1); }, "Invalid channel count -1", nullptr},
        {"VisCon count huge", [&](auto& v) { put32(v, nVisCon, 0x7FFFFFFF); }, "Invalid channel count", nullptr},
        {"channel reference without index", [&](auto& v) { v[nVisCon + 4] = 0; }, "Invalid channel reference", nullptr},
        {"channel reference count 9", [&](auto& v) { v[nVisCon + 4] = 9; }, "Invalid channel ID count 9", nullptr},
        {"trigger channel outside the data set", [&](auto& v) { v[trgIndex] = 99; }, nullptr,
         [&](const TScopeGraph& r) { EXPECT_EQ(r.StoredTrigger->SourceChannel, nullptr); }},
        {"range count negative", [&](auto& v) { put32(v, nRanges, -3); }, "Invalid range count -3", nullptr},
        {"range count beyond the record", [&](auto& v) { put32(v, nRanges, 40); }, "Invalid range count 40", nullptr},
        {"truncated", [&](auto& v) { v.resize(span + 3); }, "Stream read error", nullptr},
        {"ranges not finite", [&](auto& v) { const double nan = std::nan(""); std::memcpy(&v[nRanges + 4 + 16], &nan, 8); },
         nullptr, [&](const TScopeGraph& r) { EXPECT_DOUBLE_EQ(r.YAxis->Min[2], -5.0); EXPECT_DOUBLE_EQ(r.YAxis->Max[2], 5.0); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = bytes;
        c.damage(v);
        TMemoryStream64 m;
        m.WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
        m.SetPosition(0);
        ReportCollector reports;
        TScopeGraph r(&owner);
        r.ReadFromStream(m);
        if (c.error) {
            // ASSERT leaves the test when the count is wrong, so the Messages()[0] below always
            // exists.
            ASSERT_EQ(reports.Messages().size(), 1u) << c.what;
            EXPECT_NE(reports.Messages()[0].find(c.error), std::string::npos) << c.what << ": " << reports.Messages()[0];
            EXPECT_NE(reports.Messages()[0].find("TScopeGraph.ReadFromStream"), std::string::npos) << c.what;
        } else {
            EXPECT_TRUE(reports.Messages().empty()) << c.what << ": " << reports.Messages()[0];
        }
        // Holds after a failed read too: an error must not leave the graph in its loading state.
        EXPECT_EQ(r.Loading, 0) << c.what;
        if (c.check)
            c.check(r);
    }
}

TEST_F(ScopeTrace, ReadsStayInsideTheRings)
{
    // A window far longer than what the rings hold: the level-2 count is
    // bounded by the reduced ring, and positions not held are not drawn.
    owner.data.ReductionFactor = 1;
    // With the 2000 ms before the trigger this asks for about 100 million samples, against 1000 in
    // the raw ring and 20 in the reduced one.
    group->PostTrigTime = 1.0e6f;
    TChannelData* ch = Channel(1000, 10, 20);
    FillRaw(ch, Wave(300));
    std::vector<TReducedRecord> recs(7);
    for (int i = 0; i < 7; ++i) recs[i] = {float(-i) / 10, float(i) / 10, 0, 0};
    FillSummaries(ch, 2, recs);
    TScopeGraph g(&owner);
    g.SetSize(600, 300);
    g.Loading = 1;
    g.AddChannel(ch);
    g.Initiate();
    g.Paint();
    EXPECT_EQ(g.Level[1], 2);
    EXPECT_EQ(g.Count[1], 20);
    float hi = 0, lo = 0;
    // Positions count back from the newest record at 0, so the 7 records written occupy 0 to -6;
    // -7 and 1 lie just outside, although Count is 20.
    EXPECT_TRUE(g.GetVal(0, 0, hi, lo));
    EXPECT_TRUE(g.GetVal(0, -6, hi, lo));
    EXPECT_FALSE(g.GetVal(0, -7, hi, lo));
    EXPECT_FALSE(g.GetVal(0, 1, hi, lo));
    bool clipped = false;
    EXPECT_EQ(g.PixelToPos(1, g.PlotRight + 50, clipped), g.Count[1] - 1);
    EXPECT_TRUE(clipped);
}

TEST_F(ScopeTrace, DamagedChannelSettingsDrawNothing)
{
    // A divider, block size or reduction factor of 0 (a damaged record)
    // would divide by zero: such a channel is left out of the paint.
    struct Case { const char* what; std::function<void(TestOwner&, TChannelData*)> damage; } cases[] = {
        {"divider 0", [](TestOwner&, TChannelData* c) { c->Divider = 0; }},
        {"block size 0", [](TestOwner& o, TChannelData*) { o.data.BlockSize = 0; }},
        {"reduction factor 0", [](TestOwner& o, TChannelData*) { o.data.ReductionFactor = 0; }},
    };
    for (const auto& c : cases) {
        // A separate owner for each case, because two of the damages change data shared by the
        // whole owner.
        TestOwner own;
        own.data.SampleRate = 100000;
        own.data.BlockSize = 400;
        auto* grp = own.AddGroup(50, 50);
        grp->LoadedDataEnd = 50;
        TChannelData* ch = own.AddChannel(grp, 5000, 10, 10);
        // Pure green differs from the grey grid, so counting exactly this colour finds trace
        // pixels only.
        ch->Color = 0x0000FF00;
        FillRaw(ch, Wave(5000));
        // Applied after the ring is filled, so that filling still works with valid settings.
        c.damage(own, ch);
        TScopeGraph g(&own);
        g.Loading = 1;
        g.AddChannel(ch);
        g.Initiate();
        g.Paint();
        EXPECT_EQ(g.Count[1], 0) << c.what;
        int trace = 0;
        for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
            for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x)
                trace += Rgb(g.Bitmap, x, y) == 0x00FF00;
        EXPECT_EQ(trace, 0) << c.what;
    }
}

TEST_F(ScopeTrace, OnlyHeldSamplesAreDrawn)
{
    // The window asks for 400 000 samples; the ring holds 1000 and has
    // received 300, the newest of them 1 s before the window's end.
    group->LoadedDataEnd = 1000;
    TChannelData* ch = Channel(1000, 10, 10);
    ch->Color = 0x0000FF00;
    owner.data.SampleRate = 100;   // 400 samples in the window
    FillRaw(ch, Wave(300));
    TScopeGraph g(&owner);
    g.SetSize(600, 300);
    g.Loading = 1;
    g.AddChannel(ch);
    g.Initiate();
    g.Paint();
    ASSERT_EQ(g.Level[1], 0);
    ASSERT_EQ(g.Count[1], 400);
    // Positions newer than the newest sample and older than the oldest are
    // not drawn: the trace ends where the data does.
    int lastX = -1, firstX = 100000;
    // If nothing is drawn, lastX stays -1 and firstX 100000, and both checks below fail.
    for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x)
        for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
            if (Rgb(g.Bitmap, x, y) == 0x00FF00) {
                lastX = std::max(lastX, x);
                firstX = std::min(firstX, x);
            }
    const double px = double(g.PlotRight - g.PlotLeft) / 4000;   // pixels per ms
    // The window starts at -2000 ms and the newest sample lies at 1000 ms, so the trace ends at
    // three quarters of the width. 300 samples at 100 per second last 3000 ms, which puts the
    // oldest at the left edge.
    EXPECT_NEAR(lastX, g.PlotLeft + px * (2000 + 1000), 3);
    EXPECT_NEAR(firstX, g.PlotLeft + px * (2000 + 1000 - 3000), 3);
    float hi, lo;
    EXPECT_FALSE(g.GetVal(0, 1, hi, lo));
    // 300 samples occupy positions 0 to -299.
    EXPECT_FALSE(g.GetVal(0, -300, hi, lo));
    EXPECT_TRUE(g.GetVal(0, -299, hi, lo));
}

TEST_F(ScopeTrace, CursorAtTheWindowsEndIsNotReadOut)
{
    TChannelData* ch = Channel(kSamplesSmall, 10, 10);
    FillRaw(ch, Wave(kSamplesSmall));
    TScopeGraph g(&owner);
    g.Loading = 1;
    g.AddChannel(ch);
    g.Initiate();
    g.ScreenKind = TScreenKind::Cursors;
    g.Paint();
    bool clipped = false;
    EXPECT_EQ(g.PixelToPos(1, 100000, clipped), g.Count[1] - 1);
    // Empties what Paint may have written, so the text checked below comes from the direct call
    // alone.
    g.CursorText.clear();
    g.CursorChannel = 1;
    g.CursorPos = g.Count[1];   // one past the window
    g.DrawCursorValue(g.ControlCanvas());
    EXPECT_TRUE(g.CursorText.empty());
    // The last valid position does give a text, which shows that the empty one above is due to the
    // position and not to the setup.
    g.CursorPos = g.Count[1] - 1;
    g.DrawCursorValue(g.ControlCanvas());
    EXPECT_FALSE(g.CursorText.empty());
}
