#include "graphs/PaintWorkers.h"

#include <algorithm>

namespace kv {

TPaintWorkers& TPaintWorkers::Shared()
{
    // Three helpers: with the painting thread, four scans share the memory
    // bandwidth, which is where a paint's scan time goes; more gain little.
    static TPaintWorkers workers(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, 3));
    return workers;
}

TPaintWorkers::TPaintWorkers(int threads)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

TPaintWorkers::~TPaintWorkers()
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
bool TPaintWorkers::take(std::unique_lock<std::mutex>& lock)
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

void TPaintWorkers::work()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (item_ && next_ < count_); });
        if (stop_)
            return;
        take(lock);
    }
}

void TPaintWorkers::Start(int count, const std::function<void(int)>& item)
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

void TPaintWorkers::Finish()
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

bool TPaintWorkers::InBatch()
{
    std::lock_guard<std::mutex> lock(m_);
    return owner_ == std::this_thread::get_id();
}

void WithPaintWorkers(int count, const std::function<void(int)>& item, const std::function<void()>& between)
{
    TPaintWorkers& w = TPaintWorkers::Shared();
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
