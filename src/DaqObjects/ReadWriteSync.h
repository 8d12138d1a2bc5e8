#pragma once
// The reader/writer guard of the sample rings: the driver (one writer) takes
// the write side once per block it hands over, the live-data server threads
// (any number of readers) hold the read side while they copy samples.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kv {

class TReadWriteSync {
public:
    TReadWriteSync() = default;
    TReadWriteSync(const TReadWriteSync&) = delete;
    TReadWriteSync& operator=(const TReadWriteSync&) = delete;

    // Waits while the writer is inside or waiting to get in.
    void BeginRead();
    void EndRead();
    // Waits until no reader is inside; readers that arrive meanwhile wait
    // behind the writer, so a steady stream of readers cannot hold the
    // acquisition off for good.
    void BeginWrite();
    void EndWrite();

    int32_t Readers() const;
    bool WriterInside() const;

private:
    mutable std::mutex Lock;
    std::condition_variable Changed;
    int32_t Readers_ = 0;
    int32_t WritersWaiting = 0;
    bool Writer = false;
};

// The read side, held from construction to destruction: no exception can
// leave a BeginRead without its EndRead. A null guard holds nothing.
class TReadGuard {
public:
    explicit TReadGuard(TReadWriteSync& Sync) : Sync_(&Sync) { Sync_->BeginRead(); }
    explicit TReadGuard(TReadWriteSync* Sync) : Sync_(Sync)
    {
        if (Sync_) Sync_->BeginRead();
    }
    ~TReadGuard()
    {
        if (Sync_) Sync_->EndRead();
    }
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;

private:
    TReadWriteSync* Sync_;
};

// The write side, likewise.
class TWriteGuard {
public:
    explicit TWriteGuard(TReadWriteSync& Sync) : Sync_(Sync) { Sync_.BeginWrite(); }
    ~TWriteGuard() { Sync_.EndWrite(); }
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;

private:
    TReadWriteSync& Sync_;
};

} // namespace kv
