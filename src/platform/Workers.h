#pragma once
// A few threads that help one thread with work split into items, such as a
// paint's scans and stripes or the parts of a file's block summaries. The
// calling thread starts a batch of items, goes on with its own work (a
// paint's frame), and then finishes the batch: it takes the items no worker
// has begun and waits for the rest. Every hand-over goes through one mutex,
// so whatever an item writes is seen by the calling thread after Finish.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

class TWorkers {
public:
    // The program's workers (started on first use, at most a few).
    static TWorkers& Shared();

    explicit TWorkers(int threads);
    ~TWorkers();
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    int Threads() const { return static_cast<int>(threads_.size()); }

    // A batch: item(i) for i = 0 .. count - 1, in any order and on any of
    // the threads. The function must stay alive until Finish has returned.
    // One batch at a time: Start waits while another thread's batch runs.
    // The thread that started a batch finishes it (WithWorkers does).
    void Start(int count, const std::function<void(int)>& item);
    // Runs the items not yet begun on the calling thread, waits for the
    // others, and raises the first exception an item raised. Does nothing
    // on a thread that has no batch running.
    void Finish();
    // True while the calling thread's own batch runs (a batch started from
    // inside it would wait for itself).
    bool InBatch();

private:
    void work();
    bool take(std::unique_lock<std::mutex>& lock);

    // Held by the batch's thread from Start to Finish. Locked and unlocked
    // by that thread itself: a lock object kept in a member would be shared
    // by every caller.
    std::mutex batchMutex_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* item_ = nullptr;
    int count_ = 0, next_ = 0, running_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread::id owner_;   // the thread whose batch runs
    std::vector<std::thread> threads_;
};

// Runs item(i) for i = 0 .. count - 1 on the shared workers while the
// calling thread does between(); the batch is finished (all items done)
// before this returns, also when between() raises.
void WithWorkers(int count, const std::function<void(int)>& item, const std::function<void()>& between);

} // namespace kv
