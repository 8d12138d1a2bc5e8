// Markers, cursors, crosshair and the mouse and key handling of the scope
// graph; the window tests drive a real widget with QTest events.
#include <gtest/gtest.h>

#include <cmath>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "Objects/Utils.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/GraphWidget.h"
#include "graphs/ValueInputUnit.h"

using namespace kv;
using namespace kv::test;

namespace {

// A graph of 1077 x 400 pixels (plot 1000 x 360) over a 200 ms record at
// 10 kHz: a ramp of raw values 0 .. 1999, one sample per half pixel.
class ScopeMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.data.SampleRate = 10000;
        owner.data.BlockSize = 100;
        group = owner.AddGroup(100, 100);
        group->LoadedDataEnd = 100;
        ch = owner.AddChannel(group, 2000, 100, 100);
        std::vector<double> ramp(2000);
        for (int i = 0; i < 2000; ++i) ramp[i] = i;
        FillRaw(ch, ramp);
        g = std::make_unique<TScopeGraph>(&owner);
        g->SetSize(1077, 400);
        g->Loading = 1;
        g->AddChannel(ch);
        g->Loading = 0;
        g->Initiate();
        g->Active = 1;
        g->Paint();
    }
    void Drag(int x0, int y0, int x1, int y1, TMouseButton b = TMouseButton::mbLeft)
    {
        const TShiftState s = b == TMouseButton::mbRight ? ssRight : ssLeft;
        g->MouseMove(0, x0, y0);
        g->MouseDown(b, s, x0, y0);
        g->MouseMove(s, (x0 + x1) / 2, (y0 + y1) / 2);
        g->MouseMove(s, x1, y1);
        g->MouseUp(b, 0, x1, y1);
    }
    int RowOfPercent(int p) const { return g->PlotBottom - int(p / 100.0 * (g->PlotBottom - g->PlotTop)); }
    // A row whose percent (truncated, as the graph reads it) is exactly p.
    int RowForPercent(int p) const { return g->PlotBottom - int(std::ceil(p * (g->PlotBottom - g->PlotTop) / 100.0)); }
    int XOfCursor(float p) const { return g->CursorX(p); }

    TestOwner owner;
    TScopeChannelGroup* group = nullptr;
    TChannelData* ch = nullptr;
    std::unique_ptr<TScopeGraph> g;
};

// Types text into the value box as soon as it is shown, then presses a key.
void AnswerValueBox(const QString& text, Qt::Key key)
{
    QTimer::singleShot(0, [=] {
        QWidget* w = QApplication::activeModalWidget();
        auto* box = qobject_cast<TValueInputForm*>(w);
        if (!box) {
            AnswerValueBox(text, key);   // not shown yet
            return;
        }
        box->ValueEdit->clear();
        QTest::keyClicks(box->ValueEdit, text);
        QTest::keyClick(box->ValueEdit, key);
    });
}

} // namespace

TEST_F(ScopeMouse, ClickOnAScaleEndAndTypingSetsThatEnd)
{
    TGraphWidget w(g.get());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int x = (g->YAxis->ColumnLeft[1] + g->YAxis->ColumnRight[1]) / 2;
    struct Step { int y; QString text; Qt::Key key; double min, max; } steps[] = {
        {g->PlotTop + 10, "7.5", Qt::Key_Return, -5.0, 7.5},
        {g->PlotBottom - 10, "-2,5", Qt::Key_Enter, -2.5, 7.5},    // a comma works too
        {g->PlotTop + 10, "9", Qt::Key_Escape, -2.5, 7.5},        // cancelled
        {g->PlotTop + 100, "1", Qt::Key_Return, -2.5, 7.5},       // the middle opens nothing
    };
    for (const Step& s : steps) {
        const bool opens = s.y < g->PlotTop + 20 || s.y > g->PlotBottom - 20;
        if (opens)
            AnswerValueBox(s.text, s.key);
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, s.y));
        EXPECT_DOUBLE_EQ(g->YAxis->Min[1], s.min) << s.text.toStdString();
        EXPECT_DOUBLE_EQ(g->YAxis->Max[1], s.max) << s.text.toStdString();
    }
    // A text that is no number is reported and changes nothing.
    std::vector<std::string> reports;
    {
        ReportCollector collector;
        AnswerValueBox("abc", Qt::Key_Return);
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, g->PlotTop + 10));
        reports = collector.Messages();
    }
    EXPECT_DOUBLE_EQ(g->YAxis->Max[1], 7.5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("'abc' is not a valid floating point value"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("TScopeGraph.MouseUp"), std::string::npos) << reports[0];
}

TEST_F(ScopeMouse, ClickOverAColumnGapOpensNoBox)
{
    TestOwner own;
    auto* grp = own.AddGroup(10, 10);
    TScopeGraph sg(&own);
    sg.Loading = 1;
    sg.AddChannel(own.AddChannel(grp, 100, 10, 10));
    sg.AddChannel(own.AddChannel(grp, 100, 10, 10));
    sg.Paint();
    TGraphWidget w(&sg);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int gap = sg.YAxis->ColumnLeft[1] - 1;
    ASSERT_EQ(sg.YAxis->ScaleAt(gap), 0);
    bool opened = false;
    QTimer::singleShot(200, [&] {
        if (QApplication::activeModalWidget()) {
            opened = true;
            QApplication::activeModalWidget()->close();
        }
    });
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(gap, sg.PlotTop + 5));
    QTest::qWait(300);
    EXPECT_FALSE(opened);
}

TEST_F(ScopeMouse, HiddenValueAxisMarksEachChannel)
{
    ch->Color = 0x0000FF00;
    g->YAxis->Visible = 0;
    g->Paint();
    const int y0 = int(g->ValueOffset[1]);
    for (int x = g->PlotLeft - 5; x < g->PlotLeft; ++x)
        EXPECT_EQ(Rgb(g->Bitmap, x, y0), 0x00FF00u) << x;
    // The label "Ch. 0/0" right-aligned ten pixels left of the plot.
    int label = 0;
    for (int y = y0 - 8; y <= y0 + 8; ++y)
        for (int x = 0; x < g->PlotLeft - 10; ++x)
            if (Rgb(g->Bitmap, x, y) != 0)
                ++label;
    EXPECT_GT(label, 10);
}

TEST_F(ScopeMouse, CursorReadOutTextIsExact)
{
    TGraphWidget w(g.get());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    g->ScreenKind = TScreenKind::Cursors;
    g->Paint();
    // Sample 1000 of the ramp lies at x = 555; put the mouse on its row.
    int32_t yHi, yLo;
    g->ValueToPixels(0, 1000, 1000, yHi, yLo);
    QTest::mouseMove(&w, QPoint(555, yLo));
    EXPECT_EQ(g->CursorChannel, 1);
    EXPECT_EQ(g->CursorPos, 1000);
    EXPECT_EQ(g->CrossX, 555);
    EXPECT_EQ(g->CrossY, yLo);
    EXPECT_EQ(g->CursorText, "t= 0.00 ms; AI 0= 2.4 V     ");
    // The crosshair is on the window, not in the off-screen picture.
    EXPECT_NE(g->ScreenImage().pixel(555 + 10, yLo), g->Bitmap.pixel(555 + 10, yLo));
    // Far right: the read-out shows a later time, one decimal fewer from 100 ms on.
    g->ValueToPixels(0, 1990, 1990, yHi, yLo);
    g->XAxis->Min = 50;   // shift the times only
    g->SnapCursor(1050, yLo);
    EXPECT_EQ(g->CursorPos, 1990);
    g->DrawCursorValue(g->ControlCanvas());
    EXPECT_EQ(g->CursorText, "t= 249.0 ms; AI 0= 4.9 V     ");
}

TEST_F(ScopeMouse, NoChannelNoReadOutAndNoCrosshair)
{
    g->RemoveChannel(ch);
    g->ScreenKind = TScreenKind::Cursors;
    g->Paint();
    g->MouseMove(0, 500, 200);
    EXPECT_TRUE(g->CursorText.empty());
    EXPECT_EQ(g->ScreenImage(), g->Bitmap);
}

TEST_F(ScopeMouse, ZoomZonesZoomTheGraph)
{
    g->RightPanel->Text = "t [ms]";
    g->Paint();
    TGraphWidget w(g.get());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto& rp = *g->RightPanel;
    const int x = rp.Left + rp.Width / 2;
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, rp.Top + rp.Height - 30));   // in
    EXPECT_EQ(g->Zoom, 2);
    EXPECT_DOUBLE_EQ(g->XAxis->Span, 100.0);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, rp.Top + rp.Height - 30));
    EXPECT_EQ(g->Zoom, 4);
    EXPECT_DOUBLE_EQ(g->XAxis->Span, 50.0);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, rp.Top + rp.Height - 10));   // out
    EXPECT_EQ(g->Zoom, 2);
    EXPECT_DOUBLE_EQ(g->XAxis->Span, 100.0);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, rp.Top + rp.Height - 10));
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(x, rp.Top + rp.Height - 10));
    EXPECT_EQ(g->Zoom, 1);
    EXPECT_DOUBLE_EQ(g->XAxis->Span, 200.0);
}

TEST_F(ScopeMouse, ArrowKeysMoveTheWindowByHalfItsWidth)
{
    TGraphWidget w(g.get());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    g->Zoom = 4;
    g->ChangeTimeScale(g.get());
    QTest::keyClick(&w, Qt::Key_Right);
    EXPECT_FLOAT_EQ(g->PosFraction, 0.125f);
    EXPECT_DOUBLE_EQ(g->XAxis->Min, -100 + 25.0);
    for (int i = 0; i < 10; ++i) QTest::keyClick(&w, Qt::Key_Right);
    EXPECT_FLOAT_EQ(g->PosFraction, 0.75f);   // the window ends at the record's end
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_FLOAT_EQ(g->PosFraction, 0.625f);
}

TEST_F(ScopeMouse, CursorScreenClicksAndDrags)
{
    g->ScreenKind = TScreenKind::Cursors;
    g->Paint();
    int changed = 0;
    g->OnCursorChanged = [&](TScopeGraph*) { ++changed; };
    // Away from both cursors: C1 jumps under the mouse, the drag moves C2.
    Drag(g->PlotLeft + 500, 200, g->PlotLeft + 800, 200);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 50000.0f);
    EXPECT_FLOAT_EQ(g->C2Line->Position, 80000.0f);
    EXPECT_GT(changed, 1);
    // A right-button drag moves both by the same amount; each stops at the edge.
    Drag(g->PlotLeft + 300, 200, g->PlotLeft + 450, 200, TMouseButton::mbRight);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 65000.0f);
    EXPECT_FLOAT_EQ(g->C2Line->Position, 95000.0f);
    Drag(g->PlotLeft + 300, 200, g->PlotLeft + 600, 200, TMouseButton::mbRight);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 95000.0f);
    EXPECT_FLOAT_EQ(g->C2Line->Position, 100000.0f);
    // Grabbing C1 moves it alone.
    Drag(XOfCursor(g->C1Line->Position), 200, g->PlotLeft + 100, 200);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 10000.0f);
    EXPECT_FLOAT_EQ(g->C2Line->Position, 100000.0f);
    // A click outside the plot (on the value axis, on the time axis) puts
    // C1 down all the same, at the plot's edge or above the click.
    const auto click = [&](int x, int y) {
        g->MouseMove(0, x, y);
        g->MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
        g->MouseUp(TMouseButton::mbLeft, 0, x, y);
    };
    click(g->PlotLeft - 20, 200);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 0.0f);
    click(g->PlotLeft + 400, g->PlotBottom + 15);
    EXPECT_FLOAT_EQ(g->C1Line->Position, 40000.0f);
    EXPECT_FLOAT_EQ(g->C2Line->Position, 100000.0f);
}

// Two cursors 13 pixels apart, both within reach of a press: the press
// takes the one it is on.
TEST_F(ScopeMouse, APressOnACursorTakesItWhenTheOtherIsWithinReachToo)
{
    g->ScreenKind = TScreenKind::Cursors;
    g->Paint();
    for (const bool onC2 : {true, false}) {
        SCOPED_TRACE(onC2 ? "on C2" : "on C1");
        g->C1Line->Position = 50000.0f;
        g->C2Line->Position = 51300.0f;
        const float other = onC2 ? 50000.0f : 51300.0f;
        Drag(XOfCursor(onC2 ? 51300.0f : 50000.0f), 200, g->PlotLeft + 800, 200);
        EXPECT_FLOAT_EQ((onC2 ? g->C2Line : g->C1Line)->Position, 80000.0f);
        EXPECT_FLOAT_EQ((onC2 ? g->C1Line : g->C2Line)->Position, other);
    }
}

TEST_F(ScopeMouse, TriggerLevelsDragEachOther)
{
    owner.trigger.Source = 2;
    owner.trigger.Mode = 2;      // window: two levels
    owner.trigger.Direction = 0;
    owner.trigger.SourceChannel = ch;
    owner.trigger.Level1 = 2.0f;   // 70 %
    owner.trigger.Level2 = 0.0f;   // 50 %
    g->ScreenKind = TScreenKind::Trigger;
    g->Paint();
    ASSERT_EQ(g->TrigSourceIndex, 1);
    ASSERT_EQ(g->Level1Line->Position, 70);
    ASSERT_EQ(g->Level2Line->Position, 50);
    // Level 1 dragged below level 2 takes level 2 along.
    Drag(600, RowOfPercent(70), 600, RowOfPercent(30));
    EXPECT_EQ(g->Level1Line->Position, 30);
    EXPECT_EQ(g->Level2Line->Position, 30);
    EXPECT_FLOAT_EQ(owner.trigger.Level1, -2.0f);
    EXPECT_FLOAT_EQ(owner.trigger.Level2, -2.0f);
    // Level 2 dragged to within 2 percent below level 1 sets level 1 to it.
    owner.trigger.Level1 = 2.0f;
    owner.trigger.Level2 = 0.0f;
    g->Paint();
    g->MouseMove(0, 600, RowOfPercent(50));
    ASSERT_TRUE(g->Level2Line->Near);
    ASSERT_EQ(g->PercentY(RowForPercent(69)), 69);
    Drag(600, RowOfPercent(50), 600, RowForPercent(69));
    EXPECT_EQ(g->Level2Line->Position, 69);
    EXPECT_EQ(g->Level1Line->Position, 69);
    EXPECT_NEAR(owner.trigger.Level1, 1.9f, 1e-5);
}

TEST_F(ScopeMouse, TriggerPositionStopsAtNinetyPercentAndNotWhenZoomed)
{
    owner.trigger.Source = 1;
    owner.trigger.HWTrig = 0;
    g->ScreenKind = TScreenKind::Trigger;
    g->Paint();
    int moved = 0;
    g->OnTrigPosChanged = [&](TScopeGraph*) { ++moved; };
    g->TrigPosLine->Near = 1;
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, 300);
    g->MouseMove(ssLeft, g->PlotLeft + 990, 300);
    EXPECT_FLOAT_EQ(g->TrigPosLine->Position, 90.0f);
    EXPECT_EQ(moved, 1);   // at once without hardware triggering
    g->MouseUp(TMouseButton::mbLeft, 0, g->PlotLeft + 990, 300);
    EXPECT_EQ(moved, 1);

    owner.trigger.HWTrig = 1;
    g->TrigPosLine->Near = 1;
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, 300);
    g->MouseMove(ssLeft, g->PlotLeft + 200, 300);
    EXPECT_FLOAT_EQ(g->TrigPosLine->Position, 20.0f);
    EXPECT_EQ(moved, 1);
    g->MouseUp(TMouseButton::mbLeft, 0, g->PlotLeft + 200, 300);
    EXPECT_EQ(moved, 2);   // only on release

    g->Zoom = 2;
    g->TrigPosLine->Near = 1;
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, 300);
    g->MouseMove(ssLeft, g->PlotLeft + 500, 300);
    EXPECT_FLOAT_EQ(g->TrigPosLine->Position, 20.0f);
}

TEST_F(ScopeMouse, DragsWithoutTheSourceChannelDoNothing)
{
    // The trigger's source channel is not shown in this graph.
    TChannelData* other = owner.AddChannel(group, 10, 10, 10);
    owner.trigger.Source = 2;
    owner.trigger.Mode = 0;
    owner.trigger.SourceChannel = other;
    owner.trigger.Level1 = 1.5f;
    g->ScreenKind = TScreenKind::Trigger;
    g->Paint();
    EXPECT_EQ(g->TrigSourceIndex, -1);
    g->Level1Line->Near = 1;
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, 200);
    g->Level1Line->Near = 1;
    g->MouseMove(ssLeft, 600, 100);
    EXPECT_FLOAT_EQ(owner.trigger.Level1, 1.5f);

    // A crossing-time measurement whose input is not in the graph.
    TScopeMathCalc mc;
    mc.Kind = 5;
    mc.Channel = other;
    mc.Level = 0.5f;
    owner.edited = &mc;
    g->ScreenKind = TScreenKind::Measure;
    g->Paint();
    EXPECT_EQ(g->MathSourceIndex, -1);
    g->Level1Line->Near = 1;
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, 200);
    g->MouseMove(ssLeft, 600, 120);
    EXPECT_FLOAT_EQ(mc.Level, 0.5f);
    owner.edited = nullptr;
}

TEST_F(ScopeMouse, ZeroLineDragMovesTheChannelsOffset)
{
    int offsets = 0, selected = 0;
    g->OnOffsetChanged = [&](TScopeGraph*) { ++offsets; };
    g->OnChannelSelected = [&](TScopeGraph*) { ++selected; };
    g->MouseMove(0, 600, RowOfPercent(50));
    ASSERT_TRUE(g->ZeroLines[1]->Near);
    g->MouseDown(TMouseButton::mbLeft, ssLeft, 600, RowOfPercent(50));
    const int y = g->PlotTop + 90;   // 25 % from the top
    g->MouseMove(ssLeft, 600, y);
    g->MouseUp(TMouseButton::mbLeft, 0, 600, y);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(offsets, 1);
    // The drag counts from the top; the next paint puts the line's catch
    // zone back in percent from the bottom: the zero now lies at 75 %.
    EXPECT_EQ(g->ZeroLines[1]->Position, 75);
    EXPECT_FLOAT_EQ(g->ZeroPos[1], 2.5f);
    EXPECT_DOUBLE_EQ(g->YAxis->Max[1], 2.5);
    EXPECT_DOUBLE_EQ(g->YAxis->Min[1], -7.5);
}

TEST_F(ScopeMouse, CrosshairSnapsIntoTheBandOfTheHigherChannel)
{
    // Two channels drawn from block summaries with overlapping bands.
    TestOwner own;
    own.data.SampleRate = 100000;
    own.data.BlockSize = 100;
    auto* grp = own.AddGroup(100, 100);   // 20 000 samples: 200 blocks
    grp->LoadedInfoEnd = 100;
    TChannelData* c1 = own.AddChannel(grp, 1000, 1000, 100);
    TChannelData* c2 = own.AddChannel(grp, 1000, 1000, 100);
    FillSummaries(c1, 1, std::vector<TReducedRecord>(200, TReducedRecord{-2, 2, 0, 0}));
    FillSummaries(c2, 1, std::vector<TReducedRecord>(200, TReducedRecord{-1, 3, 0, 0}));
    TScopeGraph sg(&own);
    sg.SetSize(1077, 400);
    sg.Loading = 1;
    sg.AddChannel(c1);
    sg.AddChannel(c2);
    sg.Loading = 0;
    sg.Initiate();
    sg.ScreenKind = TScreenKind::Cursors;
    sg.Paint();
    ASSERT_EQ(sg.Level[1], 1);
    ASSERT_EQ(sg.Level[2], 1);
    const int y = sg.PlotBottom - int(0.6 * (sg.PlotBottom - sg.PlotTop));   // 1 V: inside both
    sg.SnapCursor(555, y);
    EXPECT_EQ(sg.CursorChannel, 2);
    EXPECT_EQ(sg.CrossY, y);
    EXPECT_NEAR(sg.CursorValue, 1.0, 0.05);
}
