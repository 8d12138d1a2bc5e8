// The main window as the program makes it: its settings file, the live
// preview on the simulated card, the keys, the error log, the general
// settings and the start-up loads.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTcpServer>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>

#include <regex>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/DaqType.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "MainWindowRig.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/DisplaySetupUnit.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "graphs/GraphWidget.h"
#include "graphs/widgets/ScopeButton.h"
#include "recall/FileNameData.h"
#include "recall/RecallFrame.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {

// Gives the settings file as the Python reader prints it: the tests look for one line per key,
// with section, key and value parted by tabs. Search strings that end in a line feed pin the whole
// value, so "Scope\tHoldOff\t100\n" is not met by 1000. Those that stop after the key's tab ask
// only whether the key is there.
std::string IniValues(const std::string& file)
{
    const std::string text = kvtest::ReadAll(file);
    return kvtest::RunPythonReader("platform/ini_check.py", text.data(), text.size());
}

TEST(MainWindow, WithoutSettingsFileTheDefaultsHoldAndTheCloseWritesItsKeys)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    EXPECT_EQ(f.windowTitle().toStdString(), "Kestrovan");
    // The start writes nothing: the file comes with the close.
    EXPECT_FALSE(std::filesystem::exists(rig.Ini()));
    ASSERT_NE(Daq(f), nullptr);
    EXPECT_EQ(DaqType(f), 0);
    EXPECT_NE(dynamic_cast<TScopeTestDaq*>(Daq(f)), nullptr);
    EXPECT_EQ(f.DataFolder(), rig.Folder() + "/Data/");
    EXPECT_EQ(Ui(f).StoringInfoPanel->text().toStdString(), "No A/D hardware  ");
    EXPECT_GT(f.RemoteListeningPort(), 0);
    // The folders are looked for while the window is still open, so they cannot be the work of the
    // close.
    for (const char* sub : {"/Data", "/Setups", "/Scripts", "/Backgrounds"})
        EXPECT_TRUE(std::filesystem::is_directory(rig.Folder() + sub)) << sub;
    rig.Close();
    // Read only after Close, because the close writes the file. Before it there is nothing to hand
    // to the reader.
    const std::string v = IniValues(rig.Ini());
    for (const char* line : {"Scope\tSamplingTypeIndex\t1\n", "Scope\tHoldOff\t100\n", "General\tStopAfter\t30\n",
                             "Position\tWindowState\t0\n"})
        EXPECT_NE(v.find(line), std::string::npos) << line << v;
    // The width depends on the window, so only the key is asked for and not its value.
    EXPECT_NE(v.find("Position\tWidth\t"), std::string::npos);
    // Only the keys the close writes.
    for (const char* key : {"General\tDaqType\t", "MemManager\tDBSize\t"})
        EXPECT_EQ(v.find(key), std::string::npos) << key << v;
    EXPECT_TRUE(rig.ErrorLog().empty());
}

TEST(MainWindow, ASessionKeepsCommentsAndUnknownKeys)
{
    // The text mixes styles on purpose: comments, blanks around one equals sign, an empty line and
    // a section the program does not know. A writer that rebuilt the file from its own table of
    // keys would lose them.
    const std::string ini = "; bench 4, kept by hand\r\n"
                            "[General]\r\n"
                            "DaqType=0\r\n"
                            "OurOwnKey = something\r\n"
                            "; a comment between keys\r\n"
                            "StopAfter=12\r\n"
                            "\r\n"
                            "[Scope]\r\n"
                            "HoldOff=250\r\n"
                            "[Unknown section]\r\n"
                            "x=1\r\n";
    MainWindowRig rig(ini);
    TMainForm& f = rig.Open();
    // The two values have to arrive in the objects that work with them, the calculation array and
    // the trigger, not only come back in the file at the close.
    EXPECT_EQ(kv::GlobalCalcArray->Blocks, 12);
    EXPECT_FLOAT_EQ(kv::GlobalTrigger->HoldOff, 250.0f);
    rig.Close();
    // Two views of the same file: the raw bytes show that the foreign lines kept their exact
    // blanks and line ends, the parsed values below show what the close stored under its own keys.
    const std::string after = kvtest::ReadAll(rig.Ini());
    for (const char* kept : {"; bench 4, kept by hand\r\n", "OurOwnKey = something\r\n",
                             "; a comment between keys\r\n", "[Unknown section]\r\nx=1\r\n", "DaqType=0\r\n"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept;
    const std::string v = IniValues(rig.Ini());
    EXPECT_NE(v.find("General\tStopAfter\t12\n"), std::string::npos) << v;
    EXPECT_NE(v.find("Scope\tHoldOff\t250\n"), std::string::npos) << v;
    EXPECT_NE(v.find("Position\tWindowState\t0\n"), std::string::npos) << v;
    (void)f;
}

TEST(MainWindow, BadSettingsStartOnDefaultsWithOneReportEach)
{
    // Eight of these values are refused: DBSize, AveDepth, StopAfter, Priority, ComPort and
    // SamplingTypeIndex as numbers that are not accepted, IBSize and HoldOff as no usable number.
    // The ninth, the export date, falls back without a report, which is why the log is expected to
    // hold eight lines and not nine.
    const std::string ini = "[MemManager]\r\nDBSize=12\r\nIBSize=abc\r\n"
                            "[General]\r\nAveDepth=99\r\nStopAfter=-3\r\nPriority=77\r\nComPort=0\r\n"
                            "[Scope]\r\nHoldOff=nan\r\nSamplingTypeIndex=7\r\n"
                            "[Export]\r\nText export since=not a date\r\n";
    MainWindowRig rig(ini);
    TMainForm& f = rig.Open();
    EXPECT_EQ(Settings(f).DBSize, 800000);
    // The replacement value must also reach the buffer manager. A refused 12 that still set its
    // block size would pass the check of the settings alone.
    EXPECT_EQ(kv::GlobalBufferManager->BlockSize, 800000);
    EXPECT_EQ(Settings(f).IBSize, 50000);
    EXPECT_EQ(Settings(f).AveDepth, 5);
    EXPECT_EQ(Settings(f).StopAfter, 30);
    EXPECT_EQ(Settings(f).Priority, 32);
    EXPECT_EQ(Settings(f).ComPort, 1);
    EXPECT_FLOAT_EQ(Settings(f).HoldOff, 100.0f);
    EXPECT_EQ(Settings(f).SamplingTypeIndex, 1);
    // A text that is no date-time silently gives 1900.0.
    EXPECT_DOUBLE_EQ(Settings(f).TextExportSince, 1900.0);
    // The keys after a bad one are read as usual: the simulated card runs.
    ASSERT_NE(Daq(f), nullptr);
    EXPECT_TRUE(Daq(f)->Found);
    const auto log = rig.ErrorLog();
    // The total of eight and the count of one for each of the eight keys belong together: between
    // them no key is reported twice and no other line is in the log.
    ASSERT_EQ(log.size(), 8u);
    for (const char* key : {"DBSize", "IBSize", "AveDepth", "StopAfter", "Priority", "ComPort", "HoldOff",
                            "SamplingTypeIndex"}) {
        int n = 0;
        // The pattern starts with the bracket and blank before the key and ends with the equals
        // sign, so a key is counted only under its full name, for example "] HoldOff = ".
        for (const std::string& l : log) n += l.find("] " + std::string(key) + " = ") != std::string::npos;
        EXPECT_EQ(n, 1) << key;
    }
}

TEST(MainWindow, SettingRulesOfTheTable)
{
    const std::string ini = "[General]\r\nNoOfTestChannels=5\r\nDataDir=/no/such/folder\r\nEnableAlgoDue=0\r\n"
                            "[RS485]\r\nUseAlgodue=1\r\n"
                            "[External events]\r\nEvent4Line=1\r\nEvent4Used=3\r\nEvent6Line=1\r\nEvent6Used=3\r\n";
    MainWindowRig rig(ini);
    TMainForm& f = rig.Open();
    EXPECT_EQ(Settings(f).TestChannelCount(), 64);
    EXPECT_EQ(f.DataFolder(), rig.Folder() + "/Data/");
    // The data file's name is built on the folder that was really taken, not on the refused one,
    // and the file name data must hold the same path.
    EXPECT_EQ(Data(f)->FileName, rig.Folder() + "/Data/Test.KVd");
    EXPECT_EQ(kv::GlobalFileNameData->FixedName, Data(f)->FileName);
    EXPECT_FALSE(Settings(f).AlgoDueOn());
    // Event 4 asked to be used, yet it ends up unused while its line number 3 is kept. It is
    // therefore also missing from the driver's external events, whose count is 0 below.
    EXPECT_FALSE(ExtEvents(f)[4]->Used);
    EXPECT_EQ(ExtEvents(f)[4]->Line, 3);
    // Event 6 is an output of the driver.
    ASSERT_NE(Daq(f), nullptr);
    EXPECT_EQ(Daq(f)->OutputEventCount, 1);
    EXPECT_EQ(Daq(f)->OutputEvents[0], ExtEvents(f)[6].get());
    EXPECT_EQ(Daq(f)->ExtEventCount, 0);
}

// The topmost row the trace of one colour reaches inside the plot.
int TopRowOf(const QImage& img, QRgb colour, const QRect& plot)
{
    // Rows are scanned from the top down, so the first hit is the highest point of the trace. The
    // mask drops the alpha byte, which may differ between the image and the colour. Without any
    // hit the result is -1. The bottom of a QRect is its top plus height minus one, so a plot from
    // 10 with height 100 is searched from row 10 to row 109.
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return y;
    return -1;
}

TEST(MainWindow, LivePreviewDrawsTheSimulatedSignalToItsScale)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    EXPECT_EQ(Session(f).MainMode, TMainMode::Measure);
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::ChannelSetup);
    EXPECT_EQ(f.MainPageName(), "ChannelSetup");
    Ui(f).DisplayScopeButton->click();
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    EXPECT_EQ(Session(f).Road.AcqState, TAcqState::Preview);
    EXPECT_EQ(f.MainPageName(), "Display");
    ASSERT_TRUE(f.IsTickRunning());
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    TScopeGraph* g = frame->Graph(1);
    // Waiting for more than 2000 valid samples makes sure that there is a signal to draw before
    // the first picture is taken. The wait gives up after 3 seconds.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Data(f)->UsedChannels.Count() > 0 && Data(f)->Channels[0]->ValidCount > 2000; }, 3000));
    kvtest::Pump(200);
    // A deep copy, since the graph goes on drawing into the same bitmap. Two copies 300 ms apart
    // must differ, which shows that the preview is moving.
    const QImage a = g->Bitmap.copy();
    kvtest::Pump(300);
    const QImage b = g->Bitmap.copy();
    EXPECT_NE(a, b);
    if (const char* dir = std::getenv("KV_PNG_DIR")) a.save(QString::fromLatin1(dir) + "/mainwindow_live.png");

    // Channel 0 alone in the graph, so its colour is its own; the topmost row
    // of its trace is where its largest sample lies on the axis of its range.
    TChannelData* ch = Data(f)->Channels[0];
    EXPECT_EQ(ch->FullScale, 65536);
    g->Channels.assign(1, ch);
    g->Initiate();
    kvtest::Pump(400);
    // The order matters: the thread is stopped first and the graph painted once more after it.
    // Otherwise new samples could arrive between the drawing and the search for the maximum, and
    // the picture and the number would belong to different data.
    ControllerThread(f)->StopTest();
    g->Paint();
    // The card's converter: 16 bits over the +-5 V input, whatever the
    // channel was told.
    float raw = -1e30f;
    // At most one block is searched, and no more than the samples that are valid. The loop takes n
    // ring positions ending at offset 0: with n = 400 they run from -399 to 0.
    const int n = std::min(Data(f)->BlockSize, ch->ValidCount.load());
    for (int k = -n + 1; k <= 0; ++k) raw = std::max(raw, ch->GetSampleValue(ch->RingIndex(k)));
    // Counts to volts: a raw maximum of 16384 gives 16384 * 10 / 65536 = 2.5 V. On the axis from
    // -5 to 5 that is (5 - 2.5) / 10, so a quarter of the plot height below its top edge is the
    // row expected further down.
    const double hi = raw * 10.0 / 65536.0;
    const double lo = g->YAxis->Min[1], top = g->YAxis->Max[1];
    EXPECT_DOUBLE_EQ(top, 5.0);
    EXPECT_DOUBLE_EQ(lo, -5.0);
    const QRect plot(g->PlotLeft, g->PlotTop, g->PlotRight - g->PlotLeft, g->PlotBottom - g->PlotTop);
    const int row = TopRowOf(g->Bitmap, ToQColor(TColor(ch->Color)).rgb(), plot);
    const int expected = g->PlotTop + int((top - hi) / (top - lo) * (g->PlotBottom - g->PlotTop));
    // The expected row is cut to a whole number and the drawn line has its own rounding, hence the
    // margin of 4 rows.
    EXPECT_NEAR(row, expected, 4) << "max " << hi << " V on " << lo << ".." << top;
    // A signal that reached the top of the axis would lie at the plot's edge whatever the scale,
    // and the comparison of rows would say little.
    EXPECT_LT(hi, top);
}

TEST(MainWindow, CtrlFAndEscapeToggleFullScreenAndF4OpensTheChannelPage)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    Ui(f).MeasureToolButton->click();
    Ui(f).DisplayScopeButton->click();
    ASSERT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(FullScreen(f));
    EXPECT_FALSE(Ui(f).MainCoolBar->isVisible());
    EXPECT_TRUE(f.windowTitle().isEmpty());
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(FullScreen(f));
    EXPECT_TRUE(Ui(f).MainCoolBar->isVisible());
    EXPECT_EQ(f.windowTitle().toStdString(), "Kestrovan");
    // In remote mode Ctrl+F and Escape do nothing.
    f.SetremonteMode(true);
    QTest::keyClick(&f, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(FullScreen(f));
    f.SetremonteMode(false);
    // Shift+F4 does nothing; F4 opens the channel page and stops the preview.
    QTest::keyClick(&f, Qt::Key_F4, Qt::ShiftModifier);
    // The page must still be the scaling page here, so that the change seen after the plain F4 is
    // the work of that key alone.
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::ChannelSetup);
    EXPECT_EQ(Session(f).Road.AcqState, TAcqState::Setup);
    EXPECT_FALSE(f.IsTickRunning());
    EXPECT_EQ(f.MainPageName(), "ChannelSetup");
}

// A right click in the plot opens the displays menu (the frame set's
// "Scope", in the first place, and "Full screen"); a right drag (both cursors on the cursor screen)
// opens nothing.
TEST(MainWindow, ARightClickOnTheGraphOpensTheDisplaysMenu)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    // The cursor page is chosen because a right drag has a meaning there. The drag and the click
    // below use the same button and the same starting point and differ only in the movement of 40
    // pixels.
    Ui(f).CursorsToolButton->click();
    ASSERT_EQ(Session(f).MeasurePage, TMeasurePage::Cursors);
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    TScopeGraph* g = frame->Graph(1);
    QWidget* view = frame->ViewOf(g);
    ASSERT_NE(view, nullptr);
    kvtest::Pump(100);
    const QPoint mid((g->PlotLeft + g->PlotRight) / 2, (g->PlotTop + g->PlotBottom) / 2);
    QTest::mouseClick(view, Qt::LeftButton, {}, mid);   // the graph is active
    QTest::mousePress(view, Qt::RightButton, {}, mid);
    QTest::mouseMove(view, mid + QPoint(40, 0));
    QTest::mouseRelease(view, Qt::RightButton, {}, mid + QPoint(40, 0));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QTest::mouseClick(view, Qt::RightButton, {}, mid);
    // The menu is waited for in the event loop instead of being checked at once. The assertion is
    // fatal because the steps below read and click the open menu.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return QApplication::activePopupWidget() == Ui(f).DisplaysPopupMenu; }, 2000));
    QStringList items;
    for (QAction* a : Ui(f).DisplaysPopupMenu->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Scope", "Full screen"}));
    Ui(f).DisplaysPopupMenu->grab().save(QString::fromStdString(kvtest::PngPath("displays_menu.png")));
    // The click goes to the rectangle of the "Full screen" entry itself, so the test takes the
    // user's way through the menu and does not trigger the action directly.
    QTest::mouseClick(Ui(f).DisplaysPopupMenu, Qt::LeftButton, {},
                      Ui(f).DisplaysPopupMenu->actionGeometry(Ui(f).Fullscreen1).center());
    EXPECT_TRUE(kvtest::PumpUntil([&] { return FullScreen(f); }, 2000));
    EXPECT_FALSE(Ui(f).MainCoolBar->isVisible());
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(FullScreen(f));
}

// The scale step of a channel whose range the grid cannot divide (beyond the
// single range) is reported under the button's name; nothing leaves the
// button's event.
TEST(MainWindow, AStepButtonThatFailsIsReportedUnderItsName)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    Ui(f).MeasureToolButton->click();
    Ui(f).DisplayScopeButton->click();
    ASSERT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    TScopeGraph* g = frame->Graph(1);
    ASSERT_GE(g->ChannelCount(), 1);
    // The step works on the selected channel of the graph, and the assertion above makes sure that
    // there is one to select.
    g->SelectedChannel = 1;
    // Each limit fits a float, whose largest value is about 3.4e38, but their distance does not:
    // 3.0e38 - (-3.0e38) = 6.0e38.
    g->YAxis->Max[1] = 3.0e38;
    g->YAxis->Min[1] = -3.0e38;
    QWidget* b = CommandsUi(f).ScopeScaleButton;
    // Three quarters of the way down is in the lower half of the button, the part whose handler is
    // named in the log line expected below.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() * 3 / 4));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() * 3 / 4));
    const std::vector<std::string> log = rig.ErrorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("in module \"MainForm.ScopeScaleButtonBottomMouseDown\""), std::string::npos) << log[0];
}

// The zoom zones beside the time axis change the zoom factor, and the zoom
// box shows it as the zoom buttons' steps do.
TEST(MainWindow, TheZoomZonesOfTheGraphShowTheirFactorInTheZoomBox)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    Ui(f).DisplayScopeButton->click();
    ASSERT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    // The preview is stopped so that only the two clicks can change the graph and the zoom box.
    ControllerThread(f)->StopTest();
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    TScopeGraph* g = frame->Graph(1);
    QWidget* view = frame->ViewOf(g);
    kvtest::Pump(100);
    ASSERT_FALSE(g->RightPanel->Text.empty());
    EXPECT_EQ(CommandsUi(f).ScopeZoomEdit->text().toStdString(), "1 x");
    // The zones are found from the panel's lower edge: 36 pixels above it the factor goes from 1
    // to 2, 10 pixels above it back to 1. A change in the panel's layout has to be followed here.
    const int x = g->RightPanel->Left + g->RightPanel->Width / 2;
    const int bottom = g->RightPanel->Top + g->RightPanel->Height;
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, bottom - 36));   // zoom in
    EXPECT_EQ(g->Zoom, 2);
    EXPECT_EQ(CommandsUi(f).ScopeZoomEdit->text().toStdString(), "2 x");
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, bottom - 10));   // zoom out
    EXPECT_EQ(g->Zoom, 1);
    EXPECT_EQ(CommandsUi(f).ScopeZoomEdit->text().toStdString(), "1 x");
}

TEST(MainWindow, ADisplayPageWithoutUsedChannelsLandsOnTheChannelPage)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    Ui(f).MeasureToolButton->click();
    // The flags are cleared behind the page's back, so the check has to come from the page change
    // itself. It refuses the trigger page with a message and leads back to where channels can be
    // chosen.
    for (TChannelData* ch : Data(f)->Channels) ch->Used = 0;
    f.ChangeMeasureMenu(TMeasurePage::Trigger);
    ASSERT_FALSE(rig.Boxes.empty());
    EXPECT_EQ(rig.Boxes.back(), "Please select at least one channel.");
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::ChannelSetup);
    EXPECT_TRUE(Ui(f).ChannelsToolButton->isChecked());
    EXPECT_FALSE(f.IsTickRunning());
}

TEST(MainWindow, AForcedErrorAppendsOneLogLineAndAReadOnlyLogEndsNothing)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    // Guarded takes the name to report and the work to run. An exception from the work ends there
    // and becomes a log line, the window title and the error label, so the test goes on after this
    // call.
    Guarded("Test.Forced", [] { throw Exception("forced"); });
    const auto log = rig.ErrorLog();
    ASSERT_EQ(log.size(), 1u);
    // regex_match has to fit the whole line, so nothing may stand before "Error:" or after the
    // time.
    EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(Error: forced in module "Test\.Forced" Date: \d\d\.\d\d\.\d{4} Time: \d\d:\d\d:\d\d)")))
        << log[0];
    EXPECT_EQ(f.windowTitle().toStdString(), "Kestrovan !!ERROR!!: forced in module \"Test.Forced\"");
    EXPECT_EQ(Ui(f).ErrMsgLabel->text(), f.windowTitle());
    // The permissions are replaced, not added to, which takes the write permission from everyone.
    // The second error then cannot be appended: the title reports the log file instead of "again",
    // and the log keeps its one line.
    std::filesystem::permissions(rig.Folder() + "/ErrorLog.txt", std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::group_read |
                                                                     std::filesystem::perms::others_read);
    Guarded("Test.Forced", [] { throw Exception("again"); });
    EXPECT_EQ(f.windowTitle().toStdString(), "!!ERROR!!: Can not write to ErrorLog.txt. File is write protected !");
    EXPECT_EQ(rig.ErrorLog().size(), 1u);
    // The program runs on.
    Ui(f).MeasureToolButton->click();
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::ChannelSetup);
}

TEST(MainWindow, ATakenRemotePortIsReportedOnceAndTheWindowIsMadeAllTheSame)
{
    // Port 0 lets the system pick a free port. This server holds it for the whole test, and the
    // same number is handed to the window with "/P", so the window's own attempt to listen must
    // fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    MainWindowRig rig({}, {"/P", std::to_string(taken.serverPort())});
    TMainForm& f = rig.Open();
    EXPECT_EQ(f.RemoteListeningPort(), 0);
    const auto log = rig.ErrorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot listen on port " + std::to_string(taken.serverPort()) + ": Address already in use"),
              std::string::npos)
        << log[0];
    // The port said once, not again in the listener's words.
    EXPECT_EQ(log[0].find("Cannot listen"), std::string::npos) << log[0];
    // Everything after the server's start was made: the value log name and
    // the export environment, and the measure snapshots before it.
    EXPECT_EQ(Session(f).LogFileName, f.DataFolder() + "temp.txt");
    // Fatal, because the next line reads the snapshot's size through this pointer.
    ASSERT_NE(Session(f).TriggerSnapshot, nullptr);
    EXPECT_GT(Session(f).TriggerSnapshot->GetSize(), 0);
    EXPECT_NE(Session(f).HeaderSnapshot, nullptr);
    EXPECT_NE(Session(f).FrameSnapshot, nullptr);
}

TEST(MainWindow, TheMeasureSnapshotsExistBeforeTheRemoteServerListens)
{
    MainWindowRig rig;
    // The port and the three snapshots are all there without a show, so they come from making the
    // window and not from its first activation.
    TMainForm& f = rig.Open(false);   // created, not yet shown
    EXPECT_GT(f.RemoteListeningPort(), 0);
    EXPECT_NE(Session(f).TriggerSnapshot, nullptr);
    EXPECT_NE(Session(f).FrameSnapshot, nullptr);
    EXPECT_NE(Session(f).HeaderSnapshot, nullptr);
}

TEST(MainWindow, SetScreenBeyondTheSetsLeavesNoFrame)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.SetScreen(0);
    ASSERT_NE(CurrentFrame(f), nullptr);
    // The pointer is kept because CurrentFrame gives null afterwards. The old frame is hidden, not
    // deleted, and can still be asked whether it is visible.
    TDisplayFrame* shown = CurrentFrame(f);
    f.SetScreen(5);
    EXPECT_EQ(CurrentFrame(f), nullptr);
    EXPECT_FALSE(shown->isVisible());
    f.SetScreen(-1);
    EXPECT_EQ(CurrentFrame(f), nullptr);
}

// The network client chosen in the hardware setup connects by itself at the
// first activation; when that fails, the hardware setup opens again.
TEST(MainWindow, AnAutomaticConnectionThatFailsOpensTheHardwareSetup)
{
    // Listening for a moment gets a free port number from the system. Once the probe is closed, a
    // connection to that port is refused.
    QTcpServer probe;   // a port nothing listens on
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    MainWindowRig rig;
    // The window stays hidden at first, since the connection is tried at the first activation. The
    // network driver, its host and port and the AutoConnect flag must all be set before show().
    TMainForm& f = rig.Open(false);
    DaqType(f) = kDaqNetwork;
    Session(f).ReplaceDriver(kDaqNetwork, true);
    ASSERT_NE(Daq(f), nullptr);
    TLiveClient* client = Daq(f)->LiveClient();
    ASSERT_NE(client, nullptr);
    client->Host = "127.0.0.1";
    client->Port = port;
    kv::LiveData->AutoConnect = true;
    const auto setups = [&] { return std::count(rig.Boxes.begin(), rig.Boxes.end(), "Hardware setup"); };
    // Only the difference counts, as the start may already have put a hardware setup box into the
    // list.
    const auto before = setups();
    f.show();
    EXPECT_TRUE(kvtest::PumpUntil([&] { return setups() == before + 1; }, 10000)) << setups() << " " << before;
}

// A setup file of the window's setup with the first channel's name given.
void WriteSetupFile(const std::string& file, const std::string& name0, TMainForm& m)
{
    // The name and the file name are changed only for the time of the writing and put back
    // afterwards, so two calls in a row on the same window do not affect each other.
    const std::string old = Data(m)->Channels[0]->Name, oldFile = Session(m).SetupFileName;
    Data(m)->Channels[0]->Name = name0;
    Session(m).SetupFileName = file;
    m.WriteSetupFile();
    Session(m).SetupFileName = oldFile;
    Data(m)->Channels[0]->Name = old;
}

TEST(MainWindow, TheAutoLoadSetupLoadsAgainFromTheTimerAndTheCommandLineFileWins)
{
    std::string autoFile, sFile;
    {
        // The files are made from a running window's data set.
        MainWindowRig maker;
        TMainForm& m = maker.Open();
        const std::string dir = QDir::currentPath().toStdString();
        autoFile = dir + "/kv_main_auto.KVs";
        sFile = dir + "/kv_main_s.KVs";
        WriteSetupFile(autoFile, "FromAuto", m);
        WriteSetupFile(sFile, "FromS", m);
    }
    struct Case {
        bool withS;
        int storingType;
        const char* expected;
    };
    // With storing type 0 the command line file wins over the AutoLoad file, and the AutoLoad file
    // is taken when there is no other. With storing type 1 neither is loaded, even with "/s", and
    // the channel keeps its default name "AI 0".
    for (const Case& c : {Case{false, 0, "FromAuto"}, Case{true, 0, "FromS"}, Case{true, 1, "AI 0"},
                          Case{false, 1, "AI 0"}}) {
        const std::string ini = "[AutoLoad]\r\nEnabled=1\r\nAutoStart=0\r\nFileName=" + autoFile +
                                "\r\n[Database]\r\nStoringType=" + std::to_string(c.storingType) + "\r\n";
        std::vector<std::string> args = {"/P", "0"};
        if (c.withS) args.insert(args.end(), {"/s", sFile});
        MainWindowRig rig(ini, args);
        TMainForm& f = rig.Open(false);
        f.show();   // the first activation, before the 10 ms timer fires
        EXPECT_EQ(Data(f)->Channels[0]->Name, c.expected) << c.withS << c.storingType;
        // The timer is started for storing type 0 with a command line file too. In that case it
        // fires without loading anything, as the name "Changed" shows below.
        EXPECT_EQ(Ui(f).StartTimer->isActive(), c.storingType == 0) << c.withS << c.storingType;
        // StartTimer loads the AutoLoad setup a second time, over what
        // changed since; never over a "/S" setup.
        Data(f)->Channels[0]->Name = "Changed";
        // 100 ms leaves ample time for the 10 ms timer to fire, and it must not be running again
        // after that.
        kvtest::Pump(100);
        EXPECT_EQ(Data(f)->Channels[0]->Name, c.withS || c.storingType != 0 ? "Changed" : "FromAuto")
            << c.withS << c.storingType;
        EXPECT_FALSE(Ui(f).StartTimer->isActive());
        // The first log entry is read only when the expectation fails, that is, when the log has
        // one, so the index is valid.
        EXPECT_TRUE(rig.ErrorLog().empty()) << rig.ErrorLog()[0];
    }
    std::filesystem::remove(autoFile);
    std::filesystem::remove(sFile);
}

TEST(MainWindow, AutoStartOpensThePreviewFromTheTimer)
{
    std::string autoFile;
    {
        MainWindowRig maker;
        TMainForm& m = maker.Open();
        autoFile = QDir::currentPath().toStdString() + "/kv_main_autostart.KVs";
        WriteSetupFile(autoFile, "Started", m);
    }
    MainWindowRig rig("[AutoLoad]\r\nEnabled=1\r\nAutoStart=1\r\nFileName=" + autoFile + "\r\n");
    TMainForm& f = rig.Open();
    // Nothing is clicked in this test, so the preview can only come from the start-up itself.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Session(f).Road.AcqState == TAcqState::Preview; }, 2000));
    EXPECT_EQ(Data(f)->Channels[0]->Name, "Started");
    EXPECT_TRUE(Ui(f).DisplayScopeButton->isChecked());
    // The measure mode's tool bar comes with the page.
    EXPECT_TRUE(Ui(f).OptionsToolBar->isVisible());
    EXPECT_TRUE(f.IsTickRunning());
    std::filesystem::remove(autoFile);
}

TEST(MainWindow, GeneralSettingsApplyWhatChangedWithoutReadingTheFileAgain)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    const std::string other = rig.Folder() + "/Other";
    std::filesystem::create_directory(other);
    // Values held in memory only: the next data file and the hold-off.
    Data(f)->FileName = rig.Folder() + "/Data/Mine.KVd";
    kv::GlobalTrigger->HoldOff = 55.0f;
    const int32_t depth = kv::GlobalCalcArray->HistorySize;
    // The timer is set before the dialog is opened, because the call below returns only when the
    // dialog closes. The timer fires inside the dialog's own event loop, fills in the three
    // changes and accepts them.
    QTimer::singleShot(100, [&] {
        auto* d = dynamic_cast<TDisplaySetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->StoreDirEdit->setText(QString::fromStdString(other));
        d->RightRadioButton->setChecked(true);
        d->HWTrigCheckBox->setChecked(false);
        d->accept();
    });
    f.DisplaySetup2Click();
    EXPECT_EQ(Session(f).MainMode, TMainMode::Empty);
    EXPECT_EQ(f.DataFolder(), other + "/");
    EXPECT_FALSE(kv::GlobalTrigger->HWTrig);
    EXPECT_TRUE(Settings(f).SettingsMenu);
    // The data folder has moved to "Other", but the file name still points into the old one.
    // Applying the settings by a full reload would have replaced it, and the hold-off of 55 as
    // well.
    EXPECT_EQ(Data(f)->FileName, rig.Folder() + "/Data/Mine.KVd");
    EXPECT_FLOAT_EQ(kv::GlobalTrigger->HoldOff, 55.0f);
    EXPECT_EQ(kv::GlobalCalcArray->HistorySize, depth);
    // The file is read while the window is still open, so these keys were written by accepting the
    // dialog and not by the close.
    const std::string v = IniValues(rig.Ini());
    EXPECT_NE(v.find("General\tDataDir\t" + other + "\n"), std::string::npos) << v;
    EXPECT_NE(v.find("General\tHWTrig\t0\n"), std::string::npos);
    EXPECT_NE(v.find("General\tSettingsMenu\t1\n"), std::string::npos);
    // An unchanged depth is not written.
    EXPECT_EQ(v.find("General\tAveDepth\t"), std::string::npos) << v;
}

} // namespace

namespace {

TEST(MainWindowLook, AnalysePagesShowTheirParts)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.resize(1000, 700);
    f.ChangeMainMenu(Ui(f).AnalyseToolButton, TMainMode::Analyse);
    f.ChangeAnalyseMenu(TAnalysePage::DataFiles);
    EXPECT_EQ(f.MainPageName(), "Analyse");
    kvtest::Pump(100);
    if (const char* dir = std::getenv("KV_PNG_DIR")) f.grab().save(QString::fromLatin1(dir) + "/mainwindow_analyse.png");
    f.ChangeAnalyseMenu(TAnalysePage::Export);
    EXPECT_EQ(f.MainPageName(), "Export");
    // The two kinds of export differ in what the page needs: the clipboard shows neither the
    // templates nor the file list, while the file export brings the list back.
    f.FlexProToolButtonClick(TExportKind::Clipboard);
    EXPECT_FALSE(Ui(f).TemplatesPanel->isVisible());
    EXPECT_FALSE(Ui(f).RecallFrame1->isVisible());
    f.FlexProToolButtonClick(TExportKind::File);
    EXPECT_TRUE(Ui(f).RecallFrame1->isVisible());
    kvtest::Pump(50);
    if (const char* dir = std::getenv("KV_PNG_DIR")) f.grab().save(QString::fromLatin1(dir) + "/mainwindow_export.png");
    Ui(f).MeasureToolButton->click();
    // Leaving the analysis must also switch the window's data back to the live set, not only
    // change the page.
    EXPECT_EQ(Data(f), kv::LiveScopeData);
    EXPECT_EQ(f.MainPageName(), "ChannelSetup");
}

} // namespace

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What reaches the far end of the module bus within ms.
std::string ReadBus(int fd, int ms)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[256];
    // Reading goes on for the full time even when bytes have come, so that anything sent too much
    // is caught as well and an empty result means silence for that long. The descriptor must be
    // non-blocking: otherwise read would wait for a byte and the end time would not be checked.
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        else ::usleep(2000);
    }
    return got;
}

TEST(MainWindow, TheFrontPanelLockSendsTheAddressInUpperCaseHex)
{
    int master = -1, slave = -1;
    termios t{};
    ::cfmakeraw(&t);
    // A pseudo terminal stands for the bus: the window opens the slave side by its name and the
    // test reads the master side. Raw mode keeps the terminal from changing or echoing bytes, so
    // the closing "\r" arrives as it was sent.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &t, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    {
        // The inner block ends the window's life before the two descriptors are closed, so the bus
        // does not vanish under an open port.
        MainWindowRig rig({}, {"/P", "0"}, ::ttyname(slave));
        TMainForm& f = rig.Open();
        ASSERT_TRUE(Modules(f)->PortOpen()) << (rig.Boxes.empty() ? "" : rig.Boxes.front());
        // Without emptying the line first, bytes from the start would stand before the command and
        // the exact comparison would fail.
        ReadBus(master, 50);   // what the activation sent
        TVoskModule m;
        m.ModuleType = 5;
        // Address 0x1a has to appear as "1A": the lock is sent as "##1AR1\r" and the release as
        // "##1AR0\r". A lower case "1a" or a decimal 26 would fail.
        m.Address = 0x1a;
        f.LockModule(&m, true);
        EXPECT_EQ(ReadBus(master, 150), "##1AR1\r");
        EXPECT_EQ(Modules(f)->TimeOut, 80);
        f.LockModule(&m, false);
        EXPECT_EQ(ReadBus(master, 150), "##1AR0\r");
        m.ModuleType = -2;   // no bus address
        f.LockModule(&m, true);
        // The address is still 0x1a, so it is the module type alone that keeps the command from
        // being sent.
        EXPECT_EQ(ReadBus(master, 150), "");
    }
    ::close(master);
    ::close(slave);
}

} // namespace
