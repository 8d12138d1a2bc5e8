// The driver selection of the main window for every hardware type, with
// and without the stand-in card libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "DaqObjects/NIScopeDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/SpectrumRig.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/BoardSetupUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/test_m2i_rig.h"
#include "DaqObjects/test_nidaq_rig.h"
#include "MainWindowRig.h"
#include "RecordRig.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "modules/bus/VoskModules.h"
#include "recall/FileNameData.h"
#include "support/PngPath.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {

enum class TLibs { None, StandIns };

struct DriverCase {
    const char* name;
    int daqType;
    bool m2iEnabled;
    TLibs libs;
    const char* driver;   // "test", "ni", "spectrum", "m2i" or "" for none
    bool found;
    int groups;
};

// Where the card libraries are looked for: the stand-ins or an empty folder.
void PointLibraries(TLibs libs, const std::string& empty)
{
    ::setenv("KV_LIBRARY_PATH", libs == TLibs::StandIns ? KV_SIMHW_DIR : empty.c_str(), 1);
}

std::string KindOf(TMainForm& f)
{
    if (dynamic_cast<TScopeTestDaq*>(Daq(f))) return "test";
    if (dynamic_cast<TNiDaqAll*>(Daq(f))) return "ni";
    if (dynamic_cast<TSpectrumDaq*>(Daq(f))) return "spectrum";
    if (dynamic_cast<TSpectrumM2iDaq*>(Daq(f))) return "m2i";
    return "";
}

class DriverTypes : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverTypes, TheRightDriverAndCardFrames)
{
    const DriverCase& c = GetParam();
    QTemporaryDir empty(QDir::currentPath() + "/kv_nolibs_XXXXXX");
    PointLibraries(c.libs, empty.path().toStdString());
    // The stand-ins hold one card (board) each while the window runs.
    std::unique_ptr<kvtest::NiSim> ni;
    std::unique_ptr<kvtest::SimSpcm> spcm;
    std::unique_ptr<kvtest::SpcSim> spc;
    if (c.libs == TLibs::StandIns) {
        ni = std::make_unique<kvtest::NiSim>();
        ni->SetDevice(1, 36);
        spcm = std::make_unique<kvtest::SimSpcm>();
        SimSpcmCard card;
        spcm->addCard(0, &card);
        spc = std::make_unique<kvtest::SpcSim>();
        const SimSpcBoard board = kvtest::MiBoard();
        spc->AddBoard(&board);
        PointLibraries(c.libs, empty.path().toStdString());
    }
    MainWindowRig rig("[General]\r\nDaqType=" + std::to_string(c.daqType) + "\r\n[Spectrum]\r\nM2iEnabled=" +
                      (c.m2iEnabled ? "1" : "0") + "\r\n");
    TMainForm& f = rig.Open();
    EXPECT_EQ(KindOf(f), c.driver);
    EXPECT_EQ(Daq(f) != nullptr && Daq(f)->Found != 0, c.found);
    EXPECT_EQ(Modules(f)->Daq, Daq(f));
    ASSERT_EQ(int(CardSetupFrames(f).size()), c.groups);
    ASSERT_EQ(int(CardAcqFrames(f).size()), c.groups);
    EXPECT_EQ(Data(f)->Groups.Count(), c.found ? c.groups : 0);
    for (int i = 0; i < c.groups; ++i) {
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->objectName().toStdString(), "CardSetupFrame" + std::to_string(i));
        EXPECT_EQ(CardAcqFrames(f)[size_t(i)]->objectName().toStdString(), "CardAcqFrame" + std::to_string(i));
        auto* g = dynamic_cast<TScopeChannelGroup*>(Data(f)->Groups[i]);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(g->PreTrigTime, 500.0f);
        EXPECT_FLOAT_EQ(g->PostTrigTime, 500.0f);
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->Group, g);
    }
    if (c.found) {
        // Every channel: 16-bit samples at the driver's full-scale count.
        for (int g = 0; g < Data(f)->Groups.Count(); ++g)
            for (TChannelData* ch : *Data(f)->Groups[g]) {
                EXPECT_EQ(ch->DataType, 2);
                EXPECT_EQ(ch->FullScale, Daq(f)->GetMaxADCValue(g));
            }
        EXPECT_GE(Data(f)->SampleRate, 10000);
        EXPECT_EQ(Data(f)->BlockSize, Data(f)->SampleRate / 10);
        EXPECT_EQ(kv::GlobalTrigger->SourceChannel, Data(f)->Channels[0]);
        // The preview starts and stops on every driver that found hardware.
        Ui(f).MeasureToolButton->click();
        Ui(f).DisplayScopeButton->click();
        kvtest::Pump(150);
        Ui(f).ChannelsToolButton->click();
        EXPECT_FALSE(f.IsTickRunning());
    } else {
        EXPECT_EQ(Ui(f).StoringInfoPanel->text().toStdString().empty(), false);
    }
    rig.Close();
    ::unsetenv("KV_LIBRARY_PATH");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverTypes,
    ::testing::Values(DriverCase{"Simulated", 0, true, TLibs::None, "test", true, 1},
                      DriverCase{"NiWithoutLibrary", 2, true, TLibs::None, "ni", false, 0},
                      DriverCase{"NiStandIn", 2, true, TLibs::StandIns, "ni", true, 1},
                      DriverCase{"SpectrumWithoutLibraries", 6, true, TLibs::None, "spectrum", false, 0},
                      DriverCase{"M2iStandIn", 6, true, TLibs::StandIns, "m2i", true, 1},
                      DriverCase{"OlderCardsWhenM2iIsOff", 6, false, TLibs::StandIns, "spectrum", true, 1},
                      DriverCase{"LiveDataSourceHasNoDriver", 3323, true, TLibs::StandIns, "", false, 0},
                      DriverCase{"UnknownType", 1, true, TLibs::None, "", false, 0}),
    [](const auto& c) { return std::string(c.param.name); });

// The record road asks the driver whether its recording has ended: each
// card driver's recording, started by the Record button, ends in Analyse
// with the file stored. A length of 3.75 blocks runs on to the end of the
// fourth: the file's times promise the four blocks stored, and the opened
// record holds the card's samples to the last.
class CardRecording : public ::testing::TestWithParam<bool> {};

TEST_P(CardRecording, TheRecordButtonsRecordingEndsInAnalyse)
{
    const bool m2i = GetParam();
    kvtest::SimSpcm spcm;
    SimSpcmCard card;
    spcm.addCard(0, &card);
    kvtest::SpcSim spc;
    const SimSpcBoard board = kvtest::MiBoard();
    spc.AddBoard(&board);
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
    MainWindowRig rig(std::string("[General]\r\nDaqType=6\r\n[Spectrum]\r\nM2iEnabled=") + (m2i ? "1" : "0") +
                      "\r\n");
    TMainForm& f = rig.Open();
    ASSERT_EQ(KindOf(f), m2i ? "m2i" : "spectrum");
    ASSERT_TRUE(Daq(f)->Found);
    const kvtest::RecordTimes times{50.0f, 100.0f};
    kvtest::SetUpRecord(f, 1, times);
    const int32_t rate = kvtest::FirstGroup(f)->GetSampleRate();
    const int32_t pre = kvtest::PreSamples(f, times), total = kvtest::TotalSamples(f, times);
    ASSERT_NE(total % 400, 0) << "rate " << rate;
    const int32_t blocks = kvtest::RecordBlocks(total);
    GlobalFileNameData->MultiFile = false;
    Session(f).Road.NeverAskOverwrite = true;
    Ui(f).RecordToolButton->click();
    ASSERT_EQ(Session(f).Road.AcqState, TAcqState::Store);
    EXPECT_FALSE(f.RecordingEnded());
    ASSERT_TRUE(kvtest::WaitForAnalyse(f, 30000));
    const std::string file = Session(f).Road.LastStoredFile;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(Data(f)->UsedChannels.Count(), 1);
    EXPECT_TRUE(rig.ErrorLog().empty());
    const std::string promise = kvtest::RecordPromise(file);
    EXPECT_NE(promise.find(" blocks=" + std::to_string(blocks)), std::string::npos) << promise;
    const TChannelData* ch = Data(f)->UsedChannels[0];
    ASSERT_GE(ch->ValidCount, blocks * 400);
    int bad = 0;
    for (int32_t j = 0; j < blocks * 400; ++j)
        bad += ch->GetRawWord(j) != (m2i ? SimSpcmSample(0, 0, j - pre, 2) : SimSpcSample(board.Bits, 0, j - pre));
    EXPECT_EQ(bad, 0);
    // The channel page keeps the times the user set.
    EXPECT_EQ(static_cast<TScopeChannelGroup*>(LiveScopeData->Groups[0])->PostTrigTime, times.PostMs);
    rig.Close();
    ::unsetenv("KV_LIBRARY_PATH");
}

INSTANTIATE_TEST_SUITE_P(SpectrumDrivers, CardRecording, ::testing::Bool(),
                         [](const auto& c) { return std::string(c.param ? "M2i" : "OlderCards"); });

TEST(DriverSelection, TheFullScaleOfTheSimulatedCardGoesIntoTheChannelSetup)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    TMemoryStream64 s;
    Data(f)->WriteSetup(s);
    std::string bytes(size_t(s.GetSize()), '\0');
    s.SetPosition(0);
    s.Read(bytes.data(), int32_t(bytes.size()));
    const std::string out = kvtest::RunPythonReader("app/main/chsetup_fullscale.py", bytes.data(), bytes.size());
    EXPECT_EQ(out, "8 channels: 65536 65536 65536 65536 65536 65536 65536 65536\n") << out;
}

} // namespace

namespace {

// The eighth external event is an output: its line is on while a recording
// is being stored and goes off when storing ends, here on the NI board's
// stand-in (the only driver with digital lines).
TEST(StoringInfo, TheEighthExternalEventIsOnWhileARecordingIsStored)
{
    kvtest::NiSim ni;
    ASSERT_TRUE(ni.Ok());
    ni.SetDevice(1, 36);
    // The section's Line key holds the used flag, its Used key the line.
    MainWindowRig rig("[General]\r\nDaqType=2\r\n[External events]\r\nEvent7Line=1\r\nEvent7Used=3\r\n");
    TMainForm& f = rig.Open();
    ASSERT_NE(dynamic_cast<TNiDaqAll*>(Daq(f)), nullptr);
    ASSERT_TRUE(ExtEvents(f)[7]->Used);
    ASSERT_EQ(ExtEvents(f)[7]->Line, 3);
    EXPECT_EQ(ni.Line(1, 3), 0);
    std::vector<int> seen;
    OnStoringInfo(f) = [&](TEvent* e) { seen.push_back(e ? e->Kind : -1); };
    for (int i = 0; i < Data(f)->Channels.Count(); ++i) Data(f)->Channels[i]->Used = i == 0;
    GlobalFileNameData->MultiFile = false;
    Session(f).Road.NeverAskOverwrite = true;
    Ui(f).RecordToolButton->click();
    ASSERT_EQ(Session(f).Road.AcqState, TAcqState::Store);
    EXPECT_EQ(Data(f)->Storing, 1);
    EXPECT_EQ(ni.Line(1, 3), 1);
    // Nothing else of the setup turns the line: the store buttons and a
    // refresh see the same mark.
    f.ChangeStoringInfo();
    EXPECT_EQ(ni.Line(1, 3), 1);
    Ui(f).AbortButton->click();
    EXPECT_EQ(Data(f)->Storing, 0);
    EXPECT_EQ(ni.Line(1, 3), 0);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
    // Without storing nothing is told and the line stays off.
    f.ChangeStoringInfo();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(ni.Line(1, 3), 0);
    rig.Close();
    ::unsetenv("KV_LIBRARY_PATH");
}

} // namespace

// The hardware setup dialog from the System menu, Spectrum chosen where no
// card library is: OK keeps Spectrum, in the settings and as the driver
// (one that found no card), says nothing more, and the storing panel shows
// that driver's card name. Measure then reports the missing card.
TEST(HardwareSetupMenu, SpectrumWithoutItsLibraryStaysChosen)
{
    QTemporaryDir empty(QDir::currentPath() + "/kv_nolibs_XXXXXX");
    PointLibraries(TLibs::None, empty.path().toStdString());
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    rig.AnswerHardwareSetup = false;
    // Only the boxes from here on (the missing bus port had its own).
    const size_t before = rig.Boxes.size();
    bool worked = false;
    std::function<void()> work = [&] {
        auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
        if (!form) {
            QTimer::singleShot(10, work);   // not shown yet
            return;
        }
        QTest::mouseClick(form->TypePanel(kDaqSpectrum), Qt::LeftButton);
        form->grab().save(QString::fromStdString(kvtest::PngPath("window_hardware_spectrum_not_found.png")));
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
        worked = true;
    };
    QTimer::singleShot(0, work);
    Ui(f).HardwareSetup2->trigger();
    ASSERT_TRUE(worked);
    EXPECT_EQ(rig.Boxes.size(), before) << rig.Boxes.back();
    EXPECT_EQ(KindOf(f), "spectrum");
    ASSERT_NE(Daq(f), nullptr);
    EXPECT_FALSE(Daq(f)->Found);
    EXPECT_TRUE(CardSetupFrames(f).empty());
    std::string name;
    Daq(f)->GetCardName(name);
    EXPECT_EQ(Ui(f).StoringInfoPanel->text().toStdString(), name + "  ");
    EXPECT_NE(kvtest::ReadAll(rig.Ini()).find("DaqType=6"), std::string::npos);
    f.grab().save(QString::fromStdString(kvtest::PngPath("window_spectrum_without_library.png")));
    // Measure meets the missing card and says so.
    Ui(f).MeasureToolButton->click();
    kvtest::Pump(300);
    ASSERT_EQ(rig.Boxes.size(), before + 1);
    EXPECT_EQ(rig.Boxes.back(), "Trigger channel can't be assigned");
    EXPECT_NE(f.windowTitle().indexOf("No active card"), -1) << f.windowTitle().toStdString();
    rig.Close();
    ::unsetenv("KV_LIBRARY_PATH");
}
