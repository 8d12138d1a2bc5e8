#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "MathObjects/ChannelRig.h"
#include "MathObjects/ConnObjects.h"
#include "MathObjects/MathTestUtil.h"
#include "MathObjects/ScopeMathUnit.h"
#include "platform/Exception.h"

using namespace kv;
using kv::test::ChannelRig;

namespace {

// A 1000-sample ring at 1 kHz with 100 ms before and 300 ms after the
// trigger: a record of 400 samples, sample i at -100 + i ms. Each record is
// written after 800 samples of -500, so the ring has wrapped and the
// sample at the write position lies outside the record.
class Measurement : public ::testing::Test {
protected:
    static constexpr int32_t n = 400;
    static constexpr int16_t kOutside = -500;

    void Record(const std::function<int16_t(int32_t)>& f)
    {
        rig.Put(std::vector<int16_t>(800, kOutside));
        std::vector<int16_t> v(n);
        for (int32_t i = 0; i < n; ++i)
            v[size_t(i)] = f(i);
        rig.Put(v);
    }

    // Value of a fresh measurement; ok tells what Calculate returned.
    float Measure(int32_t kind, float start = -9999.0f, float end = 9999.0f, float level = 0.0f,
                  uint8_t direction = 0, bool* ok = nullptr)
    {
        TScopeMathCalc m;
        m.Kind = kind;
        m.StartTime = start;
        m.EndTime = end;
        m.Level = level;
        m.Direction = direction;
        m.SetChannel(rig.ch);
        const bool r = m.Calculate();
        if (ok)
            *ok = r;
        return m.Value;
    }

    ChannelRig rig{1000};
};

TEST_F(Measurement, CreationDefaults)
{
    TScopeMathCalc m;
    EXPECT_EQ(m.Kind, mkFrequency);
    EXPECT_EQ(m.ItemType, 1);
    EXPECT_EQ(m.StartTime, -9999.0f);
    EXPECT_EQ(m.EndTime, 9999.0f);
    EXPECT_EQ(m.Level, 0.0f);
    EXPECT_EQ(m.Direction, 0);
    EXPECT_EQ(m.Channel, nullptr);
    EXPECT_EQ(m.GetName(), "");
    EXPECT_EQ(m.GetUnit(), "kHz");
    m.Kind = mkMin;
    EXPECT_EQ(m.GetUnit(), "");
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.Calculate());
    EXPECT_EQ(m.HistoryCount, 0);
    EXPECT_THROW(m.SetChannel(nullptr), Exception);
}

TEST_F(Measurement, WholeRecordWindowAndNothingOutsideIt)
{
    Record([](int32_t i) { return int16_t(i); });
    EXPECT_EQ(Measure(mkMin), 0.0f);
    EXPECT_EQ(Measure(mkMax), 399.0f);
    EXPECT_EQ(Measure(mkPeakPeak), 399.0f);
    EXPECT_EQ(Measure(mkAve), 199.5f);
}

TEST_F(Measurement, Windows)
{
    Record([](int32_t i) { return int16_t(i); });
    struct Case {
        float Start, End;
        float Min, Max;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 99.0f, 200.0f},     // one sample before the start time
        {50.0f, 50.0f, 149.0f, 150.0f},    // equal times: two samples
        {-100.0f, -100.0f, 0.0f, 1.0f},    // at the start of the record
        {300.0f, 300.0f, 398.0f, 399.0f},  // at the end: the last two samples
        {5000.0f, 9999.0f, 398.0f, 399.0f},
        {-9999.0f, -5000.0f, 0.0f, 1.0f},
        {200.0f, 100.0f, 299.0f, 300.0f},  // end before start
        {NAN, NAN, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Start << " .. " << c.End);
        EXPECT_EQ(Measure(mkMin, c.Start, c.End), c.Min);
        EXPECT_EQ(Measure(mkMax, c.Start, c.End), c.Max);
    }
}

TEST_F(Measurement, LevelKindsMatchAReferenceComputation)
{
    auto f = [](int32_t i) { return int16_t((i * 37) % 11 - 5); };
    Record(f);
    double mn = 1e9, mx = -1e9, sum = 0, sumsq = 0;
    const int32_t first = 99, last = 300;  // window 0 .. 200 ms
    for (int32_t i = first; i <= last; ++i) {
        const double v = f(i);
        mn = std::min(mn, v);
        mx = std::max(mx, v);
        sum += v;
        sumsq += v * v;
    }
    const double cnt = last - first + 1;
    EXPECT_EQ(Measure(mkMin, 0, 200), float(mn));
    EXPECT_EQ(Measure(mkMax, 0, 200), float(mx));
    EXPECT_EQ(Measure(mkPeakPeak, 0, 200), float(mx - mn));
    EXPECT_FLOAT_EQ(Measure(mkAve, 0, 200), float(sum / cnt));
    EXPECT_FLOAT_EQ(Measure(mkRms, 0, 200), float(std::sqrt(sumsq / cnt)));
}

TEST_F(Measurement, ConstantSignal)
{
    Record([](int32_t) { return int16_t(-7); });
    EXPECT_EQ(Measure(mkMin), -7.0f);
    EXPECT_EQ(Measure(mkMax), -7.0f);
    EXPECT_EQ(Measure(mkPeakPeak), 0.0f);
    EXPECT_EQ(Measure(mkAve), -7.0f);
    EXPECT_EQ(Measure(mkRms), 7.0f);
    bool ok = false;
    EXPECT_EQ(Measure(mkFrequency, -9999, 9999, 0, 0, &ok), 0.0f);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Measure(mkPeriod), 0.0f);
}

TEST_F(Measurement, SquareWaveWithFourRisingEdges)
{
    // low 50 samples, high 50: rising edges at 50, 150, 250, 350
    Record([](int32_t i) { return int16_t(i % 100 < 50 ? -100 : 100); });
    // (350 - 50) / 3 samples x 400 ms / 400 samples
    EXPECT_FLOAT_EQ(Measure(mkPeriod), 100.0f);
    EXPECT_FLOAT_EQ(Measure(mkFrequency), 0.01f);  // kHz
    EXPECT_FLOAT_EQ(Measure(mkPeriod, -100, 60), 100.0f);  // two edges
    EXPECT_EQ(Measure(mkPeriod, -100, 0), 0.0f);           // one edge only
    EXPECT_EQ(Measure(mkFrequency, -100, 0), 0.0f);
}

TEST_F(Measurement, SquareWaveBeginningHighCountsFallingEdges)
{
    // high first; falling edges at 30, 110, 190, 270, 350 (period 80)
    Record([](int32_t i) { return int16_t((i + 50) % 80 < 60 ? 2000 : 1000); });
    EXPECT_FLOAT_EQ(Measure(mkPeriod), 80.0f);
    EXPECT_FLOAT_EQ(Measure(mkFrequency), 1.0f / 80.0f);
}

TEST_F(Measurement, CrossingTime)
{
    Record([](int32_t i) { return int16_t(i); });
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, -9999, 9999, 250.5f, 0), 151.0f);  // sample 251
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, -9999, 9999, 250.0f, 0), 150.0f);  // reaching counts
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, -9999, 9999, 250.5f, 1), -100.0f);  // never falls
    // the first sample of the window has no previous one
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, -9999, 9999, 0.0f, 0), -100.0f);
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, 200, 9999, 100.5f, 0), -100.0f);
}

TEST_F(Measurement, FallingCrossing)
{
    Record([](int32_t i) { return int16_t(400 - i); });
    EXPECT_FLOAT_EQ(Measure(mkCrossTime, -9999, 9999, 99.5f, 1), 201.0f);  // 400 - 301 = 99
}

TEST_F(Measurement, RaiseTimeIsZeroAndStillRecorded)
{
    Record([](int32_t i) { return int16_t(i); });
    TScopeMathCalc m;
    m.Kind = mkRaiseTime;
    m.SetChannel(rig.ch);
    EXPECT_EQ(m.HistoryIndex, TScopeCalc::kHistorySize - 1);
    ASSERT_TRUE(m.Calculate());
    EXPECT_EQ(m.Value, 0.0f);
    EXPECT_EQ(m.HistoryIndex, 0);  // the first value lands at 0
    EXPECT_EQ(m.HistoryCount, 1);
}

TEST_F(Measurement, NoSamplesNoValue)
{
    rig.group->SetPreTrigTime(0.25f);
    rig.group->SetPostTrigTime(0.25f);  // 0.5 samples: rounds to 0
    Record([](int32_t i) { return int16_t(i); });
    TScopeMathCalc m;
    m.Kind = mkMax;
    m.SetChannel(rig.ch);
    EXPECT_EQ(m.Connection->PumpCount, 0);
    EXPECT_FALSE(m.Calculate());
    EXPECT_EQ(m.HistoryCount, 0);
    rig.group->SetPostTrigTime(1.25f);  // 1.5 samples: rounds to 2
    m.Prepare();
    EXPECT_EQ(m.Connection->PumpCount, 2);
    ASSERT_TRUE(m.Calculate());
    EXPECT_EQ(m.Value, 399.0f);
}

TEST_F(Measurement, RecordLongerThanTheRingIsCut)
{
    rig.group->SetPostTrigTime(5000.0f);  // 5100 samples of a 1000-sample ring
    Record([](int32_t i) { return int16_t(i); });
    TScopeMathCalc m;
    m.Kind = mkMin;
    m.SetChannel(rig.ch);
    EXPECT_EQ(m.Connection->PumpCount, 1000);
    ASSERT_TRUE(m.Calculate());
    EXPECT_EQ(m.Value, kOutside);
}

TEST_F(Measurement, ExtremeStoredTimesGiveNoUndefinedResult)
{
    rig.group->SetPreTrigTime(3.0e38f);
    rig.group->SetPostTrigTime(3.0e38f);
    Record([](int32_t i) { return int16_t(i % 100 < 50 ? -100 : 100); });
    for (int32_t kind = mkMin; kind <= mkRaiseTime; ++kind) {
        for (float t : {-3.0e38f, 0.0f, 3.0e38f, NAN, INFINITY}) {
            TScopeMathCalc m;
            m.Kind = kind;
            m.StartTime = t;
            m.EndTime = -t;
            m.SetChannel(rig.ch);
            EXPECT_EQ(m.Connection->PumpCount, 1000);
            EXPECT_TRUE(m.Calculate()) << kind;
        }
    }
}

namespace {

// The measurement value by value in the window's order
// (sums in double), over the connection's values one at a time.
float OneByOne(TScopeMathCalc& m, int32_t first, int32_t last, long double pre, long double span)
{
    const TPumpView view = m.Connection->View();
    std::vector<float> v;
    TChannelConnection::ForEachValue(view, 0, view.Count - 1, [&](float x) { v.push_back(x); });
    const int32_t n = int32_t(v.size());
    float mn = INFINITY, mx = -INFINITY;
    double sum = 0, sumsq = 0;
    for (int32_t i = first; i <= last; ++i) {
        mn = v[size_t(i)] < mn ? v[size_t(i)] : mn;
        mx = v[size_t(i)] > mx ? v[size_t(i)] : mx;
        sum += v[size_t(i)];
        sumsq += double(v[size_t(i)]) * v[size_t(i)];
    }
    switch (m.Kind) {
    case mkMin: return mn;
    case mkMax: return mx;
    case mkPeakPeak: return mx - mn;
    case mkAve: return float(sum / double(last - first + 1));
    case mkRms: return float(std::sqrt(sumsq / double(last - first + 1)));
    case mkCrossTime: {
        int32_t idx = 0;
        for (int32_t i = first + 1; i <= last && idx == 0; ++i) {
            const float a = v[size_t(i) - 1], b = v[size_t(i)];
            if (m.Direction == 0 ? (a < m.Level && b >= m.Level) : (a > m.Level && b <= m.Level))
                idx = i;
        }
        return float(static_cast<long double>(idx) / n * span - pre);
    }
    case mkFrequency:
    case mkPeriod: {
        const float mid = (mn + mx) / 2, upper = (mid + mx) / 2, lower = (mid + mn) / 2;
        int state = v[size_t(first)] >= mid ? 2 : 0;
        const bool high = state == 2;
        int32_t count = -1, firstEdge = -1, lastEdge = 0;
        for (int32_t i = first; i <= last; ++i) {
            const float x = v[size_t(i)];
            const auto edge = [&] {
                if (firstEdge == -1) firstEdge = i;
                lastEdge = i;
                ++count;
            };
            if (state == 0 && x > mid) {
                if (!high) edge();
                state = 1;
            }
            if (state == 1 && x > upper) state = 2;
            if (state == 2 && x < mid) {
                if (high) edge();
                state = 3;
            }
            if (state == 3 && x < lower) state = 0;
        }
        if (count <= 0) return 0.0f;
        const long double period = static_cast<long double>(lastEdge - firstEdge) / count / n * span;
        return float(m.Kind == mkPeriod ? period : 1.0L / period);
    }
    default: return 0.0f;
    }
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

// The measurements read their window in converted pieces and scan them in
// vector steps; the values are those of the one-by-one loops, bit
// for bit: over several pieces and the ring's wrap, with NaN samples and
// with both zeros at an extreme (where the first one seen is kept).
TEST(MeasurementBulk, SameBitsAsTheValueByValueLoops)
{
    struct Signal {
        const char* name;
        uint8_t type;
        float scale;
        std::function<double(int32_t)> at;
    };
    const Signal signals[] = {
        {"square with noise", dtSmallInt, 1.0f,
         [](int32_t i) { return ((i / 700) % 2 ? 1500 : -1500) + (i * 7919) % 61 - 30; }},
        {"ramps", dtWord, 0.37f, [](int32_t i) { return (i * 13) % 4000; }},
        {"float with NaN", dtSingle, 1.0f,
         [](int32_t i) { return i % 97 == 5 ? double(NAN) : std::sin(i / 300.0) * 2.5; }},
        {"both zeros lowest", dtSingle, -1.0f,
         [](int32_t i) { return i % 50 == 3 ? 0.0 : i % 50 == 7 ? -0.0 : -1.0 - (i % 9); }},
        {"both zeros, the other first", dtSingle, -1.0f,
         [](int32_t i) { return i % 50 == 3 ? -0.0 : i % 50 == 7 ? 0.0 : -1.0 - (i % 9); }},
        {"both zeros highest", dtSingle, -1.0f,
         [](int32_t i) { return i % 50 == 3 ? -0.0 : i % 50 == 7 ? 0.0 : 1.0 + (i % 9); }},
        {"zeros only", dtSingle, -1.0f, [](int32_t i) { return i % 2 ? 0.0 : -0.0; }},
    };
    // 10 kHz, 100 ms before and 600 ms after the trigger: 7000 values, more
    // than three pieces, written after 5000 others so that they wrap.
    for (const Signal& s : signals) {
        ChannelRig rig(10000, s.type, 10000, 100.0f, 600.0f);
        rig.ch->Scale = s.scale;
        std::vector<float> f(12000);
        for (int32_t i = 0; i < 12000; ++i)
            f[size_t(i)] = float(s.at(i));
        for (int32_t i = 0; i < 12000; ++i) {
            rig.ch->SetSampleValue(rig.ch->DBPos, f[size_t(i)]);
            rig.ch->IncDBPos();
        }
        struct Window {
            float start, end;
            int32_t first, last;
        } windows[] = {{-9999.0f, 9999.0f, 0, 6999}, {-50.0f, 450.0f, 499, 5500}, {205.0f, 206.0f, 3049, 3060}};
        for (const Window& w : windows) {
            for (int32_t kind = mkMin; kind <= mkPeriod; ++kind) {
                for (float level : {-1.2f, 0.5f, 1000.0f}) {
                    TScopeMathCalc m;
                    m.Kind = kind;
                    m.StartTime = w.start;
                    m.EndTime = w.end;
                    m.Level = level;
                    m.Direction = uint8_t(level > 0);
                    m.SetChannel(rig.ch);
                    ASSERT_TRUE(m.Calculate());
                    const float want = OneByOne(m, w.first, w.last, 100.0L, 700.0L);
                    EXPECT_EQ(Bits(m.Value), Bits(want))
                        << s.name << " kind " << kind << " window " << w.start << " .. " << w.end << " level " << level
                        << ": " << m.Value << " against " << want;
                    if (kind != mkCrossTime) break;   // the level matters to the crossing only
                }
            }
        }
    }
}

TEST(MeasurementPrecision, LongWindowsAccumulateInDouble)
{
    // 400 000 single samples of 0.1 at 1 MHz. Summed in single precision,
    // each addition rounded, mean and RMS would be off in the fifth digit,
    // a hundred times the tolerance below.
    float single = 0.0f, singleSq = 0.0f;
    for (int i = 0; i < 400000; ++i) {
        single += 0.1f;
        singleSq += 0.1f * 0.1f;
    }
    ASSERT_GT(std::fabs(single / 400000.0f - 0.1f), 1e-5f);
    ASSERT_GT(std::fabs(std::sqrt(singleSq / 400000.0f) - 0.1f), 1e-5f);
    ChannelRig rig(400000, 5, 1000000);
    rig.Put(std::vector<float>(400000, 0.1f));
    for (int32_t kind : {mkAve, mkRms}) {
        TScopeMathCalc m;
        m.Kind = kind;
        m.SetChannel(rig.ch);
        ASSERT_EQ(m.Connection->PumpCount, 400000);
        ASSERT_TRUE(m.Calculate());
        EXPECT_NEAR(m.Value, 0.1f, 1e-7f) << kind;
    }
}

TEST(MeasurementNames, AutoNameAndUnit)
{
    ChannelRig rig(100);
    rig.ch->Name = "U1";
    rig.ch->Unit = "bar";
    TScopeMathCalc m;
    m.Kind = mkMax;
    m.SetChannel(rig.ch);
    EXPECT_EQ(m.GetName(), "U1 Max");
    EXPECT_EQ(m.GetUnit(), "bar");
    const std::pair<int32_t, const char*> units[] = {{mkCrossTime, "ms"}, {mkFrequency, "kHz"},
                                                     {mkPeriod, "ms"}, {mkRms, "bar"}, {mkRaiseTime, "bar"}};
    for (auto [kind, unit] : units) {
        m.Kind = kind;
        EXPECT_EQ(m.GetUnit(), unit) << kind;
    }
    m.Kind = mkPeakPeak;
    EXPECT_EQ(m.GetName(), "U1 Peak-peak");
    m.Kind = mkCrossTime;
    EXPECT_EQ(m.GetName(), "U1 Cross. time");
    m.Kind = 99;
    EXPECT_EQ(m.GetName(), "U1 ");
    m.Name = "Mine";
    m.Unit = "x";
    EXPECT_EQ(m.GetName(), "Mine");
    EXPECT_EQ(m.GetUnit(), "x");
    EXPECT_TRUE(m.IsValid());
    rig.ch->Used = 0;
    EXPECT_FALSE(m.IsValid());
}

TEST(MeasurementAndFormula, FormulaOverAMeasurementFollowsItsSource)
{
    ChannelRig rig(1000);
    rig.ch->Name = "U1";
    TMathList list;
    auto meas = std::make_unique<TScopeMathCalc>();
    meas->Id = 1;
    meas->Kind = mkMax;
    meas->SetChannel(rig.ch);
    auto* m = meas.get();
    list.push_back(std::move(meas));
    auto form = std::make_unique<TScopeFormulaCalc>();
    form->Id = 2;
    form->AllItems = &list;
    form->Formula = "'U1 Max' * 2 - 1";
    auto* f = form.get();
    list.push_back(std::move(form));

    for (auto& item : list) {
        item->Prepare();
        item->ClearHistory();
    }
    ASSERT_TRUE(f->Compiled);
    for (int16_t peak : {10, 250, -3}) {
        rig.Put(std::vector<int16_t>(400, static_cast<int16_t>(peak - 1)));
        rig.ch->SetSampleValue(rig.ch->RingIndex(-100), peak);
        for (auto& item : list)
            item->Calculate();
        EXPECT_EQ(m->Value, float(peak));
        EXPECT_EQ(f->Value, float(peak) * 2 - 1);
    }
    EXPECT_EQ(f->HistoryCount, 3);

    // Deleting the measurement: the main window prepares the formulas again.
    list.erase(list.begin());
    EXPECT_FALSE(f->Calculate());
    EXPECT_FALSE(f->Prepare());
    EXPECT_FALSE(f->IsValid());
    EXPECT_FALSE(f->Calculate());
    EXPECT_EQ(f->Value, 0.0f);
}

TEST(MeasurementRecord, GoldenDumpReaderAndReadBack)
{
    ChannelRig rig(100, 2, 1000, 100, 300, 3);
    TScopeMathCalc m;
    m.SetChannel(rig.data.Channels[2]);
    m.ChannelId = TChannelID{};
    m.Name = "AutoName";
    m.Unit = "AutoUnit";
    m.Kind = mkCrossTime;
    m.Shown = true;
    m.Color = 255;
    m.ScaleMin = -5.0f;
    m.ScaleMax = 5.0f;
    m.Direction = 1;
    m.StartTime = -9999.0f;
    m.EndTime = 12.5f;
    m.Level = 0.25f;
    // count 2: first value 0, second value the channel index (V1, V2 on disk)
    rig.data.Channels[2]->ID = TChannelID{2, {0, 0, 2, 0, 0}};
    TMemoryStream64 s;
    m.SaveToStream(s);
    EXPECT_EQ(kv::test::Hex(s),
              "86" "5363704D7468"                      // start marker
              "01000000"                               // version
              "08000000" "4175746F4E616D65"            // "AutoName"
              "08000000" "4175746F556E6974"            // "AutoUnit"
              "05000000"                               // kind
              "01"                                     // shown
              "FF000000"                               // colour
              "0000A0C0" "0000A040"                    // -5, 5
              "01000000"                               // measurement version
              "02" "0000" "0200"                       // channel identity
              "01"                                     // direction
              "003C1CC6" "00004841" "0000803E"         // -9999, 12.5, 0.25
              "87" "5363704D7468");
    EXPECT_EQ(kv::test::ReadWithPython(s, "measure"),
              "version=1\nname=AutoName\nunit=AutoUnit\nkind=5\nshown=1\ncolor=255\n"
              "scalemin=-5\nscalemax=5\nmeasure_version=1\nchannel_id=2/0/2\ndirection=1\n"
              "starttime=-9999\nendtime=12.5\nlevel=0.25\n");

    s.SetPosition(0);
    TScopeMathCalc back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.ChannelId, (TChannelID{2, {0, 0, 2, 0, 0}}));
    EXPECT_EQ(back.Channel, nullptr);  // the main window resolves it
    EXPECT_EQ(back.Kind, mkCrossTime);
    EXPECT_EQ(back.Color, 255);
    EXPECT_EQ(back.Direction, 1);
    EXPECT_EQ(back.StartTime, -9999.0f);
    EXPECT_EQ(back.EndTime, 12.5f);
    EXPECT_EQ(back.Level, 0.25f);
    EXPECT_EQ(back.Name, "AutoName");
    EXPECT_EQ(s.Position(), s.Size());

    // Without a channel the identity has no values.
    TScopeMathCalc none;
    TMemoryStream64 t;
    none.SaveToStream(t);
    const std::string hex = kv::test::Hex(t);
    EXPECT_NE(hex.find("01000000" "00" "00" "003C1CC6"), std::string::npos) << hex;
    EXPECT_NE(kv::test::ReadWithPython(t, "measure").find("channel_id=0\n"), std::string::npos);
}

TEST(MeasurementRecord, CorruptIdentityCountIsRefused)
{
    TMemoryStream64 s;
    TScopeMathCalc m;
    m.SaveToStream(s);
    // The identity's count byte follows the measurement version.
    const std::string hex = kv::test::Hex(s);
    const size_t at = hex.find("01000000" "00" "00" "003C1CC6");
    ASSERT_NE(at, std::string::npos);
    s.Memory()[at / 2 + 4] = 9;
    s.SetPosition(0);
    TScopeMathCalc back;
    EXPECT_THROW(back.LoadFromStream(s), EReadError);
}

} // namespace
