// The driver recipe holds: drivers of the tests' own, each registered by
// one row of the driver table and nothing else, are what the window and
// the hardware setup dialog show, asked of the driver alone. One without
// triggered cards gets no card frames, no trigger choices and no card
// state; one with two cards gets a frame pair per card, its cards in the
// trigger setup, its cards' state for remote control, and its own page in
// the dialog. One that says it is a network client keeps the user from
// its file name; one that says it simulates is offered the channel
// setup's excitation adjustment, and one that says it has a test output
// gets the channel setup's test panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>

#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/HardwarePage.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/BoardSetupUnit.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "MainWindowRig.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/records/DaqModules.h"
#include "Objects/DataUnit.h"
#include "graphs/widgets/ChannelPanel.h"
#include "support/PngPath.h"

using namespace kv;
using namespace kvtest::window;

namespace {

constexpr TDaqType kPlainType = TDaqType(9101);
constexpr TDaqType kTwoCardType = TDaqType(9102);
constexpr TDaqType kClientType = TDaqType(9103);
constexpr TDaqType kMadeUpType = TDaqType(9104);

// Channels of its own, no cards.
class TPlainDaq : public TCommonDaq {
public:
    void GetDeviceType() override
    {
        CreateGroup(2);
        ChannelCount = 2;
        MinRate = 1000;
        MaxTotalRate = 100000;
        Found = 1;
    }
    void GetMonitorData() override {}
    void GetCardName(std::string& Name) override { Name = "Plain driver"; }
};

// Another instance's data, as the network client takes it.
class TClientDaq : public TPlainDaq {
public:
    bool NetworkClient() const override { return true; }
};

// Two triggered cards of four channels each.
class TTwoCardDaq : public TScopeDaq {
public:
    void GetDeviceType() override
    {
        for (int i = 0; i < 2; ++i) {
            auto c = std::make_unique<TScopeCard>(this);
            c->Index = i;
            c->CardName = i == 0 ? "Card A" : "Card B";
            c->MinCardRate = 1000;
            c->MaxCardRate = 1000000;
            c->MemorySize = int64_t(64) << 20;
            c->ChannelsOnCard = 4;
            c->Bits = 16;
            c->FirstChannel = 4 * i;
            c->Group = CreateGroup(4);
            Cards[size_t(i)] = std::move(c);
        }
        CardCount = 2;
        ChannelCount = 8;
        MinRate = 1000;
        MaxTotalRate = 1000000;
        ExtLevelShown = 0;
        Found = 1;
    }
    void GetMonitorData() override {}
    void GetCardName(std::string& Name) override { Name = "Two cards"; }
    void FillHardwarePage(THardwarePage& Page) const override
    {
        if (THardwareItem* line = Page.FoundItem()) line->Text = "Found " + std::to_string(CardCount) + " cards";
    }
};

// The two cards' samples made up, and a test output of its own.
class TMadeUpDaq : public TTwoCardDaq {
public:
    bool Simulated() const override { return true; }
    bool TestOutput() const override { return true; }
};

THardwarePage TestPage()
{
    THardwarePage p;
    p.Name = "TestDriverPanel";
    p.Items = {HardwareText("Test driver", {16, 14, 300, 20}, true), HardwareFound("TestFoundLabel", {16, 38, 608, 20})};
    return p;
}

template <class T>
std::unique_ptr<TCommonDaq> MakeTest(const TDaqContext& Context)
{
    auto d = std::make_unique<T>();
    d->DataSet = Context.DataSet;
    d->GetDeviceType();
    return d;
}

// The one row each driver needs, for as long as the test runs.
class Row {
public:
    explicit Row(const TDaqKind& Kind) : type_(Kind.Type) { RegisterDaqKind(Kind); }
    ~Row() { UnregisterDaqKind(type_); }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

private:
    int32_t type_;
};

std::string CardName(TCommonDaq* d)
{
    std::string name;
    if (d) d->GetCardName(name);
    return name;
}

TEST(DriverRecipe, ADriverWithoutCardsGetsNoCardFramesTriggerChoicesOrCardState)
{
    Row row({kPlainType, true, MakeTest<TPlainDaq>, IsDriverOf<TPlainDaq>, "Plain\ndriver", false, TestPage});
    kvtest::MainWindowRig rig("[General]\r\nDaqType=9101\r\n");
    TMainForm& f = rig.Open();
    ASSERT_EQ(CardName(Daq(f)), "Plain driver");
    EXPECT_TRUE(Daq(f)->Found);
    EXPECT_EQ(Data(f)->Channels.Count(), 2);
    EXPECT_EQ(Data(f)->SampleRate, 10000);
    EXPECT_TRUE(CardAcqFrames(f).empty());
    EXPECT_TRUE(CardSetupFrames(f).empty());
    EXPECT_EQ(Ui(f).TrigSetupFrame1->Driver(), Daq(f));
    Ui(f).TrigSetupFrame1->Initiate();
    EXPECT_EQ(Ui(f).TrigSetupFrame1->TrigBoardComboBox->count(), 0);
    EXPECT_EQ(Ui(f).TrigSetupFrame1->TrigModeCombo->count(), 0);
    EXPECT_EQ(DriverState(f), csDone);
    EXPECT_EQ(std::count(rig.Boxes.begin(), rig.Boxes.end(), "Hardware setup"), 0);
    rig.Close();
}

TEST(DriverRecipe, ADriverWithCardsGetsItsFramesTriggerCardsStateAndPage)
{
    Row row({kTwoCardType, true, MakeTest<TTwoCardDaq>, IsDriverOf<TTwoCardDaq>, "Two\ncards", false, TestPage});
    kvtest::MainWindowRig rig("[General]\r\nDaqType=9102\r\n");
    TMainForm& f = rig.Open();
    ASSERT_EQ(CardName(Daq(f)), "Two cards");
    ASSERT_EQ(CardAcqFrames(f).size(), 2u);
    ASSERT_EQ(CardSetupFrames(f).size(), 2u);
    for (int i = 0; i < 2; ++i) {
        TScopeCard* card = Daq(f)->ScopeCard(i);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(CardAcqFrames(f)[size_t(i)]->objectName().toStdString(), "CardAcqFrame" + std::to_string(i));
        EXPECT_EQ(CardAcqFrames(f)[size_t(i)]->Card, card);
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->Card, card);
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->Group, card->Group);
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->Caption, std::to_string(i) + ": " + card->CardName);
        EXPECT_EQ(CardSetupFrames(f)[size_t(i)]->MaxRate, 1000000);
    }

    // The cards that acquire are the trigger setup's, their lowest state
    // the driver's.
    auto* d = static_cast<TScopeDaq*>(Daq(f));
    d->ActiveCards = {d->ScopeCard(0), d->ScopeCard(1)};
    Ui(f).TrigSetupFrame1->Initiate();
    ASSERT_EQ(Ui(f).TrigSetupFrame1->TrigBoardComboBox->count(), 2);
    EXPECT_EQ(Ui(f).TrigSetupFrame1->TrigBoardComboBox->itemText(1).toStdString(), "2 - Card B");
    ASSERT_EQ(Ui(f).TrigSetupFrame1->SourceComboBox->count(), 1);   // no external input
    EXPECT_EQ(Ui(f).TrigSetupFrame1->SourceComboBox->itemText(0).toStdString(), "Channel");
    d->ScopeCard(0)->SetCardState(csWaitTrigger);
    d->ScopeCard(1)->SetCardState(csDone);
    EXPECT_EQ(DriverState(f), csWaitTrigger);
    d->ScopeCard(0)->SetCardState(csDone);
    d->ActiveCards.clear();

    // The hardware setup shows the type's panel and page from its row and
    // what the driver found; Cancel keeps the driver of the type.
    rig.AnswerHardwareSetup = false;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->grab().save(QString::fromStdString(kvtest::PngPath("boardsetup_test_driver.png")));
        EXPECT_EQ(form->TypePanels.size(), DaqKinds().size());
        ASSERT_NE(form->TypePanel(kTwoCardType), nullptr);
        EXPECT_TRUE(form->TypePanel(kTwoCardType)->Lowered());
        ASSERT_NE(form->PagePanel(kTwoCardType), nullptr);
        EXPECT_TRUE(form->PagePanel(kTwoCardType)->isVisible());
        auto* found = form->findChild<QLabel*>("TestFoundLabel");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text().toStdString(), "Found 2 cards");
        seen = true;
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    });
    TCommonDaq* before = Daq(f);
    Ui(f).HardwareSetup2->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(Daq(f), before);
    EXPECT_EQ(CardSetupFrames(f).size(), 2u);
    EXPECT_EQ(Ui(f).StoringInfoPanel->text().toStdString(), "Two cards  ");
    rig.Close();
}

TEST(DriverRecipe, ANetworkClientKeepsTheUserFromItsFileName)
{
    Row row({kClientType, true, MakeTest<TClientDaq>, IsDriverOf<TClientDaq>, "Client\ndriver", false, TestPage});
    kvtest::MainWindowRig rig("[General]\r\nDaqType=9103\r\n");
    TMainForm& f = rig.Open();
    ASSERT_TRUE(Daq(f)->NetworkClient());
    Ui(f).MeasureToolButton->click();
    kvtest::Pump(50);
    ASSERT_EQ(f.MainPageName(), "ChannelSetup");
    const std::string name = Data(f)->FileName;
    int dialogs = 0;
    Ui(f).SaveFileDialog = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        ++dialogs;
        return std::string("/elsewhere.KVd");
    };
    rig.Boxes.clear();
    QTest::mouseClick(SetupUi(f).FileNameButton, Qt::LeftButton);
    kvtest::Pump(100);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(std::count(rig.Boxes.begin(), rig.Boxes.end(), "Cannot change setup for TCP/IP transfer"), 1);
    EXPECT_EQ(Data(f)->FileName, name);
    rig.Close();
}

// The channel setup form of a channel whose module has new firmware: its
// excitation adjustment is offered with made-up samples only, its test
// panel only where the driver puts out a test voltage. The module check
// leaves the module as the test sets it.
const std::string kNoModuleCheck = "[RS485]\r\nUseVyrp=0\r\n";

struct ChannelSetupSeen {
    bool Opened = false;
    bool AdjustExcitation = false;
    bool TestPanel = false;
};

ChannelSetupSeen OpenChannelSetup(kvtest::MainWindowRig& rig)
{
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    Ui(f).MeasureToolButton->click();
    kvtest::Pump(50);
    ChannelSetupSeen seen;
    if (SetupUi(f).ChannelRows.empty()) return seen;
    Data(f)->Channels[0]->GetModule()->Revision = "202";
    SetupUi(f).ExecChannelSetupForm = [&](TChannelSetupForm& form) {
        seen.Opened = true;
        seen.AdjustExcitation = form.Logic().BrAdjustExcVoltageButton.Visible;
        seen.TestPanel = form.Logic().TestPanel.Visible;
        return 2;
    };
    QTest::mouseClick(SetupUi(f).ChannelRows[0]->SetupPanel, Qt::LeftButton);
    return seen;
}

TEST(DriverRecipe, ADriverThatSimulatesOffersTheExcitationAdjustmentAndOneWithATestOutputItsTestPanel)
{
    struct Case {
        TDaqKind Kind;
        bool MadeUp;   // simulates and has a test output
    };
    const Case cases[] = {
        {{kMadeUpType, true, MakeTest<TMadeUpDaq>, IsDriverOf<TMadeUpDaq>, "Made\nup", false, TestPage}, true},
        {{kTwoCardType, true, MakeTest<TTwoCardDaq>, IsDriverOf<TTwoCardDaq>, "Two\ncards", false, TestPage}, false},
    };
    for (const Case& c : cases) {
        Row row(c.Kind);
        kvtest::MainWindowRig rig("[General]\r\nDaqType=" + std::to_string(c.Kind.Type) + "\r\nShowTest=1\r\n" +
                                  kNoModuleCheck);
        const ChannelSetupSeen seen = OpenChannelSetup(rig);
        ASSERT_TRUE(seen.Opened) << c.Kind.Type;
        EXPECT_EQ(seen.AdjustExcitation, c.MadeUp) << c.Kind.Type;
        EXPECT_EQ(seen.TestPanel, c.MadeUp) << c.Kind.Type;
        rig.Close();
    }
}

} // namespace
