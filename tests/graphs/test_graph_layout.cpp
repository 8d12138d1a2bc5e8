// Graph base, layout, panels and grid.
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <set>

#include "graphs/DataGraph.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/ScopeVControl.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint32_t kGrey = 0x808080;

// Records the slot calls of the channel list operations.
class RecordingControl : public TVisualControl {
public:
    using TVisualControl::TVisualControl;
    std::vector<std::string> calls;
    void SetupNoCh(int32_t n) override { calls.push_back("N" + std::to_string(n)); }
    void SetupChannel(int32_t i) override { calls.push_back("C" + std::to_string(i)); }
};

} // namespace

TEST(GraphBase, EmptyScopeGraphPlotRectangleAndGridDotsLieOnTheirPixels)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    g.SetSize(800, 400);
    g.Initiate();
    g.Paint();
    const QImage& img = g.Bitmap;
    ASSERT_EQ(img.width(), 800);
    img.save(QString::fromStdString(ArtifactPath("empty_scope_800x400.png").string()));

    // 8 pt at 96 dpi: font height -11; title and right panel 2 heights, the
    // time axis Trunc(11 x 1.7), the value axis 5 heights.
    EXPECT_EQ(g.PlotTop, 22);
    EXPECT_EQ(g.PlotLeft, 55);
    EXPECT_EQ(g.PlotBottom, 400 - 18);
    EXPECT_EQ(g.PlotRight, 800 - 22);

    const int L = 55, T = 22, W = 778 - 55, H = 382 - 22;
    std::set<std::pair<int, int>> dots;
    for (int i = 0; i <= 10; ++i) {
        const int x = L + int(std::trunc(double(W) / 10 * i));
        for (int j = 0; j <= 50; ++j)
            dots.insert({x, T + int(std::trunc(double(H) * j / 50))});
        const int y = T + int(std::trunc(double(H) / 10 * i));
        for (int j = 0; j <= 50; ++j)
            dots.insert({L + int(std::trunc(double(W) * j / 50)), y});
    }
    for (const auto& [x, y] : dots)
        EXPECT_EQ(Rgb(img, x, y), kGrey) << x << "," << y;
    // The axis lines: the time axis along the plot's bottom row (its end
    // pixel left out), the value axis down the plot's left column.
    for (int x = L; x < L + W; ++x)
        EXPECT_EQ(Rgb(img, x, 382), kGrey) << x;
    for (int y = T; y <= 382; ++y)
        EXPECT_EQ(Rgb(img, L, y), kGrey) << y;
    // Everything else inside the plot is background.
    int stray = 0;
    for (int y = T + 1; y < 382; ++y)
        for (int x = L + 1; x < 778; ++x)
            if (!dots.count({x, y}) && Rgb(img, x, y) != 0)
                ++stray;
    EXPECT_EQ(stray, 0);
}

TEST(GraphBase, HiddenPanelsLetThePlotReachTheEdge)
{
    TestOwner owner;
    struct Case { bool top, bottom, left, right; int t, b, l, r; } cases[] = {
        {true, true, true, true, 22, 182, 55, 378},
        {false, true, true, true, 0, 182, 55, 378},
        {true, false, true, true, 22, 200, 55, 378},
        {true, true, true, false, 22, 182, 55, 400},
        // A hidden value axis keeps its width: the channel marks go there.
        {true, true, false, true, 22, 182, 55, 378},
    };
    for (const Case& c : cases) {
        TScopeGraph g(&owner);
        g.TopPanel->Visible = c.top;
        g.XAxis->Visible = c.bottom;
        g.YAxis->Visible = c.left;
        g.RightPanel->Visible = c.right;
        g.Paint();
        EXPECT_EQ(g.PlotTop, c.t);
        EXPECT_EQ(g.PlotBottom, c.b);
        EXPECT_EQ(g.PlotLeft, c.l);
        EXPECT_EQ(g.PlotRight, c.r);
    }
    // A hidden collection sizes 0.
    TScopeGraph g(&owner);
    g.LeftAxes->Visible = 0;
    g.Paint();
    EXPECT_EQ(g.PlotLeft, 0);
}

TEST(GraphBase, ChannelListReplacesTheLastWhenFullAndResetsAfterRemoval)
{
    TestOwner owner;
    auto* grp = owner.AddGroup(1, 1);
    TChannelData* a = owner.AddChannel(grp, 10, 1, 1);
    TChannelData* b = owner.AddChannel(grp, 10, 1, 1);
    TChannelData* c = owner.AddChannel(grp, 10, 1, 1);
    RecordingControl v(&owner);
    v.MaxChannels = 2;
    v.AddChannel(a);
    v.AddChannel(b);
    v.AddChannel(c);
    EXPECT_EQ(v.calls, (std::vector<std::string>{"N1", "C0", "N2", "C1", "C1"}));
    EXPECT_EQ(v.Channels, (std::vector<TChannelData*>{a, c}));

    RecordingControl w(&owner);
    w.MaxChannels = 3;
    for (auto* ch : {a, b, c}) w.AddChannel(ch);
    w.calls.clear();
    w.RemoveChannel(a);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"N2", "C0", "C1"}));
}

TEST(GraphBase, ClickActivatesOnceAndPrintoutsHaveNoFocusFrame)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    int fired = 0;
    g.OnActivated = [&](TVisualControl*) { ++fired; };
    g.MouseDown(TMouseButton::mbLeft, ssLeft, 100, 100);
    g.MouseUp(TMouseButton::mbLeft, 0, 100, 100);
    g.MouseDown(TMouseButton::mbLeft, ssLeft, 100, 100);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(g.Active, 1);

    g.Paint();
    EXPECT_EQ(Rgb(g.Bitmap, 0, 50), 0xFFFFFFu);   // double white frame
    EXPECT_EQ(Rgb(g.Bitmap, 1, 50), 0xFFFFFFu);
    QImage out(400, 200, QImage::Format_RGB32);
    out.fill(Qt::black);
    TCanvas c(&out);
    g.PaintTo(c, {0, 0, 400, 200}, TPaintTarget::Export);
    c.SetTarget(nullptr);
    EXPECT_NE(Rgb(out, 0, 50), 0xFFFFFFu);
    EXPECT_NE(Rgb(out, 1, 50), 0xFFFFFFu);
}

TEST(GraphPanels, ValueAxisColumnsAndSizes)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    QImage img(400, 300, QImage::Format_RGB32);
    TCanvas c(&img);
    const int th = 11, tick = 2;
    for (int scales : {1, 2, 3, 4, 6, 16}) {
        g.YAxis->ScaleCount = static_cast<uint16_t>(scales);
        g.YAxis->CalcSize(c);
        // Four scales need one pixel more than five font heights: every
        // column lies inside the axis.
        EXPECT_EQ(g.YAxis->Width, scales >= 5 ? int(std::trunc(11.0 * scales * 1.3)) : scales == 4 ? 56 : 55);
        g.YAxis->Left = 0;
        g.YAxis->Top = 20;
        g.YAxis->Height = 250;
        g.YAxis->Paint(c, false);
        const int cw = scales < 3 ? 2 : 1;
        const int ax = g.YAxis->Width;
        for (int k = 1; k <= scales; ++k) {
            EXPECT_EQ(g.YAxis->ColumnLeft[k], ax - th * k * cw - 2 * tick - 2 * k);
            EXPECT_EQ(g.YAxis->ColumnRight[k], ax - (k - 1) * th * cw - 2 * tick - 2 * k);
            EXPECT_GE(g.YAxis->ColumnLeft[k], g.YAxis->Left) << scales << " scales, column " << k;
        }
        // Between two columns lies a gap of two pixels that belongs to none.
        if (scales >= 2) {
            EXPECT_EQ(g.YAxis->ScaleAt(g.YAxis->ColumnLeft[1] - 1), 0);
        }
        EXPECT_EQ(g.YAxis->ScaleAt(g.YAxis->ColumnLeft[1]), 1);
    }
    g.YAxis->Visible = 0;
    g.YAxis->ScaleCount = 8;
    g.YAxis->CalcSize(c);
    EXPECT_EQ(g.YAxis->Width, 55);
}

TEST(GraphPanels, ValueAxisWritesInBetweenLabelsOnlyForOneOrTwoScales)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    for (int scales : {1, 2, 3, 4}) {
        QImage img(300, 320, QImage::Format_RGB32);
        img.fill(Qt::black);
        TCanvas c(&img);
        auto& y = *g.YAxis;
        y.ScaleCount = static_cast<uint16_t>(scales);
        y.CalcSize(c);
        y.Left = 0;
        y.Top = 30;
        y.Height = 260;   // at least 201 pixels
        for (int k = 1; k <= scales; ++k) {
            y.Captions[k] = "none";
            y.Colors[k] = 0x0000FF00;
            y.Min[k] = -5;
            y.Max[k] = 5;
            y.Digits[k] = 3;
        }
        y.Paint(c, false);
        c.SetTarget(nullptr);
        // Label pixels of scale 1 in the middle of the axis (away from its ends).
        int middle = 0;
        for (int py = 30 + 60; py < 30 + 200; ++py)
            for (int px = y.ColumnLeft[1]; px <= y.ColumnRight[1]; ++px)
                if (((Rgb(img, px, py) >> 8) & 0xFF) > 0x60 && (Rgb(img, px, py) >> 16) < 0x40)
                    ++middle;   // green text (smoothed), not the grey axis
        EXPECT_EQ(middle > 0, scales < 3) << scales;
    }
}

// No label reaches into the two pixels at the axis' left edge, where the
// graph draws its frame, whatever the number of scales (four of them did
// not fit five font heights and the frame cut the last one).
TEST(GraphPanels, EveryValueAxisLabelLiesInsideTheAxis)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    auto& y = *g.YAxis;
    QImage strip(900, 300, QImage::Format_RGB32);
    strip.fill(Qt::darkGray);
    int at = 0;
    for (int scales = 1; scales <= 8; ++scales) {
        QImage img(200, 300, QImage::Format_RGB32);
        img.fill(Qt::black);
        TCanvas c(&img);
        y.ScaleCount = static_cast<uint16_t>(scales);
        y.CalcSize(c);
        y.Left = 20;
        y.Top = 30;
        y.Height = 250;
        for (int k = 1; k <= scales; ++k) {
            y.Captions[k] = "AI " + std::to_string(k);
            y.Units[k] = "V";
            y.Colors[k] = 0x0000FF00;
            y.Min[k] = -9.5;
            y.Max[k] = 0.5;
            y.Digits[k] = 3;
        }
        y.Paint(c, false);
        c.SetTarget(nullptr);
        int outside = 0;
        for (int py = 0; py < img.height(); ++py)
            for (int px = 0; px < y.Left + 2; ++px)
                outside += ((Rgb(img, px, py) >> 8) & 0xFF) > 0x40;
        EXPECT_EQ(outside, 0) << scales << " scales, axis " << y.Width << " wide";
        QPainter(&strip).drawImage(at, 0, img.copy(y.Left, 0, y.Width + 4, 300));
        at += y.Width + 8;
    }
    strip.save(QString::fromStdString(ArtifactPath("value_axis_columns.png").string()));
}

TEST(GraphPanels, LogarithmicTimeAxisFromZeroWritesZeroAtEveryDivision)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    auto& x = *g.XAxis;
    x.Logarithmic = 1;
    x.Min = 0;
    x.Max = 100;
    x.Divisions = 4;
    x.Left = 20;
    x.Top = 5;
    x.Width = 400;
    QImage got(460, 40, QImage::Format_RGB32), want(460, 40, QImage::Format_RGB32);
    got.fill(Qt::black);
    want.fill(Qt::black);
    TCanvas c(&got);
    x.Paint(c, false);
    c.SetTarget(nullptr);
    // The same labels written by hand: centred, the last ending at the end.
    TCanvas w(&want);
    w.FontColor = x.TextColor;
    w.BrushStyle = TBrushStyle::bsClear;
    const int tw = w.TextWidth("0");
    for (int i = 0; i <= 4; ++i) {
        const int xi = 20 + 100 * i;
        w.TextOut(i == 4 ? xi - tw : xi - tw / 2, 5 + 2 * 2, "0");
    }
    w.SetTarget(nullptr);
    for (int py = 5 + 2 * 2 + 1; py < 40; ++py)
        for (int px = 0; px < 460; ++px)
            ASSERT_EQ(Rgb(got, px, py), Rgb(want, px, py)) << px << "," << py;
}

TEST(GraphPanels, LinearTimeAxisTicks)
{
    TestOwner owner;
    TScopeGraph g(&owner);
    QImage img(600, 60, QImage::Format_RGB32);
    img.fill(Qt::black);
    TCanvas c(&img);
    g.XAxis->Logarithmic = 0;
    g.XAxis->Divisions = 10;
    g.XAxis->Left = 50;
    g.XAxis->Top = 10;
    g.XAxis->Width = 500;
    g.XAxis->Paint(c, false);
    c.SetTarget(nullptr);
    // Major ticks of 2 x tick every 50 pixels, minor ticks every 5.
    for (int x = 50; x < 550; ++x) {
        const bool minor = (x - 50) % 5 == 0;
        const bool major = (x - 50) % 50 == 0;
        EXPECT_EQ(Rgb(img, x, 11) == kGrey, minor) << x;
        EXPECT_EQ(Rgb(img, x, 13) == kGrey, major) << x;
    }
}

TEST(GraphPanels, ZoomZonesOfTheRightPanel)
{
    TestOwner owner;
    // A plain measurement graph: the zones change the time axis' span.
    TDataGraph d(&owner);
    QImage img(400, 200, QImage::Format_RGB32);
    TCanvas c(&img);
    d.ArrangePanels(c, {0, 0, 400, 200});
    d.RightPanel->Text = "t [ms]";
    d.XAxis->Span = 100;
    const auto& rp = *d.RightPanel;
    const int x = rp.Left + rp.Width / 2;
    d.MouseUp(TMouseButton::mbLeft, 0, x, rp.Top + rp.Height - 10);
    EXPECT_DOUBLE_EQ(d.XAxis->Span, 200);
    d.MouseUp(TMouseButton::mbLeft, 0, x, rp.Top + rp.Height - 30);
    EXPECT_DOUBLE_EQ(d.XAxis->Span, 100);
    d.MouseUp(TMouseButton::mbLeft, 0, x, rp.Top + rp.Height - 60);
    EXPECT_DOUBLE_EQ(d.XAxis->Span, 100);
    d.RightPanel->Text.clear();
    d.MouseUp(TMouseButton::mbLeft, 0, x, rp.Top + rp.Height - 10);
    EXPECT_DOUBLE_EQ(d.XAxis->Span, 100);
}
