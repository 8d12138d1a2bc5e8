#include "platform/SysUtils.h"

#include "platform/Exception.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <locale.h>

namespace kv {
namespace {

std::atomic<char> gDecimalSeparator{'.'};
std::atomic<char> gThousandSeparator{','};

// Decimal digits of a value: value = 0.d1d2d3... x 10^exponent, no trailing
// zeros; no digits (count 0) means zero.
struct FloatRec {
    bool negative = false;
    int exponent = 0;
    int count = 0;
    char digits[20];
};

// A long double taken apart without the x87 unit (whose loads and tests
// cost more than the digits): its sign and class, and where it is a normal
// x87 80-bit number, the value as m x 2^q with m odd. m is 0 where the value
// is left to printf: subnormals, unnormal encodings and other layouts.
struct FloatBits {
    bool negative = false;
    bool zero = false;
    bool nan = false;
    bool infinite = false;
    uint64_t m = 0;
    int q = 0;
};

FloatBits SplitFloat(long double value)
{
    FloatBits b;
    if constexpr (std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384) {
        uint64_t mantissa;
        uint16_t signExp;
        std::memcpy(&mantissa, &value, 8);
        std::memcpy(&signExp, reinterpret_cast<const char*>(&value) + 8, 2);
        const int biased = signExp & 0x7FFF;
        const bool integerBit = mantissa >> 63;
        b.negative = signExp >> 15;
        if (biased == 0x7FFF && integerBit) {
            b.infinite = mantissa << 1 == 0;
            b.nan = !b.infinite;
            return b;
        }
        if (biased == 0) {
            // Zero, or a subnormal left to printf.
            b.zero = mantissa == 0;
            return b;
        }
        if (integerBit) {
            const int tz = std::countr_zero(mantissa);
            b.m = mantissa >> tz;
            b.q = biased - 16383 - 63 + tz;
            return b;
        }
        // The unnormal, pseudo-NaN and pseudo-infinity encodings that only
        // foreign bytes bring in: classified by the x87 unit, as before.
    }
    b.negative = std::signbit(value);
    b.nan = std::isnan(value);
    b.infinite = std::isinf(value);
    b.zero = value == 0;
    return b;
}

// The same of a double, from its own bits (a double's value is the long
// double's it converts to, so the digits are the same).
FloatBits SplitDouble(double value)
{
    FloatBits b;
    uint64_t u;
    std::memcpy(&u, &value, 8);
    b.negative = u >> 63;
    const int biased = int((u >> 52) & 0x7FF);
    uint64_t mantissa = u & ((uint64_t(1) << 52) - 1);
    if (biased == 0x7FF) {
        b.infinite = mantissa == 0;
        b.nan = !b.infinite;
        return b;
    }
    if (biased == 0 && mantissa == 0) {
        b.zero = true;
        return b;
    }
    int q = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0)
        mantissa |= uint64_t(1) << 52;
    const int tz = std::countr_zero(mantissa);
    b.m = mantissa >> tz;
    b.q = q + tz;
    return b;
}

using uint128 = unsigned __int128;

constexpr int kMaxPow5 = 55;   // 5^55 is the last power of five below 2^128

constexpr std::array<uint128, kMaxPow5 + 1> kPow5 = [] {
    std::array<uint128, kMaxPow5 + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= kMaxPow5; ++i)
        p[size_t(i)] = p[size_t(i) - 1] * 5;
    return p;
}();

constexpr std::array<uint64_t, 19> kPow10 = [] {
    std::array<uint64_t, 19> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

int BitWidth(uint128 x)
{
    const auto hi = uint64_t(x >> 64);
    return hi ? 64 + int(std::bit_width(hi)) : int(std::bit_width(uint64_t(x)));
}

// floor(m x 2^q x 10^s) in n, and how the rest compares with one half in
// half (-1 below, 0 equal, 1 above), in exact 128-bit integer arithmetic:
// 10^s is 5^s x 2^s, and the power of two is a shift. False where the
// numbers do not fit 128 bits.
bool ScaledFloor(uint64_t m, int q, int s, uint128& n, int& half)
{
    const int mBits = int(std::bit_width(m));
    if (s >= 0) {
        if (s > kMaxPow5 || mBits + BitWidth(kPow5[size_t(s)]) > 128)
            return false;
        const uint128 p = uint128(m) * kPow5[size_t(s)];
        const int r = q + s;
        if (r >= 0) {
            if (BitWidth(p) + r > 128)
                return false;
            n = p << r;
            half = -1;
            return true;
        }
        const int k = -r;
        if (k >= 128)
            return false;
        n = p >> k;
        const uint128 rest = p & ((uint128(1) << k) - 1);
        const uint128 h = uint128(1) << (k - 1);
        half = rest < h ? -1 : rest > h ? 1 : 0;
        return true;
    }
    // m x 2^q / 10^t = m x 2^(q - t) / 5^t
    const int t = -s;
    if (t > kMaxPow5)
        return false;
    const int r = q - t;
    uint128 num = m, den = kPow5[size_t(t)];
    if (r >= 0) {
        if (mBits + r > 128)
            return false;
        num <<= r;
    } else {
        if (BitWidth(den) - r > 127)
            return false;
        den <<= -r;
    }
    n = num / den;
    const uint128 twice = (num % den) << 1;   // the rest is below den < 2^127
    half = twice < den ? -1 : twice > den ? 1 : 0;
    return true;
}

// The exact value m x 2^q rounded to 18 significant digits, halves to even,
// as printf's "%.17Le" gives it in the default rounding mode: d18 in
// [10^17, 10^18), e10 the decimal exponent of its first digit. False where
// 128 bits do not hold the numbers; the caller asks printf then.
bool ExactDigits18(uint64_t m, int q, uint64_t& d18, int& e10)
{
    const int b = q + int(std::bit_width(m)) - 1;   // 2^b <= value < 2^(b+1)
    // floor(b x log10(2)), exact for |b| below 16500, so 10^e <= value <
    // 10^(e+2). A wrong guess would cost a fallback, never a digit.
    int e = int((int64_t(b) * 1292913987) >> 32);
    for (int attempt = 0; attempt < 2; ++attempt, ++e) {
        uint128 n;
        int half;
        if (!ScaledFloor(m, q, 17 - e, n, half))
            return false;
        if (n >= kPow10[18])
            continue;
        if (n < kPow10[17])
            return false;
        auto d = uint64_t(n);
        if (half > 0 || (half == 0 && (d & 1)))
            ++d;
        if (d == kPow10[18]) {
            d = kPow10[17];
            ++e;
        }
        d18 = d;
        e10 = e;
        return true;
    }
    return false;
}

// The same through printf, for what does not fit 128 bits.
void PrintedDigits18(long double a, uint64_t& d18, int& e10)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", a);
    // buf: d.ddddddddddddddddde[+-]x
    uint64_t d = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d = d * 10 + uint64_t(*p - '0');
    d18 = d;
    e10 = (*p == 'e') ? std::atoi(p + 1) : 0;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The count decimal digits of v, ending just before end.
void PutDigits(uint64_t v, int count, char* end)
{
    for (; count >= 2; count -= 2) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (count)
        end[-1] = char('0' + v);
}

int DigitCount(uint64_t v)   // v >= 1
{
    const int t = (int(std::bit_width(v)) * 1233) >> 12;
    return t + (v >= kPow10[size_t(t)] ? 1 : 0);
}

// v without its last k decimal digits (1 <= k <= 18), and the digits dropped
// in rest: by a constant for each k, which the compiler turns into a
// multiplication (a division by a variable costs several times as much).
uint64_t DropDigits(uint64_t v, int k, uint64_t& rest)
{
    switch (k) {
#define KV_DROP(K)                                 \
    case K:                                        \
        rest = v % kPow10[K];                      \
        return v / kPow10[K];
        KV_DROP(1) KV_DROP(2) KV_DROP(3) KV_DROP(4) KV_DROP(5) KV_DROP(6) KV_DROP(7) KV_DROP(8) KV_DROP(9)
        KV_DROP(10) KV_DROP(11) KV_DROP(12) KV_DROP(13) KV_DROP(14) KV_DROP(15) KV_DROP(16) KV_DROP(17) KV_DROP(18)
#undef KV_DROP
    default:
        rest = 0;
        return v;
    }
}

// 18 significant digits, as the Windows runtime's 80-bit conversion gives them, then rounded
// half away from zero to `precision` digits and to `decimals` places after
// the point, whichever keeps fewer.
template <class V> FloatRec ToDecimal(const FloatBits& bits, V value, int precision, int decimals)
{
    FloatRec r;
    r.negative = bits.negative;
    if (bits.zero)
        return r;
    uint64_t d18 = 0;
    int e10 = 0;
    if (bits.m == 0 || !ExactDigits18(bits.m, bits.q, d18, e10))
        PrintedDigits18(std::fabs(static_cast<long double>(value)), d18, e10);
    r.exponent = e10 + 1;

    const long n = std::min<long>(precision, long(r.exponent) + decimals);
    uint64_t kept = d18;
    // A value more than a digit below the last decimal keeps its digits
    // unrounded, as it always has: the decimals print as zeros, and a
    // negative one keeps its minus ("-0.00").
    if (n >= 0 && n < 18) {
        const uint64_t unit = kPow10[size_t(18 - n)];
        uint64_t rest = 0;
        kept = DropDigits(d18, int(18 - n), rest);
        // The first digit dropped is 5 or more.
        if (rest >= unit / 2) {
            ++kept;
            if (kept == kPow10[size_t(n)]) {
                // 99.9 -> 100: one more integer digit
                kept = 1;
                ++r.exponent;
            }
        }
    }
    if (kept == 0) {
        r.exponent = 0;
        r.negative = false;
        return r;
    }
    // The digits without their trailing zeros (dropped from the text: a
    // division a zero costs more).
    r.count = DigitCount(kept);
    PutDigits(kept, r.count, r.digits + r.count);
    while (r.digits[r.count - 1] == '0')
        --r.count;
    return r;
}

// Texts are put into a buffer first: 64 characters hold the longest
// (sign, 18 digits, 5 group separators, the point and 18 decimals).
constexpr size_t kTextMax = 64;

char* PutExponent(char* o, int exp, bool plusSign, int minDigits)
{
    *o++ = 'E';
    if (exp < 0) {
        *o++ = '-';
        exp = -exp;
    } else if (plusSign) {
        *o++ = '+';
    }
    const int count = exp == 0 ? 1 : DigitCount(uint64_t(exp));
    for (int i = count; i < minDigits; ++i)
        *o++ = '0';
    PutDigits(uint64_t(exp), count, o + count);
    return o + count;
}

char* PutChars(char* o, const char* s, int count)
{
    if (count > 0) {
        std::memcpy(o, s, size_t(count));
        o += count;
    }
    return o;
}

char* PutZeros(char* o, int count)
{
    for (; count > 0; --count)
        *o++ = '0';
    return o;
}

char* PutGeneral(char* o, const FloatRec& r, int precision, int digits)
{
    if (r.count == 0) {
        *o++ = '0';
        return o;
    }
    const char sep = DecimalSeparator();
    if (r.negative) *o++ = '-';
    // Fixed notation while the integer digits fit the precision and the
    // value is at least 0.0001 (the Windows runtime's rule, not its documentation's).
    if (r.exponent > precision || r.exponent < -3) {
        *o++ = r.digits[0];
        if (r.count > 1) {
            *o++ = sep;
            o = PutChars(o, r.digits + 1, r.count - 1);
        }
        return PutExponent(o, r.exponent - 1, false, digits);
    }
    if (r.exponent <= 0) {
        *o++ = '0';
        *o++ = sep;
        o = PutZeros(o, -r.exponent);
        return PutChars(o, r.digits, r.count);
    }
    if (r.count <= r.exponent) {
        o = PutChars(o, r.digits, r.count);
        return PutZeros(o, r.exponent - r.count);
    }
    o = PutChars(o, r.digits, r.exponent);
    *o++ = sep;
    return PutChars(o, r.digits + r.exponent, r.count - r.exponent);
}

char* PutExponentFormat(char* o, const FloatRec& r, int precision, int digits)
{
    if (r.negative) *o++ = '-';
    *o++ = r.count ? r.digits[0] : '0';
    if (precision > 1) {
        *o++ = DecimalSeparator();
        o = PutChars(o, r.digits + 1, r.count - 1);
        o = PutZeros(o, precision - std::max(r.count, 1));
    }
    return PutExponent(o, r.count ? r.exponent - 1 : 0, true, digits);
}

// Called only while the integer digits fit the precision.
char* PutFixed(char* o, const FloatRec& r, int digits, bool thousands)
{
    if (r.negative) *o++ = '-';
    // The digits before the point, zeros past the last digit, "0" for none.
    const int intLen = r.exponent <= 0 ? 1 : r.exponent;
    const char ts = ThousandSeparator();
    for (int i = 0; i < intLen; ++i) {
        if (thousands && i > 0 && (intLen - i) % 3 == 0)
            *o++ = ts;
        *o++ = (r.exponent > 0 && i < r.count) ? r.digits[i] : '0';
    }
    if (digits > 0) {
        *o++ = DecimalSeparator();
        for (int i = 0; i < digits; ++i) {
            const long pos = long(r.exponent) + i;
            *o++ = (pos >= 0 && pos < r.count) ? r.digits[pos] : '0';
        }
    }
    return o;
}

locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

[[noreturn]] void FormatError(std::string_view format)
{
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

std::string HexDigits(int64_t v)
{
    // Negative values that fit 32 bits are shown as the 32-bit word, as the
    // Windows runtime shows its 32-bit Integer arguments.
    uint64_t u = (v < 0 && v >= INT32_MIN) ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), hex[u & 0xF]);
        u >>= 4;
    } while (u);
    return s;
}

bool ParseInt(std::string_view s, int64_t& out, bool is64)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    const uint64_t limit = is64 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFull;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int dgt;
        if (c >= '0' && c <= '9') dgt = c - '0';
        else if (hex && c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
        else return false;
        const uint64_t base = hex ? 16 : 10;
        if (v > (limit - uint64_t(dgt)) / base)
            return false;
        v = v * base + uint64_t(dgt);
    }
    if (hex) {
        // Hexadecimal fills the whole word, so $FFFFFFFF is -1.
        int64_t x = is64 ? int64_t(v) : int64_t(int32_t(uint32_t(v)));
        out = neg ? int64_t(0 - uint64_t(x)) : x;
        if (!is64) out = int32_t(out);
        return true;
    }
    const uint64_t maxPos = is64 ? uint64_t(INT64_MAX) : uint64_t(INT32_MAX);
    if (neg) {
        if (v > maxPos + 1) return false;
        out = int64_t(0 - v);
    } else {
        if (v > maxPos) return false;
        out = int64_t(v);
    }
    return true;
}

[[noreturn]] void InvalidOp()
{
    throw EInvalidOp("Invalid floating point operation");
}

} // namespace

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char c) { gDecimalSeparator.store(c, std::memory_order_relaxed); }
char ThousandSeparator() { return gThousandSeparator.load(std::memory_order_relaxed); }
void SetThousandSeparator(char c) { gThousandSeparator.store(c, std::memory_order_relaxed); }

void InitLocaleFormats()
{
    const QLocale loc = QLocale::system();
    const QString dp = loc.decimalPoint();
    const QString gs = loc.groupSeparator();
    auto single = [](const QString& s, char def) {
        if (s.size() == 1 && s[0].unicode() > 0x20 && s[0].unicode() < 0x7F)
            return char(s[0].unicode());
        return def;
    };
    SetDecimalSeparator(single(dp, '.'));
    // Blank-like group separators (no-break spaces) become a plain blank.
    char ts = single(gs, ' ');
    if (ts == DecimalSeparator())
        ts = DecimalSeparator() == ',' ? '.' : ',';
    SetThousandSeparator(ts);
}

namespace {

// The text of a value taken apart into bits, appended to out.
template <class V>
void AppendText(std::string& out, const FloatBits& bits, V value, TFloatFormat format, int precision, int digits)
{
    if (bits.nan) {
        out += "NAN";
        return;
    }
    if (bits.infinite) {
        out += bits.negative ? "-INF" : "INF";
        return;
    }
    precision = std::clamp(precision, 1, 18);
    char text[kTextMax];
    char* end = text;
    switch (format) {
    case TFloatFormat::ffGeneral:
        end = PutGeneral(text, ToDecimal(bits, value, precision, 9999), precision, std::clamp(digits, 0, 4));
        break;
    case TFloatFormat::ffExponent:
        end = PutExponentFormat(text, ToDecimal(bits, value, precision, 9999), precision,
                                std::clamp(digits, 0, 4));
        break;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        digits = std::clamp(digits, 0, 18);
        const FloatRec r = ToDecimal(bits, value, precision, digits);
        // More integer digits than the precision: general format instead.
        end = r.exponent > precision
                  ? PutGeneral(text, ToDecimal(bits, value, precision, 9999), precision, 0)
                  : PutFixed(text, r, digits, format == TFloatFormat::ffNumber);
        break;
    }
    }
    out.append(text, size_t(end - text));
}

} // namespace

void AppendFloatToStrF(std::string& out, long double value, TFloatFormat format, int precision, int digits)
{
    AppendText(out, SplitFloat(value), value, format, precision, digits);
}

void AppendGeneralText(std::string& out, double value, int precision, int digits)
{
    AppendText(out, SplitDouble(value), value, TFloatFormat::ffGeneral, precision, digits);
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits)
{
    std::string out;
    AppendFloatToStrF(out, value, format, precision, digits);
    return out;
}

std::string FloatToStr(long double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(int64_t value, int digits)
{
    std::string s = HexDigits(value);
    if (int(s.size()) < digits)
        s.insert(0, size_t(digits) - s.size(), '0');
    return s;
}

std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args)
{
    std::string out;
    const FmtArg* argv = args.begin();
    const int argc = int(args.size());
    int next = 0;
    size_t i = 0;
    auto takeInt = [&](int index) -> int64_t {
        if (index >= argc) FormatError(fmt);
        const auto* v = std::get_if<int64_t>(&argv[index].v);
        if (!v) FormatError(fmt);
        return *v;
    };
    while (i < fmt.size()) {
        const char c = fmt[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= fmt.size()) FormatError(fmt);
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index:][-][width][.prec]type; width and prec may be '*'.
        auto number = [&](int& value) -> bool {
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                const int64_t v = takeInt(next++);
                value = int(std::clamp<int64_t>(v, -1000000, 1000000));
                return true;
            }
            bool any = false;
            long v = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                v = std::min<long>(v * 10 + (fmt[i] - '0'), 1000000);
                ++i;
                any = true;
            }
            if (any) value = int(v);
            return any;
        };
        int first = -1;
        bool haveFirst = number(first);
        if (i < fmt.size() && fmt[i] == ':') {
            ++i;
            next = haveFirst ? first : 0;
            haveFirst = false;
            first = -1;
        }
        bool left = false;
        int width = -1;
        if (!haveFirst) {
            if (i < fmt.size() && fmt[i] == '-') {
                left = true;
                ++i;
            }
            number(width);
        } else {
            width = first;
        }
        int prec = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (!number(prec)) prec = 0;
        }
        if (i >= fmt.size()) FormatError(fmt);
        const char type = char(fmt[i++] | 0x20);   // case-insensitive
        if (next >= argc) FormatError(fmt);
        const FormatArg& a = argv[next++].v;
        std::string s;
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            const auto* v = std::get_if<int64_t>(&a);
            if (!v) FormatError(fmt);
            bool neg = false;
            if (type == 'd') {
                neg = *v < 0;
                s = neg ? std::to_string(0 - uint64_t(*v)) : std::to_string(*v);
            } else if (type == 'u') {
                const uint64_t u = (*v < 0 && *v >= INT32_MIN) ? uint64_t(uint32_t(int32_t(*v))) : uint64_t(*v);
                s = std::to_string(u);
            } else {
                s = HexDigits(*v);
            }
            if (prec > int(s.size()))
                s.insert(0, size_t(prec) - s.size(), '0');
            if (neg) s.insert(s.begin(), '-');
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            long double x;
            if (const auto* f = std::get_if<long double>(&a)) x = *f;
            else if (const auto* n = std::get_if<int64_t>(&a)) x = (long double)*n;
            else FormatError(fmt);
            if (type == 'e' || type == 'g') {
                const int p = (prec < 0 || prec > 18) ? 15 : prec;
                s = FloatToStrF(x, type == 'e' ? TFloatFormat::ffExponent : TFloatFormat::ffGeneral, p, 3);
            } else {
                const int p = (prec < 0 || prec > 18) ? 2 : prec;
                s = FloatToStrF(x, type == 'f' ? TFloatFormat::ffFixed : TFloatFormat::ffNumber, 18, p);
            }
            break;
        }
        case 's': {
            const auto* v = std::get_if<std::string>(&a);
            if (!v) FormatError(fmt);
            s = *v;
            if (prec >= 0 && size_t(prec) < s.size())
                s.resize(size_t(prec));
            break;
        }
        default:
            FormatError(fmt);
        }
        if (width > int(s.size())) {
            if (left) s.append(size_t(width) - s.size(), ' ');
            else s.insert(0, size_t(width) - s.size(), ' ');
        }
        out += s;
    }
    return out;
}

bool TryStrToFloat(std::string_view s, long double& value)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    const char sep = DecimalSeparator();
    std::string c;
    size_t i = b;
    if (i < e && (s[i] == '+' || s[i] == '-')) c += s[i++];
    int mantDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') { c += s[i++]; ++mantDigits; }
    if (i < e && s[i] == sep) {
        c += '.';
        ++i;
        while (i < e && s[i] >= '0' && s[i] <= '9') { c += s[i++]; ++mantDigits; }
    }
    if (mantDigits == 0) return false;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        c += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) c += s[i++];
        int expDigits = 0;
        while (i < e && s[i] >= '0' && s[i] <= '9') { c += s[i++]; ++expDigits; }
        if (expDigits == 0) return false;
    }
    if (i != e) return false;
    errno = 0;
    char* end = nullptr;
    const long double v = strtold_l(c.c_str(), &end, CLocale());
    if (end != c.c_str() + c.size() || std::isinf(v)) return false;
    value = v;
    return true;
}

long double StrToFloat(std::string_view s)
{
    long double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

int32_t StrToInt(std::string_view s)
{
    int64_t v;
    if (!ParseInt(s, v, false))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return int32_t(v);
}

int64_t StrToInt64(std::string_view s)
{
    int64_t v;
    if (!ParseInt(s, v, true))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

bool TryStrToInt(std::string_view s, int32_t& value)
{
    int64_t v;
    if (!ParseInt(s, v, false)) return false;
    value = int32_t(v);
    return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def)
{
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t Round(long double x)
{
    if (!std::isfinite(x)) InvalidOp();
    // Halves to even, independent of the current rounding mode.
    long double r = std::floor(x);
    const long double diff = x - r;
    if (diff > 0.5L || (diff == 0.5L && std::fmod(r, 2.0L) != 0))
        r += 1;
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) InvalidOp();
    return int64_t(r);
}

int64_t Trunc(long double x)
{
    if (!std::isfinite(x)) InvalidOp();
    const long double r = std::trunc(x);
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) InvalidOp();
    return int64_t(r);
}

int32_t Round32(long double x)
{
    const int64_t r = Round(x);
    if (r < INT32_MIN || r > INT32_MAX) InvalidOp();
    return int32_t(r);
}

int32_t Trunc32(long double x)
{
    const int64_t r = Trunc(x);
    if (r < INT32_MIN || r > INT32_MAX) InvalidOp();
    return int32_t(r);
}

bool FileExists(const std::string& Name)
{
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

bool DirectoryExists(const std::string& Name)
{
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_directory(Name, ec);
}

bool PathExists(const std::string& Name)
{
    std::error_code ec;
    return !Name.empty() && std::filesystem::exists(Name, ec);
}

std::string CutText(const std::string& s, size_t max)
{
    if (s.size() <= max) return s;
    return s.substr(0, max) + "... (" + std::to_string(s.size()) + " characters)";
}

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace kv
