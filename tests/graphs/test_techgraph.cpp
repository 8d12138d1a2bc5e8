// The trend diagram: its graphs at their pixels and in their colours, the
// plot-only refresh, the point limit, markers and the cursor, log axes, and
// the line drawing's retry.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QMouseEvent>
#include <QTest>

#include "graphs/GraphTestUtil.h"
#include "graphs/TechGraph.h"
#include "graphs/TechGraphWidget.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr TColor kSilver = 0x00C0C0C0;
constexpr TColor kGray = 0x00808080;


// The main window's trend diagram at a size of the test's.
void SetUpAsTrend(TTechGraph& g, int w = 640, int h = 300)
{
    g.AllowRepaint = false;
    g.SetSize(w, h);
    ConfigureTrendDiagram(g);
    g.AllowRepaint = true;
}

struct Warnings {
    Warnings() { SetGraphWarningHandler([this](const std::string& t) { texts.push_back(t); }); }
    ~Warnings() { SetGraphWarningHandler(nullptr); }
    std::vector<std::string> texts;
};

// Three channels of 400 points, each in its own band of the scale.
double ChannelValue(int c, int k)
{
    return 12.0 + 30.0 * c + 8.0 * std::sin(k / 15.0 + c);
}

const TColor kColors[3] = {0x000000FF, 0x0000FF00, 0x00FFFF00};

void AddThreeChannels(TTechGraph& g)
{
    for (int c = 0; c < 3; ++c) {
        g.AddGraph(400, kColors[c], TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
        for (int k = 0; k < 400; ++k) {
            g.AddXPoint(k + 1);
            g.AddYPoint(ChannelValue(c, k));
        }
    }
}

} // namespace

TEST(TechGraph, ThreeChannelsOf400PointsAreDrawnInTheirColoursAtTheirPixels)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    AddThreeChannels(g);
    g.Paint();
    const QImage& img = g.ScreenImage();
    img.save(QString::fromStdString(kvtest::PngPath("techgraph_trend.png")));
    // e = 9: the plot runs from (27, 18) to (640 - 2 - 18, 300 - 2 - 36).
    EXPECT_EQ(g.PlotLeft, 27);
    EXPECT_EQ(g.PlotTop, 18);
    EXPECT_EQ(g.PlotRight, 620);
    EXPECT_EQ(g.PlotBottom, 262);
    for (int c = 0; c < 3; ++c) {
        int hits = 0;
        // The polyline leaves out the last point's own pixel.
        for (int k = 0; k < 399; ++k) {
            int32_t px = 0, py = 0;
            g.GetPosition(k + 1, ChannelValue(c, k), px, py);
            hits += Rgb(img, px, py) == PixelOf(kColors[c]);
        }
        EXPECT_EQ(hits, 399) << "channel " << c;
    }
    // Axis in silver, grid in grey, background black.
    EXPECT_EQ(Rgb(img, g.PlotLeft, g.PlotTop + 40), PixelOf(kSilver));
    EXPECT_EQ(Rgb(img, g.PlotLeft + 50, g.PlotBottom), PixelOf(kSilver));
    EXPECT_EQ(Rgb(img, g.PlotRight, g.PlotBottom - 2), PixelOf(kGray));   // last X grid line
    EXPECT_EQ(Rgb(img, g.PlotLeft + 5, g.PlotTop + 5), 0u);
}

TEST(TechGraph, PaintGraphLeavesEverythingOutsideThePlotAsItWas)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    AddThreeChannels(g);
    g.Paint();
    const QImage before = g.ScreenImage().copy();
    // New values: the plot changes, the axes, labels and title must not.
    g.ClearGraph();
    g.ClearPoints();
    g.AddGraph(2, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    g.AddXPoint(10);
    g.AddYPoint(50);
    g.AddXPoint(390);
    g.AddYPoint(50);
    g.PaintGraph();
    const QImage& after = g.ScreenImage();
    after.save(QString::fromStdString(kvtest::PngPath("techgraph_paintgraph.png")));
    const int L = 27, T = 18, R = 620, B = 262;
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const bool inside = x >= L && x <= R && y >= T && y <= B;
            const bool changed = Rgb(after, x, y) != Rgb(before, x, y);
            (inside ? changedInside : changedOutside) += changed;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 300);
    // The new line, in plot-frame coordinates moved to the screen.
    int32_t px = 0, py = 0;
    g.GetPosition(200, 50, px, py);
    EXPECT_EQ(Rgb(after, px + L, py + T), 0xFFFFFFu);
    // The plot-only frame keeps the axis lines where the full paint put them.
    EXPECT_EQ(Rgb(after, L, T + 40), PixelOf(kSilver));
    EXPECT_EQ(Rgb(after, L + 50, B), PixelOf(kSilver));
}

TEST(TechGraph, AGraphOf66001PointsDrawsTheFirst66000AndTheListsMovePastTheRest)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.XAxis.SetMax(66000);
    g.YAxis.SetMax(10);
    // Graph 1 stays at 1 except its 66001st point, which jumps to 9.
    g.AddGraph(66001, 0x000000FF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (int i = 0; i < 66001; ++i) {
        g.AddXPoint(i);
        g.AddYPoint(i == 66000 ? 9.0 : 1.0);
    }
    // Graph 2 takes the next two value pairs: a line at 5.
    g.AddGraph(2, 0x0000FF00, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    g.AddXPoint(1000);
    g.AddYPoint(5);
    g.AddXPoint(65000);
    g.AddYPoint(5);
    g.Paint();
    const QImage& img = g.ScreenImage();
    int32_t px1 = 0, py1 = 0, px9 = 0, py9 = 0;
    g.GetPosition(65999, 1, px1, py1);
    g.GetPosition(66000, 9, px9, py9);
    int red = 0;
    for (int y = py9; y < py1; ++y)
        for (int x = px1 - 2; x <= px9 + 1; ++x)
            red += Rgb(img, x, y) == 0xFF0000u;
    EXPECT_EQ(red, 0) << "the 66001st point was drawn";
    EXPECT_EQ(Rgb(img, px1 - 3, py1), 0xFF0000u);
    int32_t qx = 0, qy = 0;
    g.GetPosition(30000, 5, qx, qy);
    EXPECT_EQ(Rgb(img, qx, qy), 0x00FF00u);
}

TEST(TechGraph, PositionsClampOnePixelInsideAndDegenerateAxesPutPointsOnTheirEdge)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.Paint();
    struct Case { double x, y; int px, py; } cases[] = {
        {-5, 50, g.PlotLeft + 1, -1},
        {500, 50, g.PlotRight - 1, -1},
        {200, 150, -1, g.PlotTop + 1},
        {200, -3, -1, g.PlotBottom - 1},
        {0, 0, g.PlotLeft, g.PlotBottom},
        {400, 100, g.PlotRight, g.PlotTop},
    };
    for (const auto& c : cases) {
        int32_t px = 0, py = 0;
        g.GetPosition(c.x, c.y, px, py);
        if (c.px >= 0) {
            EXPECT_EQ(px, c.px) << c.x;
        }
        if (c.py >= 0) {
            EXPECT_EQ(py, c.py) << c.y;
        }
    }
    g.AllowRepaint = false;
    g.XAxis.SetMax(0);   // Min = Max
    g.YAxis.SetMax(0);
    int32_t px = 0, py = 0;
    g.GetPosition(0, 0, px, py);
    EXPECT_EQ(px, g.PlotLeft);
    EXPECT_EQ(py, g.PlotBottom);
}

TEST(TechGraph, SettersKeepTheirLimits)
{
    EnsureApp();
    Warnings w;
    TGraphAxis a;
    a.SetTicks(0);
    EXPECT_EQ(a.Ticks(), 1);
    a.SetTicks(-4);
    EXPECT_EQ(a.Ticks(), 1);
    a.SetPrecision(-1);
    EXPECT_EQ(a.Precision(), 0);
    a.SetMin(0);
    a.SetLog(true);   // silently
    EXPECT_DOUBLE_EQ(a.Min(), 0.001);
    EXPECT_TRUE(w.texts.empty());
    a.SetMin(0);      // now with the message
    EXPECT_DOUBLE_EQ(a.Min(), 0.001);
    ASSERT_EQ(w.texts.size(), 1u);
    EXPECT_EQ(w.texts[0], "Only positive values in log scale");
    TGraphAnalysis an;
    an.SetTolerance(-3);
    an.SetAType(7);
    EXPECT_EQ(an.Tolerance(), 1);
    EXPECT_EQ(an.AType(), 7);
    an.SetAType(0);
    EXPECT_EQ(an.AType(), 1);
}

TEST(TechGraph, LogAxesLabelDecadesAndTickEachDecade)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.XAxis.SetLog(true);
    g.XAxis.SetMin(1);
    g.XAxis.SetMax(1000);
    g.XAxis.SetTicks(3);
    g.XAxis.SetPrecision(3);
    g.YAxis.SetLog(true);
    g.YAxis.SetMin(0.1);
    g.YAxis.SetMax(1000);
    g.YAxis.SetPrecision(3);
    g.AddGraph(3, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (double v : {1.0, 10.0, 1000.0}) {
        g.AddXPoint(v);
        g.AddYPoint(v);
    }
    g.Paint();
    const QImage& img = g.ScreenImage();
    img.save(QString::fromStdString(kvtest::PngPath("techgraph_log.png")));
    EXPECT_EQ(g.XLabel(0), "1");
    EXPECT_EQ(g.XLabel(1), "10");
    EXPECT_EQ(g.XLabel(2), "100");
    EXPECT_EQ(g.XLabel(3), "1000");
    EXPECT_EQ(g.YLabel(0), "0.1");
    EXPECT_EQ(g.YLabel(1), "1");
    EXPECT_EQ(g.YLabel(4), "1000");
    // Decades split the axis evenly; a minor tick marks 2 and 5 of each.
    const int L = g.PlotLeft, R = g.PlotRight, B = g.PlotBottom;
    const int decade = (R - L) / 3;
    int32_t px = 0, py = 0;
    g.GetPosition(100, 1, px, py);
    EXPECT_NEAR(px, L + 2 * decade, 1);
    for (int j : {2, 5}) {
        const int x = L + int(std::trunc(10.0 * std::log10(double(j)) * (R - L) / 3 / 10.0));
        EXPECT_EQ(Rgb(img, x, B + 1), PixelOf(kSilver)) << j;
        EXPECT_EQ(Rgb(img, x, B + 3), 0u) << j;   // minor: a pixels long
    }
    // The point 10 lies on the first decade line.
    g.GetPosition(10, 10, px, py);
    EXPECT_EQ(px, L + decade);
    EXPECT_EQ(Rgb(img, px, B + 3), PixelOf(kSilver));   // major tick: 2a long
}

TEST(TechGraph, AShorterXListRepeatsItsLastValue)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.Positioning.SetAllowPositioning(true);
    g.AddGraph(4, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    g.AddXPoint(10);
    g.AddXPoint(20);
    for (double y : {10.0, 20.0, 30.0, 40.0})
        g.AddYPoint(y);
    g.Paint();
    ASSERT_EQ(g.Positioning.PointCount, 4);
    EXPECT_DOUBLE_EQ(g.Positioning.PointX[2], 20.0);
    EXPECT_DOUBLE_EQ(g.Positioning.PointX[3], 20.0);
    EXPECT_DOUBLE_EQ(g.Positioning.PointY[3], 40.0);
}

TEST(TechGraph, AClickOnThePointUnderTheCursorTogglesAMarker)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.Positioning.SetAllowPositioning(true);
    g.Analysis.SetColor(0x0000FFFF);
    g.Analysis.Label = "A";
    g.AddGraph(5, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (int k = 0; k < 5; ++k) {
        g.AddXPoint(50 + 75 * k);
        g.AddYPoint(20 + 15 * k);
    }
    g.AllowRepaint = true;
    TTechGraphWidget w(&g);
    w.resize(640, 300);
    w.show();
    int added = 0;
    g.OnAddAnalysis = [&] { ++added; };
    int32_t px = 0, py = 0;
    g.GetPosition(200, 50, px, py);   // point 3
    QTest::mouseMove(&w, QPoint(px + 4, py - 3));
    ASSERT_EQ(g.Positioning.Selected, 3);
    EXPECT_DOUBLE_EQ(g.Positioning.PosX, 200.0);
    EXPECT_EQ(g.Positioning.ReadOut, "X= 200 -; Y= 50 %");
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(px + 4, py - 3));
    ASSERT_EQ(g.Analysis.Markers.size(), 1u);
    EXPECT_EQ(g.Analysis.Markers[0].PointNo, 3);
    EXPECT_EQ(g.Analysis.Markers[0].Tag, "A  ");
    EXPECT_DOUBLE_EQ(g.Analysis.Markers[0].Y, 50.0);
    EXPECT_EQ(added, 1);
    g.ScreenImage().save(QString::fromStdString(kvtest::PngPath("techgraph_marker.png")));
    // The marker's dash-dot line runs down to the axis in the analysis colour.
    int yellow = 0;
    for (int y = py + 4; y < g.PlotBottom; ++y)
        yellow += Rgb(g.ScreenImage(), px, y) == 0xFFFF00u;
    EXPECT_GT(yellow, (g.PlotBottom - py) / 3);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(px + 4, py - 3));
    EXPECT_TRUE(g.Analysis.Markers.empty());
    EXPECT_EQ(added, 2);
    yellow = 0;
    for (int y = py + 4; y < g.PlotBottom; ++y)
        yellow += Rgb(g.ScreenImage(), px, y) == 0xFFFF00u;
    EXPECT_EQ(yellow, 0);
}

TEST(TechGraph, TheCursorFollowsTheMouseAndLeavesNoTrace)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.Positioning.SetAllowPositioning(true);
    g.Positioning.PrintValues = false;
    g.AddGraph(3, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (int k = 0; k < 3; ++k) {
        g.AddXPoint(100 + 100 * k);
        g.AddYPoint(50);
    }
    g.Paint();
    const QImage clean = g.ScreenImage().copy();
    int32_t px = 0, py = 0;
    g.GetPosition(100, 50, px, py);
    g.MouseMove(px, py - 30);
    ASSERT_EQ(g.Positioning.Selected, 1);
    EXPECT_NE(g.ScreenImage(), clean);
    g.GetPosition(300, 50, px, py);
    g.MouseMove(px + 30, py);
    ASSERT_EQ(g.Positioning.Selected, 3);
    // Back near point 1 the picture at point 3 is as before.
    g.GetPosition(100, 50, px, py);
    g.MouseMove(px, py);
    int32_t qx = 0, qy = 0;
    g.GetPosition(300, 50, qx, qy);
    for (int y = qy - 8; y <= qy + 8; ++y)
        for (int x = qx - 8; x <= qx + 8; ++x)
            ASSERT_EQ(Rgb(g.ScreenImage(), x, y), Rgb(clean, x, y)) << x << "," << y;
}

TEST(TechGraph, MarkersStaySortedAndAWindowTakesANeighbourAway)
{
    TGraphAnalysis a;
    for (int no : {5, 2, 9, 7})
        a.AddAnalysis(no, "abcd");
    std::vector<int> nos;
    for (const auto& m : a.Markers)
        nos.push_back(m.PointNo);
    EXPECT_EQ(nos, (std::vector<int>{2, 5, 7, 9}));
    EXPECT_EQ(a.Markers[0].Tag, "abc");
    a.AddAnalysis(7, "");
    EXPECT_EQ(a.Markers.size(), 3u);
    // Seeking markers: a click within twice the tolerance removes.
    TGraphAnalysis s;
    s.SetAType(2);
    s.SetTolerance(3);
    s.AddAnalysis(20, "");
    s.AddAnalysis(27, "");
    EXPECT_EQ(s.Markers.size(), 2u);
    s.AddAnalysis(25, "");   // the first marker within 6 points goes
    ASSERT_EQ(s.Markers.size(), 1u);
    EXPECT_EQ(s.Markers[0].PointNo, 27);
    s.AddAnalysis(40, "");
    s.AddAnalysis(10, "");
    ASSERT_EQ(s.Markers.size(), 3u);
    EXPECT_EQ(s.Markers.front().PointNo, 10);
    EXPECT_EQ(s.Markers.back().PointNo, 40);
}

TEST(TechGraph, SeekingMarkersEndOnTheLargestMagnitudeNearby)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.Analysis.SetAType(2);
    g.Analysis.SetTolerance(2);
    const double ys[] = {10, 30, 80, 20, 10, 10, 10};
    g.AddGraph(7, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (int k = 0; k < 7; ++k) {
        g.AddXPoint(k * 10);
        g.AddYPoint(ys[k]);
    }
    g.Analysis.AddAnalysis(2, "");
    g.Paint();
    ASSERT_EQ(g.Analysis.Markers.size(), 1u);
    EXPECT_DOUBLE_EQ(g.Analysis.Markers[0].Y, 80.0);
    EXPECT_DOUBLE_EQ(g.Analysis.Markers[0].X, 20.0);
}

TEST(TechGraph, FilledGraphsFillDownToTheAxisAndOnePointIsSkipped)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.AddGraph(1, 0x00FFFFFF, TBrushStyle::bsSolid, 0x000000FF, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    g.AddXPoint(50);
    g.AddYPoint(50);
    g.AddGraph(2, 0x00FFFFFF, TBrushStyle::bsSolid, 0x0000FF00, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    g.AddXPoint(100);
    g.AddYPoint(60);
    g.AddXPoint(300);
    g.AddYPoint(60);
    g.Paint();
    const QImage& img = g.ScreenImage();
    int32_t px = 0, py = 0;
    g.GetPosition(200, 30, px, py);
    EXPECT_EQ(Rgb(img, px, py), 0x00FF00u);
    g.GetPosition(50, 30, px, py);
    EXPECT_EQ(Rgb(img, px, py), 0u);   // the one-point area is left out
}

TEST(TechGraph, AFailingLineIsRedrawnInHalvesAndTheRetryEnds)
{
    EnsureApp();
    Warnings w;
    TTechGraph g;
    SetUpAsTrend(g);
    g.AllowRepaint = false;
    g.AddGraph(300, 0x00FFFFFF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    for (int k = 0; k < 300; ++k) {
        g.AddXPoint(k);
        g.AddYPoint(50);
    }
    // Fails while chunks are longer than 100 points: drawn again in halves.
    std::vector<size_t> sizes;
    g.PolylineRoutine = [&](TCanvas& c, const std::vector<TPoint>& pts) {
        sizes.push_back(pts.size());
        if (pts.size() > 100)
            return false;
        c.Polyline(pts);
        return true;
    };
    g.Paint();
    const size_t failures = w.texts.size();
    EXPECT_GE(failures, 1u);
    for (const auto& t : w.texts)
        EXPECT_EQ(t, "PolyLine resulted false");
    int32_t px = 0, py = 0;
    g.GetPosition(150, 50, px, py);
    EXPECT_EQ(Rgb(g.ScreenImage(), px, py), 0xFFFFFFu);
    // A routine that always fails: the halving ends.
    g.PolylineRoutine = [](TCanvas&, const std::vector<TPoint>&) { return false; };
    w.texts.clear();
    g.Paint();
    EXPECT_GE(w.texts.size(), 1u);
    EXPECT_LE(w.texts.size(), 14u);
}

TEST(TechGraph, ACaptionNamedNoneIsNotDrawn)
{
    EnsureApp();
    TTechGraph g;
    SetUpAsTrend(g);
    g.Paint();
    const QImage with = g.ScreenImage().copy();
    g.XAxis.SetName("none");
    const QImage& without = g.ScreenImage();
    const int e = 9, a = 2;
    int differ = 0;
    for (int y = g.PlotBottom + 2 * e + 2 * a; y < g.PlotBottom + 3 * e + 2 * a; ++y)
        for (int x = g.PlotLeft; x < g.PlotRight; ++x)
            differ += Rgb(with, x, y) != Rgb(without, x, y);
    EXPECT_GT(differ, 10);
    for (int y = g.PlotBottom + 2 * e + 2 * a; y < g.PlotBottom + 3 * e + 2 * a; ++y)
        for (int x = g.PlotLeft; x < g.PlotRight; ++x)
            ASSERT_EQ(Rgb(without, x, y), 0u);
}
