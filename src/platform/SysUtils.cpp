#include "platform/SysUtils.h"

#include "platform/Exception.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale.h>

namespace kv {
namespace {

std::atomic<char> gDecimalSeparator{'.'};
std::atomic<char> gThousandSeparator{','};

// Decimal digits of a value: value = 0.d1d2d3... x 10^exponent, no trailing
// zeros; no digits means zero.
struct FloatRec {
    bool negative = false;
    int exponent = 0;
    std::string digits;
};

// 18 significant digits as the 80-bit original produces them, then rounded
// half away from zero to `precision` digits and to `decimals` places after
// the point, whichever keeps fewer.
FloatRec ToDecimal(long double value, int precision, int decimals)
{
    FloatRec r;
    r.negative = std::signbit(value);
    if (value == 0)
        return r;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
    // buf: d.ddddddddddddddddde[+-]x
    std::string d;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d += *p;
    int exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
    r.exponent = exp10 + 1;

    long n = std::min<long>(precision, long(r.exponent) + decimals);
    if (n < 0) {
        r.digits.clear();
    } else if (n < long(d.size())) {
        const bool up = d[size_t(n)] >= '5';
        d.resize(size_t(n));
        if (up) {
            long i = n - 1;
            while (i >= 0 && d[size_t(i)] == '9') {
                d[size_t(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++d[size_t(i)];
            } else {
                // 99.9 -> 100: one more integer digit, the last zero drops
                d.insert(d.begin(), '1');
                if (n > 0) d.pop_back();
                ++r.exponent;
            }
        }
    }
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    r.digits = d;
    if (r.digits.empty()) {
        r.exponent = 0;
        r.negative = false;
    }
    return r;
}

void AppendExponent(std::string& out, int exp, bool plusSign, int minDigits)
{
    out += 'E';
    if (exp < 0) {
        out += '-';
        exp = -exp;
    } else if (plusSign) {
        out += '+';
    }
    std::string e = std::to_string(exp);
    if (int(e.size()) < minDigits)
        e.insert(0, size_t(minDigits) - e.size(), '0');
    out += e;
}

std::string FormatGeneral(long double value, int precision, int digits)
{
    const FloatRec r = ToDecimal(value, precision, 9999);
    if (r.digits.empty())
        return "0";
    const char sep = DecimalSeparator();
    std::string out;
    if (r.negative) out += '-';
    // Fixed notation while the integer digits fit the precision and the
    // value is at least 0.0001 (the original's rule, not its documentation's).
    if (r.exponent > precision || r.exponent < -3) {
        out += r.digits[0];
        if (r.digits.size() > 1) {
            out += sep;
            out.append(r.digits, 1, std::string::npos);
        }
        AppendExponent(out, r.exponent - 1, false, digits);
        return out;
    }
    if (r.exponent <= 0) {
        out += '0';
        out += sep;
        out.append(size_t(-r.exponent), '0');
        out += r.digits;
    } else {
        const size_t e = size_t(r.exponent);
        if (r.digits.size() <= e) {
            out += r.digits;
            out.append(e - r.digits.size(), '0');
        } else {
            out.append(r.digits, 0, e);
            out += sep;
            out.append(r.digits, e, std::string::npos);
        }
    }
    return out;
}

std::string FormatExponent(long double value, int precision, int digits)
{
    const FloatRec r = ToDecimal(value, precision, 9999);
    std::string d = r.digits;
    d.resize(size_t(precision), '0');
    std::string out;
    if (r.negative) out += '-';
    out += d[0];
    if (precision > 1) {
        out += DecimalSeparator();
        out.append(d, 1, std::string::npos);
    }
    AppendExponent(out, r.digits.empty() ? 0 : r.exponent - 1, true, digits);
    return out;
}

std::string FormatFixed(long double value, int precision, int digits, bool thousands)
{
    const FloatRec r = ToDecimal(value, precision, digits);
    if (r.exponent > precision)
        return FormatGeneral(value, precision, 0);
    std::string intPart;
    if (r.exponent <= 0) {
        intPart = "0";
    } else {
        const size_t e = size_t(r.exponent);
        intPart = r.digits.substr(0, std::min(e, r.digits.size()));
        intPart.append(e - intPart.size(), '0');
    }
    std::string out;
    if (r.negative) out += '-';
    if (thousands) {
        const char ts = ThousandSeparator();
        for (size_t i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0)
                out += ts;
            out += intPart[i];
        }
    } else {
        out += intPart;
    }
    if (digits > 0) {
        out += DecimalSeparator();
        for (int i = 0; i < digits; ++i) {
            const long pos = long(r.exponent) + i;
            out += (pos >= 0 && pos < long(r.digits.size())) ? r.digits[size_t(pos)] : '0';
        }
    }
    return out;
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
    // original's Integer arguments are.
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

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case TFloatFormat::ffGeneral:
        return FormatGeneral(value, precision, std::clamp(digits, 0, 4));
    case TFloatFormat::ffExponent:
        return FormatExponent(value, precision, std::clamp(digits, 0, 4));
    case TFloatFormat::ffFixed:
        return FormatFixed(value, precision, std::clamp(digits, 0, 18), false);
    case TFloatFormat::ffNumber:
        return FormatFixed(value, precision, std::clamp(digits, 0, 18), true);
    }
    return {};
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
