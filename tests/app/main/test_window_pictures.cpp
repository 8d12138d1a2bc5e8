// Every page and form of the main window, opened as a user opens it (the
// tool bar's buttons, the menus' items, a recording on the simulated card)
// and grabbed to a picture, with the tree of its widgets and layouts beside
// it. With KV_WINDOW_DUMP naming a folder, the pictures and trees go there,
// so that two builds can be compared pixel by pixel
// (tests/app/main/compare_window_dump.py); otherwise into the review
// pictures' folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "RecordRig.h"
#include "graphs/widgets/ChannelPanel.h"
#include "support/PngPath.h"

using namespace kv;

namespace fs = std::filesystem;

namespace {

std::string DumpPath(const std::string& name)
{
    const char* d = std::getenv("KV_WINDOW_DUMP");
    if (!d || !*d) return kvtest::PngPath("window-dump-" + name);
    fs::create_directories(d);
    return (fs::path(d) / name).string();
}

std::string Geometry(const QRect& r)
{
    std::ostringstream s;
    s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return s.str();
}

void DumpLayout(std::ostream& out, const QLayout* l, int depth)
{
    const std::string pad(size_t(depth) * 2, ' ');
    const QMargins m = l->contentsMargins();
    out << pad << "layout " << l->metaObject()->className() << " '" << l->objectName().toStdString() << "' margins "
        << m.left() << "," << m.top() << "," << m.right() << "," << m.bottom() << " spacing " << l->spacing() << " at "
        << Geometry(l->geometry()) << "\n";
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* it = l->itemAt(i);
        if (QWidget* w = it->widget())
            out << pad << "  item widget " << w->metaObject()->className() << " '" << w->objectName().toStdString()
                << "'\n";
        else if (QLayout* sub = it->layout())
            DumpLayout(out, sub, depth + 1);
        else
            out << pad << "  item space " << Geometry(it->geometry()) << "\n";
    }
}

// What a control says: its text, and a list's entries.
std::string Says(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().toStdString() + (b->isCheckable() ? (b->isChecked() ? " [down]" : " [up]") : "");
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText().toStdString() + " (" + std::to_string(c->count()) + " items)";
    if (auto* t = qobject_cast<const QTabWidget*>(w)) return "tab " + std::to_string(t->currentIndex());
    if (auto* s = qobject_cast<const QStackedWidget*>(w))
        return s->currentWidget() ? "page " + s->currentWidget()->objectName().toStdString() : "no page";
    return {};
}

void DumpWidget(std::ostream& out, const QWidget* w, int depth)
{
    const std::string pad(size_t(depth) * 2, ' ');
    out << pad << w->metaObject()->className() << " '" << w->objectName().toStdString() << "' " << Geometry(w->geometry())
        << (w->isVisibleTo(w->window()) ? "" : " hidden") << (w->isEnabled() ? "" : " disabled");
    if (const std::string s = Says(w); !s.empty()) out << " \"" << s << "\"";
    out << "\n";
    if (const QLayout* l = w->layout()) DumpLayout(out, l, depth + 1);
    for (const QObject* o : w->children())
        if (o->isWidgetType()) DumpWidget(out, static_cast<const QWidget*>(o), depth + 1);
}

// The picture and the widget tree of w under the name given. The status
// line's refresh times are measured: their digits are kept out.
void Keep(QWidget* w, const std::string& name)
{
    if (auto* times = w->findChild<QLabel*>(QStringLiteral("TimeInfoPanel")); times && times->text().contains("Refresh"))
        times->setText(times->text().replace(QRegularExpression(QStringLiteral("[0-9]")), QStringLiteral("0")));
    const QImage picture = w->grab().toImage();
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_GT(picture.width(), 10) << name;
    picture.save(QString::fromStdString(DumpPath(name + ".png")));
    std::ofstream tree(DumpPath(name + ".tree.txt"));
    DumpWidget(tree, w, 0);
}

template <class T>
T* Control(QWidget& window, const char* name)
{
    T* c = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

std::string ShownPage(QWidget& window)
{
    QWidget* page = Control<QStackedWidget>(window, "MainNotebook")->currentWidget();
    return page ? page->objectName().toStdString() : std::string();
}

// The window after a click on the tool button of that name, settled.
void Press(QWidget& window, const char* button)
{
    QToolButton* b = Control<QToolButton>(window, button);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
    kvtest::Pump(400);
}

// The dialog that open() runs modally, kept once it has settled and then
// cancelled.
void KeepDialog(const std::string& name, const std::function<void()>& open)
{
    bool kept = false;
    int seen = 0;
    QTimer watch;
    watch.setInterval(30);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || kept || ++seen < 10) return;
        kept = true;
        Keep(d, name);
        d->reject();
    });
    watch.start();
    open();
    watch.stop();
    EXPECT_TRUE(kept) << name;
}

void KeepMenu(QWidget& window, const char* button, const std::string& name)
{
    QMenu* menu = Control<QToolButton>(window, button)->menu();
    ASSERT_NE(menu, nullptr) << button;
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    kvtest::Pump(50);
    Keep(menu, name);
    menu->hide();
}

void Trigger(QWidget& window, const char* action)
{
    QAction* a = Control<QAction>(window, action);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
}

// The recording window in a program folder of a fixed name: the folder's
// texts (and the widths they give) are the same in every run.
class WindowPictures : public kvtest::RecordingWindow {
protected:
    WindowPictures() : RecordingWindow((fs::current_path() / "window-pictures-folder").string()) {}
};

} // namespace

TEST_F(WindowPictures, EveryPageAndFormOpensAndIsGrabbed)
{
    rig.AnswerHardwareSetup = false;
    QWidget& w = *f;
    kvtest::Pump(100);
    ASSERT_EQ(ShownPage(w), "Empty");
    Keep(&w, "01-empty");
    KeepMenu(w, "FileMenuButton", "02-file-menu");
    KeepMenu(w, "SystemMenuButton", "03-system-menu");
    KeepMenu(w, "HelpMenuButton", "04-help-menu");
    KeepDialog("05-general-setup", [&] { Trigger(w, "DisplaySetup2"); });
    KeepDialog("06-com-port-setup", [&] { Trigger(w, "VoskComConfig2"); });
    KeepDialog("07-hardware-setup", [&] { Trigger(w, "HardwareSetup2"); });
    KeepDialog("08-about", [&] { Trigger(w, "About1"); });

    // Measure: the channel setup screen, then the display pages.
    Press(w, "MeasureToolButton");
    ASSERT_EQ(ShownPage(w), "ChannelSetup");
    Keep(&w, "10-measure-channels");
    TChannelPanel* row = nullptr;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (auto* p = dynamic_cast<TChannelPanel*>(c); p && p->isVisible() && !row) row = p;
    ASSERT_NE(row, nullptr);
    KeepDialog("11-channel-setup-form", [&] { QTest::mouseClick(row->SetupPanel, Qt::LeftButton); });
    KeepDialog("12-fill-rack", [&] { Trigger(w, "FillRackMenuItem"); });
    Press(w, "DisplayScopeButton");
    ASSERT_EQ(ShownPage(w), "Display");
    Keep(&w, "13-measure-preview");
    Press(w, "TriggerToolButton");
    Keep(&w, "14-measure-trigger");
    Press(w, "CursorsToolButton");
    Keep(&w, "15-measure-cursors");
    Press(w, "MeasureDataToolButton");
    Keep(&w, "16-measure-math");

    // A recording of four channels; its storing page while it runs, then
    // Analyse and its pages.
    Press(w, "MeasureToolButton");
    kvtest::SetUpRecord(*f, 4, {100.0f, 1500.0f});
    Press(w, "RecordToolButton");
    ASSERT_TRUE(kvtest::PumpUntil([&] { return ShownPage(w) == "Store"; }, 5000));
    Keep(&w, "20-record-store");
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f, 20000));
    kvtest::Pump(200);
    Keep(&w, "21-analyse-cursors");
    Press(w, "DisplayScopeButton");
    Keep(&w, "22-analyse-display");
    Press(w, "ChannelsToolButton");
    ASSERT_EQ(ShownPage(w), "AnalyseChannels");
    Keep(&w, "23-analyse-channel-table");
    Press(w, "PrintToolButton");
    ASSERT_EQ(ShownPage(w), "Print");
    Keep(&w, "24-analyse-print");
    Press(w, "ExportToolButton");
    ASSERT_EQ(ShownPage(w), "Export");
    Keep(&w, "25-analyse-export");
    Press(w, "AnalyseToolButton");
    ASSERT_EQ(ShownPage(w), "Analyse");
    kvtest::Pump(300);
    Keep(&w, "26-analyse-data-files");

    // Back to Measure: the setup page as the recording left it.
    Press(w, "MeasureToolButton");
    Keep(&w, "30-measure-again");
}
