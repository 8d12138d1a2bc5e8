// The NI-board driver against the stand-in library: loading, the board
// table, detection, rates, what each start sends to the boards, and the
// error texts.
#include "DaqObjects/NIScopeDaq.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "DaqObjects/NIDAQCNS.h"
#include "test_nidaq_rig.h"

using namespace kv;
using kvtest::NiRig;
using kvtest::NiSim;
using kvtest::ReportCollector;

namespace {

using Strings = std::vector<std::string>;

// A folder of its own for this test, on the library path.
struct LibDir {
    // The folder has to exist and be on the path before a driver is constructed, because the tests
    // ask LibraryLoaded() straight after construction. Each test therefore declares its LibDir
    // ahead of the TNiDaqAll.
    LibDir()
    {
        path = kvtest::TempPath("kv_ni_libdir");
        std::filesystem::create_directories(path);
        ::setenv("KV_LIBRARY_PATH", path.c_str(), 1);
    }
    ~LibDir()
    {
        // With an error_code, remove_all reports a failed removal through ec. The throwing form
        // could let an exception out of this destructor, which would end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

TEST(NiDaqLibrary, WithoutTheLibraryTheDriverFindsNothingAndEveryCallIsHarmless)
{
    ReportCollector reports;
    LibDir dir;
    TScopeData data;
    TNiDaqAll daq;
    EXPECT_FALSE(daq.LibraryLoaded());
    EXPECT_EQ(daq.BoundEntryPoints(), 0);
    daq.DataSet = &data;
    daq.GetDeviceType();
    EXPECT_EQ(daq.Found, 0);
    EXPECT_EQ(daq.BoardCount, 0);
    // The card name says which library is missing and why.
    EXPECT_NE(daq.LibraryError.find("nidaq32.dll (libnidaq32.so)"), std::string::npos) << daq.LibraryError;
    EXPECT_NE(daq.LibraryError.find("No such file or directory"), std::string::npos) << daq.LibraryError;
    EXPECT_NE(daq.LibraryError.find(dir.path), std::string::npos) << daq.LibraryError;
    std::string name;
    daq.GetCardName(name);
    EXPECT_EQ(name, "No NI card (" + daq.LibraryError + ")");
    // Without the library none of the library's defaults are taken.
    EXPECT_EQ(daq.CounterNumber, 0);
    // All six modes are 1 here, while a bound library leaves just the first at 1, so this array
    // shows whether the library's defaults were taken.
    EXPECT_EQ(daq.ChannelTrigModes, (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    daq.Initiate();
    daq.GetMonitorData();
    daq.UpdateTest(1.0f);
    daq.SetDigLines();
    daq.SetDigLine(3, true);
    // -1.0 stands for "no time known"; a failed position query gives the same value.
    EXPECT_EQ(daq.GetAcqTime(), -1.0);
    daq.Clear();
    // A missing library is told through LibraryError and the card name, not through an error
    // report, even after a start has been tried.
    EXPECT_TRUE(reports.Messages().empty());
}

// A library of that name without the entry points counts as no library.
TEST(NiDaqLibrary, ALibraryLackingTheEntryPointsIsNotTaken)
{
    LibDir dir;
    // The link gives an existing library the file name the driver looks for. Unlike the empty
    // folder above, the refusal here has to come from the missing entry points.
    std::filesystem::create_symlink(std::string(KV_SIMHW_DIR) + "/libkvdyntest.so", dir.path + "/libnidaq32.so");
    TNiDaqAll daq;
    EXPECT_FALSE(daq.LibraryLoaded());
    daq.GetDeviceType();
    EXPECT_EQ(daq.Found, 0);
}

TEST(NiDaqLibrary, BindsAllFiftyTwoEntryPointsAndTakesTheBoardsDefaults)
{
    NiSim sim;
    ASSERT_TRUE(sim.Ok());
    TNiDaqAll daq;
    ASSERT_TRUE(daq.LibraryLoaded());
    EXPECT_EQ(daq.BoundEntryPoints(), 52);
    EXPECT_EQ(daq.Count, 1);
    EXPECT_EQ(daq.InputMode, 1);
    EXPECT_EQ(daq.InputSpan, 10);
    EXPECT_EQ(daq.AISense, 0);
    EXPECT_EQ(daq.TimebaseCode, -1);
    EXPECT_EQ(daq.ResetCounter, 1);
    EXPECT_EQ(daq.CounterNumber, 13300);
    EXPECT_EQ(daq.ChannelTrigModes, (std::array<uint8_t, 6>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(daq.ExternalTrigModes, (std::array<uint8_t, 6>{0, 0, 0, 0, 0, 0}));
    // One sum covers four flags: as long as none is negative, it is 0 just when each of them is 0.
    EXPECT_EQ(daq.AnyDirection + daq.SecondLevel + daq.OffsetCapable + daq.ExtLevelShown, 0);
    // The six board slots exist and carry numbers 1 to 6 before any detection; GetDeviceType later
    // overwrites the numbers with those of the boards it finds.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(daq.Boards[size_t(i)]->DeviceNumber, i + 1);
}

TEST(NiDaqTable, RowsGainListsAndTimebases)
{
    struct Row {
        int32_t code;
        const char* name;
        int32_t ai;
        float rate;
        int32_t bits, ao, aoBits, cls;
    };
    // An AI count of 0 is a board without inputs, as in the row for 61, while -1 means that no
    // count is given. Rates are in thousands of samples per second: the 80 of board 28 becomes a
    // MaxTotalRate of 80000 in the detection test.
    const Row rows[] = {
        {366, "PCI-6013", 16, 200, 16, 0, 0, 11},
        {233, "PCI-4451", 2, 204.8f, 16, 0, 0, 9},
        {28, "Lab-PC+", 8, 80, 12, 2, 12, 5},
        {61, "VXI-AO-48XDC", 0, 0, 0, 48, 18, 0},
        {220, "PCI-6031E (MIO-64XE-10)", 64, 100, 16, 2, 16, 10},
        {9, "Unknown", -1, 0, 0, -1, 0, 0},
        {331, "6224-Ethernet", -1, 0, 0, -1, 0, 0},
        {63, "", 0, 0, 0, -1, 0, 0},
        {100, "", -1, 0, 0, -1, 0, 0},    // not listed: defaults
        {399, "", -1, 0, 0, -1, 0, 0},
        {400, "", -1, 0, 0, -1, 0, 0},    // outside the table
        {-5, "", -1, 0, 0, -1, 0, 0},
    };
    for (const Row& r : rows) {
        // Codes beyond either end of the table, such as 400 and -5, still yield a row with the
        // defaults, so a caller may pass a code without checking its range.
        const TNiBoardInfo& t = NiBoardInfo(r.code);
        EXPECT_EQ(t.Name, r.name) << r.code;
        EXPECT_EQ(t.AIChannels, r.ai) << r.code;
        // 204.8 has no exact binary form, so the rate is compared with a tolerance, unlike the
        // integer columns.
        EXPECT_FLOAT_EQ(t.MaxRate, r.rate) << r.code;
        EXPECT_EQ(t.AIBits, r.bits) << r.code;
        EXPECT_EQ(t.AOChannels, r.ao) << r.code;
        EXPECT_EQ(t.AOBits, r.aoBits) << r.code;
        EXPECT_EQ(t.GainClass, r.cls) << r.code;
    }
    EXPECT_EQ(NiGainList(3), (std::vector<int16_t>{-1, 1, 2, 5, 10, 20, 50, 100}));
    EXPECT_EQ(NiGainList(9), (std::vector<int16_t>{-20, -10, 0, 10, 20, 30, 40}));
    // A gain class without a list of its own gets the list of class 0 instead of an empty one.
    EXPECT_EQ(NiGainList(12), NiGainList(0));
    EXPECT_EQ(NiTimebaseFrequency(-3), 20000000);
    EXPECT_EQ(NiTimebaseFrequency(-1), 5000000);
    EXPECT_EQ(NiTimebaseFrequency(4), 1000);
    // Code 0 names no clock and gives 0, so a caller must rule it out before dividing by the
    // frequency.
    EXPECT_EQ(NiTimebaseFrequency(0), 0);
}

// ---- detection -------------------------------------------------------------

TEST(NiDaqDetect, BoardsChannelsRatesAndGains)
{
    struct Case {
        const char* what;
        std::vector<int16_t> codes;
        int16_t inputMode;
        int boards;                       // BoardCount
        std::vector<int16_t> devices;     // DeviceNumber of each found board
        int32_t channels, maxRate, fullScale;
        uint8_t channelMode;
        std::vector<double> gains;
        int32_t ao;
        int probes;                       // Init_DA_Brds calls
    };
    // The probe count shows where the search stops. An ordinary search ends at the first empty
    // device number, so one board costs two probes. Six boards fill the slots and no seventh probe
    // follows, and a 6014 ends the search at once. A skipped board still costs a probe: 205, 204,
    // 206 makes three plus the empty one. Six boards of 16 channels would give 96, but the total
    // stops at 64. With 205 and 206 together the slower board sets the rate, 250000.
    const Case cases[] = {
        {"one 16-bit board", {204}, 2, 1, {1}, 16, 100000, 65536, 1, {0.5, 1, 2.5, 5, 10, 25, 50}, 2, 2},
        {"differential halves", {36}, 0, 1, {1}, 8, 100000, 4096, 1, {-1, 1, 2, 5, 10, 20, 50, 100}, 2, 2},
        {"three, second of other resolution", {205, 204, 206}, 2, 2, {1, 3}, 32, 250000, 4096, 1,
         {-1, 1, 2, 5, 10, 20, 50, 100}, 2, 4},
        {"other gain class is skipped", {36, 201, 36}, 2, 2, {1, 3}, 32, 100000, 4096, 1,
         {-1, 1, 2, 5, 10, 20, 50, 100}, 2, 4},
        {"dynamic-signal first", {233, 36}, 2, 0, {}, 0, 0, 0, 0, {}, 0, 1},
        {"dynamic-signal later ends", {36, 235, 36}, 2, 1, {1}, 16, 100000, 4096, 1,
         {-1, 1, 2, 5, 10, 20, 50, 100}, 2, 2},
        {"Lab-PC scans from 0", {28}, 2, 1, {1}, 8, 80000, 4096, 2, {1, 2, 5, 10, 20, 50, 100}, 2, 2},
        {"no input count: 8", {11}, 2, 1, {1}, 8, 100000, 4096, 1, {-1, 1, 2, 5, 10, 20, 50, 100}, -1, 2},
        {"6014 ends the search", {367, 367}, 2, 1, {1}, 16, 200000, 65536, 1, {-1, 1, 10, 100}, 2, 1},
        {"six at most", {36, 36, 36, 36, 36, 36, 36}, 2, 6, {1, 2, 3, 4, 5, 6}, 64, 100000, 4096, 1,
         {-1, 1, 2, 5, 10, 20, 50, 100}, 2, 6},
        {"nothing there", {}, 2, 0, {}, 0, 0, 0, 0, {}, 0, 1},
    };
    for (const Case& c : cases) {
        // The rig has already run the detection when its constructor returns, so the results and
        // the logged probes can be read at once.
        NiRig rig(c.codes, {}, c.inputMode);
        TNiDaqAll& d = *rig.daq;
        EXPECT_EQ(d.BoardCount, c.boards) << c.what;
        EXPECT_EQ(d.Found, c.boards > 0 ? 1 : 0) << c.what;
        EXPECT_EQ(rig.sim.Calls({"Init_DA_Brds"}).size(), size_t(c.probes)) << c.what;
        // Without a board there are no cards or gains to compare, and in the last case c.codes is
        // empty, so c.codes[0] below would read past its end.
        if (c.boards == 0) continue;
        for (int i = 0; i < c.boards; ++i) {
            EXPECT_EQ(rig.Board(i).DeviceNumber, c.devices[size_t(i)]) << c.what;
            EXPECT_EQ(rig.Board(i).Present, 1) << c.what;
            ASSERT_TRUE(d.Cards[size_t(i)]) << c.what;
            // The name follows the slot, not the device number: with devices 1 and 3 found, device
            // 3 sits in slot 1 and is called "NI 1".
            EXPECT_EQ(d.Cards[size_t(i)]->CardName, "NI " + std::to_string(i)) << c.what;
            EXPECT_EQ(d.Cards[size_t(i)]->ChannelsOnCard, rig.Board(i).Channels) << c.what;
        }
        EXPECT_EQ(d.ChannelCount, c.channels) << c.what;
        EXPECT_EQ(rig.data.Channels.Count(), c.channels) << c.what;
        EXPECT_EQ(d.MaxTotalRate, c.maxRate) << c.what;
        EXPECT_EQ(d.FullScale, c.fullScale) << c.what;
        // Full scale is two to the power of the resolution: 65536 for 16 bits and 4096 for 12.
        EXPECT_EQ(d.Cards[0]->Bits, c.fullScale == 65536 ? 16 : 12) << c.what;
        // CardCount stays 1 even with six boards, since the boards act as one card; loops over
        // boards have to use BoardCount.
        EXPECT_EQ(d.CardCount, 1) << c.what;
        EXPECT_EQ(d.ChannelMode, c.channelMode) << c.what;
        EXPECT_EQ(d.AOCount, c.ao) << c.what;
        // The counts must agree first, or the loop below would compare entries of Gains that this
        // board does not set.
        ASSERT_EQ(d.GainCount, int32_t(c.gains.size())) << c.what;
        for (size_t i = 0; i < c.gains.size(); ++i) EXPECT_EQ(d.Gains[i], c.gains[i]) << c.what << " " << i;
        EXPECT_EQ(d.DeviceCode, c.codes[0]) << c.what;
    }
}

TEST(NiDaqDetect, CardNameFromTheTable)
{
    NiRig rig({206});
    std::string name;
    rig.daq->GetCardName(name);
    EXPECT_EQ(name, "NI (PCI-MIO-16E-4)");
}

TEST(NiDaqDetect, ThePci6013InRseModeIsSwitchedToNrseOnce)
{
    NiRig rig({366}, {}, 1);
    EXPECT_EQ(rig.messages, (Strings{"InputMode RSE not possible for 6013 or 6014. Will switch to NRSE"}));
    // Mode 1 is RSE and mode 2 NRSE. The driver changes its own setting, so the next detection
    // starts from a mode the board can do.
    EXPECT_EQ(rig.daq->InputMode, 2);
    rig.daq->GetDeviceType();   // now NRSE: no second message
    EXPECT_EQ(rig.messages.size(), 1u);
}

TEST(NiDaqDetect, TheSearchStartsAtTheBoardNumber)
{
    NiSim sim;
    sim.SetDevice(3, 36);
    sim.SetDevice(4, 36);
    TScopeData data;
    TNiDaqAll daq;
    daq.DataSet = &data;
    // Devices 1 and 2 are empty, and a search from 1 would end at its first probe. The start
    // number therefore has to be set before GetDeviceType runs.
    daq.BoardNumber = 3;
    daq.GetDeviceType();
    EXPECT_EQ(daq.BoardCount, 2);
    EXPECT_EQ(daq.Boards[0]->DeviceNumber, 3);
    EXPECT_EQ(daq.Boards[1]->DeviceNumber, 4);
}

// ---- rates -----------------------------------------------------------------

TEST(NiDaqRates, RateTimebaseAndScanInterval)
{
    struct Case {
        int16_t code;
        std::initializer_list<int> used;
        int32_t rate, result;
        int16_t timebase;
        int32_t interval;
    };
    // The request is first cut to the board's total rate divided by the used channels, then turned
    // into a whole number of clock ticks. For 30000 on the 20 MHz clock, 20000000 / 30000 = 666.7
    // is rounded to 667, and 20000000 / 667 gives back 29985. For four channels, 100000 / 4 =
    // 25000 and 5000000 / 25000 = 200.
    const Case cases[] = {
        {36, {0, 1, 2, 3}, 50000, 25000, -1, 200},   // 100 kS/s over 4 channels
        {36, {0}, 50000, 50000, -1, 100},
        {205, {0, 1}, 2000, 2000, -3, 10000},         // fast board: 20 MHz
        {205, {0, 1}, 1000, 1000, -1, 5000},
        {205, {0}, 100, 100, 4, 10},
        {205, {0}, 30000, 29985, -3, 667},            // the rate the clock can run
        {36, {0}, 0, 1, 4, 1000},                     // below 1 Hz: 1 Hz on the slowest clock
    };
    for (const Case& c : cases) {
        NiRig rig({c.code}, c.used);
        // The return value is the rate the boards will run at, which may differ from the request;
        // callers need it for a correct time axis.
        const int32_t r = rig.daq->SetSR(c.rate, 1, {});
        EXPECT_EQ(r, c.result) << c.code << " " << c.rate;
        EXPECT_EQ(rig.daq->TimebaseCode, c.timebase) << c.code << " " << c.rate;
        EXPECT_EQ(rig.daq->ScanInterval, c.interval) << c.code << " " << c.rate;
    }
}

TEST(NiDaqRates, SetSampleRateDoesNotChangeActualRate)
{
    NiRig rig({36}, {0, 1, 2, 3});
    rig.daq->SetSampleRate(50000);
    // The clock is set for 25000 per channel, as the interval of 200 shows, yet ActualRate keeps
    // its earlier value. After SetSampleRate it does not describe the programmed clock.
    EXPECT_EQ(rig.daq->ActualRate, 1000);
    EXPECT_EQ(rig.daq->ScanInterval, 200);
}

// ---- start -----------------------------------------------------------------

TEST(NiDaqStart, NoChannelUsedStartsBoardZerosChannelZeroAlone)
{
    NiRig rig({36}, {});
    rig.data.Channels[0]->RangeDivisor = 1.0;
    // Detection has filled the log already; clearing it leaves just the calls of the start.
    rig.sim.LogClear();
    rig.Start(100, 10000);
    // The first five calls are the start's own Clear, which stops the board and puts its routing
    // back. Configuration and routing follow, and DAQ_Start comes last, so the board is fully set
    // up when it begins. The interval is 5000000 / 10000 = 500 ticks.
    EXPECT_EQ(rig.sim.Calls(), (Strings{
        "DAQ_Clear(1)", "Select_Signal(1,20100,19500,24100)", "Select_Signal(1,20700,19500,24100)",
        "Select_Signal(1,20900,11400,15900)", "GPCTR_Control(1,13300,31200)",
        "AI_Configure(1,0,2,10,0,0)", "DAQ_DB_Config(1,1)",
        "Select_Signal(1,20100,19500,24100)", "Select_Signal(1,20700,19500,24100)",
        "Select_Signal(1,20900,11400,15900)", "Select_Signal(1,31500,20900,24100)",
        "Select_Signal(1,31600,20700,24100)",
        "DAQ_Start(1,0,1,3200,-1,500)",
    }));
    // The buffer takes 32 blocks of the one acquired channel: 100 * 1 * 32 = 3200 samples.
    EXPECT_EQ(rig.Board(0).BufferSamples, 3200);
    EXPECT_EQ(rig.Board(0).UsedCount, 1);
    EXPECT_EQ(rig.daq->Acquiring, 1);
    ASSERT_EQ(rig.daq->ActiveCards.size(), 1u);
    EXPECT_EQ(rig.daq->MasterBoard, &rig.Board(0));
}

TEST(NiDaqStart, ScanListGainsAndSampleClock)
{
    struct Case {
        int16_t code;
        int32_t rate;
        Strings calls;
    };
    // Channels 1, 2 and 5, at ranges that pick gains 1, 10 and 100.
    const Case cases[] = {
        {206, 10000, {"SCAN_Setup(1,3)", "SCAN_Start(1,9600,-1,20,-3,2000)"}},  // 250 kS/s: 5 MHz / 250000
        {205, 100000, {"SCAN_Setup(1,3)", "SCAN_Start(1,9600,-3,40,-3,200)"}},  // 1250 kS/s, total 300000
        {205, 200000, {"SCAN_Setup(1,3)", "SCAN_Start(1,9600,-3,25,-3,100)"}},  // total 600000
        {205, 300000, {"SCAN_Setup(1,3)", "SCAN_Start(1,9600,-3,20,-3,67)"}},   // total 895522
        {205, 400000, {"SCAN_Setup(1,3)", "SCAN_Start(1,9600,-3,16,-3,50)"}},   // total 1200000
    };
    for (const Case& c : cases) {
        // The used channels leave a gap between 2 and 5, so a scan list that merely counted
        // upwards would fail the comparison below.
        NiRig rig({c.code}, {1, 2, 5});
        rig.data.Channels[1]->RangeDivisor = 1.0;
        rig.data.Channels[2]->RangeDivisor = 10.0;
        rig.data.Channels[5]->RangeDivisor = 100.0;
        rig.sim.LogClear();
        rig.Start(100, c.rate);
        EXPECT_EQ(rig.sim.Calls({"SCAN_Setup", "SCAN_Start"}), c.calls) << c.code << " " << c.rate;
        const std::vector<SimNiCall> log = rig.sim.Log();
        auto setup = std::find_if(log.begin(), log.end(), [](const SimNiCall& x) { return std::string(x.Name) == "SCAN_Setup"; });
        // The iterator is dereferenced in the next lines, so a missing SCAN_Setup has to end the
        // test here.
        ASSERT_NE(setup, log.end());
        EXPECT_EQ((std::vector<int32_t>(setup->Vector, setup->Vector + 3)), (std::vector<int32_t>{1, 2, 5}));
        EXPECT_EQ((std::vector<int32_t>(setup->Vector + 64, setup->Vector + 67)), (std::vector<int32_t>{1, 10, 100}));
        // A single call with channel -1 configures the whole board here; other boards need one
        // call per channel, as the next test shows.
        EXPECT_EQ(rig.sim.Calls({"AI_Configure"}), (Strings{"AI_Configure(1,-1,2,10,0,0)"}));
        // This field stays at 10 whatever interval SCAN_Start was given, so it is not a record of
        // the sample clock in use.
        EXPECT_EQ(rig.daq->SampleInterval, 10);
    }
}

TEST(NiDaqStart, PerChannelConfigurationAndHalvedGainCodes)
{
    // AT-MIO-16X (19): configured channel by channel, gains stored halved and
    // passed doubled again.
    NiRig rig({19}, {0, 3});
    EXPECT_EQ(rig.daq->Gains[0], 0.5);
    rig.data.Channels[0]->RangeDivisor = 0.5;   // the first entry
    rig.data.Channels[3]->RangeDivisor = 5.0;   // the entry 5 (10 halved), passed as 10
    rig.sim.LogClear();
    rig.Start(100, 1000);
    EXPECT_EQ(rig.sim.Calls({"AI_Configure"}), (Strings{"AI_Configure(1,0,2,10,0,0)", "AI_Configure(1,3,2,10,0,0)"}));
    // The board keeps the doubled codes: 0.5 * 2 = 1 and 5 * 2 = 10. Range matching works on the
    // halved values in daq->Gains, so the two arrays must not be mixed.
    EXPECT_EQ(rig.Board(0).Gains[0], 1);
    EXPECT_EQ(rig.Board(0).Gains[1], 10);
}

TEST(NiDaqStart, LabPcBoardsStartWithTheirScanForm)
{
    struct Case {
        int16_t code;
        const char* start;
    };
    // Channels 0..2 used, 100 per block, 10 kHz: ScanInterval 500.
    const Case cases[] = {
        {13, "Lab_ISCAN_Start(1,3,1,9600,-1,166,0)"},   // first form: the scan interval shared out
        {55, "Lab_ISCAN_Start(1,3,1,9600,-1,166,0)"},
        {28, "Lab_ISCAN_Start(1,3,1,9600,-1,10,500)"},  // second form
        {57, "Lab_ISCAN_Start(1,3,1,9600,-1,10,500)"},
    };
    for (const Case& c : cases) {
        NiRig rig({c.code}, {0, 1, 2});
        rig.sim.LogClear();
        rig.Start(100, 10000);
        // The two other start calls are in the filter to show that these boards are started by the
        // Lab form and by nothing else.
        EXPECT_EQ(rig.sim.Calls({"Lab_ISCAN_Start", "SCAN_Start", "DAQ_Start"}), (Strings{c.start})) << c.code;
        EXPECT_EQ(rig.Board(0).BufferSamples, 9600) << c.code;
    }
}

TEST(NiDaqStart, TwoBoardsRouteTheFollowerAndStartTheMasterLast)
{
    struct Case {
        std::initializer_list<int> used;
        int32_t secondSignal;
        const char* secondStart;
    };
    // Board 1 holds data-set channels 0..15, board 2 16..31.
    const Case cases[] = {
        {{0, 1, 16}, 20100, "DAQ_Start(2,0,1,3200,-1,500)"},
        {{0, 1, 16, 18}, 20700, "SCAN_Start(2,6400,-1,50,-1,500)"},
    };
    for (const Case& c : cases) {
        NiRig rig({36, 36}, c.used);
        rig.sim.LogClear();
        rig.Start(100, 10000);
        const Strings starts = rig.sim.Calls({"DAQ_Start", "SCAN_Start"});
        ASSERT_EQ(starts.size(), 2u);
        // The follower has to be armed before the master's clock runs, or it would miss the first
        // scans and the boards' samples would no longer line up.
        EXPECT_EQ(starts[0], c.secondStart);
        EXPECT_EQ(starts[1], "SCAN_Start(1,6400,-1,50,-1,500)");
        const Strings routes = rig.sim.Calls({"Select_Signal"});
        // The index size() - 2 below would wrap around if fewer than two routes had been logged.
        ASSERT_GE(routes.size(), 2u);
        // The master puts its signals on 31500 and 31600, as the single-board start shows, and the
        // follower reads them from there. Its two routes are the last ones made.
        EXPECT_EQ(routes[routes.size() - 2], "Select_Signal(2,20900,31500,24100)");
        EXPECT_EQ(routes.back(), "Select_Signal(2," + std::to_string(c.secondSignal) + ",31600,24100)");
        EXPECT_EQ(rig.daq->BoardList.size(), 2u);
        EXPECT_EQ(rig.Board(1).ChanIndex[0], 16);
    }
}

TEST(NiDaqStart, BuffersStayAllocatedUntilTheirSizeChanges)
{
    NiRig rig({36}, {0, 1});
    rig.Start(100, 10000);
    const int16_t* first = rig.Board(0).Buffer.data();
    rig.Start(100, 10000);
    // The pointer is compared while the size is unchanged. After the next start, with twice the
    // block, it may point to freed memory and must not be used.
    EXPECT_EQ(rig.Board(0).Buffer.data(), first);
    rig.Start(200, 10000);
    EXPECT_EQ(rig.Board(0).BufferSamples, 200 * 2 * 16 * 2);
}

// ---- errors ----------------------------------------------------------------

TEST(NiDaqErrors, LibraryErrorsAreReportedWithTheirTexts)
{
    struct Case {
        int16_t code;
        std::initializer_list<int> used;
        const char* entry;
        const char* text;
    };
    const Case cases[] = {
        {36, {0}, "AI_Configure",
         "AI_Configure error in module Nidaq.Initiate with code: -10001 in module \"NiDaq.Initiate\""},
        {36, {0}, "DAQ_DB_Config", "Daq_DB_Config error with code: -10001 in module \"NiDaq.Initiate\""},
        {36, {0}, "DAQ_Start", "Daq_Start error with code: -10001 in module \"NiDaq.Initiate\""},
        {28, {0, 1}, "Lab_ISCAN_Start", "Lab_IScan_Start error with code: -10001 in module \"NiDaq.Initiate\""},
        {36, {0, 1}, "SCAN_Setup", "Scan_Setup error with code: -10001 in module \"NiDaq.Initiate\""},
        {36, {0, 1}, "SCAN_Start", "Scan_Start error with code: -10001 in module \"NiDaq.Initiate\""},
        {36, {0}, "DAQ_Clear", "Daq_Clear error in module Nidaq.Clear with code: -10001 in module \"NiDaqAll.Clear\""},
    };
    for (const Case& c : cases) {
        ReportCollector reports;
        NiRig rig({c.code}, c.used);
        // The -1 in place of a device number makes the call fail without naming a board; other
        // tests pass 1 to hit just the first.
        rig.sim.Fail(c.entry, -1, -10001);
        rig.Start();
        // Comparing the whole list also proves that one failure gives one message and that the
        // start does not go on to report later calls. The texts differ in spelling and module
        // name, so they are matched word for word.
        EXPECT_EQ(reports.Messages(), (Strings{c.text})) << c.entry;
        // DAQ_Clear fails in the Clear that precedes the start, not in the start itself, so
        // nothing is claimed about Acquiring for it.
        if (std::string(c.entry) != "DAQ_Clear") {
            EXPECT_EQ(rig.daq->Acquiring, 0) << c.entry;
        }
    }
}

// Routing of the start and of Clear: the failing call's own text each.
TEST(NiDaqErrors, RoutingErrors)
{
    ReportCollector reports;
    NiRig rig({36}, {0});
    rig.Start();
    ASSERT_TRUE(reports.Messages().empty());
    // The failure is set after a good start, so that Clear is the first to meet it.
    rig.sim.Fail("Select_Signal", -1, -10002);
    rig.sim.LogClear();
    rig.daq->Clear();
    EXPECT_EQ(reports.Messages(), (Strings{"Select_Signal error in module Nidaq.Initiate with code: -10002 in module \"NiDaqAll.Clear\""}));
    // A raise ends Clear: no counter reset.
    EXPECT_EQ(rig.sim.Calls({"GPCTR_Control"}).size(), 0u);
    reports.Clear();
    rig.Start();
    const Strings t = reports.Messages();
    // The start runs Clear first, which reports its own routing error as before; the start then
    // carries on and fails at its own routing. Hence two messages, the second with the start's
    // text.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1], "Select_Signal error with code: -10002 in module \"NiDaq.Initiate\"");
}

TEST(NiDaqErrors, ClearWithNothingRunningIsNoError)
{
    ReportCollector reports;
    NiRig rig({36, 36}, {0});
    rig.sim.LogClear();
    rig.daq->Clear();   // the stand-in answers -10608: nothing acquires
    EXPECT_TRUE(reports.Messages().empty());
    // Both boards are stopped although just the first has a used channel, while the counter is
    // reset on the first board alone.
    EXPECT_EQ(rig.sim.Calls({"DAQ_Clear", "GPCTR_Control"}), (Strings{"DAQ_Clear(1)", "DAQ_Clear(2)", "GPCTR_Control(1,13300,31200)"}));
    rig.daq->ResetCounter = 0;
    rig.sim.LogClear();
    rig.daq->Clear();
    EXPECT_EQ(rig.sim.Calls({"GPCTR_Control"}).size(), 0u);
}

TEST(NiDaqErrors, AFailingPositionQueryIsSilentAndHandsNothingOver)
{
    ReportCollector reports;
    NiRig rig({36}, {0, 1});
    rig.Start(100, 10000);
    rig.sim.Fail("DAQ_Check", 1, -10003);
    // -1 marks an unknown position; real positions start at 0, so it cannot be mistaken for one.
    EXPECT_EQ(rig.daq->GetBoardPosition(&rig.Board(0)), -1);
    rig.Pass({{1, 1000}});
    EXPECT_EQ(rig.daq->Status, 0);
    EXPECT_EQ(rig.data.Channels[0]->DBPos.load(), 0);
    EXPECT_EQ(rig.daq->GetAcqTime(), -1.0);
    EXPECT_TRUE(reports.Messages().empty());
    // Back again: the samples are there.
    rig.sim.Fail("DAQ_Check", 1, 0);
    rig.Pass({});
    EXPECT_EQ(rig.daq->Status, 5);
}

} // namespace

namespace {

// A failed start leaves the boards started before it running; only the
// master board (started last) stays idle.
TEST(NiDaqErrors, AFailedStartLeavesTheBoardsStartedSoFarRunning)
{
    ReportCollector reports;
    NiRig rig({36, 36}, {0, 16});
    // The failure is bound to device 1, the master, so the follower's start goes through first.
    rig.sim.Fail("DAQ_Start", 1, -10004);
    rig.Start();
    EXPECT_EQ(reports.Messages(), (Strings{"Daq_Start error with code: -10004 in module \"NiDaq.Initiate\""}));
    // Acquiring is 0 although board 2 still runs, so the flag tells whether the start as a whole
    // succeeded, not whether each board is idle.
    EXPECT_EQ(rig.daq->Acquiring, 0);
    EXPECT_EQ(rig.sim.Advance(2, 10), 10);
    // Advance gives -1 for a board that is not acquiring, and the number of samples otherwise.
    EXPECT_EQ(rig.sim.Advance(1, 10), -1);
}

// Destroying a running driver stops the boards before their buffers go.
TEST(NiDaqStart, DestroyingARunningDriverStopsTheBoardsFirst)
{
    NiRig rig({36, 36}, {0, 16});
    rig.Start();
    ASSERT_EQ(rig.daq->Acquiring, 1);
    rig.sim.LogClear();
    // The boards write into buffers that belong to the driver's board objects, so a board still
    // running after this point would write into freed memory.
    rig.daq.reset();
    EXPECT_EQ(rig.sim.Calls({"DAQ_Clear"}), (Strings{"DAQ_Clear(1)", "DAQ_Clear(2)"}));
    EXPECT_EQ(rig.sim.Advance(1, 10), -1);
    EXPECT_EQ(rig.sim.Advance(2, 10), -1);
}

} // namespace
