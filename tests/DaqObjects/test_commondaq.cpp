// The driver interface: rate limits, range texts, gain lookup, card rates,
// active channels and the common part of Initiate, through the simulated card
// (the smallest complete driver).
#include "DaqObjects/ScopeTestDaq.h"

#include <gtest/gtest.h>

#include "DaqRig.h"
#include "DaqTestApp.h"
#include "platform/SysUtils.h"

using namespace kv;
using kvtest::SimRig;

namespace {

class CommonDaqTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        SetDecimalSeparator('.');
    }
};

// ---- SetSR -------------------------------------------------------------------

struct SRCase {
    int32_t maxTotal, rate, channels, expected;
};

TEST_F(CommonDaqTest, SetSRLimitsTheTotalRate)
{
    const SRCase cases[] = {
        {1000000, 100000, 8, 100000},          // within the total
        {500000, 100000, 8, 62500},            // Trunc(500000 / 8)
        {1000000, 1000000, 3, 333333},         // truncated, not rounded
        {1000000, 125000, 8, 125000},          // exactly at the limit
        {1000000, 100000, 0, 100000},          // no channel: nothing to share
        {20000000, 2000000000, 64, 312500},    // Rate x N passes the int32 range
    };
    SimRig rig;
    for (const SRCase& c : cases) {
        rig.daq.MaxTotalRate = c.maxTotal;
        EXPECT_EQ(rig.daq.SetSR(c.rate, c.channels, {}), c.expected)
            << c.maxTotal << " " << c.rate << " " << c.channels;
    }
}

TEST_F(CommonDaqTest, SetSampleRateCountsTheActiveChannels)
{
    SimRig rig({0, 1, 2, 3, 4, 5, 6, 7});
    rig.data.Mode = dmLive;
    rig.daq.SetSampleRate(200000);
    EXPECT_EQ(rig.daq.ScanCount, 8);
    EXPECT_EQ(rig.daq.ActualRate, 125000);
    rig.SetUsed({3});
    rig.daq.SetSampleRate(200000);
    EXPECT_EQ(rig.daq.ActualRate, 200000);
}

// ---- range texts ----------------------------------------------------------------

struct GainTextCase {
    std::vector<double> gains;
    float factor;
    std::vector<std::string> full;
    std::vector<std::string> shortTexts;
};

TEST_F(CommonDaqTest, GainRangeTexts)
{
    const GainTextCase cases[] = {
        {{-1, 1, 2}, 1.0f, {"-10 to 10 V", "-5 to 5 V", "-2.5 to 2.5 V"}, {"10 V", "5 V", "2.5 V"}},
        // Factor 10 exactly: a range above 75 V is not available.
        {{-1, 1, 2}, 10.0f, {"N/A", "-50 to 50 V", "-25 to 25 V"}, {"N/A", "50 V", "25 V"}},
        // Three significant digits, general format.
        {{3, 1000}, 1.0f, {"-1.67 to 1.67 V", "-0.005 to 0.005 V"}, {"1.67 V", "0.005 V"}},
        // A factor other than 10 never gives N/A.
        {{-1}, 20.0f, {"-200 to 200 V"}, {"200 V"}},
    };
    SimRig rig;
    for (const GainTextCase& c : cases) {
        rig.daq.GainCount = int32_t(c.gains.size());
        for (size_t i = 0; i < c.gains.size(); ++i) rig.daq.Gains[i] = c.gains[i];
        std::vector<std::string> items{"old entry"};
        rig.daq.SetGainsCombo(items, c.factor);
        EXPECT_EQ(items, c.full);
        rig.daq.SetShortGainsCombo(items, c.factor);
        EXPECT_EQ(items, c.shortTexts);
    }
}

TEST_F(CommonDaqTest, SimulatedCardRanges)
{
    SimRig rig;
    std::vector<std::string> items;
    rig.daq.SetGainsCombo(items, 1.0f);
    const std::vector<std::string> expected = {"-10 to 10 V",   "-5 to 5 V",     "-2.5 to 2.5 V",
                                               "-1.25 to 1.25 V", "-0.625 to 0.625 V", "-0.5 to 0.5 V",
                                               "-0.05 to 0.05 V", "-0.005 to 0.005 V"};
    EXPECT_EQ(items, expected);
}

// ---- GetGainIndex ---------------------------------------------------------------

TEST_F(CommonDaqTest, GetGainIndex)
{
    struct Case {
        std::vector<double> gains;
        float gain;
        int32_t expected;
    };
    const Case cases[] = {
        {{1, 2, 4}, 2.0f, 2}, {{1, 2, 4}, 0.5f, 1}, {{1, 2, 4}, 4.0f, 3},  {{1, 2, 4}, 100.0f, 3},
        {{1, 2, 4}, 1.95f, 2},  // within 0.1 below an entry counts as that entry
        {{1, 2, 4}, 1.85f, 1}, {{-1, 1, 2, 4, 8, 10, 100, 1000}, 10.0f, 6},
        {{-1, 1, 2}, 0.5f, 1},  // the -1 entry (gain 0.5) is entry 1
        {{5}, 100.0f, 1},       // a single range
    };
    SimRig rig;
    for (const Case& c : cases) {
        rig.daq.GainCount = int32_t(c.gains.size());
        for (size_t i = 0; i < c.gains.size(); ++i) rig.daq.Gains[i] = c.gains[i];
        EXPECT_EQ(rig.daq.GetGainIndex(c.gain), c.expected) << c.gain;
    }
}

// ---- SetCardRate ---------------------------------------------------------------

class CardRateTest : public CommonDaqTest {
protected:
    // A second card on the same driver, as a two-card driver has it.
    void AddSecondCard(SimRig& rig)
    {
        auto card = std::make_unique<TScopeTestCard>(&rig.daq);
        card->Index = 1;
        card->Group = rig.daq.CreateGroup(8);
        card->MaxCardRate = 1000000;
        rig.daq.Cards[1] = std::move(card);
        rig.daq.CardCount = 2;
        rig.SetUsed({0, 8});
    }
};

TEST_F(CardRateTest, BaseRateAndDividers)
{
    struct Case {
        int32_t req1, max1, req2, max2;
        int32_t base, div1, div2, rate2;
    };
    const Case cases[] = {
        {100000, 1000000, 50000, 1000000, 100000, 1, 2, 50000},
        {100000, 1000000, 30000, 1000000, 100000, 1, 3, 33333},   // 100000 div 30000
        {100000, 1000000, 100000, 1000000, 100000, 1, 1, 100000},
        // Card 1 allows only 100 kHz of its 200 kHz request, card 2 sets the
        // base: card 1 neither gets divider 0 nor runs past its maximum.
        {200000, 100000, 150000, 1000000, 150000, 2, 1, 150000},
        // The request above the maximum of the card that sets the base.
        {2000000, 1000000, 250000, 1000000, 1000000, 1, 4, 250000},
        // Both above their cards: each runs at most at its own maximum.
        {300000, 100000, 300000, 200000, 200000, 2, 1, 200000},
    };
    for (const Case& c : cases) {
        SimRig rig;
        AddSecondCard(rig);
        TScopeCard* c1 = rig.daq.ScopeCard(0);
        TScopeCard* c2 = rig.daq.ScopeCard(1);
        c1->Group->RequestedRate = c.req1;
        c1->MaxCardRate = c.max1;
        c2->Group->RequestedRate = c.req2;
        c2->MaxCardRate = c.max2;
        rig.daq.SetCardRate(c2);
        EXPECT_EQ(rig.data.SampleRate, c.base) << c.req1 << "/" << c.req2;
        EXPECT_EQ(c1->Group->GetDivider(), c.div1) << c.req1 << "/" << c.req2;
        EXPECT_EQ(c2->Group->GetDivider(), c.div2) << c.req1 << "/" << c.req2;
        EXPECT_EQ(c2->Group->GetSampleRate(), c.rate2);
        EXPECT_LE(c1->Group->GetSampleRate(), c.max1);
        EXPECT_LE(c2->Group->GetSampleRate(), c.max2);
    }
}

TEST_F(CardRateTest, RequestedRateZeroFailsToTheCaller)
{
    SimRig rig;
    AddSecondCard(rig);
    rig.daq.ScopeCard(0)->Group->RequestedRate = 100000;
    rig.daq.ScopeCard(1)->Group->RequestedRate = 0;
    EXPECT_THROW(rig.daq.SetCardRate(nullptr), EDivByZero);
}

// ---- active channels and the common part of Initiate -------------------------

TEST_F(CommonDaqTest, ActiveChannelsByMode)
{
    SimRig rig({1, 4, 6});
    rig.data.Mode = dmLive;
    rig.daq.GetActiveChannels();
    ASSERT_EQ(rig.daq.ActiveCount, 3);
    EXPECT_EQ(rig.daq.ActiveList[0], 1);
    EXPECT_EQ(rig.daq.ActiveList[2], 6);
    EXPECT_EQ(rig.daq.LastActive, 7);
    EXPECT_EQ(rig.daq.ScanCount, 3);
    rig.daq.ChannelMode = 2;   // a card that always scans from channel 0
    rig.daq.GetActiveChannels();
    EXPECT_EQ(rig.daq.ScanCount, 7);
    rig.daq.ChannelMode = 0;
    rig.data.Mode = dmIdle;         // nothing runs: every channel counts
    rig.daq.GetActiveChannels();
    EXPECT_EQ(rig.daq.ActiveCount, 8);
}

TEST_F(CommonDaqTest, InitiateWithNoChannelTakesChannelZero)
{
    SimRig rig({});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 500;
    rig.daq.Initiate();
    EXPECT_EQ(rig.daq.ActiveCount, 1);
    EXPECT_EQ(rig.daq.ActiveList[0], 0);
    EXPECT_EQ(rig.daq.ScanCount, 1);
    EXPECT_EQ(rig.daq.LastActive, 1);
    EXPECT_EQ(rig.daq.Count, 500);
    EXPECT_TRUE(rig.daq.ActiveCards.empty());
    EXPECT_EQ(rig.daq.GetState(), csDone);   // no active card
}

TEST_F(CommonDaqTest, DeviceAndDefaults)
{
    SimRig rig;
    EXPECT_EQ(rig.daq.DeviceCode, 1);
    EXPECT_TRUE(rig.daq.Found);
    EXPECT_EQ(rig.daq.ChannelCount, 8);
    EXPECT_EQ(rig.daq.MaxTotalRate, 1000000);
    EXPECT_EQ(rig.daq.MaxBlocks, 16);
    EXPECT_EQ(rig.daq.FullScale, 65536);
    EXPECT_EQ(rig.daq.GetMaxADCValue(0), 65536);
    EXPECT_EQ(rig.daq.GetAcqTime(), -1.0);
    ASSERT_EQ(rig.data.Channels.Count(), 8);
    EXPECT_EQ(rig.data.Channels[7]->Name, "AI 7");
    EXPECT_EQ(rig.Card()->CardName, "Demo 0");
    EXPECT_EQ(rig.Card()->MaxCardRate, 1000000);
    std::string name;
    rig.daq.GetCardName(name);
    EXPECT_EQ(name, "No A/D hardware");
    float mx = 0, mn = 0;
    rig.daq.GetInputProtection(mx, mn, 0, name);
    EXPECT_EQ(mx, 9999999.0f);
    EXPECT_EQ(mn, -9999999.0f);
    EXPECT_EQ(name, "");
    ASSERT_NE(dynamic_cast<TScopeChannelGroup*>(rig.Card()->Group), nullptr);
}

TEST_F(CommonDaqTest, ErrorsAreReportedWithTheOperationsLogName)
{
    kvtest::ReportCollector sink;
    SimRig rig;
    EXPECT_EQ(rig.daq.GetMaxADCValue(5), 0);   // no such card
    rig.daq.GainCount = 2;
    rig.daq.Gains[0] = 1.0;
    rig.daq.Gains[1] = 0.0;                   // a broken range list
    std::vector<std::string> items;
    rig.daq.SetGainsCombo(items, 1.0f);
    EXPECT_EQ(items, std::vector<std::string>{"-5 to 5 V"});   // what it had so far
    const auto texts = sink.Messages();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Card index out of range (5) in module \"CommonDaq.GetMaxADCValue\"");
    EXPECT_NE(texts[1].find(" in module \"CommonDaq.SetGainsCombo\""), std::string::npos);
}

} // namespace
