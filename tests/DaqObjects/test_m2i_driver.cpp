// The M2i driver against the stand-in library: detection with and without a
// star-hub, the card properties, the channel layout, and the registers every
// card gets for a record (checked in the stand-in's log), with the error
// texts of failing calls.
#include "DaqObjects/SpectrumM2iScopeDaq.h"

#include <gtest/gtest.h>

#include <functional>

#include "DaqTestApp.h"
#include "test_m2i_rig.h"

using namespace kv;
using kvtest::LastWrite;
using kvtest::M2iRig;

namespace {

const char* kDev0 = "/dev/spcm0";

SimSpcmCard Card(int32_t features = 0, int32_t demo = 0)
{
    SimSpcmCard c;
    c.Features = features;
    c.Demo = demo;
    return c;
}

// ---- detection -------------------------------------------------------------

struct DetectCase {
    const char* name;
    std::function<void(M2iRig&)> setup;
    std::vector<int> devices;   // DeviceNumber of Cards[0..]
    // The place in the order of detection, counting accepted devices only: with device 0 switched
    // off, device 1 gets index 0. It stays with the card when Cards is sorted or cut down
    // afterwards.
    std::vector<int> found;     // FoundIndex of Cards[0..]
};

class M2iDetectTest : public ::testing::TestWithParam<DetectCase> {};

// The setup runs before Make, because detection takes place there and must already see the
// devices, the hub and the settings.
TEST_P(M2iDetectTest, CardsAreFoundAndAllDevicesClosedAgain)
{
    const DetectCase& c = GetParam();
    M2iRig rig;
    c.setup(rig);
    rig.Make();
    ASSERT_EQ(rig.daq->CardCount, int(c.devices.size()));
    // Found is a flag, not a count: it is 1 for three cards as well.
    EXPECT_EQ(rig.daq->Found, c.devices.empty() ? 0 : 1);
    for (size_t k = 0; k < c.devices.size(); ++k) {
        EXPECT_EQ(rig.Card(int(k))->DeviceNumber, c.devices[k]) << k;
        EXPECT_EQ(rig.Card(int(k))->FoundIndex, c.found[k]) << k;
        EXPECT_EQ(rig.Card(int(k))->Used, 1);
    }
    // Detection opens devices just to read them. Programming opens them again, so a handle left
    // here would stay open beside the new one.
    EXPECT_EQ(rig.sim.openHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, M2iDetectTest,
    ::testing::Values(
        DetectCase{"DeviceZeroSwitchedOff",
                   [](M2iRig& r) {
                       r.Settings("M2iCard0Used=0\n");
                       auto c = Card();
                       r.sim.addCard(0, &c);
                       r.sim.addCard(1, &c);
                   },
                   {1}, {0}},
        DetectCase{"TwoCardsWithoutStarHubUseTheFirst",
                   [](M2iRig& r) {
                       // Without a star-hub nothing ties the cards together, so one is kept
                       // although both answer.
                       auto c = Card();
                       r.sim.addCard(0, &c);
                       r.sim.addCard(1, &c);
                   },
                   {0}, {0}},
        DetectCase{"ARealCardBeforeADemoCard",
                   [](M2iRig& r) {
                       // The demo card comes first and even has the star-hub feature, yet the real
                       // card wins. It keeps index 1, which shows that both were found before the
                       // choice was made.
                       auto demo = Card(0x20, 1), real = Card();
                       r.sim.addCard(0, &demo);
                       r.sim.addCard(1, &real);
                   },
                   {1}, {1}},
        DetectCase{"OtherCardFamilyAndUnopenableDeviceAreSkipped",
                   [](M2iRig& r) {
                       auto other = Card(), good = Card();
                       other.CardType = 0x43026;   // no family bit
                       r.sim.addCard(0, &other);
                       r.sim.addCard(1, &good);
                       r.sim.addCard(2, &good);
                       // A device that does not open must not end the search: device 2 is still
                       // reached, and as the two skipped ones are not counted its index is 0.
                       r.sim.failOpen("/dev/spcm1", 1);
                   },
                   {2}, {0}},
        DetectCase{"StarHubOrdersTheCards",
                   [](M2iRig& r) {
                       auto plain = Card(), hub = Card(0x20);
                       r.sim.addCard(0, &plain);
                       r.sim.addCard(1, &hub);
                       r.sim.addCard(2, &plain);
                       // The order array gives the slot of each card, not the card of each slot:
                       // card 0 goes to slot 2, card 1 to slot 0 and card 2 to slot 1, so Cards
                       // holds devices 1, 2, 0. Read the other way round it would be 2, 0, 1.
                       const int32_t index[3] = {0, 1, 2}, devices[3] = {0, 1, 2}, order[3] = {2, 0, 1};
                       r.sim.setHub(3, index, devices, order);
                   },
                   {1, 2, 0}, {1, 2, 0}},
        DetectCase{"NoCards", [](M2iRig&) {}, {}, {}}),
    [](const ::testing::TestParamInfo<DetectCase>& i) { return std::string(i.param.name); });

TEST(M2iDetect, StarHubCardsGetSlotsCarrierChannelsAndCommonGains)
{
    M2iRig rig;
    auto a = Card(0x20), b = Card();
    // A gain is offered only if every card has it: the first card has 0.5, 1, 5 and 25, this one 1
    // and 5, so two remain.
    b.RangeCount = 2;   // 1000 and 5000 mV: gains 1 and 5 only
    b.RangesMv[0] = 1000;
    b.RangesMv[1] = 5000;
    b.Bits = 16;
    b.MaxRate = 5000000;
    b.MinRate = 2000;
    b.OffsetPercent = 0;
    rig.sim.addCard(0, &a);
    rig.sim.addCard(1, &b);
    const int32_t index[2] = {0, 1}, devices[2] = {0, 1}, order[2] = {0, 1};
    rig.sim.setHub(2, index, devices, order);
    rig.Make();
    ASSERT_EQ(rig.daq->CardCount, 2);
    EXPECT_EQ(rig.daq->StarHubPresent, 1);
    EXPECT_EQ(rig.Card(0)->HubSlot, 0);
    EXPECT_EQ(rig.Card(1)->HubSlot, 1);
    EXPECT_EQ(rig.Card(0)->IsHubCarrier, 1);
    EXPECT_EQ(rig.Card(1)->IsHubCarrier, 0);
    // Channels are numbered through over the cards in slot order: the first card has 0 to 3, so
    // this one begins at 4.
    EXPECT_EQ(rig.Card(1)->FirstChannel, 4);
    EXPECT_EQ(rig.daq->ChannelCount, 8);
    EXPECT_EQ(rig.data.Channels.Count(), 8);
    // The common limits are the narrowest ones: the lower of the two maximum rates and the higher
    // of the two minimum rates, so that any permitted rate suits both cards.
    EXPECT_EQ(rig.daq->MaxTotalRate, 5000000);
    EXPECT_EQ(rig.daq->MinRate, 2000);
    EXPECT_EQ(rig.daq->FullScale, 64000);   // the last card with channels: 16 bits
    EXPECT_EQ(rig.daq->GetMaxADCValue(0), 16384);
    // The argument is a card index. Taken as a channel, 1 would still belong to the first card and
    // give 16384.
    EXPECT_EQ(rig.daq->GetMaxADCValue(1), 64000);
    EXPECT_EQ(rig.daq->OffsetCapable, 0);   // card 1 has no offset range
    ASSERT_EQ(rig.daq->GainCount, 2);
    EXPECT_DOUBLE_EQ(rig.daq->Gains[0], 1.0);
    EXPECT_DOUBLE_EQ(rig.daq->Gains[1], 5.0);
    EXPECT_EQ(rig.sim.openHandles(), 0);
}

TEST(M2iDetect, CardPropertiesFromTheRegisters)
{
    M2iRig rig;
    // The four feature bits give MRec, Star5, ABA and XIO in the text; DemoCard in front of them
    // comes from the second argument, not from a bit.
    auto c = Card(0x1 | 0x20 | 0x80 | 0x100, 1);
    c.Memory = int64_t(512) << 20;
    rig.sim.addCard(0, &c);
    rig.Make();
    ASSERT_EQ(rig.daq->CardCount, 1);
    TSpectrumM2iCard* k = rig.Card(0);
    EXPECT_EQ(k->CardName, "M2i.3026");
    std::string name;
    rig.daq->GetCardName(name);
    EXPECT_EQ(name, "M2i.3026");
    EXPECT_EQ(k->Features, "DemoCard; MRec; Star5; ABA; XIO; ");
    EXPECT_EQ(k->IsDemo, 1);
    EXPECT_EQ(k->MemorySize, int64_t(512) << 20);
    EXPECT_EQ(k->LevelSteps, 16384);
    EXPECT_EQ(k->MaxPulseWidth, 65535);
    EXPECT_EQ(k->ChannelsOnCard, 4);
    EXPECT_EQ(k->BytesPerSample, 2);
    EXPECT_EQ(k->Bits, 14);
    EXPECT_DOUBLE_EQ(k->OffsetRange, 0.5);
    EXPECT_EQ(k->Can50Ohm, 1);
    EXPECT_EQ(k->CanDiff, 1);
    EXPECT_EQ(k->CanDiff2, 0);
    EXPECT_EQ(rig.daq->FullScale, 16384);
    EXPECT_EQ(rig.daq->OffsetCapable, 1);
    // 10000, 5000, 1000, 200 mV as gains against 5 V.
    ASSERT_EQ(rig.daq->GainCount, 4);
    const double gains[4] = {0.5, 1.0, 5.0, 25.0};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rig.daq->Gains[size_t(i)], gains[i]);
    // The card info resets the clock and trigger outputs first.
    const auto w = rig.sim.Writes(kDev0);
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], std::make_pair(20200, int64_t(1)));
    EXPECT_EQ(w[1], std::make_pair(20110, int64_t(0)));
    EXPECT_EQ(w[2], std::make_pair(40100, int64_t(0)));
}

// ---- rules without hardware --------------------------------------------------

TEST(M2iRules, ValidDividerAndSampleRateLimits)
{
    // A divider is 1 or an even number up to 400: odd ones are rounded down (7 to 6, 399 to 398),
    // anything below 1 becomes 1 and anything above the top becomes 400.
    const std::pair<int, int> dividers[] = {{7, 6}, {1, 1}, {1000, 400}, {0, 1}, {2, 2}, {3, 2}, {399, 398}};
    for (auto [d, want] : dividers) EXPECT_EQ(TSpectrumM2iDaq::ValidDivider(d), want) << d;
    M2iRig rig;
    auto c = Card();
    rig.sim.addCard(0, &c);
    rig.Make();
    const std::vector<uint8_t> u(4, 1);
    EXPECT_EQ(rig.daq->SetSR(100000, 8, u), 100000);
    // A rate outside the card's range is moved to the nearest limit, not refused: 100 becomes 500,
    // and 20000000 below becomes 10000000.
    EXPECT_EQ(rig.daq->SetSR(100, 8, u), 500);
    EXPECT_EQ(rig.daq->SetSR(20000000, 1, u), 10000000);
}

TEST(M2iRules, CardRatesGiveDividersTheCardsCanRun)
{
    M2iRig rig;
    auto a = Card(0x20), b = Card();
    b.MaxRate = 40000;
    rig.sim.addCard(0, &a);
    rig.sim.addCard(1, &b);
    const int32_t index[2] = {0, 1}, devices[2] = {0, 1}, order[2] = {0, 1};
    rig.sim.setHub(2, index, devices, order);
    // Channel 4 is the first of the second card, so each card has one channel in use and a group
    // with its own rate.
    rig.Make({0, 4});
    rig.Group(0)->RequestedRate = 100000;
    rig.Group(1)->RequestedRate = 30000;
    rig.daq->SetCardRate(rig.Card(0));
    // The fastest requested rate becomes the base rate of the data set; the slower group reaches
    // its own through a divider.
    EXPECT_EQ(rig.data.SampleRate, 100000);
    EXPECT_EQ(rig.Group(0)->GetDivider(), 1);
    EXPECT_EQ(rig.Group(1)->GetDivider(), 4);   // 3 -> 2 gives 50000 > 40000 -> 4
    // Here the division is exact: 100000 / 25000 = 4, and 25000 is within the card's 40000, so no
    // further step is needed.
    rig.Group(1)->RequestedRate = 25000;
    rig.daq->SetCardRate(rig.Card(0));
    EXPECT_EQ(rig.Group(1)->GetDivider(), 4);
    // Nothing switched on: 10000 as base, the data set keeps its rate.
    rig.SetUsed({});
    rig.data.SampleRate = 1234;
    rig.daq->SetCardRate(rig.Card(0));
    EXPECT_EQ(rig.data.SampleRate, 1234);
    EXPECT_EQ(rig.Group(1)->GetDivider(), 1);
}

// ---- channel layout ----------------------------------------------------------

struct LayoutCase {
    std::vector<int> used;
    // Channels the card really acquires, which may be more than are used; the mask has one bit for
    // each of them.
    int32_t active;
    int32_t mask;
    // The place of each used channel within one interleaved frame, in the order of the used
    // channels. Reading a wrong place would give another channel's samples.
    std::vector<int16_t> offsets;
};

class M2iLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The fullest module decides, and every module with a used channel acquires that many. With 0, 8
// and 9 used, the second module needs two, so the first takes channel 1 as well: 4 active, mask 3
// | 3 << 8. Frames alternate between the modules: 0, 8, 1, 9. The used channels thus sit at 0, 1
// and 3.
TEST_P(M2iLayoutTest, ModulesAcquireOneTwoFourOrEightChannels)
{
    const LayoutCase& lc = GetParam();
    kvtest::ReportCollector sink;
    M2iRig rig;
    auto c = Card();
    c.ChannelsPerModule = 8;
    // A negative delay keeps the simulated card waiting for its trigger, so the programmed state
    // can be read before any record completes.
    c.TriggerDelayMs = -1;
    rig.sim.addCard(0, &c);
    rig.Make();
    for (TChannelData* ch : rig.data.Channels) ch->Used = 0;
    for (int i : lc.used) rig.data.Channels[i]->Used = 1;
    // The used list is built from the flags just set; the layout would otherwise be worked out for
    // the old selection.
    rig.data.UpdateUsedChannels(false);
    EXPECT_EQ(rig.Card(0)->GetActiveChannels(), lc.active);
    rig.StartLive(100000, 1000);
    TSpectrumM2iCard* k = rig.Card(0);
    EXPECT_EQ(k->ActiveOnCard, lc.active);
    EXPECT_EQ(k->UsedOnCard, int32_t(lc.used.size()));
    EXPECT_EQ(k->ChannelMask, lc.mask);
    EXPECT_EQ(k->FrameOffset, lc.offsets);
    EXPECT_EQ(rig.sim.reg(kDev0, 11000), lc.mask);
    // The buffer is sized by the acquired channels, not the used ones: three used channels acquire
    // four, which makes 1000 * 2 * 64 * 4 = 512000 samples.
    EXPECT_EQ(k->BufferSamples, 1000 * 2 * 64 * lc.active);
    rig.daq->Clear();
    // The text after << is evaluated only when the check fails, that is when there is a first
    // message to index.
    EXPECT_TRUE(sink.Messages().empty()) << sink.Messages()[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, M2iLayoutTest,
                         ::testing::Values(LayoutCase{{0, 1, 2}, 4, 0xF, {0, 1, 2}},
                                           LayoutCase{{0, 1, 2, 3, 4}, 8, 0xFF, {0, 1, 2, 3, 4}},
                                           LayoutCase{{0, 1, 2, 3, 4, 8}, 16, 0xFFFF, {0, 2, 4, 6, 8, 1}},
                                           LayoutCase{{9}, 1, 1 << 9, {0}},
                                           LayoutCase{{1, 9}, 2, 2 | 1 << 9, {0, 1}},
                                           LayoutCase{{0, 8, 9}, 4, 3 | 3 << 8, {0, 1, 3}}));

// ---- programming for one record --------------------------------------------

// A recording held before its trigger, so that what was programmed can be
// read while nothing is transferred.
void HoldRecording(M2iRig& rig, int32_t rate, float preMs, float postMs)
{
    rig.data.Mode = dmRecording;
    rig.data.BlockSize = 400;
    rig.data.SampleRate = rate;
    rig.Group(0)->SetPreTrigTime(preMs);
    rig.Group(0)->SetPostTrigTime(postMs);
    // The times set above are in milliseconds and become sample counts with the rate: 10.01 ms at
    // 100 kHz is 1001 samples.
    rig.daq->Initiate();
}

TEST(M2iProgram, PreTriggerIsAlignedAndTheMemoryHoldsTheRecord)
{
    struct Case {
        int32_t rate;
        float pre, post;
        // Both parts are rounded up on their own. In the first case 1001 before the trigger
        // becomes 1004 and 1999 after it becomes 2000, so the memory is 3004 and not 3000. In the
        // second the pre-trigger step is 8: 1001 becomes 1008 and the memory 3008.
        int64_t pres, aligned, mem, postRegister;
    } cases[] = {
        {100000, 10.01f, 19.99f, 1001, 1004, 3004, 2000},
        {200000, 5.005f, 9.995f, 1001, 1008, 3008, 2000},   // M2i.3026 above 100 kHz: 8
        {100000, 0.0f, 30.0f, 0, 0, 3000, 3000},
    };
    for (const Case& c : cases) {
        M2iRig rig;
        auto card = Card();
        card.TriggerDelayMs = -1;
        rig.sim.addCard(0, &card);
        rig.Make();
        HoldRecording(rig, c.rate, c.pre, c.post);
        TSpectrumM2iCard* k = rig.Card(0);
        EXPECT_EQ(k->CardPreSamples, c.pres) << c.rate;
        EXPECT_EQ(k->RecordSamples, 3000);
        EXPECT_EQ(k->AlignedPre, c.aligned) << c.rate;
        EXPECT_EQ(k->MemSamples, c.mem) << c.rate;
        EXPECT_EQ(rig.sim.reg(kDev0, 10000), c.mem);
        EXPECT_EQ(rig.sim.reg(kDev0, 10100), c.postRegister);
        EXPECT_EQ(rig.sim.reg(kDev0, 9500), 1);
        EXPECT_EQ(rig.sim.reg(kDev0, 20000), c.rate);
        // The padding stays inside the card's numbers: the driver goes on reporting the 3000
        // samples that were asked for.
        EXPECT_EQ(rig.daq->Count, 3000);
    }
}

TEST(M2iProgram, InputsRateAndTriggerOutput)
{
    M2iRig rig;
    // These switches hold for the whole card, which is why the loop below expects them on all four
    // channels although two are used.
    rig.Settings("Channels50Ohm=1\nDiffInput=1\nTrigOut=1\nTrig50Ohm=1\n");
    auto card = Card();
    card.InputCaps = 7;
    card.TriggerDelayMs = -1;
    rig.sim.addCard(0, &card);
    rig.Make({0, 1});
    // The range register takes 5000 mV over the divisor: 1 gives 5000 and 2 gives 2500, a value
    // outside the card's own list that is passed on unchanged. The -1 on channel 2 selects 10000
    // mV, the widest range.
    rig.data.Channels[0]->RangeDivisor = 1.0;
    rig.data.Channels[1]->RangeDivisor = 2.0;
    rig.data.Channels[2]->RangeDivisor = -1.0;
    rig.data.Channels[3]->RawZero = 0.1;
    rig.trigger.Source = 2;
    rig.trigger.Mode = 1;
    rig.trigger.SourceChannel = rig.data.Channels[0];
    // Detection has written registers too; with the log emptied, the first entry is the first
    // write of the start.
    rig.sim.logClear();
    rig.StartLive(50000, 1000);
    const auto w = rig.sim.Writes(kDev0);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], std::make_pair(100, int64_t(1)));   // reset before programming
    EXPECT_EQ(LastWrite(w, 30010), 5000);
    EXPECT_EQ(LastWrite(w, 30110), 2500);
    EXPECT_EQ(LastWrite(w, 30210), 10000);
    EXPECT_EQ(LastWrite(w, 30300), 20);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(LastWrite(w, 30030 + 100 * c), 1) << c;
        EXPECT_EQ(LastWrite(w, 30040 + 100 * c), 1) << c;
    }
    EXPECT_EQ(LastWrite(w, 40100), 1);
    EXPECT_EQ(LastWrite(w, 40110), 1);
    EXPECT_EQ(LastWrite(w, 20200), 1);
    EXPECT_EQ(LastWrite(w, 20000), 50000);
    EXPECT_EQ(LastWrite(w, 11000), 0x3);
    // Live view: one block, half of it before the trigger.
    EXPECT_EQ(rig.Card(0)->CardPreSamples, 500);
    EXPECT_EQ(rig.Card(0)->RecordSamples, 1000);
    // A single card has the role that the master has in a star-hub group, so both run through the
    // same code.
    EXPECT_EQ(rig.Card(0)->Role, 1);
    EXPECT_EQ(rig.daq->TriggerCard, rig.Card(0));
    rig.daq->Clear();
    // Stopped, reset and closed.
    const auto after = rig.sim.Writes(kDev0);
    ASSERT_GE(after.size(), 2u);
    // The stop must come before the reset and the close after both, since a closed handle takes no
    // more writes.
    EXPECT_EQ(after[after.size() - 2], std::make_pair(100, int64_t(64)));
    EXPECT_EQ(after.back(), std::make_pair(100, int64_t(1)));
    EXPECT_EQ(rig.sim.openHandles(), 0);
}

struct TrigCase {
    uint8_t source, mode, direction, condition;
    int64_t chMode;      // register 40610 (0: only the reset's 0)
    // The modes with a pulse width (3, 5 and 6) enter the channel in 40480, the others in 40460.
    int32_t maskReg;     // 40460 or 40480 (channel), 0 none
    int64_t extMode;     // register 40510
    int64_t orMask;      // register 40410
};

class M2iTriggerTest : public ::testing::TestWithParam<TrigCase> {};

TEST_P(M2iTriggerTest, ModeDirectionAndConditionGiveTheRegisters)
{
    const TrigCase& t = GetParam();
    M2iRig rig;
    auto card = Card();
    card.TriggerDelayMs = -1;
    rig.sim.addCard(0, &card);
    rig.Make({0, 1});
    rig.trigger.Source = t.source;
    rig.trigger.Mode = t.mode;
    rig.trigger.Direction = t.direction;
    rig.trigger.TimeCondition = t.condition;
    // The time becomes samples at the rate in use: 0.5 ms * 50000 / 1000 = 25, the number expected
    // in the width registers below.
    rig.trigger.PulseWidth = 0.5f;   // 25 samples at 50 kHz
    rig.trigger.SourceChannel = rig.data.Channels[0];
    rig.trigger.Conditions[0]->Enabled = 1;
    rig.trigger.Conditions[0]->Level1 = 1e9f;    // far above the range: the register's limit
    rig.trigger.Conditions[0]->Level2 = -1e9f;
    rig.StartLive(50000, 1000);
    const auto w = rig.sim.Writes(kDev0);
    if (t.source == 2) {
        EXPECT_EQ(LastWrite(w, 40610), t.chMode);
        // In modes 1 and 5 Level1 goes to 42200 and Level2 to 42300; in the others they change
        // places. Opposite limits are used as levels, so that a swap shows in the signs.
        const bool straight = t.mode == 1 || t.mode == 5;
        EXPECT_EQ(LastWrite(w, 42200), straight ? 8191 : -8191);
        EXPECT_EQ(LastWrite(w, 42300), straight ? -8191 : 8191);
        EXPECT_EQ(LastWrite(w, t.maskReg), 1);
        // The other mask register gets an explicit 0: a bit left there by an earlier setting would
        // leave the channel in both.
        EXPECT_EQ(LastWrite(w, t.maskReg == 40480 ? 40460 : 40480), 0);
        // INT64_MIN says that the register was not written at all: without a pulse width the width
        // register is left alone.
        EXPECT_EQ(LastWrite(w, 44101), t.maskReg == 40480 ? 25 : INT64_MIN);
    }
    EXPECT_EQ(LastWrite(w, 40510), t.extMode);
    EXPECT_EQ(LastWrite(w, 40410), t.orMask);
    // The external input has a width register of its own, 44210, which takes the same 25 samples.
    if (t.source == 1 && t.mode == 5) {
        EXPECT_EQ(LastWrite(w, 44210), 25);
    }
}

// A mode value with a pulse width is a sum: 67108864 for condition 0 or 33554432 for condition 1,
// plus the edge or window bit. Mode 5 rising with condition 0 is 67108864 + 1 = 67108865. Mode 6
// takes the bits of mode 2 with the directions exchanged: direction 0 gives 32 there and 64 here.
// Modes that a source does not support give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, M2iTriggerTest,
    ::testing::Values(TrigCase{0, 1, 0, 0, 0, 0, 0, 1},
                      TrigCase{2, 1, 0, 0, 1, 40460, 0, 0}, TrigCase{2, 1, 1, 0, 2, 40460, 0, 0},
                      TrigCase{2, 1, 2, 0, 4, 40460, 0, 0}, TrigCase{2, 2, 0, 0, 64, 40460, 0, 0},
                      TrigCase{2, 2, 1, 0, 32, 40460, 0, 0}, TrigCase{2, 3, 0, 0, 67110912, 40480, 0, 0},
                      TrigCase{2, 3, 0, 1, 33556480, 40480, 0, 0}, TrigCase{2, 3, 1, 0, 67112960, 40480, 0, 0},
                      TrigCase{2, 3, 2, 1, 33558528, 40480, 0, 0}, TrigCase{2, 5, 0, 0, 67108865, 40480, 0, 0},
                      TrigCase{2, 5, 1, 1, 33554434, 40480, 0, 0}, TrigCase{2, 6, 0, 1, 33554464, 40480, 0, 0},
                      TrigCase{2, 6, 1, 0, 67108928, 40480, 0, 0}, TrigCase{2, 4, 0, 0, 0, 40460, 0, 0},
                      TrigCase{1, 1, 0, 0, 0, 0, 1, 2}, TrigCase{1, 1, 1, 0, 0, 0, 2, 2},
                      TrigCase{1, 1, 2, 0, 0, 0, 4, 2}, TrigCase{1, 5, 0, 0, 0, 0, 67108865, 2},
                      TrigCase{1, 5, 1, 1, 0, 0, 33554434, 2}, TrigCase{1, 2, 0, 0, 0, 0, 0, 2}));

TEST(M2iProgram, LevelToRegisterScalesToTheLevelSteps)
{
    M2iRig rig;
    auto card = Card();
    rig.sim.addCard(0, &card);
    rig.Make({0});
    TChannelData* s = rig.data.Channels[0];
    rig.trigger.SourceChannel = s;
    // The level is built from the channel's own conversion, so the test holds whatever range or
    // offset the channel has.
    const double v0 = s->RawToValue(0.0), v1 = s->RawToValue(1.0);
    // 100 raw counts above zero, on a card with 16384 steps over a full
    // scale of 4096 counts: 400 steps.
    const float level = float(v0 + 100.0 * (v1 - v0));
    EXPECT_EQ(s->FullScale, 4096);
    // 16384 steps over 4096 counts are 4 steps per count, and 100 counts make 400. A level beyond
    // the range is held at 8191 steps either way, as the next check shows for the lower end.
    EXPECT_EQ(rig.daq->LevelToRegister(level, rig.Card(0)), 400);
    EXPECT_EQ(rig.daq->LevelToRegister(float(v0 - 1e6 * (v1 - v0)), rig.Card(0)), -8191);
    // The channel supplies the scale, so without one there is no level to compute and the call
    // must throw instead of programming a wrong number.
    rig.trigger.SourceChannel = nullptr;
    EXPECT_THROW(rig.daq->LevelToRegister(level, rig.Card(0)), EDaqError);
}

TEST(M2iProgram, StarHubSynchronisesTheActiveCards)
{
    M2iRig rig;
    auto carrier = Card(0x20), other = Card();
    carrier.TriggerDelayMs = other.TriggerDelayMs = -1;
    rig.sim.addCard(0, &carrier);
    rig.sim.addCard(1, &other);
    rig.sim.addCard(2, &other);
    const int32_t index[3] = {0, 1, 2}, devices[3] = {0, 1, 2}, order[3] = {0, 1, 2};
    rig.sim.setHub(3, index, devices, order);
    rig.Make({4, 8});   // cards 1 and 2 acquire, the carrier does not
    rig.trigger.Source = 1;
    rig.trigger.Mode = 1;
    // The trigger is wanted on the third card, but the carrier takes it over for the group:
    // TriggerCard still names the third card while its own trigger mask is 0.
    rig.trigger.CardIndex = 2;
    rig.StartLive(100000, 1000);
    TSpectrumM2iDaq& d = *rig.daq;
    ASSERT_EQ(d.ActiveCards.size(), 2u);
    EXPECT_EQ(d.NoActiveCarrier, 1);
    // The carrier is not among the active cards but must run all the same, since the
    // synchronisation goes through it; it is therefore kept in a field of its own.
    EXPECT_EQ(d.CarrierCard, rig.Card(0));
    EXPECT_EQ(d.TriggerCard, rig.Card(2));
    EXPECT_EQ(d.MasterCard, rig.Card(1));
    EXPECT_EQ(d.SharedExtTrigger, 1);
    EXPECT_EQ(rig.Card(1)->Role, 1);
    EXPECT_EQ(rig.Card(2)->Role, 2);
    const auto hub = rig.sim.Writes("synch0");
    // One bit per slot: slots 0, 1 and 2 make 0x7. The master is the first acquiring card, in slot
    // 1, hence 0x2 in the next register.
    EXPECT_EQ(LastWrite(hub, 49200), 0x7);   // slots of both cards and the carrier
    EXPECT_EQ(LastWrite(hub, 49220), 0x2);   // the master's slot
    // Reset, masks, synchronise; the card thread's start may already follow.
    std::vector<int64_t> commands;
    for (const auto& [reg, v] : hub)
        if (reg == 100) commands.push_back(v);
    // Checked before indexing; the commands after the first two depend on how far the card thread
    // has come and are left open.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], 1);
    EXPECT_EQ(commands[1], 2);
    // The carrier: one channel, a tenth of the rate, 8 samples; it handles
    // the external trigger for all.
    const auto cw = rig.sim.Writes(kDev0);
    EXPECT_EQ(LastWrite(cw, 11000), 1);
    EXPECT_EQ(LastWrite(cw, 20000), 10000);
    EXPECT_EQ(LastWrite(cw, 10000), 8);
    EXPECT_EQ(LastWrite(cw, 40510), 1);
    EXPECT_EQ(LastWrite(cw, 40410), 2);
    EXPECT_EQ(LastWrite(rig.sim.Writes("/dev/spcm2"), 40410), 0);
    // Started through the star-hub.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.sim.starts("synch0") > 0; }, 5000));
    EXPECT_EQ(rig.sim.starts("/dev/spcm1"), rig.sim.starts("synch0"));
    rig.daq->Clear();
    EXPECT_EQ(rig.sim.openHandles(), 0);
    EXPECT_EQ(d.SharedExtTrigger, 0);
}

TEST(M2iProgram, ARateTheCardCannotKeepIsShownAndProgrammingGoesOn)
{
    M2iRig rig;
    auto card = Card();
    // The card rounds down to a multiple of 7: 10000 becomes 7 * 1428 = 9996, which differs from
    // the wanted rate and brings the message.
    card.RateStep = 7;
    card.TriggerDelayMs = -1;
    rig.sim.addCard(0, &card);
    rig.Make({0});
    rig.StartLive(10000, 1000);
    ASSERT_FALSE(rig.messages.empty());
    EXPECT_EQ(rig.messages[0], "Wanted Sample rate not valid (set: 10000; real: 9996)");
    // The deviation is a warning: the thread runs and the memory size is programmed as usual.
    EXPECT_NE(rig.daq->Thread, nullptr);
    EXPECT_EQ(rig.sim.reg(kDev0, 10000), 1000);
}

// Failing calls: the operation reports the library's error text under its
// own name and stops there.
TEST(M2iErrors, FailingCallsAreReportedWithTheLibrarysText)
{
    struct Case {
        int32_t kind, reg;
        // The value narrows the failure: register 100 takes several commands, and with 1 just the
        // reset fails, while the other two cases fail for any value.
        int64_t value;
        const char* want;
    } cases[] = {
        {kSimSpcmSet, 20000, kSimSpcmAnyValue,
         "M2iErr:263; Reg:20000; Val:10000; Msg:refused in module \"SpectrumM2iCard.SetRate\""},
        {kSimSpcmSet, 10000, kSimSpcmAnyValue,
         "M2iErr:263; Reg:10000; Val:1000; Msg:refused in module \"SpectrumM2iCard.InitAcquisition\""},
        {kSimSpcmSet, 100, 1, "M2iErr:263; Reg:100; Val:1; Msg:refused in module \"SpectrumM2iCard.Initiate\""},
    };
    for (const Case& c : cases) {
        kvtest::ReportCollector sink;
        M2iRig rig;
        auto card = Card();
        card.TriggerDelayMs = -1;
        rig.sim.addCard(0, &card);
        rig.Make({0});
        // Set after Make, so that detection succeeds and the failure falls into the start.
        rig.sim.fail(kDev0, c.kind, c.reg, c.value, 263, "refused", 1);
        rig.StartLive(10000, 1000);
        const auto t = sink.Messages();
        ASSERT_FALSE(t.empty()) << c.reg;
        EXPECT_EQ(t[0], c.want);
        // A start that broke off half-way leaves the device open; Clear must still close it.
        rig.daq->Clear();
        EXPECT_EQ(rig.sim.openHandles(), 0);
    }
}

TEST(M2iErrors, DetectionAndReopenFailures)
{
    {
        kvtest::ReportCollector sink;
        M2iRig rig;
        auto card = Card();
        rig.sim.addCard(0, &card);
        // Set before Make this time, so that detection itself meets it. The code 0x10 appears in
        // decimal as 16.
        rig.sim.fail(kDev0, kSimSpcmGet, 2000, kSimSpcmAnyValue, 0x10, "no card type", 1);
        rig.Make();
        EXPECT_EQ(rig.daq->Found, 0);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0],
                  "M2iErr:16; Reg:2000; Val:0; Msg:no card type in module \"SpectrumM2iDaq.GetDeviceType\"");
        // The error leaves detection early, and the handle opened for the read must be closed on
        // that way out too.
        EXPECT_EQ(rig.sim.openHandles(), 0);
    }
    {
        kvtest::ReportCollector sink;
        M2iRig rig;
        auto card = Card();
        rig.sim.addCard(0, &card);
        rig.Make();
        ASSERT_EQ(rig.daq->Found, 1);
        // Detection has closed the device, so the start must open it again, and that is the call
        // that fails here. One report is made and no card thread is started.
        rig.sim.failOpen(kDev0, 1);
        rig.StartLive(10000, 1000);
        ASSERT_EQ(sink.Messages().size(), 1u);
        EXPECT_EQ(sink.Messages()[0], "M2i card /dev/spcm0 could not be opened in module \"SpectrumM2iDaq.Initiate\"");
        EXPECT_EQ(rig.daq->Thread, nullptr);
    }
}

} // namespace
