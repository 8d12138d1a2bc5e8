// The fill-rack wizard over the simulated rack: the whole rack with Skip and
// Finish, one channel filled or cleared, and a rack without a driver.
#include <gtest/gtest.h>

#include <QPushButton>

#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "modules/service/FillRackForm.h"
#include "modules/service/ServiceFixture.h"

using namespace kv;
using namespace kvtest;

namespace {

class FillRackTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        host.Settings.UseAlgodue = false;
        // The modules of channels 0-2 answer the address command at once (their
        // buttons pressed), as type 0 with range 1.
        rack.OnText([](const std::string& c) {
            for (int a = 0; a < 3; ++a)
                if (c == "##0" + std::to_string(a) + "SETD") {
                    SimModule m;
                    m.range = 1;
                    return Say(RackModel::Status(a, m));
                }
            return Silent();
        });
        for (int i = 0; i < 8; ++i) {
            TVoskModule* m = data.Channels[i]->GetModule();
            m->ModuleType = 0;
            m->Address = static_cast<int16_t>(i);
            m->Range = 4;
            data.Channels[i]->CardGain = 0.5;
        }
    }
};

} // namespace

TEST_F(FillRackTest, WholeRackWithSkipAndFinish)
{
    TFillRackForm form(host, TFillRackMode::WholeRack, 0);
    // Skip while channel 3 waits, Finish while channel 4 does.
    onEvents = [&] {
        if (bus.Busy == 2 && rack.LogCount("##03SETD") >= 1 && form.Logic().ChannelIndex == 3)
            form.SkipButton->click();
        if (bus.Busy == 2 && rack.LogCount("##04SETD") >= 1 && form.Logic().ChannelIndex == 4)
            form.FinishButton->click();
    };
    QTimer::singleShot(0, &form, [&] { form.grab().save(QString::fromStdString(PngPath("fill_rack_form.png"))); });
    const int result = form.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    for (int i = 0; i < 3; ++i) {
        const TVoskModule* m = data.Channels[i]->GetModule();
        EXPECT_EQ(m->ModuleType, 0) << i;
        EXPECT_EQ(m->Range, 1) << i;
        EXPECT_EQ(data.Channels[i]->CardGain, 1.0) << i;
    }
    EXPECT_EQ(data.Channels[3]->GetModule()->Range, 4);   // skipped: kept
    EXPECT_EQ(data.Channels[3]->CardGain, 0.5);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(data.Channels[i]->GetModule()->ModuleType, -1) << i;
    EXPECT_EQ(bus.Busy.load(), 0);
    EXPECT_GE(redraws, 5);
    // Module checks run again.
    rack.ClearLog();
    bus.CurrentModule = data.Channels[0]->GetModule();
    bus.ModuleCheck(0);
    EXPECT_EQ(rack.LogCount("??00"), 1u);
}

TEST_F(FillRackTest, SkipOnTheLastChannelLeavesTheBusIdle)
{
    daq.ChannelCount = 2;   // channels 0 and 1; channel 1's module is silent
    rack.OnText([](const std::string&) { return Silent(); });
    TFillRack fill(host);
    onEvents = [&] {
        if (bus.Busy == 2)
            fill.SkipButtonClick();
    };
    fill.StartTimerTimer();
    EXPECT_TRUE(fill.Closed);
    EXPECT_EQ(bus.Busy.load(), 0);
}

TEST_F(FillRackTest, WithoutADriverThereIsNothingToFill)
{
    driverPresent = false;
    TFillRack fill(host);
    fill.StartTimerTimer();
    EXPECT_TRUE(fill.Closed);
    EXPECT_TRUE(rack.Log().empty());
    // The loop never passes the data set's channels.
    driverPresent = true;
    daq.ChannelCount = 64;
    EXPECT_EQ(fill.ChannelCount(), 8);
}

TEST_F(FillRackTest, ClearActsOnlyOnADeviceAtThisChannel)
{
    // A remote module was found at address 5 before; channel 2 has none.
    TRmxModule& rmx = bus.ScratchRmx();
    rmx.Model = 1;
    rmx.Address = 5;
    bus.CurrentModule = data.Channels[2]->GetModule();
    TFillRack fill(host);
    fill.Mode = TFillRackMode::OneChannel;
    fill.ChannelIndex = 2;
    fill.StartTimerTimer();
    EXPECT_EQ(fill.EventLabel, "What should be done with the module?");
    fill.ClearModuleButtonClick();
    for (const std::string& c : rack.Log())
        EXPECT_TRUE(c.find("05") == std::string::npos && c[0] != '%') << c;   // nothing to address 5
    EXPECT_EQ(data.Channels[2]->GetModule()->ModuleType, -1);
    EXPECT_EQ(data.Channels[2]->Quantity, "-");
    EXPECT_TRUE(fill.Closed);

    // A remote module that answers at channel 3's address is sent to 0.
    RackModel rack3(rack);
    rack3.AddRmx(3, SimRmx{});
    bus.CurrentModule = data.Channels[3]->GetModule();
    TFillRack clear3(host);
    clear3.Mode = TFillRackMode::OneChannel;
    clear3.ChannelIndex = 3;
    rack.ClearLog();
    clear3.ClearModuleButtonClick();
    EXPECT_EQ(rack.LogCount("%03000806" "00"), 1u);
}

TEST_F(FillRackTest, SingleChannelFillThenCancelKeepsTheRecord)
{
    rack.OnText([](const std::string&) { return Silent(); });
    bus.CurrentModule = data.Channels[5]->GetModule();
    TFillRackForm form(host, TFillRackMode::OneChannel, 5);
    QTimer::singleShot(0, &form, [&] { form.FillButton->click(); });
    onEvents = [&] {
        if (bus.Busy == 2 && rack.LogCount("##05SETD") >= 2) {
            EXPECT_EQ(form.FinishButton->text(), "Cancel");
            form.FinishButton->click();
        }
    };
    form.exec();
    EXPECT_EQ(data.Channels[5]->GetModule()->Range, 4);
    EXPECT_EQ(bus.Busy.load(), 0);
}
