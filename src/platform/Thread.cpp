#include "platform/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

namespace kv {
namespace {

struct SyncRequest {
    std::function<void()> fn;
    bool detached = false;   // queued: nobody waits for it
    bool inTurn = false;     // an outside peer's work: first come, first served
    bool done = false;
    bool abandoned = false;  // its waiter has stopped waiting (under gSyncMutex)
    std::exception_ptr error;
};

// One queue for the whole program: the main thread serves it from its event
// loop and from WaitFor. A worker wakes the event loop through an eventfd
// that a socket notifier of the main thread watches; so no Qt object is
// touched off the main thread, and all hand-over runs through gSyncMutex.
std::mutex gSyncMutex;
std::condition_variable gMainWake;   // a request arrived or a thread finished
std::condition_variable gSyncDone;   // a request has run
std::deque<std::shared_ptr<SyncRequest>> gQueue;
int gWakeFd = -1;                    // under gSyncMutex
// Main thread only: the event-loop level at which each in-turn request now
// running started, the innermost last.
std::vector<int> gInTurnLevels;

// Runs on the main thread whenever an application object is made.
void InstallWakeNotifier()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    int fd;
    {
        std::lock_guard lock(gSyncMutex);
        if (gWakeFd < 0) gWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        fd = gWakeFd;
    }
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, [fd] {
        uint64_t n;
        while (::read(fd, &n, sizeof n) == ssize_t(sizeof n)) {}
        CheckSynchronize();
    });
}

void WakeMainThread()
{
    int fd;
    {
        std::lock_guard lock(gSyncMutex);
        fd = gWakeFd;
    }
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(fd, &one, sizeof one);
    }
}

int NiceFor(TThreadPriority p)
{
    switch (p) {
    case TThreadPriority::tpIdle: return 19;
    case TThreadPriority::tpLowest: return 10;
    case TThreadPriority::tpLower: return 5;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return -5;
    case TThreadPriority::tpHighest: return -10;
    case TThreadPriority::tpTimeCritical: return -15;
    }
    return 0;
}

int LoopLevel()
{
    QThread* t = QThread::currentThread();
    return t ? t->loopLevel() : 0;
}

// An in-turn request may start when none runs, or inside a nested event
// loop of the innermost one (its dialog or box waits for the user, not for
// work). Pending events it processes itself, or a wait of its own, would
// otherwise let later requests finish before it.
bool InTurnMayStart()
{
    return gInTurnLevels.empty() || LoopLevel() > gInTurnLevels.back();
}

// The oldest request that may run now, out of the queue (under gSyncMutex).
std::shared_ptr<SyncRequest> TakeNext(bool inTurnToo)
{
    for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
        if ((*it)->inTurn && !inTurnToo) continue;
        std::shared_ptr<SyncRequest> r = std::move(*it);
        gQueue.erase(it);
        return r;
    }
    return nullptr;
}

bool AnyInTurnPending()
{
    for (const auto& r : gQueue)
        if (r->inTurn) return true;
    return false;
}

// What a request nobody waits for raised: nobody can be told but stderr.
void TellStderr(const std::exception_ptr& error)
{
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "%s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}

void RunRequest(const std::shared_ptr<SyncRequest>& r)
{
    if (r->inTurn) gInTurnLevels.push_back(LoopLevel());
    std::exception_ptr error;
    try {
        r->fn();
    } catch (...) {
        error = std::current_exception();
    }
    if (r->inTurn) {
        gInTurnLevels.pop_back();
        // The requests it held back: the event loop takes them next.
        bool waiting;
        {
            std::lock_guard lock(gSyncMutex);
            waiting = AnyInTurnPending();
        }
        if (waiting) WakeMainThread();
    }
    if (r->detached) {
        TellStderr(error);
        return;
    }
    bool abandoned;
    {
        std::lock_guard lock(gSyncMutex);
        abandoned = r->abandoned;
        r->error = error;
        r->done = true;
    }
    if (abandoned) TellStderr(error);
    gSyncDone.notify_all();
}

// How often a waiter that may stop waiting asks whether it still waits.
constexpr auto kWaiterCheck = std::chrono::milliseconds(50);

// Queues a request and waits until the main thread has run it, or, with
// Gone, until Gone says the waiter has no more use for it: false then, and
// the request is withdrawn unless it runs already.
bool Request(std::function<void()> f, bool inTurn, const std::function<bool()>* gone = nullptr)
{
    auto r = std::make_shared<SyncRequest>();
    r->fn = std::move(f);
    r->inTurn = inTurn;
    {
        std::lock_guard lock(gSyncMutex);
        gQueue.push_back(r);
    }
    gMainWake.notify_all();
    WakeMainThread();
    std::unique_lock lock(gSyncMutex);
    if (!gone) {
        gSyncDone.wait(lock, [&] { return r->done; });
    } else {
        while (!gSyncDone.wait_for(lock, kWaiterCheck, [&] { return r->done; })) {
            lock.unlock();
            const bool left = (*gone)();
            lock.lock();
            if (r->done || !left) continue;
            r->abandoned = true;
            const auto it = std::find(gQueue.begin(), gQueue.end(), r);
            if (it != gQueue.end()) gQueue.erase(it);
            return false;
        }
    }
    if (r->error) std::rethrow_exception(r->error);
    return true;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWakeNotifier)

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

int CheckSynchronize()
{
    // Only what is pending now: requests that keep coming must not hold the
    // event loop (timers, painting) for ever.
    size_t budget;
    {
        std::lock_guard lock(gSyncMutex);
        budget = gQueue.size();
    }
    int count = 0;
    for (; budget > 0; --budget) {
        std::shared_ptr<SyncRequest> r;
        {
            std::lock_guard lock(gSyncMutex);
            r = TakeNext(InTurnMayStart());
        }
        if (!r) return count;
        RunRequest(r);
        ++count;
    }
    bool more;
    {
        std::lock_guard lock(gSyncMutex);
        more = !gQueue.empty();
    }
    if (more) WakeMainThread();
    return count;
}

void Synchronize(const std::function<void()>& f)
{
    if (IsMainThread()) {
        f();
        return;
    }
    Request(f, false);
}

void SynchronizeInTurn(const std::function<void()>& f)
{
    if (IsMainThread()) {
        f();
        return;
    }
    Request(f, true);
}

bool SynchronizeInTurnUnless(std::function<void()> f, const std::function<bool()>& Gone)
{
    if (IsMainThread()) {
        f();
        return true;
    }
    return Request(std::move(f), true, &Gone);
}

void QueueOnMainThread(std::function<void()> f)
{
    auto r = std::make_shared<SyncRequest>();
    r->fn = std::move(f);
    r->detached = true;
    {
        std::lock_guard lock(gSyncMutex);
        gQueue.push_back(std::move(r));
    }
    gMainWake.notify_all();
    WakeMainThread();
}

bool InterruptibleSleep(std::stop_token stop, int64_t ms)
{
    if (stop.stop_requested()) return false;
    if (ms <= 0) return true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

// ---- TThread ---------------------------------------------------------------

TThread::~TThread()
{
    // Create's wrapper has ended the thread already; this finds it ended.
    TerminateAndWait();
}

void TThread::TerminateAndWait()
{
    Terminate();
    if (!Started()) return;
    while (!WaitFor(5000))
        std::fprintf(stderr, "Thread: still waiting for a thread to end\n");
}

void TThread::Resume()
{
    if (!complete_.load(std::memory_order_acquire))
        throw std::logic_error("A thread cannot start before its object is complete");
    std::lock_guard lock(stateMutex_);
    if (started_.load()) return;
    started_.store(true, std::memory_order_release);
    thread_ = std::jthread([this] { Run(); });
}

void TThread::Terminate() { stop_.request_stop(); }

bool TThread::Terminated() const { return stop_.stop_requested(); }

void TThread::Run()
{
    tid_.store(int(::syscall(SYS_gettid)), std::memory_order_release);
    ApplyPriority();
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(stateMutex_);
        fatal_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
    {
        // Taken so that a waiter between its check and its wait cannot miss
        // the notification.
        std::lock_guard lock(gSyncMutex);
    }
    gMainWake.notify_all();
}

bool TThread::WaitFor(int timeoutMs)
{
    if (!Started()) return true;
    const bool serve = IsMainThread();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // Past this the wait serves in-turn requests too, whatever runs: the
    // thread may wait for one of them.
    const auto inTurnAnyway = start + std::chrono::milliseconds(kInTurnWaitMs);
    {
        std::unique_lock lock(gSyncMutex);
        for (;;) {
            if (Finished()) break;
            const auto now = Clock::now();
            if (serve) {
                if (auto r = TakeNext(InTurnMayStart() || now >= inTurnAnyway)) {
                    lock.unlock();
                    RunRequest(r);
                    lock.lock();
                    continue;
                }
            }
            if (timeoutMs >= 0 && now >= deadline) return false;
            // A held-back in-turn request is looked at again when its time comes.
            auto until = timeoutMs < 0 ? Clock::time_point::max() : deadline;
            if (serve && now < inTurnAnyway && AnyInTurnPending()) until = std::min(until, inTurnAnyway);
            if (until == Clock::time_point::max())
                gMainWake.wait(lock);
            else
                gMainWake.wait_until(lock, until);
        }
    }
    std::lock_guard lock(stateMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return true;
}

void TThread::SetPriority(TThreadPriority p)
{
    priority_.store(p);
    if (Started()) ApplyPriority();
}

void TThread::ApplyPriority()
{
    const int tid = tid_.load(std::memory_order_acquire);
    if (tid == 0) return;
    // Raising needs privileges; failure leaves the thread as it is.
    ::setpriority(PRIO_PROCESS, id_t(tid), NiceFor(priority_.load()));
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(stateMutex_);
    return fatal_;
}

bool TThread::Sleep(int64_t ms) { return InterruptibleSleep(stop_.get_token(), ms); }

void TThread::Synchronize(const std::function<void()>& f) { kv::Synchronize(f); }

} // namespace kv
