// The record road in the main window on the simulated card: Record ends in
// Analyse with the stored file shown, Abort, the file-exists dialog,
// multi-file naming with auto-rearm, what a running recording refuses, a
// start that fails, and the end of a recording that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <filesystem>
#include <set>

#include <sys/resource.h>

#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHFillIn.h"
#include "GlobalHeader/GHDesigner.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/Streams.h"
#include "RecordRig.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/DScopeFrame.h"
#include "recall/FileExistsUnit.h"
#include "recall/FileListView.h"
#include "recall/FileNameData.h"
#include "recall/MultiFileUnit.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace fs = std::filesystem;

namespace {

class RecordRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = &rig.Open();
        f->resize(1100, 760);
        for (int i = 0; i < Data(*f)->Channels.Count(); ++i) used.push_back(Data(*f)->Channels[i]->Used);
        kvtest::SetUpRecord(*f, 2);
        // A fresh program: one file name, nothing answered.
        GlobalFileNameData->MultiFile = false;
        Session(*f).Road.AutoRearm = 0;
        Session(*f).Road.NeverAskOverwrite = false;
        Session(*f).Road.HeaderAnswered = false;
        Ask(false, false);
    }
    void TearDown() override
    {
        // The store engine and the data sets outlive the window: the next
        // test starts with no recording, on the live data set.
        f->EndRecordingForExit();
        f->SelectDataSet(true);
        for (int i = 0; i < Data(*f)->Channels.Count() && i < int(used.size()); ++i) Data(*f)->Channels[i]->Used = used[size_t(i)];
        GlobalFileNameData->MultiFile = false;
        GlobalFileNameData->FixedName = "Test";
    }
    // The header's options, also in the header copy the dialogs start from.
    void Ask(bool atStart, bool atEnd)
    {
        GlobalHeaderData->General.AskAtStart = atStart;
        GlobalHeaderData->General.AskAtEnd = atEnd;
        StoreHeaderToWorkingCopy(*GlobalHeaderData, *Session(*f).HeaderSnapshot);
    }
    std::string Default() const { return f->DataFolder() + "Test.KVd"; }
    void Record() { Ui(*f).RecordToolButton->click(); }

    MainWindowRig rig;
    TMainForm* f = nullptr;
    std::vector<uint8_t> used;
};

TEST_F(RecordRoad, RecordEndsInAnalyseWithTheStoredFileShown)
{
    Record();
    EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    EXPECT_EQ(Session(*f).Road.Recording, 1);
    EXPECT_EQ(f->MainPageName(), "Store");
    EXPECT_FALSE(Ui(*f).RecordToolButton->isEnabled());
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    const std::string file = Default();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(LoadEngine2(*f)->FileName, file);
    EXPECT_EQ(Session(*f).Road.LastStoredFile, file);
    EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Idle);
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_EQ(LiveScopeData->Storing, 0);
    EXPECT_EQ(Data(*f), AnalyseScopeData);
    EXPECT_EQ(f->MainPageName(), "Display");
    EXPECT_TRUE(Ui(*f).CursorsToolButton->isChecked());
    EXPECT_EQ(f->windowTitle().toStdString(), "Kestrovan - Datafile: Test.KVd");
    EXPECT_EQ(Ui(*f).RecordToolButton->text().toStdString(), "Rearm");
    // The opened record: two channels, the samples of the whole record.
    EXPECT_EQ(Data(*f)->UsedChannels.Count(), 2);
    EXPECT_EQ(AnalyseUi(*f).InfoChCountLabel->text().toStdString(), "2");
    const int32_t pre = kvtest::PreSamples(*f), total = kvtest::TotalSamples(*f);
    EXPECT_EQ(kvtest::CheckRecord(file, pre, total), "ok channels 2 blocks " + std::to_string(kvtest::RecordBlocks(total)));
    // The overview strip shows the record's first used channel.
    ASSERT_EQ(Overview(*f)->Channels.size(), 1u);
    EXPECT_EQ(Overview(*f)->Channels[0], Data(*f)->UsedChannels[0]);
    // Nothing was logged.
    EXPECT_TRUE(rig.ErrorLog().empty());
    if (const char* dir = std::getenv("KV_PNG_DIR")) f->grab().save(QString::fromLatin1(dir) + "/record_analyse.png");
}

// The length typed on the channel page need not be whole blocks of 400: the
// record runs on to the end of its last block, the file holds every sample
// asked for and its times say the blocks stored, the opened record spans
// them all, and the channel page keeps the length the user typed.
TEST_F(RecordRoad, EverySampleAskedForIsStoredWhateverTheLength)
{
    struct Case {
        const char* rateKHz;
        const char* lengthMs;
        const char* preMs;
        int channels;
        int32_t rate, pre, samples, blocks;
    };
    const Case cases[] = {
        {"1", "1000", "500", 8, 1000, 500, 1000, 3},
        {"10", "150", "50", 8, 10000, 500, 1500, 4},
        {"10", "100", "25", 4, 10000, 250, 1000, 3},
        {"10", "400", "100", 4, 10000, 1000, 4000, 10},   // whole blocks
    };
    Session(*f).Road.NeverAskOverwrite = true;
    const auto type = [](QLineEdit* e, const char* text) {
        e->selectAll();
        QTest::keyClicks(e, text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lengthMs) + " ms at " + c.rateKHz + " kHz");
        Ui(*f).MeasureToolButton->click();
        ASSERT_EQ(Session(*f).MeasurePage, TMeasurePage::ChannelSetup);
        TCardSetupFrame* card = CardSetupFrames(*f).at(0);
        type(card->SampleRateEdit, c.rateKHz);
        type(card->RecLengthTimeEdit, c.lengthMs);
        type(card->PreTimeEdit, c.preMs);
        kvtest::SetUpRecord(*f, c.channels, {kvtest::FirstGroup(*f)->PreTrigTime, kvtest::FirstGroup(*f)->PostTrigTime});
        ASSERT_EQ(kvtest::FirstGroup(*f)->GetSampleRate(), c.rate);
        Record();
        ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
        EXPECT_EQ(kvtest::CheckRecord(Default(), c.pre, c.samples),
                  "ok channels " + std::to_string(c.channels) + " blocks " + std::to_string(c.blocks));
        // The record opened for analysis reaches to the end of its last block.
        auto* g = dynamic_cast<TScopeChannelGroup*>(Data(*f)->Groups[0]);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(Data(*f), AnalyseScopeData);
        EXPECT_FLOAT_EQ(g->PreTrigTime + g->PostTrigTime, float(c.blocks * 400.0 / c.rate * 1000.0));
        EXPECT_GE(Data(*f)->UsedChannels[0]->ValidCount, c.blocks * 400);
        // Back on the channel page: the length and times the user set.
        Ui(*f).MeasureToolButton->click();
        EXPECT_EQ(card->RecLengthTimeEdit->text().toStdString(), c.lengthMs);
        EXPECT_EQ(card->PreTimeEdit->text().toStdString(), c.preMs);
        EXPECT_FLOAT_EQ(kvtest::FirstGroup(*f)->PreTrigTime + kvtest::FirstGroup(*f)->PostTrigTime,
                        std::stof(c.lengthMs));
    }
    TCardSetupFrame* card = CardSetupFrames(*f).at(0);
    type(card->SampleRateEdit, "10");
    type(card->RecLengthTimeEdit, "200");
    type(card->PreTimeEdit, "100");
}

TEST_F(RecordRoad, AbortDeletesTheFileClearsTheFlagAndASecondRecordWorks)
{
    kvtest::SetUpRecord(*f, 2, {100.0f, 20000.0f});
    Record();
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    const std::string file = Default();
    ASSERT_TRUE(fs::exists(file));
    kvtest::Pump(300);
    Ui(*f).AbortButton->click();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Session(*f).Road.Recording, 0);
    EXPECT_EQ(Data(*f)->Storing, 0);
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Measure);
    EXPECT_EQ(Session(*f).MeasurePage, TMeasurePage::ChannelSetup);
    EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Setup);
    EXPECT_EQ(f->MainPageName(), "ChannelSetup");
    EXPECT_TRUE(Ui(*f).RecordToolButton->isEnabled());
    EXPECT_TRUE(Ui(*f).DisplaySetup2->isEnabled());
    // The road is open again.
    kvtest::SetUpRecord(*f, 1);
    Session(*f).Road.NeverAskOverwrite = true;
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_THAT(kvtest::CheckRecord(file, kvtest::PreSamples(*f), kvtest::TotalSamples(*f)), ::testing::StartsWith("ok channels 1"));
}

// The storing panel of the status line follows the cards through the
// record, not the "Stopped " left by the display page Record came from.
TEST_F(RecordRoad, TheStatusLineShowsTheCardStateWhileRecording)
{
    kvtest::SetUpRecord(*f, 2, {100.0f, 20000.0f});
    Ui(*f).MeasureToolButton->click();
    f->ChangeMeasureMenu(TMeasurePage::Scaling);
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Preview);
    Record();
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    std::set<std::string> seen;
    const auto shown = [&] {
        seen.insert(Ui(*f).StoringInfoPanel->text().toStdString());
        return seen.count("Acquiring posttrigger ") > 0;
    };
    EXPECT_TRUE(kvtest::PumpUntil(shown, 10000)) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.count("Stopped "), 0u) << ::testing::PrintToString(seen);
    const std::set<std::string> states{"Preparing system ", "Acquiring pretrigger ", "Waiting for trigger ",
                                       "Acquiring posttrigger "};
    for (const std::string& s : seen) EXPECT_EQ(states.count(s), 1u) << s;
    f->grab().save(QString::fromStdString(kvtest::PngPath("record_status.png")));
    Ui(*f).AbortButton->click();
    EXPECT_EQ(Ui(*f).StoringInfoPanel->text().toStdString(), "Stopped ");
    // A record that ends says so.
    kvtest::SetUpRecord(*f, 2);
    Session(*f).Road.NeverAskOverwrite = true;
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(Ui(*f).StoringInfoPanel->text().toStdString(), "Acquisition done ");
}

TEST_F(RecordRoad, AnExistingFileAsksAndNeverAskAgainHoldsUntilTheProgramEnds)
{
    kvtest::WriteText(Default(), "an older file");
    int asked = 0;
    Ui(*f).ExecFileExistsDialog = [&](TFileExistsForm&) {
        ++asked;
        return int(QDialog::Rejected);
    };
    Record();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Measure);
    EXPECT_EQ(Session(*f).Road.Recording, 0);
    EXPECT_EQ(kvtest::ReadAll(Default()), "an older file");
    // "Another name", confirmed: that name is the file stored into.
    Ui(*f).ExecFileExistsDialog = [&](TFileExistsForm& d) {
        ++asked;
        d.show();
        d.UseAnotherNameRadioButton->click();
        d.FileNameEdit->setText(QStringLiteral("Other"));
        d.AlwaysOverwriteCheckBox->setChecked(false);
        d.hide();
        return int(QDialog::Accepted);
    };
    Record();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(Session(*f).Road.LastStoredFile, f->DataFolder() + "Other.KVd");
    EXPECT_EQ(kvtest::ReadAll(Default()), "an older file");
    // Overwrite with "Never ask again": no question any more.
    Ui(*f).MeasureToolButton->click();
    Ui(*f).ExecFileExistsDialog = [&](TFileExistsForm& d) {
        ++asked;
        d.show();
        d.OverwriteRadioButton->click();
        d.AlwaysOverwriteCheckBox->setChecked(true);
        d.hide();
        return int(QDialog::Accepted);
    };
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(Session(*f).Road.NeverAskOverwrite);
    Ui(*f).MeasureToolButton->click();
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(asked, 3);
}

TEST_F(RecordRoad, MultiFileWithAutoRearmStoresConsecutiveFiles)
{
    Ui(*f).MeasureToolButton->click();
    SetupUi(*f).MultiFileCheckBox->click();
    ASSERT_TRUE(GlobalFileNameData->MultiFile);
    EXPECT_EQ(SetupUi(*f).FileNameEdit->text().toStdString(), "DATA_0000");
    EXPECT_FALSE(SetupUi(*f).FileNameEdit->isEnabled());
    SetupUi(*f).AutoRearmCB->click();
    ASSERT_EQ(Session(*f).Road.AutoRearm, 1);
    std::vector<std::string> started;
    Record();
    started.push_back(GlobalStoreEngine->FileName);
    // Each rearm starts the next file at once; the flag stays set throughout.
    while (started.size() < 3) {
        ASSERT_TRUE(kvtest::PumpUntil([&] { return GlobalStoreEngine->FileName != started.back(); }, 10000));
        EXPECT_EQ(Session(*f).Road.Recording, 1);
        EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
        started.push_back(GlobalStoreEngine->FileName);
    }
    Session(*f).Road.AutoRearm = 0;
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(LoadEngine2(*f)->FileName, started.back());
    for (int i = 0; i < 3; ++i) {
        const std::string want = f->DataFolder() + "DATA_000" + std::to_string(i) + ".KVd";
        EXPECT_EQ(started[size_t(i)], want);
        EXPECT_THAT(kvtest::CheckRecord(want, kvtest::PreSamples(*f), kvtest::TotalSamples(*f)), ::testing::StartsWith("ok channels 2"))
            << want;
    }
}

TEST_F(RecordRoad, ACancelledRearmGoesToAnalyseWithTheLastStoredFile)
{
    Session(*f).Road.AutoRearm = 1;
    Ask(true, false);
    int shown = 0;
    AnalyseUi(*f).ExecHeaderDialog = [&](TContainerForm&) { return ++shown == 1 ? kFillInOK : kFillInCancel; };
    Session(*f).Road.NeverAskOverwrite = true;
    Record();
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    // The rearm asks again (the end of a recording clears the answer) and
    // is cancelled.
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f)) << "asked " << shown;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(LoadEngine2(*f)->FileName, Session(*f).Road.LastStoredFile);
    EXPECT_TRUE(fs::exists(Session(*f).Road.LastStoredFile));
}

TEST_F(RecordRoad, ARunningRecordingRefusesWhatWouldLeaveIt)
{
    kvtest::SetUpRecord(*f, 2, {100.0f, 1500.0f});
    Record();
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    // Closing shows "DataStored" and the window stays.
    rig.Boxes.clear();
    EXPECT_FALSE(f->close());
    kvtest::Pump(100);
    ASSERT_EQ(rig.Boxes.size(), 1u);
    EXPECT_EQ(rig.Boxes[0], "Data is being stored. Please stop the acquisition before exiting.");
    EXPECT_TRUE(f->isVisible());
    // F4, the mode switches and the menus change nothing.
    QTest::keyClick(f, Qt::Key_F4);
    f->ChangeMainMenu(Ui(*f).MeasureToolButton, TMainMode::Measure);
    f->ChangeAnalyseMenu(TAnalysePage::ChannelTable);
    f->ChangeMeasureMenu(TMeasurePage::ChannelSetup);
    Ui(*f).DisplaySetup2->trigger();
    Ui(*f).NewsetupItem->trigger();
    for (QAction* a : Ui(*f).RecentMenus) a->trigger();
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Record);
    EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    EXPECT_EQ(f->MainPageName(), "Store");
    for (QAction* a : Ui(*f).SystemPopupMenu->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_FALSE(Ui(*f).NewsetupItem->isEnabled());
    EXPECT_TRUE(Ui(*f).Exit2->isEnabled());
    // The recording completes and its file is good.
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    const kvtest::RecordTimes t{100.0f, 1500.0f};
    EXPECT_THAT(kvtest::CheckRecord(Default(), kvtest::PreSamples(*f, t), kvtest::TotalSamples(*f, t)), ::testing::StartsWith("ok channels 2"));
    EXPECT_TRUE(Ui(*f).DisplaySetup2->isEnabled());
    EXPECT_TRUE(Ui(*f).GHDesignItem->isEnabled());
}

TEST_F(RecordRoad, EndingTheProgramDuringARecordingKeepsAClosedFile)
{
    kvtest::SetUpRecord(*f, 2, {100.0f, 20000.0f});
    Record();
    ASSERT_EQ(Session(*f).Road.AcqState, TAcqState::Store);
    kvtest::Pump(200);
    f->EndRecordingForExit();
    EXPECT_EQ(Session(*f).Road.Recording, 0);
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_TRUE(f->close());
    // Nothing of the record was stored yet: the header streams in a closed file.
    EXPECT_EQ(kvtest::CheckRecord(Default(), 0, 0, "--cut"), "ok channels 2 blocks 0");
}

// A file-size limit met while storing (a real one, for this process): the
// record is cut, not shown as if whole.
TEST_F(RecordRoad, ARecordCutShortByTheFileSizeLimitEndsInMeasureWithOneBox)
{
    // 8 channels of 3.1 s: about 500 KB, the limit 300 KiB.
    kvtest::SetUpRecord(*f, 8, {100.0f, 3000.0f});
    Session(*f).Road.AutoRearm = 1;   // no rearm runs into the same wall
    const size_t boxes = rig.Boxes.size();
    struct Limit {
        rlimit old{};
        void (*oldHandler)(int) = nullptr;
        Limit()
        {
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit low = old;
            low.rlim_cur = 300 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &low);
        }
        ~Limit()
        {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    {
        Limit limit;
        Record();
        ASSERT_TRUE(kvtest::PumpUntil([&] { return !Session(*f).Road.Recording && Session(*f).Road.AcqState != TAcqState::Store; }, 20000));
    }
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Measure);
    EXPECT_EQ(f->MainPageName(), "ChannelSetup");
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_THAT(Session(*f).Road.LastRecordFailure, ::testing::HasSubstr("File too large"));
    ASSERT_EQ(rig.Boxes.size(), boxes + 1);
    EXPECT_THAT(rig.Boxes.back(), ::testing::HasSubstr("The recording was cut short: "));
    EXPECT_THAT(rig.Boxes.back(), ::testing::HasSubstr(Default()));
    EXPECT_THAT(rig.Boxes.back(), ::testing::HasSubstr("File too large"));
    // Closed, and every block stored before the limit reads back.
    const std::string r = kvtest::CheckRecord(Default(), kvtest::PreSamples(*f, {100.0f, 3000.0f}),
                                              kvtest::TotalSamples(*f, {100.0f, 3000.0f}), "--cut");
    EXPECT_THAT(r, ::testing::StartsWith("ok channels 8 blocks "));
    EXPECT_GT(std::stoi(r.substr(r.rfind(' ') + 1)), 0) << r;
    // The next recording is whole again.
    Session(*f).Road.AutoRearm = 0;
    Session(*f).Road.NeverAskOverwrite = true;
    kvtest::SetUpRecord(*f, 2);
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_TRUE(Session(*f).Road.LastRecordFailure.empty());
}

TEST_F(RecordRoad, AStartThatFailsIsUndoneAndTheNextOneWorks)
{
    const std::string data = f->DataFolder();
    {
        kvtest::ReadOnlyFolder ro(data.substr(0, data.size() - 1));
        if (!ro.Effective()) GTEST_SKIP() << "no way to make a folder read-only here";
        const size_t boxes = rig.Boxes.size();
        Record();
        EXPECT_EQ(Session(*f).Road.Recording, 0);
        EXPECT_EQ(Session(*f).Road.AcqState, TAcqState::Setup);
        EXPECT_EQ(Session(*f).MainMode, TMainMode::Measure);
        EXPECT_EQ(f->MainPageName(), "ChannelSetup");
        EXPECT_EQ(Data(*f)->Storing, 0);
        EXPECT_EQ(Data(*f)->Mode, dmIdle);
        EXPECT_FALSE(GlobalStoreEngine->IsStoring());
        EXPECT_TRUE(Ui(*f).RecordToolButton->isEnabled());
        EXPECT_TRUE(Ui(*f).DisplaySetup2->isEnabled());
        EXPECT_FALSE(Ui(*f).GetDataTimer->isActive());
        const auto log = rig.ErrorLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("Test.KVd"), std::string::npos) << log[0];
        // One box, naming the file and the system's reason.
        ASSERT_EQ(rig.Boxes.size(), boxes + 1);
        EXPECT_THAT(rig.Boxes.back(), ::testing::HasSubstr("Cannot create file " + Default() + ": "));
        EXPECT_THAT(rig.Boxes.back(), ::testing::AnyOf(::testing::HasSubstr("Operation not permitted"),
                                                   ::testing::HasSubstr("Permission denied")));
        EXPECT_TRUE(Ui(*f).MeasureToolButton->isChecked());
        EXPECT_FALSE(Ui(*f).RecordToolButton->isDown() || Ui(*f).RecordToolButton->isChecked());
    }
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_THAT(kvtest::CheckRecord(Default(), kvtest::PreSamples(*f), kvtest::TotalSamples(*f)), ::testing::StartsWith("ok channels 2"));
}

// A data folder that is there is taken as set, also one that can hold no
// files of ours (a file system of the kernel's own); a recording into it
// fails at its start: undone, with one box and one log line naming the file
// and the system's reason.
TEST(RecordRoadFolders, ARecordingIntoAFolderThatHoldsNoFilesFailsAtItsStart)
{
    MainWindowRig rig("[General]\r\nDataDir=/proc\r\n");
    TMainForm& f = rig.Open();
    EXPECT_EQ(f.DataFolder(), "/proc/");
    EXPECT_TRUE(rig.ErrorLog().empty()) << rig.ErrorLog()[0];
    std::vector<uint8_t> used;
    for (int i = 0; i < Data(f)->Channels.Count(); ++i) used.push_back(Data(f)->Channels[i]->Used);
    kvtest::SetUpRecord(f, 2);
    kvtest::RecordWithoutQuestions(f);
    const size_t boxes = rig.Boxes.size();
    Ui(f).RecordToolButton->click();
    EXPECT_EQ(Session(f).Road.Recording, 0);
    EXPECT_EQ(Session(f).MainMode, TMainMode::Measure);
    EXPECT_EQ(f.MainPageName(), "ChannelSetup");
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    ASSERT_EQ(rig.Boxes.size(), boxes + 1);
    EXPECT_THAT(rig.Boxes.back(), ::testing::HasSubstr("Cannot create file /proc/Test.KVd: "));
    const auto log = rig.ErrorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("/proc/Test.KVd"), std::string::npos) << log[0];
    f.EndRecordingForExit();
    f.SelectDataSet(true);
    for (int i = 0; i < Data(f)->Channels.Count() && i < int(used.size()); ++i) Data(f)->Channels[i]->Used = used[size_t(i)];
    GlobalFileNameData->FixedName = "Test";
}

TEST_F(RecordRoad, AFailingEndStillClosesTheFileAndClearsTheFlags)
{
    Ask(false, true);
    AnalyseUi(*f).ExecHeaderDialog = [&](TContainerForm&) -> int { throw Exception("header dialog failed"); };
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    // Told in the error line, which the switch to Analyse does not wipe.
    EXPECT_THAT(Ui(*f).ErrMsgLabel->text().toStdString(), ::testing::HasSubstr("header dialog failed"));
    EXPECT_THAT(rig.ErrorLog(), ::testing::Contains(::testing::HasSubstr("header dialog failed")));
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_FALSE(Session(*f).Road.HeaderAnswered);
    EXPECT_EQ(Session(*f).Road.Recording, 0);
    // Asked after the recording and not answered: no header in the file.
    EXPECT_THAT(kvtest::CheckRecord(Default(), kvtest::PreSamples(*f), kvtest::TotalSamples(*f), "--no-glheader"), ::testing::StartsWith("ok channels 2"));
}

TEST_F(RecordRoad, HeaderAskedAfterRecordingIsStoredAtTheEnd)
{
    Ask(false, true);
    std::string nameShown;
    bool nameEditable = true;
    AnalyseUi(*f).ExecHeaderDialog = [&](TContainerForm& d) {
        if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("NameEdit"))) {
            nameShown = e->text().toStdString();
            nameEditable = e->isEnabled();
        }
        return kFillInOK;
    };
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    EXPECT_EQ(nameShown, "Test");
    EXPECT_FALSE(nameEditable);
    EXPECT_THAT(kvtest::CheckRecord(Default(), kvtest::PreSamples(*f), kvtest::TotalSamples(*f)), ::testing::StartsWith("ok channels 2"));
}

TEST_F(RecordRoad, NoChannelSelectedOpensTheChannelPageWithoutAFile)
{
    kvtest::SetUpRecord(*f, 0);
    rig.Boxes.clear();
    Record();
    kvtest::Pump(50);
    ASSERT_FALSE(rig.Boxes.empty());
    EXPECT_EQ(rig.Boxes.back(), "Please select at least one channel.");
    EXPECT_EQ(Session(*f).MeasurePage, TMeasurePage::ChannelSetup);
    EXPECT_EQ(Session(*f).Road.Recording, 0);
    EXPECT_FALSE(fs::exists(Default()));
}

TEST_F(RecordRoad, ANewHeaderDesignHoldsWhenMeasureIsEnteredAgain)
{
    Ui(*f).MeasureToolButton->click();
    const size_t before = GlobalHeaderData->ObjectList.size();
    Ui(*f).ExecHeaderDesigner = [&](TGlobalHeaderForm& form) {
        form.Logic().InfoToolButtonClick(1);
        form.Logic().StartCheckBoxClick(true);
        return int(QDialog::Accepted);
    };
    Ui(*f).GHDesignItem->trigger();
    EXPECT_EQ(Session(*f).MainMode, TMainMode::Empty);
    EXPECT_EQ(GlobalHeaderData->ObjectList.size(), before + 1);
    Ui(*f).MeasureToolButton->click();
    EXPECT_EQ(GlobalHeaderData->ObjectList.size(), before + 1);
    EXPECT_TRUE(GlobalHeaderData->General.AskAtStart);
    EXPECT_TRUE(fs::exists(rig.Folder() + "/Data.gh"));
    GlobalHeaderData->General.AskAtStart = false;
}

} // namespace

namespace {

TEST_F(RecordRoad, TheBrowserListsTheNewFilePreviewsItAndOpensItOnADoubleClick)
{
    Record();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*f));
    Ui(*f).AnalyseToolButton->click();
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::DataFiles);
    EXPECT_EQ(f->MainPageName(), "Analyse");
    auto* recordAction = qobject_cast<QAction*>(Ui(*f).RecordToolButton->property("kvAction").value<QObject*>());
    ASSERT_NE(recordAction, nullptr);
    EXPECT_FALSE(recordAction->isVisible());
    TMarlowinFileListView* list = AnalyseUi(*f).FileListView;
    EXPECT_EQ(list->Folder(), f->DataFolder());
    ASSERT_TRUE(kvtest::PumpUntil([&] { return list->InfoComplete() && !list->Busy(); }, 5000));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0).toStdString(), "Test.KVd");
    // The preview fills the Settings tab from the file.
    Analyse(*f)->ShowEmptyAnalysisSetup();
    list->clearSelection();
    item->setSelected(true);
    const int32_t rate = kvtest::FirstGroup(*f)->GetSampleRate();
    EXPECT_EQ(AnalyseUi(*f).InfoSampleRateLabel->text().toStdString(), std::to_string(rate) + " s/sec");
    EXPECT_EQ(AnalyseUi(*f).InfoChCountLabel->text().toStdString(), "2");
    EXPECT_NE(AnalyseUi(*f).InfoDateTimeLabel->text().toStdString(), "Unknown");
    ASSERT_EQ(AnalyseUi(*f).SetupListView->topLevelItemCount(), 2);
    EXPECT_EQ(AnalyseUi(*f).SetupListView->topLevelItem(1)->text(0).toStdString(), "Ch. 1");
    EXPECT_EQ(AnalyseUi(*f).SetupListView->topLevelItem(0)->text(3).toStdString(), std::to_string(rate / 1000));
    EXPECT_FALSE(GlobalStoreEngine->IsStoring());
    EXPECT_EQ(LoadEngine2(*f)->Container, nullptr);   // the preview closed the file
    if (const char* dir = std::getenv("KV_PNG_DIR")) {
        // The browser above the Settings tab.
        AnalyseUi(*f).AnalysePageControl->setCurrentIndex(0);
        f->grab().save(QString::fromLatin1(dir) + "/record_browser.png");
    }
    // A double click opens it on the cursors page.
    emit list->itemDoubleClicked(item, 0);
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::Cursors);
    EXPECT_EQ(f->MainPageName(), "Display");
    EXPECT_EQ(LoadEngine2(*f)->FileName, f->DataFolder() + "Test.KVd");
    EXPECT_NE(LoadEngine2(*f)->Container, nullptr);
    EXPECT_EQ(f->windowTitle().toStdString(), "Kestrovan - Datafile: Test.KVd");
    EXPECT_EQ(Data(*f)->UsedChannels.Count(), 2);
    // With nothing selected the screen buttons open nothing.
    Ui(*f).AnalyseToolButton->click();
    list->clearSelection();
    Ui(*f).CursorsToolButton->click();
    EXPECT_EQ(Session(*f).AnalysePage, TAnalysePage::DataFiles);
    EXPECT_FALSE(Ui(*f).CursorsToolButton->isChecked());
}

} // namespace
