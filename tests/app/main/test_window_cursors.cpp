// The cursors of the Analyse page as the mouse puts them, on a record of
// more samples than the plot has pixels: each cursor reads the stored
// sample it stands on (a row of the record's text export), keeps it through
// the zoom buttons, the zoom zones and scrolling, a right-button drag stops
// each at the window's edges, and "Delta t" is the time between the two
// rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ExportObjects/ExportFactory.h"
#include "Objects/DataUnit.h"
#include "RecordRig.h"
#include "app/commands/SamplingRules.h"
#include "graphs/DataGraphPanels.h"
#include "graphs/DScopeFrame.h"
#include "graphs/ScopeVControl.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "platform/SysUtils.h"
#include "recall/RecallFrame.h"
#include "support/PngPath.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {

constexpr int kChannels = 8;

struct Row {
    double Time = 0;
    std::vector<double> Values;
};

// The numeric rows of a text export: the time, then one value per channel.
std::vector<Row> ReadRows(const std::string& file)
{
    std::vector<Row> rows;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string f;
        Row r;
        bool numbers = true;
        for (int i = 0; std::getline(fields, f, '\t'); ++i) {
            char* end = nullptr;
            while (!f.empty() && (f.back() == '\r' || f.back() == ' '))
                f.pop_back();
            const double v = std::strtod(f.c_str(), &end);
            if (f.empty() || *end) {
                numbers = false;
                break;
            }
            (i == 0 ? r.Time : r.Values.emplace_back()) = v;
        }
        if (numbers && int(r.Values.size()) == kChannels)
            rows.push_back(r);
    }
    return rows;
}

class WindowCursors : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator('.');
        f = &rig.Open();
        f->resize(1100, 760);
        kvtest::RecordWithoutQuestions(*f);
        Ui(*f).MeasureToolButton->click();
        kvtest::SetUpRecord(*f, kChannels, {500.0f, 500.0f});
        Ui(*f).RecordToolButton->click();
        ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
        kvtest::Pump(100);
        TRecallFrame& export_ = *Ui(*f).RecallFrame1;
        export_.SetExportFolder(rig.Folder());
        export_.FileNameEdit->setText("rows");
        export_.FileTypeListBox->setCurrentRow(exText);
        ASSERT_TRUE(export_.ExportData(TExportKind::File, false)) << export_.LastExportError;
        rows = ReadRows(rig.Folder() + "/rows.txt");
        ASSERT_EQ(rows.size(), 10000u);
        auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(*f));
        ASSERT_NE(frame, nullptr);
        g = frame->Graph(1);
        view = g->View()->ViewWidget();
        ASSERT_EQ(g->ScreenKind, TScreenKind::Cursors);
        // Several samples per pixel column, or the test shows nothing.
        ASSERT_GT(10000.0 / (g->PlotRight - g->PlotLeft), 5.0);
    }
    void TearDown() override
    {
        f->EndRecordingForExit();
        f->SelectDataSet(true);
    }
    QPoint At(double percent) const
    {
        return {g->PlotLeft + int(percent / 100 * (g->PlotRight - g->PlotLeft)), (g->PlotTop + g->PlotBottom) / 2};
    }
    void Move(const QPoint& p, Qt::MouseButtons held)
    {
        QMouseEvent e(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void Drag(const QPoint& from, const QPoint& to, Qt::MouseButton b)
    {
        Move(from, Qt::NoButton);
        QTest::mousePress(view, b, {}, from);
        Move((from + to) / 2, b);
        Move(to, b);
        QTest::mouseRelease(view, b, {}, to);
        kvtest::Pump(20);
    }
    // The zoom buttons' "+" (dir 1) or "-" (dir -1) half, n times.
    void ZoomButton(int dir, int n)
    {
        auto* b = CommandsUi(*f).ZoomScopeButton;
        for (int i = 0; i < n; ++i) {
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(dir > 0 ? b->width() * 3 / 4 : b->width() / 4, b->height() / 2));
            kvtest::Pump(20);
        }
    }
    // The time at a place of the plot as the window stands.
    double TimeAt(const QPoint& p) const
    {
        return g->XAxis->Min + double(p.x() - g->PlotLeft) / (g->PlotRight - g->PlotLeft) * g->XAxis->Span;
    }
    // The row each cursor reads: of the rows within 3 ms of near (the
    // sines of the simulated card repeat over the record), the one whose
    // values all channels' panels show for it, within the three digits
    // shown; NAN when none fits.
    std::pair<double, double> RowsRead(std::pair<double, double> nearTo)
    {
        double t[2] = {NAN, NAN};
        const double nearOf[2] = {nearTo.first, nearTo.second};
        for (int c = 0; c < 2; ++c) {
            std::vector<double> shown;
            for (int k = 1; k <= kChannels; ++k) {
                const TChannelCursorPanel* p = f->ChannelCursorPanel(k);
                bool ok = false;
                shown.push_back((c == 0 ? p->C1Label : p->C2Label)->text().toDouble(&ok));
                if (!ok)
                    return {NAN, NAN};
            }
            double best = 1e300;
            for (const Row& r : rows) {
                if (std::fabs(r.Time - nearOf[c]) > 3.0)
                    continue;
                double score = 0;
                bool fits = true;
                for (int k = 0; k < kChannels && fits; ++k) {
                    const double v = r.Values[size_t(k)];
                    const double tol = 0.0051 * std::max(std::fabs(v), std::fabs(shown[size_t(k)])) + 1e-7;
                    fits = std::fabs(v - shown[size_t(k)]) <= tol;
                    score += std::fabs(v - shown[size_t(k)]) / tol;
                }
                if (fits && score < best) {
                    best = score;
                    t[c] = r.Time;
                }
            }
        }
        return {t[0], t[1]};
    }
    void ExpectReads(std::pair<double, double> want, const char* after)
    {
        const std::pair<double, double> got = RowsRead(want);
        EXPECT_DOUBLE_EQ(got.first, want.first) << "C1 after " << after;
        EXPECT_DOUBLE_EQ(got.second, want.second) << "C2 after " << after;
        EXPECT_EQ(CommandsUi(*f).SDeltaTLabel->text().toStdString(), CursorInterval(std::fabs(want.second - want.first)).DeltaT)
            << after;
    }

    MainWindowRig rig;
    TMainForm* f = nullptr;
    TScopeGraph* g = nullptr;
    QWidget* view = nullptr;
    std::vector<Row> rows;
};

} // namespace

TEST_F(WindowCursors, ACursorKeepsItsSampleThroughZoomAndScrolling)
{
    // A click away from both cursors (they stand around the trigger) puts
    // C1 down, the drag that follows takes C2.
    Drag(At(30.3), At(36.9), Qt::LeftButton);
    const std::pair<double, double> placed = RowsRead({TimeAt(At(30.3)), TimeAt(At(36.9))});
    ASSERT_FALSE(std::isnan(placed.first) || std::isnan(placed.second));
    EXPECT_LT(placed.first, placed.second);
    ExpectReads(placed, "placing");

    // The zoom buttons' "+" half, twice: 4 x.
    ZoomButton(+1, 2);
    ASSERT_EQ(g->Zoom, 4);
    ExpectReads(placed, "zoom 4 x");
    f->grab().save(QString::fromStdString(kvtest::PngPath("window_cursors_zoom4.png")));

    // Scrolling by the arrow keys.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Left);
    kvtest::Pump(20);
    ExpectReads(placed, "scrolling");

    // Back to the whole record with the "-" half.
    ZoomButton(-1, 2);
    ASSERT_EQ(g->Zoom, 1);
    ExpectReads(placed, "zoom 1 x");
}

// A right-button drag moves both cursors by the mouse's way, each stopping
// at the window's edges on its own; a cursor beyond the window (after a
// zoom) moves from the edge it is drawn at, and stays on its sample while
// the drag would take it further out. A click on a zoom zone puts C1 down
// there (the window's edge) before the zone zooms.
TEST_F(WindowCursors, ARightDragStopsEachCursorAtTheWindowsEdges)
{
    Drag(At(10), At(50), Qt::LeftButton);
    const std::pair<double, double> placed = RowsRead({TimeAt(At(10)), TimeAt(At(50))});
    ASSERT_FALSE(std::isnan(placed.first) || std::isnan(placed.second));
    ZoomButton(+1, 2);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    kvtest::Pump(20);
    ASSERT_EQ(g->Zoom, 4);
    // C1 beyond the window's left end, C2 in it.
    const double lo = g->XAxis->Min, hi = g->XAxis->Max;
    ASSERT_LT(placed.first, lo);
    ASSERT_GT(placed.second, lo + 0.5 * (hi - lo));
    ASSERT_LT(placed.second, hi);
    ExpectReads(placed, "zoom and scroll");
    f->grab().save(QString::fromStdString(kvtest::PngPath("window_cursors_c1_beyond.png")));

    // Left by 30 %: C1 would go further out and stays on its sample; C2
    // moves.
    Drag(At(60), At(30), Qt::RightButton);
    std::pair<double, double> want{placed.first, placed.second + TimeAt(At(30)) - TimeAt(At(60))};
    std::pair<double, double> got = RowsRead(want);
    EXPECT_DOUBLE_EQ(got.first, placed.first);
    EXPECT_NEAR(got.second, want.second, 0.0501);
    ExpectReads(got, "a right drag to the left");

    // Right by 40 %: C1 comes in from the left edge, C2 moves on.
    Drag(At(20), At(60), Qt::RightButton);
    const double way = TimeAt(At(60)) - TimeAt(At(20));
    want = {lo + way, got.second + way};
    got = RowsRead(want);
    EXPECT_NEAR(got.first, want.first, 0.0501);
    EXPECT_NEAR(got.second, want.second, 0.0501);
    ExpectReads(got, "a right drag to the right");

    // The zoom zone "out": C1 goes down at the zone, the window's right
    // end, then the window doubles; C2 stays.
    const TRightPanel& rp = *g->RightPanel;
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(rp.Left + rp.Width / 2, rp.Top + rp.Height - 10));
    kvtest::Pump(20);
    ASSERT_EQ(g->Zoom, 2);
    want = {hi, got.second};
    got = RowsRead(want);
    EXPECT_NEAR(got.first, hi, 0.0501);
    EXPECT_DOUBLE_EQ(got.second, want.second);
    ExpectReads(got, "the zoom zone");

    // Right until C1 would pass the window's right end: it stops there, C2
    // moves the whole way.
    const double lo2 = g->XAxis->Min, hi2 = g->XAxis->Max;
    const double p1 = (got.first - lo2) / (hi2 - lo2) * 100, p2 = (got.second - lo2) / (hi2 - lo2) * 100;
    ASSERT_GT(p1, p2 + 2);
    const double step = 100 - p1 + (p1 - p2) / 2;
    Drag(At(p2), At(p2 + step), Qt::RightButton);
    const double way2 = TimeAt(At(p2 + step)) - TimeAt(At(p2));
    want = {hi2, got.second + way2};
    got = RowsRead(want);
    EXPECT_NEAR(got.first, hi2, 0.0501);
    EXPECT_NEAR(got.second, want.second, 0.0501);
    EXPECT_LT(got.second, got.first);
    ExpectReads(got, "a right drag past the edge");
    f->grab().save(QString::fromStdString(kvtest::PngPath("window_cursors_right_drag_edge.png")));
}
