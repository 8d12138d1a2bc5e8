/*
 * Carries out the transactions of the module bus: a command is written, the received bytes gather
 * in RxBuffer, and the first reply that fits the command's form is moved to Answer. Text replies
 * and STX/ETX frames take the same path of PrepareToSend, WriteRS232, CollectReply and
 * NoteOutcome, and differ only in how a complete reply is recognised. The transaction holds
 * busMutex_ throughout; it is recursive because the inner steps lock it again. Answer is emptied
 * before sending, so an empty Answer afterwards means that no fitting reply came.
 */
#include "modules/bus/VoskModules.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "platform/Clock.h"
#include "platform/Exception.h"

namespace kv {

TBusUi DefaultBusUi()
{
    TBusUi ui;
    ui.MessageBox = [](const std::string& text, const std::string& caption) {
        std::cerr << caption << ": " << text << std::endl;
    };
    ui.ShowMessage = [](const std::string& text) { std::cerr << text << std::endl; };
    ui.ProcessMessages = [] {
        // Events are processed only on the application object's own thread. A call from another
        // thread, or without an application, does nothing.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents();
    };
    ui.Pause = [](int ms) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    ui.Beep = [](int frequency, int ms) { BeepTone(frequency, ms); };
    return ui;
}

TVoskModules::TVoskModules(void* owner)
    : Ui(DefaultBusUi()), owner_(owner), scratchRmx_(std::make_unique<TRmxModule>(this)),
      scratchAlgoDue_(std::make_unique<TAlgoDueModule>(this))
{
    // The current references start at the scratch modules, so they are not null before a caller
    // points them at records of its own.
    CurrentRmx = scratchRmx_.get();
    CurrentAlgoDue = scratchAlgoDue_.get();
}

TVoskModules::~TVoskModules()
{
    // The port is closed without taking busMutex_, so no other thread may still be using the
    // object.
    if (HasPortHandle())
        port_.Close();
}

// ---- text helpers ------------------------------------------------------------

std::string TVoskModules::ByteToHex2(uint8_t value) { return kv::ByteToHex2(value); }
// The kv:: prefix selects the free function; without it the name would find this member, which
// would call itself.
std::string TVoskModules::IntToHexN(int64_t value, int width) { return kv::IntToHexN(value, width); }
int TVoskModules::HexDigit(char c) { return kv::HexDigit(c); }
int32_t TVoskModules::HexField(const std::string& text, int position, int count)
{
    return kv::HexField(text, position, count);
}
std::string TVoskModules::SetDecimalSeparator(const std::string& text) { return SetDecimalSeparatorText(text); }

// ---- port ----------------------------------------------------------------------

void TVoskModules::OpenComPort()
{
    Guarded("VoskModules.OpenComPort", [&] {
        std::lock_guard lock(busMutex_);
        RxBuffer.clear();
        RxCount = 0;
        // This also holds after a failed open (state -1), where closing the port again does no
        // harm.
        if (HasPortHandle()) {
            port_.Close();
            handleState_ = 0;
        }
        devicePath_ = ComPortDevicePath(PortName);
        if (!port_.Open(devicePath_)) {
            // -1 differs from 0 in that HasPortHandle still answers true while PortOpen answers
            // false, so reads and writes treat the line as absent.
            handleState_ = -1;
            if (Ui.MessageBox)
                Ui.MessageBox(PortOpenFailureText(PortName, devicePath_, port_.ErrorText(), port_.ErrorCode()),
                              "Error");
            return;
        }
        handleState_ = 1;
        // A new open starts afresh: the next fault is reported again, and no late reply to a
        // command from before the open is waited for.
        lineFaultReported_ = false;
        lateKind_.clear();
        Busy = 0;
    });
}

void TVoskModules::CloseComPort()
{
    std::lock_guard lock(busMutex_);
    if (HasPortHandle())
        port_.Close();
    handleState_ = 0;
    Busy = 0;
}

void TVoskModules::LineFault(const std::string& text, const char* logName)
{
    // A dead line would otherwise report every command, many a second.
    if (lineFaultReported_)
        return;
    lineFaultReported_ = true;
    // The exception object only carries the text to the formatter and is not thrown, so the
    // running sequence goes on as if the module had stayed silent.
    EInOutError fault(text);
    FormatExceptionText(fault, logName);
}

void TVoskModules::WriteRS232(const std::string& bytes)
{
    Guarded("VoskModules.WriteRS232", [&] {
        std::lock_guard lock(busMutex_);
        if (!PortOpen() || bytes.empty())
            return;
        // 9600 baud moves about one byte per millisecond.
        const int limit = 1000 + 2 * static_cast<int>(std::min<size_t>(bytes.size(), 100000));
        if (port_.Write(bytes.data(), bytes.size(), limit)) {
            // Both counters feed StandInBehind. The received count restarts with each successful
            // write, so it covers only what came after that command.
            bytesWritten_ += bytes.size();
            receivedSinceCommand_ = 0;
        } else {
            LineFault("Write to " + PortName + " (" + devicePath_ + ") failed: " + port_.ErrorText(),
                      "VoskModules.WriteRS232");
        }
    });
}

void TVoskModules::readRS232() { ReadFor(TimeOut); }

void TVoskModules::ReadFor(int32_t waitMs)
{
    Guarded("VoskModules.readRS232", [&] {
        std::lock_guard lock(busMutex_);
        const int wait = waitMs > 0 ? waitMs : 0;
        // Sleeping for the whole wait keeps CollectReply from spinning. After a fault readFailed_
        // stays set until the next send clears it.
        if (!PortOpen() || readFailed_) {
            // No port, or a port that failed this wait: a silent line.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            return;
        }
        char buffer[kMaxRead];
        // The read returns as soon as something has arrived, so a reply can come in several
        // pieces; they are joined in RxBuffer.
        const int n = port_.ReadSome(buffer, sizeof buffer, wait);
        if (n < 0) {
            readFailed_ = true;
            LineFault("Read from " + PortName + " (" + devicePath_ + ") failed: " + port_.ErrorText(),
                      "VoskModules.readRS232");
            return;
        }
        if (n > 0) {
            // Received bytes show that the line works again, so the next fault may be reported.
            lineFaultReported_ = false;
            receivedSinceCommand_ += static_cast<uint64_t>(n);
            RxBuffer.append(buffer, static_cast<size_t>(n));
            // A line that never stops talking must not grow the buffer without
            // end; a reply is far shorter than what is kept.
            if (RxBuffer.size() > kMaxRxBuffer)
                RxBuffer.erase(0, RxBuffer.size() - kMaxRxBuffer);
            RxCount = static_cast<int32_t>(RxBuffer.size());
        }
    });
}

bool TVoskModules::TakeAnswer(std::string reply)
{
    // The reply is a copy of its own, so clearing the buffer cannot harm it. Bytes that followed
    // the reply are dropped as well.
    Answer = std::move(reply);
    Busy = 0;
    RxBuffer.clear();
    RxCount = 0;
    return true;
}

// Looks for a line that starts with a marker and ends with CR. In "x>!ACK\r" with a form that
// takes only "!ACK\r", the start at '>' is refused and the one at '!' is taken. Without a complete
// line the bytes stay for the next read.
bool TVoskModules::WaitForText(const TReplyForm& form)
{
    for (;;) {
        const size_t marker = RxBuffer.find_first_of("!?>");
        if (marker == std::string::npos)
            break;
        // The search starts at the marker, so a CR in the noise before it does not end the reply.
        const size_t cr = RxBuffer.find('\r', marker);
        if (cr == std::string::npos)
            break;
        // The reply may begin at any marker before the CR: bytes before it
        // are noise, but only when the rest has the command's form.
        for (size_t m = marker; m < cr; m = RxBuffer.find_first_of("!?>", m + 1)) {
            std::string candidate = RxBuffer.substr(m, cr - m + 1);
            if (!form.Fits || form.Fits(candidate))
                return TakeAnswer(std::move(candidate));
        }
        // No start in this line fits. It counts as one unfit reply however many markers it held,
        // and the search goes on behind its CR.
        ++UnfitReplies;
        RxBuffer.erase(0, cr + 1);
    }
    RxCount = static_cast<int32_t>(RxBuffer.size());
    return false;
}

bool TVoskModules::TakeFrame(const TReplyForm& form)
{
    size_t stx = RxBuffer.find(kSTX);
    while (stx != std::string::npos) {
        size_t etx = RxBuffer.find(kETX, stx + 1);
        // A frame has one more byte after ETX, so finding ETX is not enough: with ETX at index 5
        // the buffer must hold at least 7 bytes.
        if (etx == std::string::npos || etx + 1 >= RxBuffer.size())
            return false;   // not complete yet
        std::string candidate = RxBuffer.substr(stx, etx - stx + 2);
        if (CheckADFrame(candidate)) {
            if (!form.Fits || form.Fits(candidate))
                return TakeAnswer(std::move(candidate));
            // A good frame of another request: passed over whole.
            ++UnfitReplies;
            // The erase takes the byte after ETX too, and everything before the frame. The
            // positions have shifted, so the search starts again at the front.
            RxBuffer.erase(0, etx + 2);
            RxCount = static_cast<int32_t>(RxBuffer.size());
            stx = RxBuffer.find(kSTX);
            continue;
        }
        // A damaged frame is passed over; a good one may follow it.
        stx = RxBuffer.find(kSTX, stx + 1);
    }
    return false;
}

namespace {

using Clock = std::chrono::steady_clock;

int64_t ElapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

void TVoskModules::PrepareToSend(const TReplyForm& form, bool frame)
{
    // Only a command of the same kind waits here. If the last one ran out with a TimeOut of 120
    // and this one follows 50 ms later, up to 70 ms are spent listening before it is sent.
    if (!form.Kind.empty() && form.Kind == lateKind_) {
        const int64_t left =
            std::chrono::duration_cast<std::chrono::milliseconds>(lateUntil_ - Clock::now()).count();
        if (left > 0) {
            // The unanswered command's reply may still be on its way; it
            // would look like this one's. A fitting reply ends the wait early.
            RxBuffer.clear();
            if (frame)
                CollectReply([&] { return TakeFrame(form); }, static_cast<int32_t>(left), true);
            else
                CollectReply([&] { return WaitForText(form); }, static_cast<int32_t>(left), true);
            // The late reply was taken into Answer like any other and must not pass for the reply
            // to the command about to go out.
            Answer.clear();
        }
        lateKind_.clear();
    }
    // Whatever arrived before the command cannot answer it.
    if (PortOpen())
        port_.Flush(true, false);
    RxBuffer.clear();
    RxCount = 0;
    // The new command tries the port again even if the previous wait ended in a read fault.
    readFailed_ = false;
}

void TVoskModules::NoteOutcome(const TReplyForm& form)
{
    if (form.Kind.empty())
        return;
    // This relies on Answer having been emptied before the send. The late window starts now, after
    // the time-out: a TimeOut of 120 gives 120 ms, one of 3000 gives 1000 ms.
    if (Answer.empty()) {
        lateKind_ = form.Kind;
        // Long time-outs are the module's working time, not its reply time:
        // the wait for a late reply is held to a second.
        lateUntil_ = Clock::now() + std::chrono::milliseconds(std::clamp<int32_t>(TimeOut, 0, kMaxLateWait));
    } else if (lateKind_ == form.Kind) {
        lateKind_.clear();
    }
}

void TVoskModules::SendComand(const std::string& command) { SendComand(command, replies::Any()); }

void TVoskModules::SendComand(const std::string& command, const TReplyForm& form)
{
    Guarded("VoskModules.SendComand", [&] {
        std::lock_guard lock(busMutex_);
        Answer.clear();
        if (!command.empty()) {
            PrepareToSend(form, false);
            // Stored without its last character; the test for an empty command keeps size() - 1
            // from wrapping round.
            LastCommand = command.substr(0, command.size() - 1);
            WriteRS232(command);
        } else {
            // An empty command sends nothing and only listens for another TimeOut. The port is not
            // flushed, so a reply already waiting in the driver still counts.
            RxBuffer.clear();
            RxCount = 0;
            readFailed_ = false;
        }
        // The result is not needed, since Answer tells whether a reply came.
        CollectReply([&] { return WaitForText(form); }, TimeOut);
        if (!command.empty())
            NoteOutcome(form);
    });
}

bool TVoskModules::CollectReply(const std::function<bool()>& complete, int32_t ms, bool lateWait)
{
    StartTick = GetTickCount();
    const auto start = Clock::now();
    const int32_t limit = ms > 0 ? ms : 0;
    for (;;) {
        // Each wait is cut to the time left, so a silent module costs the
        // time-out once.
        const int64_t left = limit - ElapsedMs(start);
        if (left > 0) {
            ReadFor(static_cast<int32_t>(left));
        } else {
            if (!StandInBehind || ElapsedMs(start) >= int64_t{limit} + kMaxStandInWait
                || !StandInBehind(bytesWritten_, receivedSinceCommand_, lateWait)) {
                // A last read without waiting picks up bytes that came in just before the
                // deadline. With a limit of 0 and no hook it is the only read.
                ReadFor(0);
                return RxCount > 0 && complete();
            }
            ReadFor(5);
        }
        if (RxCount > 0 && complete())
            return true;
    }
}

void TVoskModules::SendADComand(const std::string& frame) { SendADComand(frame, replies::Any()); }

void TVoskModules::SendADComand(const std::string& frame, const TReplyForm& form)
{
    Guarded("VoskModules.SendADComand", [&] {
        std::lock_guard lock(busMutex_);
        Answer.clear();
        if (!frame.empty()) {
            PrepareToSend(form, true);
            // This is the text as handed in, not the bytes that BuildADFrame makes of it.
            LastCommand = frame;
            WriteRS232(BuildADFrame(frame));
        } else {
            RxBuffer.clear();
            RxCount = 0;
            readFailed_ = false;
        }
        CollectReply([&] { return TakeFrame(form); }, TimeOut);
        if (!frame.empty())
            NoteOutcome(form);
    });
}

// ---- user interface seams ----------------------------------------------------

void TVoskModules::Beep()
{
    // Calling an empty std::function throws, so the hook is tested first, here and in the two
    // methods below.
    if (Ui.Beep)
        Ui.Beep(5000, 100);
}

void TVoskModules::Process()
{
    if (Ui.ProcessMessages)
        Ui.ProcessMessages();
}

void TVoskModules::Pause(int ms)
{
    if (Ui.Pause)
        Ui.Pause(ms);
}

} // namespace kv
