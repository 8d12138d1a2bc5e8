#pragma once
// The pool that holds the memory of every channel ring. A channel borrows one
// buffer (a raw sample block and two arrays of block summaries); buffers are
// created on demand, never shrink and are handed out again in the same order
// after a reset, so a changed setup does not reallocate the large blocks.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv {

// One block summary in physical units; the same 16 bytes are an element of a
// data file's block-information stream.
struct TReducedRecord {
    float Min = 0.0f;
    float Max = 0.0f;
    float Mean = 0.0f;
    float Rms = 0.0f;
};
static_assert(sizeof(TReducedRecord) == 16);

// Memory from calloc, whose fresh pages the system maps as zeros without
// touching them: an array sized for a long record costs resident memory
// only where it is written. Making an element without a value is left to
// the zeros: only for plain records whose members all start at zero, and
// only in arrays that are sized once from empty (a shrink and regrow would
// keep the old records).
template <class T> struct TZeroAllocator {
    using value_type = T;
    TZeroAllocator() = default;
    template <class U> TZeroAllocator(const TZeroAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U> void construct(U*) noexcept { static_assert(std::is_trivially_copyable_v<U>); }
    template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
    template <class U> bool operator==(const TZeroAllocator<U>&) const noexcept { return true; }
};

using TReducedData = std::vector<TReducedRecord, TZeroAllocator<TReducedRecord>>;

class TBuffer {
public:
    TBuffer(int32_t bytes, int32_t infoLength, int32_t reducedLength);
    ~TBuffer();
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Allocates RawBlock (zero-filled) and sizes Info and Reduced. Asserts that
    // no block is held; a failed allocation frees what it took and raises
    // EOutOfMemory.
    void Reservemem();
    // Frees RawBlock and empties both arrays. Asserts that a block is held.
    void freeMem();

    uint8_t* RawBlock = nullptr;
    TReducedData Info;
    TReducedData Reduced;
    int32_t Bytes = 0;
    int32_t InfoLength = 0;
    int32_t ReducedLength = 0;
};

class TBufferManager {
public:
    TBufferManager(int32_t blockSize = 800000, int32_t infoLength = 50000, int32_t reducedLength = 50000);
    ~TBufferManager();
    TBufferManager(const TBufferManager&) = delete;
    TBufferManager& operator=(const TBufferManager&) = delete;

    // The buffer at NextFree, creating and reserving one with the current
    // sizes when all are handed out.
    TBuffer* GetBuffer();
    // Makes sure that Count buffers from NextFree on exist, all or none: a
    // failure frees the buffers this call made and raises EOutOfMemory.
    void Reserve(int32_t Count);
    // Hands every buffer out again from the first; contents are kept.
    void ResetBuffers() { NextFree = 0; }
    void ClearBuffers();
    // Bytes of the raw blocks created from now on. Sizes below 1 (a bad
    // setting) raise EConvertError, as do the two lengths below.
    void SetBlockSize(int32_t bytes);
    void SetInfoLength(int32_t n);
    void SetReducedLength(int32_t n);

    int32_t Count() const { return static_cast<int32_t>(buffers_.size()); }
    TBuffer* operator[](int32_t i) const { return buffers_.at(static_cast<size_t>(i)).get(); }

    int32_t BlockSize = 800000;
    int32_t InfoLength = 50000;
    int32_t ReducedLength = 50000;
    int32_t NextFree = 0;

private:
    std::vector<std::unique_ptr<TBuffer>> buffers_;
};

} // namespace kv
