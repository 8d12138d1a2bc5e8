// The measure page of the main window on the simulated card's live data:
// New, Edit, Delete and Ok through the list, the 65th New refused, a
// formula following its measurement, the trend, the value log read back
// with Python's csv module, the "MsrMth" block of a setup, and Help.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "MainWindowRig.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/Math2PSetupUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "app/commands/MathListUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/TechGraph.h"
#include "graphs/TechGraphWidget.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {


// An empty book has no current widget. The empty string then fails the comparison in the calling
// test instead of crashing it.
std::string Page(QStackedWidget* book)
{
    return book->currentWidget() ? book->currentWidget()->objectName().toStdString() : "";
}

// The measure page with the live preview running.
TMainForm& OpenMeasurePage(MainWindowRig& rig)
{
    // The measurement the window starts with is still open in its frame on return, and the list is
    // disabled until Ok. Tests that need the list or its buttons therefore click MathOkPanel
    // first.
    TMainForm& f = rig.Open();
    f.resize(1100, 800);
    Ui(f).MeasureToolButton->click();
    Ui(f).MeasureDataToolButton->click();
    kvtest::Pump(50);
    return f;
}

// The pointer is borrowed: MathList owns the item, so it must be fetched again after anything that
// deletes, resets or reloads the list. The index is not checked, which is why callers assert the
// size first where it is in doubt.
TScopeCalc* Item(int i)
{
    return (*MathList)[size_t(i)].get();
}

// The log's text goes to the Python reader and its printed answer comes back. The value log test
// looks in it for a "header=" line with the cells joined by "|" and a "lines=" count.
std::string CsvCheck(const std::string& file)
{
    const std::string text = kvtest::ReadAll(file);
    return kvtest::RunPythonReader("app/commands/log_check.py", text.data(), text.size());
}

} // namespace

TEST(MeasurePage, NewEditDeleteAndOkThroughTheList)
{
    MainWindowRig rig;
    TMainForm& f = OpenMeasurePage(rig);
    ASSERT_EQ(Session(f).MeasurePage, TMeasurePage::Measure);
    EXPECT_TRUE(MathUi(f).MeasurePanel->isVisible());
    // The window starts with one measurement, open in its frame.
    ASSERT_EQ(MathList->size(), 1u);
    EXPECT_EQ(MathUi(f).MathListBox->count(), 1);
    EXPECT_EQ(Page(MathUi(f).TrendNotebook), "ChannelMath");
    EXPECT_EQ(Page(MathUi(f).TrendControlNotebook), "OK");
    // An open frame locks the list, so the selection cannot move away from the item being edited.
    // Ok unlocks it again.
    EXPECT_FALSE(MathUi(f).MathListBox->isEnabled());
    MathUi(f).MathOkPanel->click();
    EXPECT_EQ(Page(MathUi(f).TrendNotebook), "Trend");
    EXPECT_EQ(Page(MathUi(f).TrendControlNotebook), "Buttons");
    EXPECT_TRUE(MathUi(f).MathListBox->isEnabled());

    // New formula: the formula frame edits it.
    MathUi(f).AddForMathButton->click();
    ASSERT_EQ(MathList->size(), 2u);
    EXPECT_EQ(MathUi(f).MathListBox->count(), 2);
    EXPECT_EQ(Page(MathUi(f).TrendNotebook), "FormulaMath");
    EXPECT_EQ(MathUi(f).TwoParamMathFrame1->MathItem, Item(1));
    EXPECT_FALSE(MathUi(f).MathListBox->isEnabled());
    MathUi(f).MathOkPanel->click();
    // Edit the first row: the measurement frame.
    MathUi(f).MathListBox->setCurrentRow(0);
    MathUi(f).EditMathButton->click();
    EXPECT_EQ(Page(MathUi(f).TrendNotebook), "ChannelMath");
    EXPECT_EQ(MathUi(f).MathSetupFrame1->MathItem, Item(0));
    MathUi(f).MathOkPanel->click();
    // A double click in the shown box does not open the row.
    MathUi(f).MathListBox->setCurrentRow(1);
    // The handler is called directly with the arguments of a click in the shown box. Row 1 is a
    // formula, so a page of "FormulaMath" here would mean the row was opened.
    Math(f)->EditMathButtonClick(true, 5);
    EXPECT_EQ(Page(MathUi(f).TrendNotebook), "Trend");
    // Delete the formula that is open in its frame: the frame lets it go.
    MathUi(f).EditMathButton->click();
    MathUi(f).MathOkPanel->click();
    MathUi(f).MathListBox->setCurrentRow(1);
    MathUi(f).DeleteMathButton->click();
    ASSERT_EQ(MathList->size(), 1u);
    EXPECT_EQ(MathUi(f).MathListBox->count(), 1);
    EXPECT_EQ(MathUi(f).TwoParamMathFrame1->MathItem, nullptr);
    // The last channel stays.
    MathUi(f).DeleteMathButton->click();
    EXPECT_EQ(MathList->size(), 1u);
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_measurepage.png")));
}

TEST(MeasurePage, The65thNewIsRefusedWithNothingCreated)
{
    MainWindowRig rig;
    TMainForm& f = OpenMeasurePage(rig);
    MathUi(f).MathOkPanel->click();
    // Counting starts at 1 because the window already holds one measurement: 63 News bring the
    // list to 64. Each New opens a frame, so each needs its Ok before the next.
    for (int i = 1; i < 64; ++i) {
        MathUi(f).AddChMathButton->click();
        MathUi(f).MathOkPanel->click();
    }
    ASSERT_EQ(MathList->size(), 64u);
    ASSERT_EQ(MathUi(f).MathListBox->count(), 64);
    // The counter is compared as well as the two sizes, so a refusal that still used up an item
    // number would fail the test.
    const int32_t counter = MathItemCounter;
    MathUi(f).AddChMathButton->click();
    EXPECT_EQ(MathList->size(), 64u);
    EXPECT_EQ(MathUi(f).MathListBox->count(), 64);
    EXPECT_EQ(MathItemCounter, counter);
    // Reported through the application's handler.
    const auto log = rig.ErrorLog();
    ASSERT_FALSE(log.empty());
    // Both the reason and the name of the handler must be in the newest entry, which ties the
    // error to this click.
    EXPECT_NE(log.back().find("at most 64"), std::string::npos) << log.back();
    EXPECT_NE(log.back().find("MainForm.AddChMathButtonClick"), std::string::npos) << log.back();
}

TEST(MeasurePage, AFormulaFollowsItsMeasurementAndTheTrendDrawsThem)
{
    MainWindowRig rig;
    TMainForm& f = OpenMeasurePage(rig);
    ASSERT_TRUE(f.IsTickRunning());
    auto* m = dynamic_cast<TScopeMathCalc*>(Item(0));
    ASSERT_NE(m, nullptr);
    // The fields are set on the item itself, past the frame's controls, so PrepareMathItems is
    // called below before the formula is expected to be compiled.
    m->Kind = mkMax;
    m->SetChannel(Data(f)->Channels[0]);
    m->ScaleMin = -5;
    m->ScaleMax = 5;
    MathUi(f).MathOkPanel->click();
    MathUi(f).AddForMathButton->click();
    auto* formula = dynamic_cast<TScopeFormulaCalc*>(Item(1));
    ASSERT_NE(formula, nullptr);
    // A formula refers to another item by its name in single quotes. With a measured maximum of
    // 1.5 this one gives 1.5*2+1 = 4.
    formula->Formula = "'" + m->GetName() + "'*2+1";
    formula->ScaleMin = -10;
    formula->ScaleMax = 20;
    MathUi(f).MathOkPanel->click();
    Math(f)->PrepareMathItems();
    ASSERT_TRUE(formula->Compiled);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return m->HistoryCount >= 5; }, 5000));
    // No events run between the wait and these checks, so both histories stand still while they
    // are compared. Equal counts also mean that index k is the same record in both.
    EXPECT_EQ(formula->HistoryCount, m->HistoryCount);
    for (int k = 0; k < m->HistoryCount; ++k)
        EXPECT_FLOAT_EQ(formula->HistoryValue(k), 2 * m->HistoryValue(k) + 1) << k;
    // Differing first and last values show that the live signal really moves. With a constant
    // input the loop above would prove much less.
    EXPECT_NE(m->HistoryValue(0), m->HistoryValue(m->HistoryCount - 1));
    // The trend holds both channels' histories in their colours.
    ASSERT_EQ(MathUi(f).TrendGraph->GraphCount(), 2);
    EXPECT_EQ(MathUi(f).TrendGraph->Graphs()[0].PenColor, ColorToRGB(TColor(m->Color)));
    EXPECT_EQ(MathUi(f).TrendGraph->Graphs()[1].PenColor, ColorToRGB(TColor(formula->Color)));
    // Gives the graph time to repaint before the window is grabbed for the picture.
    kvtest::Pump(300);
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_trend.png")));
    // The trend window's button doubles the points shown.
    Math(f)->TrendXButtonLeftMouseDown();
    EXPECT_DOUBLE_EQ(MathUi(f).TrendGraph->XAxis.Max(), 800.0);
    Math(f)->TrendXButtonRightMouseDown();
    Math(f)->TrendXButtonRightMouseDown();
    EXPECT_DOUBLE_EQ(MathUi(f).TrendGraph->XAxis.Max(), 200.0);
}

TEST(MeasurePage, TheValueLogHoldsAHeaderAndOneLinePerLiveRecord)
{
    MainWindowRig rig;
    TMainForm& f = OpenMeasurePage(rig);
    MathUi(f).MathOkPanel->click();
    auto* m = static_cast<TScopeMathCalc*>(Item(0));
    m->SetChannel(Data(f)->Channels[0]);
    m->Kind = mkMax;
    MathUi(f).AddForMathButton->click();
    // A constant needs no other item, so this row serves only as the column to be hidden.
    static_cast<TScopeFormulaCalc*>(Item(1))->Formula = "3.5";
    MathUi(f).MathOkPanel->click();
    MathUi(f).AddChMathButton->click();
    static_cast<TScopeMathCalc*>(Item(2))->SetChannel(Data(f)->Channels[1]);
    MathUi(f).MathOkPanel->click();
    Math(f)->PrepareMathItems();
    // Hide the middle one: the log has two columns.
    const QRect r1 = MathUi(f).MathListBox->visualItemRect(MathUi(f).MathListBox->item(1));
    // The click goes to the viewport because visualItemRect gives viewport coordinates. An x of 5
    // lands in the shown box at the left of the row, and the same point is used again during
    // logging.
    QTest::mouseClick(MathUi(f).MathListBox->viewport(), Qt::LeftButton, {}, QPoint(5, r1.center().y()));
    EXPECT_FALSE(Item(1)->Shown);
    ASSERT_EQ(MathUi(f).TrendFileNameEdit->text().toStdString(), "temp.txt");
    MathUi(f).StoreLogButton->click();
    ASSERT_EQ(Session(f).Logging, 1);
    EXPECT_EQ(MathUi(f).StoreLogButton->text().toStdString(), "End log");
    EXPECT_EQ(Page(MathUi(f).TrendControlNotebook), "Logging");
    // While logging the columns stay: New, Delete, Edit and the shown box are refused.
    MathUi(f).AddChMathButton->click();
    EXPECT_EQ(MathList->size(), 3u);
    MathUi(f).MathListBox->setCurrentRow(0);
    MathUi(f).DeleteMathButton->click();
    EXPECT_EQ(MathList->size(), 3u);
    // The same click that hid the row would show it again if it were accepted, and the log would
    // then have a third column its header lacks.
    QTest::mouseClick(MathUi(f).MathListBox->viewport(), Qt::LeftButton, {}, QPoint(5, r1.center().y()));
    EXPECT_FALSE(Item(1)->Shown);
    const int32_t start = m->HistoryCount;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return m->HistoryCount >= start + 4; }, 5000));
    MathUi(f).StoreLogButton->click();
    EXPECT_EQ(Session(f).Logging, 0);
    // Counted after the stop, since the wait can end past its minimum: a start of 6 and an end of
    // 11 must give 5 lines, not 4.
    const int records = m->HistoryCount - start;
    const std::string out = CsvCheck(f.DataFolder() + "temp.txt");
    // The hidden item 1 must be missing between items 0 and 2, and the closing newline rules out a
    // further column after them.
    EXPECT_NE(out.find("header=" + Item(0)->GetName() + " [" + Item(0)->GetUnit() + "]|" + Item(2)->GetName() + " [" +
                       Item(2)->GetUnit() + "]\n"),
              std::string::npos)
        << out;
    // The newline keeps "lines=4" from matching "lines=40".
    EXPECT_NE(out.find("lines=" + std::to_string(records) + "\n"), std::string::npos) << out;
    // A new log over the existing file asks first; No leaves it.
    rig.Boxes.clear();
    MathUi(f).StoreLogButton->click();   // the rig answers the box with OK, which is no Yes
    EXPECT_EQ(Session(f).Logging, 0);
    ASSERT_FALSE(rig.Boxes.empty());
    EXPECT_EQ(rig.Boxes.back(), "Log file already exists. Do you want to overwrite the file?");
    // A log that cannot be made leaves logging off.
    Session(f).LogFileName = f.DataFolder() + "no/such/folder/log.txt";
    MathUi(f).StoreLogButton->click();
    EXPECT_EQ(Session(f).Logging, 0);
    // The button must come up again too, or it would show a log running while Logging is 0.
    EXPECT_FALSE(MathUi(f).StoreLogButton->isChecked());
}

TEST(MeasurePage, TheMathListSurvivesASetupRoundTrip)
{
    MainWindowRig rig;
    TMainForm& f = OpenMeasurePage(rig);
    MathUi(f).MathOkPanel->click();
    auto* m = static_cast<TScopeMathCalc*>(Item(0));
    m->SetChannel(Data(f)->Channels[2]);
    m->Kind = mkRms;
    MathUi(f).AddForMathButton->click();
    auto* formula = static_cast<TScopeFormulaCalc*>(Item(1));
    formula->Formula = "'" + m->GetName() + "'/2";
    formula->Name = "Half";
    MathUi(f).MathOkPanel->click();
    TMemoryStream64 s;
    Math(f)->WriteMsrMth(s);
    // The list shrinks to one item here, so m and formula are not used after this line. The loaded
    // items are fetched afresh as m2 and f2.
    Math(f)->ResetMathList();
    ASSERT_EQ(MathList->size(), 1u);
    // Writing leaves the position at the end of the block, and reading has to begin at its start.
    s.SetPosition(0);
    Math(f)->ReadMsrMth(&s);
    // Two and not three: the loaded list replaces the single item left by the reset instead of
    // being added to it.
    ASSERT_EQ(MathList->size(), 2u);
    EXPECT_EQ(MathUi(f).MathListBox->count(), 2);
    auto* m2 = dynamic_cast<TScopeMathCalc*>(Item(0));
    ASSERT_NE(m2, nullptr);
    // The pointers are compared, so the loaded item must be tied to the window's own channel
    // object again.
    EXPECT_EQ(m2->Channel, Data(f)->Channels[2]);
    EXPECT_EQ(m2->Kind, mkRms);
    auto* f2 = dynamic_cast<TScopeFormulaCalc*>(Item(1));
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->Name, "Half");
    // PrepareMathItems is not called in this test, so loading alone has to leave the formula
    // compiled.
    EXPECT_TRUE(f2->Compiled);
    EXPECT_EQ(MathUi(f).MathSetupFrame1->MathItem, m2);
}

TEST(Help, TheManualAndTheHomePageGoToTheDesktopsOpener)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    std::vector<std::string> opened;
    // A recorder takes the opener's place, so no desktop program starts and the exact address can
    // be checked.
    MathUi(f).OpenUrl = [&](const QUrl& u) {
        opened.push_back(u.toString().toStdString());
        return true;
    };
    MathUi(f).Manual1->trigger();
    ASSERT_FALSE(rig.Boxes.empty());
    EXPECT_EQ(rig.Boxes.back(), "Document Kestrovan_600e.pdf does not exist");
    EXPECT_TRUE(opened.empty());
    std::filesystem::create_directories(rig.Folder() + "/manuals");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // menu item is triggered.
    std::ofstream(rig.Folder() + "/manuals/Kestrovan_600e.pdf") << "%PDF-1.4";
    MathUi(f).Manual1->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + rig.Folder() + "/manuals/Kestrovan_600e.pdf");
    MathUi(f).Halvenorhomepage1->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "http://www.kestrovan.com");
    // An opener that fails says so.
    MathUi(f).OpenUrl = [](const QUrl&) { return false; };
    MathUi(f).Halvenorhomepage1->trigger();
    EXPECT_EQ(rig.Boxes.back(), "Could not open document http://www.kestrovan.com (0)");
}

// A PDF manual, with the program `[General] Manual reader` names present,
// goes to that program as its one argument, blanks and all: no shell.
TEST(Help, APdfManualGoesToTheReaderAsItsOneArgument)
{
    // The blank in the folder name is the point of the test: a command line split at blanks would
    // hand the reader several arguments. The process id keeps simultaneous runs apart.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kv help " + std::to_string(::getpid()))).string();
    const std::string reader = folder + "/reader.sh";
    // The settings name the reader before the script exists. It is written and made executable
    // below, before the window opens.
    MainWindowRig rig("[General]\r\nManual reader=" + reader + "\r\n", {"/P", "0"}, {}, folder);
    // The script writes its argument count and first argument to "reader.sh.args" beside itself,
    // where the test picks them up.
    std::ofstream(reader) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.args\"\n";
    std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
    std::ofstream(folder + "/Kestrovan_600e.pdf") << "%PDF-1.4";
    TMainForm& f = rig.Open();
    MathUi(f).OpenUrl = [](const QUrl& u) {
        ADD_FAILURE() << "opened " << u.toString().toStdString();
        return true;
    };
    MathUi(f).Manual1->trigger();
    const std::string want = "1\n" + folder + "/Kestrovan_600e.pdf\n";
    std::string args;
    // The reader is a separate process, so its file may be missing or half written at first. Each
    // pass reads it whole, a missing file gives an empty string, and the last text read is printed
    // on failure.
    EXPECT_TRUE(kvtest::PumpUntil(
        [&] {
            std::ifstream in(reader + ".args");
            args.assign(std::istreambuf_iterator<char>(in), {});
            return args == want;
        },
        10000))
        << args;
}

TEST(MeasurePage, ADriverChangeLeavesNoMeasurementOnAFreedChannel)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    MathUi(f).MathOkPanel->click();
    static_cast<TScopeMathCalc*>(Item(0))->SetChannel(Data(f)->Channels[3]);
    MathUi(f).AddChMathButton->click();
    static_cast<TScopeMathCalc*>(Item(1))->SetChannel(Data(f)->Channels[1]);
    MathUi(f).MathOkPanel->click();
    f.ChangeDaq();
    ASSERT_EQ(MathList->size(), 1u);
    // Fetched again because the driver change cut the list from two items to one, and earlier
    // pointers may be gone.
    auto* m = dynamic_cast<TScopeMathCalc*>(Item(0));
    ASSERT_NE(m, nullptr);
    // The channel is only looked up by address and not dereferenced, so a stale pointer fails the
    // check instead of crashing the test.
    EXPECT_TRUE(m->Channel == nullptr || Data(f)->Channels.IndexOf(m->Channel) >= 0);
    EXPECT_EQ(MathUi(f).MathSetupFrame1->MathItem, m);
    // The new driver's live data computes it.
    Ui(f).MeasureToolButton->click();
    Ui(f).MeasureDataToolButton->click();
    // The item may have come through the change with no channel, so it gets one of the new
    // driver's before values are awaited.
    m->SetChannel(Data(f)->Channels[0]);
    Math(f)->PrepareMathItems();
    EXPECT_TRUE(kvtest::PumpUntil([&] { return m->HistoryCount >= 2; }, 5000));
}
