// The main window from the keyboard, on the simulated card: Alt and a
// caption's underlined letter open the menus and press the tool buttons;
// Tab and Shift+Tab go through every control a page shows, in reading order
// and the tool bars included, never to one that is clipped away; Space
// presses the panels that act as buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "RecordRig.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/widgets/ChannelPanel.h"
#include "recall/FileNameData.h"

using namespace kv;
using namespace kvtest::window;

namespace {

QRect InWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// What the user sees of a control: at least half of it inside each of its
// ancestors; the content of a scroll area as far as the area itself is seen
// (it scrolls).
bool Seen(const QWidget* w)
{
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
    QRect r = InWindow(w);
    qint64 whole = qint64(r.width()) * r.height();
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        auto* area = qobject_cast<const QScrollArea*>(a->parentWidget());
        if (area && area->viewport() == a) {
            r = InWindow(area);
            whole = qint64(r.width()) * r.height();
            a = area;
            continue;
        }
        r &= InWindow(a);
        if (r.isEmpty() || qint64(r.width()) * r.height() * 2 < whole) return false;
    }
    return true;
}

std::string Name(const QWidget* w)
{
    if (!w) return "(none)";
    std::string s = w->metaObject()->className();
    if (!w->objectName().isEmpty()) s += " " + w->objectName().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) s += " [" + b->text().toStdString() + "]";
    return s;
}

class WindowKeys : public kvtest::RecordingWindow {
protected:
    void SetUp() override
    {
        RecordingWindow::SetUp();
        QApplication::setActiveWindow(f);
        kvtest::Pump(50);
    }
    void TearDown() override
    {
        RecordingWindow::TearDown();
        GlobalTrigger->RunMode = 0;
        GlobalTrigger->Source = 0;
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = QApplication::focusWidget();
        QTest::keyClick(w ? w : f, Qt::Key(key), mods);
        QApplication::processEvents();
    }
    // The controls the page shows that take the focus by Tab.
    std::set<QWidget*> SeenControls()
    {
        std::set<QWidget*> out;
        for (QWidget* w : f->findChildren<QWidget*>())
            if (!w->isWindow() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                !w->focusProxy() && !qobject_cast<QScrollArea*>(w) && Seen(w))
                out.insert(w);
        return out;
    }
    // Tab (or Shift+Tab) until the focus comes back to where the walk began:
    // every control on the way, each seen when it has the focus.
    std::vector<QWidget*> Walk(bool back)
    {
        Key(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        std::vector<QWidget*> v;
        for (int i = 0; i < 400; ++i) {
            QWidget* w = QApplication::focusWidget();
            if (!w) {
                ADD_FAILURE() << "Tab gives no control the focus";
                return v;
            }
            if (!v.empty() && w == v.front()) return v;
            v.push_back(w);
            EXPECT_TRUE(w && Seen(w)) << Name(w) << " has the focus and is not seen";
            Key(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        ADD_FAILURE() << "Tab never came back to " << Name(v.front());
        return v;
    }
    // The page's cycle: all it shows, each once, Shift+Tab the same way back.
    std::vector<QWidget*> CheckPage(const char* page)
    {
        SCOPED_TRACE(page);
        const std::set<QWidget*> seen = SeenControls();
        std::vector<QWidget*> cycle = Walk(false);
        // From the window's first control, the Measure button.
        const auto first = std::find(cycle.begin(), cycle.end(), Ui(*f).MeasureToolButton);
        EXPECT_NE(first, cycle.end());
        std::rotate(cycle.begin(), first == cycle.end() ? cycle.begin() : first, cycle.end());
        const std::set<QWidget*> once(cycle.begin(), cycle.end());
        EXPECT_EQ(once.size(), cycle.size()) << "a control twice in the cycle";
        for (QWidget* w : seen) {
            // Of a group of exclusive buttons Tab reaches one, the arrows the others.
            auto* b = qobject_cast<QAbstractButton*>(w);
            const bool grouped = b && b->autoExclusive() && b->isCheckable() &&
                                 std::any_of(once.begin(), once.end(), [&](QWidget* o) {
                                     auto* ob = qobject_cast<QAbstractButton*>(o);
                                     return ob && ob->autoExclusive() && ob->parentWidget() == w->parentWidget();
                                 });
            EXPECT_TRUE(once.count(w) || grouped) << Name(w) << " is shown and not reached by Tab";
        }
        // Shift+Tab from the first control: the same cycle backwards.
        if (!cycle.empty()) {
            cycle.front()->setFocus(Qt::TabFocusReason);
            std::vector<QWidget*> back = Walk(true);
            std::vector<QWidget*> want(cycle.rbegin(), cycle.rend() - 1);
            if (!back.empty()) back.erase(back.end() - 1);
            EXPECT_TRUE(back == want) << "Shift+Tab does not go the same way back";
        }
        return cycle;
    }
    static size_t At(const std::vector<QWidget*>& v, const QWidget* w)
    {
        return size_t(std::find(v.begin(), v.end(), w) - v.begin());
    }

};

TEST_F(WindowKeys, AltAndTheUnderlinedLetterOpenTheMenus)
{
    struct Case {
        int key;
        QMenu* menu;
        QToolButton* button;
        const char* caption;
    };
    for (const Case& c : {Case{Qt::Key_F, Ui(*f).MeasurePopupMenu, Ui(*f).FileMenuButton, "&File"},
                          Case{Qt::Key_S, Ui(*f).SystemPopupMenu, Ui(*f).SystemMenuButton, "&System"},
                          Case{Qt::Key_H, Ui(*f).HelpPopupMenu, Ui(*f).HelpMenuButton, "&Help"}}) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.button->text().toStdString(), c.caption);
        QWidget* opened = nullptr;
        QTimer::singleShot(200, [&] {
            opened = QApplication::activePopupWidget();
            if (opened) opened->close();
        });
        QTest::keyClick(f, Qt::Key(c.key), Qt::AltModifier);
        kvtest::PumpUntil([&] { return opened != nullptr; }, 2000);
        EXPECT_EQ(opened, c.menu);
        kvtest::Pump(50);
    }
    // The menus' own items carry their letters.
    EXPECT_EQ(Ui(*f).NewsetupItem->text().toStdString(), "&New Setup");
    EXPECT_EQ(Ui(*f).DisplaySetup2->text().toStdString(), "&General setup");
}

TEST_F(WindowKeys, TheStartPageReachesTheToolBarAndSpacePressesMeasure)
{
    const std::vector<QWidget*> cycle = CheckPage("start page");
    // The main tool bar alone, left to right (Record and Analyse while they
    // can be pressed).
    std::vector<QWidget*> want = {Ui(*f).MeasureToolButton};
    for (QToolButton* b : {Ui(*f).RecordToolButton, Ui(*f).AnalyseToolButton})
        if (b->isEnabled()) want.push_back(b);
    for (QToolButton* b : {Ui(*f).FileMenuButton, Ui(*f).SystemMenuButton, Ui(*f).HelpMenuButton}) want.push_back(b);
    EXPECT_TRUE(cycle == want) << cycle.size();
    Ui(*f).MeasureToolButton->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space);
    EXPECT_EQ(f->MainPageName(), "ChannelSetup");
    EXPECT_TRUE(Ui(*f).OptionsToolBar->isVisible());
}

TEST_F(WindowKeys, TheChannelPageGoesRowByRowAndSpaceSwitchesAChannel)
{
    Ui(*f).MeasureToolButton->click();
    kvtest::Pump(100);
    const std::vector<QWidget*> cycle = CheckPage("channel page");
    ASSERT_GE(SetupUi(*f).ChannelRows.size(), 2u);
    const TChannelPanel* r0 = SetupUi(*f).ChannelRows[0];
    const TChannelPanel* r1 = SetupUi(*f).ChannelRows[1];
    const std::vector<const QWidget*> order = {Ui(*f).MeasureToolButton, Ui(*f).HelpMenuButton, Ui(*f).ChannelsToolButton,
                                               SetupUi(*f).FileNameButton, SetupUi(*f).FileNameEdit, SetupUi(*f).MultiFileCheckBox,
                                               SetupUi(*f).AutoRearmCB, r0->UsePanel, r0->NameEdit, r0->ZeroPanel,
                                               r0->SetupPanel, r1->UsePanel};
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(At(cycle, order[i - 1]), At(cycle, order[i])) << Name(order[i - 1]) << " / " << Name(order[i]);
    EXPECT_LT(At(cycle, order.back()), cycle.size());

    // Space on the first row's Used panel switches the channel off.
    const uint8_t before = Data(*f)->Channels[0]->Used;
    r0->UsePanel->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space);
    EXPECT_NE(Data(*f)->Channels[0]->Used, before);
}

TEST_F(WindowKeys, TheTriggerPageSkipsItsCollapsedPanelsAndSpaceChoosesTheMode)
{
    Ui(*f).MeasureToolButton->click();
    Ui(*f).TriggerToolButton->click();
    kvtest::Pump(100);
    TTrigSetupFrame* t = Ui(*f).TrigSetupFrame1;
    t->FreerunPanel->OnClick();
    kvtest::Pump(50);
    // Free run: only the mode panels show under "Trigger source".
    ASSERT_FALSE(Seen(t->TrigChannelListBox));
    const std::vector<QWidget*> cycle = CheckPage("trigger page");
    for (QWidget* hidden : {static_cast<QWidget*>(t->TrigChannelListBox), static_cast<QWidget*>(t->SourceComboBox),
                            static_cast<QWidget*>(t->TrigBoardComboBox)})
        EXPECT_EQ(At(cycle, hidden), cycle.size()) << Name(hidden);
    EXPECT_LT(At(cycle, t->FreerunPanel), At(cycle, t->AutoPanel));
    EXPECT_LT(At(cycle, t->AutoPanel), At(cycle, t->NormPanel));
    t->NormPanel->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Space);
    EXPECT_TRUE(t->NormPanel->Lowered());
    EXPECT_NE(GlobalTrigger->Source, 0);
    kvtest::Pump(50);
    // The source list it opened comes into the cycle.
    const std::vector<QWidget*> normal = CheckPage("trigger page, normal mode");
    EXPECT_LT(At(normal, t->SourceComboBox), normal.size());
}

TEST_F(WindowKeys, TheAnalyseCursorPageGoesFromTheToolBarToTheZoomAndTheGraphs)
{
    Ui(*f).MeasureToolButton->click();
    // The trigger page first: its frame once had the focus.
    Ui(*f).TriggerToolButton->click();
    kvtest::SetUpRecord(*f, 2);
    Ui(*f).RecordToolButton->click();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    kvtest::Pump(100);
    const std::vector<QWidget*> cycle = CheckPage("analyse cursors");
    for (QWidget* w : cycle) EXPECT_FALSE(Ui(*f).TrigSetupFrame1->isAncestorOf(w)) << Name(w);
    const std::vector<const QWidget*> order = {Ui(*f).MeasureToolButton, Ui(*f).AnalyseToolButton, Ui(*f).HelpMenuButton,
                                               Ui(*f).ChannelsToolButton, Ui(*f).CursorsToolButton, Ui(*f).PrintToolButton,
                                               Ui(*f).ExportToolButton, CommandsUi(*f).ScopeZoomEdit};
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(At(cycle, order[i - 1]), At(cycle, order[i])) << Name(order[i - 1]) << " / " << Name(order[i]);
    EXPECT_LT(At(cycle, CommandsUi(*f).ScopeZoomEdit), cycle.size());
    // Print and Export carry their letters; Alt+E opens the export page.
    EXPECT_EQ(Ui(*f).PrintToolButton->text().toStdString(), "&Print");
    EXPECT_EQ(Ui(*f).ExportToolButton->text().toStdString(), "&Export");
    QTest::keyClick(f, Qt::Key_E, Qt::AltModifier);
    kvtest::PumpUntil([&] { return f->MainPageName() == "Export"; }, 2000);
    EXPECT_EQ(f->MainPageName(), "Export");
    CheckPage("export page");
    Ui(*f).PrintToolButton->click();
    kvtest::PumpUntil([&] { return f->MainPageName() == "Print"; }, 2000);
    ASSERT_EQ(f->MainPageName(), "Print");
    CheckPage("print page");
    Ui(*f).AnalyseToolButton->click();
    kvtest::Pump(100);
    CheckPage("data files");
}

} // namespace
