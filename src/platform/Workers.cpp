#include "platform/Workers.h"

#include <algorithm>

#include <pthread.h>

namespace kv {

TWorkers& TWorkers::Shared()
{
    // Three helpers: with the calling thread four share a batch; more gain
    // little for the few milliseconds a paint or a load takes.
    static TWorkers workers(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, 3));
    return workers;
}

TWorkers::TWorkers(int threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            // Named for top, perf and the benchmarks that read their clocks.
            ::pthread_setname_np(::pthread_self(), "kv worker");
            work();
        });
}

TWorkers::~TWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

// Takes the next item and runs it with the lock released; false when the
// batch has no item left to begin.
bool TWorkers::take(std::unique_lock<std::mutex>& lock)
{
    if (!item_ || next_ >= count_)
        return false;
    const int i = next_++;
    ++running_;
    const std::function<void(int)>* item = item_;
    lock.unlock();
    std::exception_ptr error;
    try {
        (*item)(i);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !error_)
        error_ = error;
    if (--running_ == 0 && next_ >= count_)
        done_.notify_all();
    return true;
}

void TWorkers::work()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (item_ && next_ < count_); });
        if (stop_)
            return;
        take(lock);
    }
}

void TWorkers::Start(int count, const std::function<void(int)>& item)
{
    batchMutex_.lock();
    {
        std::lock_guard<std::mutex> lock(m_);
        item_ = &item;
        count_ = std::max(count, 0);
        next_ = 0;
        running_ = 0;
        error_ = nullptr;
        owner_ = std::this_thread::get_id();
    }
    wake_.notify_all();
}

void TWorkers::Finish()
{
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(m_);
        // Only the thread that started the batch ends it.
        if (owner_ != std::this_thread::get_id())
            return;
        while (take(lock)) {
        }
        done_.wait(lock, [&] { return running_ == 0; });
        item_ = nullptr;
        count_ = next_ = 0;
        error = error_;
        error_ = nullptr;
        owner_ = std::thread::id();
    }
    batchMutex_.unlock();
    if (error)
        std::rethrow_exception(error);
}

bool TWorkers::InBatch()
{
    std::lock_guard<std::mutex> lock(m_);
    return owner_ == std::this_thread::get_id();
}

void WithWorkers(int count, const std::function<void(int)>& item, const std::function<void()>& between)
{
    TWorkers& w = TWorkers::Shared();
    if (w.InBatch()) {
        // Called from inside this thread's own batch: all on this thread.
        between();
        for (int i = 0; i < count; ++i)
            item(i);
        return;
    }
    w.Start(count, item);
    try {
        between();
    } catch (...) {
        try {
            w.Finish();
        } catch (...) {
            // Silent: the error of the steps between is the one raised.
        }
        throw;
    }
    w.Finish();
}

} // namespace kv
