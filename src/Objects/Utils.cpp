#include "Objects/Utils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>


#include "Objects/Streams.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/Speaker.h"
#include "platform/Thread.h"
#include "platform/Codec.h"
#include "platform/SysUtils.h"

namespace kv {

// ---- error reporting -------------------------------------------------------

namespace {

std::mutex gHandlerMutex;
std::shared_ptr<const TExceptionHandler> gHandler;

std::shared_ptr<const TExceptionHandler> CurrentHandler()
{
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    return gHandler;
}

thread_local TReportWatch* tWatch = nullptr;
thread_local TReportMerge* tMerge = nullptr;

// Runs the handler on the main thread. A worker thread only queues the report
// (with its own copy of the text) and goes on, as the caller expects.
void DispatchReport(const Exception& e)
{
    if (tWatch)
        tWatch->Note(e.Message);
    auto handler = CurrentHandler();
    if (!handler)
        throw Exception(e.Message);
    if (tMerge && tMerge->Repeat(e.Message))
        return;

    if (!IsMainThread()) {
        std::string message = e.Message;
        // Our own main-thread queue, not a queued Qt call: the hand-over runs
        // under one mutex that the thread tools can see.
        QueueOnMainThread([message]() {
            // The handler may have been replaced or removed meanwhile.
            auto h = CurrentHandler();
            if (!h) {
                std::fprintf(stderr, "%s\n", message.c_str());
                return;
            }
            try {
                (*h)(Exception(message));
            } catch (const std::exception& x) {
                // Nothing may leave an event handler.
                std::fprintf(stderr, "%s\n", x.what());
            } catch (...) {
                std::fprintf(stderr, "Unknown exception\n");
            }
        });
        return;
    }
    (*handler)(e);
}

std::string ModuleSuffix(const std::string& logName)
{
    return " in module \"" + logName + "\"";
}

} // namespace

TReportWatch::TReportWatch() : outer_(tWatch) { tWatch = this; }

TReportWatch::~TReportWatch() { tWatch = outer_; }

void TReportWatch::Note(const std::string& message)
{
    if (count_++ == 0)
        first_ = message;
}

TReportMerge::TReportMerge(std::string scope) : outer_(tMerge), scope_(std::move(scope)) { tMerge = this; }

TReportMerge::~TReportMerge()
{
    tMerge = outer_;
    for (const auto& [text, count] : texts_) {
        if (count < 2)
            continue;
        const std::string line = text + " (" + std::to_string(count) + " times " + scope_ + ")";
        try {
            DispatchReport(Exception(line));
        } catch (...) {
            // No handler any more: nothing may leave a destructor, so stderr.
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
}

bool TReportMerge::Repeat(const std::string& message)
{
    const auto [it, first] = index_.try_emplace(message, texts_.size());
    if (first) {
        texts_.emplace_back(message, 1);
        return false;
    }
    ++texts_[it->second].second;
    return true;
}

void SetApplicationExceptionHandler(TExceptionHandler handler)
{
    std::shared_ptr<const TExceptionHandler> h;
    if (handler)
        h = std::make_shared<const TExceptionHandler>(std::move(handler));
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    gHandler = std::move(h);
}

bool HasApplicationExceptionHandler()
{
    return CurrentHandler() != nullptr;
}

void FormatExceptionText(Exception& e, const std::string& logName)
{
    // Plain concatenation: a '%' in the message stays literal.
    e.Message += ModuleSuffix(logName);
    e.InModule = true;
    DispatchReport(e);
}

void FormatExceptionText(const std::exception& e, const std::string& logName)
{
    Exception extended(std::string(e.what()) + ModuleSuffix(logName));
    DispatchReport(extended);
}

void ReportCurrentException(const std::string& logName)
{
    std::exception_ptr current = std::current_exception();
    if (!current) {
        Exception unknown("Unknown exception");
        FormatExceptionText(unknown, logName);
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (Exception& e) {
        // Named where it failed: the report carries that name alone.
        if (e.InModule)
            DispatchReport(e);
        else
            FormatExceptionText(e, logName);
    } catch (const std::exception& e) {
        FormatExceptionText(e, logName);
    } catch (...) {
        Exception unknown("Unknown exception");
        FormatExceptionText(unknown, logName);
    }
}

void RaiseWithLogName(std::string_view logName)
{
    try {
        throw;
    } catch (Exception& e) {
        if (!e.InModule) {
            e.Message += ModuleSuffix(std::string(logName));
            e.InModule = true;
        }
        throw;
    } catch (const std::exception& e) {
        Exception named(std::string(e.what()) + ModuleSuffix(std::string(logName)));
        named.InModule = true;
        throw named;
    } catch (...) {
        Exception named("Unknown exception" + ModuleSuffix(std::string(logName)));
        named.InModule = true;
        throw named;
    }
}

void HandleUncaughtException()
{
    std::string text = "Unknown exception";
    if (std::exception_ptr current = std::current_exception()) try {
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        text = e.Message;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        // Not one of ours: reported below as "Unknown exception".
    }
    if (!CurrentHandler()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    try {
        DispatchReport(Exception(text));
    } catch (...) {
        // The handler failed: nothing may leave an event handler, so stderr.
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// ---- numbers and texts -----------------------------------------------------

std::string ChangeComma(const std::string& s)
{
    const char sep = DecimalSeparator();
    std::string result = s;
    for (char& c : result)
        if (c == '.' || c == ',')
            c = sep;
    return result;
}

bool ReadTypedNumber(const std::string& text, long double& value)
{
    long double v = 0;
    if (!TryStrToFloat(ChangeComma(Trim(text)), v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ReadTypedNumber(const std::string& text, double& value)
{
    long double v = 0;
    if (!ReadTypedNumber(text, v) || !std::isfinite(static_cast<double>(v)))
        return false;
    value = static_cast<double>(v);
    return true;
}

std::string FloatToStrConst(double x, int digits)
{
    if (x == 0.0)
        return "0";
    const long double l = std::log10(std::fabs(static_cast<long double>(x)));
    const long double d = l - digits;
    if (d >= -0.0001L && d < 2.0L)
        return FloatToStrF(x, TFloatFormat::ffGeneral, digits + 2, 0);
    if (l > -6.0L && l < -0.0001L) {
        if (Trunc(l) + digits - 1 > 0)
            return FloatToStrF(x, TFloatFormat::ffGeneral, digits, 0);
        return FloatToStrF(x, TFloatFormat::ffExponent, digits, 0);
    }
    return FloatToStrF(x, TFloatFormat::ffGeneral, digits, 0);
}

int32_t HexStrToInt(const std::string& s)
{
    // Unsigned arithmetic: an over-long text wraps like a 32-bit register
    // instead of overflowing.
    uint32_t value = 0;
    for (char c : s) {
        uint32_t digit;
        if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else
            throw EConvertError("'" + std::string(1, c) + "' is not a valid integer value");
        value = value * 16u + digit;
    }
    return static_cast<int32_t>(value);
}

std::string CutFileExtension(const std::string& s)
{
    // A point inside a folder name is no extension: only a point after the
    // last path separator counts.
    const size_t dot = s.find_last_of('.');
    if (dot == std::string::npos)
        return s;
    const size_t sep = s.find_last_of("\\/");
    if (sep != std::string::npos && sep > dot)
        return s;
    return s.substr(0, dot);
}

std::string TimeToHMS(TDateTime t)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    DecodeTime(t, h, m, sec, ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", h, m, sec);
    return buf;
}

// ---- text fields -----------------------------------------------------------

namespace {

// Widest fixed field accepted; the program's fields are a few dozen bytes.
constexpr int32_t kMaxFixedField = 10000;
// Longest text the length-prefixed writer puts out and the reader accepts.
constexpr int32_t kMaxWrittenTextD = 1000;
constexpr int32_t kMaxReadTextD = 10000;

} // namespace

void WriteStringToStream(TStream64& stream, const std::string& s, int32_t n)
{
    WithLogName("Utils.WriteStringToStream", [&] {
        if (n < 0 || n > kMaxFixedField)
            throw EWriteError("Invalid text field width " + std::to_string(n));
        std::string field = Utf8ToCp1252(s);
        field.resize(static_cast<size_t>(n), '\0');
        if (n > 0)
            stream.WriteBuffer(field.data(), n);
    });
}

void ReadStringFromStream(TStream64& stream, std::string& s, int32_t n)
{
    s.clear();
    WithLogName("Utils.ReadStringFromStream", [&] {
        if (n < 0 || n > kMaxFixedField)
            throw EReadError("Invalid text field width " + std::to_string(n));
        std::string field(static_cast<size_t>(n), '\0');
        if (n > 0)
            stream.ReadBuffer(field.data(), n);
        field.erase(std::remove(field.begin(), field.end(), '\0'), field.end());
        s = Cp1252ToUtf8(field);
    });
}

void WriteStringToStreamD(TStream64& stream, const std::string& s)
{
    WithLogName("Utils.WriteStringToStreamD", [&] {
        std::string text = Utf8ToCp1252(s);
        if (text.size() > static_cast<size_t>(kMaxWrittenTextD))
            text.resize(kMaxWrittenTextD);
        const int32_t len = static_cast<int32_t>(text.size());
        stream.WriteValue(len);
        if (len > 0)
            stream.WriteBuffer(text.data(), len);
    });
}

void ReadStringFromStreamD(TStream64& stream, std::string& s)
{
    s.clear();
    // The reader's failures carry its writer's name.
    WithLogName("Utils.WriteStringToStreamD", [&] {
        int32_t len = 0;
        stream.ReadBuffer(&len, sizeof len);
        if (len < 0 || len > kMaxReadTextD || len > stream.Remaining())
            throw EReadError("Invalid text length " + std::to_string(len) + " in stream");
        std::string text(static_cast<size_t>(len), '\0');
        if (len > 0)
            stream.ReadBuffer(text.data(), len);
        s = Cp1252ToUtf8(text);
    });
}

// ---- date-time conversions -------------------------------------------------

namespace {

// Seconds from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochOffset = 2209161600LL;

} // namespace

int64_t DateTimeToUnixSeconds(TDateTime t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(t, h, m, s, ms);
    // The offset in force at that date, daylight saving included.
    const int64_t bias = TimeZoneBiasMinutes(t);
    return Trunc(t) * 86400 + h * 3600 + m * 60 + s - kUnixEpochOffset + bias * 60;
}

double DateTimeToUnixTime(TDateTime t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(t, h, m, s, ms);
    const int64_t bias = TimeZoneBiasMinutes(t);
    const double local = static_cast<double>(Trunc(t) * 86400 + h * 3600 + m * 60 + s) + ms / 1000.0;
    return local - static_cast<double>(kUnixEpochOffset) + static_cast<double>(bias * 60);
}

double DateTimeToMatlabDate(TDateTime t)
{
    // MATLAB counts 1899-12-30 as day 693960.
    return t + 693960.0;
}

double DateTimeToDiademTime(TDateTime t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(t, h, m, s, ms);
    return static_cast<double>((Trunc(t) + 693958) * 24 * 3600) +
           static_cast<double>((h * 60 + m) * 60 + s) + ms / 1000.0;
}

// ---- clock -----------------------------------------------------------------

int64_t ReadPerfCounter()
{
    return PerfCounterNow();
}

double PerfCounterToTime(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(PerfFrequency()) * 1000.0;
}

// ---- tones, folders --------------------------------------------------------

void BeepTone(int frequency, int durationMs)
{
    // The PC speaker through its input device. Where none can be opened the
    // terminal bell stands in, and the call still lasts as long as the tone
    // would. A tone without an end (a duration of 0 or less) is not started.
    if (frequency > 18 && durationMs > 0 && DeviceTone(FindToneDevice(), frequency, durationMs)) return;
    if (frequency > 18 && ::isatty(STDERR_FILENO) == 1) {
        const char bel = '\a';
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, &bel, 1);
    }
    if (durationMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

namespace {

constexpr int kMaxDelTreeAttempts = 10000;

bool DelTreeBody(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;

    // A link named as the tree is removed as a link: its target is not ours.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        return fs::remove(path, ec);

    int failures = 0;
    for (;;) {
        if (::rmdir(path.c_str()) == 0)
            return true;
        if (++failures > kMaxDelTreeAttempts)
            return false;

        std::vector<fs::path> entries;
        fs::directory_iterator it(path, ec);
        const fs::directory_iterator end;
        while (!ec && it != end) {
            entries.push_back(it->path());
            it.increment(ec);
        }

        for (const fs::path& entry : entries) {
            std::error_code sec;
            const fs::file_status st = fs::symlink_status(entry, sec);
            if (sec)
                continue;   // gone meanwhile
            if (fs::is_directory(st)) {
                if (::rmdir(entry.c_str()) != 0 && !DelTreeBody(entry))
                    return false;
            } else {
                // Files, links (never followed) and special files.
                std::error_code rec;
                fs::remove(entry, rec);
                if (rec)
                    return false;
            }
        }
    }
}

} // namespace

bool DelTree(const std::string& path)
{
    return DelTreeBody(std::filesystem::path(path));
}

// ---- drawing and grid ------------------------------------------------------

void ThickYLine(TCanvas& canvas, int x1, int y1a, int y1b, int x2, int y2a, int y2b)
{
    if (x2 == x1)
        return;
    if (x2 == x1 + 1) {
        // One column: the stroke covers both columns' ranges.
        canvas.MoveTo(x2, y1a);
        canvas.LineTo(x2, y1b);
        canvas.LineTo(x2, y2a);
        // LineTo leaves out its end pixel; one more keeps a single point.
        canvas.LineTo(x2, y2b == y2a ? y2a + 1 : y2b);
    } else {
        canvas.Polygon({{x1, y1a}, {x1, y1b}, {x2, y2b}, {x2, y2a}});
    }
}

double CalcGridStep(int count, double& a, double& b)
{
    if (count == 0)
        throw EZeroDivide("Floating point division by zero");
    if (count < 0)
        throw EInvalidOp("Invalid floating point operation");
    // A non-finite range would never normalise below.
    if (!std::isfinite(a) || !std::isfinite(b))
        throw EInvalidOp("Invalid floating point operation");
    // The values are held in single precision, as the axes keep them.
    if (std::fabs(a) > std::numeric_limits<float>::max() ||
        std::fabs(b) > std::numeric_limits<float>::max())
        throw EOverflow("Floating point overflow");
    const float lo = static_cast<float>(std::min(a, b));
    const float hi = static_cast<float>(std::max(a, b));
    float r = std::fabs(hi - lo);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(r))
        throw EInvalidOp("Invalid floating point operation");
    if (r < 0.001f)
        r = 0.001f;

    float s = r / static_cast<float>(count);
    int e = 0;
    while (s >= 10.0f) {
        s = s / 10.0f;
        ++e;
    }
    while (s < 1.0f) {
        s = s * 10.0f;
        --e;
    }
    float mantissa;
    if (s <= 1.0f)
        mantissa = 1.0f;
    else if (s <= 2.0f)
        mantissa = 2.0f;
    else if (s <= 5.0f)
        mantissa = 5.0f;
    else
        mantissa = 10.0f;

    const float step = static_cast<float>(std::pow(10.0L, e) * mantissa);
    float first;
    if (lo < 0.0f)
        first = static_cast<float>(-Trunc(std::fabs(lo) / static_cast<long double>(step) + 0.001L) *
                                   static_cast<long double>(step));
    else
        first = static_cast<float>(Trunc(lo / static_cast<long double>(step)) *
                                   static_cast<long double>(step));

    b = first;
    a = static_cast<double>(static_cast<long double>(first) +
                            static_cast<long double>(count) * static_cast<long double>(step));
    return step;
}

} // namespace kv
