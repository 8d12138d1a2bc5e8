/*
 * Checks the life cycle of a TThread: suspended creation, Resume, interruptible sleep, Terminate,
 * waiting and destruction. Most tests hand a lambda to a small subclass that runs it as the thread
 * body, then compare what it left behind with what the main thread sees. Calls passed back through
 * Synchronize are served either by a waiting WaitFor or by the pumped event loop, and both paths
 * are tested. Results are read after the thread has ended, and locals captured by reference are
 * declared before the thread, so they outlive it. Time limits sit far from the sleeps they judge,
 * so a slow machine seldom upsets them.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <QThread>

#include "DaqTestApp.h"

using namespace kv;
using kvtest::MsSince;

namespace {

using Clock = std::chrono::steady_clock;

// The body receives the thread itself, so a test lambda can sleep and synchronize as that thread
// without a subclass of its own.
class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    bool DoSleep(int64_t ms) { return Sleep(ms); }
    void DoSync(const std::function<void()>& f) { Synchronize(f); }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { kvtest::EnsureApp(); }
};

TEST_F(ThreadTest, CreatedSuspendedRunsOnlyAfterResume)
{
    std::atomic<int> runs{0};
    auto tp = TThread::Create<LambdaThread>([&](LambdaThread&) { ++runs; });
    LambdaThread& t = *tp;
    EXPECT_FALSE(t.Started());
    EXPECT_TRUE(t.WaitFor(0));   // nothing runs yet
    QThread::msleep(20);
    EXPECT_EQ(runs.load(), 0);
    t.Resume();
    t.Resume();                  // a second resume starts nothing more
    ASSERT_TRUE(t.WaitFor(2000));
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(t.FatalException());
}

TEST_F(ThreadTest, SleepWakesAtOnceOnTerminateAndTimedWaitGivesUp)
{
    std::atomic<bool> sleptThrough{true};
    auto tp = TThread::Create<LambdaThread>([&](LambdaThread& self) { sleptThrough = self.DoSleep(60000); });
    LambdaThread& t = *tp;
    t.Resume();
    const auto t0 = Clock::now();
    // A wait that times out leaves the thread running, so the same object can be terminated and
    // waited for again below.
    EXPECT_FALSE(t.WaitFor(30));       // still asleep: the wait times out
    EXPECT_GE(MsSince(t0), 25.0);
    EXPECT_FALSE(t.Finished());
    const auto t1 = Clock::now();
    t.Terminate();
    ASSERT_TRUE(t.WaitFor(2000));
    // The sleep was asked for 60000 ms, so ending within 500 ms shows that Terminate cut it short.
    EXPECT_LT(MsSince(t1), 500.0);
    EXPECT_FALSE(sleptThrough.load());
    EXPECT_TRUE(t.Terminated());
}

TEST_F(ThreadTest, SleepAfterTerminateReturnsAtOnce)
{
    auto tp = TThread::Create<LambdaThread>([](LambdaThread&) {});
    LambdaThread& t = *tp;
    // The thread was never resumed: the stop request alone must make both sleeps below return
    // false, even when called from the main thread.
    t.Terminate();
    const auto t0 = Clock::now();
    EXPECT_FALSE(t.DoSleep(10000));
    EXPECT_LT(MsSince(t0), 500.0);
    EXPECT_FALSE(InterruptibleSleep(t.StopToken(), 10000));
    std::stop_source fresh;
    // No stop is ever requested on this source, so the 5 ms run out in full and the result is
    // true.
    EXPECT_TRUE(InterruptibleSleep(fresh.get_token(), 5));
}

// The main thread waits for a worker that is inside Synchronize: the wait
// runs the request, so neither blocks the other.
TEST_F(ThreadTest, MainThreadWaitServesSynchronizeOfTheAwaitedThread)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> calls{0};
    auto tp = TThread::Create<LambdaThread>([&](LambdaThread& self) {
        self.DoSync([&] {
            ranOnMain = IsMainThread();
            ++calls;
        });
    });
    LambdaThread& t = *tp;
    t.Resume();
    // msleep runs no event loop, so the request stays pending until WaitFor serves it.
    QThread::msleep(20);   // the worker is now waiting in Synchronize
    ASSERT_TRUE(t.WaitFor(2000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(ThreadTest, SynchronizeIsServedByTheEventLoopAndRethrowsInTheWorker)
{
    std::atomic<int> step{0};
    // A plain string suffices: the worker writes it, and the main thread reads it only after
    // WaitFor has returned.
    std::string caught;
    auto tp = TThread::Create<LambdaThread>([&](LambdaThread& self) {
        self.DoSync([&] { step = 1; });
        try {
            // Thrown on the main thread but caught in the worker; step reaches 2 only if the
            // worker carries on afterwards.
            self.DoSync([] { throw std::runtime_error("refused"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
        step = 2;
    });
    LambdaThread& t = *tp;
    t.Resume();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return t.Finished(); }, 5000));
    ASSERT_TRUE(t.WaitFor(1000));
    EXPECT_EQ(step.load(), 2);
    EXPECT_EQ(caught, "refused");
}

TEST_F(ThreadTest, SynchronizeOnTheMainThreadRunsDirectly)
{
    int calls = 0;
    Synchronize([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // Zero requests served: the direct call left nothing in the queue.
    EXPECT_EQ(CheckSynchronize(), 0);
}

TEST_F(ThreadTest, ExceptionInExecuteEndsTheThreadAndIsKept)
{
    auto tp = TThread::Create<LambdaThread>([](LambdaThread&) { throw std::runtime_error("card gone"); });
    LambdaThread& t = *tp;
    t.Resume();
    ASSERT_TRUE(t.WaitFor(2000));
    ASSERT_TRUE(t.FatalException());
    try {
        std::rethrow_exception(t.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "card gone");
    }
}

TEST_F(ThreadTest, DestroyingARunningThreadEndsItPromptly)
{
    std::atomic<bool> ended{false};
    const auto t0 = Clock::now();
    {
        auto tp = TThread::Create<LambdaThread>([&](LambdaThread& self) {
            // DoSleep returns false once the destructor asks for the end, which leaves the loop
            // and sets the flag.
            while (self.DoSleep(1000)) {}
            ended = true;
        });
        LambdaThread& t = *tp;
        t.SetPriority(TThreadPriority::tpHighest);   // best effort, never fails
        t.Resume();
        QThread::msleep(10);
        EXPECT_EQ(t.Priority(), TThreadPriority::tpHighest);
    }
    EXPECT_TRUE(ended.load());
    // Less than one sleep round: waiting out the 1000 ms would take the total past 900.
    EXPECT_LT(MsSince(t0), 900.0);
}

// Thread objects exist only through Create: a subclass stays abstract.
static_assert(std::is_abstract_v<LambdaThread>);
static_assert(!std::is_constructible_v<LambdaThread, std::function<void(LambdaThread&)>>);

// A subclass with members its Execute uses and no destructor of its own,
// destroyed at once after Resume: the thread must never reach a pure
// virtual Execute or freed members, however early or late it runs.
class MemberThread : public TThread {
public:
    explicit MemberThread(std::atomic<int>& runs) : runs_(runs), text_(1000, 'x') {}

protected:
    void Execute() override
    {
        ++runs_;
        // Reading both members on every pass keeps the thread touching them right up to the stop,
        // so a too early release would show.
        size_t n = 0;
        while (!Terminated()) n += text_.size() + names_.size();
        (void)n;
    }

private:
    std::atomic<int>& runs_;
    std::string text_;
    std::vector<std::string> names_{"a", "b"};
};

TEST_F(ThreadTest, DestroyedRightAfterResumeEndsBeforeItsMembersGo)
{
    std::atomic<int> runs{0};
    for (int i = 0; i < 200; ++i) {
        auto t = TThread::Create<MemberThread>(runs);
        t->Resume();
        // Odd rounds give the new thread a chance to start before t is destroyed; even rounds
        // destroy it straight away.
        if (i % 2) std::this_thread::yield();
    }
    // An upper bound only, since a thread destroyed early may end without ever entering Execute.
    EXPECT_LE(runs.load(), 200);
}

// Started from its own constructor, a thread would run before the object
// is complete: Resume refuses there.
class EagerThread : public TThread {
public:
    EagerThread() { Resume(); }

protected:
    void Execute() override {}
};

TEST_F(ThreadTest, ResumeInsideTheConstructorIsRefused)
{
    EXPECT_THROW(TThread::Create<EagerThread>(), std::logic_error);
}

} // namespace
