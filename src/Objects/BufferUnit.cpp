#include "Objects/BufferUnit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

TBuffer::TBuffer(int32_t bytes, int32_t infoLength, int32_t reducedLength)
    : Bytes(bytes), InfoLength(infoLength), ReducedLength(reducedLength)
{
}

TBuffer::~TBuffer()
{
    std::free(RawBlock);
}

void TBuffer::Reservemem()
{
    WithLogName("Buffer.Reservemem", [&] {
        KV_ASSERT(RawBlock == nullptr);
        // Raw storage: the rings hold samples of whatever type the channel
        // has; zeros from calloc, resident only once written.
        void* p = Bytes > 0 ? std::calloc(static_cast<size_t>(Bytes), 1) : nullptr;
        if (!p && Bytes > 0)
            throw EOutOfMemory("Out of memory");
        RawBlock = static_cast<uint8_t*>(p);
        try {
            Info.resize(static_cast<size_t>(std::max(InfoLength, 0)));
            Reduced.resize(static_cast<size_t>(std::max(ReducedLength, 0)));
        } catch (const std::bad_alloc&) {
            std::free(RawBlock);
            RawBlock = nullptr;
            TReducedData().swap(Info);
            TReducedData().swap(Reduced);
            throw EOutOfMemory("Out of memory");
        }
    });
}

void TBuffer::freeMem()
{
    WithLogName("Buffer.freeMem", [&] {
        KV_ASSERT(RawBlock != nullptr);
        std::free(RawBlock);
        RawBlock = nullptr;
        TReducedData().swap(Info);
        TReducedData().swap(Reduced);
    });
}

TBufferManager::TBufferManager(int32_t blockSize, int32_t infoLength, int32_t reducedLength)
{
    SetBlockSize(blockSize);
    SetInfoLength(infoLength);
    SetReducedLength(reducedLength);
}

TBufferManager::~TBufferManager()
{
    ClearBuffers();
}

TBuffer* TBufferManager::GetBuffer()
{
    if (NextFree >= Count()) {
        auto b = std::make_unique<TBuffer>(BlockSize, InfoLength, ReducedLength);
        // A failure leaves, named, before a buffer without memory is lent.
        b->Reservemem();
        buffers_.push_back(std::move(b));
        NextFree = Count() - 1;
    }
    return buffers_[static_cast<size_t>(NextFree++)].get();
}

void TBufferManager::Reserve(int32_t count)
{
    const size_t had = buffers_.size();
    try {
        while (int32_t(buffers_.size()) - NextFree < count) {
            auto b = std::make_unique<TBuffer>(BlockSize, InfoLength, ReducedLength);
            b->Reservemem();
            buffers_.push_back(std::move(b));
        }
    } catch (...) {
        // What this call took goes back; the buffers lent before stay.
        buffers_.resize(had);
        throw;
    }
}

void TBufferManager::ClearBuffers()
{
    for (auto& b : buffers_)
        if (b->RawBlock)
            b->freeMem();
    buffers_.clear();
    NextFree = 0;
}

namespace {
void CheckSize(int32_t n, const char* what)
{
    if (n < 1)
        throw EConvertError(Format("Invalid %s %d for the buffer pool", {what, n}));
}
} // namespace

void TBufferManager::SetBlockSize(int32_t bytes)
{
    CheckSize(bytes, "block size");
    BlockSize = bytes;
}

void TBufferManager::SetInfoLength(int32_t n)
{
    CheckSize(n, "info length");
    InfoLength = n;
}

void TBufferManager::SetReducedLength(int32_t n)
{
    CheckSize(n, "reduced length");
    ReducedLength = n;
}

} // namespace kv
