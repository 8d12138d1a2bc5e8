#pragma once
// One Qt application object for a whole test program, made on first use, so
// that Synchronize and queued error reports have a main thread to go to.
#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

namespace kvtest {

inline QCoreApplication* EnsureApp()
{
    // Kept to the end of the process: destroying it at exit, after Qt's own
    // globals have gone, crashes.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char arg0[] = "test_daq";
        static char* argv[] = {arg0, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

// Runs the event loop until cond holds or timeoutMs passes; true when it held.
inline bool PumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace kvtest
