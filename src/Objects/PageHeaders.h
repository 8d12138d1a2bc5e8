#pragma once
// The page headers of a container file, read ahead of the walk that builds
// the streams' page tables. That walk follows each chain one header at a
// time, so from a cold cache every header waits for the device by itself
// (about 0.5 s per GB of 128 KB pages). Here the chains are followed from
// many places at once: from each stream's first page and from the headers
// found in sample windows spread over the file, one step of every chain per
// round, with the round's headers asked of the device together
// (POSIX_FADV_WILLNEED) before any of them is waited for. Pages are
// allocated at the end of the file one after another, so where a chain
// skips other streams' pages, the page after its own is one of those: its
// header starts a chain too, asked for together with the chain's next one
// when they lie close.
//
// What is read here is only what the file holds at those places: the walk
// takes the bytes from here instead of reading them again, and checks them
// exactly as it checks bytes it reads itself; a header not read ahead (a
// damaged link, a read that failed) the walk reads itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

constexpr int32_t kPageHeaderSize = 24;

// Where a stream's pages lie by its entry: the first and last page's file
// positions, the last page's number and the page size.
struct TStreamPlace {
    int64_t First;
    int64_t Last;
    int32_t LastNo;
    int32_t PageSize;
};

class TPageHeaders {
public:
    // Reads ahead the headers of the file open as fd: the chains of the
    // streams from their first pages, and from the headers in sample
    // windows in files of many pages. Page headers lie at minPos or later,
    // and every page of the file with its header takes at least minSpan
    // bytes.
    void ReadAhead(int fd, int64_t fileSize, const std::vector<TStreamPlace>& streams, int64_t minPos,
                   int64_t minSpan);
    // The header read ahead at pos into h; false when there is none.
    bool Find(int64_t pos, uint8_t* h) const;
    void Clear();
    size_t Count() const { return images_.size(); }

    // One sample window per this many bytes of the file; tests lower it to
    // sample small files. Without Enabled nothing is read ahead.
    static inline int64_t WindowSpacing = int64_t(32) << 20;
    static inline bool Enabled = true;

private:
    struct TImage {
        int64_t Pos;
        std::array<uint8_t, kPageHeaderSize> Bytes;
    };
    std::vector<TImage> images_;   // sorted by position once read
};

} // namespace kv
