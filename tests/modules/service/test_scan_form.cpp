// The scan form over the simulated rack: the devices found, Stop and Scan,
// and the bus master's records after the form has gone.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "modules/bus/VoskModules.h"
#include "modules/service/ScanChannelsForm.h"
#include "modules/service/ServiceFixture.h"

using namespace kv;
using namespace kvtest;

namespace {

// Puts three devices on the simulated line: a module at address 3, an RMX at 5 and an analyser at
// 6. The tests pick what is found through LastAddress and the Use switches, so a device added here
// changes the expected line counts and addresses below.
class ScanForm : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        SimModule amp;
        amp.range = 2;
        amp.serial = "654321";
        model.Add(3, amp);
        model.AddRmx(5, SimRmx{});
        model.AddAnalyser(6, "F12345678901", 0);
    }
};

} // namespace

TEST_F(ScanForm, FindsEveryKindOfDeviceAndRescansFromAnEmptyMemo)
{
    TScanChannelsForm form(host);
    // Set before show(), so that the first scan ends at address 7, one past the last device. The
    // group box title checked below still names that address when the scan is over.
    form.Logic().LastAddress = 7;
    form.show();
    // Both conditions are needed: a stop can be requested while the scan is still on its way out,
    // and the memo is final only when Scanning() is false as well.
    ASSERT_TRUE(RunUntil([&] { return form.Logic().StopFlag == 1 && !form.Logic().Scanning(); }, 20000));
    const QStringList lines = form.Memo1->toPlainText().split('\n');
    // An assertion rather than an expectation, because lines[0] to lines[2] are read next. An
    // empty memo would split into one empty string, not into none.
    ASSERT_EQ(lines.size(), 3) << form.Memo1->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].contains("3") && lines[0].contains("VYRP-V")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Address 5 (05 hex) ; RMX-V8")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("ALGODUE") && lines[2].contains("F12345678901")) << lines[2].toStdString();
    EXPECT_EQ(form.StopButton->text(), "Scan");
    EXPECT_EQ(form.ScanChannelsGroupBox->title(), " Scanning channel 7 ");
    form.grab().save(QString::fromStdString(PngPath("scan_channels_form.png")));

    // Scan again: the memo is emptied first and fills anew.
    bool emptied = false;
    // This replaces any callback held in Changed, so the checks below read the memo of the logic
    // and not the widget.
    form.Logic().Changed = [&] {
        if (form.Logic().Memo.empty())
            emptied = true;
    };
    // No RunUntil follows: the checks count on click() coming back with the second scan complete.
    form.StopButton->click();
    EXPECT_TRUE(emptied);
    EXPECT_EQ(form.Logic().Memo.size(), 3u);
    form.reject();
}

TEST_F(ScanForm, StopAndScanDuringAWaitRestartsOnlyAfterTheRunningScan)
{
    // With these two switches off the RMX at 5 and the analyser at 6 are not looked for, which
    // leaves the module at 3 as the single line expected at the end.
    host.Settings.UseRmx = false;
    host.Settings.UseAlgodue = false;
    TScanChannels scan(host);
    scan.LastAddress = 9;
    scan.FormShow();
    // A double click while the scan is at address 2.
    bool clicked = false;
    onEvents = [&] {
        // The flag is set before the two clicks, so a nested call of this hook cannot click again.
        // The memo is still empty at address 2 because the first device sits at 3.
        if (rack.LogCount("??02") == 1 && scan.StopFlag == 0 && scan.Memo.empty() && !clicked) {
            clicked = true;
            scan.StopButtonClick();   // Stop
            scan.StopButtonClick();   // Scan
        }
    };
    scan.StartTimerTimer();
    ASSERT_TRUE(clicked);
    const std::vector<int> a = StatusAddresses();
    // One run up to the click, then one whole rising run: nothing nested.
    size_t restart = 1;
    // Finds where the addresses stop rising. For 0, 1, 2, 0, 1 ... 9 the loop ends at index 3,
    // where 0 follows 2. A scan nested inside the first would leave the rest of the first run
    // after the 9, and the comparison with 0 to 9 would fail.
    while (restart < a.size() && a[restart] > a[restart - 1])
        ++restart;
    ASSERT_LT(restart, a.size());
    for (size_t i = 1; i < restart; ++i)
        EXPECT_EQ(a[i], a[i - 1] + 1);
    std::vector<int> second(a.begin() + static_cast<long>(restart), a.end());
    std::vector<int> whole;
    for (int i = 0; i <= 9; ++i)
        whole.push_back(i);
    EXPECT_EQ(second, whole);
    // The module at 3 is listed once: the first run ended before reaching it, and the second run
    // went past it a single time.
    EXPECT_EQ(scan.Memo.size(), 1u);
    EXPECT_EQ(scan.StopFlag, 1);
    scan.FormHide();
}

TEST_F(ScanForm, AllSwitchesOffWalksTheAddressesAsksNothingAndListsNothing)
{
    // The reset drops whatever the fixture had set, then the two named switches are turned off
    // explicitly. LastAddress stays at its default here, which gives the walk from 0 to 254.
    host.Settings = {};
    host.Settings.UseVyrp = host.Settings.UseRmx = false;
    TScanChannels scan(host);
    scan.FormShow();
    std::vector<std::string> captions;
    scan.Changed = [&] {
        // rfind with position 0 is a starts-with test. A caption equal to the last one stored is
        // skipped, so several change calls at one address count once, and 255 entries mean 255
        // addresses.
        if (scan.GroupCaption.rfind(" Scanning", 0) == 0 && (captions.empty() || captions.back() != scan.GroupCaption))
            captions.push_back(scan.GroupCaption);
    };
    scan.StartTimerTimer();
    EXPECT_TRUE(rack.Log().empty());
    EXPECT_TRUE(scan.Memo.empty());
    ASSERT_EQ(captions.size(), 255u);
    EXPECT_EQ(captions.back(), " Scanning channel 254 ");
    scan.FormHide();
}

TEST_F(ScanForm, AfterTheFormTheBusMasterHoldsItsOwnRecords)
{
    {
        // The inner block destroys the form before the checks. A bus pointer that still named a
        // record owned by the form would dangle from here on.
        TScanChannelsForm form(host);
        form.Logic().LastAddress = 0;
        form.show();
        RunUntil([&] { return form.Logic().StopFlag == 1; }, 5000);
        form.hide();
    }
    EXPECT_EQ(bus.CurrentModule, nullptr);
    EXPECT_EQ(bus.CurrentRmx, &bus.ScratchRmx());
    EXPECT_EQ(bus.CurrentAlgoDue, &bus.ScratchAlgoDue());
}

// Uses the plain fixture, without the three devices that ScanForm adds.
TEST_F(ServiceFixture, AScanThatFindsNothingLeavesTheListEmpty)
{
    // The rack answers nothing: a port with no module attached.
    TScanChannelsForm form(host);
    form.Logic().LastAddress = 3;
    form.show();
    ASSERT_TRUE(RunUntil([&] { return form.Logic().StopFlag == 1 && !form.Logic().Scanning(); }, 20000));
    // One query for the last address shows two things: the scan goes on past silent addresses up
    // to LastAddress, and it does not ask a silent one twice.
    EXPECT_EQ(rack.LogCount("??03"), 1u);
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    EXPECT_EQ(form.StopButton->text(), "Scan");
    form.grab().save(QString::fromStdString(PngPath("scan_channels_nothing_found.png")));

    // Scan again and stop it at address 1: still nothing listed.
    bool stopped = false;
    onEvents = [&] {
        // The first scan asked address 1 once, so a count of 2 means that the second scan has got
        // there.
        if (!stopped && rack.LogCount("??01") == 2) {
            stopped = true;
            form.StopButton->click();
        }
    };
    form.StopButton->click();
    ASSERT_TRUE(RunUntil([&] { return !form.Logic().Scanning(); }, 20000));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(form.Memo1->toPlainText(), "");
    form.reject();
}

// Two modules of one type side by side: each is listed with its own serial
// number, not the one read at the address before.
TEST_F(ScanForm, NeighboursOfOneTypeEachShowTheirOwnSerialNumber)
{
    // Same range as the module the fixture puts at 3, so the two differ in address and serial
    // number alone.
    SimModule second;
    second.range = 2;
    second.serial = "111111";
    model.Add(4, second);
    host.Settings.UseRmx = false;
    host.Settings.UseAlgodue = false;
    TScanChannels scan(host);
    scan.LastAddress = 4;
    scan.FormShow();
    scan.StartTimerTimer();
    ASSERT_EQ(scan.Memo.size(), 2u);
    EXPECT_NE(scan.Memo[0].find("654321"), std::string::npos) << scan.Memo[0];
    EXPECT_NE(scan.Memo[1].find("111111"), std::string::npos) << scan.Memo[1];
    // Finding 111111 is not enough: a line that also carried the neighbour's 654321 would pass the
    // check before this one.
    EXPECT_EQ(scan.Memo[1].find("654321"), std::string::npos) << scan.Memo[1];
}
