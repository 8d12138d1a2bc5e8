#include "platform/DateTime.h"

#include "platform/Exception.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kv {
namespace {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int kDateDelta = 693594;   // days from 0001-01-01 to 1899-12-30

bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeapYear(y)) ? 29 : days[m - 1];
}

// Day number counted from 0001-01-01 (= 1) and milliseconds of the day,
// from the total milliseconds rounded to nearest, as the Windows runtime does.
struct TimeStamp {
    int64_t date = 0;
    int64_t time = 0;
    bool valid = false;
};

TimeStamp ToTimeStamp(TDateTime t)
{
    TimeStamp ts;
    const long double ms = std::nearbyint((long double)t * kMSecsPerDay);
    if (!std::isfinite(ms) || std::fabs(ms) > 4.0e18L)
        return ts;   // far outside any calendar: decoded as zeros
    const int64_t total = int64_t(ms);
    // A negative date-time is a day before 1899-12-30 plus a positive time.
    if (total < 0) {
        ts.date = -((-total) / kMSecsPerDay);
        ts.time = (-total) % kMSecsPerDay;
    } else {
        ts.date = total / kMSecsPerDay;
        ts.time = total % kMSecsPerDay;
    }
    ts.date += kDateDelta;
    ts.valid = true;
    return ts;
}

void DecodeDays(int64_t days, int& year, int& month, int& day)
{
    year = month = day = 0;
    if (days <= 0 || days > 3652059)   // before 0001-01-01 or after 9999-12-31
        return;
    constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    int64_t t = days - 1;
    int64_t y = 1;
    y += (t / D400) * 400;
    t %= D400;
    int64_t i = t / D100, d = t % D100;
    if (i == 4) { --i; d += D100; }
    y += i * 100;
    y += (d / D4) * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    if (i == 4) { --i; d += D1; }
    y += i;
    year = int(y);
    int m = 1;
    while (d >= DaysInMonth(year, m)) {
        d -= DaysInMonth(year, m);
        ++m;
    }
    month = m;
    day = int(d) + 1;
}

std::string Pad(int v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

} // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        throw EConvertError("Invalid argument to date encode");
    int64_t doy = day;
    for (int m = 1; m < month; ++m) doy += DaysInMonth(year, m);
    const int64_t y = year - 1;
    return double(y * 365 + y / 4 - y / 100 + y / 400 + doy - kDateDelta);
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    return double(int64_t(hour) * 3600000 + min * 60000 + sec * 1000 + msec) / double(kMSecsPerDay);
}

void DecodeDate(TDateTime t, int& year, int& month, int& day)
{
    const TimeStamp ts = ToTimeStamp(t);
    if (!ts.valid) {
        year = month = day = 0;
        return;
    }
    DecodeDays(ts.date, year, month, day);
}

void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec)
{
    const TimeStamp ts = ToTimeStamp(t);
    const int64_t ms = ts.valid ? ts.time : 0;
    hour = int(ms / 3600000);
    min = int(ms / 60000 % 60);
    sec = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

int DayOfWeek(TDateTime t)
{
    const TimeStamp ts = ToTimeStamp(t);
    if (!ts.valid) return 1;
    int64_t r = ts.date % 7;
    if (r < 0) r += 7;
    return int(r) + 1;
}

TDateTime Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t secs = now.tv_sec;
    localtime_r(&secs, &local);
    const TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second shows as the last second of its minute.
    const TDateTime tm = EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                    int(now.tv_nsec / 1000000));
    return d + tm;
}

TDateTime Date()
{
    const time_t secs = time(nullptr);
    tm local{};
    localtime_r(&secs, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int TimeZoneBiasMinutes(TDateTime localTime)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(localTime, y, mo, d);
    DecodeTime(localTime, h, mi, s, ms);
    time_t when;
    if (y == 0) {
        when = time(nullptr);
    } else {
        tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        t.tm_isdst = -1;   // let the zone rules decide whether summer time applies
        when = mktime(&t);
        if (when == time_t(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31))
            when = time(nullptr);
    }
    tm local{};
    localtime_r(&when, &local);
    return int(-local.tm_gmtoff / 60);
}

std::string DateToStr(TDateTime t) { return FormatDateTime("dd.mm.yyyy", t); }

std::string TimeToStr(TDateTime t) { return FormatDateTime("hh:nn:ss", t); }

std::string DateTimeToStr(TDateTime t)
{
    int h, mi, s, ms;
    DecodeTime(t, h, mi, s, ms);
    if (h == 0 && mi == 0 && s == 0) return DateToStr(t);
    return DateToStr(t) + " " + TimeToStr(t);
}

namespace {

// Reads minDigits..maxDigits decimal digits at pos, and no more.
bool ReadNumber(std::string_view s, size_t& pos, size_t minDigits, size_t maxDigits, int& value)
{
    size_t n = 0;
    value = 0;
    while (pos + n < s.size() && n < maxDigits && s[pos + n] >= '0' && s[pos + n] <= '9') {
        value = value * 10 + (s[pos + n] - '0');
        ++n;
    }
    if (n < minDigits || (pos + n < s.size() && s[pos + n] >= '0' && s[pos + n] <= '9'))
        return false;
    pos += n;
    return true;
}

bool ReadDatePart(std::string_view s, size_t& pos, TDateTime& date)
{
    int d, m, y;
    if (!ReadNumber(s, pos, 1, 2, d) || pos >= s.size() || s[pos++] != '.') return false;
    if (!ReadNumber(s, pos, 1, 2, m) || pos >= s.size() || s[pos++] != '.') return false;
    if (!ReadNumber(s, pos, 4, 4, y)) return false;
    try {
        date = EncodeDate(y, m, d);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

bool ReadTimePart(std::string_view s, size_t& pos, TDateTime& time)
{
    int h, mi, sec = 0, ms = 0;
    if (!ReadNumber(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != ':') return false;
    if (!ReadNumber(s, pos, 1, 2, mi)) return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadNumber(s, pos, 1, 2, sec)) return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            if (!ReadNumber(s, pos, 1, 3, ms)) return false;
        }
    }
    try {
        time = EncodeTime(h, mi, sec, ms);
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

} // namespace

bool TryStrToDateTime(std::string_view s, TDateTime& t)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    s = s.substr(b, e - b);
    size_t pos = 0;
    TDateTime date = 0, time = 0;
    if (s.find('.') != std::string_view::npos && (s.find(':') == std::string_view::npos || s.find('.') < s.find(':'))) {
        if (!ReadDatePart(s, pos, date)) return false;
        if (pos < s.size()) {
            if (s[pos] != ' ') return false;
            while (pos < s.size() && s[pos] == ' ') ++pos;
            if (!ReadTimePart(s, pos, time)) return false;
        }
    } else if (!ReadTimePart(s, pos, time)) {
        return false;
    }
    if (pos != s.size()) return false;
    // Before 1899-12-30 the day counts down while the time still counts up.
    t = date < 0 ? date - time : date + time;
    return true;
}

std::string FormatDateTime(const std::string& format, TDateTime t)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    std::string out;
    bool afterHour = false;   // "m" right after an hour token is the minute
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const size_t end = format.find(c, i + 1);
            out.append(format, i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
            i = end == std::string::npos ? format.size() : end + 1;
            continue;
        }
        const char lc = char(c | 0x20);
        if (lc < 'a' || lc > 'z') {
            out += c;
            ++i;
            continue;
        }
        size_t n = 1;
        while (i + n < format.size() && char(format[i + n] | 0x20) == lc) ++n;
        bool hourToken = false;
        switch (lc) {
        case 'y': out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4); break;
        case 'm':
            if (afterHour) out += Pad(mi, n >= 2 ? 2 : 1);
            else out += Pad(mo, n >= 2 ? 2 : 1);
            break;
        case 'd': out += Pad(d, n >= 2 ? 2 : 1); break;
        case 'h': out += Pad(h, n >= 2 ? 2 : 1); hourToken = true; break;
        case 'n': out += Pad(mi, n >= 2 ? 2 : 1); break;
        case 's': out += Pad(s, n >= 2 ? 2 : 1); break;
        case 'z': out += Pad(ms, n >= 3 ? 3 : 1); break;
        default: out.append(format, i, n); break;
        }
        afterHour = hourToken;
        i += n;
    }
    return out;
}

} // namespace kv
