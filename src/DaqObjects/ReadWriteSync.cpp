#include "DaqObjects/ReadWriteSync.h"

namespace kv {

// All state changes happen under one mutex, so the check "no writer" and the
// entry of a reader are one step; the same holds for the writer's check "no
// reader" and its entry. A reader and the writer are never inside together.

void TReadWriteSync::BeginRead()
{
    std::unique_lock lock(Lock);
    Changed.wait(lock, [this] { return !Writer && WritersWaiting == 0; });
    ++Readers_;
}

void TReadWriteSync::EndRead()
{
    bool last;
    {
        std::lock_guard lock(Lock);
        if (Readers_ > 0) --Readers_;
        last = Readers_ == 0;
    }
    if (last) Changed.notify_all();
}

void TReadWriteSync::BeginWrite()
{
    std::unique_lock lock(Lock);
    ++WritersWaiting;
    Changed.wait(lock, [this] { return Readers_ == 0 && !Writer; });
    --WritersWaiting;
    Writer = true;
}

void TReadWriteSync::EndWrite()
{
    {
        std::lock_guard lock(Lock);
        Writer = false;
    }
    Changed.notify_all();
}

int32_t TReadWriteSync::Readers() const
{
    std::lock_guard lock(Lock);
    return Readers_;
}

bool TReadWriteSync::WriterInside() const
{
    std::lock_guard lock(Lock);
    return Writer;
}

} // namespace kv
