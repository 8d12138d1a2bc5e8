#include "platform/Thread.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>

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
    bool done = false;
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

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWakeNotifier)

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

int CheckSynchronize()
{
    int count = 0;
    for (;;) {
        std::shared_ptr<SyncRequest> r;
        {
            std::lock_guard lock(gSyncMutex);
            if (gQueue.empty()) break;
            r = std::move(gQueue.front());
            gQueue.pop_front();
        }
        std::exception_ptr error;
        try {
            r->fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (r->detached) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& x) {
                    std::fprintf(stderr, "%s\n", x.what());
                } catch (...) {
                    std::fprintf(stderr, "Unknown exception\n");
                }
            }
            ++count;
            continue;
        }
        {
            std::lock_guard lock(gSyncMutex);
            r->error = error;
            r->done = true;
        }
        gSyncDone.notify_all();
        ++count;
    }
    return count;
}

void Synchronize(const std::function<void()>& f)
{
    if (IsMainThread()) {
        f();
        return;
    }
    auto r = std::make_shared<SyncRequest>();
    r->fn = f;
    {
        std::lock_guard lock(gSyncMutex);
        gQueue.push_back(r);
    }
    gMainWake.notify_all();
    WakeMainThread();
    std::unique_lock lock(gSyncMutex);
    gSyncDone.wait(lock, [&] { return r->done; });
    if (r->error) std::rethrow_exception(r->error);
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    {
        std::unique_lock lock(gSyncMutex);
        for (;;) {
            if (Finished()) break;
            if (serve && !gQueue.empty()) {
                lock.unlock();
                CheckSynchronize();
                lock.lock();
                continue;
            }
            if (timeoutMs < 0) {
                gMainWake.wait(lock);
            } else {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                gMainWake.wait_until(lock, deadline);
            }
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
