// The overview strip: its picture (trace, trigger instant, window bracket
// and tint), and the bracket driven by a real widget's mouse and keys.
#include <gtest/gtest.h>

#include <cmath>

#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "graphs/GraphTestUtil.h"
#include "graphs/GraphWidget.h"
#include "graphs/OverviewControl.h"

using namespace kv;
using namespace kv::test;

namespace {

struct Host : TOverviewHost {
    int moved = 0;
    std::vector<TVisualControl*> activated;
    void OverviewMoved() override { ++moved; }
    void SetActiveInCurrentFrame(TVisualControl* g) override { activated.push_back(g); }
};

class Overview : public ::testing::Test {
protected:
    static constexpr int kW = 600, kH = 35;
    TestOwner owner;
    Host host;
    std::unique_ptr<TOverviewGraph> ov;
    TChannelData* ch = nullptr;
    int moves = 0;

    void SetUp() override
    {
        // 100 ms before and 900 ms after the trigger: 100 blocks of 10 ms.
        auto* g = owner.AddGroup(100, 900);
        ch = owner.AddChannel(g, 20000, 200, 50);
        ch->Color = 0x0000FF00;   // green
        g->InfoComplete = 1;
        g->LoadedInfoEnd = 900;
        const double u = ch->GetRangeLimit(0), l = ch->GetRangeLimit(1);
        std::vector<TReducedRecord> recs;
        for (int i = 0; i < 100; ++i) {
            const float v = static_cast<float>((u + l) / 2 + (u - l) * 0.35 * std::sin(i / 8.0));
            recs.push_back({v - float((u - l) * 0.05), v + float((u - l) * 0.05), v, v});
        }
        FillSummaries(ch, 1, recs);
        ov = std::make_unique<TOverviewGraph>(&host);
        ov->DataSet = &owner.data;
        ov->SetSize(kW, kH);
        ov->OnMove = [this](TOverviewGraph*) { ++moves; };
        ov->WindowStart = 300;
        ov->WindowEnd = 500;
        ov->Initiate();
    }
    // Bracket ends as the paint computes them.
    int X1() const { return ov->PlotLeft + std::max(int(std::nearbyint((ov->WindowStart + 100.0) * (ov->PlotRight - ov->PlotLeft - 1) / 1000)), -1); }
    int X2() const { return std::min(ov->PlotLeft + int(std::nearbyint((ov->WindowEnd + 100.0) * (ov->PlotRight - ov->PlotLeft - 1) / 1000)), ov->PlotRight + 1); }
};

void Drag(QWidget& w, QPoint p, Qt::MouseButtons held = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

} // namespace

TEST_F(Overview, InitiateTakesTheFirstUsedChannelAndLaysOutTheStrip)
{
    ASSERT_EQ(ov->ChannelCount(), 1);
    EXPECT_EQ(ov->Channels[0], ch);
    const int fh = std::abs(ov->Font.Height());
    EXPECT_EQ(ov->PlotLeft, 5 * fh);
    EXPECT_EQ(ov->PlotRight, kW - 2 * fh);
    EXPECT_EQ(ov->PlotTop, 2);
    EXPECT_EQ(ov->PlotBottom, kH - 2);
    // Whole record from the block summaries; the last one starts at PlotRight.
    EXPECT_EQ(ov->Level, 1);
    EXPECT_EQ(ov->Count, 100);
    EXPECT_EQ(ov->StartPos, -99);
    EXPECT_NEAR(ov->XScale * 99 + ov->XOffset, ov->PlotRight, 1e-3);
    // Without complete block summaries the reduced ring is drawn.
    static_cast<TScopeChannelGroup*>(ch->Group)->InfoComplete = 0;
    ov->Paint();
    EXPECT_EQ(ov->Level, 2);
    EXPECT_EQ(ov->Count, 0);
}

TEST_F(Overview, PictureShowsTraceTriggerBracketAndTint)
{
    ov->Paint();
    const QImage& img = ov->Bitmap;
    img.save(QString::fromStdString(ArtifactPath("overview.png").string()));
    const int x1 = X1(), x2 = X2();
    const uint32_t white = 0xFFFFFF, tinted = 0x000064, green = PixelOf(0x0000FF00);
    // Bracket: two-pixel white frame, black shadow inside right and bottom.
    for (int x = x1; x < x2 + 2; ++x) {
        EXPECT_EQ(Rgb(img, x, 2), white) << x;
        EXPECT_EQ(Rgb(img, x, kH - 3), white) << x;
    }
    for (int y = 2; y < kH - 3; ++y) {
        EXPECT_EQ(Rgb(img, x1, y), white);
        EXPECT_EQ(Rgb(img, x1 + 1, y), white);
        EXPECT_EQ(Rgb(img, x2 + 1, y), white);
        EXPECT_EQ(Rgb(img, x2 + 2, y + 2), 0u);   // shadow
    }
    // Inside: background tinted dark blue, trace left as it is.
    int tint = 0, trace = 0, other = 0;
    for (int y = 4; y <= kH - 6; ++y)
        for (int x = x1 + 2; x < x2; ++x) {
            const uint32_t p = Rgb(img, x, y);
            tint += p == tinted;
            trace += p == green;
            other += p != tinted && p != green;
        }
    EXPECT_GT(tint, 100);
    EXPECT_GT(trace, 20);
    EXPECT_EQ(other, 0);
    // Outside the bracket the background stays black and the trace is there.
    int outTrace = 0;
    for (int y = 3; y < kH - 3; ++y)
        for (int x = ov->PlotLeft + 2; x < x1 - 1; ++x)
            outTrace += Rgb(img, x, y) == green;
    EXPECT_GT(outTrace, 20);
    EXPECT_EQ(Rgb(img, ov->PlotLeft / 2, kH / 2), 0u);
    // Trigger instant: a white dotted line at a tenth of the plot, truncated.
    const int xt = ov->PlotLeft + int((ov->PlotRight - ov->PlotLeft) * 0.1);
    int dots = 0;
    for (int y = ov->PlotTop; y < ov->PlotBottom; ++y)
        dots += Rgb(img, xt, y) == white;
    EXPECT_GT(dots, 4);
    EXPECT_LT(dots, ov->PlotBottom - ov->PlotTop);
}

TEST_F(Overview, GreyPixelsAreTintedToo)
{
    ch->Color = 0x00606060;
    ov->Paint();
    int grey = 0, greyTinted = 0;
    for (int y = 4; y <= kH - 6; ++y)
        for (int x = X1() + 2; x < X2(); ++x) {
            grey += Rgb(ov->Bitmap, x, y) == 0x606060u;
            greyTinted += Rgb(ov->Bitmap, x, y) == 0x6060C4u;
        }
    EXPECT_EQ(grey, 0);
    EXPECT_GT(greyTinted, 20);
}

TEST_F(Overview, DragStopsAtTheRecordEndsAndKeepsTheWidth)
{
    TGraphWidget w(ov.get());
    w.resize(kW, kH);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ov->Paint();
    const int y = kH / 2;
    const int xm = (X1() + X2()) / 2;
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(xm, y));
    EXPECT_EQ(ov->Dragging, 1);
    ASSERT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(host.activated[0], ov.get());
    EXPECT_EQ(ov->Active, 1);
    // 60 pixels to the right.
    const double perPixel = 1000.0 / (ov->PlotRight - ov->PlotLeft);
    Drag(w, QPoint(xm + 60, y));
    EXPECT_NEAR(ov->WindowStart, 300 + 60 * perPixel, 1e-3);
    EXPECT_NEAR(ov->WindowEnd - ov->WindowStart, 200, 1e-3);
    EXPECT_TRUE(ov->MoveTimer->isActive());
    // Far beyond the end, then far beyond the start.
    Drag(w, QPoint(kW + 400, y));
    EXPECT_FLOAT_EQ(ov->WindowStart, 700);
    EXPECT_FLOAT_EQ(ov->WindowEnd, 900);
    Drag(w, QPoint(-2000, y));
    EXPECT_FLOAT_EQ(ov->WindowStart, -100);
    EXPECT_FLOAT_EQ(ov->WindowEnd, 100);
    // Without a held button a move does not drag.
    Drag(w, QPoint(xm, y), Qt::NoButton);
    EXPECT_FLOAT_EQ(ov->WindowStart, -100);
    const int before = moves;
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(xm, y));
    EXPECT_EQ(moves, before + 1);
    EXPECT_EQ(ov->Dragging, 0);
    EXPECT_FALSE(ov->MoveTimer->isActive());
    // The timer fires while a drag rests.
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(xm, y));
    Drag(w, QPoint(xm + 5, y));
    const int resting = moves;
    EXPECT_TRUE(QTest::qWaitFor([&] { return moves > resting; }, 5000));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(xm + 5, y));
}

TEST_F(Overview, ClicksWithoutMoveFireNothing)
{
    TGraphWidget w(ov.get());
    w.resize(kW, kH);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Left of the plot: activates, but no drag.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(ov->PlotLeft - 3, 10));
    EXPECT_EQ(ov->Active, 1);
    EXPECT_EQ(host.activated.size(), 1u);
    EXPECT_EQ(ov->Dragging, 0);
    // A plain click in the plot: no OnMove. The right button does nothing.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mousePress(&w, Qt::RightButton, {}, QPoint(300, 10));
    Drag(w, QPoint(350, 10), Qt::RightButton);
    QTest::mouseRelease(&w, Qt::RightButton, {}, QPoint(350, 10));
    EXPECT_EQ(moves, 0);
    EXPECT_FLOAT_EQ(ov->WindowStart, 300);
    EXPECT_EQ(host.activated.size(), 1u);   // already active
}

TEST_F(Overview, ArrowKeysStepHalfAWindowAndShrinkAtTheEnds)
{
    TGraphWidget w(ov.get());
    w.resize(kW, kH);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.setFocus();
    struct Step { Qt::Key key; float start, end; } steps[] = {
        {Qt::Key_Right, 400, 600}, {Qt::Key_Right, 500, 700}, {Qt::Key_Right, 600, 800},
        {Qt::Key_Right, 700, 900}, {Qt::Key_Right, 800, 900},   // end stays, window narrower
        {Qt::Key_Left, 750, 850}, {Qt::Key_Left, 700, 800},
    };
    int n = 0;
    for (const Step& s : steps) {
        QTest::keyClick(&w, s.key);
        EXPECT_FLOAT_EQ(ov->WindowStart, s.start) << n;
        EXPECT_FLOAT_EQ(ov->WindowEnd, s.end) << n;
        EXPECT_EQ(host.moved, ++n);
    }
    EXPECT_EQ(moves, 0);   // keys go straight to the main window
    ov->WindowStart = -80;
    ov->WindowEnd = 20;
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_FLOAT_EQ(ov->WindowStart, -100);
    EXPECT_FLOAT_EQ(ov->WindowEnd, -30);
}

TEST_F(Overview, EmptyRecordOrNoChannelDrawsNoMarks)
{
    // No used channel: nothing but the background.
    owner.data.UpdateUsedChannels(false);
    ch->Used = 0;
    owner.data.UpdateUsedChannels(false);
    ov->Initiate();
    EXPECT_EQ(ov->ChannelCount(), 0);
    for (int x = 0; x < kW; x += 7)
        EXPECT_EQ(Rgb(ov->Bitmap, x, 2), 0u);
    // A record of no length: trace area only, no trigger line or bracket.
    ch->Used = 1;
    owner.data.UpdateUsedChannels(false);
    auto* g = static_cast<TScopeChannelGroup*>(ch->Group);
    g->PreTrigTime = 0;
    g->PostTrigTime = 0;
    ov->Initiate();
    ASSERT_EQ(ov->ChannelCount(), 1);
    for (int x = 0; x < kW; ++x)
        EXPECT_EQ(Rgb(ov->Bitmap, x, 2), 0u) << x;
}
