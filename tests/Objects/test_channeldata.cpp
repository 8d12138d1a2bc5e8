// Channel data: conversions, the sample ring in every data type, the ring
// indexes, the block summaries against numpy, and the "Channl" record against
// an independent reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "ModelTestUtil.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Exception.h"

using namespace kv;
using namespace modeltest;

namespace {

// A channel with its own buffer and a data set for the block parameters.
struct Rig {
    // The first argument counts bytes, not samples: Rig(20) with the default two-byte type has a
    // ring of 10 samples, and 64 bytes of a four-byte type make 16.
    explicit Rig(int32_t bytes = 8192, int32_t info = 16, int32_t reduced = 8, uint8_t type = 2)
        : buffer(bytes, info, reduced)
    {
        buffer.Reservemem();
        ch.SetDataType(type);
        ch.ReserveMem(&buffer);
        ch.DataSet = &ds;
        ch.Clear();
    }
    // The channel is given pointers to the buffer and the data set. Members are destroyed in
    // reverse order, so ch, declared last, goes while both still exist; keep it last.
    TBuffer buffer;
    TScopeData ds;
    TChannelData ch;
};

// Splits each line at its first '=', so a value may itself contain one. Lines without '=' are
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> ParseLines(const std::string& text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

} // namespace

TEST(ChannelConversion, RawToValueCases)
{
    // With FullScale 4096 the highest raw count, 4095, stands for 10 units. From there an offset
    // of 1 gives 9, a scale of 2 gives 20 and a divisor of 2 gives 5, so each row shows the effect
    // of one parameter.
    struct Case {
        float offset, scale;
        double divisor;
        double raw;
        float expected;
    } cases[] = {
        {0, 1, 1, 4095, 10.0f}, {0, 1, 1, 0, 0.0f}, {1, 1, 1, 4095, 9.0f},
        {0, 2, 1, 4095, 20.0f}, {0, 1, 2, 4095, 5.0f},
    };
    for (const Case& c : cases) {
        TChannelData ch;
        ch.FullScale = 4096;
        ch.Offset = c.offset;
        ch.Scale = c.scale;
        ch.RangeDivisor = c.divisor;
        EXPECT_FLOAT_EQ(ch.RawToValue(c.raw), c.expected) << c.offset << " " << c.scale << " " << c.divisor;
        // ValueToRaw is the inverse on the ten-unit card scale.
        EXPECT_NEAR(ch.ValueToRaw(c.expected), 10.0 * c.raw / 4095.0, 1e-5);
    }
    TChannelData ch;
    // Argument 0 asks for the upper limit, 1 for the lower one and 2 gives zero. The limits of a
    // fresh channel span ten units around zero.
    EXPECT_FLOAT_EQ(ch.GetRangeLimit(0), 5.0f);
    EXPECT_FLOAT_EQ(ch.GetRangeLimit(1), -5.0f);
    ch.Scale = -1.0f;
    EXPECT_FLOAT_EQ(ch.GetRangeLimit(0), 5.0f) << "the upper end whatever the sign of the scale";
    EXPECT_FLOAT_EQ(ch.GetRangeLimit(2), 0.0f);
    // A scale of zero maps every raw value to the same result, so there is no inverse and
    // ValueToRaw raises instead of returning infinity.
    ch.Scale = 0.0f;
    EXPECT_THROW(ch.ValueToRaw(1.0), EZeroDivide);
    // The channel setup's names reach the same fields.
    ch.CardGain = 2.0;
    ch.FullScaleCount = 1000;
    EXPECT_EQ(ch.RangeDivisor, 2.0);
    EXPECT_EQ(ch.FullScale, 1000);
}

TEST(ChannelRing, IncDBPosWrapsAndIndexesFoldIntoTheRing)
{
    Rig r(20);   // 10 int16 samples
    TChannelData& ch = r.ch;
    ASSERT_EQ(ch.RingLength, 10);
    // DBPos is the slot the next sample goes to. It is set by hand here, so the ValidCount of 10
    // after one step comes from the position reached and not from a count of samples put.
    ch.DBPos = 9;
    ch.IncDBPos();
    EXPECT_EQ(ch.DBPos, 0);
    EXPECT_EQ(ch.ValidCount, 10);

    EXPECT_EQ(ch.WrapIndex(9), 9);
    EXPECT_EQ(ch.WrapIndex(10), 0) << "an index equal to the ring length is outside it";
    // WrapIndex does not fold: an index outside the ring becomes 0, so -1 gives 0 and not 9.
    // RingIndex below is the one that counts around the ring.
    EXPECT_EQ(ch.WrapIndex(-1), 0);

    // RingIndex takes an offset from the newest sample, which lies one before DBPos, here at 2.
    // Offset -3 gives 2 - 3 = -1, which folds to 9; -13 gives -11 and -23 gives -21, which fold to
    // 9 as well.
    ch.DBPos = 3;
    EXPECT_EQ(ch.RingIndex(0), 2);
    EXPECT_EQ(ch.RingIndex(-3), 9);
    EXPECT_EQ(ch.RingIndex(-13), 9);
    EXPECT_EQ(ch.RingIndex(-23), 9) << "any multiple of the length wraps";

    // The same rule holds for the block records, but the fold is by InfoCount. With InfoWrite 1
    // the newest is at 0, so -6 becomes -6 + 10 = 4, and +5 comes back to 0.
    ch.InfoWrite = 1;
    ch.InfoCount = 5;
    EXPECT_EQ(ch.InfoRingIndex(0), 0);
    EXPECT_EQ(ch.InfoRingIndex(-1), 4);
    EXPECT_EQ(ch.InfoRingIndex(-6), 4);
    EXPECT_EQ(ch.InfoRingIndex(-11), 4);
    EXPECT_EQ(ch.InfoRingIndex(4), 4);
    EXPECT_EQ(ch.InfoRingIndex(5), 0) << "an index equal to the count wraps too";
    // With ReducedWrite 0 the newest record is at the other end of the ring: -1 folds to 2. Offset
    // -8 gives -9, which folds to 0.
    ch.ReducedWrite = 0;
    ch.ReducedCount = 3;
    EXPECT_EQ(ch.ReducedRingIndex(0), 2);
    EXPECT_EQ(ch.ReducedRingIndex(-8), 0);
    // A count of zero cannot be used as a modulus, so an empty ring has to give a fixed index.
    ch.ReducedCount = 0;
    EXPECT_EQ(ch.ReducedRingIndex(-1), 0) << "empty ring";
}

TEST(ChannelRing, EveryReaderUsesTheChannelsOwnType)
{
    // The stored values show the range of each type: 200 in one byte and 40000 in two need
    // unsigned samples. The 16-bit word saturates and does not cut off high bits, so 40000 reads
    // as 32767 and -100000 as -32768.
    struct Case {
        uint8_t type;
        int32_t bytesPerSample;
        double stored;
        float value;
        int16_t word;
    } cases[] = {
        {1, 1, 200, 200.0f, 200},
        {2, 2, -1234, -1234.0f, -1234},
        {3, 2, 40000, 40000.0f, 32767},
        {4, 4, -100000, -100000.0f, -32768},
        {5, 4, -1.5, -1.5f, -2},   // rounded half to even
    };
    for (const Case& c : cases) {
        Rig r(64, 4, 2, c.type);
        TChannelData& ch = r.ch;
        EXPECT_EQ(ch.BytesPerSample, c.bytesPerSample);
        EXPECT_EQ(ch.RingLength, 64 / c.bytesPerSample);
        const int32_t last = ch.RingLength - 1;
        // Writing the last slot tests the width at the ring's edge: a sample stored with the wrong
        // size or offset would miss this slot or change the one before it.
        ch.SetSampleValue(last, c.stored);
        EXPECT_EQ(ch.GetSampleValue(last), c.value) << int(c.type);
        EXPECT_EQ(ch.GetRawWord(last), c.word) << int(c.type);
        // The 7s are there to be overwritten: reading 0 for the untouched neighbour proves that
        // GetRawWords filled both places.
        int16_t run[2] = {7, 7};
        ch.GetRawWords(last - 1, 2, run);
        EXPECT_EQ(run[0], 0) << int(c.type);
        EXPECT_EQ(run[1], c.word) << int(c.type);
        // A run must lie inside the ring. Two words from the last slot would pass its end, and
        // GetRawWords raises and does not wrap, so a caller has to split such a run.
        EXPECT_THROW(ch.GetRawWords(last, 2, run), EAssertionFailed);
        // The neighbour is untouched: the sample has its own width.
        EXPECT_EQ(ch.GetSampleValue(last - 1), 0.0f);
        // The single-sample readers do not fold an index either; offsets have to go through
        // RingIndex first.
        EXPECT_THROW(ch.GetSampleValue(ch.RingLength), EAssertionFailed);
        EXPECT_THROW(ch.GetRawWord(-1), EAssertionFailed);
    }
    TChannelData ch;
    EXPECT_THROW(ch.SetDataType(6), EConvertError);
    EXPECT_THROW(ch.SetDataType(0), EConvertError);
}

TEST(ChannelRing, WiderTypeShortensARingThatNoLongerFits)
{
    // The 40 bytes hold 20 two-byte samples but only 10 of four bytes, so the type change has to
    // cut the ring. Going to one byte would allow 40, yet the length grows only when SetRingLength
    // asks for it, and 41 exceeds the memory.
    Rig r(40);
    ASSERT_EQ(r.ch.RingLength, 20);
    r.ch.SetDataType(4);
    EXPECT_EQ(r.ch.RingLength, 10);
    r.ch.SetDataType(1);
    EXPECT_EQ(r.ch.RingLength, 10) << "a narrower type keeps the length";
    EXPECT_THROW(r.ch.SetRingLength(41), ERangeError);
    r.ch.SetRingLength(40);
    EXPECT_EQ(r.ch.RingLength, 40);
}

TEST(ChannelRing, PutSamplesWrapsAndPublishes)
{
    Rig r(20);   // 10 samples
    const int16_t a[7] = {1, 2, 3, 4, 5, 6, 7};
    r.ch.PutSamples(a, 7);
    EXPECT_EQ(r.ch.DBPos, 7);
    EXPECT_EQ(r.ch.ValidCount, 7);
    // The second run starts at 7: samples 1 to 3 fill slots 7 to 9 and 4 to 7 fill slots 0 to 3,
    // which leaves DBPos at 4. ValidCount stops at the ring length, while SampleCounter goes on to
    // 14.
    r.ch.PutSamples(a, 7);
    EXPECT_EQ(r.ch.DBPos, 4);
    EXPECT_EQ(r.ch.ValidCount, 10);
    EXPECT_EQ(r.ch.SampleCounter, 14);
    EXPECT_EQ(r.ch.GetSampleValue(r.ch.RingIndex(0)), 7.0f);
    // The newest sample is at 3, so offset -6 gives -3, which folds to slot 7, where the second
    // run began.
    EXPECT_EQ(r.ch.GetSampleValue(r.ch.RingIndex(-6)), 1.0f);
    EXPECT_EQ(r.ch.GetSampleValue(2), 6.0f);
}

// 2.5 blocks, then 8 more: info and reduced records against numpy, with a
// ring that wraps and an info ring that does not.
TEST(ChannelBlockInfo, MatchesNumpyIncludingTheHalfBlock)
{
    // 8192 bytes make a ring of 4096 samples, so the block from sample 4000 to 4999 crosses the
    // ring's end. All 10500 samples give 10 info records, which fit the 16 places.
    Rig r(2 * 4096, 16, 8);
    TChannelData& ch = r.ch;
    r.ds.BlockSize = 1000;
    r.ds.ReductionFactor = 3;
    ch.FullScale = 65536;
    ch.RawZero = 0.01;
    ch.RangeDivisor = 0.5;
    ch.Offset = 0.25f;
    ch.Scale = -3.5f;

    // The fixed seed makes each run see the same samples.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(12000.0, 6000.0);
    std::vector<int16_t> all;
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The clamp comes before the cast because converting a double outside the range of
            // int16_t is undefined.
            const int16_t v = int16_t(std::clamp(noise(rng), -32768.0, 32767.0));
            all.push_back(v);
            ch.SetSampleValue(ch.DBPos, v);
            ch.IncDBPos();
        }
    };
    feed(2500);
    ch.CalcBlockInfo(true, true);
    EXPECT_EQ(ch.InfoCount, 2);
    EXPECT_EQ(ch.BlockReadPos, 2000) << "the half block waits";
    EXPECT_EQ(ch.ReducedCount, 0);
    // Each pass completes the waiting half block and leaves another 500 samples. Feeding all 8000
    // at once would overwrite samples in the 4096-sample ring before they were summarised. In the
    // end 2 + 8 = 10 info records make three reduced ones of three, with one left over.
    for (int k = 0; k < 8; ++k) {   // as a card thread: transfer, then summarise
        feed(1000);
        ch.CalcBlockInfo(true, true);
    }
    ASSERT_EQ(ch.InfoCount, 10);
    ASSERT_EQ(ch.ReducedCount, 3);

    const std::string raw = scratchPath("samples.bin"), out = scratchPath("numpy.txt");
    writeFile(raw, all.data(), all.size() * 2);
    const TVoskModule& m = *ch.GetModule();
    std::ostringstream args;
    // Seventeen significant digits carry a double through text unchanged, so the script computes
    // with exactly the channel's parameters.
    args.precision(17);
    args << raw << " '<i2' 1000 3 " << ch.FullScale << " " << ch.RawZero << " " << ch.RangeDivisor << " "
         << ch.Offset << " " << ch.Scale << " " << m.ModuleAmpl() << " " << m.ModuleOffset() << " " << out;
    ASSERT_EQ(runPython("blockinfo_check.py", args.str()), 0);

    std::istringstream in(ReadAll(out));
    char kind;
    double v[4];
    int infoIndex = 0, reducedIndex = 0;
    while (in >> kind >> v[0] >> v[1] >> v[2] >> v[3]) {
        // Records of the two kinds are counted separately, so they may be mixed in the script's
        // output as long as each kind comes oldest first.
        const TReducedRecord rec = kind == 'I' ? ch.GetInfoRecord(infoIndex++) : ch.GetReducedRecord(reducedIndex++);
        const float got[4] = {rec.Min, rec.Max, rec.Mean, rec.Rms};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], v[k], std::abs(v[k]) * 2e-7 + 1e-6) << kind << " record field " << k;
    }
    // Without these counts an empty or shortened output would pass, since the loop above checks
    // only the lines it finds.
    EXPECT_EQ(infoIndex, 10);
    EXPECT_EQ(reducedIndex, 3);
    // The extremes seen since Clear.
    float lowest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 10; ++i)
        lowest = std::min(lowest, ch.GetInfoRecord(i).Min);
    EXPECT_EQ(ch.AbsMin, lowest);
}

// The writer's own thread and any other thread read the ring differently;
// the summaries must not differ.
TEST(ChannelBlockInfo, SameSummariesOnTheWritingThreadAndOthers)
{
    for (uint8_t type : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        // The ring holds 4000 one-byte or 2000 two-byte samples, so the 1900 written below never
        // wrap. Blocks of 300 make six info records with 100 samples left, and a factor of 2 makes
        // three reduced ones.
        Rig own(4000, 16, 8, type), other(4000, 16, 8, type);
        own.ds.BlockSize = other.ds.BlockSize = 300;   // not a multiple of the scan chunk
        own.ds.ReductionFactor = other.ds.ReductionFactor = 2;
        std::mt19937 rng(type);
        std::vector<double> v(1900);
        // Values from 0 to 249 fit all three types, the one-byte type included, so nothing depends
        // on how a type treats values out of range.
        for (double& x : v)
            x = double(rng() % 250);
        auto write = [&](TChannelData& ch) {
            for (double x : v) {
                ch.SetSampleValue(ch.DBPos, x);
                ch.IncDBPos();
            }
        };
        write(own.ch);
        // CalcBlockInfo runs on the main thread for both channels; only the thread that wrote the
        // samples differs. The join ends the writing before the summary reads it.
        std::thread([&] { write(other.ch); }).join();
        own.ch.CalcBlockInfo(true, true);
        other.ch.CalcBlockInfo(true, true);
        ASSERT_EQ(own.ch.InfoCount, 6);
        ASSERT_EQ(other.ch.InfoCount, 6);
        for (int i = 0; i < 6; ++i) {
            const TReducedRecord a = own.ch.GetInfoRecord(i), b = other.ch.GetInfoRecord(i);
            // Comparing bytes demands identical results, where a tolerance would hide a different
            // order of summing.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << int(type) << " " << i;
        }
        EXPECT_EQ(own.ch.RawDeviation, other.ch.RawDeviation);
        EXPECT_EQ(own.ch.GetReducedRecord(2).Rms, other.ch.GetReducedRecord(2).Rms);
    }
}

// The card's 16-bit samples at the ends of their range, in blocks shorter
// than one vector step, not a multiple of it, and longer than the span the
// 32-bit pair sums are emptied after, some of them wrapping at the ring's
// end: the writing thread's vector scan gives exactly what any other
// thread's plain scan gives, and the exact sums.
TEST(ChannelBlockInfo, SixteenBitSummariesExactAtTheRangeEnds)
{
    struct Pattern {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; the random
        // one gets its state through rng.
        int16_t (*at)(int64_t i, std::mt19937& rng);
    };
    const Pattern patterns[] = {
        {"lowest", [](int64_t, std::mt19937&) { return int16_t(-32768); }},
        {"highest", [](int64_t, std::mt19937&) { return int16_t(32767); }},
        {"alternating", [](int64_t i, std::mt19937&) { return int16_t(i % 2 ? 32767 : -32768); }},
        {"random", [](int64_t, std::mt19937& rng) { return int16_t(rng() & 0xFFFF); }},
    };
    for (const int32_t block : {1, 17, 140000}) {
        for (const Pattern& p : patterns) {
            for (const bool rms : {true, false}) {
                // Three blocks per ring of about 2.1 blocks: the third one wraps.
                const int32_t ring = block * 2 + block / 8 + 1;
                // The ring is sized in samples and doubled into bytes. For block 17 it is 34 + 2 +
                // 1 = 37 samples: the third block starts at 34, puts 3 samples before the end and
                // 14 at the start. For block 1 it is 3 samples, which the three blocks just fill.
                Rig own(ring * 2, 8, 4, 2), other(ring * 2, 8, 4, 2);
                own.ds.BlockSize = other.ds.BlockSize = block;
                own.ds.ReductionFactor = other.ds.ReductionFactor = 100;
                // Seeding from the block size gives the passes with and without RMS the same
                // random samples.
                std::mt19937 rng{uint32_t(block)};
                std::vector<int16_t> v(size_t(block) * 3);
                for (size_t i = 0; i < v.size(); ++i)
                    v[i] = p.at(int64_t(i), rng);
                std::vector<TReducedRecord> ownRecs, otherRecs;
                std::vector<float> ownRaw, otherRaw;
                // Each block is summarised before the next is put, since the ring has no room for
                // three of the longer blocks.
                for (int k = 0; k < 3; ++k) {
                    own.ch.PutSamples(v.data() + size_t(k) * block, block);
                    own.ch.CalcBlockInfo(true, rms);
                    // A new thread writes each block, so the main thread, which summarises, is
                    // never the writer of this channel.
                    std::thread([&] { other.ch.PutSamples(v.data() + size_t(k) * block, block); }).join();
                    other.ch.CalcBlockInfo(true, rms);
                    ownRecs.push_back(own.ch.GetInfoRecord(k));
                    otherRecs.push_back(other.ch.GetInfoRecord(k));
                    for (auto* c : {&own.ch, &other.ch}) {
                        auto& raw = c == &own.ch ? ownRaw : otherRaw;
                        // The raw figures describe the latest block only, so they are collected
                        // after every summary and compared for all three blocks at the end.
                        raw.insert(raw.end(), {c->RawMin, c->RawMax, c->RawMean, c->RawRms, c->RawDeviation});
                    }
                    // The exact figures, from the samples in 64-bit integers.
                    int64_t sum = 0, sq = 0;
                    int16_t mn = 32767, mx = -32768;
                    for (int32_t i = 0; i < block; ++i) {
                        const int16_t x = v[size_t(k) * block + size_t(i)];
                        sum += x;
                        // Widening before the multiplication keeps the sum exact. At most it is
                        // 140000 * 32768 * 32768, about 1.5e14, which a double also holds exactly,
                        // so the only rounding left is in the division, the root and the cast to
                        // float.
                        sq += int64_t(x) * x;
                        mn = std::min(mn, x);
                        mx = std::max(mx, x);
                    }
                    const std::string what = std::string(p.name) + " block " + std::to_string(block) + " #" +
                                             std::to_string(k) + (rms ? " rms" : "");
                    EXPECT_EQ(own.ch.RawMin, float(mn)) << what;
                    EXPECT_EQ(own.ch.RawMax, float(mx)) << what;
                    EXPECT_EQ(own.ch.RawMean, float(double(sum) / block)) << what;
                    EXPECT_EQ(own.ch.RawRms, rms ? float(std::sqrt(double(sq) / block)) : 0.0f) << what;
                }
                ASSERT_EQ(own.ch.InfoCount, 3);
                EXPECT_EQ(std::memcmp(ownRecs.data(), otherRecs.data(), ownRecs.size() * sizeof(TReducedRecord)), 0)
                    << p.name << " block " << block;
                EXPECT_EQ(ownRaw, otherRaw) << p.name << " block " << block;
            }
        }
    }
}

TEST(ChannelBlockInfo, OwnDataTypesAndEqualSamples)
{
    // The deviation is the root of the mean square less the squared mean. For type 3 that is 1.8e9
    // - 9e8, whose root is 30000; for type 5 it is 1.25 - 0.25, which gives 1. Equal samples must
    // give 0.
    struct Case {
        uint8_t type;
        std::vector<double> samples;
        float min, max, mean, rawRms, rawDeviation;
    } cases[] = {
        {1, {250, 250, 250, 250}, 250, 250, 250, 250, 0},
        {3, {60000, 0, 60000, 0}, 0, 60000, 30000, float(std::sqrt(1.8e9)), 30000},
        {4, {-2e6, 2e6, -2e6, 2e6}, -2e6f, 2e6f, 0, 2e6f, 2e6f},
        {5, {-1.5, 0.5, -1.5, 0.5}, -1.5f, 0.5f, -0.5f, float(std::sqrt(1.25)), 1.0f},
    };
    for (const Case& c : cases) {
        Rig r(64, 4, 2, c.type);
        r.ds.BlockSize = 4;
        for (double s : c.samples) {
            r.ch.SetSampleValue(r.ch.DBPos, s);
            r.ch.IncDBPos();
        }
        r.ch.CalcBlockInfo(true, true);
        ASSERT_EQ(r.ch.InfoCount, 1) << int(c.type);
        EXPECT_FLOAT_EQ(r.ch.RawMin, c.min) << int(c.type);
        EXPECT_FLOAT_EQ(r.ch.RawMax, c.max) << int(c.type);
        EXPECT_FLOAT_EQ(r.ch.RawMean, c.mean) << int(c.type);
        EXPECT_FLOAT_EQ(r.ch.RawRms, c.rawRms) << int(c.type);
        EXPECT_NEAR(r.ch.RawDeviation, c.rawDeviation, 1e-3) << int(c.type);
    }
}

TEST(ChannelBlockInfo, InfoRingWrapKeepsCountAtCapacity)
{
    // Six blocks of 100 go into an info ring of four: the first two records are overwritten,
    // InfoCount stays at 4 and InfoWrite ends at 6 - 4 = 2.
    Rig r(2000, 4, 2);
    r.ds.BlockSize = 100;
    r.ds.ReductionFactor = 100;   // larger than the info ring: never reduced
    for (int i = 0; i < 600; ++i) {
        r.ch.SetSampleValue(r.ch.DBPos, i % 7);
        r.ch.IncDBPos();
    }
    r.ch.CalcBlockInfo(true, false);
    EXPECT_EQ(r.ch.InfoCount, 4);
    EXPECT_EQ(r.ch.InfoWrite, 2);
    EXPECT_EQ(r.ch.GetInfoRecord(0).Rms, 0.0f) << "no RMS asked";
    EXPECT_EQ(r.ch.ReducedCount, 0);
    // A zero block size or reduction factor from a bad setup does not hang.
    r.ds.BlockSize = 0;
    r.ds.ReductionFactor = 0;
    r.ch.CalcBlockInfo(true, true);
}

// ---- record "Channl" --------------------------------------------------------------

namespace {

// The fractions are exact in binary, so they can be compared as text and without a tolerance. The
// values also differ from what a fresh channel holds, such as data type 3 against 2, so that a
// field left unread shows up.
void FillChannel(TChannelData& ch)
{
    ch.Used = 1;
    ch.SetDataType(3);
    ch.Divider = 4;
    ch.Scale = 2.5f;
    ch.Offset = -0.75f;
    ch.FirstPointX = 1.25f;
    ch.SecondPointX = 7.5f;
    ch.RangeDivisor = 0.5;
    ch.Color = 0x00FF8040;
    ch.Name = "Pressure \xC3\xA4";   // UTF-8 in memory, Windows-1252 on disk
    ch.Quantity = "p";
    ch.Unit = "bar";
    ch.AbsMin = -3.0f;
    ch.AbsMax = 4.5f;
    ch.FullScale = 65536;
    ch.RawZero = 0.125;
    ch.Comment = "left wing";
    ch.DisplayLow = -2.0;
    ch.DisplayHigh = 8.0;
    ch.GetModule()->ModuleType = 5;
    ch.GetModule()->Range = 3;
}

} // namespace

TEST(ChannelRecord, PythonReaderDecodesVersion5)
{
    // The channel has no buffer: writing its record needs the settings only, not a sample ring.
    TChannelData ch;
    FillChannel(ch);
    TMemoryStream64 m;
    ch.WriteToStream(m);
    const std::string bin = scratchPath("channl.bin"), out = scratchPath("channl.txt");
    writeFile(bin, m.Memory(), size_t(m.Size()));
    ASSERT_EQ(runPython("channl_reader.py", bin + " " + out), 0);
    auto f = ParseLines(ReadAll(out));
    EXPECT_EQ(f["Version"], "5");
    EXPECT_EQ(f["Used"], "1");
    EXPECT_EQ(f["DataType"], "3");
    EXPECT_EQ(f["Divider"], "4");
    EXPECT_EQ(f["Scale"], "2.5");
    EXPECT_EQ(f["Offset"], "-0.75");
    EXPECT_EQ(f["FirstPointX"], "1.25");
    EXPECT_EQ(f["SecondPointX"], "7.5");
    EXPECT_EQ(f["RangeDivisor"], "0.5");
    EXPECT_EQ(f["Color"], std::to_string(0x00FF8040));
    // On disk the last letter is the single byte E4; the reader has to turn it back into the two
    // UTF-8 bytes.
    EXPECT_EQ(f["Name"], "Pressure \xC3\xA4");
    EXPECT_EQ(f["Quantity"], "p");
    EXPECT_EQ(f["Unit"], "bar");
    EXPECT_EQ(f["AbsMin"], "-3.0");
    EXPECT_EQ(f["AbsMax"], "4.5");
    EXPECT_EQ(f["ChainKind"], "1");
    EXPECT_EQ(f["ChainVersion"], "1");
    EXPECT_EQ(f["ModuleTag"], "Mod005");
    EXPECT_EQ(f["FullScale"], "65536");
    EXPECT_EQ(f["RawZero"], "0.125");
    EXPECT_EQ(f["Comment"], "left wing");
    EXPECT_EQ(f["DisplayLow"], "-2.0");
    EXPECT_EQ(f["DisplayHigh"], "8.0");
    EXPECT_EQ(f["Trailing"], "0");
}

TEST(ChannelRecord, RoundTripKeepsEveryStoredField)
{
    TChannelData a;
    FillChannel(a);
    TMemoryStream64 m;
    a.WriteToStream(m);
    m.Seek(0, 0);
    TChannelData b;
    // Taken before reading, to show that the record is decoded into the existing module object and
    // that pointers to it stay good.
    TVoskModule* module = b.GetModule();
    b.readFromStream(m);
    EXPECT_EQ(b.GetModule(), module) << "read into the channel's own module";
    EXPECT_EQ(b.Used, 1);
    EXPECT_EQ(b.DataType, 3);
    EXPECT_EQ(b.BytesPerSample, 2);
    EXPECT_EQ(b.Divider, 4);
    EXPECT_EQ(b.Scale, 2.5f);
    EXPECT_EQ(b.Offset, -0.75f);
    EXPECT_EQ(b.FirstPointX, 1.25f);
    EXPECT_EQ(b.SecondPointX, 7.5f);
    EXPECT_EQ(b.RangeDivisor, 0.5);
    EXPECT_EQ(b.Color, a.Color);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Unit, "bar");
    EXPECT_EQ(b.AbsMax, 4.5f);
    EXPECT_EQ(b.FullScale, 65536);
    EXPECT_EQ(b.RawZero, 0.125);
    EXPECT_EQ(b.Comment, "left wing");
    EXPECT_EQ(b.DisplayHigh, 8.0);
    EXPECT_EQ(b.GetModule()->ModuleType, 5);
    EXPECT_EQ(b.GetModule()->Range, 3);
    // The links back from module to chain and from chain to channel must still lead to this
    // channel after the read, not to any object used while decoding.
    EXPECT_EQ(b.Chain->Module->Owner(), b.Chain.get());
    EXPECT_EQ(b.Chain->Owner, &b);
}

namespace {

// A record of an older version, laid out by hand.
std::vector<uint8_t> OldRecord(int32_t version, int32_t chainKind)
{
    // The type of each value sets its width in the record: 3.0f takes four bytes, while 1.0 is a
    // double of eight. Changing a literal's type would shift everything after it.
    TMemoryStream64 m;
    WriteSectionStart(m, "Channl");
    m.WriteValue(version);
    m.WriteValue<uint8_t>(1);
    m.WriteValue<uint8_t>(2);
    m.WriteValue<int32_t>(1);
    m.WriteValue(3.0f);
    m.WriteValue(0.5f);
    m.WriteValue(0.0f);
    m.WriteValue(9999.0f);
    m.WriteValue(1.0);
    m.WriteValue<int32_t>(255);
    WriteStringToStream64(m, "old");
    WriteStringToStream64(m, "U");
    WriteStringToStream64(m, "V");
    m.WriteValue(-1.0f);
    m.WriteValue(1.0f);
    m.WriteValue(chainKind);
    if (chainKind == 1) {
        TVQModuleChain chain(nullptr);
        chain.Module->ModuleType = 7;
        chain.WriteRecord(m);
    } else {
        // Only kind 1 is followed by a module record. These four bytes stand for contents the
        // reader does not know and must pass over without decoding.
        m.WriteValue<int32_t>(0x12345678);   // a chain of another kind
    }
    // Version 1 ends after the chain; from version 2 on a 32-bit full scale follows.
    if (version >= 2)
        m.WriteValue<int32_t>(8192);
    WriteSectionEnd(m, "Channl");
    return streamBytes(m);
}

} // namespace

TEST(ChannelRecord, OlderVersionsAndOtherChainKinds)
{
    TMemoryStream64 m;
    TChannelData ch;
    // These are set to other values first, so the checks below show that reading an old record
    // resets fields it does not contain.
    ch.FullScale = 1000;
    ch.RawZero = 0.3;
    ch.Comment = "was here";
    loadStream(m, OldRecord(1, 1));
    ch.readFromStream(m);
    EXPECT_EQ(ch.FullScale, 4096) << "DefaultFullScale";
    EXPECT_EQ(ch.RawZero, 0.0);
    EXPECT_EQ(ch.Comment, "");
    EXPECT_EQ(ch.Name, "old");
    EXPECT_EQ(ch.GetModule()->ModuleType, 7);
    // The stream must stand just behind the end marker, or whatever is read next from it would
    // start in the wrong place.
    EXPECT_EQ(m.Position(), m.Size());

    TChannelData other;
    other.GetModule()->ModuleType = 4;
    // The record does contain a full scale of 8192, but it comes after a chain of unknown kind, so
    // the reader cannot find it and the default of 4096 applies.
    loadStream(m, OldRecord(2, 0));
    other.readFromStream(m);
    EXPECT_EQ(other.Name, "old");
    EXPECT_EQ(other.GetModule()->ModuleType, 4) << "no module block read";
    EXPECT_EQ(other.FullScale, 4096) << "the rest of the record is skipped";
    EXPECT_EQ(m.Position(), m.Size());
}

TEST(ChannelRecord, BadRecordsRaiseAndLeaveTheChannelAsItWas)
{
    TChannelData good;
    FillChannel(good);
    TMemoryStream64 m;
    good.WriteToStream(m);
    const std::vector<uint8_t> bytes = streamBytes(m);
    // Offsets: marker 7, version 4, Used 1, DataType at 12, Divider at 13,
    // ..., RangeDivisor at 33.
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        // The patch overwrites bytes in place, so the record keeps its length and only the chosen
        // field is wrong. The name's length is at 45: the range divisor takes 8 bytes from 33 and
        // the colour 4 from 41.
        std::vector<uint8_t> b = bytes;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    // The numbers are little-endian: FD FF FF FF is -3 and FF FF FF 7F is 2147483647, far more
    // than the record holds. The last case loses three bytes, so every field is there and only the
    // end marker is cut.
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"data type 0", patched(12, {0})},
        {"data type 9", patched(12, {9})},
        {"divider 0", patched(13, {0, 0, 0, 0})},
        {"divider -3", patched(13, {0xFD, 0xFF, 0xFF, 0xFF})},
        {"range divisor 0", patched(33, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"name length huge", patched(45, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2))},
        {"truncated before the end marker", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
    };
    for (const Case& c : cases) {
        TChannelData ch;
        ch.Name = "kept";
        ch.Divider = 2;
        ch.GetModule()->ModuleType = 9;
        loadStream(m, c.record);
        // Even a failure at the end marker must leave the old values, so nothing may reach the
        // channel or its module until the whole record has been read and checked.
        EXPECT_THROW(ch.readFromStream(m), Exception) << c.what;
        EXPECT_EQ(ch.Name, "kept") << c.what;
        EXPECT_EQ(ch.Divider, 2) << c.what;
        EXPECT_EQ(ch.DataType, 2) << c.what;
        EXPECT_EQ(ch.GetModule()->ModuleType, 9) << c.what;
    }
}

TEST(ChannelModule, TextsAndFlag)
{
    TChannelData ch;
    EXPECT_EQ(ch.HasModuleFlag(), 0);
    ch.GetModule()->NoAnswer = 1;
    // The flag is a whole byte, 0 or 255, and not 0 or 1.
    EXPECT_EQ(ch.HasModuleFlag(), 255);
    ch.GetModule()->ModuleType = -1;
    EXPECT_EQ(ch.GetModuleTypeName(), ModuleTypeName(-1));
    // The texts follow the argument, -5, and not the module type of -1 set above.
    ch.SetdefaultDaqUnit(-5);
    EXPECT_EQ(ch.Quantity, ModuleQuantityText(-5));
    EXPECT_EQ(ch.Unit, ModuleChannelUnitText(-5));
}
