// The "VisCon" block and the "Dsco003" record: golden dump, an independent
// reader, read-back, and damaged records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Objects/Utils.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/ScopeRecordFixture.h"
#include "support/Files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Each byte becomes two hex digits and a separator, sixteen bytes to a line. The result is
// compared as text with the golden file, so the spacing and line ends count as much as the digits.
std::string Hex(const TMemoryStream64& m)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < m.Size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", m.Memory()[i]);
        s += buf;
        s += (i % 16 == 15) ? '\n' : ' ';
    }
    // A last line that is not full ends in a newline too: 17 bytes give one full line and then two
    // digits with a newline. An empty stream stays an empty string.
    if (!s.empty() && s.back() == ' ') s.back() = '\n';
    return s;
}

using kvtest::ReadAll;

} // namespace

TEST_F(ScopeRecord, RecordEqualsTheGoldenDumpAndTheIndependentReader)
{
    TScopeGraph g(&owner);
    Prepare(g);
    TMemoryStream64 m;
    g.WriteToStream(m);
    const std::string golden = ReadAll(std::string(KV_FIXTURES) + "/graphs/scope_record.hex");
    EXPECT_EQ(Hex(m), golden);

    const auto file = ArtifactPath("scope_record.bin");
    m.SaveToFile(file.string());
    const auto json = ArtifactPath("scope_record.json");
    const std::string cmd = "/usr/bin/python3 " + std::string(KV_TESTS_DIR) + "/graphs/scope_record_reader.py " +
                            file.string() + " > " + json.string();
    // Stops here if the reader fails, since the searches below need its finished output.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string out = ReadAll(json.string());
    for (const char* field : {"\"channels\": [[0, 0], [1, 0]]", "\"reserved\": [11, 0, 0, -4]",
                              "\"version\": \"Dsco003\"", "\"viscon_version\": 1", "\"level_marker\": 63",
                              "\"position_marker\": 12.5", "\"span\": 300.0", "\"n\": 2",
                              "\"ranges\": [[-5.0, 5.0], [-2.5, 7.5]]", "\"rest\": 0", "\"channel\": [1, 0]",
                              "\"level1\": 1.25", "\"mode\": 2", "\"source\": 2"})
        EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
}

TEST_F(ScopeRecord, ReadsBackIntoAFreshGraph)
{
    TScopeGraph g(&owner);
    Prepare(g);
    TMemoryStream64 m;
    g.WriteToStream(m);
    g.WriteToStream(m);   // a second graph's record follows

    TScopeGraph r(&owner), r2(&owner);
    m.SetPosition(0);
    r.ReadFromStream(m);
    r2.ReadFromStream(m);
    // The second graph starts where the first stopped, so a read of the wrong length shows up in
    // r2.
    for (TScopeGraph* x : {&r, &r2}) {
        EXPECT_EQ(x->Channels, (std::vector<TChannelData*>{a, b}));
        EXPECT_EQ(x->Reserved[0], 11);
        EXPECT_EQ(x->Reserved[3], -4);
        EXPECT_EQ(x->Level1Line->Position, 63);
        EXPECT_FLOAT_EQ(x->TrigPosLine->Position, 12.5f);
        // The scale arrays count from 1, so index 2 holds the second range, -2.5 to 7.5. Its width
        // of 10 over ten divisions gives 1.0, and the zero position is the middle, 2.5, with its
        // sign turned.
        EXPECT_FLOAT_EQ(x->PerDiv[2], 1.0f);
        EXPECT_FLOAT_EQ(x->ZeroPos[2], -2.5f);
        EXPECT_DOUBLE_EQ(x->YAxis->Min[2], -2.5);
        EXPECT_DOUBLE_EQ(x->YAxis->Max[2], 7.5);
        // The trigger that was read lands in StoredTrigger, while Trigger still points at the
        // owner's own.
        EXPECT_EQ(x->StoredTrigger->SourceChannel, b);
        EXPECT_EQ(x->Trigger, &owner.trigger);
        EXPECT_EQ(x->Loading, 0);
    }
}

TEST_F(ScopeRecord, VisConWithMoreChannelsThanTheDataSetAddsThoseThatExist)
{
    TMemoryStream64 m;
    // The leading 7 is a little-endian length: the marker byte and the six letters. The version,
    // 1, and the channel count, 3, follow.
    const uint8_t head[] = {7, 0, 0, 0, 0x86, 'V', 'i', 's', 'C', 'o', 'n', 1, 0, 0, 0, 3, 0, 0, 0};
    m.WriteBuffer(head, sizeof head);
    // Channel 5 does not exist and is dropped; the other two keep the record's order, so b comes
    // before a.
    for (uint16_t i : {1, 0, 5}) {
        uint8_t n = 2;
        m.WriteValue(n);
        m.WriteValue(i);
        uint16_t z = 0;
        m.WriteValue(z);
    }
    int32_t reserved[4] = {1, 2, 3, 4};
    m.WriteBuffer(reserved, 16);
    const uint8_t tail[] = {7, 0, 0, 0, 0x87, 'V', 'i', 's', 'C', 'o', 'n'};
    m.WriteBuffer(tail, sizeof tail);
    TScopeGraph g(&owner);
    m.SetPosition(0);
    // The qualified call reads the base class's block alone, as no scope record follows it here.
    g.TVisualControl::ReadFromStream(m);
    EXPECT_EQ(g.Channels, (std::vector<TChannelData*>{b, a}));
    EXPECT_EQ(g.Reserved[2], 3);
    EXPECT_EQ(m.Position(), m.Size());
}

TEST_F(ScopeRecord, MoreThanSixteenRangesAreReadOverAndShortSpansBecomeTenMs)
{
    owner.hasData = false;   // no data set: the span keeps what was read
    TMemoryStream64 m;
    TScopeGraph w(&owner);
    // Only the base block is written by the class; the rest is put together by hand in the order
    // the reader takes it.
    w.TVisualControl::WriteToStream(m);
    WriteStringToStream64(m, "Dsco003");
    owner.trigger.WriteToStream(&m);
    int32_t level = 40;
    float pos = 30;
    double span = 5.0;
    int32_t n = 20;
    m.WriteValue(level);
    m.WriteValue(pos);
    m.WriteValue(span);
    m.WriteValue(n);
    for (int k = 1; k <= n; ++k) {
        // Range k runs from -k to k, so the sixteenth is 32 wide and gives 3.2 per division around
        // a middle of 0.
        double lo = -k, hi = k;
        m.WriteValue(lo);
        m.WriteValue(hi);
    }
    w.WriteToStream(m);   // the next record must still be found
    m.SetPosition(0);
    TScopeGraph r(&owner);
    ReportCollector reports;
    r.ReadFromStream(m);
    EXPECT_TRUE(reports.Messages().empty());
    EXPECT_DOUBLE_EQ(r.XAxis->Span, 10.0);
    EXPECT_FLOAT_EQ(r.PerDiv[16], 3.2f);
    EXPECT_FLOAT_EQ(r.ZeroPos[16], 0.0f);
    TScopeGraph r2(&owner);
    r2.ReadFromStream(m);
    EXPECT_TRUE(reports.Messages().empty());
    // Ending exactly at the end shows that the four surplus ranges were consumed and not taken for
    // the next record.
    EXPECT_EQ(m.Position(), m.Size());
}

TEST_F(ScopeRecord, FullScaleOfZeroGivesOneDigit)
{
    // Set before the channel is added, because the digits are checked right after that.
    b->FullScale = 0;
    TScopeGraph g(&owner);
    g.Loading = 1;
    g.AddChannel(b);
    EXPECT_EQ(g.YAxis->Digits[1], 1);
}
