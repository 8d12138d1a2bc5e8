// Trigger settings: the "TrgPar" record against a golden dump, the mapping of
// version-1 records, refused records, handlers and the description texts.
#include <gtest/gtest.h>

#include "ModelTestUtil.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/Exception.h"

using namespace kv;
using namespace modeltest;

namespace {

// Laid out by hand from the record description.
const char* const kGoldenV2 =
    "07000000 86547267506172"   // int32 7, 0x86 "TrgPar"
    "02000000"                  // version
    "02 0300 0000"              // channel ID: count 2, index 3, 0
    "01 00 05"                  // RunMode, kept byte, Mode
    "0000c03f 000000c0"         // Level1 1.5, Level2 -2.0
    "000020c1 00002041 00000000"  // RangeLow -10, RangeHigh 10, kept
    "01 0000803e"               // Direction, PulseWidth 0.25
    "02 00 02 01"               // CardIndex, kept byte, Source, TimeCondition
    "03000000"                  // CondCount
    "01 0000803f 0000003f"      // enabled, 1.0, 0.5
    "00 00000000 00000000"
    "01 000080bf 00000040"      // enabled, -1.0, 2.0
    "07000000 87547267506172";  // int32 7, 0x87 "TrgPar"

void Configure(TTrigger& t, TChannelData& source)
{
    source.ID = TChannelID{2, {0, 3, 0, 0, 0}};
    t.SourceChannel = &source;
    t.RunMode = 1;
    t.Mode = 5;
    t.Level1 = 1.5f;
    t.Level2 = -2.0f;
    t.RangeLow = -10.0f;
    t.RangeHigh = 10.0f;
    t.Direction = 1;
    t.PulseWidth = 0.25f;
    t.CardIndex = 2;
    t.Source = 2;
    t.TimeCondition = 1;
    t.CondCount = 3;
    t.SetCondCount();
    *t.Conditions[0] = {1, 1.0f, 0.5f};
    *t.Conditions[2] = {1, -1.0f, 2.0f};
}

// A version-1 record: no condition list.
std::vector<uint8_t> VersionOne(uint16_t channelIndex)
{
    TMemoryStream64 m;
    m.WriteValue<int32_t>(7);
    WriteSectionStart(m, "TrgPar");
    m.WriteValue<int32_t>(1);
    WriteWordsToStream64(&m, TChannelID{2, {0, channelIndex, 0, 0, 0}});
    m.WriteValue<uint8_t>(0);
    m.WriteValue<uint8_t>(0);
    m.WriteValue<uint8_t>(0);
    m.WriteValue(0.75f);   // Level1
    m.WriteValue(-0.5f);   // Level2
    m.WriteValue(0.0f);
    m.WriteValue(1.0f);
    m.WriteValue<int32_t>(0);
    m.WriteValue<uint8_t>(0);
    m.WriteValue(0.0f);
    for (int i = 0; i < 4; ++i)
        m.WriteValue<uint8_t>(0);
    m.WriteValue<int32_t>(7);
    WriteSectionEnd(m, "TrgPar");
    return streamBytes(m);
}

} // namespace

TEST(TriggerRecord, VersionTwoEqualsGoldenDump)
{
    TTrigger t;
    TChannelData source;
    Configure(t, source);
    TMemoryStream64 m;
    t.WriteToStream(&m);
    EXPECT_EQ(toHex(streamBytes(m)), toHex(fromHex(kGoldenV2)));
}

TEST(TriggerRecord, GoldenDumpReadsBack)
{
    TTrigger t;
    int channelChanges = 0;
    t.OnChannelChange = [&](TTrigger* sender) {
        EXPECT_EQ(sender, &t);
        EXPECT_EQ(sender->CondCount, 3) << "called once the record is in";
        ++channelChanges;
    };
    TMemoryStream64 m;
    loadStream(m, fromHex(kGoldenV2));
    t.ReadFromStream(&m);
    EXPECT_EQ(channelChanges, 1);
    EXPECT_EQ(t.ChannelID, (TChannelID{2, {0, 3, 0, 0, 0}}));
    EXPECT_EQ(t.Mode, 5);
    EXPECT_EQ(t.Level1, 1.5f);
    EXPECT_EQ(t.Level2, -2.0f);
    EXPECT_EQ(t.RangeLow, -10.0f);
    EXPECT_EQ(t.Direction, 1);
    EXPECT_EQ(t.PulseWidth, 0.25f);
    EXPECT_EQ(t.CardIndex, 2);
    EXPECT_EQ(t.Source, 2);
    EXPECT_EQ(t.TimeCondition, 1);
    ASSERT_EQ(t.Conditions.size(), 3u);
    EXPECT_EQ(t.Conditions[2]->Enabled, 1);
    EXPECT_EQ(t.Conditions[2]->Level2, 2.0f);
    EXPECT_EQ(m.Position(), m.Size());
    t.ReadFromStream(nullptr);   // no stream: nothing happens
}

TEST(TriggerRecord, VersionOneEnablesTheSourceChannelsCondition)
{
    struct Case {
        uint16_t index;
        int enabled;
    } cases[] = {{3, 3}, {9, 0}, {8, 0}, {7, 7}};
    for (const Case& c : cases) {
        TTrigger t;
        for (auto& cond : t.Conditions)
            *cond = {1, 5.0f, 5.0f};
        TMemoryStream64 m;
        loadStream(m, VersionOne(c.index));
        t.ReadFromStream(&m);
        ASSERT_EQ(t.Conditions.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            const TTriggerCond& cond = *t.Conditions[size_t(i)];
            if (i == c.enabled) {
                EXPECT_EQ(cond.Enabled, 1) << c.index;
                EXPECT_EQ(cond.Level1, 0.75f);
                EXPECT_EQ(cond.Level2, -0.5f);
            } else {
                EXPECT_EQ(cond.Enabled, 0) << c.index << " " << i;
                EXPECT_EQ(cond.Level1, 0.0f);
            }
        }
    }
}

TEST(TriggerRecord, BadRecordsRaiseAndChangeNothing)
{
    const std::vector<uint8_t> good = fromHex(kGoldenV2);
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    // CondCount at byte 52, the ID count at 15.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"huge condition count", with(52, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative condition count", with(52, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"more conditions than bytes", with(52, {0x40, 0, 0, 0})},
        {"channel ID count 7", with(15, {7})},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
    };
    for (const Case& c : cases) {
        TTrigger t;
        t.Level1 = 9.0f;
        int calls = 0;
        t.OnChannelChange = [&](TTrigger*) { ++calls; };
        TMemoryStream64 m;
        loadStream(m, c.bytes);
        EXPECT_THROW(t.ReadFromStream(&m), EReadError) << c.what;
        EXPECT_EQ(t.Level1, 9.0f) << c.what;
        EXPECT_EQ(t.CondCount, 8) << c.what;
        EXPECT_EQ(t.Conditions.size(), 8u) << c.what;
        EXPECT_EQ(calls, 0) << c.what;
    }
}

TEST(Trigger, DefaultsAndHandlers)
{
    TTrigger t;
    EXPECT_EQ(t.CondCount, 8);
    EXPECT_EQ(t.Conditions.size(), 8u);
    EXPECT_EQ(t.RangeHigh, 1.0f);
    EXPECT_EQ(t.ModeNames[0], "simple edge");
    EXPECT_EQ(t.ModeNames[5], "pulse mode");
    int calls = 0;
    t.OnLevel1Change = [&](TTrigger*) { ++calls; };
    t.OnPulseWidthChange = [&](TTrigger*) { calls += 10; };
    t.SetLevel1(0.0f);
    EXPECT_EQ(calls, 0) << "an equal value calls nothing";
    t.SetLevel1(2.0f);
    t.SetPulseWidth(1.0f);
    t.SetPulseWidth(1.0f);
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(t.Level1, 2.0f);
    t.CondCount = 2;
    t.SetCondCount();
    EXPECT_EQ(t.Conditions.size(), 2u);
    t.CondCount = -1;
    EXPECT_THROW(t.SetCondCount(), ERangeError);
}

TEST(Trigger, DescriptionTexts)
{
    struct Case {
        uint8_t source, mode, direction, timeCondition;
        float width;
        const char* text;
    } cases[] = {
        {0, 3, 1, 0, 1, "Free run"},
        {1, 0, 2, 0, 1, "External trigger; any pulse"},
        {1, 1, 0, 0, 1, "External trigger; positive pulse"},
        {1, 0, 3, 0, 1, "External trigger; "},
        {1, 5, 1, 1, 12345.6f, "External trigger; negative pulse is shorter than 12346 ms"},
        {1, 3, 0, 0, 1, "External trigger; "},
        {2, 0, 2, 0, 1, "Channel trigger; any edge "},
        {2, 1, 0, 0, 1, "Channel trigger; positive edge "},
        {2, 2, 1, 0, 1, "Channel trigger; leave window "},
        {2, 3, 1, 0, 0.25f, "Channel trigger; negative slope is slower than 0.25 ms"},
        {2, 3, 0, 1, 2.5f, "Channel trigger; positive slope is faster than 2.5 ms"},
        {2, 4, 0, 0, 1, "Channel trigger; "},
        {2, 5, 0, 0, 2.5f, "Channel trigger; positive pulse is longer than 2.5 ms"},
        {2, 5, 2, 2, 2.5f, "Channel trigger; 2.5 ms"},
        {2, 6, 1, 1, 2.5f, "Channel trigger; window leaved for less than 2.5 ms"},
        {2, 6, 2, 0, 2.5f, "Channel trigger; "},
        {2, 0, 3, 0, 1, "Channel trigger; "},
        {2, 7, 0, 0, 1, "Channel trigger; "},
        {3, 0, 0, 0, 1, ""},
    };
    for (const Case& c : cases) {
        TTrigger t;
        t.Source = c.source;
        t.Mode = c.mode;
        t.Direction = c.direction;
        t.TimeCondition = c.timeCondition;
        t.PulseWidth = c.width;
        EXPECT_EQ(t.TriggerDescription(), c.text)
            << int(c.source) << "/" << int(c.mode) << "/" << int(c.direction) << "/" << int(c.timeCondition);
    }
}
