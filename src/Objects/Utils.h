#pragma once
// Routines every part of the program calls: the common error reporter,
// number texts, fixed-width and length-prefixed text fields, date-time
// conversions for the exporters, the performance-counter clock, tones,
// recursive folder deletion and two small drawing and scaling routines.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace kv {

class TStream64;
class TCanvas;

// ---- error reporting -------------------------------------------------------
// The application's exception handler (the main window installs it). It is
// always called on the main thread; a report from another thread is queued.
using TExceptionHandler = std::function<void(const Exception&)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
bool HasApplicationExceptionHandler();

// Extends the message with ` in module "<logName>"` and hands it to the
// application handler; without a handler raises a new Exception with the
// extended text. Pass the caught exception (kv::Exception or std::exception).
void FormatExceptionText(Exception& e, const std::string& logName);
void FormatExceptionText(const std::exception& e, const std::string& logName);
// The catch-all form for `catch (...)` blocks: reports the current exception,
// extended with logName unless a routine below already named it (InModule).
void ReportCurrentException(const std::string& logName);
// Raises the current exception again, named: a kv::Exception that carries
// no name yet gets ` in module "<logName>"` and InModule and goes on as the
// same object (its class kept); any other becomes an Exception with its text
// so named. For WithLogName.
[[noreturn]] void RaiseWithLogName(std::string_view logName);
// An exception that no routine of its own caught (it would leave an event
// handler): the current exception goes to the application handler with its
// text unchanged; without a handler the text is written to stderr.
void HandleUncaughtException();

// Watches the reports this thread makes while it lives (innermost watch
// only); they go on to the application handler as always. Used where a
// caller must know whether the steps it ran, which report their own
// failures and return, all went well.
class TReportWatch {
public:
    TReportWatch();
    ~TReportWatch();
    TReportWatch(const TReportWatch&) = delete;
    TReportWatch& operator=(const TReportWatch&) = delete;
    bool Reported() const { return count_ > 0; }
    int Count() const { return count_; }
    // The first report's text (with its module suffix).
    const std::string& First() const { return first_; }
    void Note(const std::string& message);

private:
    TReportWatch* outer_;
    int count_ = 0;
    std::string first_;
};

// While it lives, a report this thread makes with a text it has already
// passed on is counted instead of handed on again; when it ends, each text
// that came more than once is reported once more with its count and scope
// (" (557 times in this export)"). For a run in which one failure would
// otherwise be reported by every row. Watches still see every report; the
// innermost merge counts.
class TReportMerge {
public:
    explicit TReportMerge(std::string scope);
    ~TReportMerge();
    TReportMerge(const TReportMerge&) = delete;
    TReportMerge& operator=(const TReportMerge&) = delete;
    // True when message was passed on before (now counted).
    bool Repeat(const std::string& message);

private:
    TReportMerge* outer_;
    std::string scope_;
    // Each text passed on, in order, with how often it came.
    std::vector<std::pair<std::string, int>> texts_;
    std::unordered_map<std::string, size_t> index_;
};

// The one error path of an operation, at its boundary (a Qt slot or event
// handler, a thread's body, a dialog's run, the tick, a remote command, a
// destructor), for a body that leaves state to undo when it fails: runs
// body; on an exception onError runs first (the exception still current),
// then it is reported under logName and swallowed (or, with no handler,
// re-raised extended), as every reporting routine does. An exception that a
// routine below named (WithLogName) is reported with its own name.
// The name is taken as a view and made a string only for a report: these
// wrap handlers that run on every tick and paint, which must not allocate.
template <class F, class U>
void Guarded(std::string_view logName, F&& body, U&& onError)
{
    // A result would be dropped: an operation with one uses GuardedOr.
    static_assert(std::is_void_v<std::invoke_result_t<F&>>, "Guarded drops the result; use GuardedOr");
    try {
        body();
    } catch (...) {
        onError();
        ReportCurrentException(std::string(logName));
    }
}

// The same with nothing to undo.
template <class F>
void Guarded(std::string_view logName, F&& body)
{
    Guarded(logName, body, [] {});
}

// As Guarded, for an operation with a result: body's value, or after a
// reported exception the fallback.
template <class T, class F>
T GuardedOr(std::string_view logName, T fallback, F&& body)
{
    try {
        return body();
    } catch (...) {
        ReportCurrentException(std::string(logName));
    }
    return fallback;
}

// A routine inside an operation whose failure has a log name of its own:
// runs body and returns its value; an exception leaves it named with logName
// (RaiseWithLogName), so that the boundary reports it once, with the name of
// the routine where it failed, and the operation stops there. The innermost
// name stays: an exception named below passes unchanged.
template <class F>
decltype(auto) WithLogName(std::string_view logName, F&& body)
{
    try {
        return body();
    } catch (...) {
        RaiseWithLogName(logName);
    }
}

// Runs body from an event handler that has no reporter of its own: an
// exception goes to the application handler with its text unchanged. With
// onError, that runs first (a flag to clear, a log to end).
template <class F, class U>
void RunUncaught(F&& body, U&& onError)
{
    try {
        body();
    } catch (...) {
        onError();
        HandleUncaughtException();
    }
}

template <class F>
void RunUncaught(F&& body)
{
    RunUncaught(body, [] {});
}

// ---- numbers and texts -----------------------------------------------------
std::string ChangeComma(const std::string& s);
// The one rule for a number the user types: a point or a comma as decimal
// separator (ChangeComma), blanks around it ignored, an exponent allowed;
// false for a text that is no finite number (then Value stays).
bool ReadTypedNumber(const std::string& Text, long double& Value);
bool ReadTypedNumber(const std::string& Text, double& Value);
std::string FloatToStrConst(double x, int digits);
// Raises EConvertError for a character that is no hex digit.
int32_t HexStrToInt(const std::string& s);
std::string CutFileExtension(const std::string& s);
std::string TimeToHMS(TDateTime t);

// Fixed-width field: exactly n bytes, the text padded with zero bytes.
void WriteStringToStream(TStream64& stream, const std::string& s, int32_t n);
// Reads exactly n bytes; the text is every non-zero byte, in order.
void ReadStringFromStream(TStream64& stream, std::string& s, int32_t n);
// int32 length + characters; the writer takes up to 1000 characters (longer
// texts are cut), the reader up to 10000 (longer lengths raise EReadError).
void WriteStringToStreamD(TStream64& stream, const std::string& s);
void ReadStringFromStreamD(TStream64& stream, std::string& s);

// ---- date-time conversions -------------------------------------------------
int64_t DateTimeToUnixSeconds(TDateTime t);
double DateTimeToUnixTime(TDateTime t);
double DateTimeToMatlabDate(TDateTime t);
double DateTimeToDiademTime(TDateTime t);

// ---- clock -----------------------------------------------------------------
int64_t ReadPerfCounter();
double PerfCounterToTime(int64_t ticks);   // ms

// ---- tones, folders --------------------------------------------------------
// Sounds a tone on the PC speaker (the terminal bell where its device cannot
// be opened) and returns when it has ended.
void BeepTone(int frequency, int durationMs);
bool DelTree(const std::string& path);

// ---- drawing and grid ---------------------------------------------------
void ThickYLine(TCanvas& canvas, int x1, int y1a, int y1b, int x2, int y2a, int y2b);
// On return b holds the first grid value and a the last one; returns the step.
double CalcGridStep(int count, double& a, double& b);

} // namespace kv
