// The real main window in sibling mode over the recording sibling (offscreen,
// simulated card): what the start, the channel page, the setup files, the
// System menu, the sibling's error event and the close ask of the sibling,
// in order; and sibling mode on this platform's own backend.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AboutUnit.h"
#include "app/main/MainFormParts.h"
#include "app/main/MainWindowRig.h"
#include "app/main/RecordRig.h"
#include "app/sibling/FakeMarlowin.h"
#include "platform/IniFile.h"
#include "platform/widgets/ScaleToScreen.h"
#include "recall/FileNameData.h"

using namespace kv;
using namespace kvtest::window;
namespace fs = std::filesystem;

namespace {

const char* kSiblingIni = "[General]\r\nUseMarlowinSetup=1\r\n";

std::string Reader(const std::string& file)
{
    const std::string out = file + ".txt";
    const std::string cmd =
        "/usr/bin/python3 " KV_TESTS_DIR "/app/setup/setup_reader.py '" + file + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return "reader failed";
    return kvtest::ReadAll(out);
}

// The calls without those that place the docked window (each resize of
// its panel places it again).
std::vector<std::string> Unplaced(const std::vector<std::string>& calls)
{
    std::vector<std::string> v;
    for (const std::string& c : calls)
        if (c != "GetSetupParent()" && c != "GetSetupTop()" && c.rfind("SetSetupLeft", 0) != 0 &&
            c.rfind("SetSetupWidth", 0) != 0 && c.rfind("SetSetupTop", 0) != 0 && c.rfind("SetSetupHeight", 0) != 0)
            v.push_back(c);
    return v;
}

// A pseudo-terminal as the module bus port.
struct Pty {
    Pty()
    {
        termios t{};
        ::cfmakeraw(&t);
        if (::openpty(&master, &slave, nullptr, &t, nullptr) != 0) master = slave = -1;
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
    std::string Name() const { return slave >= 0 ? ::ttyname(slave) : ""; }
    int master = -1, slave = -1;
};

class SiblingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::WidgetApp();
        W().Channels.resize(8);   // as many as the simulated card has
        for (int i = 0; i < 8; ++i) {
            W().Channels[size_t(i)].Name = "Sib " + std::to_string(i);
            W().Channels[size_t(i)].Gain = 0.001 * (i + 1);
            W().Channels[size_t(i)].Shift = i;
        }
        W().AnalogChannels = {0, 1, 2, 3, 4, 5, 6, 7};
        // A real module bus port, which sibling mode leaves shut.
        ASSERT_FALSE(Bus.Name().empty());
        Rig = std::make_unique<kvtest::MainWindowRig>(kSiblingIni, std::vector<std::string>{"/P", "0"}, Bus.Name());
        std::ofstream(Rig->Folder() + "/marlowin.exe") << "stand-in";
    }
    void TearDown() override { Rig.reset(); }
    TMainForm& Open()
    {
        TMainForm& f = Rig->Open();
        kvtest::PumpUntil([&] { return FirstActivation(f); }, 5000);
        return f;
    }
    siblingtest::FakeWorld& W() { return *Fake.World; }

    siblingtest::BoundFake Fake;   // outlives the window
    Pty Bus;
    std::unique_ptr<kvtest::MainWindowRig> Rig;
};

} // namespace

TEST_F(SiblingWindow, StartLinksTheSiblingThenDocksItsWindowBelowTheCardFrames)
{
    TMainForm& f = Open();
    ASSERT_TRUE(SiblingMode(f));
    ASSERT_TRUE(Sibling(f)->SiblingApp());
    const std::string folder = Rig->Folder();
    std::vector<std::string> want{"ProcessesNamed(marlowin.exe)",
                                  "KillProcess(4711)",
                                  "RegisterLocalServer(" + folder + "/marlowin.exe)",
                                  "CreateApp()",
                                  "GetVersion()",
                                  "GetVersionText()",
                                  "SetProgramFolder(" + folder + "/)",
                                  "Initialize()",
                                  "SetDisplayOption1(0)",
                                  "SetDisplayOption2(0)",
                                  "SetDisplayOption3(0)",
                                  "Advise()",
                                  "SetCardUsageCheck(0)",
                                  // the driver selection: every channel on, docked
                                  "GetData()",
                                  "Data.Channels()",
                                  "Channels.Count()"};
    for (int i = 0; i < 8; ++i) {
        want.push_back("Channels.Item(" + std::to_string(i) + ")");
        want.push_back("Channel[" + std::to_string(i) + "].SetUsed(1)");
    }
    for (const char* c : {"SetDisplayOption2(0)", "SetDisplayOption3(0)", "SetSetupParent(panel)", "GetSetupParent()",
                          "SetSetupLeft(0)"})
        want.push_back(c);
    ASSERT_GE(W().Calls.size(), want.size() + 4);
    EXPECT_EQ(std::vector<std::string>(W().Calls.begin(), W().Calls.begin() + long(want.size())), want);
    // Width, top, current top, height: the panel's width, the frames' bottom
    // less 60 pixels at 120 dots per inch, and the rest of the panel.
    const size_t at = want.size();
    EXPECT_EQ(W().Calls[at].rfind("SetSetupWidth(", 0), 0u);
    EXPECT_EQ(W().Calls[at + 1].rfind("SetSetupTop(", 0), 0u);
    EXPECT_EQ(W().Calls[at + 2], "GetSetupTop()");
    EXPECT_EQ(W().Calls[at + 3].rfind("SetSetupHeight(", 0), 0u);
    // Later resizes of the panel place the window again, and do nothing else.
    for (size_t i = at + 4; i < W().Calls.size(); ++i)
        EXPECT_TRUE(W().Calls[i].rfind("GetSetupParent", 0) == 0 || W().Calls[i].rfind("SetSetup", 0) == 0 ||
                    W().Calls[i] == "GetSetupTop()")
            << W().Calls[i];

    // The last placement matches the panel as it stands.
    W().Calls.clear();
    Sibling(f)->VQSetupPanelResize();
    int32_t bottom = 0;
    for (TCardSetupFrame* c : CardSetupFrames(f)) {
        EXPECT_EQ(c->parentWidget(), SiblingUi(f).VQSetupPanel);
        EXPECT_EQ(c->height(), c->NamesPanel->height());   // the header only
        bottom = std::max(bottom, c->y() + c->height());
    }
    ASSERT_FALSE(CardSetupFrames(f).empty());
    const int32_t top = bottom - int32_t(std::nearbyint(ScreenPixelsPerInch() * 60.0 / 120.0));
    EXPECT_EQ(W().Calls, (std::vector<std::string>{"GetSetupParent()", "SetSetupLeft(0)",
                                                   "SetSetupWidth(" + std::to_string(SiblingUi(f).VQSetupPanel->width()) + ")",
                                                   "SetSetupTop(" + std::to_string(top) + ")", "GetSetupTop()",
                                                   "SetSetupHeight(" +
                                                       std::to_string(SiblingUi(f).VQSetupPanel->height() - top) + ")"}));

    // The sibling's settings file, the panels of sibling mode, the bus port left shut.
    TIniFile six(folder + "/Setup6.ini");
    EXPECT_TRUE(six.ReadBool("Spectrum", "CardHandlesCloseAlways", false));
    EXPECT_FALSE(SiblingUi(f).VQSetupPanel->isHidden());
    EXPECT_TRUE(Ui(f).SetupScroll->isHidden());
    EXPECT_TRUE(SiblingUi(f).Marlowinsetup1->isVisible());
    EXPECT_FALSE(Modules(f)->PortOpen());
    EXPECT_TRUE(Rig->Boxes.empty());
}

TEST_F(SiblingWindow, ChannelPageActivatesTheSetupAndLeavingItReadsTheChannelsBack)
{
    W().Descriptions = {{"left", "front", "wheel"}};
    TMainForm& f = Open();
    W().Calls.clear();
    f.ChangeMainMenu(Ui(f).MeasureToolButton, TMainMode::Measure);   // the channel page
    EXPECT_EQ(Unplaced(W().Calls), (std::vector<std::string>{"PrepareSetup()", "SetSetupActive(1)"}));
    EXPECT_EQ(Session(f).Road.AcqState, TAcqState::Setup);
    // The storing settings name the data folder, as outside sibling mode.
    EXPECT_EQ(SetupUi(f).FileDirLabel->text().toStdString() + "/", f.DataFolder());
    kvtest::Pump(50);
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_sibling_channels.png")));

    W().Calls.clear();
    W().Channels[3].Used = 0;   // switched off in the sibling
    f.ChangeMeasureMenu(TMeasurePage::Scaling);     // the preview
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::Scaling);
    const std::vector<std::string> leave{"SetSetupActive(0)", "StopAcquisition()", "GetData()", "Data.Channels()",
                                         "Channels.Count()", "GetDescriptions()", "Descriptions.Count()"};
    const std::vector<std::string> calls = Unplaced(W().Calls);
    ASSERT_GE(calls.size(), leave.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(leave.size())), leave);
    // Then each channel in turn, its own getters only.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(W().Only({"Channels.Item(" + std::to_string(i) + ")"}).size(), 1u);
        const TChannelData& ch = *Data(f)->Channels[i];
        EXPECT_EQ(ch.Name, "Sib " + std::to_string(i));
        EXPECT_EQ(ch.Used, i == 3 ? 0 : 1);
        EXPECT_NEAR(ch.RawToValue(1000.0), 0.001 * (i + 1) * 1000.0 + i, 1e-3);
    }
    EXPECT_EQ(Data(f)->Channels[0]->Comment, "left front wheel");
    EXPECT_EQ(Data(f)->UsedChannels.Count(), 7);
    EXPECT_EQ(Unplaced(W().Only({"SetSetup", "PrepareSetup", "StopAcquisition"})),
              (std::vector<std::string>{"SetSetupActive(0)", "StopAcquisition()"}));
}

TEST_F(SiblingWindow, RecordFromTheChannelPageStopsTheSiblingReadsItBackAndRecordsAsUsual)
{
    TMainForm& f = Open();
    f.resize(1100, 760);
    GlobalFileNameData->MultiFile = false;
    f.ChangeMainMenu(Ui(f).MeasureToolButton, TMainMode::Measure);
    kv::TScopeChannelGroup* g = kvtest::FirstGroup(f);
    ASSERT_NE(g, nullptr);
    g->SetPreTrigTime(100.0f);
    g->SetPostTrigTime(100.0f);
    for (int i = 2; i < 8; ++i) W().Channels[size_t(i)].Used = 0;   // two channels used in the sibling
    W().Calls.clear();
    Ui(f).RecordToolButton->click();
    EXPECT_EQ(Session(f).Road.AcqState, TAcqState::Store);
    ASSERT_TRUE(kvtest::WaitForAnalyse(f));
    // The sibling: its setup off and stopped, then read back; nothing more
    // for the whole recording.
    const std::vector<std::string> calls = Unplaced(W().Calls);
    const std::vector<std::string> leave{"SetSetupActive(0)", "StopAcquisition()", "GetData()", "Data.Channels()",
                                         "Channels.Count()", "GetDescriptions()", "Descriptions.Count()"};
    ASSERT_GE(calls.size(), leave.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(leave.size())), leave);
    for (size_t i = leave.size(); i < calls.size(); ++i)
        EXPECT_TRUE(calls[i].rfind("Channel", 0) == 0) << calls[i];
    // The recorded file, in the data folder, as the independent reader sees it.
    const std::string file = f.DataFolder() + "Test.KVd";
    ASSERT_TRUE(fs::exists(file));
    const int32_t pre = kvtest::PreSamples(f), total = kvtest::TotalSamples(f);
    EXPECT_EQ(kvtest::CheckRecord(file, pre, total), "ok channels 2 blocks " + std::to_string(kvtest::RecordBlocks(total)));
    EXPECT_EQ(Data(f)->UsedChannels.Count(), 2);
    EXPECT_EQ(Data(f)->Channels[0]->Name, "Sib 0");
    EXPECT_TRUE(Rig->ErrorLog().empty());
    f.EndRecordingForExit();
    f.SelectDataSet(true);
}

TEST_F(SiblingWindow, SetupFileCarriesTheSiblingsOwnSetup)
{
    TMainForm& f = Open();
    const std::string file = Rig->Folder() + "/Setups/Sib.KVs";
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) { return file; };
    W().Calls.clear();
    f.SavesetupasClick();
    const std::string temp = Rig->Folder() + "/Temp.qws";
    EXPECT_EQ(W().Calls, std::vector<std::string>{"SaveSetup(" + temp + ")"});
    EXPECT_FALSE(fs::exists(temp));
    const std::string read = Reader(file);
    EXPECT_NE(read.find("stream=VQSetup 1024\nvqsetup_version=1\nvqsetup_bytes=" + QByteArray::fromStdString(W().SavedSetup).toHex().toStdString() + "\n"),
              std::string::npos)
        << read;

    // A fresh program loads it: the sibling gets its bytes back.
    W().Calls.clear();
    W().LoadedSetup.clear();
    Session(f).SetupFileName.clear();
    f.LoadRecentFile(0);
    EXPECT_EQ(Session(f).SetupFileName, file);
    EXPECT_EQ(W().LoadedSetup, W().SavedSetup);
    EXPECT_FALSE(W().Only({"LoadSetup(" + temp + ")"}).empty());
    EXPECT_FALSE(fs::exists(temp));

    // A setup file without the sibling's stream loads and leaves the sibling alone.
    const std::string plain = Rig->Folder() + "/Setups/Plain.KVs";
    SiblingMode(f) = false;
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) { return plain; };
    f.SavesetupasClick();
    SiblingMode(f) = true;
    ASSERT_EQ(Reader(plain).find("VQSetup"), std::string::npos);
    W().Calls.clear();
    f.LoadsetupMenuItemClick();
    EXPECT_EQ(Session(f).SetupFileName, plain);
    EXPECT_TRUE(W().Only({"LoadSetup", "SaveSetup"}).empty());
    EXPECT_TRUE(Rig->ErrorLog().empty());
}

TEST_F(SiblingWindow, NewSetupAndTheCardsChannelSwitchesReachTheSibling)
{
    TMainForm& f = Open();
    W().Calls.clear();
    f.NewsetupClick();
    std::vector<std::string> want{"NewSetup()", "GetData()", "Data.Groups()", "Groups.Item(1)", "Analog.Count()"};
    for (int i = 0; i < 8; ++i) {
        want.push_back("Analog.Item(" + std::to_string(i) + ")");
        want.push_back("Channel[" + std::to_string(i) + "].SetUsed(1)");
    }
    EXPECT_EQ(W().Calls, want);

    ASSERT_FALSE(CardSetupFrames(f).empty());
    PopupCardFrame(f) = CardSetupFrames(f).front();
    W().Calls.clear();
    Commands(f)->SelectAllChMenuItemClick(1);   // all channels of the card off
    std::vector<std::string> off;
    for (int i = 0; i < 8; ++i) off.push_back("Channel[" + std::to_string(i) + "].SetUsed(0)");
    EXPECT_EQ(W().Only({"Channel["}), off);
    for (TChannelData* ch : Data(f)->Channels) EXPECT_EQ(ch->Used, 0);
}

TEST_F(SiblingWindow, SystemMenuAboutAndTheSiblingsErrors)
{
    TMainForm& f = Open();
    f.ChangeMainMenu(Ui(f).MeasureToolButton, TMainMode::Measure);
    W().Calls.clear();
    SiblingUi(f).Marlowinsetup1->trigger();
    EXPECT_EQ(Session(f).MainMode, TMainMode::Empty);
    EXPECT_EQ(W().Calls.back(), "ShowSetup(0)");

    std::string about;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* a = dynamic_cast<TAboutForm*>(QApplication::activeModalWidget())) {
            about = a->MarlowinVersionLabel->isHidden() ? "hidden" : a->MarlowinVersionLabel->text().toStdString();
            a->reject();
        }
    });
    poll.start(20);
    Commands(f)->About1Click();
    poll.stop();
    EXPECT_EQ(about, "uses Marlowin V6.3.7");

    // An error text from the sibling: caption and log line.
    W().Fire(TEventSink::kError, {"Card 1 overload"});
    EXPECT_EQ(f.windowTitle().toStdString(), "Marlowin !!ERROR!!: Card 1 overload");
    auto log = Rig->ErrorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Error: Card 1 overload Date: ", 0), 0u) << log[0];
    // A write-protected log: only the caption says so.
    const std::string logFile = Rig->Folder() + "/ErrorLog.txt";
    ::chmod(logFile.c_str(), 0444);
    W().Fire(TEventSink::kError, {"second"});
    EXPECT_EQ(f.windowTitle().toStdString(), "!!ERROR!!: Can not write to ErrorLog.txt. File is write protected !");
    ::chmod(logFile.c_str(), 0644);
    EXPECT_EQ(Rig->ErrorLog().size(), 1u);
}

TEST_F(SiblingWindow, CloseUndocksThenStopsAndReleasesTheSibling)
{
    Open();
    W().Calls.clear();
    Rig->Close();
    const std::vector<std::string> tail{"SetSetupParent(0)", "StopAcquisition()", "Unadvise(77)", "App released"};
    ASSERT_GE(W().Calls.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(W().Calls.end() - long(tail.size()), W().Calls.end()), tail);
    EXPECT_EQ(W().Only({"SetSetupParent", "StopAcquisition", "Unadvise"}).size(), 3u);
    EXPECT_FALSE(MarlowinApp);
}

// Sibling mode where the sibling cannot run: one warning, then the program's
// own mode, and nothing of sibling mode left.
TEST(SiblingMode, OnThisPlatformOneWarningThenNormalMode)
{
    kvtest::WidgetApp();
    BindMarlowinSystem(nullptr);
    Pty bus;
    kvtest::MainWindowRig rig(kSiblingIni, {"/P", "0"}, bus.Name());
    TMainForm& f = rig.Open();   // the rig answers the box while the window is made
    kvtest::PumpUntil([&] { return FirstActivation(f); }, 5000);
    EXPECT_EQ(rig.Boxes, std::vector<std::string>{kMarlowinUnavailable});
    EXPECT_FALSE(SiblingMode(f));
    EXPECT_FALSE(Sibling(f)->SiblingLink);
    EXPECT_FALSE(MarlowinApp);
    EXPECT_FALSE(SiblingUi(f).Marlowinsetup1->isVisible());
    EXPECT_TRUE(SiblingUi(f).VQSetupPanel->isHidden());
    EXPECT_FALSE(Ui(f).SetupScroll->isHidden());
    EXPECT_FALSE(fs::exists(rig.Folder() + "/Setup6.ini"));
    EXPECT_TRUE(rig.ErrorLog().empty());
    EXPECT_TRUE(Modules(f)->PortOpen());
    // The channel page is the program's own setup screen.
    f.ChangeMainMenu(Ui(f).MeasureToolButton, TMainMode::Measure);
    EXPECT_EQ(Session(f).Road.AcqState, TAcqState::Setup);
    EXPECT_FALSE(SetupUi(f).ChannelRows.empty());
    kvtest::Pump(50);
    f.grab().save(QString::fromStdString(kvtest::PngPath("mainwindow_sibling_off.png")));
}
