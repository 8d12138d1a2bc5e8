// Crafted and damaged containers: every one opens or fails with a clear
// error, quickly, and reading whatever opened stays inside the file (run
// under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include "ContainerTestUtil.h"
#include "Objects/MultiStream.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

// Offsets in the base container built below.
constexpr size_t kIndexEntry = 126;
constexpr size_t kIndexData = 170 + 24;
constexpr size_t entryOf(int i) { return kIndexData + 4 + 44 * size_t(i); }
constexpr size_t kFirst = 16, kLast = 24, kUsed = 32, kLastNo = 36, kPageSize = 40;

struct Outcome {
    bool opened = false;
    std::string error;
    double seconds = 0;
};

// Opens the file and reads every stream to its end.
Outcome openAndReadAll(const std::string& path)
{
    Outcome o;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        TMultiStream64 c;
        c.Open(path, fmOpenRead);
        for (auto& s : c.Streams) {
            s->Seek(0, 0);
            std::vector<uint8_t> buf(4096);
            int64_t left = s->GetSize();
            while (left > 0) {
                const auto n = int32_t(std::min<int64_t>(left, int64_t(buf.size())));
                s->ReadBuffer(buf.data(), n);
                left -= n;
            }
        }
        o.opened = true;
    } catch (const Exception& e) {
        o.error = e.what();
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return o;
}

class CraftedContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchDir("crafted");
        path = dir + "/c.KVd";
        {
            TMultiStream64 c;
            c.Description = "Kestrovan_002";
            c.Open(path, fmCreate);
            auto* a = c.CreateStream("A", 64);
            auto* b = c.CreateStream("B", 32);
            std::vector<uint8_t> data(200);
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i);
            a->WriteBuffer(data.data(), 200);   // pages 0..3, 8 bytes in page 3
            b->WriteBuffer(data.data(), 10);
            c.Close();
        }
        base = fileBytes(path);
        // Page positions of stream A, from its chain.
        int64_t p = getLE<int64_t>(base, entryOf(0) + kFirst);
        for (int i = 0; i < 4; ++i) {
            pagesA.push_back(p);
            p = getLE<int64_t>(base, size_t(p) + 16);
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Outcome craft(const std::function<void(std::vector<uint8_t>&)>& change)
    {
        auto b = base;
        change(b);
        writeFile(path, b);
        return openAndReadAll(path);
    }

    std::string dir, path;
    std::vector<uint8_t> base;
    std::vector<int64_t> pagesA;
};

} // namespace

// Damage that leaves nothing of the file to find: a clear error.
TEST_F(CraftedContainerTest, BadFieldsGiveClearErrors)
{
    const int64_t huge = int64_t(1) << 50;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* error;   // start of the expected message
    };
    const std::vector<Case> cases = {
        {"index page size 0", [](auto& b) { putLE<int32_t>(b, kIndexEntry + kPageSize, 0); }, "Invalid page size 0"},
        {"index page size -1", [](auto& b) { putLE<int32_t>(b, kIndexEntry + kPageSize, -1); }, "Invalid page size -1"},
        {"index first page past the end", [=](auto& b) { putLE<int64_t>(b, kIndexEntry + kFirst, huge); }, "The stream index is damaged"},
        {"index first page inside the header", [](auto& b) { putLE<int64_t>(b, kIndexEntry + kFirst, 20); }, "Invalid page position"},
        {"stream count huge", [](auto& b) { putLE<int32_t>(b, kIndexData, 0x7FFFFFFF); }, "Invalid stream count"},
        {"stream count negative", [](auto& b) { putLE<int32_t>(b, kIndexData, -1); }, "Invalid stream count"},
        {"stream count 257", [](auto& b) { putLE<int32_t>(b, kIndexData, 257); }, "Invalid stream count"},
        {"stream count beyond the index", [](auto& b) { putLE<int32_t>(b, kIndexData, 5); }, "Invalid stream count 5"},
        {"description length -1", [](auto& b) { putLE<int32_t>(b, 25, -1); }, "Description is invalid"},
        {"description length 97", [](auto& b) { putLE<int32_t>(b, 25, 97); }, "Description is invalid"},
        {"magic", [](auto& b) { b[3] = 'X'; }, "Not a multi stream file"},
        {"header cut short", [](auto& b) { b.resize(100); }, "Not a multi stream file"},
        {"empty file", [](auto& b) { b.clear(); }, "Not a multi stream file"},
    };
    for (const auto& c : cases) {
        const Outcome o = craft(c.change);
        EXPECT_FALSE(o.opened) << c.what;
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << c.what << ": " << o.error;
        EXPECT_LT(o.seconds, 1.0) << c.what;
    }
}

// Damage to one stream's entry or page headers ends only that stream, where
// its intact part ends, and the stream says what was found; a header with one
// bad field whose page is still known to be the stream's is repaired.
TEST_F(CraftedContainerTest, DamagedStreamsEndWhereTheirIntactPartEnds)
{
    const int64_t huge = int64_t(1) << 50;
    using D = TStreamDamage;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int64_t sizeA, sizeB;
        D damage;            // of the damaged stream (A unless sizeB says otherwise)
        const char* text;
    };
    const auto A = [this](int page) { return size_t(pagesA[size_t(page)]); };
    const std::vector<Case> cases = {
        {"stream page size 0", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kPageSize, 0); }, 0, 10, D::Broken,
         "Invalid page size 0 in stream A"},
        {"stream page size negative", [](auto& b) { putLE<int32_t>(b, entryOf(1) + kPageSize, -100); }, 200, 0,
         D::Broken, "Invalid page size -100 in stream B"},
        {"stream page size huge", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kPageSize, 0x7FFFFFFF); }, 0, 10,
         D::Broken, "Invalid page size 2147483647 in stream A"},
        {"used bytes negative", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kUsed, -1); }, 0, 10, D::Broken,
         "Invalid used-byte count -1 in stream A"},
        {"used bytes above the page", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kUsed, 65); }, 0, 10, D::Broken,
         "Invalid used-byte count 65 in stream A"},
        {"last page number negative", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kLastNo, -3); }, 0, 10,
         D::Broken, "Invalid page count -3 in stream A"},
        {"first page inside the header", [](auto& b) { putLE<int64_t>(b, entryOf(0) + kFirst, 5); }, 0, 10,
         D::Broken, "Invalid page position 5 in stream A"},
        {"first page past the end", [=](auto& b) { putLE<int64_t>(b, entryOf(0) + kFirst, huge); }, 0, 10, D::Cut,
         "page 0 lies beyond the end of the file"},
        // The chain ends at page 3 although the entry claims 2^31 pages.
        {"huge last page number", [](auto& b) { putLE<int32_t>(b, entryOf(0) + kLastNo, 0x7FFFFFFF); }, 4 * 64, 10,
         D::Broken, "damaged page link to page 4"},
        {"cyclic link back to page 0",
         [=](auto& b) {
             putLE<int64_t>(b, A(1) + 16, int64_t(A(0)));
             putLE<int32_t>(b, entryOf(0) + kLastNo, 0x7FFFFFFF);
         },
         2 * 64, 10, D::Broken, "damaged page link to page 2"},
        {"page linked to itself",
         [=](auto& b) {
             putLE<int64_t>(b, A(1) + 16, int64_t(A(1)));
             putLE<int32_t>(b, entryOf(0) + kLastNo, 0x7FFFFFFF);
         },
         2 * 64, 10, D::Broken, "damaged page link to page 2"},
        {"link into another stream",
         [=](auto& b) { putLE<int64_t>(b, A(1) + 16, getLE<int64_t>(b, entryOf(1) + kFirst)); }, 2 * 64, 10,
         D::Broken, "damaged page link to page 2"},
        {"link into the file header", [=](auto& b) { putLE<int64_t>(b, A(2) + 16, 100); }, 3 * 64, 10, D::Broken,
         "damaged page link to page 3"},
        {"link past the end", [=](auto& b) { putLE<int64_t>(b, A(1) + 16, huge); }, 2 * 64, 10, D::Cut,
         "page 2 lies beyond the end of the file"},
        {"link -1 before the last page", [=](auto& b) { putLE<int64_t>(b, A(2) + 16, -1); }, 3 * 64, 10, D::Broken,
         "damaged page link to page 3"},
        {"page tag wiped", [=](auto& b) { b[A(2)] = 0; }, 200, 10, D::Repaired,
         "damaged header of page 2, repaired"},
        {"page number wrong", [=](auto& b) { putLE<int32_t>(b, A(2) + 4, 7); }, 200, 10, D::Repaired,
         "damaged header of page 2, repaired"},
        {"back link wrong", [=](auto& b) { putLE<int64_t>(b, A(2) + 8, 12345); }, 2 * 64, 10, D::Broken,
         "damaged header of page 2"},
        {"tag and number wrong", [=](auto& b) { b[A(2)] = 0; putLE<int32_t>(b, A(2) + 4, 7); }, 2 * 64, 10,
         D::Broken, "damaged header of page 2"},
        // Page 0 is placed by the entry: tag and number suffice.
        {"back link of page 0 wrong", [=](auto& b) { putLE<int64_t>(b, A(0) + 8, 12345); }, 200, 10, D::Repaired,
         "damaged header of page 0, repaired"},
        {"tag and number of page 0 wrong", [=](auto& b) { b[A(0)] = 0; putLE<int32_t>(b, A(0) + 4, 7); }, 0, 10,
         D::Broken, "damaged header of page 0"},
        {"last page position disagrees with the chain", [](auto& b) { putLE<int64_t>(b, entryOf(0) + kLast, 999999); },
         200, 10, D::None, ""},
    };
    for (const auto& c : cases) {
        const Outcome o = craft(c.change);
        ASSERT_TRUE(o.opened) << c.what << ": " << o.error;
        EXPECT_LT(o.seconds, 1.0) << c.what;
        TMultiStream64 r;
        r.Open(path, fmOpenRead);
        TVirtualStream64* a = r.GetStream("A");
        TVirtualStream64* b = r.GetStream("B");
        EXPECT_EQ(a->GetSize(), c.sizeA) << c.what;
        EXPECT_EQ(b->GetSize(), c.sizeB) << c.what;
        TVirtualStream64* damaged = c.sizeB != 10 ? b : a;
        TVirtualStream64* whole = damaged == a ? b : a;
        EXPECT_EQ(damaged->Damage, c.damage) << c.what;
        EXPECT_EQ(damaged->DamageText, c.text) << c.what;
        EXPECT_EQ(whole->Damage, D::None) << c.what;
        EXPECT_EQ(r.IsDamaged(), c.damage != D::None) << c.what;
        // What is kept reads as it was written.
        const std::vector<uint8_t> got = [&] {
            std::vector<uint8_t> v(size_t(std::min<int64_t>(a->GetSize(), 200)));
            a->Seek(0, 0);
            if (!v.empty())
                a->ReadBuffer(v.data(), int32_t(v.size()));
            return v;
        }();
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], uint8_t(i)) << c.what << " byte " << i;
    }
}

// Random byte changes anywhere in the header, the index and the page headers:
// every file opens or fails with a kv::Exception, and reading what opened
// never leaves the file.
TEST_F(CraftedContainerTest, RandomDamageNeverCrashes)
{
    std::mt19937 rng(424242);
    std::vector<size_t> hot;
    for (size_t i = 0; i < 170 + 24 + 4 + 88; ++i)
        hot.push_back(i);
    for (int64_t p : pagesA)
        for (size_t k = 0; k < 24; ++k)
            hot.push_back(size_t(p) + k);
    double slowest = 0;
    int opened = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        auto b = base;
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % 4 ? hot[rng() % hot.size()] : rng() % b.size();
            b[at] = rng() % 5 == 0 ? 0xFF : uint8_t(rng());
        }
        if (rng() % 10 == 0)
            b.resize(rng() % b.size());
        writeFile(path, b);
        try {
            const Outcome o = openAndReadAll(path);
            slowest = std::max(slowest, o.seconds);
            opened += o.opened;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "iteration " << iter << ": " << e.what();
        }
    }
    EXPECT_LT(slowest, 1.0);
    EXPECT_GT(opened, 0);
}
