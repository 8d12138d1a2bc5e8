// The option controls of the module pages, the card-range list of a channel
// without amplifier, and the card offset, through the form's widgets.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>

#include "DaqObjects/SpectrumRig.h"
#include "modules/forms/SetupFormRig.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

namespace {

class SetupOptions : public SetupFormTest {
protected:
    TVoskModule& Module(int type, int range, SimModule sim)
    {
        sim.Range = range;
        amps->Put(0, sim);
        TVoskModule& rec = *rig->Channel(0)->GetModule();
        rec = TVoskModule();
        rec.ModuleType = static_cast<int16_t>(type);
        rec.Address = 0;
        rec.Range = static_cast<uint8_t>(range);
        rec.Revision = type == 24 ? "202" : "";
        return rec;
    }
};

} // namespace

TEST_F(SetupOptions, ShortAndShuntExcludeEachOther)
{
    TVoskModule& rec = Module(24, 3, Bridge24(3));
    Open(0);
    auto* shortButton = W<QToolButton>("ShortCircuitRev2SpeedButton");
    auto* shuntButton = W<QToolButton>("ShuntCalRev2SpeedButton");
    size_t mark = rack.Log().size();
    Click("ShuntCalRev2SpeedButton");
    EXPECT_TRUE(shuntButton->isChecked());
    EXPECT_EQ(Settings(LogFrom(mark)), std::vector<std::string>{"##000300301001"});
    mark = rack.Log().size();
    Click("ShortCircuitRev2SpeedButton");
    EXPECT_TRUE(shortButton->isChecked());
    EXPECT_FALSE(shuntButton->isChecked());
    EXPECT_EQ(rec.ShortOn, 1);
    EXPECT_EQ(rec.ShuntOn, 0);
    EXPECT_EQ(Settings(LogFrom(mark)), std::vector<std::string>{"##000300310001"});
    // Closing releases a button that is down and tells the module.
    mark = rack.Log().size();
    Click("OkButton");
    EXPECT_EQ(rec.ShortOn, 0);
    EXPECT_EQ(Settings(LogFrom(mark)), std::vector<std::string>{"##000300300001"});
}

TEST_F(SetupOptions, ShuntOfAVoltageModuleForcesItsRangeAndTexts)
{
    SimModule sim;
    sim.Type = 0;
    sim.Range = 3;
    TVoskModule& rec = Module(0, 3, sim);
    Open(0);
    size_t mark = rack.Log().size();
    Click("VShunt1RadioButton");
    EXPECT_EQ(rec.CurrentShunt, 1);
    EXPECT_TRUE(Settings(LogFrom(mark)).empty());   // already at range 3
    EXPECT_EQ(W<QLineEdit>("ValueEdit")->text().toStdString(), "I");
    EXPECT_EQ(W<QLineEdit>("UnitEdit")->text().toStdString(), "mA");
    Choose("RangeComboBox", 4);
    mark = rack.Log().size();
    Click("VShunt2RadioButton");
    EXPECT_EQ(rec.Range, 3);
    EXPECT_EQ(Settings(LogFrom(mark)), std::vector<std::string>{"##0003001"});
    EXPECT_EQ(W<QLineEdit>("UnitEdit")->text().toStdString(), "A");
}

TEST_F(SetupOptions, TriggerLevelIsLimitedAndSent)
{
    SimModule sim;
    sim.Type = 26;
    sim.Tail = "000000012";   // 0.013 V
    TVoskModule& rec = Module(26, 2, sim);
    Open(0);
    EXPECT_EQ(W<QComboBox>("FreqATriggerLevelComboBox")->currentIndex(), 0);   // 0.013 V shows as "0.01 "
    struct Case {
        const char* typed;
        float stored;
        int millivolts;
    } cases[] = {{"0.001", 0.005f, 5}, {"500", 120.0f, 120000}, {"2", 2.0f, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t mark = rack.Log().size();
        // Typed past the box's own limits: the handler limits it itself.
        form->Logic().FreqATriggerLevelComboBox.EditText = c.typed;
        form->Logic().RangeComboBoxChange(&form->Logic().FreqATriggerLevelComboBox);
        int sent = -1;
        for (const std::string& cmd : LogFrom(mark))
            if (cmd.rfind("##00V", 0) == 0)
                sent = std::stoi(cmd.substr(5), nullptr, 16) - 5;
        // The bus master sends the whole part of 1000 x the single-precision
        // level: 0.005 V goes out as 4 mV.
        EXPECT_NEAR(sent, c.millivolts, 1);
        EXPECT_NEAR(rec.TriggerLevel, c.stored, 0.0011f);   // as the module reports it back
        EXPECT_TRUE(form->Logic().ZeroChanged);
    }
}

TEST_F(SetupOptions, ChargeAndIcpKeepTheAmplification)
{
    SimModule sim;
    sim.Type = 23;
    sim.Tail = "0010400000";   // charge, gain DAC 0x400
    TVoskModule& rec = Module(23, 2, sim);
    Open(0);
    const int sum = rec.Range + rec.InputMode;
    const float a = rec.ModuleAmpl();
    Click("ChAICPRadioButton");
    EXPECT_EQ(rec.InputMode, 1);
    EXPECT_EQ(rec.Range + rec.InputMode, sum);
    EXPECT_FLOAT_EQ(rec.ModuleAmpl(), a);
    Click("ChAChargeRadioButton");
    EXPECT_EQ(rec.InputMode, 0);
    EXPECT_EQ(rec.Range + rec.InputMode, sum);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(SetupOptions, CardOffsetIsLimitedAndRestartsTheCard)
{
    rig->daq.CardOffsetAvailable = 1;
    Module(-1, 0, SimModule{});
    amps->Remove(0);
    Open(0);
    ASSERT_TRUE(W<QWidget>("CardOffsetComboBox")->isVisible());
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"75", 0.375}, {"300", 0.5}, {"-40", -0.2}};
    for (const Case& c : cases) {
        const int restarts = rig->daq.Initiates;
        Type("CardOffsetComboBox", c.typed);
        EXPECT_DOUBLE_EQ(rig->Channel(0)->CardOffset, c.stored) << c.typed;
        EXPECT_GT(rig->daq.Initiates, restarts) << c.typed;
    }
    // Cancel puts the card offset back and programs the card again.
    const int restarts = rig->daq.Initiates;
    Click("CancelButton");
    EXPECT_EQ(rig->Channel(0)->CardOffset, 0.0);
    EXPECT_EQ(rig->daq.Initiates, restarts + 1);
}

// The older cards' stand-in library with an MI.31 board, whose inputs carry
// protection texts: a channel without amplifier in overload.
TEST_F(SetupOptions, OverloadAndASmallerCardRangeAsksAndNoFallsBack)
{
    SpcRig spc({MiBoard(0x3122)});
    ASSERT_TRUE(spc.sim.Ok());
    spc.SetUsed({0});
    TChannelData* ch = spc.data.Channels[0];
    ch->Index = 0;
    ch->CardGain = 1.0;   // -5..5 V, protected to +/- 50 V
    ch->GetModule()->ModuleType = -1;
    bus.DriverSource = [d = spc.daq.get()]() -> kv::TCommonDaq* { return d; };
    form->SetDriverSource([d = spc.daq.get()]() -> kv::TCommonDaq* { return d; });
    form->SetChannel(ch);
    form->Initiate();
    form->show();
    auto overload = [&] {
        std::vector<int16_t> full(static_cast<size_t>(spc.data.BlockSize), 2047);
        ch->PutSamples(full.data(), static_cast<int32_t>(full.size()));
        form->DaqTimerTick();
    };
    overload();
    auto* gains = W<QComboBox>("GainsComboBox");
    ASSERT_EQ(gains->currentIndex(), 1);
    EXPECT_EQ(form->Logic().DAQCardOvervoltageLimitLabel.Caption, "max overvoltage protection = +/- 50V");
    const size_t writes = spc.sim.Writes(0, 30010).size();

    // +/- 1 V, protected to 5 V only: the question; No goes back to the
    // highest range and the card is programmed for it.
    dialogs.answers = {TChannelSetupDialogs::mrNo};
    Choose("GainsComboBox", 3);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].rfind("Measured input voltage is in overload and might be higher than "
                                     "max overvoltage protection = +/- 5V for wanted range!",
                                     0),
              0u)
        << dialogs.asked[0];
    EXPECT_EQ(ch->CardGain, 0.5);
    EXPECT_EQ(gains->currentIndex(), 0);
    EXPECT_EQ(form->Logic().Restarts, 1);
    auto w = spc.sim.Writes(0, 30010);
    ASSERT_GT(w.size(), writes);
    EXPECT_EQ(w.back(), 10000);   // 5000 / 0.5

    // From the highest range the measured input is above the small range's
    // protection: back to the highest range whatever the answer, and no
    // restart, since the card already runs there.
    overload();
    dialogs.answers = {TChannelSetupDialogs::mrYes};
    Choose("GainsComboBox", 3);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(ch->CardGain, 0.5);
    EXPECT_EQ(form->Logic().Restarts, 1);

    // From -5..5 V, Yes keeps the smaller range.
    Choose("GainsComboBox", 1);
    EXPECT_EQ(ch->CardGain, 1.0);
    EXPECT_EQ(form->Logic().Restarts, 2);
    overload();
    dialogs.answers = {TChannelSetupDialogs::mrYes};
    Choose("GainsComboBox", 3);
    EXPECT_EQ(dialogs.asked.size(), 3u);
    EXPECT_EQ(ch->CardGain, 5.0);
    EXPECT_EQ(form->Logic().Restarts, 3);
    EXPECT_EQ(spc.sim.Writes(0, 30010).back(), 1000);
    form->hide();
    form->SetDriverSource([d = &rig->daq]() -> kv::TCommonDaq* { return d; });
    bus.DriverSource = [d = &rig->daq]() -> kv::TCommonDaq* { return d; };
}

TEST_F(SetupOptions, TestOutputFollowsItsScrollBarAndEndsAtZero)
{
    SimModule sim;
    sim.Type = 0;
    Module(0, 2, sim);
    TChannelSetupEnvironment env;
    env.TestMinVoltage = 1.0f;
    env.TestMaxVoltage = 10.0f;
    form->ShowTestPanel(true);
    Open(0, env);
    auto* bar = W<QScrollBar>("TestSpeedScrollBar");
    ASSERT_NE(bar, nullptr);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    Tick();
    EXPECT_FLOAT_EQ(rig->daq.LastTest, 10.0f);
    bar->setValue(5000);
    Tick();
    EXPECT_FLOAT_EQ(rig->daq.LastTest, 5.5f);
    Click("OkButton");
    EXPECT_EQ(rig->daq.LastTest, 0.0f);
    form->ShowTestPanel(false);
}
