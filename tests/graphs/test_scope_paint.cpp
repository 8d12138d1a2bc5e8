// A paint whose channels are collected on the paint workers gives the same
// picture as one collected on the painting thread, for every kind of ring
// the graph reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "graphs/GraphTestUtil.h"
#include "platform/Workers.h"
#include "graphs/ScopeRings.h"
#include "graphs/ScopeScenes.h"
#include "support/Watchdog.h"

using namespace kv;
using namespace kv::test;

namespace {

std::vector<double> Wave(int n, int seed, double amp, double ripple, double offset = 0)
{
    std::vector<double> s(n);
    uint32_t r = 777u + seed;
    for (int i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        s[i] = std::round(amp * std::sin(2 * M_PI * (seed + 2) * i / n) +
                          double((r >> 16) % int(2 * ripple + 1)) - ripple + offset);
    }
    return s;
}

// Channels of every data type, a negative scale, a partly filled and a
// wrapped ring, and block summaries, in two groups with their own windows.
struct MixedScene {
    TestOwner owner;
    MixedScene()
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        owner.data.ReductionFactor = 10;
        auto* g1 = owner.AddGroup(2000, 2000);
        g1->LoadedDataEnd = 2000;
        g1->LoadedInfoEnd = 2000;
        auto* g2 = owner.AddGroup(500, 1500);
        g2->LoadedDataEnd = 1500;
        g2->LoadedInfoEnd = 1500;
        for (uint8_t type = 1; type <= 5; ++type) {
            TChannelData* ch = owner.AddChannel(type % 2 ? g1 : g2, 400000, 1000, 1000, type);
            ch->Color = 0x00102030u * type;
            std::vector<double> v = Wave(400000, type, type == 1 ? 100 : 1500, 20, type == 1 ? 128 : 0);
            if (type == 3)
                for (double& x : v) x += 30000;
            if (type == 5) {
                for (int i = 1000; i < 400000; i += 5003) v[i] = std::numeric_limits<double>::quiet_NaN();
                v[200000] = std::numeric_limits<double>::infinity();
            }
            FillRaw(ch, v);
        }
        TChannelData* neg = owner.AddChannel(g1, 400000, 1000, 1000);
        neg->Scale = -1.0f;
        neg->Color = 0x00808000;
        FillRaw(neg, Wave(400000, 6, 1200, 50));
        TChannelData* part = owner.AddChannel(g1, 400000, 1000, 1000);
        part->Color = 0x000080FF;
        FillRaw(part, Wave(150000, 7, 900, 40));
        TChannelData* wrapped = owner.AddChannel(g2, 250000, 1000, 1000);
        wrapped->Color = 0x00FF8000;
        FillRaw(wrapped, Wave(400000, 8, 1400, 60));
        FillRaw(wrapped, Wave(333333, 9, 700, 90));
        TChannelData* info = owner.AddChannel(g1, 20000, 1000, 1000);
        info->Color = 0x0000FF00;
        std::vector<TReducedRecord> recs;
        for (int i = 0; i < 1000; ++i) {
            TReducedRecord r;
            r.Min = float(std::sin(i * 0.02) * 3 - 0.5);
            r.Max = r.Min + float(1 + (i % 7) * 0.1);
            recs.push_back(r);
        }
        FillSummaries(info, 1, recs);
        FillRaw(info, Wave(20000, 10, 1000, 10));
    }
};

QImage PaintMixed(int64_t parallelEntries, int zoom, TScreenKind screen)
{
    MixedScene s;
    TScopeGraph g(&s.owner);
    g.SetSize(1400, 500);
    g.Loading = 1;
    for (TChannelData* ch : s.owner.data.Channels)
        g.AddChannel(ch);
    g.Loading = 0;
    g.Initiate();
    g.ParallelEntries = parallelEntries;
    g.ScreenKind = screen;
    if (zoom > 1) {
        g.Zoom = zoom;
        g.PosFraction = 0.37f;
        g.ChangeTimeScale(&g);
    }
    g.Paint();
    g.Paint();   // the second paint reuses the first one's column plans
    EXPECT_EQ(g.Level[1], 0);
    if (zoom == 1) {
        EXPECT_EQ(g.Level[9], 1);
    }
    return g.Bitmap.copy();
}

} // namespace

TEST(ScopePaint, WorkersCollectTheSamePixelsAsThePaintingThread)
{
    struct Case { int zoom; TScreenKind screen; };
    for (const Case c : {Case{1, TScreenKind::Preview}, Case{16, TScreenKind::Trigger}, Case{100000, TScreenKind::Cursors}}) {
        const QImage sequential = PaintMixed(std::numeric_limits<int64_t>::max(), c.zoom, c.screen);
        const QImage parallel = PaintMixed(0, c.zoom, c.screen);
        ASSERT_EQ(sequential.size(), parallel.size());
        int differ = 0;
        for (int y = 0; y < sequential.height(); ++y)
            for (int x = 0; x < sequential.width(); ++x)
                differ += sequential.pixel(x, y) != parallel.pixel(x, y);
        EXPECT_EQ(differ, 0) << "zoom " << c.zoom << " screen " << int(c.screen);
        // The traces cover a good part of the picture.
        int drawn = 0;
        for (int y = 0; y < parallel.height(); ++y)
            for (int x = 0; x < parallel.width(); ++x)
                drawn += (parallel.pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(drawn, 5000) << "zoom " << c.zoom;
    }
}

TEST(ScopePaint, StripesOnTheWorkersDrawWhatOneThreadDraws)
{
    // Everything on the painting thread against everything on the workers:
    // scans, the clear, and the zero lines and traces in column stripes.
    for (const auto& [name, build] : ScopeScenes()) {
        const QImage one = RenderScene(build, [](TScopeGraph& g) {
            g.ParallelEntries = g.ParallelStrokes = g.ParallelClearPixels = std::numeric_limits<int64_t>::max();
        });
        const QImage many = RenderScene(build, [](TScopeGraph& g) {
            g.ParallelEntries = g.ParallelStrokes = g.ParallelClearPixels = 0;
        });
        EXPECT_EQ(DifferentPixels(one, many), 0) << name;
    }
}

TEST(ScopePaint, RawSpansSetThePixelsOfTheStrokes)
{
    // Random columns, mostly neighbours, some further apart, against the
    // pen's strokes; whole pictures and stripes of columns.
    uint32_t r = 12345;
    auto rnd = [&](int n) {
        r = r * 1103515245u + 12345u;
        return int((r >> 8) % uint32_t(n));
    };
    constexpr int kW = 120, kH = 60;
    for (int round = 0; round < 200; ++round) {
        TColumnPlan plan;
        std::vector<TColumnRule::Column> cols;
        int x = rnd(4) - 2;
        for (int i = 0; i < 90; ++i) {
            plan.Runs.push_back({x, i});
            const int a = rnd(kH + 10) - 5, b = a + rnd(round % 3 == 0 ? 3 : 30);
            cols.push_back({a, b, a + rnd(std::max(b - a, 1)), 0});
            x += rnd(10) == 0 ? 2 + rnd(5) : 1;
        }
        for (int stripe = 0; stripe < 3; ++stripe) {
            const int xa = stripe == 0 ? INT32_MIN : rnd(kW);
            const int xb = stripe == 0 ? INT32_MAX : xa + 1 + rnd(40);
            std::vector<uint32_t> want(kW * kH, 0), got(kW * kH, 0);
            TDirectPixels dw{want.data(), kW, kW, kH, xa, xb};
            TDirectPixels dg{got.data(), kW, kW, kH, xa, xb};
            TSolidPen pw(dw, 0x00FF00), pg(dg, 0x00FF00);
            TColumnRule::StrokesIn(plan, cols, xa, xb, [&](int32_t x0, int32_t t, int32_t b, int32_t x1, int32_t y1, int32_t) {
                pw.Stroke(x0, t, b, x1, y1);
            });
            TColumnRule::RawSpansIn(
                plan, cols, xa, xb, [&](int32_t cx, int32_t ya, int32_t yb) { TSolidPen::Column(dg, cx, ya, yb, 0xFF00FF00u); },
                [&](int32_t x0, int32_t t, int32_t b, int32_t x1, int32_t y1) { pg.Stroke(x0, t, b, x1, y1); });
            ASSERT_EQ(want, got) << "round " << round << " stripe " << xa << ".." << xb;
        }
    }
}

namespace {

// A raw ring of n values of type T, all held, for a column rule over it.
template <class T> std::vector<uint8_t> RawRing(int n, uint32_t seed)
{
    std::vector<uint8_t> raw(size_t(n) * sizeof(T));
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The type's extremes now and then, otherwise anything.
        T v = i % 97 == 0 ? std::numeric_limits<T>::min() : i % 89 == 0 ? std::numeric_limits<T>::max() : T(seed >> 3);
        std::memcpy(raw.data() + size_t(i) * sizeof(T), &v, sizeof(T));
    }
    return raw;
}

template <class T> void CompareColumnRows(int type)
{
    constexpr int kN = 20000;
    const std::vector<uint8_t> raw = RawRing<T>(kN, 99u + uint32_t(type));
    TRingView ring;
    ring.Level = 0;
    ring.DataType = type;
    ring.Raw = raw.data();
    ring.Wrap = ring.Held = kN;
    ring.Newest = kN - 1;
    // Scales of both signs, none, large enough that no row fits 32 bits,
    // and plots of a few rows, where the clamps meet.
    struct Case { double ys, yo; int32_t top, bottom; };
    const Case cases[] = {{0.004, 300, 10, 490}, {-0.004, 300, 10, 490}, {0, 17, 10, 490},
                          {1e7, 0, 10, 490},     {-3e-9, 1e9, 0, 100},   {0.3, -5, 5, 6},
                          {1e-6, 7, 7, 8},       {50, 0, -20, 20}};
    for (const Case& c : cases) {
        const TColumnRule rule(ring, 60.0 / kN, 0.5, c.ys, c.yo, 0, c.top, 61, c.bottom);
        TColumnPlan plan;
        rule.Plan(0, kN - 1, plan);
        std::vector<TColumnRule::Column> cols;
        rule.CollectAll(plan, -(kN - 1), cols);
        ASSERT_EQ(cols.size(), plan.Runs.size());
        for (size_t r = 0; r < cols.size(); ++r) {
            const TColumnRule::Column want = rule.collectSlow(plan.First(r), plan.Runs[r].Last, -(kN - 1));
            ASSERT_EQ(cols[r].top, want.top) << "type " << type << " ys " << c.ys << " run " << r;
            ASSERT_EQ(cols[r].bottom, want.bottom) << "type " << type << " ys " << c.ys << " run " << r;
            ASSERT_EQ(cols[r].firstHi, want.firstHi) << "type " << type << " ys " << c.ys << " run " << r;
            ASSERT_EQ(cols[r].firstLo, want.firstLo) << "type " << type << " ys " << c.ys << " run " << r;
        }
    }
}

} // namespace

TEST(ScopePaint, ColumnRowsAreThoseOfEachValue)
{
    // The rows of a column's extremes from the bulk scan against the rows
    // of every value one by one, for every raw type.
    CompareColumnRows<uint8_t>(dtByte);
    CompareColumnRows<int16_t>(dtSmallInt);
    CompareColumnRows<uint16_t>(dtWord);
    CompareColumnRows<int32_t>(dtInteger);
    CompareColumnRows<float>(dtSingle);
}

namespace {

// Ticks whose drawing fails, once.
struct FailingTicks : TScopeTicks {
    using TScopeTicks::TScopeTicks;
    bool fail = true;
    void Paint(TCanvas& canvas, bool printing) override
    {
        if (std::exchange(fail, false))
            throw std::runtime_error("ticks");
        TScopeTicks::Paint(canvas, printing);
    }
};

} // namespace

TEST(ScopePaint, AFrameThatFailsEndsTheParallelPaintWithItsError)
{
    // Raw traces only, scanned on the workers while the frame is drawn,
    // which fails. The paint raises the frame's error once the scans are
    // done instead of waiting for ever, and the next paint draws what a
    // paint on one thread draws.
    TestOwner owner;
    owner.data.SampleRate = 100000;
    owner.data.BlockSize = 400;
    auto* g1 = owner.AddGroup(2000, 2000);
    g1->LoadedDataEnd = 2000;
    for (int c = 0; c < 4; ++c) {
        TChannelData* ch = owner.AddChannel(g1, 400000, 1000, 1000);
        ch->Color = 0x00204080u + 0x00100000u * uint32_t(c);
        FillRaw(ch, Wave(400000, c, 1500, 30));
    }
    const auto paint = [&](bool striped, bool failing) {
        TScopeGraph g(&owner);
        g.SetSize(900, 400);
        g.Loading = 1;
        for (TChannelData* ch : owner.data.Channels)
            g.AddChannel(ch);
        g.Loading = 0;
        g.Initiate();
        g.ParallelEntries = g.ParallelStrokes = striped ? 0 : std::numeric_limits<int64_t>::max();
        if (failing) {
            auto ticks = std::make_unique<FailingTicks>(&g);
            ticks->HorDivisions = g.Ticks->HorDivisions;
            ticks->VerDivisions = g.Ticks->VerDivisions;
            g.Ticks = std::move(ticks);
            kvtest::Watchdog dog;
            dog.Arm(60, "a parallel paint whose frame fails");
            EXPECT_THROW(g.Paint(), std::runtime_error);
            dog.Disarm();
        }
        g.Paint();
        return g.Bitmap.copy();
    };
    const QImage one = paint(false, false);
    EXPECT_EQ(DifferentPixels(paint(true, true), one), 0);
    EXPECT_EQ(DifferentPixels(paint(true, false), one), 0);
}


namespace {

// A scene of three raw channels, painted as the screen paints it.
struct BackScene {
    ScopeScene s;
    explicit BackScene(const std::function<void(TScopeGraph&)>& change = {})
    {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 900, 420);
        g.RightPanel->ShowZoomButtons = 1;
        if (change)
            change(g);
    }
    TScopeGraph& g() { return *s.graph; }
    QImage Paint()
    {
        g().Paint();
        return g().Bitmap.copy();
    }
};

} // namespace

TEST(ScopePaint, TheKeptBackLayerFollowsEveryChangeOfWhatItIsDrawnFrom)
{
    // A graph that keeps its back layer (two paints alike, the third from
    // the kept layer), then changes one thing the layer is drawn from, gives
    // the picture of a graph painted once with that change, at the first
    // paint after it and once it has kept the new layer.
    using Change = std::function<void(TScopeGraph&)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"size", [](TScopeGraph& g) { g.SetSize(880, 400); }},
        {"title", [](TScopeGraph& g) { g.TopPanel->Title = "Other"; }},
        {"right panel text", [](TScopeGraph& g) { g.RightPanel->Text = "t [s]"; }},
        {"zoom picture", [](TScopeGraph& g) { g.RightPanel->ZoomPlus.fill(Qt::red); }},
        {"value range", [](TScopeGraph& g) {
            g.PerDiv[2] *= 3;
            g.SetChannelRange(2);
        }},
        {"scale colour", [](TScopeGraph& g) { g.YAxis->Colors[1] = 0x000000FF; }},
        {"scale caption", [](TScopeGraph& g) { g.YAxis->Captions[3] = "Force"; }},
        {"scale count", [](TScopeGraph& g) { g.SetupNoCh(2); }},
        {"time window", [](TScopeGraph& g) { SceneZoom(g, 4, 0.5f); }},
        {"time divisions", [](TScopeGraph& g) { g.XAxis->Divisions = 4; }},
        {"grid", [](TScopeGraph& g) { g.Ticks->HorDivisions = 5; }},
        {"font", [](TScopeGraph& g) { g.Font.Size = 10; }},
        {"axis colour", [](TScopeGraph& g) { g.XAxis->AxisColor = 0x0000FF00; }},
        {"text colour", [](TScopeGraph& g) { g.XAxis->TextColor = 0x00FF00FF; }},
        {"hidden title", [](TScopeGraph& g) { g.TopPanel->Visible = 0; }},
        {"hidden value axis", [](TScopeGraph& g) { g.YAxis->Visible = 0; }},
        {"logarithmic time axis", [](TScopeGraph& g) { g.XAxis->Logarithmic = 1; }},
    };
    for (const auto& [name, change] : changes) {
        BackScene kept;
        kept.Paint();
        kept.Paint();
        const QImage before = kept.Paint();
        change(kept.g());
        BackScene fresh(change);
        const QImage want = fresh.Paint();
        EXPECT_GT(DifferentPixels(before, want), 0) << name;
        EXPECT_EQ(DifferentPixels(kept.Paint(), want), 0) << name;
        kept.Paint();
        EXPECT_EQ(DifferentPixels(kept.Paint(), want), 0) << name << ", kept again";
    }
}

TEST(ScopePaint, APrintoutBetweenPaintsLeavesTheScreensScaleColumns)
{
    // The value scales' columns (where a click finds a scale end) are set by
    // the axis' drawing; a printout draws them for its own page, and the
    // next screen paint sets them back even where its back layer was kept.
    BackScene s;
    for (int i = 0; i < 3; ++i)
        s.Paint();
    const std::vector<int32_t> screen(std::begin(s.g().YAxis->ColumnLeft), std::end(s.g().YAxis->ColumnLeft));
    QImage page(1800, 840, QImage::Format_RGB32);
    page.fill(Qt::white);
    TCanvas c(&page);
    c.FontSize = 16;
    s.g().PaintTo(c, {0, 0, page.width(), page.height()}, TPaintTarget::Export);
    c.SetTarget(nullptr);
    EXPECT_NE(std::vector<int32_t>(std::begin(s.g().YAxis->ColumnLeft), std::end(s.g().YAxis->ColumnLeft)), screen);
    const QImage picture = s.Paint();
    EXPECT_EQ(std::vector<int32_t>(std::begin(s.g().YAxis->ColumnLeft), std::end(s.g().YAxis->ColumnLeft)), screen);
    EXPECT_EQ(DifferentPixels(picture, BackScene().Paint()), 0);
}
