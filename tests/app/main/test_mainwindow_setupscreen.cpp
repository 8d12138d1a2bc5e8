// The main window's setup screen and its channel and sampling commands on
// the simulated card: rows and live bars, the Used switch, the zero button,
// the file name, the channel popups, the rate list with a failed choice,
// the sweep limits, the averaging, the zoom limits and the cursor read-out.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DaqObjects/CommonDaq.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MainWindowRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/DScopeFrame.h"
#include "graphs/ScopeVControl.h"
#include "graphs/widgets/ChannelPanel.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/service/FillRackForm.h"
#include "modules/records/DaqModules.h"
#include "recall/FileNameData.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {


// Opens the window on the simulated card and switches it to the setup screen, the common start of
// the tests below. They act through the row widgets, the menus or the command handlers and then
// compare the data set, the driver and the shown text with each other. The sampling tests go on to
// the scope page with DisplayScopeButton, which also ends the setup screen's refresh. Handlers are
// called directly where a value is set in code, and live data is awaited by pumping events, since
// blocks arrive only while events run.
TMainForm& OpenSetupScreen(MainWindowRig& rig)
{
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    kvtest::Pump(50);
    return f;
}

} // namespace

TEST(SetupScreen, OneRowPerSimulatedChannelWhoseBarsMoveBetweenTwoGrabs)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    ASSERT_EQ(f.MainPageName(), "ChannelSetup");
    ASSERT_GT(Data(f)->Channels.Count(), 0);
    // The screen builds at most 64 rows: 8 channels give 8 rows, 100 channels would give 64.
    ASSERT_EQ(int(SetupUi(f).ChannelRows.size()), std::min(Data(f)->Channels.Count(), 64));
    for (int i = 0; i < int(SetupUi(f).ChannelRows.size()); ++i) {
        EXPECT_EQ(SetupUi(f).ChannelRows[size_t(i)]->NameEdit->text().toStdString(), Data(f)->Channels[i]->Name);
        EXPECT_EQ(SetupUi(f).ChannelRows[size_t(i)]->UsePanel->text().toStdString(), "Used");
    }
    ASSERT_TRUE(SetupUi(f).ShowTimer->isActive());
    ASSERT_TRUE(SetupScreen(f)->ModuleCheckThread != nullptr);
    QWidget* bar = SetupUi(f).ChannelRows[0]->MPanel;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Data(f)->Channels[0]->DisplayHigh > -9999.0; }, 3000));
    // The extra wait lets the bar be drawn from the first values, so that a later difference in
    // the picture is movement and not the first drawing.
    kvtest::Pump(150);
    const QImage a = bar->grab().toImage();
    // The simulated amplitude grows block by block: the bar moves.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return bar->grab().toImage() != a; }, 3000));
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_setupscreen.png")));
    // Leaving the screen ends the module check and the refresh.
    Ui(f).DisplayScopeButton->click();
    EXPECT_FALSE(SetupUi(f).ShowTimer->isActive());
    EXPECT_EQ(SetupScreen(f)->ModuleCheckThread, nullptr);
}

TEST(SetupScreen, TheUsedSwitchTheZeroButtonAndTheName)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    ASSERT_GE(SetupUi(f).ChannelRows.size(), 2u);
    TChannelPanel* row = SetupUi(f).ChannelRows[1];
    TChannelData* ch = Data(f)->Channels[1];
    QTest::mouseClick(row->UsePanel, Qt::LeftButton);
    EXPECT_EQ(ch->Used, 0);
    EXPECT_EQ(row->UsePanel->text().toStdString(), "Unused");
    // The switch must also take the channel out of the used list, not just clear its flag; -1
    // means it is not in there.
    EXPECT_EQ(Data(f)->UsedChannels.IndexOf(ch), -1);
    QTest::mouseClick(row->UsePanel, Qt::LeftButton);
    EXPECT_EQ(ch->Used, 1);
    EXPECT_EQ(row->UsePanel->text().toStdString(), "Used");

    // The zero button takes the last block's mean as the offset.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return ch->LastBlockMean != 0.0f; }, 3000));
    const float mean = ch->LastBlockMean;
    // Worked out before the click, while the old offset still holds. The mean is in the channel's
    // unit and Offset is kept in raw units, hence the conversion.
    const float expected = ch->ValueToRaw(mean);
    QTest::mouseClick(row->ZeroPanel, Qt::LeftButton);
    EXPECT_FLOAT_EQ(ch->Offset, expected);
    EXPECT_NE(ch->Offset, 0.0f);
    EXPECT_EQ(ch->GetModule()->ZeroApplied, 1);
    EXPECT_EQ(row->ZeroPanel->frameShadow(), QFrame::Sunken);
    // The right button undoes the zeroing: the offset returns to 0 and the panel is raised again.
    QTest::mouseClick(row->ZeroPanel, Qt::RightButton);
    EXPECT_FLOAT_EQ(ch->Offset, 0.0f);
    EXPECT_EQ(row->ZeroPanel->frameShadow(), QFrame::Raised);

    // A typed name is the channel's name.
    row->NameEdit->clear();
    // Sent key by key, so the edit reports each change as it does for a user.
    QTest::keyClicks(row->NameEdit, "Pressure");
    EXPECT_EQ(ch->Name, "Pressure");
}

TEST(SetupScreen, TheSetupButtonOpensTheChannelSetupFormAndTheModuleTheFillRackWizard)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    ASSERT_GE(SetupUi(f).ChannelRows.size(), 4u);
    TChannelData* shown = nullptr;
    std::string title;
    bool checkStopped = false;
    // Runs in place of showing the form. The state of the check and the timer is noted in here,
    // because the refresh is running again once the click has returned.
    SetupUi(f).ExecChannelSetupForm = [&](TChannelSetupForm& form) {
        shown = form.Logic().Channel;
        title = form.windowTitle().toStdString();
        checkStopped = SetupScreen(f)->ModuleCheckThread == nullptr && !SetupUi(f).ShowTimer->isActive();
        return 2;
    };
    QTest::mouseClick(SetupUi(f).ChannelRows[3]->SetupPanel, Qt::LeftButton);
    EXPECT_EQ(shown, Data(f)->Channels[3]);
    EXPECT_EQ(title, "Channel setup for channel 3");
    EXPECT_TRUE(checkStopped);
    EXPECT_TRUE(SetupUi(f).ShowTimer->isActive());
    // The bar's double click opens it too.
    shown = nullptr;
    // The pointer was cleared before, so only a new call of the hook can make it channel 1.
    QTest::mouseDClick(SetupUi(f).ChannelRows[1]->MPanel, Qt::LeftButton);
    EXPECT_EQ(shown, Data(f)->Channels[1]);

    // A double click on the module: the fill-rack wizard for that module,
    // the storing settings out of its way while it is open.
    int settingsHeight = -1;
    bool wizard = false;
    QTimer closer;
    // The double click blocks while the wizard is open, so this timer looks for a modal dialog
    // every 100 ms, measures the settings panel and then rejects the dialog. The height has to be
    // read before reject(), since the panel comes back when the wizard closes. The || keeps a
    // wizard once seen, should another dialog follow.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            wizard = wizard || dynamic_cast<TFillRackForm*>(d) != nullptr;
            settingsHeight = SetupUi(f).SettingsPanel->height();
            d->reject();
        }
    });
    closer.start(100);
    QTest::mouseDClick(SetupUi(f).ChannelRows[2]->ModuleNameLabel, Qt::LeftButton);
    closer.stop();
    EXPECT_TRUE(wizard);
    // The starting value -1 would pass too, so this counts together with the wizard flag, which is
    // set in the same branch as the height.
    EXPECT_LE(settingsHeight, 1);
    EXPECT_EQ(Modules(f)->CurrentModule, Data(f)->Channels[2]->GetModule());
    EXPECT_TRUE(SetupUi(f).ShowTimer->isActive());
    EXPECT_GT(SetupUi(f).SettingsPanel->height(), 1);
}

TEST(SetupScreen, AFileNameOfAnExistingFileTurnsRed)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    // DataFolder() ends in a slash, while the folder label compared below does not. The temporary
    // stream closes at the end of the statement, so the file exists before its name is typed.
    std::ofstream(f.DataFolder() + "taken.KVd") << "x";
    SetupUi(f).FileNameEdit->clear();
    QTest::keyClicks(SetupUi(f).FileNameEdit, "free");
    EXPECT_EQ(SetupUi(f).FileNameEdit->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(Data(f)->FileName, SetupUi(f).FileDirLabel->text().toStdString() + "/free.KVd");
    SetupUi(f).FileNameEdit->clear();
    QTest::keyClicks(SetupUi(f).FileNameEdit, "taken");
    EXPECT_EQ(SetupUi(f).FileNameEdit->palette().color(QPalette::Text), QColor(Qt::red));
    // The data set's name and the fixed name have to agree for a red name as well.
    EXPECT_EQ(kv::GlobalFileNameData->FixedName, Data(f)->FileName);
    // With multi-file naming the edit shows the next generated name; the
    // fixed name the user gave stays.
    const std::string fixed = kv::GlobalFileNameData->FixedName;
    kv::GlobalFileNameData->MultiFile = true;
    kv::GlobalFileNameData->Folder = f.DataFolder();
    // MultiFile and Folder were set behind the screen's back, so the edit has to be refreshed by
    // hand. The folder holds no generated file yet, which makes the number 0000.
    SetupScreen(f)->SetupFrameCopyFileName();
    EXPECT_EQ(SetupUi(f).FileNameEdit->text().toStdString(), "DATA_0000");
    EXPECT_EQ(kv::GlobalFileNameData->FixedName, fixed);
    kv::GlobalFileNameData->MultiFile = false;
    // Single naming is restored before the dialog is tried, so that its choice is not covered by a
    // generated name.
    SetupScreen(f)->SetupFrameCopyFileName();
    // The "..." dialog's choice becomes the data set's file name.
    Ui(f).SaveFileDialog = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        return f.DataFolder() + "chosen.KVd";
    };
    SetupUi(f).FileNameButton->click();
    // The edit shows the bare name, without folder and ending; the data set holds the full path.
    EXPECT_EQ(SetupUi(f).FileNameEdit->text().toStdString(), "chosen");
    EXPECT_EQ(Data(f)->FileName, f.DataFolder() + "chosen.KVd");
}

TEST(SetupScreen, CopyAndPasteAChannelAndSwitchACardOff)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    ASSERT_GE(Data(f)->Channels.Count(), 3);
    TChannelData* a = Data(f)->Channels[0];
    TChannelData* b = Data(f)->Channels[2];
    a->Unit = "bar";
    a->Scale = 3.0f;
    // The popup call tells the menu which channel it is for, so it comes before each trigger:
    // channel 0 is the source here and channel 2 the target below.
    Commands(f)->ChannelLabelContextPopup(0);
    // Nothing has been copied yet, so there is nothing to paste.
    EXPECT_FALSE(CommandsUi(f).PasteChannelSetupMenuItem->isEnabled());
    CommandsUi(f).CopyChannelSetupMenuItem->trigger();
    Commands(f)->ChannelLabelContextPopup(2);
    EXPECT_TRUE(CommandsUi(f).PasteChannelSetupMenuItem->isEnabled());
    CommandsUi(f).PasteChannelSetupMenuItem->trigger();
    EXPECT_EQ(b->Unit, "bar");
    EXPECT_FLOAT_EQ(b->Scale, 3.0f);
    // The card frame's menu switches all its channels off and on again.
    ASSERT_FALSE(CardSetupFrames(f).empty());
    // No menu is really opened over the frame, so the card that the two menu entries act on is set
    // by hand.
    PopupCardFrame(f) = CardSetupFrames(f)[0];
    Ui(f).DeselectAllChMenuItem->trigger();
    EXPECT_EQ(Data(f)->UsedChannels.Count(), 0);
    EXPECT_EQ(SetupUi(f).ChannelRows[0]->UsePanel->text().toStdString(), "Unused");
    Ui(f).SelectAllChMenuItem->trigger();
    EXPECT_EQ(Data(f)->UsedChannels.Count(), Data(f)->Channels.Count());
}

TEST(Sampling, TheRateListSetsTheRateAFailedChoiceKeepsTheDriversRate)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    Ui(f).DisplayScopeButton->click();
    ASSERT_TRUE(f.IsTickRunning());
    kvtest::Pump(200);
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_preview.png")));
    QComboBox* box = CommandsUi(f).LiveSampleRateComboBox;
    ASSERT_GT(box->count(), 4);
    EXPECT_EQ(box->itemText(0).toStdString(), "Custom");
    // The list shows intervals (sampling type 1 is the default): 10 kHz is "0.1 m".
    const int tenK = box->findData(10000);
    // Rules out both -1, the rate not being in the list, and 0, the "Custom" entry.
    ASSERT_GE(tenK, 1);
    EXPECT_EQ(box->itemText(tenK).toStdString(), CommandsUi(f).SamplingTypeComboBox->currentIndex() == 1 ? "0.1 m" : "10 k");
    box->setCurrentIndex(tenK);
    Commands(f)->LiveSampleRateComboBoxChange();
    EXPECT_EQ(Data(f)->SampleRate, 10000);
    EXPECT_TRUE(f.IsTickRunning());
    // The step buttons move along the list.
    Commands(f)->SampleRateScopeButtonMouseDown(+1);
    EXPECT_EQ(Data(f)->SampleRate, box->itemData(tenK + 1).toInt());
    // A driver the data set cannot serve: the rate stays what the driver
    // runs at, and the user is told.
    const int32_t channels = Daq(f)->ChannelCount;
    // One channel more than the data set holds makes the next choice fail.
    Daq(f)->ChannelCount = Data(f)->Channels.Count() + 1;
    // Differs from the 10000 chosen next, so the last check can tell the driver's rate from the
    // requested one.
    Daq(f)->ActualRate = 20000;
    box->setCurrentIndex(tenK);
    // Called directly, so that the exception reaches the test instead of passing through Qt's
    // event handling.
    EXPECT_THROW(Commands(f)->LiveSampleRateComboBoxChange(), Exception);
    EXPECT_EQ(Data(f)->SampleRate, 20000);
    // The driver gets its real channel count back before the window is closed.
    Daq(f)->ChannelCount = channels;
}

TEST(Sampling, SweepsOutsideTheAllowedRangeAreRefused)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    Ui(f).DisplayScopeButton->click();
    QComboBox* box = CommandsUi(f).LiveTraceSizeComboBox;
    const int32_t before = Data(f)->BlockSize;
    const auto type = [&](const char* text) {
        // Typing passes through each shorter text: "1" and "10" are out of range, "100" is the
        // first one accepted on the way to "100000".
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), QString::fromLatin1(text));
    };
    // Each change of the text counts, as the user types it.
    const auto set = [&](const char* text) {
        // The text goes in as a whole: typed key by key, "100001" would pass through 100, 1000 and
        // 10000, which are allowed and would change BlockSize before the refusal.
        box->lineEdit()->setText(QString::fromLatin1(text));
        Commands(f)->LiveTraceSizeComboBoxChange();
    };
    // 99 and 100001 lie one step outside the limits 100 and 100000, which are themselves accepted
    // below; the other two are not numbers. A refused text turns red and leaves the sweep as it
    // was.
    for (const char* bad : {"99", "100001", "abc", ""}) {
        set(bad);
        EXPECT_EQ(Data(f)->BlockSize, before) << bad;
        EXPECT_EQ(box->lineEdit()->palette().color(QPalette::Text), QColor(255, 0, 0)) << bad;
    }
    type("100000");
    EXPECT_EQ(Data(f)->BlockSize, 100000);
    EXPECT_EQ(kv::LiveBlockSize, 100000);
    type("100");
    EXPECT_EQ(Data(f)->BlockSize, 100);
    EXPECT_EQ(box->lineEdit()->palette().color(QPalette::Text), QColor(0, 255, 0));
    // The preview time list chooses the same sweep.
    CommandsUi(f).PreviewTimeComboBox->setCurrentIndex(1);
    Commands(f)->PreviewTimeComboBoxChange();
    EXPECT_EQ(Data(f)->BlockSize, 1000);
    // The graph's span follows the sweep.
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    // The span is in milliseconds: samples times 1000 over the rate, so 1000 samples at 10000 per
    // second span 100 ms.
    EXPECT_DOUBLE_EQ(frame->Graph(1)->XAxis->Span, 1000.0 * 1000.0 / Data(f)->SampleRate);
}

TEST(Sampling, AnAveragingChosenLeavesTheReviewPanelHidden)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    Ui(f).DisplayScopeButton->click();
    QComboBox* box = CommandsUi(f).AverageComboBox;
    ASSERT_TRUE(box->isVisible());
    // Chosen from the keyboard (the list's own activation), the tick running
    // and stopped: the averaging is taken, the review panel stays hidden.
    for (const bool running : {true, false}) {
        // The running round comes first, because the tick is not started again after this stop.
        if (!running) ControllerThread(f)->StopTest();
        ASSERT_EQ(f.IsTickRunning(), running);
        // Back to the first entry, so that each Down key moves one on; the second round would
        // otherwise start at the end of the list, where Down changes nothing.
        box->setCurrentIndex(0);
        for (int i = 1; i < box->count(); ++i) {
            QTest::keyClick(box, Qt::Key_Down);
            ASSERT_EQ(box->currentIndex(), i);
            // The count equals the entry's position in the list, whatever its text says.
            EXPECT_EQ(kv::GlobalCalcArray->AverageCount, i) << box->currentText().toStdString();
            EXPECT_FALSE(CommandsUi(f).ReviewPanel->isVisible()) << box->currentText().toStdString() << (running ? " running" : " stopped");
        }
    }
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_averaging.png")));
}

TEST(Sampling, ZoomStopsAtItsLimitsAndTheCursorReadOutFollows)
{
    MainWindowRig rig;
    TMainForm& f = OpenSetupScreen(rig);
    Ui(f).DisplayScopeButton->click();
    // With the tick stopped, no new block changes the graph between the zoom steps.
    ControllerThread(f)->StopTest();
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    TScopeGraph* g = frame->Graph(1);
    const int64_t record = g->GetShownSamples(1);
    ASSERT_GE(record, 100);
    // Far more steps than the zoom has levels, so the limit is surely met and pressed against.
    for (int i = 0; i < 40; ++i)
        Commands(f)->ZoomScopeButtonRightMouseDown();
    EXPECT_GE(g->GetShownSamples(g->Zoom), 100);
    // With the check above, this fixes where zooming in ends: at least 100 samples stay shown, and
    // doubling once more would show fewer. If a zoom of 8 shows 125 of 1000 samples, 16 would show
    // about 62, so 8 passes, while 4 could still be doubled.
    EXPECT_LT(g->GetShownSamples(g->Zoom * 2), 100);
    EXPECT_EQ(CommandsUi(f).ScopeZoomEdit->text().toStdString(), std::to_string(g->Zoom) + " x");
    for (int i = 0; i < 40; ++i)
        Commands(f)->ZoomScopeButtonLeftMouseDown();
    EXPECT_EQ(g->Zoom, 1);
    // Zooming out must not leave the view starting before the record.
    EXPECT_GE(g->PosFraction, 0.0f);
    EXPECT_EQ(CommandsUi(f).ScopeZoomEdit->text().toStdString(), "1 x");
    // Cursors 10 % and 60 % of a 100 ms span apart: 50 ms, 20 Hz.
    g->XAxis->Span = 100.0;
    // Positions count in 1/100000 of the span: 10000 is 10 ms and 60000 is 60 ms here. The 50 ms
    // between them give 1000 / 50 = 20 Hz.
    g->C1Line->Position = 10000;
    g->C2Line->Position = 60000;
    // The lines were moved in code, so the read-out is asked to update itself.
    Commands(f)->ShowSamplingInfo();
    EXPECT_EQ(CommandsUi(f).SDeltaTLabel->text().toStdString(), "50 ms");
    EXPECT_EQ(CommandsUi(f).SDeltaFLabel->text().toStdString(), "20 Hz");
}
