// Number texts against the implementation they replaced (the C library's
// 18 digits, then rounded half away from zero), over the values where digit
// generation goes wrong first: powers of ten and their neighbours, decimal
// halves at every rounding digit, exact binary ties at the 19th digit,
// subnormals, the extremes of every sample type, negative zero, NaN and
// infinities. The random millions are in test_floattext_slow.cpp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <random>
#include <vector>

#include "platform/SysUtils.h"
#include "support/ReferenceFloatText.h"
#include "support/Separators.h"

using namespace kv;

namespace {

class FloatText : public ::testing::Test {
protected:
    kvtest::SeparatorGuard separator_{'.'};

    // v, both of its neighbours in its own type, and the same for -v.
    template <class T>
    void AddWithNeighbours(T v)
    {
        for (const T x : {v, std::nextafter(v, std::numeric_limits<T>::infinity()),
                          std::nextafter(v, -std::numeric_limits<T>::infinity())}) {
            values_.push_back(static_cast<long double>(x));
            values_.push_back(-static_cast<long double>(x));
        }
    }
    // A decimal text in all three binary types, with neighbours.
    void AddDecimal(const char* text)
    {
        AddWithNeighbours(std::strtof(text, nullptr));
        AddWithNeighbours(std::strtod(text, nullptr));
        AddWithNeighbours(std::strtold(text, nullptr));
    }
    void ExpectAllAsReference()
    {
        kvtest::reference::DiffRun run;
        uint32_t pick = 12345;
        for (const long double v : values_) {
            // Every value under several precisions and digits arguments.
            for (int k = 0; k < 2; ++k) {
                pick = pick * 1664525u + 1013904223u;
                run.Check(v, pick);
            }
        }
        RecordProperty("values", std::to_string(values_.size()));
        EXPECT_EQ(run.Mismatches, 0u) << run.Values << " texts, first: "
                                      << (run.First.empty() ? "" : run.First[0]);
        for (const auto& f : run.First)
            ADD_FAILURE() << f;
    }

    std::vector<long double> values_;
};

TEST_F(FloatText, PowersOfTenAndTheirNeighbours)
{
    char text[32];
    for (int e = -4951; e <= 4932; ++e) {
        // Every exponent of float and double, a sample of the rest (the C
        // library's digits of the largest take long to print).
        if (!(e >= -330 && e <= 310) && e % 13 != 0)
            continue;
        std::snprintf(text, sizeof text, "1e%d", e);
        AddWithNeighbours(std::strtold(text, nullptr));
        if (e >= -324 && e <= 308)
            AddWithNeighbours(std::strtod(text, nullptr));
        if (e >= -45 && e <= 38)
            AddWithNeighbours(std::strtof(text, nullptr));
        // 9.99...95 x 10^e rounds up into the next power at every precision.
        for (int p = 1; p <= 18 && e >= -330 && e <= 310; p += 4) {
            std::snprintf(text, sizeof text, "%.*s5e%d", p, "999999999999999999", e - p);
            AddDecimal(text);
        }
    }
    ExpectAllAsReference();
}

TEST_F(FloatText, DecimalHalvesAtEveryRoundingDigit)
{
    // d.dd...d5 x 10^e with p digits before the 5: the binary value lies a
    // little above or below the half, and its 18 digits may round onto it.
    std::mt19937_64 gen(7);
    char text[64];
    for (int p = 1; p <= 18; ++p)
        for (int k = 0; k < 200; ++k) {
            char digits[24];
            for (int i = 0; i < p; ++i)
                digits[i] = char('0' + (i == 0 ? 1 + gen() % 9 : gen() % 10));
            digits[p] = '\0';
            const int e = int(gen() % 80) - 40;
            std::snprintf(text, sizeof text, "%c.%s5e%d", digits[0], digits + 1, e);
            AddDecimal(text);
        }
    // The halves the exporters' texts meet most: values and times.
    for (const char* t : {"0.5", "1.5", "2.5", "0.125", "0.00015", "1.00005", "12.345", "99999.5", "9.99995",
                          "0.000099995", "123456.5", "1234.5675", "0.30000000000000004"})
        AddDecimal(t);
    ExpectAllAsReference();
}

TEST_F(FloatText, ExactTiesAtTheNineteenthDigit)
{
    // m / 2^k with m odd has the exact digits m x 5^k: 19 of them, ending in
    // 5, when m x 5^k lies in [10^18, 10^19). Those are ties for 18 digits.
    std::mt19937_64 gen(11);
    const auto ties = [&](int mantissaBits, auto make) {
        for (int k = 0; k <= 60; ++k) {
            long double p5 = std::pow(5.0L, k);
            const long double lo = std::ceil(1e18L / p5), hi = std::floor(9.999e18L / p5);
            const long double top = std::ldexp(1.0L, mantissaBits) - 1;
            if (lo > std::min(hi, top))
                continue;
            const long double span = std::min(hi, top) - lo;
            for (int i = 0; i < 60; ++i) {
                auto m = uint64_t(lo + std::floor(span * ((gen() >> 11) * 0x1p-53L)));
                m |= 1;
                make(m, k);
            }
        }
    };
    ties(24, [&](uint64_t m, int k) { AddWithNeighbours(std::ldexp(float(m), -k)); });
    ties(53, [&](uint64_t m, int k) { AddWithNeighbours(std::ldexp(double(m), -k)); });
    ties(64, [&](uint64_t m, int k) { AddWithNeighbours(std::ldexp((long double)m, -k)); });
    // Whole numbers of 19 and 20 digits (long double holds them exactly).
    for (int i = 0; i < 2000; ++i) {
        const uint64_t m = (gen() | 1) % 18000000000000000000ull;
        values_.push_back((long double)(m - m % 10 + 5));
        values_.push_back((long double)m);
    }
    ExpectAllAsReference();
}

TEST_F(FloatText, SubnormalsAndTheExtremesOfEverySampleType)
{
    using LD = long double;
    AddWithNeighbours(std::numeric_limits<float>::denorm_min());
    AddWithNeighbours(std::numeric_limits<double>::denorm_min());
    AddWithNeighbours(std::numeric_limits<LD>::denorm_min());
    for (int i = 1; i < 1000; ++i) {
        AddWithNeighbours(std::numeric_limits<float>::denorm_min() * float(i * 8191));
        AddWithNeighbours(std::numeric_limits<double>::denorm_min() * double(i) * 0x1p40);
        AddWithNeighbours(std::numeric_limits<LD>::denorm_min() * LD(i) * 0x1p50L);
    }
    AddWithNeighbours(FLT_MIN);
    AddWithNeighbours(DBL_MIN);
    AddWithNeighbours(LDBL_MIN);
    AddWithNeighbours(FLT_MAX);
    AddWithNeighbours(DBL_MAX);
    AddWithNeighbours(LDBL_MAX);
    AddWithNeighbours(FLT_EPSILON);
    AddWithNeighbours(DBL_EPSILON);
    // Raw samples: bytes, words, 16 and 32 bits, and the same in card volts
    // on the +-5 scale as a channel shows them.
    for (const double raw : {0.0, 1.0, 127.0, -128.0, 255.0, 32767.0, -32768.0, 32766.0, 65535.0,
                             2147483647.0, -2147483648.0, 2147483646.0, 8388607.0, 16777216.0}) {
        AddWithNeighbours(raw);
        AddWithNeighbours(float(raw));
        for (const double counts : {255.0, 32767.0, 65535.0, 2147483647.0})
            AddWithNeighbours(float(raw / counts * 10.0));
    }
    // Encodings that only foreign bytes (a stored extended) bring in:
    // pseudo-infinity, pseudo-NaN, unnormals, pseudo-zero, pseudo-denormal.
    for (const auto& [signExp, mantissa] : std::vector<std::pair<uint16_t, uint64_t>>{
             {0x7FFF, 0}, {0xFFFF, 0}, {0x7FFF, 0x4000000000000000}, {0x3FFF, 0x4000000000000000},
             {0xBFFF, 0x0000000000000001}, {0x3FFF, 0}, {0x0000, 0x8000000000000001},
             {0x8000, 0x8000000000000000}, {0x0001, 0x7FFFFFFFFFFFFFFF}}) {
        unsigned char bytes[sizeof(LD)] = {};
        std::memcpy(bytes, &mantissa, 8);
        std::memcpy(bytes + 8, &signExp, 2);
        LD v;
        std::memcpy(&v, bytes, sizeof v);
        values_.push_back(v);
    }
    values_.push_back(0.0L);
    values_.push_back(-0.0L);
    values_.push_back(std::numeric_limits<LD>::quiet_NaN());
    values_.push_back(std::numeric_limits<LD>::infinity());
    values_.push_back(-std::numeric_limits<LD>::infinity());
    for (int i = 0; i <= 20000; ++i)
        values_.push_back(LD(i));
    ExpectAllAsReference();
}

TEST_F(FloatText, TheDriversTimesOfARow)
{
    // X = start + n x (1000 / rate), as the export driver computes it.
    for (const int rate : {1, 3, 7, 1000, 3000, 10000, 44100, 100000, 333333, 1000000, 2000000})
        for (const double start : {-100.0, -33.333332061767578, 0.0, -0.1})
            for (int64_t n = 0; n < 100000; n += 1 + n / 7)
                values_.push_back(start + double(n) * (1.0 / rate * 1000.0));
    ExpectAllAsReference();
}

TEST_F(FloatText, AppendAddsTheSameTextToWhatIsThere)
{
    std::string out = "x\t";
    AppendFloatToStrF(out, 1.2345e-5L, TFloatFormat::ffGeneral, 5, 0);
    AppendFloatToStrF(out, -0.5L, TFloatFormat::ffFixed, 18, 2);
    EXPECT_EQ(out, "x\t1.2345E-5-0.50");
}

} // namespace
