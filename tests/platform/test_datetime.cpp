#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace kv;

namespace {

TEST(DateTimeTest, EncodeDateCountsDaysFrom18991230)
{
    const struct { int y, m, d; double t; } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1900, 3, 1, 61},
        {2000, 1, 1, 36526}, {2000, 2, 29, 36585}, {2007, 3, 5, 39146},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.t) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.t, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.t;
    }
    const int bad[][3] = {{1900, 2, 29}, {2001, 2, 29}, {2000, 13, 1}, {2000, 0, 1},
                          {0, 1, 1}, {10000, 1, 1}, {2000, 1, 0}, {2000, 4, 31}};
    for (const auto& b : bad) {
        try {
            EncodeDate(b[0], b[1], b[2]);
            ADD_FAILURE() << b[0] << "-" << b[1] << "-" << b[2];
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "Invalid argument to date encode");
        }
    }
}

TEST(DateTimeTest, EveryDayRoundTrips)
{
    int prevY = 0, prevM = 0, prevD = 0;
    for (int t = -693593; t <= 2958465; ++t) {
        int y, m, d;
        DecodeDate(t, y, m, d);
        ASSERT_EQ(EncodeDate(y, m, d), double(t)) << t;
        if (t > -693593) {
            // consecutive calendar days
            const bool nextDay = (y == prevY && m == prevM && d == prevD + 1) ||
                                 (y == prevY && m == prevM + 1 && d == 1) ||
                                 (y == prevY + 1 && m == 1 && d == 1 && prevM == 12);
            ASSERT_TRUE(nextDay) << t;
        }
        prevY = y; prevM = m; prevD = d;
    }
}

TEST(DateTimeTest, TimeOfDayRoundsToTheMillisecond)
{
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(0, 0, 0, 1), 1.0 / 86400000);
    int h, n, s, ms;
    DecodeTime(EncodeTime(10, 11, 12, 999) + 0.4 / 86400000, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{10, 11, 12, 999}));
    DecodeTime(EncodeTime(23, 59, 59, 999) + 0.6 / 86400000, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{0, 0, 0, 0}));
    int y, m, d;
    DecodeDate(EncodeDate(2000, 12, 31) + EncodeTime(23, 59, 59, 999) + 0.6 / 86400000, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20010101);
    // Before 1899-12-30 the fraction is still the time of day.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& bad : badTimes) {
        try {
            EncodeTime(bad[0], bad[1], bad[2], bad[3]);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "Invalid argument to time encode");
        }
    }
    // Values far outside the calendar decode to zeros instead of overflowing.
    DecodeDate(1e300, y, m, d);
    EXPECT_EQ(y + m + d, 0);
    DecodeDate(std::nan(""), y, m, d);
    EXPECT_EQ(y + m + d, 0);
}

TEST(DateTimeTest, DayOfWeekAndTexts)
{
    EXPECT_EQ(DayOfWeek(0), 7);                          // a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 12, 22)), 1);   // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2007, 3, 5) + 0.99), 2);
    const TDateTime t = EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 7);
    EXPECT_EQ(DateToStr(t), "05.03.2007");
    EXPECT_EQ(TimeToStr(t), "09:05:03");
    EXPECT_EQ(FormatDateTime("d.m.yy h:n:s.z", t), "5.3.07 9:5:3.7");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t), "2007-03-05 09:05:03.007");
    EXPECT_EQ(FormatDateTime("hh:mm 'at' dd/mm", t), "09:05 at 05/03");   // m after h: minutes
    EXPECT_EQ(FormatDateTime("\"day\" d", t), "day 5");
}

// Runs a body under a time zone given as a POSIX rule, so no zone files are needed.
template <class F> void InZone(const char* tz, F body)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    tzset();
    body();
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(DateTimeTest, TimeZoneBiasFollowsSummerTimeAtThatDate)
{
    InZone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
        EXPECT_EQ(TimeZoneBiasMinutes(EncodeDate(2007, 1, 15) + 0.5), -60);
        EXPECT_EQ(TimeZoneBiasMinutes(EncodeDate(2007, 7, 15) + 0.5), -120);
    });
    InZone("EST5EDT,M3.2.0,M11.1.0", [] {
        EXPECT_EQ(TimeZoneBiasMinutes(EncodeDate(2020, 1, 2)), 300);
        EXPECT_EQ(TimeZoneBiasMinutes(EncodeDate(2020, 8, 2)), 240);
    });
    InZone("UTC0", [] { EXPECT_EQ(TimeZoneBiasMinutes(EncodeDate(2020, 8, 2)), 0); });
}

TEST(DateTimeTest, NowIsLocalTime)
{
    InZone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
        const TDateTime now = Now();
        const double unixDays = double(std::time(nullptr)) / 86400.0 + 25569.0;
        const double local = unixDays - TimeZoneBiasMinutes(now) / 1440.0;
        EXPECT_NEAR(now, local, 5.0 / 86400);
        const TDateTime today = Date();
        EXPECT_EQ(today, std::floor(today));
        EXPECT_LE(std::fabs(today - std::floor(now)), 1.0);
    });
}

TEST(ClockTest, SteadyNanosecondsByDefault)
{
    ResetClockSource();
    EXPECT_EQ(PerfFrequency(), 1000000000);
    const int64_t a = PerfCounterNow();
    const uint32_t t0 = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t b = PerfCounterNow();
    EXPECT_GE(b - a, 20000000);
    EXPECT_GE(uint32_t(GetTickCount() - t0), 19u);
}

TEST(ClockTest, InjectedSourceDrivesCounterAndTick)
{
    int64_t ticks = 0;
    SetClockSource({[&] { return ticks; }, 1000});
    EXPECT_EQ(PerfFrequency(), 1000);
    ticks = 1234;
    EXPECT_EQ(PerfCounterNow(), 1234);
    EXPECT_EQ(GetTickCount(), 1234u);
    ticks = (int64_t(1) << 32) + 5;   // the millisecond tick wraps at 2^32
    EXPECT_EQ(GetTickCount(), 5u);
    SetClockSource({[&] { return ticks; }, 10000000});   // 100 ns ticks
    ticks = 25000000;
    EXPECT_EQ(GetTickCount(), 2500u);
    ResetClockSource();
    EXPECT_EQ(PerfFrequency(), 1000000000);
    EXPECT_GT(PerfCounterNow(), 1234);
}

} // namespace
