#pragma once
// The number texts as they were before their digits came from integer
// arithmetic: 18 significant digits printed by the C library ("%.17Le") once
// per value, then rounded half away from zero. Kept unchanged as the
// reference that the differential tests hold FloatToStrF to, byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/SysUtils.h"

namespace kvtest::reference {

using kv::DecimalSeparator;
using kv::TFloatFormat;
using kv::ThousandSeparator;

// Decimal digits of a value: value = 0.d1d2d3... x 10^exponent, no trailing
// zeros; no digits means zero.
struct FloatRec {
    bool negative = false;
    int exponent = 0;
    std::string digits;
};

// 18 significant digits, as the Windows runtime's 80-bit conversion gives them, then rounded
// half away from zero to `precision` digits and to `decimals` places after
// the point, whichever keeps fewer.
inline FloatRec ToDecimal(long double value, int precision, int decimals)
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

inline void AppendExponent(std::string& out, int exp, bool plusSign, int minDigits)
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

inline std::string FormatGeneral(long double value, int precision, int digits)
{
    const FloatRec r = ToDecimal(value, precision, 9999);
    if (r.digits.empty())
        return "0";
    const char sep = DecimalSeparator();
    std::string out;
    if (r.negative) out += '-';
    // Fixed notation while the integer digits fit the precision and the
    // value is at least 0.0001 (the Windows runtime's rule, not its documentation's).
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

inline std::string FormatExponent(long double value, int precision, int digits)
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

inline std::string FormatFixed(long double value, int precision, int digits, bool thousands)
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

inline std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits)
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

// The texts one value is held to: the exporters' General(5, 5) (their
// digits argument above 4 counts as 0), all 18 digits (exponent format,
// precision 18), and general, exponent, fixed or
// number texts of precisions and digits chosen by the bits of pick. Empty
// when FloatToStrF gives every one of them as the reference does (and, for
// a value a double holds, AppendGeneralText the general ones), else the
// first that differs, both texts and the value's bits.
inline std::string Mismatch(long double v, uint32_t pick)
{
    using F = TFloatFormat;
    const struct {
        F format;
        int precision;
        int digits;
    } cases[] = {
        {F::ffGeneral, 5, 0},
        {F::ffExponent, 18, 0},
        {F::ffGeneral, 1 + int(pick % 18), int((pick >> 5) % 6)},
        {F::ffExponent, 1 + int((pick >> 8) % 18), int((pick >> 13) % 6)},
        {(pick >> 16) & 1 ? F::ffNumber : F::ffFixed, 1 + int((pick >> 17) % 18), int((pick >> 22) % 19)},
        {F::ffFixed, 18, int((pick >> 27) % 19)},
    };
    const bool isDouble = std::isnan(v) || static_cast<long double>(static_cast<double>(v)) == v;
    for (const auto& c : cases) {
        const std::string want = reference::FloatToStrF(v, c.format, c.precision, c.digits);
        std::string got = kv::FloatToStrF(v, c.format, c.precision, c.digits);
        if (got == want && isDouble && c.format == F::ffGeneral) {
            got = "(as a double) ";
            const size_t at = got.size();
            kv::AppendGeneralText(got, static_cast<double>(v), c.precision, c.digits);
            got = got.compare(at, std::string::npos, want) == 0 ? want : got;
        }
        if (got != want) {
            char value[64];
            std::snprintf(value, sizeof value, "%.21Lg (%La)", v, v);
            return std::string(value) + " format " + std::to_string(int(c.format)) + " precision " +
                   std::to_string(c.precision) + " digits " + std::to_string(c.digits) + ": \"" + got +
                   "\" instead of \"" + want + "\"";
        }
    }
    return {};
}

// A differential run: how many values were held to the reference, how many
// differed, and the first few of those.
struct DiffRun {
    uint64_t Values = 0;
    uint64_t Mismatches = 0;
    std::vector<std::string> First;

    void Add(const DiffRun& other)
    {
        Values += other.Values;
        Mismatches += other.Mismatches;
        for (const auto& f : other.First)
            if (First.size() < 10)
                First.push_back(f);
    }
    void Check(long double v, uint32_t pick)
    {
        ++Values;
        std::string m = Mismatch(v, pick);
        if (!m.empty()) {
            ++Mismatches;
            if (First.size() < 10)
                First.push_back(std::move(m));
        }
    }
};

// count values made by next(generator) on a few threads, each thread with a
// generator of its own seeded from seed.
template <class Next>
DiffRun RunDifferential(uint64_t count, uint64_t seed, Next next)
{
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    std::vector<DiffRun> runs(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::mt19937_64 gen(seed * 1000003u + t);
            const uint64_t mine = count / threads + (t < count % threads ? 1 : 0);
            for (uint64_t i = 0; i < mine; ++i) {
                const long double v = next(gen);
                runs[t].Check(v, uint32_t(gen()));
            }
        });
    for (auto& w : workers)
        w.join();
    DiffRun all;
    for (const auto& r : runs)
        all.Add(r);
    return all;
}

} // namespace kvtest::reference
