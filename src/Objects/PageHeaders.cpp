#include "Objects/PageHeaders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace kv {

namespace {

constexpr char kPageTag[4] = {'P', 'A', 'G', 'E'};
// At most this many sample windows: with their chains and those of the
// streams' first pages, a few hundred headers are asked for at once, which
// is about what a shared virtual disk serves together.
constexpr int64_t kMaxWindows = 128;
// A window holds the largest page of the usual streams with its header, so
// that it holds at least one header wherever it lies.
constexpr int64_t kMaxWindow = (int64_t(256) << 10) + kPageHeaderSize;
// Headers asked for in one request when they lie at most this far apart:
// the device's cost is mostly per request.
constexpr int64_t kJoinedAsk = int64_t(16) << 10;
// The chain's page before is not known (a stream's first page, a header
// found by its place): its tag must be right to be followed.
constexpr int64_t kAnyPrev = -2;

int32_t get32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int64_t get64(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// All n bytes at pos; false on an error or the end of the file.
bool readAll(int fd, uint8_t* p, int64_t n, int64_t pos)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, size_t(n), off_t(pos));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        pos += r;
        n -= r;
    }
    return true;
}

// Whether the cache holds every page of the ranges of len bytes at the
// places given (false where the system cannot tell). Asks without reading.
bool InCache(int fd, int64_t fileSize, const std::vector<int64_t>& at, int64_t len)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || at.empty())
        return false;
    void* map = ::mmap(nullptr, size_t(fileSize), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return false;
    bool all = true;
    std::vector<unsigned char> resident;
    for (size_t i = 0; i < at.size() && all; ++i) {
        const int64_t from = at[i] / page * page, to = std::min(at[i] + len, fileSize);
        const size_t pages = size_t((to - from + page - 1) / page);
        resident.assign(pages, 0);
        all = ::mincore(static_cast<char*>(map) + from, size_t(to - from), resident.data()) == 0 &&
              std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
    }
    ::munmap(map, size_t(fileSize));
    return all;
}

struct TChain {
    int64_t Pos;
    int64_t From;   // the page whose forward link led here, or kAnyPrev
    int64_t Span;   // of the chain's stream's pages with their headers; 0 not known
    int64_t Ask;    // bytes asked for from Pos
    bool Failed = false;
    std::array<uint8_t, kPageHeaderSize> Bytes{};
};

} // namespace

void TPageHeaders::Clear()
{
    std::vector<TImage>().swap(images_);
}

bool TPageHeaders::Find(int64_t pos, uint8_t* h) const
{
    const auto it = std::lower_bound(images_.begin(), images_.end(), pos,
                                     [](const TImage& i, int64_t p) { return i.Pos < p; });
    if (it == images_.end() || it->Pos != pos)
        return false;
    std::memcpy(h, it->Bytes.data(), kPageHeaderSize);
    return true;
}

void TPageHeaders::ReadAhead(int fd, int64_t fileSize, const std::vector<TStreamPlace>& streams, int64_t minPos,
                             int64_t minSpan)
{
    Clear();
    const int64_t lastHeader = fileSize - kPageHeaderSize;
    if (!Enabled || fd < 0 || lastHeader < minPos || minSpan <= kPageHeaderSize)
        return;
    int64_t maxSpan = minSpan;
    for (const TStreamPlace& s : streams)
        maxSpan = std::max(maxSpan, int64_t(s.PageSize) + kPageHeaderSize);
    // The stream a header of page number k at pos is of, by the entries:
    // page k lies at least k pages after the first one, and the last page
    // at least as many after it as there are pages between; of the streams
    // where that holds, the one whose average step from page to page puts
    // page k nearest to pos. A wrong guess costs a read of a place that
    // holds no header.
    const auto spanAt = [&](int32_t k, int64_t pos) {
        int64_t best = 0;
        double nearest = 0;
        for (const TStreamPlace& s : streams) {
            const int64_t span = int64_t(s.PageSize) + kPageHeaderSize;
            if (k < 0 || k > s.LastNo || s.First > pos || k * span > pos - s.First || s.Last < pos ||
                (s.LastNo - k) * span > s.Last - pos)
                continue;
            const double step = s.LastNo > 0 ? double(s.Last - s.First) / s.LastNo : double(span);
            const double off = std::fabs(double(pos - s.First) - double(k) * step) / step;
            if (best == 0 || off < nearest) {
                best = span;
                nearest = off;
            }
        }
        return best;
    };

    // A small page is asked for with the header of the page after it in
    // the file, which is another stream's where the chain skips pages.
    const auto askFor = [](int64_t span) {
        return span > 0 && span <= kJoinedAsk ? span + kPageHeaderSize : int64_t(kPageHeaderSize);
    };
    // Every place asked for once: a chain that reaches a place another one
    // has reached or will read ends there.
    std::unordered_set<int64_t> known;
    std::vector<TChain> chains, fresh;
    const auto add = [&](std::vector<TChain>& to, int64_t pos, int64_t from, int64_t span, int64_t ask) {
        if (pos >= minPos && pos <= lastHeader && known.insert(pos).second)
            to.push_back({pos, from, span, ask});
    };
    // A header read: kept for the walk, and followed where its links hold.
    const auto step = [&](std::vector<TChain>& to, int64_t pos, const uint8_t* h, int64_t from, int64_t span) {
        TImage image{pos, {}};
        std::memcpy(image.Bytes.data(), h, kPageHeaderSize);
        images_.push_back(image);
        if (from == kAnyPrev ? std::memcmp(h, kPageTag, 4) != 0 : get64(h + 8) != from)
            return;
        if (span == 0)
            span = spanAt(get32(h + 4), pos);
        const int64_t next = get64(h + 16);
        const bool follows = next != -1 && next >= pos + minSpan && next <= lastHeader;
        if (span > 0 && (!follows || next > pos + span)) {
            const int64_t after = pos + span;
            add(to, after, kAnyPrev, 0,
                follows && next - after <= kJoinedAsk ? next + kPageHeaderSize - after : kPageHeaderSize);
        }
        if (follows)
            add(to, next, pos, span, askFor(span));
    };
    for (const TStreamPlace& s : streams) {
        const int64_t span = int64_t(s.PageSize) + kPageHeaderSize;
        add(chains, s.First, kAnyPrev, span, askFor(span));
    }

    // The sample windows: every header in them whose links could hold is
    // followed. Data that looks like a header costs a read or two; the next
    // step finds that its link does not hold.
    const int64_t windows = WindowSpacing > 0 ? std::min(kMaxWindows, (fileSize - minPos) / WindowSpacing) : 0;
    if (windows >= 2) {
        const int64_t len = std::min(maxSpan + kPageHeaderSize, kMaxWindow);
        std::vector<uint8_t> buf(static_cast<size_t>(len));
        const auto scan = [&](int64_t x, int64_t n) {
            // Real headers lie at least minSpan apart: more candidates than
            // that are data, whichever they are.
            int64_t room = n / minSpan + 1;
            for (int64_t o = 0; o + kPageHeaderSize <= n && room > 0;) {
                const void* hit = ::memmem(buf.data() + o, size_t(n - o), kPageTag, sizeof kPageTag);
                if (!hit)
                    break;
                o = static_cast<const uint8_t*>(hit) - buf.data();
                if (o + kPageHeaderSize > n)
                    break;
                const uint8_t* h = buf.data() + o;
                const int64_t q = x + o, prev = get64(h + 8), next = get64(h + 16);
                const bool linksHold = get32(h + 4) >= 0 &&
                                       (prev == -1 || (prev >= minPos && prev <= q - minSpan)) &&
                                       (next == -1 || (next >= q + minSpan && next <= lastHeader));
                if (linksHold && known.insert(q).second) {
                    --room;
                    step(chains, q, h, kAnyPrev, 0);
                }
                ++o;
            }
        };
        std::vector<int64_t> at;
        for (int64_t k = 1; k < windows; ++k)
            at.push_back(minPos + (fileSize - minPos) / windows * k);
        // A file whose windows are all in the cache is walked as fast
        // without all this.
        if (InCache(fd, fileSize, at, len)) {
            Clear();
            return;
        }
        for (const int64_t x : at)
            ::posix_fadvise(fd, off_t(x), off_t(len), POSIX_FADV_WILLNEED);
        for (const int64_t x : at) {
            const int64_t n = std::min(len, fileSize - x);
            if (readAll(fd, buf.data(), n, x))
                scan(x, n);
        }
    }

    // One step of every chain per round: the round's headers are asked of
    // the device all together and only then waited for one by one (one in
    // the cache costs a look). The pages tile the file, so it holds at most
    // a header per minSpan bytes; what a damaged file's links lead to beyond
    // twice that is left to the walk.
    int64_t budget = 2 * ((fileSize - minPos) / minSpan + 1) + int64_t(chains.size());
    while (!chains.empty() && budget > 0) {
        if (int64_t(chains.size()) > budget)
            chains.resize(size_t(budget));
        budget -= int64_t(chains.size());
        // (A read that does not wait would start the device on its one
        // page alone, before the request that joins it with the next.)
        for (const TChain& c : chains)
            ::posix_fadvise(fd, off_t(c.Pos), off_t(c.Ask), POSIX_FADV_WILLNEED);
        for (TChain& c : chains)
            c.Failed = !readAll(fd, c.Bytes.data(), kPageHeaderSize, c.Pos);
        fresh.clear();
        for (const TChain& c : chains)
            if (!c.Failed)
                step(fresh, c.Pos, c.Bytes.data(), c.From, c.Span);
        chains.swap(fresh);
    }
    std::sort(images_.begin(), images_.end(), [](const TImage& a, const TImage& b) { return a.Pos < b.Pos; });
}

} // namespace kv
