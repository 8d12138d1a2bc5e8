// The scope graph's choice of ring level and its column rule, checked
// against an oracle written from the rule's description: per entry, the
// pixel column, the rows, and the column's collected extent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

#include "Objects/Utils.h"
#include "graphs/GraphTestUtil.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr int kSamples = 400000;
constexpr TColor kTrace = 0x0000FFFF;   // yellow

// A slow sine with a deterministic ripple: every column holds a real range.
std::vector<double> Signal(int n, double offset = 0)
{
    std::vector<double> s(n);
    uint32_t r = 12345;
    for (int i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        const double ripple = double((r >> 16) % 401) - 200.0;
        s[i] = std::round(1600.0 * std::sin(2 * M_PI * 3.0 * i / n) + ripple + offset);
    }
    return s;
}

// Block summaries as the data model defines them: extremes of the raw
// values of each block, converted to physical units.
std::vector<TReducedRecord> Summaries(const TChannelData* ch, const std::vector<double>& s, int block)
{
    std::vector<TReducedRecord> out;
    for (size_t b = 0; b + block <= s.size(); b += block) {
        double mn = s[b], mx = s[b];
        for (int i = 1; i < block; ++i) {
            mn = std::min(mn, s[b + i]);
            mx = std::max(mx, s[b + i]);
        }
        TReducedRecord r;
        r.Min = ch->RawToValue(float(mn));
        r.Max = ch->RawToValue(float(mx));
        out.push_back(r);
    }
    return out;
}

std::vector<TReducedRecord> Reduce(const std::vector<TReducedRecord>& in, int f)
{
    std::vector<TReducedRecord> out;
    for (size_t b = 0; b + f <= in.size(); b += f) {
        TReducedRecord r = in[b];
        for (int i = 1; i < f; ++i) {
            r.Min = std::min(r.Min, in[b + i].Min);
            r.Max = std::max(r.Max, in[b + i].Max);
        }
        out.push_back(r);
    }
    return out;
}

// The column rule, entry by entry, straight from its description. The
// entries are given oldest first; entry j is drawn at position StartPos + j
// counted back from the newest.
struct OracleColumn { int x, top, bottom; };
struct Oracle {
    std::vector<OracleColumn> drawn;   // finished columns
    struct Stroke { int xPrev, top, bottom, x, yHi, yLo; };
    std::vector<Stroke> strokes;
    std::map<int, std::pair<double, double>> valueRange;   // column -> (min Lo, max Hi) of its entries
};

Oracle RunOracle(const TScopeGraph& g, int k, const std::vector<std::pair<float, float>>& newestLast)
{
    Oracle o;
    const int n = static_cast<int>(newestLast.size());
    auto limitX = [&](int64_t x) { return x <= g.PlotLeft ? g.PlotLeft + 1 : (x < g.PlotRight ? int(x) : g.PlotRight - 1); };
    auto limitY = [&](int64_t y) { return y <= g.PlotTop ? g.PlotTop + 1 : (y < g.PlotBottom ? int(y) : g.PlotBottom - 1); };
    const bool raw = g.Level[k] == 0;
    const double ys = raw ? g.RawScale[k] : g.ValueScale[k];
    const double yo = raw ? g.RawOffset[k] : g.ValueOffset[k];
    int xPrev = g.PlotLeft + 1, top = 10000, bottom = -10000;
    bool first = true;
    for (int j = 0; j < g.Count[k]; ++j) {
        const int pos = g.StartPos[k] + j;
        const int idx = n - 1 + pos;
        if (pos > 0 || idx < 0)
            continue;   // not held
        const int x = limitX(static_cast<int64_t>(std::nearbyint(double(j) * g.XScale[k] + g.XOffset[k])));
        if (first)
            xPrev = x;
        const auto [hi, lo] = newestLast[idx];
        const int yHi = limitY(static_cast<int64_t>(ys * hi + yo));
        const int yLo = limitY(static_cast<int64_t>(ys * lo + yo));
        auto& vr = o.valueRange[x];
        if (!o.valueRange.count(x) || vr == std::pair<double, double>{}) vr = {lo, hi};
        vr.first = std::min<double>(vr.first, lo);
        vr.second = std::max<double>(vr.second, hi);
        if (first || x == xPrev) {
            top = std::min(top, yHi);
            bottom = std::max(bottom, yLo);
            first = false;
        } else {
            o.strokes.push_back({xPrev, top, bottom, x, yHi, yLo});
            o.drawn.push_back({xPrev, top, bottom});
            xPrev = x;
            top = yHi;
            bottom = yLo;
        }
    }
    return o;
}

QImage Render(const QImage& like, const Oracle& o, bool band)
{
    QImage img(like.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    TCanvas c(&img);
    c.PenColor = kTrace;
    c.BrushColor = kTrace;
    for (const auto& s : o.strokes) {
        if (!band) {
            c.MoveTo(s.xPrev, s.top);
            if (s.bottom > s.top)
                c.LineTo(s.xPrev, s.bottom);
            c.LineTo(s.x, s.yHi);
        } else {
            ThickYLine(c, s.xPrev, s.top, s.bottom, s.x, s.yHi, s.yLo);
        }
    }
    c.SetTarget(nullptr);
    return img;
}

// Topmost and bottommost trace pixel of a column (-1 when none).
std::pair<int, int> Extent(const QImage& img, int x, int top, int bottom)
{
    int a = -1, b = -1;
    for (int y = top; y < bottom; ++y)
        if (Rgb(img, x, y) == PixelOf(kTrace)) {
            if (a < 0) a = y;
            b = y;
        }
    return {a, b};
}

class ScopeTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        owner.data.ReductionFactor = 10;
        group = owner.AddGroup(2000, 2000);   // 4 s = 400 000 samples
        group->LoadedDataEnd = 2000;
        group->LoadedInfoEnd = 2000;
    }
    TChannelData* Channel(int ring, int info, int reduced, uint8_t type = 2)
    {
        TChannelData* ch = owner.AddChannel(group, ring, info, reduced, type);
        ch->Color = kTrace;
        return ch;
    }
    void Show(TScopeGraph& g, TChannelData* ch)
    {
        g.SetSize(1000 + 55 + 22, 400);   // a plot 1000 pixels wide
        g.Loading = 1;
        g.AddChannel(ch);
        g.Loading = 0;
        g.Initiate();
        g.Paint();
        ASSERT_EQ(g.PlotRight - g.PlotLeft, 1000);
    }
    // Compares the painted trace with the oracle, column by column.
    void Check(const TScopeGraph& g, const Oracle& o, bool band, const char* what)
    {
        const QImage expected = Render(g.Bitmap, o, band);
        int columns = 0;
        for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x) {
            const auto got = Extent(g.Bitmap, x, g.PlotTop + 1, g.PlotBottom);
            const auto want = Extent(expected, x, g.PlotTop + 1, g.PlotBottom);
            EXPECT_EQ(got, want) << what << " column " << x;
            if (got.first >= 0) ++columns;
            for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
                if ((Rgb(g.Bitmap, x, y) == PixelOf(kTrace)) != (Rgb(expected, x, y) == PixelOf(kTrace))) {
                    ADD_FAILURE() << what << " pixel " << x << "," << y;
                    return;
                }
        }
        EXPECT_GT(columns, 50) << what;
        // Every drawn column shows at least the full range of its entries.
        const bool raw = g.Level[1] == 0;
        const double ys = raw ? g.RawScale[1] : g.ValueScale[1];
        const double yo = raw ? g.RawOffset[1] : g.ValueOffset[1];
        for (const auto& st : o.strokes) {
            // A band of adjacent columns is stroked in the next column.
            const int col = band && st.x == st.xPrev + 1 ? st.x : st.xPrev;
            const auto [lo, hi] = o.valueRange.at(st.xPrev);
            const auto got = Extent(g.Bitmap, col, g.PlotTop + 1, g.PlotBottom);
            EXPECT_LE(got.first, std::max<int>(g.PlotTop + 1, int(ys * hi + yo))) << what << " " << col;
            EXPECT_GE(got.second, std::min<int>(g.PlotBottom - 1, int(ys * lo + yo))) << what << " " << col;
        }
    }
    TestOwner owner;
    TScopeChannelGroup* group = nullptr;
};

} // namespace

TEST_F(ScopeTrace, RawSamplesAtLevelZero)
{
    const auto s = Signal(kSamples);
    TChannelData* ch = Channel(kSamples, 2000, 2000);
    FillRaw(ch, s);
    TScopeGraph g(&owner);
    Show(g, ch);
    EXPECT_EQ(g.Level[1], 0);
    EXPECT_EQ(g.Count[1], kSamples);
    EXPECT_EQ(g.StartPos[1], 1 - kSamples);
    EXPECT_FLOAT_EQ(g.XScale[1], 0.0025f);
    std::vector<std::pair<float, float>> vals;
    for (double v : s) vals.push_back({float(v), float(v)});
    const Oracle o = RunOracle(g, 1, vals);
    EXPECT_GT(o.drawn.size(), 900u);
    Check(g, o, false, "level 0");
    g.Bitmap.save(QString::fromStdString(ArtifactPath("trace_level0.png").string()));
}

TEST_F(ScopeTrace, BlockSummariesAtLevelOne)
{
    const auto s = Signal(kSamples);
    TChannelData* ch = Channel(kSamples / 2, 2000, 2000);
    FillRaw(ch, s);
    const auto info = Summaries(ch, s, 400);
    FillSummaries(ch, 1, info);
    TScopeGraph g(&owner);
    Show(g, ch);
    EXPECT_EQ(g.Level[1], 1);
    EXPECT_EQ(g.Count[1], 1000);
    EXPECT_EQ(g.StartPos[1], -999);
    std::vector<std::pair<float, float>> vals;
    for (const auto& r : info) vals.push_back({r.Max, r.Min});
    Check(g, RunOracle(g, 1, vals), true, "level 1");
    g.Bitmap.save(QString::fromStdString(ArtifactPath("trace_level1.png").string()));
}

TEST_F(ScopeTrace, ReducedSummariesAtLevelTwo)
{
    const auto s = Signal(kSamples);
    TChannelData* ch = Channel(kSamples / 2, 500, 2000);
    FillRaw(ch, s);
    const auto info = Summaries(ch, s, 400);
    const auto reduced = Reduce(info, 10);
    FillSummaries(ch, 1, std::vector<TReducedRecord>(info.end() - 500, info.end()));
    FillSummaries(ch, 2, reduced);
    TScopeGraph g(&owner);
    Show(g, ch);
    EXPECT_EQ(g.Level[1], 2);
    EXPECT_EQ(g.Count[1], 100);
    EXPECT_EQ(g.StartPos[1], -99);
    std::vector<std::pair<float, float>> vals;
    for (const auto& r : reduced) vals.push_back({r.Max, r.Min});
    Check(g, RunOracle(g, 1, vals), true, "level 2");
    g.Bitmap.save(QString::fromStdString(ArtifactPath("trace_level2.png").string()));
}

TEST_F(ScopeTrace, EachRingIsReadInItsChannelsOwnDataType)
{
    // The same wave in every sample type (unsigned types lifted above 0).
    struct Case { uint8_t type; double offset; double fullScale; } cases[] = {
        {1, 128, 256}, {3, 32768, 65536}, {4, -300000, 4096}, {5, 0.25, 4096},
    };
    for (const Case& c : cases) {
        TestOwner own;
        own.data.SampleRate = 100000;
        auto* grp = own.AddGroup(100, 100);   // 20 000 samples
        grp->LoadedDataEnd = 100;
        TChannelData* ch = own.AddChannel(grp, 20000, 100, 100, c.type);
        ch->Color = kTrace;
        ch->FullScale = int32_t(c.fullScale);
        std::vector<double> s = Signal(20000);
        for (double& v : s) v = c.type == 1 ? std::round(v / 20 + c.offset) : (c.type == 5 ? v / 1000 + c.offset : v + c.offset);
        FillRaw(ch, s);
        // Show the wave's own range.
        double mn = *std::min_element(s.begin(), s.end()), mx = *std::max_element(s.begin(), s.end());
        ch->DisplayLow = ch->RawToValue(float(mn));
        ch->DisplayHigh = ch->RawToValue(float(mx));
        TScopeGraph g(&own);
        g.SetSize(1077, 400);
        g.Loading = 1;
        g.AddChannel(ch);
        g.Loading = 0;
        g.Initiate();
        g.Paint();
        ASSERT_EQ(g.Level[1], 0);
        std::vector<std::pair<float, float>> vals;
        for (double v : s) vals.push_back({float(v), float(v)});
        Check(g, RunOracle(g, 1, vals), false, ("type " + std::to_string(c.type)).c_str());
    }
}

TEST_F(ScopeTrace, NegativeScaleSwapsHighAndLow)
{
    const auto s = Signal(kSamples);
    TChannelData* ch = Channel(kSamples / 2, 2000, 2000);
    ch->Scale = -1.0f;
    FillRaw(ch, s);
    // With a negative scale a block's "Min" record is its highest value.
    const auto info = Summaries(ch, s, 400);
    ASSERT_GT(info[10].Min, info[10].Max);
    FillSummaries(ch, 1, info);
    TScopeGraph g(&owner);
    Show(g, ch);
    float hi = 0, lo = 0;
    ASSERT_TRUE(g.GetVal(0, g.StartPos[1] + 10, hi, lo));
    EXPECT_EQ(hi, info[10].Min);
    EXPECT_EQ(lo, info[10].Max);
    EXPECT_GT(hi, lo);
    std::vector<std::pair<float, float>> vals;
    for (const auto& r : info) vals.push_back({r.Min, r.Max});
    Check(g, RunOracle(g, 1, vals), true, "negative scale");
}

TEST_F(ScopeTrace, LevelChoiceFollowsTheRingCapacities)
{
    // 10 000, then 1 000 000 samples in the window at 100 kHz.
    struct Case { float ms; int info; int level; int count; } cases[] = {
        {100, 50000, 0, 10000},
        {10000, 50000, 1, 2500},
        {10000, 2000, 2, 250},
    };
    for (const Case& c : cases) {
        TestOwner own;
        own.data.SampleRate = 100000;
        own.data.BlockSize = 400;
        own.data.ReductionFactor = 10;
        auto* grp = own.AddGroup(0, c.ms);
        TChannelData* ch = own.AddChannel(grp, 200000, c.info, 5000);
        TScopeGraph g(&own);
        g.Loading = 1;
        g.AddChannel(ch);
        g.Initiate();
        g.Paint();
        EXPECT_EQ(g.Level[1], c.level) << c.ms << " " << c.info;
        EXPECT_EQ(g.Count[1], c.count) << c.ms << " " << c.info;
    }
}

TEST_F(ScopeTrace, ChannelWithoutRangeDrawsOnTheBottomRow)
{
    TChannelData* ch = Channel(kSamples, 2000, 2000);
    FillRaw(ch, Signal(kSamples));
    ch->DisplayLow = 1.0;
    ch->DisplayHigh = 1.0;
    TScopeGraph g(&owner);
    Show(g, ch);
    EXPECT_EQ(g.YAxis->Min[1], g.YAxis->Max[1]);
    int onBottom = 0, elsewhere = 0;
    for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x)
        for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
            if (Rgb(g.Bitmap, x, y) == PixelOf(kTrace))
                (y == g.PlotBottom - 1 ? onBottom : elsewhere)++;
    EXPECT_GT(onBottom, 900);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(ScopeTrace, ZoomedWindowEndsAtTheRecordsEnd)
{
    TChannelData* ch = Channel(kSamples, 2000, 2000);
    TScopeGraph g(&owner);
    g.Loading = 1;
    g.AddChannel(ch);
    g.Initiate();
    g.Zoom = 4;
    g.PosFraction = 1.0f;
    g.ChangeTimeScale(&g);
    EXPECT_FLOAT_EQ(g.PosFraction, 0.75f);
    EXPECT_DOUBLE_EQ(g.XAxis->Max, 2000.0);
    EXPECT_DOUBLE_EQ(g.XAxis->Min, 1000.0);
    EXPECT_DOUBLE_EQ(g.XAxis->Span, 1000.0);
    EXPECT_FLOAT_EQ(owner.trigger.RangeLow, -2000.0f);
    EXPECT_FLOAT_EQ(owner.trigger.RangeHigh, 2000.0f);
}

TEST_F(ScopeTrace, DefaultRangeIsTheInputRange)
{
    TChannelData* ch = Channel(100, 10, 10);
    TScopeGraph g(&owner);
    g.Loading = 1;
    g.AddChannel(ch);
    EXPECT_FLOAT_EQ(g.PerDiv[1], 1.0f);
    EXPECT_FLOAT_EQ(g.ZeroPos[1], 0.0f);
    EXPECT_DOUBLE_EQ(g.YAxis->Min[1], -5.0);
    EXPECT_DOUBLE_EQ(g.YAxis->Max[1], 5.0);
    EXPECT_EQ(g.YAxis->Digits[1], 3);
    EXPECT_EQ(g.YAxis->Captions[1], "AI 0; U");
}
