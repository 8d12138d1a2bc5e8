#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kv;

namespace {

// Restores the separators a test changed.
class Separators : public ::testing::Test {
protected:
    void SetUp() override
    {
        dec_ = DecimalSeparator();
        th_ = ThousandSeparator();
        SetDecimalSeparator('.');
        SetThousandSeparator(',');
    }
    void TearDown() override
    {
        SetDecimalSeparator(dec_);
        SetThousandSeparator(th_);
    }
    char dec_ = '.', th_ = ',';
};

struct FloatCase {
    long double value;
    TFloatFormat format;
    int precision;
    int digits;
    const char* text;
};

constexpr auto G = TFloatFormat::ffGeneral;
constexpr auto E = TFloatFormat::ffExponent;
constexpr auto F = TFloatFormat::ffFixed;
constexpr auto N = TFloatFormat::ffNumber;

const FloatCase kFloatCases[] = {
    // general: fixed while the integer digits fit and the value >= 0.0001
    {0, G, 15, 0, "0"},
    {123.456, G, 3, 0, "123"},
    {1234.5, G, 5, 0, "1234.5"},
    {1234.5, G, 3, 0, "1.23E3"},
    {0.00123, G, 3, 0, "0.00123"},
    {0.0123, G, 3, 0, "0.0123"},
    {0.0001, G, 15, 0, "0.0001"},
    {0.00001, G, 15, 0, "1E-5"},
    {0.00009999, G, 15, 0, "9.999E-5"},
    {1.5e-5, G, 15, 2, "1.5E-05"},
    {1e-7, G, 3, 0, "1E-7"},
    {1e15, G, 15, 0, "1E15"},
    {999999999999999.0, G, 15, 0, "999999999999999"},
    {1234567890123456.123L, G, 15, 0, "1.23456789012346E15"},
    {1234567890.123456789L, G, 15, 0, "1234567890.12346"},
    {1e100, G, 15, 0, "1E100"},
    {-2.5, G, 15, 0, "-2.5"},
    {0.1, G, 15, 0, "0.1"},
    {1.0 / 3.0, G, 15, 0, "0.333333333333333"},
    {0.125, G, 2, 0, "0.13"},          // halves away from zero
    {-0.125, G, 2, 0, "-0.13"},
    {9.99, G, 2, 0, "10"},
    {999.6, G, 3, 0, "1E3"},           // rounding adds a digit
    {1.23456789, G, 0, 0, "1"},        // precision clamped to 1
    {1.234567890123456789L, G, 40, 0, "1.23456789012345679"},   // and to 18
    // exponent: all Precision digits, signed exponent of at least Digits digits
    {1.23, E, 5, 3, "1.2300E+000"},
    {123.456, E, 4, 2, "1.235E+02"},
    {0.00123, E, 3, 0, "1.23E-3"},
    {-1234.5, E, 2, 4, "-1.2E+0003"},
    {9.99, E, 2, 1, "1.0E+1"},
    {5, E, 1, 0, "5E+0"},
    {0, E, 3, 2, "0.00E+00"},
    {1e-300, E, 3, 3, "1.00E-300"},
    // fixed and number
    {3.14159, F, 18, 2, "3.14"},
    {2.5, F, 18, 0, "3"},
    {0.5, F, 18, 0, "1"},
    {0.4, F, 18, 0, "0"},
    {-0.001, F, 18, 2, "0.00"},
    {999.999, F, 18, 2, "1000.00"},
    {1.23456789, F, 3, 5, "1.23000"},  // precision limits the digits too
    {12.0, F, 18, 3, "12.000"},
    {1e20, F, 15, 2, "1E20"},          // too many integer digits: general
    {1234567.891, N, 18, 2, "1,234,567.89"},
    {-1234.5, N, 18, 1, "-1,234.5"},
    {123, N, 18, 0, "123"},
    {1000, N, 18, 0, "1,000"},
    {100000, N, 18, 0, "100,000"},
    {0.25, N, 18, 2, "0.25"},
};

TEST_F(Separators, FloatToStrFTable)
{
    for (const auto& c : kFloatCases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text)
            << "value " << double(c.value) << " format " << int(c.format) << " precision "
            << c.precision << " digits " << c.digits;
}

TEST_F(Separators, FloatToStrFUsesTheSettableSeparators)
{
    SetDecimalSeparator(',');
    SetThousandSeparator('.');
    EXPECT_EQ(FloatToStr(1.1), "1,1");
    EXPECT_EQ(FloatToStrF(1.5e-5, G, 15, 0), "1,5E-5");
    EXPECT_EQ(FloatToStrF(1.23, E, 3, 2), "1,23E+00");
    EXPECT_EQ(FloatToStrF(1234567.891, N, 18, 2), "1.234.567,89");
    EXPECT_EQ(FloatToStrF(3.14159, F, 18, 3), "3,142");
    EXPECT_EQ(Format("%.1f|%n", {2.25, 1234.5}), "2,3|1.234,50");
}

TEST_F(Separators, NonFiniteTexts)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    for (auto f : {G, E, F, N}) {
        EXPECT_EQ(FloatToStrF(std::numeric_limits<long double>::quiet_NaN(), f, 15, 2), "NAN");
        EXPECT_EQ(FloatToStrF(inf, f, 15, 2), "INF");
        EXPECT_EQ(FloatToStrF(-inf, f, 15, 2), "-INF");
    }
}

struct FormatCase {
    const char* format;
    std::initializer_list<FmtArg> args;
    const char* text;
};

TEST_F(Separators, FormatTable)
{
    const FormatCase cases[] = {
        {"%3.0f", {2.4}, "  2"},
        {"%3.0f", {12.5}, " 13"},
        {"%3.0f", {1234.0}, "1234"},
        {"  Refresh time: %3.0f ms C: %3.0f ms D: %3.0f ms", {3.2, 0.4, 12.6},
         "  Refresh time:   3 ms C:   0 ms D:  13 ms"},
        {"%f", {1.0}, "1.00"},
        {"%.7f", {1.1234}, "1.1234000"},
        {"%5.3f|%8.5f|%7.2f", {-1.0, 3.14159265, 99.999}, "-1.000| 3.14159| 100.00"},
        {"%1.2f", {7}, "7.00"},   // integers are taken by the float conversions
        {"%d", {42}, "42"},
        {"%d", {int64_t(-9000000000)}, "-9000000000"},
        {"%.2d:%.2d:%.2d", {5, 7, 12}, "05:07:12"},
        {"%.3d", {-5}, "-005"},
        {"%5d|%-5d|", {-42, 42}, "  -42|42   |"},
        {"%2d.%2d.", {5, 3}, " 5. 3."},
        {"%u", {-2}, "4294967294"},
        {"%x", {255}, "FF"},
        {"%4x|%.4x", {255, 255}, "  FF|00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"M2i.%x", {0x4631}, "M2i.4631"},
        {"%n", {4552.2176}, "4,552.22"},
        {"%10.0n|", {1234567.5}, " 1,234,568|"},
        {"%.1n", {-1234567.25}, "-1,234,567.3"},
        {"%g", {2.2}, "2.2"},
        {"%g", {1e20}, "1E020"},
        {"%g", {0.00001}, "1E-005"},
        {"%.3g", {1234.5}, "1.23E003"},
        {"%e", {1.0}, "1.00000000000000E+000"},
        {"%.3e", {123456.0}, "1.23E+005"},
        {"%s", {"abc"}, "abc"},
        {"%5s|%-5s|%.2s", {"abc", "abc", "abc"}, "  abc|abc  |ab"},
        {"100%% full.", {}, "100% full."},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%d %d %d %0:d %3:d", {1, 2, 3, 4}, "1 2 3 1 4"},
        {"%*d|%-*d|", {5, 42, 4, 7}, "   42|7   |"},
        {"%s %s.%.3d (%s)", {"Start", "10:11:12", 7, "01.02.2003"}, "Start 10:11:12.007 (01.02.2003)"},
        {"%D %S", {1, "x"}, "1 x"},
        {" in module \"%s\"", {"Utils.ChangeComma"}, " in module \"Utils.ChangeComma\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.format, c.args), c.text) << c.format;
}

TEST_F(Separators, FormatRejectsBadSpecifiersAndArguments)
{
    const FormatCase cases[] = {
        {"%d", {"x"}, nullptr},
        {"%d", {1.5}, nullptr},
        {"%x", {2.0}, nullptr},
        {"%s", {1}, nullptr},
        {"%f", {"1.5"}, nullptr},
        {"%d %d", {1}, nullptr},
        {"%q", {1}, nullptr},
        {"50%", {}, nullptr},
        {"%3:d", {1}, nullptr},
    };
    for (const auto& c : cases) {
        try {
            Format(c.format, c.args);
            ADD_FAILURE() << "no error for " << c.format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("Format '") + c.format + "' invalid or incompatible with argument");
        }
    }
}

TEST(Rounding, RoundHalvesToEvenTruncTowardZero)
{
    const struct { long double x; int64_t round, trunc; } cases[] = {
        {2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {-3.5, -4, -3}, {0.5, 0, 0}, {1.5, 2, 1},
        {-0.5, 0, 0}, {2.4999999, 2, 2}, {2.5000001, 3, 2}, {-2.9, -3, -2}, {0, 0, 0},
        {1e18, 1000000000000000000, 1000000000000000000},
        {-9223372036854775808.0L, INT64_MIN, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.x), c.round) << double(c.x);
        EXPECT_EQ(Trunc(c.x), c.trunc) << double(c.x);
    }
}

TEST(Rounding, NonFiniteOrOutOfRangeRaisesInvalidOp)
{
    const long double bad[] = {std::numeric_limits<long double>::quiet_NaN(),
                               std::numeric_limits<long double>::infinity(),
                               -std::numeric_limits<long double>::infinity(),
                               9223372036854775808.0L, -9223372036854777856.0L, 1e19};
    for (long double x : bad) {
        EXPECT_THROW(Round(x), EInvalidOp) << double(x);
        EXPECT_THROW(Trunc(x), EInvalidOp) << double(x);
    }
    try {
        Round(std::nan(""));
        FAIL();
    } catch (const EMathError& e) {
        EXPECT_EQ(e.Message, "Invalid floating point operation");
    }
}

TEST(Rounding, ThirtyTwoBitVariantsCheckTheirRange)
{
    EXPECT_EQ(Round32(2147483647.4), 2147483647);
    EXPECT_THROW(Round32(2147483647.5), EInvalidOp);   // rounds to 2^31
    EXPECT_EQ(Trunc32(2147483647.9), 2147483647);
    EXPECT_EQ(Trunc32(-2147483648.9), INT32_MIN);
    EXPECT_THROW(Trunc32(-2147483649.0), EInvalidOp);
    EXPECT_EQ(Round32(-2.5), -2);
}

TEST_F(Separators, StrToFloatAcceptsOnlyTheDecimalSeparator)
{
    const struct { const char* s; long double v; } good[] = {
        {"1.5", 1.5L}, {" 1.5 ", 1.5L}, {"-1.5e3", -1500}, {"+2E-2", 0.02L}, {".5", 0.5L},
        {"1.", 1}, {"0", 0}, {"123456789012345678", 123456789012345678.0L},
    };
    for (const auto& c : good) {
        long double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.s, v)) << c.s;
        EXPECT_EQ(v, StrToFloat(c.s));
        EXPECT_NEAR(double(v), double(c.v), 1e-12 * std::fabs(double(c.v))) << c.s;
    }
    const char* bad[] = {"", " ", "1,5", "abc", "1.5x", "1e", "1e+", ".", "-", "1.5.2",
                         "1e99999", "1 000", "0x10", "inf", "nan", "\t1"};
    for (const char* s : bad) {
        long double v = 7;
        EXPECT_FALSE(TryStrToFloat(s, v)) << s;
        EXPECT_EQ(v, 7);
        try {
            StrToFloat(s);
            ADD_FAILURE() << s;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + s + "' is not a valid floating point value");
        }
    }
    SetDecimalSeparator(',');
    EXPECT_EQ(StrToFloat("1,5"), 1.5L);
    EXPECT_THROW(StrToFloat("1.5"), EConvertError);
}

TEST(StrToIntTest, DecimalAndHexadecimal)
{
    const struct { const char* s; int32_t v; } good[] = {
        {"42", 42}, {" 42", 42}, {"-42", -42}, {"+7", 7}, {"$FF", 255}, {"$ff", 255},
        {"0x1f", 31}, {"0X1F", 31}, {"-$10", -16}, {"$FFFFFFFF", -1}, {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"007", 7},
    };
    for (const auto& c : good) {
        EXPECT_EQ(StrToInt(c.s), c.v) << c.s;
        EXPECT_EQ(StrToIntDef(c.s, 99), c.v) << c.s;
    }
    const char* bad[] = {"", "-", "$", "0x", "12 ", "1.5", "2147483648", "-2147483649",
                         "$100000000", "abc", "1e3", "--1"};
    for (const char* s : bad) {
        EXPECT_EQ(StrToIntDef(s, 99), 99) << s;
        try {
            StrToInt(s);
            ADD_FAILURE() << s;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + s + "' is not a valid integer value");
        }
    }
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(Texts, TrimCaseAndHex)
{
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(Trim("\x01x\x1f"), "x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(UpperCase("abc-\xc3\xa4z"), "ABC-\xc3\xa4Z");   // ASCII letters only
    EXPECT_EQ(LowerCase("ABC-\xc3\x84Z"), "abc-\xc3\x84z");
    EXPECT_TRUE(SameText("TCP/IP Transfer", "tcp/ip transfer"));
    EXPECT_FALSE(SameText("ab", "abc"));
    EXPECT_FALSE(SameText("\xc3\xa4", "\xc3\x84"));
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(0x123456789A, 2), "123456789A");
    EXPECT_EQ(IntToStr(-12), "-12");
}

} // namespace
