// Number texts against the implementation they replaced, over millions of
// values of every kind a channel stores and the program prints: every byte
// and word value, random 32-bit integers, random floats, doubles and long
// doubles (all bit patterns and ranges, and decimals read from text), each
// under the exporters' format and randomly chosen general, exponent, fixed
// and number formats. The hard values are in test_floattext.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "platform/SysUtils.h"
#include "support/ReferenceFloatText.h"
#include "support/Separators.h"

using namespace kv;
using kvtest::reference::DiffRun;
using kvtest::reference::RunDifferential;

namespace {

constexpr uint64_t kMillions = 1000000;

class FloatTextRandom : public ::testing::Test {
protected:
    kvtest::SeparatorGuard separator_{'.'};

    static void Expect(const DiffRun& run)
    {
        std::printf("%llu values, %llu differ\n", (unsigned long long)run.Values,
                    (unsigned long long)run.Mismatches);
        EXPECT_EQ(run.Mismatches, 0u);
        for (const auto& f : run.First)
            ADD_FAILURE() << f;
    }

};

// A float or double of random bits, redrawn until finite.
template <class T, class U>
T RandomBits(std::mt19937_64& gen)
{
    for (;;) {
        const T v = std::bit_cast<T>(U(gen()));
        if (std::isfinite(v))
            return v;
    }
}

// A decimal of 1 to 19 random digits and a random exponent, read as T.
template <class T>
T RandomDecimal(std::mt19937_64& gen, int maxExp)
{
    char text[48];
    const int n = 1 + int(gen() % 19);
    int i = 0;
    if (gen() & 1) text[i++] = '-';
    text[i++] = char('1' + gen() % 9);
    text[i++] = '.';
    for (int k = 1; k < n; ++k)
        text[i++] = char('0' + gen() % 10);
    std::snprintf(text + i, sizeof text - size_t(i), "e%d", int(gen() % uint64_t(2 * maxExp + 1)) - maxExp);
    if constexpr (std::is_same_v<T, float>) return std::strtof(text, nullptr);
    else if constexpr (std::is_same_v<T, double>) return std::strtod(text, nullptr);
    else return std::strtold(text, nullptr);
}

TEST_F(FloatTextRandom, EveryByteAndWordValue)
{
    DiffRun run;
    std::mt19937_64 gen(1);
    for (int v = -32768; v <= 65535; ++v)
        for (int k = 0; k < 4; ++k)
            run.Check(v, uint32_t(gen()));
    Expect(run);
}

TEST_F(FloatTextRandom, Int32)
{
    Expect(RunDifferential(3 * kMillions, 2, [](std::mt19937_64& gen) {
        const auto v = int32_t(uint32_t(gen()));
        // Small magnitudes as often as large ones.
        return (long double)(v >> (gen() % 32));
    }));
}

TEST_F(FloatTextRandom, Float)
{
    Expect(RunDifferential(3 * kMillions, 3, [](std::mt19937_64& gen) -> long double {
        switch (gen() % 3) {
        case 0: return RandomBits<float, uint32_t>(gen);
        case 1: return RandomDecimal<float>(gen, 12);
        default: {
            // Samples in volts on a card's range, as singles.
            std::uniform_real_distribution<float> volts(-10.0f, 10.0f);
            return volts(gen);
        }
        }
    }));
}

TEST_F(FloatTextRandom, Double)
{
    Expect(RunDifferential(3 * kMillions, 4, [](std::mt19937_64& gen) -> long double {
        switch (gen() % 3) {
        case 0: return RandomBits<double, uint64_t>(gen);
        case 1: return RandomDecimal<double>(gen, 25);
        default: {
            // Times of rows: a start plus a whole number of sample intervals.
            const double rate = double(1 + gen() % 2000000);
            return -double(gen() % 1000) / 7.0 + double(gen() % 10000000) * (1.0 / rate * 1000.0);
        }
        }
    }));
}

TEST_F(FloatTextRandom, LongDouble)
{
    Expect(RunDifferential(2 * kMillions, 5, [](std::mt19937_64& gen) -> long double {
        if (gen() % 2)
            return RandomDecimal<long double>(gen, 25);
        // A full 64-bit mantissa and a binary exponent of the range where
        // the program's values lie.
        const long double m = (long double)(gen() | (uint64_t(1) << 63));
        const int e = int(gen() % 400) - 263;
        return std::ldexp(gen() % 2 ? m : -m, e);
    }));
}

} // namespace
