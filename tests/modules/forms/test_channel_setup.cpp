// The channel setup form driven through its widgets, against modules on the
// simulated rack and the simulated card; the rack's log is the evidence of
// what reached the modules.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "modules/forms/SetupFormRig.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

namespace {

class ChannelSetup : public SetupFormTest {};

// A type-0 module at range 2 ("5 V", gain 1) in front of channel 0.
void PutVoltageModule(SimAmplifiers& amps, TChannelData* ch, int range = 2)
{
    SimModule m;
    m.Type = 0;
    m.Range = range;
    amps.Put(0, m);
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = 0;
    rec.Address = 0;
    rec.Range = static_cast<uint8_t>(range);
    rec.SerialNumber = "123456";
    rec.Revision = "1.02";
}

} // namespace

TEST_F(ChannelSetup, TypeZeroRangeChoiceKeepsTheScaledValueAndCancelPutsEverythingBack)
{
    TChannelData* ch = rig->Channel(0);
    PutVoltageModule(*amps, ch);
    ch->GetModule()->Range = 4;   // stale: the module itself runs at range 2
    ch->Scale = 2.0f;
    ch->Offset = 0.25f;
    ch->CardGain = 2.0;   // a card range left from before
    // A constant 3 V at the module's input: the card sees it through the
    // module's present range and the card gain.
    rig->daq.Level = [this, ch] {
        const double gain = ModuleRangeGain(0, amps->Get(0).Range);
        return 3.0 / gain * ch->CardGain;
    };

    Open(0);
    const auto opening = rack.Log();
    ASSERT_FALSE(opening.empty());
    EXPECT_EQ(opening.front(), "??00");
    EXPECT_TRUE(Settings(opening).empty());
    // Loading programs the card gain of a programmable module: the card is
    // restarted so that its samples are scaled as it now runs.
    EXPECT_EQ(ch->CardGain, 1.0);
    EXPECT_EQ(rig->daq.Initiates, 1);
    EXPECT_EQ(W<QComboBox>("RangeComboBox")->currentIndex(), 2);
    EXPECT_EQ(W<QComboBox>("RangeComboBox")->currentText().toStdString(), "5 V");

    Tick(3);
    const float before = ch->Mean;
    EXPECT_NEAR(before, (3.0f - 1.0f * 0.25f) * 2.0f, 0.01f);

    const size_t mark = rack.Log().size();
    Choose("RangeComboBox", 1);   // "10 V", gain 2
    EXPECT_EQ(Settings(LogFrom(mark)), std::vector<std::string>{"##0001001"});
    EXPECT_EQ(ch->GetModule()->Range, 1);
    EXPECT_EQ(amps->Get(0).Range, 1);
    EXPECT_FLOAT_EQ(ch->Offset * 2.0f, 0.25f);   // the offset keeps its value in input units
    Tick(3);
    EXPECT_NEAR(ch->Mean, before, 0.01f);
    EXPECT_FALSE(form->Logic().TextsEdited);   // the refreshed labels are no typed texts

    const size_t mark2 = rack.Log().size();
    Click("CancelButton");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 2);
    // What the module held when the form opened, read again from the bus.
    EXPECT_EQ(Settings(LogFrom(mark2)), std::vector<std::string>{"##0002001"});
    EXPECT_EQ(ch->GetModule()->Range, 2);
    EXPECT_EQ(amps->Get(0).Range, 2);
    EXPECT_EQ(ch->CardGain, 2.0);   // restored, never written into the range
    EXPECT_EQ(rig->daq.Initiates, 2);
    EXPECT_FLOAT_EQ(ch->Scale, 2.0f);
    EXPECT_FLOAT_EQ(ch->Offset, 0.25f);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, OpeningSendsNoSettingAndRestartsNothing)
{
    struct Case {
        const char* what;
        std::function<void(SimModule&, TVoskModule&)> set;
    } cases[] = {
        {"type 0", [](SimModule& s, TVoskModule& r) { s.Type = r.ModuleType = 0; }},
        {"type 24", [](SimModule& s, TVoskModule& r) { s = Bridge24(3); r.ModuleType = 24; r.Revision = "202"; }},
        {"type 24 quarter", [](SimModule& s, TVoskModule& r) {
             s = Bridge24(5, "202", 3);
             r.ModuleType = 24;
             r.StoredBridgeFactor = 1.05f;   // the correction factor the user set
         }},
        {"type 34", [](SimModule& s, TVoskModule& r) { s.Type = r.ModuleType = 34; s.Tail = "0000"; }},
        {"VYRN-V", [](SimModule& s, TVoskModule& r) { s.Present = false; r.ModuleType = -2; r.Range = 2; }},
        {"no amplifier", [](SimModule& s, TVoskModule& r) { s.Present = false; r.ModuleType = -1; }},
    };
    TChannelData* ch = rig->Channel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimModule s;
        TVoskModule& rec = *ch->GetModule();
        rec = TVoskModule();
        rec.Address = 0;
        c.set(s, rec);
        amps->Put(0, s);
        ch->CardGain = 1.0;
        ch->CardOffset = 0.0;
        rack.ClearLog();
        rig->daq.Initiates = 0;
        Open(0);
        Tick(2);
        EXPECT_TRUE(Settings(rack.Log()).empty()) << rack.Log().back();
        for (const std::string& cmd : rack.Log())
            EXPECT_TRUE(cmd.find("SETX ") == std::string::npos && cmd.find("SETW") == std::string::npos) << cmd;
        EXPECT_EQ(rig->daq.Initiates, 0);
        if (rec.ModuleType == mtVyrpBridgeA && rec.BridgeMode == 3) {
            EXPECT_EQ(rec.StoredBridgeFactor, 1.05f);   // not derived anew from a shown wire resistance
        }
        // Cancel sends the settings back to an addressable module only.
        const size_t mark = rack.Log().size();
        Click("CancelButton");
        EXPECT_EQ(Settings(LogFrom(mark)).size(), rec.ModuleType >= 0 ? 1u : 0u);
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

namespace {

// A type-24 module with new firmware at range 3 (5 mV/V at 5 V excitation).
void PutBridgeModule(SimAmplifiers& amps, TChannelData* ch, int range = 3, int mode = 0)
{
    amps.Put(0, Bridge24(range, "202", mode));
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = 24;
    rec.Address = 0;
    rec.Range = static_cast<uint8_t>(range);
    rec.BridgeMode = static_cast<uint8_t>(mode);
    rec.ExcVoltage = 5.0f;
    rec.SerialNumber = "SN240001";
    rec.Revision = "202";
}

bool HasSetX(const std::vector<std::string>& log)
{
    for (const std::string& c : log)
        if (c.rfind("##00SETX ", 0) == 0)
            return true;
    return false;
}

double Number(QComboBox* box)
{
    return QString(box->currentText()).trimmed().toDouble();
}

} // namespace

TEST_F(ChannelSetup, BridgeWithNewFirmwareTakesListedAndTypedRangesAndExcitations)
{
    TChannelData* ch = rig->Channel(0);
    PutBridgeModule(*amps, ch);
    Open(0);
    Tick();
    auto* range = W<QComboBox>("RangeComboBox");
    auto* exc = W<QComboBox>("BraAExcRev2ComboBox");
    ASSERT_TRUE(range->isEditable());
    ASSERT_TRUE(exc->isEditable());
    EXPECT_EQ(range->currentText().toStdString(), "5 ");

    // A listed excitation with a listed range and no offset: the standard
    // settings command with the excitation code of 2.5 V.
    size_t mark = rack.Log().size();
    Choose("BraAExcRev2ComboBox", 2);
    auto log = LogFrom(mark);
    EXPECT_EQ(Settings(log), std::vector<std::string>{"##000300200001"});
    EXPECT_FALSE(HasSetX(log));
    EXPECT_FLOAT_EQ(ch->GetModule()->ExcVoltage, 2.5f);
    EXPECT_EQ(range->currentText().toStdString(), "10 ");   // the list follows the excitation

    // A typed range that is no entry: the custom-range command only, and the
    // list shows the custom range once the module's values are back.
    mark = rack.Log().size();
    Type("RangeComboBox", "30", Qt::Key_Return);
    log = LogFrom(mark);
    EXPECT_TRUE(HasSetX(log));
    EXPECT_TRUE(Settings(log).empty());
    EXPECT_EQ(ch->GetModule()->Range, kCustomRange);
    EXPECT_TRUE(form->Logic().RefreshCombos);
    Tick();
    EXPECT_FALSE(form->Logic().RefreshCombos);
    EXPECT_NEAR(Number(range), 30.0, 0.5);

    // A typed excitation: the custom-range command with the custom excitation.
    mark = rack.Log().size();
    Type("BraAExcRev2ComboBox", "3.3", Qt::Key_Return);
    log = LogFrom(mark);
    EXPECT_TRUE(HasSetX(log));
    EXPECT_TRUE(Settings(log).empty());
    EXPECT_NEAR(ch->GetModule()->CustomExcitation, 3.3f, 0.05f);
    EXPECT_FLOAT_EQ(ch->GetModule()->ExcVoltage, -1.0f);
    Tick();
    EXPECT_NEAR(Number(exc), 3.3, 0.05);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, EnterAndEscapeBelongToABoxBeingTypedIn)
{
    TChannelData* ch = rig->Channel(0);
    PutBridgeModule(*amps, ch);
    Open(0);
    auto* range = W<QComboBox>("RangeComboBox");
    const size_t mark = rack.Log().size();

    // Typing, then Escape: the box shows the module's range again; nothing
    // is sent and the form stays open.
    Type("RangeComboBox", "7");
    EXPECT_EQ(form->Logic().RangeComboBox.Color, clSetupEditTyping);
    QTest::keyClick(range->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(range->currentText().toStdString(), "5 ");
    EXPECT_EQ(form->Logic().RangeComboBox.Color, clSetupEditBack);
    // Delete changes the text, not the module.
    range->lineEdit()->setCursorPosition(0);
    QTest::keyClick(range->lineEdit(), Qt::Key_Delete);
    EXPECT_TRUE(form->isVisible());
    // A value outside the range turns the box red; Enter does not apply it.
    Type("RangeComboBox", "500", Qt::Key_Return);
    EXPECT_EQ(form->Logic().RangeComboBox.Color, clSetupRed);
    EXPECT_TRUE(form->isVisible());
    // Enter elsewhere while the box is not settled closes nothing either.
    QTest::keyClick(W<QLineEdit>("NameEdit"), Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(range->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(Settings(LogFrom(mark)).empty());
    EXPECT_FALSE(HasSetX(LogFrom(mark)));
    EXPECT_EQ(ch->GetModule()->Range, 3);

    // With every box settled, Enter is OK.
    Type("NameEdit", "Strain 1", Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(ch->Name, "Strain 1");

    // And Escape is Cancel: the old settings go to the module again.
    Open(0);
    const size_t mark2 = rack.Log().size();
    Type("NameEdit", "other");
    QTest::keyClick(W<QLineEdit>("NameEdit"), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 2);
    EXPECT_EQ(ch->Name, "Strain 1");
    EXPECT_EQ(Settings(LogFrom(mark2)), std::vector<std::string>{"##000300300001"});

    // No key closes a form that is busy.
    form->Logic().FormEnabled = false;
    form->Logic().ModalResult = 0;
    form->Logic().FormKeyUp(13);
    EXPECT_EQ(form->Logic().ModalResult, 0);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, CloseBoxIsCancelAndPutsAChangedZeroBack)
{
    TChannelData* ch = rig->Channel(0);
    PutBridgeModule(*amps, ch);
    Open(0);
    Click("BraSensorZeroRev2Button");
    EXPECT_TRUE(form->Logic().ZeroChanged);
    EXPECT_EQ(rack.LogCount("##00R7"), 1u);
    const size_t mark = rack.Log().size();
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 2);
    const auto log = LogFrom(mark);
    EXPECT_EQ(Settings(log), std::vector<std::string>{"##000300300001"});
    EXPECT_NE(std::find(log.begin(), log.end(), "##00SETZ+0010 -0020 +0000 +0000 +0000 +0000 3E80S"), log.end());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, ShuntCalibrationSetsTheFactorsAndCorrectsTheExcitation)
{
    TChannelData* ch = rig->Channel(0);
    PutBridgeModule(*amps, ch, 5, 3);   // quarter bridge 350 ohm, 1 mV/V
    Open(0);
    auto* tabs = W<QTabWidget>("PageControl1");
    ASSERT_TRUE(tabs->isTabVisible(2));
    tabs->setCurrentIndex(2);
    EXPECT_EQ(form->Logic().BridgeCalBridgeRLabel.Caption, "350 ohm");
    EXPECT_EQ(form->Logic().BridgeCalShuntRLabel.Caption, "175 kohm");
    // The simulated card: the readings are typed. Module gain 0.2 mV/V per
    // volt; a step of 0.4995 / 1.02 mV/V.
    dialogs.inputs = {"0.5", "2.9485"};
    const size_t mark = rack.Log().size();
    Click("ShuntCalButton");
    ASSERT_EQ(dialogs.prompts.size(), 2u);
    EXPECT_EQ(dialogs.prompts[0], "Shunt calibration, StartValue|0.000");
    EXPECT_EQ(dialogs.prompts[1].substr(0, 33), "Shunt calibration, ShuntCalValue|");
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front();
    EXPECT_EQ(form->Logic().BridgeVShuntIdealLabel.Caption.substr(0, 14), "Videal: 0.4995");
    EXPECT_EQ(W<QLineEdit>("BridgeCorrEdit")->text().toStdString(), "1.02");
    TVoskModule& rec = *ch->GetModule();
    EXPECT_FLOAT_EQ(rec.StoredBridgeFactor, 1.02f);
    EXPECT_EQ(rec.ShuntOn, 0);
    // The shunt on and off, then the corrected excitation (about 5.1 V) with
    // the custom-range command and the settings again.
    const auto log = LogFrom(mark);
    const auto settings = Settings(log);
    ASSERT_GE(settings.size(), 3u);
    EXPECT_EQ(settings[0], "##000500301301");   // shunt on
    EXPECT_EQ(settings[1], "##000500300301");   // shunt off
    EXPECT_TRUE(HasSetX(log));
    EXPECT_EQ(settings.back().substr(0, 6), "##00CC");   // range 204 after the custom range
    EXPECT_NEAR(rec.CustomExcitation, 5.1f, 0.05f);
    EXPECT_FLOAT_EQ(rec.ExcVoltage, -1.0f);
    EXPECT_TRUE(form->Logic().FormEnabled);
    EXPECT_FALSE(form->Logic().ShuntCalWarnPanel.Visible);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, ShuntCalibrationRefusesAFactorBelowOneAndSkipsOtherBridges)
{
    TChannelData* ch = rig->Channel(0);
    PutBridgeModule(*amps, ch, 5, 3);
    Open(0);
    // C = 0.98: refused, the factor stays.
    dialogs.inputs = {"0.5", std::to_string(0.5 + 0.4995 / 0.98 / 0.2)};
    Click("ShuntCalButton");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].substr(0, 43), "BridgeCorrectionFactor < 1 not possible, pl");
    EXPECT_EQ(ch->GetModule()->StoredBridgeFactor, 0.0f);
    // A full bridge: nothing at all.
    form->hide();
    PutBridgeModule(*amps, ch, 5, 0);
    Open(0);
    const size_t mark = rack.Log().size();
    dialogs.prompts.clear();
    form->Logic().ShuntCalButtonClick();
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_TRUE(LogFrom(mark).empty());
    EXPECT_FALSE(form->Logic().ShuntCalWarnPanel.Visible);
}

TEST_F(ChannelSetup, TwoPointsSensitivitySetZeroAndDegreesF)
{
    TChannelData* ch = rig->Channel(0);
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = -22;   // VYRN-RTD-2: -100..200 degC
    rec.Range = 1;
    ch->Quantity = "T";
    ch->Unit = "\u00B0C";
    TChannelSetupEnvironment env;
    env.ShowDegF = true;
    Open(0, env);
    const float a = rec.ModuleAmpl();
    ASSERT_EQ(a, 30.0f);
    // Two points: 0 degC is 32, 100 degC is 212.
    Type("FPXEdit", "0");
    Type("FPYEdit", "32");
    Type("SPXEdit", "100");
    Type("SPYEdit", "212");
    EXPECT_FLOAT_EQ(ch->Scale, 1.8f);
    EXPECT_NEAR(ch->RawToValue(0.0) , 32.0f - 1.8f * rec.ModuleOffset(), 0.01f);
    EXPECT_EQ(W<QLineEdit>("KEdit")->text().toStdString(), "1.8");
    EXPECT_EQ(W<QLineEdit>("NEdit")->text().toStdString(), "32");
    EXPECT_EQ(ch->SecondPointX, 100.0f);
    // The same with a comma.
    Type("SPXEdit", "100,0");
    EXPECT_FLOAT_EQ(ch->Scale, 1.8f);
    // Two equal inputs: red, the scaling stays.
    Type("SPXEdit", "0");
    EXPECT_EQ(form->Logic().FPXEdit.FontColor, clSetupRed);
    EXPECT_EQ(W<QLineEdit>("SPYEdit")->palette().color(QPalette::Text), ToQColor(clSetupRed));
    EXPECT_FLOAT_EQ(ch->Scale, 1.8f);

    // Sensitivity: k is the inverse of the scale.
    W<QTabWidget>("PageControl1")->setCurrentIndex(1);
    Click("SensitivityRadio");
    EXPECT_EQ(W<QLineEdit>("KEdit")->text().toStdString(), GenFmt(1.0L / 1.8f, 4, 2));
    EXPECT_EQ(form->Logic().KUnitLabel.Caption, "\u00B0C / \u00B0C");
    Type("KEdit", "0.5");
    EXPECT_FLOAT_EQ(ch->Scale, 2.0f);

    // To degrees F.
    ASSERT_TRUE(W<QWidget>("ScaleDegFButton")->isVisible());
    Click("ScaleDegFButton");
    EXPECT_FLOAT_EQ(ch->Scale, 1.8f);
    EXPECT_FLOAT_EQ(ch->Offset, -32.0f / 30.0f / 1.8f);
    EXPECT_EQ(W<QLineEdit>("UnitEdit")->text().toStdString(), "\u00B0F");
    EXPECT_EQ(W<QLineEdit>("ValueEdit")->text().toStdString(), "T");

    // "Set zero" on a constant input: the next reading's mean is 0.
    rig->daq.Level = [] { return 1.234; };
    Tick(2);
    EXPECT_GT(std::fabs(ch->Mean), 10.0f);
    Click("SetFromDCButton");
    Tick(2);
    EXPECT_NEAR(ch->Mean, 0.0f, 0.06f);
    EXPECT_EQ(rec.AutoZero, 1);
    EXPECT_EQ(rec.ZeroApplied, 1);

    // The colour comes from the colour dialog.
    Click("ColorPanel");
    EXPECT_EQ(form->Logic().ColorPanel.Color, 0x00FF00u);

    // OK keeps the scaling, the own texts, the colour and the points.
    Click("OkButton");
    EXPECT_EQ(ch->Color, 0x00FF00);
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(ch->Unit, "\u00B0F");
    EXPECT_FALSE(ch->DefaultTexts);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChannelSetup, NoModuleGainTurnsTheScalingRedAndKeepsTheOffset)
{
    TChannelData* ch = rig->Channel(0);
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = -24;   // the custom RTD type with an empty span: gain 0
    rec.SpecLow = rec.SpecHigh = 50.0f;
    ch->Offset = 0.125f;
    Open(0);
    ASSERT_EQ(rec.ModuleAmpl(), 0.0f);
    Type("FPXEdit", "0");
    Type("FPYEdit", "1");
    Type("SPXEdit", "10");
    Type("SPYEdit", "20");
    EXPECT_EQ(form->Logic().FPYEdit.FontColor, clSetupRed);
    EXPECT_FLOAT_EQ(ch->Offset, 0.125f);
    W<QTabWidget>("PageControl1")->setCurrentIndex(1);
    Type("NEdit", "3");
    EXPECT_EQ(form->Logic().NEdit.FontColor, clSetupRed);
    EXPECT_FLOAT_EQ(ch->Offset, 0.125f);
    EXPECT_TRUE(std::isfinite(ch->Scale));
    Click("OkButton");
    EXPECT_FLOAT_EQ(ch->Offset, 0.125f);
}

TEST_F(ChannelSetup, SlowStatisticsReadOnlyWhatTheRingHolds)
{
    TChannelData* ch = rig->Channel(0);
    PutVoltageModule(*amps, ch);
    rig->daq.Level = [] { return 2.0; };
    Open(0);
    Tick(3);   // three blocks: less than the ten the slow statistics span
    ASSERT_LT(ch->ValidCount.load(), 10 * rig->data.BlockSize);
    Click("rbSlowUpdate");
    Tick();
    const TChannelSetupLogic& L = form->Logic();
    EXPECT_NEAR(L.LastMean, 2.0f, 0.001f);
    EXPECT_NEAR(L.LastMax, 2.0f, 0.001f);
    EXPECT_NEAR(L.LastMin, 2.0f, 0.001f);
    EXPECT_NEAR(L.LastRms, 0.0f, 0.001f);
    // And once the ring has gone round.
    Tick(int(ch->RingLength / rig->data.BlockSize) + 3);
    EXPECT_NEAR(L.LastMean, 2.0f, 0.001f);
}

TEST_F(ChannelSetup, WhileTheAcquisitionTickRunsTheFormLeavesTheDriverToIt)
{
    TChannelData* ch = rig->Channel(0);
    PutVoltageModule(*amps, ch);
    rig->daq.Level = [] { return 1.5; };
    TChannelSetupEnvironment env;
    env.AcquisitionTickRunning = [] { return true; };
    Open(0, env);
    const int fetches = rig->daq.Fetches;
    for (int i = 0; i < 3; ++i) {
        clock.AddMs(100);
        rig->daq.GetMonitorData();   // the tick's call
        form->DaqTimerTick();
    }
    EXPECT_EQ(rig->daq.Fetches, fetches + 3);
    EXPECT_NEAR(form->Logic().LastMean, 1.5f, 0.001f);
}

TEST_F(ChannelSetup, DefaultTextsFollowTheModuleTypeThroughARestart)
{
    TChannelData* ch = rig->Channel(1);
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = -2;   // VYRN-V
    rec.Range = 2;
    ch->Quantity = "U";
    ch->Unit = "V";
    ch->DefaultTexts = true;
    ch->CardGain = 2.0;    // the new type's factor 1.0 differs: a restart
    Open(1);
    Choose("NModulesComboBox", 12);   // VYRN-RTD-2
    EXPECT_EQ(rec.ModuleType, -22);
    EXPECT_EQ(form->Logic().Restarts, 1);
    EXPECT_EQ(ch->CardGain, 1.0);
    EXPECT_FALSE(form->Logic().TextsEdited);
    EXPECT_EQ(W<QLineEdit>("ValueEdit")->text().toStdString(), "T");
    EXPECT_EQ(W<QLineEdit>("UnitEdit")->text().toStdString(), "\u00B0C");
    Choose("GainsComboBox", 0);
    Click("OkButton");
    EXPECT_TRUE(ch->DefaultTexts);
    EXPECT_EQ(ch->Quantity, "T");
    EXPECT_EQ(ch->Unit, "\u00B0C");
    EXPECT_TRUE(reports.empty()) << reports.front();
}
