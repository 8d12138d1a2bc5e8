// The error reporter under concurrent use: workers report while the main
// thread replaces the handler and delivers the queued reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "Objects/Utils.h"

namespace kv {
namespace {

TEST(UtilsConcurrency, ReportsFromManyThreadsAllReachTheMainThread)
{
    static int argc = 1;
    static char arg0[] = "test_objects_tsan";
    static char* argv[] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    constexpr int kThreads = 8;
    constexpr int kReports = 50;
    std::atomic<int> delivered{0};
    std::atomic<int> offMain{0};
    auto makeHandler = [&](int tag) {
        return [&, tag](const Exception& e) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offMain;
            if (e.Message.find(" in module \"Worker.") != std::string::npos && tag >= 0)
                ++delivered;
        };
    };
    SetApplicationExceptionHandler(makeHandler(0));

    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kReports; ++i) {
                Guarded("Worker." + std::to_string(t), [&] {
                    throw std::runtime_error("report " + std::to_string(i));
                });
                (void)HasApplicationExceptionHandler();
            }
            --running;
        });
    }
    int swaps = 0;
    while (running.load() > 0) {
        SetApplicationExceptionHandler(makeHandler(++swaps));
        QCoreApplication::processEvents();
    }
    for (std::thread& w : workers)
        w.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (delivered.load() < kThreads * kReports && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(delivered.load(), kThreads * kReports);
    EXPECT_EQ(offMain.load(), 0);
    SetApplicationExceptionHandler(nullptr);
}

} // namespace
} // namespace kv
