// The File menu of the real main window (offscreen, simulated card): Save As
// and a fresh program that loads the file, loads that fail and change
// nothing, a save into a folder that takes no file, New Setup and full
// screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/fsuid.h>
#include <thread>
#include <unistd.h>

#include "DaqObjects/DaqTestApp.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "Objects/Streams.h"
#include "app/main/MainFormParts.h"
#include "app/setup/SetupFiles.h"
#include "recall/FileNameData.h"
#include "recall/RecentFiles.h"
#include "app/main/MainWindowRig.h"
#include "app/main/RecordRig.h"
#include "Objects/StoreUnit.h"
#include "support/TestSupport.h"
#include "support/Files.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

using kvtest::ReadAll;
using namespace kvtest::window;

// The independent reader's view of a setup file.
std::string Reader(const fs::path& file)
{
    const fs::path out = file.string() + ".txt";
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/setup/setup_reader.py '" + file.string() + "' '" +
                            out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return "reader failed";
    return ReadAll(out);
}

class Window : public ::testing::Test {
protected:
    void TearDown() override { Rig.reset(); }
    void Open(std::vector<std::string> args = {}, const std::string& ini = {})
    {
        if (args.empty()) args = {"/P", "0"};
        if (!Rig) Rig = std::make_unique<kvtest::MainWindowRig>(ini, args);
        else if (!ini.empty()) kvtest::WriteText(Rig->Ini(), ini);
        Folder = Rig->Folder();
        Form = &Rig->Open();
        kvtest::PumpUntil([&] { return FirstActivation(*Form); }, 5000);
        Ui(*Form).ChooseSetupFile = [this](bool, const std::string&, const std::string&) { return Chosen; };
        Ui(*Form).ConfirmOverwrite = [this](const std::string&) { return Overwrite; };
    }
    // Distinct names, trigger, auto-rearm and naming.
    void SetDistinct()
    {
        for (int i = 0; i < Data(*Form)->Channels.Count(); ++i) Data(*Form)->Channels[i]->Name = "Motor " + std::to_string(i);
        GlobalTrigger->Source = 2;
        GlobalTrigger->Mode = 3;
        GlobalTrigger->Level1 = 1.25f;
        Session(*Form).Road.AutoRearm = 1;
        GlobalFileNameData->MultiFile = true;
        GlobalFileNameData->UseDate = true;
        GlobalFileNameData->StartName = "Bench";
    }
    // What the setup streams hold now.
    std::string State()
    {
        std::string all;
        for (const TSetupStream& s : Form->SetupStreams()) {
            TMemoryStream64 m;
            s.Write(m);
            all += s.Name + ":" + std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size()));
        }
        return all;
    }
    std::string ErrorLog() { return ReadAll(Folder / "ErrorLog.txt"); }

    std::unique_ptr<kvtest::MainWindowRig> Rig;
    fs::path Folder;
    TMainForm* Form = nullptr;
    std::string Chosen;
    bool Overwrite = true;
};

TEST_F(Window, SaveAsThenAFreshProgramLoadsIt)
{
    Open();
    SetDistinct();
    Chosen = (Folder / "Setups" / "Motor.KVs").string();
    Form->SavesetupasClick();
    ASSERT_TRUE(fs::exists(Chosen));
    EXPECT_EQ(Session(*Form).SetupFileName, Chosen);
    EXPECT_EQ(RecentFiles(*Form)->Files[0], Chosen);
    EXPECT_EQ(Form->windowTitle().toStdString(), "Kestrovan - Setup: Motor.KVs");
    const std::string saved = Reader(Chosen);
    for (const char* line : {"channel0=Motor 0|", "trigger_mode=3\n", "trigger_level1=1.25\n", "autorearm=1\n",
                             "multifile=1\n", "usedate=1\n", "startname=Bench\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "in\n" << saved;

    // A fresh program with "/S" loads it; saving it again there gives the
    // same setup.
    const fs::path copy = Folder / "Loaded.KVs";
    fs::copy_file(Chosen, copy);
    const std::string cmd = "cd '" + Folder.string() + "' && /usr/bin/python3 " KV_TESTS_DIR
                            "/app/main/resave_client.py " KV_KESTROVAN " '" + copy.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string resaved = Reader(copy);
    const auto pick = [](const std::string& text) {
        std::string keep;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            for (const char* k : {"channel", "trigger_", "autorearm", "multifile", "usedate", "usetime", "autoinc",
                                  "startname", "dateformat", "timeformat", "stream="})
                if (line.rfind(k, 0) == 0) keep += line + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return keep;
    };
    EXPECT_EQ(pick(resaved), pick(saved));
}

TEST_F(Window, FailedLoadsChangeNothing)
{
    Open();
    SetDistinct();
    Chosen = (Folder / "Setups" / "Good.KVs").string();
    Form->SavesetupasClick();
    const std::string whole = ReadAll(Chosen);
    // Another setup in the window, and a recent list to keep.
    Form->ChangeMeasureMenu(TMeasurePage::ChannelSetup);
    Data(*Form)->Channels[0]->Name = "Other";
    Session(*Form).Road.AutoRearm = 0;
    GlobalTrigger->Mode = 1;
    const std::string before = State();
    const auto recent = RecentFiles(*Form)->Files;

    const fs::path cut = Folder / "Setups" / "Cut.KVs";
    std::ofstream(cut, std::ios::binary).write(whole.data(), std::streamsize(whole.size() / 2));
    Chosen = cut.string();
    Form->LoadsetupMenuItemClick();
    EXPECT_TRUE(State() == before);
    EXPECT_EQ(Session(*Form).SetupFileName, (Folder / "Setups" / "Good.KVs").string());
    EXPECT_EQ(RecentFiles(*Form)->Files, recent);
    EXPECT_NE(ErrorLog().find("MainForm.LoadSetup"), std::string::npos) << ErrorLog();

    // The same through the recent list: the bad file stays where it was.
    RecentFiles(*Form)->AddRecentFile(cut.string());
    const auto withCut = RecentFiles(*Form)->Files;
    Form->LoadRecentFile(0);
    EXPECT_TRUE(State() == before);
    EXPECT_EQ(RecentFiles(*Form)->Files, withCut);

    // A good file loads.
    Chosen = (Folder / "Setups" / "Good.KVs").string();
    Form->LoadsetupMenuItemClick();
    EXPECT_EQ(Data(*Form)->Channels[0]->Name, "Motor 0");
    EXPECT_EQ(Session(*Form).Road.AutoRearm, 1);
    EXPECT_TRUE(SetupUi(*Form).AutoRearmCB->isChecked());
    EXPECT_EQ(GlobalTrigger->Mode, 3);
}

TEST_F(Window, SaveIntoAFolderThatTakesNoFileKeepsTheOldOne)
{
    Open();
    SetDistinct();
    const fs::path setups = Folder / "locked";
    fs::create_directories(setups);
    Chosen = (setups / "Keep.KVs").string();
    Form->SavesetupasClick();
    const std::string old = ReadAll(Chosen);
    const auto recent = RecentFiles(*Form)->Files;
    Data(*Form)->Channels[0]->Name = "Changed";
    ::chmod(setups.c_str(), 0555);
    // Root passes file modes by: the save runs with an ordinary user's
    // file-system identity.
    const bool root = ::geteuid() == 0;
    if (root) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    Form->SavesetupClick();
    if (root) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ::chmod(setups.c_str(), 0755);
    EXPECT_EQ(ReadAll(Chosen), old);
    EXPECT_EQ(RecentFiles(*Form)->Files, recent);
    // (The error line: the log itself was out of reach for that user too.)
    const std::string shown = Ui(*Form).ErrMsgLabel->text().toStdString();
    EXPECT_NE(shown.find("Cannot create file " + Chosen), std::string::npos) << shown;
    EXPECT_NE(shown.find("MainForm.SaveSetupClick"), std::string::npos) << shown;
    // Answering No to the overwrite question leaves file and name alone.
    Overwrite = false;
    Data(*Form)->Channels[0]->Name = "Again";
    const std::string name = Session(*Form).SetupFileName;
    Chosen = (setups / "Keep.KVs").string();
    Form->SavesetupasClick();
    EXPECT_EQ(ReadAll(Chosen), old);
    EXPECT_EQ(Session(*Form).SetupFileName, name);
}

TEST_F(Window, NewSetupGivesTheDefaults)
{
    Open();
    SetDistinct();
    Chosen = (Folder / "Setups" / "Some.KVs").string();
    Form->SavesetupasClick();
    Form->ChangeMeasureMenu(TMeasurePage::ChannelSetup);
    for (int i = 0; i < Data(*Form)->Channels.Count(); ++i) Data(*Form)->Channels[i]->Used = 0;
    Form->NewsetupClick();
    EXPECT_TRUE(Session(*Form).SetupFileName.empty());
    EXPECT_EQ(Form->windowTitle().toStdString(), "Kestrovan");
    ASSERT_GT(Data(*Form)->Channels.Count(), 0);
    EXPECT_EQ(Data(*Form)->Channels[0]->Name, "AI 0");
    EXPECT_EQ(Data(*Form)->UsedChannels.Count(), Data(*Form)->Channels.Count());
    for (int g = 0; g < Data(*Form)->Groups.Count(); ++g) {
        auto* sg = dynamic_cast<TScopeChannelGroup*>(Data(*Form)->Groups[g]);
        ASSERT_NE(sg, nullptr);
        EXPECT_EQ(sg->GetDivider(), 1);
        EXPECT_EQ(sg->PreTrigTime, 500.0f);
        EXPECT_EQ(sg->PostTrigTime, 500.0f);
    }
    EXPECT_EQ(Session(*Form).Road.AutoRearm, 0);
    EXPECT_FALSE(SetupUi(*Form).AutoRearmCB->isChecked());
    EXPECT_FALSE(SetupUi(*Form).MaxRecordLengthCheckBox->isChecked());
    ASSERT_NE(MathList, nullptr);
    EXPECT_EQ(MathList->size(), 1u);
    EXPECT_EQ(Session(*Form).Road.AcqState, TAcqState::Setup);   // back on the channel page
}

// A multi-file setup chosen from the recent list while the start page shows
// (a fresh program): the channel page opens with its tool bar, the folder
// label shows the data folder, the running number goes on from the files
// there, and the recording lands there, not in the working folder.
TEST_F(Window, ASetupLoadedFromTheStartPageRecordsIntoTheDataFolderItShows)
{
    // The naming settings of a fresh program (they outlive a window).
    const auto freshNaming = [] {
        GlobalFileNameData->Assign(TFileNameData());
        GlobalFileNameData->Folder.clear();
    };
    Open();
    freshNaming();
    const std::string data = Form->DataFolder();
    for (const char* n : {"DATA_0000.KVd", "DATA_0001.KVd", "DATA_0002.KVd"}) kvtest::WriteText(data + n, "x");
    Ui(*Form).MeasureToolButton->click();
    SetupUi(*Form).MultiFileCheckBox->click();
    ASSERT_TRUE(GlobalFileNameData->MultiFile);
    Chosen = (Folder / "Setups" / "Multi.KVs").string();
    Ui(*Form).SavesetupasItem->trigger();
    ASSERT_TRUE(fs::exists(Chosen));
    Rig->Close();
    freshNaming();

    Open();
    ASSERT_EQ(Form->MainPageName(), "Empty");
    ASSERT_EQ(RecentFiles(*Form)->Files[0], Chosen);
    const fs::path stray = fs::current_path() / "DATA_0000.KVd";
    fs::remove(stray);
    Ui(*Form).RecentMenus[0]->trigger();
    for (int pass = 0; pass < 2; ++pass) {
        // The Measure button afterwards changes none of it.
        if (pass == 1) Ui(*Form).MeasureToolButton->click();
        SCOPED_TRACE(pass);
        EXPECT_EQ(Form->MainPageName(), "ChannelSetup");
        EXPECT_TRUE(Ui(*Form).OptionsToolBar->isVisible());
        EXPECT_TRUE(Ui(*Form).ChannelsToolButton->isChecked());
        EXPECT_TRUE(SetupUi(*Form).MultiFileCheckBox->isChecked());
        EXPECT_EQ(SetupUi(*Form).FileDirLabel->text().toStdString() + "/", data);
        EXPECT_EQ(SetupUi(*Form).FileNameEdit->text().toStdString(), "DATA_0003");
    }
    kvtest::SetUpRecord(*Form, 2);
    Ui(*Form).RecordToolButton->click();
    ASSERT_TRUE(kvtest::WaitForAnalyse(*Form));
    EXPECT_EQ(GlobalStoreEngine->FileName, data + "DATA_0003.KVd");
    EXPECT_TRUE(fs::exists(data + "DATA_0003.KVd"));
    EXPECT_FALSE(fs::exists(stray));
    Form->SelectDataSet(true);
    freshNaming();
}

// The four recent entries are always there and enabled; an empty one does
// nothing.
TEST_F(Window, EmptyRecentEntriesAreEnabledAndDoNothing)
{
    Open();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Ui(*Form).RecentMenus[size_t(i)]->text().toStdString(), "&" + std::to_string(i + 1) + " ");
        EXPECT_TRUE(Ui(*Form).RecentMenus[size_t(i)]->isVisible());
        EXPECT_TRUE(Ui(*Form).RecentMenus[size_t(i)]->isEnabled());
    }
    const std::string caption = Form->windowTitle().toStdString();
    const TMainMode mode = Session(*Form).MainMode;
    Ui(*Form).RecentMenus[1]->trigger();
    EXPECT_EQ(Form->windowTitle().toStdString(), caption);
    EXPECT_EQ(Session(*Form).MainMode, mode);
    Chosen = (Folder / "Setups" / "Motor.KVs").string();
    Ui(*Form).SavesetupasItem->trigger();
    EXPECT_EQ(Ui(*Form).RecentMenus[0]->text().toStdString(), "&1 Motor");
    EXPECT_TRUE(Ui(*Form).RecentMenus[0]->isEnabled());
    EXPECT_TRUE(Ui(*Form).RecentMenus[1]->isEnabled());
    // The empty second entry still does nothing: the list and the setup stay.
    Ui(*Form).RecentMenus[1]->trigger();
    EXPECT_EQ(Ui(*Form).RecentMenus[0]->text().toStdString(), "&1 Motor");
    EXPECT_EQ(Ui(*Form).RecentMenus[1]->text().toStdString(), "&2 ");
    EXPECT_NE(Form->windowTitle().indexOf("Motor.KVs"), -1) << Form->windowTitle().toStdString();
}

TEST_F(Window, FullScreenTwiceIsTheNormalWindow)
{
    Open();
    Form->Fullscreen1Click();
    EXPECT_TRUE(FullScreen(*Form));
    EXPECT_TRUE(Form->windowTitle().isEmpty());
    EXPECT_FALSE(Ui(*Form).MainCoolBar->isVisible());
    Form->Fullscreen1Click();
    EXPECT_FALSE(FullScreen(*Form));
    EXPECT_EQ(Form->windowTitle().toStdString(), "Kestrovan");
    EXPECT_TRUE(Ui(*Form).MainCoolBar->isVisible());
    EXPECT_FALSE(Form->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace
