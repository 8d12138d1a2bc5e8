#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kvtest {

// Turns a hang into a failure: while armed, a load that runs past its limit
// ends the process with a message naming what was running (a thread stuck in
// a loop cannot be stopped, and a test that waits for it would only be
// killed by the test driver's timeout, much later and without a reason).
class Watchdog {
public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Arm(double seconds, std::string what)
    {
        std::lock_guard<std::mutex> g(m_);
        what_ = std::move(what);
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        armed_ = true;   // the watching thread looks every 50 ms
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> g(m_);
        armed_ = false;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> g(m_);
        while (!stop_) {
            if (armed_ && std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "Watchdog: %s did not finish in time\n", what_.c_str());
                std::fflush(stderr);
                std::_Exit(86);
            }
            cv_.wait_for(g, std::chrono::milliseconds(50));
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool armed_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

} // namespace kvtest
