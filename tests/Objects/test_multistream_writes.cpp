// Gathered container writes: many pieces over several new pages at once,
// entries written together, and a write that fails part way.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>

#include "ContainerTestUtil.h"
#include "Objects/MultiStream.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

class MultiStreamWritesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratchDir("msw"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

// The same operations, once as one gathered write each (pieces of summary,
// block and bulk sizes) and entries flushed together, once as writes of at
// most a page and entries flushed one by one, give the same file; the
// independent reader finds the bytes that were written.
TEST_F(MultiStreamWritesTest, GatheredWritesLeaveTheBytesOfPageByPageWrites)
{
    const int32_t pageSizes[] = {1, 7, 100, 1000, 10240};
    const int streams = 5;
    const std::string gathered = dir + "/gathered.KVd", plain = dir + "/plain.KVd";
    std::mt19937 rng(77);
    const auto pool = randomBytes(rng, 300000);
    std::vector<std::vector<uint8_t>> expect(streams);

    TMultiStream64 a, b;
    a.Open(gathered, fmCreate);
    b.Open(plain, fmCreate);
    std::vector<TVirtualStream64*> sa, sb;
    for (int i = 0; i < streams; ++i) {
        sa.push_back(a.CreateStream("S" + std::to_string(i), pageSizes[i]));
        sb.push_back(b.CreateStream("S" + std::to_string(i), pageSizes[i]));
    }
    // Small pages get small writes: a few hundred pages each, not tens of
    // thousands.
    const int32_t pieceSizes[] = {0, 16, 16, 16, 16, 800, 800, 3, 3, 800, 800, 16, 16, 30000};
    const auto pieceSize = [&](size_t i) {
        const int32_t n = pieceSizes[rng() % std::size(pieceSizes)];
        return pageSizes[i] < 100 && n > 16 ? 3 : n;
    };
    for (int op = 0; op < 100; ++op) {
        const auto i = size_t(rng() % streams);
        std::vector<uint8_t>& e = expect[i];
        // Now and then the write starts inside the stream and runs past its end.
        int64_t at = int64_t(e.size());
        if (rng() % 4 == 0 && !e.empty())
            at = int64_t(rng() % e.size());
        sa[i]->Seek(at, 0);
        sb[i]->Seek(at, 0);
        std::vector<TStreamPart> parts;
        const int count = 1 + int(rng() % (rng() % 2 || pageSizes[i] < 100 ? 8 : 120));
        for (int k = 0; k < count; ++k) {
            const int32_t n = pieceSize(i);
            parts.push_back({pool.data() + rng() % (pool.size() - size_t(n)), n});
        }
        sa[i]->WriteParts(parts.data(), int(parts.size()));
        for (const TStreamPart& p : parts) {
            const auto* d = static_cast<const uint8_t*>(p.Data);
            for (int32_t done = 0; done < p.Count;) {
                const int32_t n = std::min(p.Count - done, pageSizes[i]);
                sb[i]->WriteBuffer(d + done, n);
                done += n;
            }
            if (size_t(at) + size_t(p.Count) > e.size())
                e.resize(size_t(at) + size_t(p.Count));
            std::copy(d, d + p.Count, e.begin() + at);
            at += p.Count;
        }
        if (op % 20 == 19) {
            a.Flush();
            for (auto* s : sb)
                if (s->EntryChanged)
                    s->FlushEntry();
            b.FlushFile();
        }
    }
    a.Close();
    for (auto* s : sb)
        if (s->EntryChanged)
            s->FlushEntry();
    b.Close();

    EXPECT_EQ(fileBytes(gathered), fileBytes(plain));
    ASSERT_EQ(runPython("multistream_reader.py", gathered + " " + dir + "/py"), 0);
    for (int i = 0; i < streams; ++i)
        EXPECT_EQ(fileBytes(dir + "/py/" + std::to_string(i) + ".bin"), expect[size_t(i)]) << i;
}

// Entries written together rewrite the fields between their changed ones;
// a file opened for writing may hold other values there than the container
// would write, and those stay.
TEST_F(MultiStreamWritesTest, EntriesOfAnOpenedFileKeepTheirOtherFields)
{
    const std::string path = dir + "/c.KVd";
    {
        TMultiStream64 c;
        c.Open(path, fmCreate);
        c.CreateStream("A", 100)->WriteBuffer("abc", 3);
        c.CreateStream("B", 100)->WriteBuffer("xyz", 3);
    }
    // Entry 1 (B) lies at index data offset 4 + 44; its own position field
    // is not read back, so a foreign writer may have left anything there.
    auto bytes = fileBytes(path);
    const size_t entryB = 170 + 24 + 4 + 44;
    ASSERT_EQ(getLE<int64_t>(bytes, entryB), 48);
    putLE<int64_t>(bytes, entryB, 0x1234);
    writeFile(path, bytes);
    std::mt19937 rng(5);
    const auto more = randomBytes(rng, 450);
    {
        TMultiStream64 c;
        c.Open(path, fmOpenReadWrite);
        for (const char* name : {"A", "B"}) {
            TVirtualStream64* s = c.GetStream(name);
            s->Seek(0, 2);
            s->WriteBuffer(more.data(), int32_t(more.size()));
        }
        c.Flush();
    }
    bytes = fileBytes(path);
    EXPECT_EQ(getLE<int64_t>(bytes, entryB), 0x1234);
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    EXPECT_EQ(r.GetStream("A")->GetSize(), 453);
    EXPECT_EQ(r.GetStream("B")->GetSize(), 453);
}

// A write that fails part way (here the file-size limit) raises and leaves
// the stream's size and position as they were; the next write goes where
// the failed one would have gone, and the file reads back whole.
TEST_F(MultiStreamWritesTest, FailedWriteLeavesTheStreamAsItWas)
{
    const std::string path = dir + "/c.KVd";
    std::mt19937 rng(3);
    const auto first = randomBytes(rng, 500), second = randomBytes(rng, 10000);
    TMultiStream64 c;
    c.Open(path, fmCreate);
    TVirtualStream64* t = c.CreateStream("T", 1000);
    t->WriteBuffer(first.data(), int32_t(first.size()));
    c.Flush();

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = rlim_t(std::filesystem::file_size(path) + 2500);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TStreamPart parts[] = {{second.data(), 4000}, {second.data() + 4000, 6000}};
    bool raised = false;
    try {
        t->WriteParts(parts, 2);
    } catch (const Exception&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(raised);
    EXPECT_EQ(t->GetSize(), 500);
    EXPECT_EQ(t->GetPosition(), 500);
    EXPECT_EQ(t->PageCount(), 1);

    t->WriteParts(parts, 2);
    c.Close();
    auto expect = first;
    expect.insert(expect.end(), second.begin(), second.end());
    ASSERT_EQ(runPython("multistream_reader.py", path + " " + dir + "/py"), 0);
    EXPECT_EQ(fileBytes(dir + "/py/0.bin"), expect);
}
