// What a bench engineer meets in the window's pages, on the simulated card:
// the cursor values of every channel after a recording, the channel table
// of the opened record, the page buttons, the export page's folder, the
// colours after File > New, and the decimal point or comma in the number
// fields (the math frames' take the locale's separator only).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "RecordRig.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/widgets/ChannelPanel.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "platform/Canvas.h"
#include "platform/DateTime.h"
#include "recall/FileListView.h"
#include "recall/FileNameData.h"
#include "recall/RecallFrame.h"
#include "support/PngPath.h"
#include "support/RawTcpClient.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace fs = std::filesystem;

namespace {

class WindowPages : public kvtest::RecordingWindow {
protected:
    // A recording of the first channels, ending in Analyse on the cursors page.
    void Record(int channels)
    {
        Ui(*f).MeasureToolButton->click();
        kvtest::SetUpRecord(*f, channels);
        Ui(*f).RecordToolButton->click();
        ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
        kvtest::Pump(100);
    }
    // The names of the tool buttons that are down.
    std::set<std::string> Down() const
    {
        std::set<std::string> s;
        for (QToolButton* b : {Ui(*f).MeasureToolButton, Ui(*f).RecordToolButton, Ui(*f).AnalyseToolButton, Ui(*f).ChannelsToolButton,
                               Ui(*f).DisplayScopeButton, Ui(*f).TriggerToolButton, Ui(*f).CursorsToolButton,
                               Ui(*f).MeasureDataToolButton, Ui(*f).PrintToolButton, Ui(*f).ExportToolButton})
            if (b->isChecked()) s.insert(b->objectName().toStdString());
        return s;
    }
    void Save(QWidget* w, const char* name) { w->grab().save(QString::fromStdString(kvtest::PngPath(name))); }

};

std::vector<std::string> LabelTexts(QWidget* w)
{
    std::vector<std::string> v;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) v.push_back(l->text().toStdString());
    return v;
}

bool Shows(const std::vector<std::string>& texts, const std::string& t)
{
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// A shown number read with Qt's own C-locale reader.
bool Number(const std::string& text, double& v)
{
    bool ok = false;
    v = QString::fromStdString(text).toDouble(&ok);
    return ok;
}

bool Red(QWidget* w)
{
    return w->palette().color(QPalette::Text) == QColor(Qt::red);
}

} // namespace

TEST_F(WindowPages, TheCursorPageShowsEveryChannelsValuesInABoxSizedToThem)
{
    const int n = 4;
    Record(n);
    ASSERT_EQ(Ui(*f).MeasureNotebook->currentWidget()->objectName().toStdString(), "Cursors");
    QScrollArea* box = CommandsUi(*f).ScopeCursorScrollBox;
    ASSERT_TRUE(box->isVisible());
    int rows = 0;
    for (int k = 1; k <= n; ++k) {
        TChannelCursorPanel* p = f->ChannelCursorPanel(k);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->isVisible()) << "panel " << k;
        rows += p->height();
        const TChannelData* ch = Data(*f)->UsedChannels[k - 1];
        EXPECT_EQ(p->Header->text().toStdString(), "  " + ch->Name + " [" + ch->Unit + "]");
        // The values around the trigger, shown, each a number, the
        // difference that of the two (to the three digits shown).
        const std::vector<std::string> shown = LabelTexts(p);
        double c1 = 0, c2 = 0, d = 0;
        ASSERT_TRUE(Number(p->C1Text, c1)) << p->C1Text;
        ASSERT_TRUE(Number(p->C2Text, c2)) << p->C2Text;
        ASSERT_TRUE(Number(p->DeltaText, d)) << p->DeltaText;
        EXPECT_NEAR(d, c2 - c1, 0.006 * (std::fabs(c1) + std::fabs(c2)) + 1e-9);
        for (const std::string& t : {p->C1Text, p->C2Text, p->DeltaText}) EXPECT_TRUE(Shows(shown, t)) << t;
        for (const char* caption : {"C1:", "C2:"}) EXPECT_TRUE(Shows(shown, caption)) << caption;
        // Whole inside the box's view: nothing to scroll for.
        const QRect inView(p->mapTo(box->viewport(), QPoint(0, 0)), p->size());
        EXPECT_TRUE(box->viewport()->rect().contains(inView)) << "panel " << k;
        EXPECT_GE(p->width(), 145);
    }
    EXPECT_FALSE(f->ChannelCursorPanel(n + 1)->isVisible());
    // As high as its panels, not more.
    EXPECT_EQ(box->height(), rows + 2 * box->frameWidth());
    // The cursor interval with its captions.
    const std::vector<std::string> interval = LabelTexts(CommandsUi(*f).ScopeCursorTPanel);
    EXPECT_TRUE(Shows(interval, "Delta t"));
    EXPECT_TRUE(Shows(interval, "1/Delta t"));
    EXPECT_NE(CommandsUi(*f).SDeltaTLabel->text().toStdString().find(" ms"), std::string::npos) << CommandsUi(*f).SDeltaTLabel->text().toStdString();
    EXPECT_NE(CommandsUi(*f).SDeltaFLabel->text().toStdString().find(" Hz"), std::string::npos);
    Save(Ui(*f).MenuOptionsPanel, "window_cursor_values.png");
    Save(f, "window_cursor_page.png");
}

TEST_F(WindowPages, TheAnalyseChannelPageShowsTheOpenedRecordsChannelTable)
{
    Record(3);
    Ui(*f).ChannelsToolButton->click();
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::ChannelTable);
    ASSERT_EQ(f->MainPageName(), "AnalyseChannels");
    kvtest::Pump(50);
    QWidget* page = Ui(*f).MainNotebook->currentWidget();
    // The page control of the file fills the page; its Settings tab lists
    // the record's channels.
    ASSERT_TRUE(AnalyseUi(*f).AnalysePageControl->isVisible());
    EXPECT_TRUE(page->isAncestorOf(AnalyseUi(*f).AnalysePageControl));
    EXPECT_EQ(AnalyseUi(*f).AnalysePageControl->height(), page->height());
    EXPECT_EQ(AnalyseUi(*f).AnalysePageControl->currentWidget()->objectName().toStdString(), "SettingsTab");
    ASSERT_TRUE(AnalyseUi(*f).SetupListView->isVisible());
    ASSERT_EQ(AnalyseUi(*f).SetupListView->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AnalyseUi(*f).SetupListView->topLevelItem(i)->text(1).toStdString(), Data(*f)->UsedChannels[i]->Name + " ; U");
    EXPECT_EQ(AnalyseUi(*f).InfoChCountLabel->text().toStdString(), "3");
    Save(f, "window_analyse_channels.png");
    // Back to the data files: under the browser again at its own height.
    Ui(*f).AnalyseToolButton->click();
    ASSERT_EQ(f->MainPageName(), "Analyse");
    kvtest::Pump(50);
    EXPECT_TRUE(Ui(*f).MainNotebook->currentWidget()->isAncestorOf(AnalyseUi(*f).AnalysePageControl));
    EXPECT_TRUE(AnalyseUi(*f).AnalysePageControl->isVisible());
    EXPECT_EQ(AnalyseUi(*f).AnalysePageControl->height(), 263);
    Save(f, "window_analyse_files.png");
}

TEST_F(WindowPages, ExactlyTheButtonsOfTheModeAndPageAreDown)
{
    using S = std::set<std::string>;
    Ui(*f).MeasureToolButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "ChannelsToolButton"}));
    Ui(*f).DisplayScopeButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "DisplayScopeButton"}));
    Ui(*f).TriggerToolButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "TriggerToolButton"}));
    // A click on the page's own button keeps it down.
    Ui(*f).TriggerToolButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "TriggerToolButton"}));
    Ui(*f).ChannelsToolButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "ChannelsToolButton"}));
    Ui(*f).MeasureDataToolButton->click();
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "MeasureDataToolButton"}));
    Save(f, "window_buttons_measure.png");
    // F4 leaves for the channel page.
    QTest::keyClick(f, Qt::Key_F4);
    EXPECT_EQ(Down(), (S{"MeasureToolButton", "ChannelsToolButton"}));

    // A remote session's MEAS and MSQT: the empty mode, no button down.
    Ui(*f).CursorsToolButton->click();
    ASSERT_GT(f->RemoteListeningPort(), 0);
    std::atomic<bool> done{false};
    std::optional<std::string> meas, quit;
    std::thread peer([&] {
        kvtest::RawClient c(f->RemoteListeningPort());
        if (c.SendAll(kvtest::RawClient::RemoteFrame("MEAS"))) meas = c.ReadFrame(9, 10000);
        if (meas && c.SendAll(kvtest::RawClient::RemoteFrame("MSQT"))) quit = c.ReadFrame(9, 10000);
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 25000);
    peer.join();
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->substr(1, 4), std::string("OK\0\0", 4));
    kvtest::PumpUntil([&] { return RemoteControl(*f)->ConnectionCount() == 0; }, 5000);
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Empty);
    EXPECT_EQ(Down(), S{});

    // Analyse: the mode's button alone on the data-file page; a screen
    // button with no file chosen stays up.
    Ui(*f).AnalyseToolButton->click();
    EXPECT_EQ(Down(), S{"AnalyseToolButton"});
    AnalyseUi(*f).FileListView->clearSelection();
    Ui(*f).CursorsToolButton->click();
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::DataFiles);
    EXPECT_EQ(Down(), S{"AnalyseToolButton"});
    Save(f, "window_buttons_analyse.png");
}

// A System menu command while analysing leaves for the start page, which
// closes the file: the start page shows the start's tool bar, with no Print
// or Export of the record no longer open, and the Analyse button opens the
// browser again.
TEST_F(WindowPages, ScanModulesWhileAnalysingLeavesForTheStartPageWithItsToolBar)
{
    Record(2);
    ASSERT_TRUE(Ui(*f).PrintToolButton->isVisible());
    QString scan;
    QTimer::singleShot(100, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            scan = d->windowTitle();
            d->reject();
        }
    });
    Ui(*f).VoskTestScan3->trigger();
    EXPECT_EQ(scan.toStdString(), "Scan channels");
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Empty);
    EXPECT_EQ(f->MainPageName(), "Empty");
    EXPECT_EQ(f->windowTitle().toStdString(), "Kestrovan");
    EXPECT_FALSE(Ui(*f).OptionsToolBar->isVisible());
    for (QToolButton* b : {Ui(*f).PrintToolButton, Ui(*f).ExportToolButton, Ui(*f).CursorsToolButton, Ui(*f).ChannelsToolButton})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    for (QToolButton* b : {Ui(*f).MeasureToolButton, Ui(*f).RecordToolButton, Ui(*f).AnalyseToolButton})
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
    Save(f, "window_scan_from_analyse.png");
    Ui(*f).AnalyseToolButton->click();
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::DataFiles);
    EXPECT_TRUE(Ui(*f).OptionsToolBar->isVisible());
}

TEST_F(WindowPages, TheExportFolderBoxShowsWhereTheFilesGoAndAChangeThereIsWhereTheyGo)
{
    Record(2);
    const std::string data = fs::path(f->DataFolder()).lexically_normal().parent_path().string();
    fs::create_directories(data + "/sub");
    Ui(*f).ExportToolButton->click();
    ASSERT_EQ(f->MainPageName(), "Export");
    Ui(*f).ExportKindButtons[2]->click();
    TRecallFrame* r = Ui(*f).RecallFrame1;
    ASSERT_TRUE(r->FileExportPanel->isVisible());
    EXPECT_EQ(r->FileExportDriveList->currentText().toStdString(), data);
    QListWidget* list = r->FileExportDirectoryList;
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text().trimmed().toStdString(), fs::path(data).filename().string());
    const auto doubleClick = [list](QListWidgetItem* item) {
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    // A double click on the folder itself reads it again (the new folder).
    doubleClick(list->currentItem());
    EXPECT_EQ(r->ExportFolder(), data);
    Save(f, "window_export_folder.png");

    // A double click on the folder below: the box names it and the export
    // writes there.
    QListWidgetItem* sub = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().trimmed() == "sub") sub = list->item(i);
    ASSERT_NE(sub, nullptr);
    doubleClick(sub);
    EXPECT_EQ(r->FileExportDriveList->currentText().toStdString(), data + "/sub");
    QListWidget* types = r->FileTypeListBox;
    QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, types->visualItemRect(types->item(7)).center());
    ASSERT_EQ(types->currentItem()->text().toStdString(), "Text (*.txt)");
    r->FileNameEdit->setText("cursorcheck");
    Ui(*f).ExportPanel->click();
    EXPECT_TRUE(fs::exists(data + "/sub/cursorcheck.txt"));
    EXPECT_FALSE(fs::exists(data + "/cursorcheck.txt"));
    EXPECT_EQ(r->FileExportFileList->count(), 1);

    // A typed folder (Enter) goes there; a text that is no folder turns
    // red and the folder stays.
    QLineEdit* typed = r->FileExportDriveList->lineEdit();
    ASSERT_NE(typed, nullptr);
    typed->selectAll();
    QTest::keyClicks(typed, QString::fromStdString(data));
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(r->ExportFolder(), data);
    typed->selectAll();
    QTest::keyClicks(typed, QString::fromStdString(data + "/no-such-folder"));
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(r->ExportFolder(), data);
    EXPECT_TRUE(Red(typed));
}

// The export of a recalled file is described by that file's data set, not
// by the live one: a later recording or a changed setup (here the live
// set's start time and first channel name) must not reach its header.
TEST_F(WindowPages, TheExportOfARecalledFileTakesItsOwnStartTimeAndChannels)
{
    Record(2);
    ASSERT_EQ(Data(*f), AnalyseScopeData);
    TChannelData* live = LiveScopeData->UsedChannels[0];
    const std::string liveName = live->Name;
    const double liveStart = LiveScopeData->StartTime;
    live->Name = "LiveOnly";
    LiveScopeData->StartTime = 36925.5;   // 3 February 2001, noon
    Ui(*f).ExportToolButton->click();
    Ui(*f).ExportKindButtons[2]->click();
    TRecallFrame* r = Ui(*f).RecallFrame1;
    QListWidget* types = r->FileTypeListBox;
    QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, types->visualItemRect(types->item(7)).center());
    ASSERT_EQ(types->currentItem()->text().toStdString(), "Text (*.txt)");
    r->FileNameEdit->setText("recalled");
    Ui(*f).ExportPanel->click();
    live->Name = liveName;
    LiveScopeData->StartTime = liveStart;

    std::ifstream in(r->ExportFolder() + "/recalled.txt");
    ASSERT_TRUE(in) << r->LastExportError;
    std::string line, text;
    while (std::getline(in, line)) text += line + "\n";
    int y, mo, d, h, mi, sec, ms;
    DecodeDate(AnalyseScopeData->StartTime, y, mo, d);
    DecodeTime(AnalyseScopeData->StartTime, h, mi, sec, ms);
    char start[64];
    std::snprintf(start, sizeof start, "Start date/time:\t%2d.%2d.%d\t%2d:%2d:%2d", d, mo, y, h, mi, sec);
    EXPECT_NE(text.find(start), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("2001"), std::string::npos);
    EXPECT_EQ(text.find("LiveOnly"), std::string::npos);
    EXPECT_NE(text.find(AnalyseScopeData->UsedChannels[0]->Name + " - "), std::string::npos);
}

TEST_F(WindowPages, FileNewGivesChannelIEntryIMod64OfTheColourTable)
{
    Ui(*f).MeasureToolButton->click();
    ASSERT_EQ(Session(*f).MeasurePage, TMeasurePage::ChannelSetup);
    for (TChannelData* ch : Data(*f)->Channels) ch->Color = 0x123456;
    Ui(*f).NewsetupItem->trigger();
    kvtest::Pump(50);
    ASSERT_GE(Data(*f)->Channels.Count(), 2);
    ASSERT_GE(int(SetupUi(*f).ChannelRows.size()), Data(*f)->Channels.Count());
    for (int i = 0; i < Data(*f)->Channels.Count(); ++i) {
        EXPECT_EQ(uint32_t(Data(*f)->Channels[i]->Color), kChannelColors[size_t(i % 64)]) << "AI " << i;
        // The channel page's row shows the name in that colour.
        EXPECT_EQ(SetupUi(*f).ChannelRows[size_t(i)]->NameEdit->palette().color(QPalette::Text),
                  ToQColor(ColorToRGB(TColor(kChannelColors[size_t(i % 64)]))))
            << "AI " << i;
    }
    Save(f, "window_new_setup_colours.png");
}

TEST_F(WindowPages, NumberFieldsTakeAPointOrACommaTheMathFieldsThePointOnly)
{
    struct Input {
        const char* text;
        bool taken;
        double value;
        // Where a comma is refused: the number typed in front of it, which
        // the field keeps.
        std::optional<double> beforeComma;
    };
    const Input inputs[] = {{"1,5", true, 1.5, 1.0},  {"1.5", true, 1.5, {}},   {"-0,25", true, -0.25, -0.0},
                            {"1e3", true, 1000.0, {}}, {"abc", false, 0, {}}, {"", false, 0, {}}};
    struct Field {
        const char* name;
        std::function<QLineEdit*()> open;   // the page shown, the edit
        std::function<double()> value;      // what the edit sets (none: acceptance only)
        // The math frames read with the locale's separator (here "."): a
        // comma turns the field red and keeps its value.
        bool pointOnly = false;
    };
    const auto card = [this] { return CardSetupFrames(*f).at(0); };
    const std::vector<Field> fields = {
        {"card frame pre time",
         [&] {
             Ui(*f).MeasureToolButton->click();
             QLineEdit* length = card()->RecLengthTimeEdit;
             length->selectAll();
             QTest::keyClicks(length, "5000");
             return card()->PreTimeEdit;
         },
         [&] { return double(card()->Group->PreTrigTime); }},
        {"card frame sample rate",
         [&] {
             Ui(*f).MeasureToolButton->click();
             return card()->SampleRateEdit;
         },
         nullptr},
        {"trigger frame level",
         [&] {
             Ui(*f).MeasureToolButton->click();
             Ui(*f).TriggerToolButton->click();
             QTest::mouseClick(Ui(*f).TrigSetupFrame1->NormPanel, Qt::LeftButton);
             return Ui(*f).TrigSetupFrame1->Level1Edit;
         },
         [] { return double(kv::GlobalTrigger->Level1); }},
        {"math level",
         [&] {
             Ui(*f).MeasureToolButton->click();
             Ui(*f).MeasureDataToolButton->click();
             return MathUi(*f).MathSetupFrame1->Level1Edit;
         },
         [&] { return double(MathUi(*f).MathSetupFrame1->MathItem->Level); },
         true},
    };
    for (const Field& field : fields) {
        QLineEdit* e = field.open();
        ASSERT_NE(e, nullptr) << field.name;
        for (const Input& in : inputs) {
            const bool refused = field.pointOnly && in.beforeComma;
            const bool taken = in.taken && !refused;
            // A good value first, then the input typed over it.
            e->selectAll();
            QTest::keyClicks(e, "7");
            ASSERT_FALSE(Red(e)) << field.name;
            e->selectAll();
            if (*in.text)
                QTest::keyClicks(e, in.text);
            else
                QTest::keyClick(e, Qt::Key_Backspace);
            EXPECT_EQ(Red(e), !taken) << field.name << ": \"" << in.text << "\"";
            if (field.value) {
                EXPECT_DOUBLE_EQ(field.value(), taken ? in.value : refused ? *in.beforeComma : 7.0)
                    << field.name << ": \"" << in.text << "\"";
            }
        }
    }
}
