// Utils: error reporter, number and text helpers, text fields in streams,
// date conversions, clock, tone, folder deletion, band drawing, grid steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace fs = std::filesystem;

namespace kv {
namespace {

// Every test starts without an application handler and with '.' as the
// decimal separator, and leaves it so.
class UtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationExceptionHandler(nullptr);
        savedSep_ = DecimalSeparator();
        SetDecimalSeparator('.');
    }
    void TearDown() override
    {
        SetApplicationExceptionHandler(nullptr);
        SetDecimalSeparator(savedSep_);
    }
    // Installs a handler that records every message it is given.
    void RecordReports()
    {
        SetApplicationExceptionHandler([this](const Exception& e) { reports_.push_back(e.Message); });
    }
    std::vector<std::string> reports_;

private:
    char savedSep_ = '.';
};

std::string Bytes(TMemoryStream64& m)
{
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// ---- error reporter --------------------------------------------------------

TEST_F(UtilsTest, ReporterWithoutHandlerRaisesPlainExceptionWithLiteralText)
{
    EConvertError original("100% of %s and %d");
    try {
        FormatExceptionText(original, "Unit.Op");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(typeid(e), typeid(Exception));   // a new plain exception
        EXPECT_EQ(e.Message, "100% of %s and %d in module \"Unit.Op\"");
    }
    EXPECT_EQ(original.Message, "100% of %s and %d in module \"Unit.Op\"");
}

TEST_F(UtilsTest, ReporterHandsTheSameExceptionToTheHandler)
{
    const Exception* seen = nullptr;
    std::string text;
    SetApplicationExceptionHandler([&](const Exception& e) {
        seen = &e;
        text = e.Message;
    });
    EXPECT_TRUE(HasApplicationExceptionHandler());
    Exception original("Disk full");
    EXPECT_NO_THROW(FormatExceptionText(original, "Store.Write"));
    EXPECT_EQ(seen, &original);
    EXPECT_EQ(text, "Disk full in module \"Store.Write\"");
    SetApplicationExceptionHandler(nullptr);
    EXPECT_FALSE(HasApplicationExceptionHandler());
}

TEST_F(UtilsTest, GuardedReportsEveryKindOfException)
{
    RecordReports();
    Guarded("A.Kv", [] { throw EReadError("Stream read error"); });
    Guarded("A.Std", [] { throw std::runtime_error("boom"); });
    Guarded("A.Other", [] { throw 42; });
    bool ran = false;
    Guarded("A.Fine", [&] { ran = true; });
    EXPECT_TRUE(ran);
    ASSERT_EQ(reports_.size(), 3u);
    EXPECT_EQ(reports_[0], "Stream read error in module \"A.Kv\"");
    EXPECT_EQ(reports_[1], "boom in module \"A.Std\"");
    EXPECT_EQ(reports_[2], "Unknown exception in module \"A.Other\"");

    SetApplicationExceptionHandler(nullptr);
    try {
        Guarded("A.Std", [] { throw std::runtime_error("boom"); });
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "boom in module \"A.Std\"");
    }
}

// An inner routine names its failure and lets it go on; the boundary
// reports it once, with the innermost name, as it stands.
TEST_F(UtilsTest, AFailureNamedBelowIsReportedOnceWithItsOwnName)
{
    RecordReports();
    auto reader = [] { throw EReadError("Invalid level count 2130706433 in stream"); };
    bool classKept = false;
    bool wentOn = false;
    Guarded("Header.Load", [&] {
        try {
            WithLogName("Field.Read", [&] { WithLogName("Field.ReadLevels", reader); });
        } catch (const EReadError&) {
            classKept = true;
            throw;
        }
        wentOn = true;
    });
    EXPECT_TRUE(classKept);
    EXPECT_FALSE(wentOn);
    Guarded("A.Std", [] { WithLogName("B.Std", [] { throw std::runtime_error("boom"); }); });
    Guarded("A.Other", [] { WithLogName("B.Other", [] { throw 42; }); });
    RunUncaught([] { WithLogName("B.Slot", [] { throw Exception("late"); }); });
    EXPECT_EQ(GuardedOr("A.Or", 7, [] { return WithLogName("B.Or", [] { return 3; }); }), 3);
    EXPECT_EQ(GuardedOr("A.Or", 7, [] { return WithLogName("B.Or", []() -> int { throw Exception("x"); }); }), 7);
    EXPECT_EQ(reports_, (std::vector<std::string>{
                            "Invalid level count 2130706433 in stream in module \"Field.ReadLevels\"",
                            "boom in module \"B.Std\"", "Unknown exception in module \"B.Other\"",
                            "late in module \"B.Slot\"", "x in module \"B.Or\""}));

    // Without a handler the boundary raises the named text, not named twice.
    SetApplicationExceptionHandler(nullptr);
    try {
        Guarded("A.Kv", [] { WithLogName("B.Kv", [] { throw EReadError("Stream read error"); }); });
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Stream read error in module \"B.Kv\"");
    }
}

// Within a merge a text passes once; its repeats are counted and said once
// more, with the count, when the merge ends. Watches see every report, and
// without a handler a report raises as always.
TEST_F(UtilsTest, AMergePassesEachTextOnceAndItsCountAtTheEnd)
{
    RecordReports();
    TReportWatch watch;
    {
        TReportMerge merge("in this run");
        for (int i = 0; i < 1000; ++i)
            Guarded("A.Row", [] { throw EWriteError("Disk full"); });
        Guarded("A.End", [] { throw EWriteError("Disk full"); });
        {
            TReportMerge inner("inside");
            Guarded("A.Row", [] { throw EWriteError("Disk full"); });
            Guarded("A.Row", [] { throw EWriteError("Disk full"); });
        }
        Guarded("A.Row", [] { throw EWriteError("Disk full"); });
        EXPECT_EQ(reports_, (std::vector<std::string>{"Disk full in module \"A.Row\"", "Disk full in module \"A.End\"",
                                                      "Disk full in module \"A.Row\"",
                                                      "Disk full in module \"A.Row\" (2 times inside)"}));
    }
    ASSERT_EQ(reports_.size(), 5u);
    EXPECT_EQ(reports_[4], "Disk full in module \"A.Row\" (1001 times in this run)");
    EXPECT_EQ(watch.Count(), 1006);   // the two counts as well
    EXPECT_EQ(watch.First(), "Disk full in module \"A.Row\"");

    // Once it has ended nothing is merged.
    Guarded("A.Row", [] { throw EWriteError("Disk full"); });
    EXPECT_EQ(reports_.size(), 6u);
    SetApplicationExceptionHandler(nullptr);
    TReportMerge merge("in this run");
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(Guarded("A.Row", [] { throw EWriteError("Disk full"); }), Exception);
}

TEST_F(UtilsTest, WorkerThreadWithoutApplicationCallsHandlerDirectly)
{
    if (QCoreApplication::instance())
        GTEST_SKIP() << "an application object exists in this process";
    std::thread::id handlerThread;
    RecordReports();
    SetApplicationExceptionHandler([&](const Exception& e) {
        handlerThread = std::this_thread::get_id();
        reports_.push_back(e.Message);
    });
    std::thread::id workerThread;
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        Exception e("late");
        FormatExceptionText(e, "Worker.Run");
    });
    worker.join();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(handlerThread, workerThread);
    EXPECT_EQ(reports_[0], "late in module \"Worker.Run\"");
}

TEST_F(UtilsTest, WorkerThreadReportReachesHandlerOnMainThread)
{
    std::unique_ptr<QCoreApplication> ownApp;
    static int argc = 1;
    static char arg0[] = "test_objects";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    std::atomic<int> calls{0};
    bool onMainThread = false;
    std::string text;
    SetApplicationExceptionHandler([&](const Exception& e) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        text = e.Message;
        ++calls;
    });

    bool workerReturned = false;
    std::thread worker([&] {
        std::string message = "Card lost";
        Exception e(message);
        FormatExceptionText(e, "Card.Thread");   // queued, no exception here
        e.Message = "changed afterwards";         // the report keeps its copy
        workerReturned = true;
    });
    worker.join();
    EXPECT_TRUE(workerReturned);
    EXPECT_EQ(calls.load(), 0);   // not yet: the main thread has not run events

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(calls.load(), 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(text, "Card lost in module \"Card.Thread\"");
    SetApplicationExceptionHandler(nullptr);
}

// ---- numbers and texts -----------------------------------------------------

TEST_F(UtilsTest, ChangeCommaUsesTheLocaleSeparator)
{
    struct Case { char sep; const char* in; const char* out; };
    const Case cases[] = {
        {'.', "1,5", "1.5"}, {'.', "1.5", "1.5"}, {'.', "1.000,5", "1.000.5"}, {'.', "", ""},
        {',', "1,5", "1,5"}, {',', "1.5", "1,5"}, {',', "-2.5e3", "-2,5e3"}, {',', "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        SetDecimalSeparator(c.sep);
        EXPECT_EQ(ChangeComma(c.in), c.out);
    }
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        EXPECT_EQ(StrToFloat(ChangeComma("1,5")), 1.5L);
        EXPECT_EQ(StrToFloat(ChangeComma("1.5")), 1.5L);
        EXPECT_THROW(StrToFloat(ChangeComma("1.000,5")), EConvertError);
    }
}

TEST_F(UtilsTest, ATypedNumberTakesAPointOrACommaWhateverTheLocale)
{
    struct Case { const char* in; bool ok; double v; };
    const Case cases[] = {
        {"1,5", true, 1.5}, {"1.5", true, 1.5}, {"-0,25", true, -0.25}, {"1e3", true, 1000.0},
        {" 2,5 ", true, 2.5}, {"abc", false, 0}, {"", false, 0}, {"1.000,5", false, 0}, {"1e400", false, 0},
    };
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.in) + " with " + sep);
            double v = -7.0;
            EXPECT_EQ(ReadTypedNumber(c.in, v), c.ok);
            EXPECT_EQ(v, c.ok ? c.v : -7.0);
        }
    }
}

TEST_F(UtilsTest, FloatToStrConstChoosesFormatByMagnitude)
{
    struct Case { double x; int digits; TFloatFormat fmt; int precision; };
    const auto G = TFloatFormat::ffGeneral;
    const auto E = TFloatFormat::ffExponent;
    const Case cases[] = {
        {123.456, 3, G, 3},     // D = -0.91: plain general
        {-123.456, 3, G, 3},
        {1234.5, 3, G, 5},      // D = 0.09: two more digits
        {99999.0, 3, G, 5},     // D just below 2
        {100000.0, 3, G, 3},    // D = 2: back to plain general
        {0.00123, 3, E, 3},     // Trunc(-2.91) + 3 - 1 = 0
        {0.0123, 3, G, 3},      // Trunc(-1.91) + 3 - 1 = 1
        {-0.0123, 3, G, 3},
        {0.5, 2, G, 2},
        {1e-7, 3, G, 3},        // below the small band
        {12.345, 1, G, 3},
    };
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << " sep " << sep);
            EXPECT_EQ(FloatToStrConst(c.x, c.digits), FloatToStrF(c.x, c.fmt, c.precision, 0));
        }
    }
    SetDecimalSeparator('.');
    EXPECT_EQ(FloatToStrConst(0.0, 3), "0");
    EXPECT_EQ(FloatToStrConst(123.456, 3), "123");
    EXPECT_EQ(FloatToStrConst(1234.5, 3), "1234.5");
    EXPECT_EQ(FloatToStrConst(0.0123, 3), "0.0123");
    EXPECT_EQ(FloatToStrConst(0.00123, 3), "1.23E-3");
    EXPECT_EQ(FloatToStrConst(1e-7, 3), "1E-7");
    SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStrConst(0.0, 3), "0");
    EXPECT_EQ(FloatToStrConst(1234.5, 3), "1234,5");
    EXPECT_EQ(FloatToStrConst(0.0123, 3), "0,0123");
    EXPECT_EQ(FloatToStrConst(0.00123, 3), "1,23E-3");
}

TEST_F(UtilsTest, HexStrToInt)
{
    struct Case { const char* in; int32_t value; };
    const Case cases[] = {
        {"", 0}, {"0", 0}, {"1f", 31}, {"1F", 31}, {"FE", 254}, {"aBc", 2748},
        {"7FFFFFFF", 2147483647}, {"FFFFFFFF", -1}, {"00010", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HexStrToInt(c.in), c.value);
    }
    for (const char* bad : {"G1", "1 ", "-1", "0x1", "$1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(HexStrToInt(bad), EConvertError);
    }
    try {
        HexStrToInt("G1");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'G' is not a valid integer value");
    }
}

TEST_F(UtilsTest, CutFileExtension)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"name", "name"},
        {"a.b.c", "a.b"},
        {"file.KVd", "file"},
        {"dir.x\\file.ext", "dir.x\\file"},
        {"dir.x/file.ext", "dir.x/file"},
        {"dir.x\\file", "dir.x\\file"},   // the point belongs to the folder
        {"dir.x/file", "dir.x/file"},
        {"file.", "file"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CutFileExtension(c.in), c.out);
    }
}

TEST_F(UtilsTest, TimeToHMS)
{
    EXPECT_EQ(TimeToHMS(EncodeTime(1, 2, 3, 400)), "01:02:03");
    EXPECT_EQ(TimeToHMS(EncodeDate(2021, 6, 30) + EncodeTime(23, 59, 58, 0)), "23:59:58");
    EXPECT_EQ(TimeToHMS(0.0), "00:00:00");
    EXPECT_EQ(TimeToHMS(45000.5), "12:00:00");
}

// ---- text fields -----------------------------------------------------------

TEST_F(UtilsTest, FixedWidthFieldIsExactlyNBytes)
{
    struct Case { const char* text; int32_t n; std::string bytes; };
    const Case cases[] = {
        {"ABC", 5, std::string("ABC\0\0", 5)},
        {"ABCDEF", 4, "ABCD"},
        {"", 3, std::string(3, '\0')},
        {"ABC", 0, ""},
        {"\xC3\xA4x", 3, std::string("\xE4x\0", 3)},   // one byte on disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TMemoryStream64 m;
        WriteStringToStream(m, c.text, c.n);
        EXPECT_EQ(Bytes(m), c.bytes);
    }
}

TEST_F(UtilsTest, FixedWidthFieldReaderKeepsNonZeroBytes)
{
    struct Case { std::string bytes; int32_t n; const char* text; };
    const Case cases[] = {
        {std::string("A\0B\0", 4), 4, "AB"},
        {std::string("\0\0XY", 4), 4, "XY"},
        {std::string("\xE4\0", 2), 2, "\xC3\xA4"},
        {std::string("ABCDEF"), 3, "ABC"},
    };
    for (const Case& c : cases) {
        TMemoryStream64 m;
        m.Write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        m.SetPosition(0);
        std::string s = "old";
        ReadStringFromStream(m, s, c.n);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(m.GetPosition(), c.n);
    }
}

TEST_F(UtilsTest, FixedWidthFieldFailuresAreReportedUnderTheirNames)
{
    TMemoryStream64 m;
    try {
        WriteStringToStream(m, "x", 10001);
        FAIL() << "wide field accepted";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("in module \"Utils.WriteStringToStream\""), std::string::npos);
    }
    EXPECT_EQ(m.Size(), 0);

    m.Write("AB", 2);
    m.SetPosition(0);
    RecordReports();
    std::string s = "old";
    // The reader raises, named; the operation's boundary reports it.
    Guarded("Test.Read", [&] { ReadStringFromStream(m, s, 4); });   // the stream ends early
    Guarded("Test.Read", [&] { ReadStringFromStream(m, s, 10001); });
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_NE(reports_[0].find(" in module \"Utils.ReadStringFromStream\""), std::string::npos);
    EXPECT_NE(reports_[1].find(" in module \"Utils.ReadStringFromStream\""), std::string::npos);
    EXPECT_EQ(s, "");
}

TEST_F(UtilsTest, LengthPrefixedTextGolden)
{
    TMemoryStream64 m;
    WriteStringToStreamD(m, "Hello");
    WriteStringToStreamD(m, "");
    WriteStringToStreamD(m, "\xC3\xA4");
    EXPECT_EQ(Bytes(m), std::string("\x05\x00\x00\x00Hello"
                                    "\x00\x00\x00\x00"
                                    "\x01\x00\x00\x00\xE4",
                                    9 + 4 + 5));
    m.SetPosition(0);
    std::string a, b, c;
    ReadStringFromStreamD(m, a);
    ReadStringFromStreamD(m, b);
    ReadStringFromStreamD(m, c);
    EXPECT_EQ(a, "Hello");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "\xC3\xA4");
}

TEST_F(UtilsTest, LengthPrefixedWriterCutsAt1000Characters)
{
    TMemoryStream64 m;
    WriteStringToStreamD(m, std::string(1500, 'z'));
    ASSERT_EQ(m.Size(), 4 + 1000);
    int32_t len = 0;
    std::memcpy(&len, m.Memory(), 4);
    EXPECT_EQ(len, 1000);
}

TEST_F(UtilsTest, LengthPrefixedReaderChecksLengthBeforeReading)
{
    auto streamWith = [](int32_t len, int32_t payload) {
        auto m = std::make_unique<TMemoryStream64>();
        m->WriteValue(len);
        std::string bytes(static_cast<size_t>(payload), 'q');
        m->Write(bytes.data(), payload);
        m->SetPosition(0);
        return m;
    };
    {
        auto m = streamWith(10000, 10000);
        std::string s;
        ReadStringFromStreamD(*m, s);
        EXPECT_EQ(s.size(), 10000u);
    }
    struct Bad { int32_t len; int32_t payload; };
    const Bad bad[] = {{10001, 10001}, {-1, 10}, {100, 10}, {0x7FFFFFFF, 0}};
    RecordReports();
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.len);
        auto m = streamWith(b.len, b.payload);
        std::string s = "old";
        Guarded("Test.Read", [&] { ReadStringFromStreamD(*m, s); });
        EXPECT_EQ(s, "");
    }
    ASSERT_EQ(reports_.size(), 4u);
    EXPECT_EQ(reports_[2], "Invalid text length 100 in stream in module \"Utils.WriteStringToStreamD\"");

    SetApplicationExceptionHandler(nullptr);
    auto m = streamWith(100, 10);
    std::string s;
    EXPECT_THROW(ReadStringFromStreamD(*m, s), Exception);
    TMemoryStream64 empty;   // not even a length
    EXPECT_THROW(ReadStringFromStreamD(empty, s), Exception);
}

// ---- date-time conversions -------------------------------------------------

// Seconds since 1970 of a local date-time, from the C library's own rules.
int64_t LibcUnixSeconds(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

TEST_F(UtilsTest, UnixSecondsFollowTheOffsetAtThatDate)
{
    struct Case { int y, mo, d, h, mi, s; };
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0}, {2021, 1, 15, 10, 30, 5}, {2021, 7, 15, 10, 30, 5},
        {2000, 2, 29, 23, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d);
        const TDateTime t = EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s, 0);
        const int64_t expected = LibcUnixSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(DateTimeToUnixSeconds(t), expected);
        EXPECT_EQ(DateTimeToUnixSeconds(t + EncodeTime(0, 0, 0, 999)), expected);   // ms dropped
        EXPECT_DOUBLE_EQ(DateTimeToUnixTime(t + EncodeTime(0, 0, 0, 250)), expected + 0.25);
    }
}

// Runs the body with TZ set, restoring the previous zone afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(UtilsTest, UnixSecondsUseSummerAndWinterOffsets)
{
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "no time-zone data";
    ScopedTimeZone zone("Europe/Berlin");
    // 10:30:05 local is 08:30:05 UTC in summer and 09:30:05 UTC in winter.
    EXPECT_EQ(DateTimeToUnixSeconds(EncodeDate(2021, 7, 15) + EncodeTime(10, 30, 5, 0)), 1626337805);
    EXPECT_EQ(DateTimeToUnixSeconds(EncodeDate(2021, 1, 15) + EncodeTime(10, 30, 5, 0)), 1610703005);
    EXPECT_DOUBLE_EQ(DateTimeToUnixTime(EncodeDate(2021, 7, 15) + EncodeTime(10, 30, 5, 500)),
                     1626337805.5);
}

TEST_F(UtilsTest, MatlabAndDiademDates)
{
    // MATLAB: datenum(1970, 1, 1) is 719529.
    EXPECT_DOUBLE_EQ(DateTimeToMatlabDate(EncodeDate(1970, 1, 1)), 719529.0);
    EXPECT_DOUBLE_EQ(DateTimeToMatlabDate(EncodeDate(2000, 1, 1) + 0.5), 730486.5);
    // Day 25569 (1970-01-01) + 693958 days, 06:00:01.5.
    const TDateTime t = EncodeDate(1970, 1, 1) + EncodeTime(6, 0, 1, 500);
    EXPECT_DOUBLE_EQ(DateTimeToDiademTime(t), 719527.0 * 86400.0 + 6 * 3600 + 1.5);
}

// ---- clock -----------------------------------------------------------------

TEST_F(UtilsTest, PerfCounterOverInjectedClock)
{
    int64_t now = 123456789;
    SetClockSource({[&] { return now; }, 10000000});
    EXPECT_EQ(ReadPerfCounter(), 123456789);
    now = 5;
    EXPECT_EQ(ReadPerfCounter(), 5);
    EXPECT_DOUBLE_EQ(PerfCounterToTime(2500000), 250.0);
    EXPECT_DOUBLE_EQ(PerfCounterToTime(25), 0.0025);
    ResetClockSource();
    const int64_t a = ReadPerfCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed = PerfCounterToTime(ReadPerfCounter() - a);
    EXPECT_GE(elapsed, 19.0);
}

// ---- tone ------------------------------------------------------------------

TEST_F(UtilsTest, BeepToneBlocksForItsDuration)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    BeepTone(200, 60);
    EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(60));
    for (int d : {0, -5}) {
        t0 = clock::now();
        BeepTone(200, d);   // no endless tone
        EXPECT_LT(clock::now() - t0, std::chrono::seconds(2));
    }
}

// ---- folders ---------------------------------------------------------------

class DelTreeTest : public UtilsTest {
protected:
    void SetUp() override
    {
        UtilsTest::SetUp();
        char tmpl[] = "/tmp/kv_deltree_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
    }
    void TearDown() override
    {
        for (const fs::path& p : immutable_)
            SetImmutable(p, false);
        std::error_code ec;
        fs::remove_all(base_, ec);
        UtilsTest::TearDown();
    }
    static void Touch(const fs::path& p, const std::string& text = "x")
    {
        std::ofstream(p) << text;
    }
    static bool SetImmutable(const fs::path& p, bool on)
    {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    // Makes p unremovable (immutable) or skips the test where that is impossible.
    bool MakeUnremovable(const fs::path& p)
    {
        if (!SetImmutable(p, true))
            return false;
        immutable_.push_back(p);
        return true;
    }
    fs::path base_;
    std::vector<fs::path> immutable_;
};

TEST_F(DelTreeTest, RemovesTreeButNeverFollowsLinks)
{
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside / "deep");
    Touch(outside / "keep.txt");
    Touch(outside / "deep" / "keep2.txt");

    const fs::path root = base_ / "root";
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / "empty");
    Touch(root / "a" / "b" / "c" / "f1");
    Touch(root / "a" / "f2");
    Touch(root / ".hidden");
    Touch(root / "file.KVd");
    fs::create_directory_symlink(outside, root / "dirlink");
    fs::create_directory_symlink(outside, root / "a" / "dirlink2");
    fs::create_symlink(outside / "keep.txt", root / "filelink");
    fs::create_symlink(base_ / "nowhere", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    EXPECT_TRUE(DelTree(root.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "deep" / "keep2.txt"));
}

TEST_F(DelTreeTest, LinkGivenAsTheTreeIsRemovedAsALink)
{
    const fs::path outside = base_ / "outside";
    fs::create_directories(outside);
    Touch(outside / "keep.txt");
    const fs::path link = base_ / "link";
    fs::create_directory_symlink(outside, link);
    EXPECT_TRUE(DelTree(link.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(DelTreeTest, NoFolderGivesFalseAndTouchesNothing)
{
    const fs::path file = base_ / "plain.txt";
    Touch(file, "data");
    EXPECT_FALSE(DelTree(file.string()));   // gives up after its attempts
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(DelTree((base_ / "missing").string()));
}

TEST_F(DelTreeTest, UnremovableContentGivesFalse)
{
    const fs::path root = base_ / "root";
    fs::create_directories(root / "sub");
    Touch(root / "sub" / "locked");
    Touch(root / "other");
    if (!MakeUnremovable(root / "sub" / "locked"))
        GTEST_SKIP() << "cannot make a file immutable here";
    EXPECT_FALSE(DelTree(root.string()));
    EXPECT_TRUE(fs::exists(root / "sub" / "locked"));
}

TEST_F(DelTreeTest, UnremovableFolderEndsAfterBoundedAttempts)
{
    const fs::path root = base_ / "stuck";
    fs::create_directories(root);
    if (!MakeUnremovable(root))
        GTEST_SKIP() << "cannot make a folder immutable here";
    EXPECT_FALSE(DelTree(root.string()));
    EXPECT_TRUE(fs::exists(root));
}

// ---- band drawing ----------------------------------------------------------

class ThickYLineTest : public UtilsTest {
protected:
    static constexpr TColor kPen = 0x000000FF;     // red
    static constexpr TColor kBrush = 0x00FF0000;   // blue
    static constexpr TColor kBack = 0x00FFFFFF;
    void SetUp() override
    {
        UtilsTest::SetUp();
        Reset();
    }
    void Reset()
    {
        image_ = QImage(40, 40, QImage::Format_RGB32);
        image_.fill(Qt::white);
        canvas_ = std::make_unique<TCanvas>(&image_);
        canvas_->PenColor = kPen;
        canvas_->BrushColor = kBrush;
        canvas_->BrushStyle = TBrushStyle::bsSolid;
    }
    // Rows set in column x, top to bottom.
    std::vector<int> SetRows(int x)
    {
        canvas_.reset();   // finish painting
        std::vector<int> rows;
        for (int y = 0; y < image_.height(); ++y)
            if (FromQColor(image_.pixelColor(x, y)) != kBack)
                rows.push_back(y);
        return rows;
    }
    static std::vector<int> Range(int a, int b)
    {
        std::vector<int> r;
        for (int y = a; y <= b; ++y)
            r.push_back(y);
        return r;
    }
    QImage image_;
    std::unique_ptr<TCanvas> canvas_;
};

TEST_F(ThickYLineTest, SameColumnDrawsNothing)
{
    ThickYLine(*canvas_, 10, 5, 8, 10, 12, 14);
    for (int x = 0; x < 40; ++x)
        EXPECT_TRUE(SetRows(x).empty()) << x;
}

TEST_F(ThickYLineTest, NeighbourColumnStrokeCoversBothRanges)
{
    struct Case { int y1a, y1b, y2a, y2b; int lo, hi; };
    const Case cases[] = {
        {5, 8, 12, 12, 5, 12},   // single point at the end still shows
        {5, 8, 12, 15, 5, 14},   // end pixel left out
        {20, 25, 3, 6, 3, 25},
        {10, 10, 10, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y1a << "," << c.y1b << "," << c.y2a << "," << c.y2b);
        Reset();
        ThickYLine(*canvas_, 10, c.y1a, c.y1b, 11, c.y2a, c.y2b);
        const std::vector<int> rows = SetRows(11);
        EXPECT_EQ(rows, Range(c.lo, c.hi));
        EXPECT_TRUE(SetRows(10).empty());
    }
}

TEST_F(ThickYLineTest, WiderGapFillsPolygonWithTheBrush)
{
    ThickYLine(*canvas_, 5, 10, 20, 30, 14, 26);
    canvas_.reset();
    EXPECT_EQ(FromQColor(image_.pixelColor(17, 17)), kBrush);   // inside
    EXPECT_EQ(FromQColor(image_.pixelColor(5, 15)), kPen);      // left edge
    EXPECT_EQ(FromQColor(image_.pixelColor(17, 5)), kBack);     // above the band
    EXPECT_EQ(FromQColor(image_.pixelColor(17, 30)), kBack);    // below the band
}

// ---- grid steps ------------------------------------------------------------

TEST_F(UtilsTest, CalcGridStepFitsRangeToDivisions)
{
    struct Case { int count; double a, b; double step, first, last; };
    const Case cases[] = {
        {10, 9.3, -0.2, 1.0, 0.0, 10.0},    // S = 0.95 -> 9.5 e-1 -> mantissa 10
        {10, 0.95, 0.12, 0.1, 0.1, 1.1},
        {10, 0.0, 10.0, 1.0, 0.0, 10.0},    // S = 1 -> 1
        {10, 0.0, 12.0, 2.0, 0.0, 20.0},    // S = 1.2 -> 2
        {10, 5.0, -5.0, 1.0, -5.0, 5.0},
        {10, -4.3, 0.0, 0.5, -4.0, 1.0},    // Lo moved toward zero
        {4, 100.0, 2100.0, 500.0, 0.0, 2000.0},
        {10, 1e6, 0.0, 1e5, 0.0, 1e6},
        // Zero width counts as 0.001; in single precision 0.001 / 10
        // normalises to just above 1, so the mantissa is 2.
        {10, 5.0, 5.0, 2e-4, 5.0, 5.002},
        {10, -3.0, -3.0, 2e-4, -3.0, -2.998},
        {10, 7.0, 7.0004, 2e-4, 7.0, 7.002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.a << " " << c.b);
        double a = c.a, b = c.b;
        const double step = CalcGridStep(c.count, a, b);
        const double tol = 1e-6 * std::max(1.0, std::fabs(c.last));
        EXPECT_NEAR(step, c.step, 1e-6 * c.step);
        EXPECT_NEAR(b, c.first, tol);
        EXPECT_NEAR(a, c.last, tol);
        EXPECT_EQ(static_cast<float>(b), b);   // single precision values
    }
}

TEST_F(UtilsTest, CalcGridStepRefusesRangesItCannotFit)
{
    double a = 1.0, b = 0.0;
    EXPECT_THROW(CalcGridStep(0, a, b), EMathError);
    EXPECT_THROW(CalcGridStep(-3, a, b), EMathError);
    const double inf = HUGE_VAL;
    for (double bad : {std::nan(""), inf, -inf, 1e300}) {
        double x = bad, y = 0.0;
        EXPECT_THROW(CalcGridStep(10, x, y), EMathError) << bad;
        x = 0.0;
        y = bad;
        EXPECT_THROW(CalcGridStep(10, x, y), EMathError) << bad;
    }
}

} // namespace
} // namespace kv
