// Thread object, Synchronize and the read/write guard under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "DaqObjects/ReadWriteSync.h"
#include "DaqTestApp.h"
#include "platform/Thread.h"

using namespace kv;

namespace {

class Worker : public TThread {
public:
    Worker(TReadWriteSync& g, std::vector<int>& shared, std::atomic<int>& syncs)
        : g_(g), shared_(shared), syncs_(syncs) {}
    long Sum = 0;

protected:
    void Execute() override
    {
        int rounds = 0;
        while (!Terminated()) {
            {
                const TReadGuard guard(g_);
                for (int v : shared_) Sum += v;
            }
            if (++rounds % 50 == 0) Synchronize([this] { ++syncs_; });
            Sleep(0);
        }
        // The last word goes through the main thread, which may be waiting
        // for this very thread at that moment.
        Synchronize([this] { ++syncs_; });
    }

private:
    TReadWriteSync& g_;
    std::vector<int>& shared_;
    std::atomic<int>& syncs_;
};

TEST(ThreadTsan, ReadersSynchronizeAndWriterAgreeAndStopCleanly)
{
    kvtest::EnsureApp();
    TReadWriteSync guard;
    std::vector<int> shared(256, 1);
    std::atomic<int> syncs{0};
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(TThread::Create<Worker>(guard, shared, syncs));
        workers.back()->Resume();
    }
    const auto t0 = std::chrono::steady_clock::now();
    int writes = 0;
    // At least 300 ms of overlap, and on a slow machine until enough happened.
    while ((kvtest::MsSince(t0) < 300 || writes <= 10 || syncs.load() < 3) && kvtest::MsSince(t0) < 20000) {
        {
            const TWriteGuard w(guard);
            for (int& v : shared) v = writes;
        }
        ++writes;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    for (auto& w : workers) w->Terminate();
    for (auto& w : workers) EXPECT_TRUE(w->WaitFor(5000));
    EXPECT_GE(syncs.load(), 3);
    EXPECT_GT(writes, 10);
}

} // namespace
