// The page headers read ahead of the page-table walk: they are every header
// of a whole file, read from the chains' first pages and from sample windows,
// and opening a file finds exactly what the walk alone finds, whatever the
// damage (every bit of every header flipped, files cut short, data that
// looks like headers).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "DamagedFileUtil.h"
#include "Objects/PageHeaders.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

// The read-ahead as a test sets it, put back afterwards.
struct ReadAheadMode {
    ReadAheadMode(bool enabled, int64_t spacing)
        : oldEnabled(TPageHeaders::Enabled), oldSpacing(TPageHeaders::WindowSpacing)
    {
        TPageHeaders::Enabled = enabled;
        TPageHeaders::WindowSpacing = spacing;
    }
    ~ReadAheadMode()
    {
        TPageHeaders::Enabled = oldEnabled;
        TPageHeaders::WindowSpacing = oldSpacing;
    }
    bool oldEnabled;
    int64_t oldSpacing;
};

struct StreamView {
    std::string name;
    TStreamDamage damage;
    int32_t page;
    std::string text;
    int64_t size, claimed;
    std::vector<int64_t> pages;
    bool operator==(const StreamView&) const = default;
};

// What opening the file found, stream by stream (or the error it raised).
std::vector<StreamView> opened(const std::string& path)
{
    std::vector<StreamView> out;
    TMultiStream64 c;
    try {
        c.Open(path, fmOpenRead);
    } catch (const Exception& e) {
        out.push_back({std::string("raised: ") + e.what(), TStreamDamage::None, 0, {}, 0, 0, {}});
        return out;
    }
    const auto view = [&](TVirtualStream64& s) {
        StreamView v{s.GetName(), s.Damage, s.DamagedPage, s.DamageText, s.Size(), s.ClaimedSize, {}};
        for (int32_t i = 0; i < s.PageCount(); ++i) {
            s.Seek(int64_t(i) * s.PageSize, 0);
            v.pages.push_back(s.CurrentPage.Position);
        }
        out.push_back(v);
    };
    view(*c.IndexStream);
    for (const auto& s : c.Streams)
        view(*s);
    return out;
}

// Whether the file's pages left the cache, so that reading them goes to the
// device as on a cold open.
bool dropPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

class PageHeadersTest : public DamagedFileTest {
protected:
    // 775 blocks of two channels: raw data on 10 pages, info on 3, their
    // pages interleaved as recorded.
    void SetUp() override
    {
        DamagedFileTest::SetUp();
        record(path, 100000, 3000);
        pristine = fileBytes(path);
        headers = pageHeaders(pristine);
    }
    std::vector<uint8_t> pristine;
    std::vector<PageAt> headers;
};

} // namespace

TEST_F(PageHeadersTest, EveryHeaderOfAWholeFileIsReadAhead)
{
    ASSERT_GE(headers.size(), 16u);
    // The streams' entries, as the index holds them behind its page header.
    std::vector<TStreamPlace> places;
    const int64_t index = getLE<int64_t>(pristine, 126 + 16);
    for (int32_t i = 0; i < getLE<int32_t>(pristine, size_t(index + 24)); ++i) {
        const size_t e = size_t(index + 24 + 4 + 44 * i);
        places.push_back({getLE<int64_t>(pristine, e + 16), getLE<int64_t>(pristine, e + 24),
                          getLE<int32_t>(pristine, e + 36), getLE<int32_t>(pristine, e + 40)});
    }
    const size_t streamHeaders = size_t(std::count_if(headers.begin(), headers.end(),
                                                      [](const PageAt& h) { return h.stream != "___INDEX"; }));
    ASSERT_EQ(places.size(), 6u);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // From the first pages alone, and with sample windows landing anywhere
    // in pages of either size, from a cold cache.
    const auto readAhead = [&](TPageHeaders& ahead) {
        ahead.ReadAhead(fd, int64_t(pristine.size()), places, kFirstPagePos, 1024 + kPageHeaderSize);
    };
    for (const int64_t spacing : {int64_t(0), int64_t(4096), int64_t(20000), int64_t(100000)}) {
        ReadAheadMode mode(true, spacing);
        TPageHeaders ahead;
        ASSERT_TRUE(dropPages(path));
        readAhead(ahead);
        EXPECT_EQ(ahead.Count(), streamHeaders) << "spacing " << spacing;
        for (const PageAt& h : headers) {
            uint8_t got[kPageHeaderSize];
            if (h.stream == "___INDEX")
                continue;
            ASSERT_TRUE(ahead.Find(h.pos, got)) << h.stream << " page " << h.page << " spacing " << spacing;
            EXPECT_EQ(std::memcmp(got, pristine.data() + h.pos, kPageHeaderSize), 0) << h.stream << " page " << h.page;
        }
        uint8_t none[kPageHeaderSize];
        EXPECT_FALSE(ahead.Find(headers.back().pos + 1, none));
    }
    // A file whose sample windows are all in the cache is left to the walk;
    // one without windows is read ahead all the same (at the cache's speed).
    ASSERT_EQ(fileBytes(path), pristine);
    for (const int64_t spacing : {int64_t(20000), int64_t(0)}) {
        ReadAheadMode mode(true, spacing);
        TPageHeaders ahead;
        readAhead(ahead);
        EXPECT_EQ(ahead.Count(), spacing > 0 ? 0u : streamHeaders) << "spacing " << spacing;
    }
    ::close(fd);
}

TEST_F(PageHeadersTest, OpeningFindsWhatTheWalkAloneFinds)
{
    // Each damaged copy is opened without the read-ahead, with it from the
    // first pages only, and from a cold cache with sample windows every
    // 150 000 bytes (each window a raw page long, so they land in pages of
    // every stream).
    int copies = 0;
    const auto compare = [&](const std::string& what) {
        ++copies;
        std::vector<StreamView> alone;
        {
            ReadAheadMode mode(false, 0);
            alone = opened(path);
        }
        for (const int64_t spacing : {int64_t(0), int64_t(150000)}) {
            ReadAheadMode mode(true, spacing);
            if (spacing > 0) {
                ASSERT_TRUE(dropPages(path));
            }
            ASSERT_EQ(opened(path), alone) << what << ", windows every " << spacing;
        }
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Watchdog dog;
    dog.Arm(120, "opening damaged copies");
    compare("the whole file");
    for (const PageAt& h : headers)
        for (int bit = 0; bit < kPageHeaderSize * 8; ++bit) {
            const off_t at = off_t(h.pos + bit / 8);
            const uint8_t flipped = uint8_t(pristine[size_t(at)] ^ (1u << (bit % 8)));
            ASSERT_EQ(::pwrite(fd, &flipped, 1, at), 1);
            compare(h.stream + " page " + std::to_string(h.page) + " bit " + std::to_string(bit));
            ASSERT_EQ(::pwrite(fd, &pristine[size_t(at)], 1, at), 1);
        }
    // Cut inside and just after every header.
    for (const PageAt& h : headers)
        for (const int64_t cut : {h.pos + 10, h.pos + kPageHeaderSize + 1}) {
            ASSERT_EQ(::ftruncate(fd, off_t(cut)), 0);
            compare(h.stream + " page " + std::to_string(h.page) + " cut at " + std::to_string(cut));
            ASSERT_EQ(::pwrite(fd, pristine.data(), pristine.size(), 0), ssize_t(pristine.size()));
        }
    // Samples that look like headers: tag, number and links that hold, one
    // every 1000 bytes of the raw data's second page, linked to real headers
    // behind and ahead and to each other.
    std::vector<PageAt> raw;
    for (const PageAt& h : headers)
        if (h.stream == "DB0")
            raw.push_back(h);
    ASSERT_GE(raw.size(), 4u);
    std::vector<uint8_t> fake = pristine;
    for (int64_t off = kPageHeaderSize; off + 2 * kPageHeaderSize < kRawPageSize; off += 1000) {
        const int64_t at = raw[1].pos + off;
        std::memcpy(fake.data() + at, "PAGE", 4);
        putLE<int32_t>(fake, size_t(at + 4), int32_t(off / 1000));
        putLE<int64_t>(fake, size_t(at + 8), raw[0].pos);
        putLE<int64_t>(fake, size_t(at + 16), off % 3000 == kPageHeaderSize ? raw[3].pos : at + 2000);
    }
    ASSERT_EQ(::pwrite(fd, fake.data(), fake.size(), 0), ssize_t(fake.size()));
    compare("headers in the samples");
    dog.Disarm();
    ::close(fd);
    EXPECT_EQ(copies, 2 + int(headers.size()) * (kPageHeaderSize * 8 + 2));
}
