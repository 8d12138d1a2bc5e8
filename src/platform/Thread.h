#pragma once
// A worker thread object in the manner the program's threads are written:
// created suspended, given a priority, resumed, asked to terminate and
// awaited; and Synchronize, which runs a function on the Qt main thread while
// the worker waits.
//
// Synchronize does not use a blocking queued connection: a request sits in a
// queue that the main thread serves both from its event loop (woken through
// a file descriptor it watches) and from inside TThread::WaitFor. So a main
// thread that waits for a worker which is itself waiting in Synchronize runs
// the request instead of deadlocking, and every wait of the main thread has
// a time limit.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kv {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread;
namespace detail {
template <class T>
class TThreadObject;
}

// A thread object is made only by TThread::Create, which wraps the class in
// a final one whose destructor ends the thread before any part of the object
// goes; so a running thread never meets a half-destroyed object (a pure
// virtual Execute, members already freed), whatever the subclass does or
// forgets. Every class derived from TThread is abstract until Create wraps
// it: it cannot be made on the stack or with new. The thread never starts
// before its object is complete: Create makes it suspended, and Resume
// refuses until construction has finished.
class TThread {
    // The wrapper's entry ticket: a subclass cannot name it, so only the
    // wrapper can implement MadeByCreate.
    struct TCreateKey {
        explicit TCreateKey() = default;
    };
    template <class T>
    friend class detail::TThreadObject;

public:
    // The object of class T, made from Args, suspended.
    template <class T, class... A>
    static std::unique_ptr<T> Create(A&&... Args);

    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Terminate, then wait until the thread has ended (serving Synchronize on
    // the main thread); a thread that does not end is reported on stderr
    // every few seconds. Destroying the object does the same.
    void TerminateAndWait();

    // Starts a suspended thread; further calls do nothing. Raises
    // std::logic_error while the object is still being constructed.
    void Resume();
    // Asks the thread to end: Terminated() turns true and Sleep wakes at once.
    void Terminate();
    bool Terminated() const;
    // Waits at most timeoutMs (negative: no limit) for the thread to finish;
    // true when it has finished (or was never started). On the main thread the
    // wait runs pending Synchronize requests.
    bool WaitFor(int timeoutMs);
    // The "zero-time wait on the handle": Execute has returned.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    bool Started() const { return started_.load(std::memory_order_acquire); }

    // Stored; applied best effort when the thread runs (Linux lets a thread
    // lower its own priority but not raise it without privileges).
    void SetPriority(TThreadPriority p);
    TThreadPriority Priority() const { return priority_.load(); }

    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const;

    std::stop_token StopToken() const { return stop_.get_token(); }

protected:
    TThread() = default;
    virtual void Execute() = 0;
    // Sleeps ms milliseconds or until Terminate; false when woken by Terminate.
    bool Sleep(int64_t ms);
    // Runs f on the main thread and waits; rethrows what f raised.
    void Synchronize(const std::function<void()>& f);

private:
    virtual void MadeByCreate(TCreateKey) = 0;
    void Run();
    void ApplyPriority();

    std::stop_source stop_;
    std::jthread thread_;
    mutable std::mutex stateMutex_;
    std::atomic<int> tid_{0};
    std::atomic<bool> complete_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<TThreadPriority> priority_{TThreadPriority::tpNormal};
    std::exception_ptr fatal_;
};

namespace detail {

// The most derived class of every thread object: its destructor runs first,
// so the thread has ended before T's destructor and members go.
template <class T>
class TThreadObject final : public T {
public:
    template <class... A>
    explicit TThreadObject(A&&... Args) : T(std::forward<A>(Args)...)
    {
        this->TThread::complete_.store(true, std::memory_order_release);
    }
    ~TThreadObject() override { this->TThread::TerminateAndWait(); }

private:
    void MadeByCreate(TThread::TCreateKey) override {}
};

} // namespace detail

template <class T, class... A>
std::unique_ptr<T> TThread::Create(A&&... Args)
{
    static_assert(std::is_base_of_v<TThread, T>, "Create makes thread objects only");
    return std::unique_ptr<T>(new detail::TThreadObject<T>(std::forward<A>(Args)...));
}

// True on the thread of the Qt application object (or on any thread while no
// application object exists).
bool IsMainThread();
// Runs f on the main thread and waits until it has run; runs it directly when
// called on the main thread. Rethrows what f raised.
void Synchronize(const std::function<void()>& f);
// Synchronize for the work of outside peers (remote commands): such requests
// run first come, first served. One of them never starts inside another
// that is running, not from the pending events it processes nor from a
// WaitFor it makes; only a nested event loop (a dialog or box it shows) or
// a WaitFor that has waited longer than kInTurnWaitMs takes the next one.
// Other requests keep their place and may still run inside it.
void SynchronizeInTurn(const std::function<void()>& f);
// SynchronizeInTurn for a waiter that may stop waiting: Gone is asked every
// 50 ms on the waiting thread, and once it says true the wait ends with
// false. f is then withdrawn when it has not started; when it runs already
// (it waits for the user), it runs to its end without anybody waiting, and
// what it raises goes to stderr. So f must own all it uses (captures by
// value): it may outlive the caller. True when f has run (what it raised is
// rethrown).
bool SynchronizeInTurnUnless(std::function<void()> f, const std::function<bool()>& Gone);
// How long a WaitFor inside an in-turn request waits before it serves the
// next in-turn request too (a thread it waits for may wait on one).
constexpr int kInTurnWaitMs = 2000;
// Hands f to the main thread and returns at once (f runs there later, from
// the event loop or a waiting WaitFor). What f raises is written to stderr.
void QueueOnMainThread(std::function<void()> f);
// Runs the Synchronize requests that were pending when it was called and
// may run now (see SynchronizeInTurn); called on the main thread. Returns
// the number of requests run.
int CheckSynchronize();
// Sleeps ms milliseconds unless stop is requested first; false when stopped.
bool InterruptibleSleep(std::stop_token stop, int64_t ms);

} // namespace kv
