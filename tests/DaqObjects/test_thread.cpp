#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <QThread>

#include "DaqTestApp.h"

using namespace kv;
using kvtest::MsSince;

namespace {

using Clock = std::chrono::steady_clock;

class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    ~LambdaThread() override { TerminateAndWait(); }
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
    LambdaThread t([&](LambdaThread&) { ++runs; });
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
    LambdaThread t([&](LambdaThread& self) { sleptThrough = self.DoSleep(60000); });
    t.Resume();
    const auto t0 = Clock::now();
    EXPECT_FALSE(t.WaitFor(30));       // still asleep: the wait times out
    EXPECT_GE(MsSince(t0), 25.0);
    EXPECT_FALSE(t.Finished());
    const auto t1 = Clock::now();
    t.Terminate();
    ASSERT_TRUE(t.WaitFor(2000));
    EXPECT_LT(MsSince(t1), 500.0);
    EXPECT_FALSE(sleptThrough.load());
    EXPECT_TRUE(t.Terminated());
}

TEST_F(ThreadTest, SleepAfterTerminateReturnsAtOnce)
{
    LambdaThread t([](LambdaThread&) {});
    t.Terminate();
    const auto t0 = Clock::now();
    EXPECT_FALSE(t.DoSleep(10000));
    EXPECT_LT(MsSince(t0), 500.0);
    EXPECT_FALSE(InterruptibleSleep(t.StopToken(), 10000));
    std::stop_source fresh;
    EXPECT_TRUE(InterruptibleSleep(fresh.get_token(), 5));
}

// The main thread waits for a worker that is inside Synchronize: the wait
// runs the request, so neither blocks the other.
TEST_F(ThreadTest, MainThreadWaitServesSynchronizeOfTheAwaitedThread)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> calls{0};
    LambdaThread t([&](LambdaThread& self) {
        self.DoSync([&] {
            ranOnMain = IsMainThread();
            ++calls;
        });
    });
    t.Resume();
    QThread::msleep(20);   // the worker is now waiting in Synchronize
    ASSERT_TRUE(t.WaitFor(2000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(ThreadTest, SynchronizeIsServedByTheEventLoopAndRethrowsInTheWorker)
{
    std::atomic<int> step{0};
    std::string caught;
    LambdaThread t([&](LambdaThread& self) {
        self.DoSync([&] { step = 1; });
        try {
            self.DoSync([] { throw std::runtime_error("refused"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
        step = 2;
    });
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
    EXPECT_EQ(CheckSynchronize(), 0);
}

TEST_F(ThreadTest, ExceptionInExecuteEndsTheThreadAndIsKept)
{
    LambdaThread t([](LambdaThread&) { throw std::runtime_error("card gone"); });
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
        LambdaThread t([&](LambdaThread& self) {
            while (self.DoSleep(1000)) {}
            ended = true;
        });
        t.SetPriority(TThreadPriority::tpHighest);   // best effort, never fails
        t.Resume();
        QThread::msleep(10);
        EXPECT_EQ(t.Priority(), TThreadPriority::tpHighest);
    }
    EXPECT_TRUE(ended.load());
    EXPECT_LT(MsSince(t0), 900.0);
}

} // namespace
