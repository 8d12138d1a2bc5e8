/*
 * Exercises a container file that holds several named byte streams, each stored as a chain of
 * fixed-size pages and described by an entry in an index stream. The tests write through
 * TMultiStream64 and TVirtualStream64, then check the result in three ways: as raw bytes at known
 * offsets, through a second container opened on the same path, and through a separate Python
 * reader. Stream sizes live in the index entries, which reach the file at Flush or Close, so the
 * raw checks come after one of those. Later tests kill the writer or cut the file and check how
 * much of each stream is still readable.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "ContainerTestUtil.h"
#include "Objects/MultiStream.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes in
// each run and a failure can be repeated. The generator is passed by reference: successive calls
// continue the sequence instead of returning the same data again.
std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Reads the whole stream whatever its cursor was, and leaves the cursor at the end.
std::vector<uint8_t> readAll(TVirtualStream64& s)
{
    std::vector<uint8_t> v(size_t(s.GetSize()));
    s.Seek(0, 0);
    // An empty stream has to be skipped, because reading at its end throws "Cursor beyond EOF"
    // instead of returning 0 bytes.
    if (!v.empty())
        s.ReadBuffer(v.data(), int32_t(v.size()));
    return v;
}

// Writes at the current cursor, so it appends only if the cursor is at the end, as it is on a new
// stream or after an earlier write. Elsewhere it overwrites, which SeekAndReadLimits uses on
// purpose.
void writeAll(TVirtualStream64& s, const std::vector<uint8_t>& v)
{
    s.WriteBuffer(v.data(), int32_t(v.size()));
}

// The open flag follows 25 bytes of magic, a 4-byte length and 96 bytes of description: 25 + 4 +
// 96 = 125. It is read from the file itself, so it shows what a later reader would find and not
// what a container object holds in memory.
uint8_t flagByte(const std::string& path)
{
    return fileBytes(path).at(125);
}

// Golden bytes of a new container described "Kestrovan_002", written from the
// file layout: header, index entry at 126, the index's first page at 170 with
// N = 0 as its only data.
std::vector<uint8_t> goldenNewContainer(uint8_t flag)
{
    std::string hex =
        // magic "MULTI_STREAM_FILE_VER0100"
        "4D554C54495F53545245414D5F46494C455F564552303130 30"
        // L = 13, "Kestrovan_002"
        "0D000000 4B657374726F76616E5F303032";
    // The description field has a fixed 96 bytes and the text takes 13, which leaves 83 bytes at
    // two hex digits each. The field must be filled up, or the flag and the index entry would move
    // from offsets 125 and 126.
    hex += std::string(83 * 2, '0');                 // description padding to 96
    hex += flag ? "01" : "00";                       // open flag
    hex +=                                           // index entry
        "7E00000000000000 5F5F5F494E444558 AA00000000000000 AA00000000000000"
        "04000000 00000000 00080000"
        // page 0 of the index: "PAGE", number 0, prev -1, next -1, N = 0
        "50414745 00000000 FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF 00000000";
    auto b = fromHex(hex);
    // The index page has a 24-byte header and 2048 data bytes (00080000 in little-endian order),
    // so the file ends at 170 + 24 + 2048 = 2242. The hex text stops after N; the unused rest of
    // the page must be zeros.
    b.resize(2242, 0);
    return b;
}

// Gives each test a scratch directory and one container path in it. The directory is removed in
// TearDown, which also runs after a failed assertion, so nothing is left over for the next test.
class MultiStreamTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratchDir("ms"); path = dir + "/c.KVd"; }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

} // namespace

TEST_F(MultiStreamTest, NewContainerIsGoldenAndFlagClearsAtClose)
{
    {
        TMultiStream64 c;
        c.Description = "Kestrovan_002";
        c.Open(path, fmCreate);
        // Compared while the container is still open: the header, with its flag at 1, must be in
        // the file as soon as Open returns, since a writer that dies later has no chance to set
        // it.
        EXPECT_EQ(fileBytes(path), goldenNewContainer(1));
        EXPECT_EQ(c.OpenFlag, 1);
        c.Close();
        EXPECT_EQ(c.OpenFlag, 0);
    }
    EXPECT_EQ(fileBytes(path), goldenNewContainer(0));

    ASSERT_EQ(runPython("multistream_reader.py", path + " " + dir + "/py"), 0);
    auto m = readMeta(dir + "/py/meta.txt");
    EXPECT_EQ(m["file_size"], "2242");
    EXPECT_EQ(m["description"], "Kestrovan_002");
    EXPECT_EQ(m["flag"], "0");
    EXPECT_EQ(m["index_name"], "___INDEX");
    EXPECT_EQ(m["index_first"], "170");
    // The 4 used bytes are the stream count N, an int32 that is there even when the container has
    // no streams.
    EXPECT_EQ(m["index_used"], "4");
    EXPECT_EQ(m["count"], "0");

    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    EXPECT_EQ(r.Description, "Kestrovan_002");
    EXPECT_EQ(r.OpenFlag, 0);
    // The index is a stream too, but it is not listed in Streams.
    EXPECT_TRUE(r.Streams.empty());
}

TEST_F(MultiStreamTest, DescriptionIsCutTo96AndEmptyReadsAs96Zeros)
{
    struct Case { std::string desc; int32_t storedLen; std::string readBack; };
    const std::string long120(120, 'x');
    const Case cases[] = {
        {long120, 96, std::string(96, 'x')},
        {"", 0, std::string(96, '\0')},
        {"Kestrovan_001", 13, "Kestrovan_001"},
    };
    for (const auto& c : cases) {
        {
            TMultiStream64 w;
            w.Description = c.desc;
            w.Open(path, fmCreate);
        }
        const auto b = fileBytes(path);
        // The stored length comes directly after the 25-byte magic. For the 120-character text it
        // must be 96, the size of the field, or a reader would run on into the flag and the index
        // entry.
        EXPECT_EQ(getLE<int32_t>(b, 25), c.storedLen);
        TMultiStream64 r;
        r.Open(path, fmOpenRead);
        EXPECT_EQ(r.Description, c.readBack);
    }
}

TEST_F(MultiStreamTest, PageFillsExactlyBeforeTheNextIsAllocated)
{
    TMultiStream64 c;
    c.Open(path, fmCreate);
    auto* s = c.CreateStream("DATA", 100);
    const auto afterCreate = std::filesystem::file_size(path);
    // CreateStream allocates page 0 at once and at full length: a 24-byte header plus 100 data
    // bytes behind the 2242 bytes of the empty container.
    EXPECT_EQ(afterCreate, 2242u + 24 + 100);
    std::vector<uint8_t> page(100, 0xAB);
    writeAll(*s, page);
    // Exactly 100 bytes fit page 0, so the file must not grow yet. Only the 101st byte, written
    // below, allocates page 1 and adds another 124 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), afterCreate);
    EXPECT_EQ(s->LastPageNo, 0);
    EXPECT_EQ(s->LastUsed, 100);
    const uint8_t one = 1;
    s->WriteBuffer(&one, 1);
    EXPECT_EQ(std::filesystem::file_size(path), afterCreate + 124);
    EXPECT_EQ(s->LastPageNo, 1);
    EXPECT_EQ(s->LastUsed, 1);
    EXPECT_EQ(s->GetSize(), 101);
    // Brings the index entry in the file up to date; the raw checks below read the file while the
    // container is still open.
    c.Flush();

    // The entry of stream 0 and the links between the two pages.
    const auto b = fileBytes(path);
    const int64_t page0 = 2242, page1 = 2242 + 124;
    // The index page starts at 170, its data after the 24-byte header, and the first entry after
    // the 4-byte count. An entry takes 44 bytes: its own offset, the name, the first and last page
    // positions (8 bytes each), then used bytes, last page number and page size (4 bytes each).
    const size_t entry = 170 + 24 + 4;   // index data offset 4
    EXPECT_EQ(getLE<int64_t>(b, entry), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[entry + 8]), 4), "DATA");
    EXPECT_EQ(getLE<int64_t>(b, entry + 16), page0);
    EXPECT_EQ(getLE<int64_t>(b, entry + 24), page1);
    // Used bytes at +32 and last page number at +36 are both 1 here, so this test would not notice
    // if they were swapped. The golden index entry tells them apart with 4 and 0.
    EXPECT_EQ(getLE<int32_t>(b, entry + 32), 1);
    EXPECT_EQ(getLE<int32_t>(b, entry + 36), 1);
    EXPECT_EQ(getLE<int32_t>(b, entry + 40), 100);
    // Inside a page header the number is at +4, the link to the previous page at +8 and to the
    // next at +16; -1 ends the chain.
    EXPECT_EQ(getLE<int64_t>(b, page0 + 16), page1);
    EXPECT_EQ(getLE<int32_t>(b, page1 + 4), 1);
    EXPECT_EQ(getLE<int64_t>(b, page1 + 8), page0);
    EXPECT_EQ(getLE<int64_t>(b, page1 + 16), -1);
}

TEST_F(MultiStreamTest, StreamNamesMatchOnTheirFirstEightCharacters)
{
    TMultiStream64 c;
    c.Open(path, fmCreate);
    auto* seven = c.CreateStream("TRIGGER", 64);
    auto* ten = c.CreateStream("ABCDEFGHIJ", 64);
    EXPECT_EQ(c.GetStream("TRIGGER"), seven);
    EXPECT_EQ(c.GetStream("ABCDEFGH"), ten);
    // A name is cut to eight characters when the stream is created, but not when it is looked up:
    // the ten-character name used for creation no longer finds the stream. A shorter prefix such
    // as "TRIGGE" does not match either.
    EXPECT_EQ(c.GetStream("ABCDEFGHIJ"), nullptr);
    EXPECT_EQ(c.GetStream("TRIGGE"), nullptr);
    EXPECT_EQ(c.GetStream("___INDEX"), nullptr);
    EXPECT_EQ(ten->GetName(), "ABCDEFGH");
    c.Close();
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    ASSERT_NE(r.GetStream("ABCDEFGH"), nullptr);
    EXPECT_EQ(r.GetStream("TRIGGER")->GetName(), "TRIGGER");
}

TEST_F(MultiStreamTest, SeekAndReadLimits)
{
    TMultiStream64 c;
    c.Open(path, fmCreate);
    auto* empty = c.CreateStream("EMPTY", 16);
    uint8_t b = 0;
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception. If Read did not throw, the message check would be skipped but EXPECT_THROW would
    // fail.
    EXPECT_THROW(
        try { empty->Read(&b, 1); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Cursor beyond EOF");
            throw;
        },
        Exception);

    auto* s = c.CreateStream("S", 16);
    std::mt19937 rng(7);
    const auto data = randomBytes(rng, 48);   // exactly three full pages
    writeAll(*s, data);
    for (uint16_t origin : {0, 1, 2}) {
        // Each origin gets the offset that lands exactly on the end at 48: 48 from the start, 43
        // from the cursor at 5, and 0 from the end. One byte more must throw for each of them.
        const int64_t off = origin == 0 ? 48 : origin == 1 ? 43 : 0;
        s->Seek(5, 0);
        EXPECT_EQ(s->Seek(off, origin), 48);
        s->Seek(5, 0);
        EXPECT_THROW(s->Seek(off + 1, origin), Exception);
    }
    try {
        s->Seek(-1, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cursor before BOF");
    }
    try {
        s->Seek(49, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cursor beyond EOF");
    }
    // At the end of a full last page the next write starts page 3.
    s->Seek(48, 0);
    // At the end of a full page the cursor stays on that page, at position 16, and does not move
    // to position 0 of a page that does not exist yet.
    EXPECT_EQ(s->PagePos, 16);
    const uint8_t x = 0x5A;
    s->WriteBuffer(&x, 1);
    EXPECT_EQ(s->LastPageNo, 3);
    EXPECT_EQ(s->GetSize(), 49);
    // Reads cross page boundaries from any start; a read that runs past the
    // end returns the bytes up to the end.
    auto all = data;
    all.push_back(x);
    for (int start = 0; start < 49; ++start) {
        s->Seek(start, 0);
        std::vector<uint8_t> got(64, 0xEE);
        ASSERT_EQ(s->Read(got.data(), 64), 49 - start);
        EXPECT_TRUE(std::equal(all.begin() + start, all.end(), got.begin())) << start;
        // The byte behind the last one read must still hold the fill value, so a short read leaves
        // the rest of the buffer alone. With start 0 that is index 49 of 64.
        EXPECT_EQ(got[size_t(49 - start)], 0xEE);
        EXPECT_EQ(s->GetPosition(), 49);
    }
    // Overwriting inside the stream keeps its size.
    s->Seek(10, 0);
    const std::vector<uint8_t> patch(20, 0x11);
    writeAll(*s, patch);
    EXPECT_EQ(s->GetSize(), 49);
    std::copy(patch.begin(), patch.end(), all.begin() + 10);
    EXPECT_EQ(readAll(*s), all);
}

// Streams of random sizes and page sizes, written interleaved so that their
// pages alternate in the file, read back by the Python reader.
TEST_F(MultiStreamTest, RandomStreamsReadBackByIndependentReader)
{
    std::mt19937 rng(20240611);
    const int32_t pageSizes[] = {1, 7, 100, 333, 1024, 8192, 10240};
    const int streamCount = 12;
    std::vector<std::vector<uint8_t>> expect(streamCount);
    {
        TMultiStream64 c;
        c.Description = "Kestrovan_002";
        c.Open(path, fmCreate);
        std::vector<TVirtualStream64*> s;
        for (int i = 0; i < streamCount; ++i)
            s.push_back(c.CreateStream("S" + std::to_string(i), pageSizes[i % 7]));
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < streamCount; ++i) {
                if (rng() % 3 == 0)
                    continue;
                // Streams 0 and 7 have a page size of 1, where each byte costs a page with its own
                // 24-byte header, so their chunks stay below 40 bytes. A length of 0 is possible
                // and is not written.
                const size_t n = rng() % (i % 7 == 0 ? 40 : 3000);
                const auto chunk = randomBytes(rng, n);
                if (!chunk.empty())
                    writeAll(*s[size_t(i)], chunk);
                expect[size_t(i)].insert(expect[size_t(i)].end(), chunk.begin(), chunk.end());
            }
            if (round % 10 == 9)
                c.Flush();
        }
    }
    ASSERT_EQ(runPython("multistream_reader.py", path + " " + dir + "/py"), 0);
    auto m = readMeta(dir + "/py/meta.txt");
    // No Close is called above: leaving the block destroys the container, and that must clear the
    // flag and write the final entries.
    EXPECT_EQ(m["flag"], "0");
    EXPECT_EQ(m["count"], std::to_string(streamCount));
    for (int i = 0; i < streamCount; ++i) {
        EXPECT_EQ(fileBytes(dir + "/py/" + std::to_string(i) + ".bin"), expect[size_t(i)]) << i;
    }
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    ASSERT_EQ(r.Streams.size(), size_t(streamCount));
    for (int i = 0; i < streamCount; ++i) {
        auto* s = r.GetStream("S" + std::to_string(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(readAll(*s), expect[size_t(i)]) << i;
    }
}

TEST_F(MultiStreamTest, HoldsAtMost256Streams)
{
    TMultiStream64 c;
    c.Open(path, fmCreate);
    for (int i = 0; i < 256; ++i)
        c.CreateStream("N" + std::to_string(i), 8);
    try {
        c.CreateStream("N256", 8);
        ADD_FAILURE() << "a 257th stream must be refused";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message, "Cannot add the stream N256 to " + path + ": a container holds at most 256 streams");
    }
    // The refused stream must leave the container usable: the last accepted one can still be
    // written, and the file closes with 256 entries.
    c.GetStream("N255")->WriteBuffer("last", 4);
    c.Close();
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    ASSERT_EQ(r.Streams.size(), 256u);
    // The count and 256 entries of 44 bytes make 4 + 11264 = 11268 bytes, which at 2048 per page
    // end in page 5.
    EXPECT_GT(r.IndexStream->LastPageNo, 0);   // the index spans several pages
    EXPECT_EQ(readAll(*r.GetStream("N255")), std::vector<uint8_t>({'l', 'a', 's', 't'}));
}

TEST_F(MultiStreamTest, CloseWritesEntriesThatWereNeverFlushed)
{
    std::mt19937 rng(3);
    const auto data = randomBytes(rng, 5000);
    {
        TMultiStream64 c;
        c.Open(path, fmCreate);
        // 5000 bytes fill five pages of 1000 exactly. With no Flush before it, Close alone has to
        // record the size and the last page.
        writeAll(*c.CreateStream("A", 1000), data);
        c.Close();
    }
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    EXPECT_EQ(r.OpenFlag, 0);
    EXPECT_EQ(readAll(*r.GetStream("A")), data);
}

TEST_F(MultiStreamTest, ClosedContainerRefusesItsStreams)
{
    TMultiStream64 c;
    c.Open(path, fmCreate);
    auto* s = c.CreateStream("A", 10);
    c.Close();
    uint8_t b = 0;
    // The stream pointer is used after Close on purpose: the call must end in an exception, not
    // touch the closed file.
    EXPECT_THROW(s->Write(&b, 1), Exception);
    EXPECT_THROW(s->Seek(0, 0), Exception);
    EXPECT_THROW(c.Flush(), Exception);
}

// A writer killed after a flush: the flag stays 1, every stream reads back
// with the size and bytes of the last flush, although later writes (new
// pages included) reached the file.
TEST_F(MultiStreamTest, WriterKilledAfterFlushReopensWithFlushedData)
{
    std::mt19937 rng(11);
    // The data is made before the writer starts, so the writer and the checks after its death use
    // the same bytes.
    const auto a1 = randomBytes(rng, 2500), a2 = randomBytes(rng, 1700);
    const auto b1 = randomBytes(rng, 90), b2 = randomBytes(rng, 300);
    ASSERT_NO_FATAL_FAILURE(runUntilKilled([&](auto&& killHere) {
        TMultiStream64 c;
        c.Description = "Kestrovan_002";
        c.Open(path, fmCreate);
        auto* a = c.CreateStream("A", 1000);
        auto* b = c.CreateStream("B", 64);
        writeAll(*a, a1);
        writeAll(*b, b1);
        // The entries now record 2500 bytes for A and 90 for B. The writes that follow fill up the
        // last pages and add new ones, so a reader must take the sizes from the entries and not
        // from the length of the file.
        c.Flush();
        writeAll(*a, a2);
        writeAll(*b, b2);
        killHere();
    }));

    EXPECT_EQ(flagByte(path), 1);
    TMultiStream64 r;
    r.Open(path, fmOpenRead);
    EXPECT_EQ(r.OpenFlag, 1);
    EXPECT_EQ(readAll(*r.GetStream("A")), a1);
    EXPECT_EQ(readAll(*r.GetStream("B")), b1);
    // Reading left the file as it was.
    EXPECT_EQ(flagByte(path), 1);
}

// A file cut inside a page keeps the bytes of that page that are there, and
// the stream says it was cut.
TEST_F(MultiStreamTest, TruncatedFileKeepsTheBytesThere)
{
    std::mt19937 rng(5);
    const int32_t ps = 500;
    const auto head = randomBytes(rng, 700);
    const auto tail = randomBytes(rng, 4 * ps + 123);   // pages 0..4, page 4 holds 123
    const std::string full = dir + "/full.KVd";
    int64_t tailFirst = 0;
    {
        TMultiStream64 c;
        c.Open(full, fmCreate);
        // HEAD is written completely before TAIL is created. The pages of TAIL therefore lie one
        // after another at the end of the file, page k at tailFirst + k * span, and no cut below
        // touches HEAD.
        writeAll(*c.CreateStream("HEAD", 256), head);
        auto* t = c.CreateStream("TAIL", ps);
        writeAll(*t, tail);
        tailFirst = t->FirstPage;
        c.Close();
    }
    const auto bytes = fileBytes(full);
    const int64_t span = 24 + ps;
    struct Case { const char* what; int64_t cut; int64_t size; const char* text; };
    // The expected size is the full pages before the cut plus what is left behind the 24-byte
    // header of the cut page. For "inside page 2", 300 bytes of the page remain, 276 of them data,
    // which gives 2 * 500 + 276 = 1276.
    const Case cases[] = {
        {"inside the data of the last page", tailFirst + 4 * span + 24 + 50, 4 * ps + 50,
         "the file ends inside page 4"},
        // Only unused bytes are missing: nothing lost, still a cut file.
        {"behind the used bytes of the last page", tailFirst + 4 * span + 24 + 200, 4 * ps + 123,
         "the file ends inside page 4"},
        {"inside the header of the last page", tailFirst + 4 * span + 10, 4 * ps,
         "page 4 lies beyond the end of the file"},
        {"inside page 2", tailFirst + 2 * span + 300, 2 * ps + 276, "the file ends inside page 2"},
        {"just after page 0", tailFirst + span, ps, "page 1 lies beyond the end of the file"},
        {"inside page 0", tailFirst + 30, 6, "the file ends inside page 0"},
    };
    for (const auto& c : cases) {
        // The cut must be found with either flag value, so also in a file that claims to have been
        // closed properly.
        for (uint8_t flag : {0, 1}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.cut);
            cut[125] = flag;
            writeFile(path, cut);
            TMultiStream64 r;
            r.Open(path, fmOpenRead);
            auto* t = r.GetStream("TAIL");
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->GetSize(), c.size) << c.what;
            EXPECT_EQ(readAll(*t), std::vector<uint8_t>(tail.begin(), tail.begin() + c.size)) << c.what;
            EXPECT_EQ(t->Damage, TStreamDamage::Cut) << c.what;
            EXPECT_EQ(t->DamageText, c.text) << c.what;
            // The size from the index entry, 2123, stays available beside the reduced size, so the
            // loss can be worked out.
            EXPECT_EQ(t->ClaimedSize, 4 * ps + 123) << c.what;
            EXPECT_EQ(readAll(*r.GetStream("HEAD")), head) << c.what;
            EXPECT_EQ(r.GetStream("HEAD")->Damage, TStreamDamage::None) << c.what;
            EXPECT_TRUE(r.IsDamaged());
        }
    }
}

// A writer that reopens a cut file continues behind the bytes that were kept
// (the cut page is made whole again first), and its Close records the
// repaired entry.
TEST_F(MultiStreamTest, ReopenedCutFileCanBeExtended)
{
    std::mt19937 rng(9);
    const auto data = randomBytes(rng, 350);   // 3 full pages of 100 + 50
    {
        TMultiStream64 c;
        c.Open(path, fmCreate);
        writeAll(*c.CreateStream("T", 100), data);
    }
    auto bytes = fileBytes(path);
    // Page 3 is the last thing in the file and has 100 data bytes, 50 of them used. Taking 60 off
    // the file leaves 40, so the stream shrinks from 350 to 340 bytes.
    bytes.resize(bytes.size() - 60);   // cut inside page 3: 40 of its 50 bytes left
    writeFile(path, bytes);
    const auto more = randomBytes(rng, 170);
    {
        TMultiStream64 c;
        c.Open(path, fmOpenReadWrite);
        auto* t = c.GetStream("T");
        ASSERT_EQ(t->GetSize(), 340);
        // A write at the start would overwrite kept data, so the cursor first goes to the end, at
        // 340. The 170 new bytes then fill the 60 free bytes of page 3 and go on into pages 4 and
        // 5.
        t->Seek(0, 2);
        writeAll(*t, more);
    }
    auto expect = std::vector<uint8_t>(data.begin(), data.begin() + 340);
    expect.insert(expect.end(), more.begin(), more.end());
    ASSERT_EQ(runPython("multistream_reader.py", path + " " + dir + "/py"), 0);
    EXPECT_EQ(fileBytes(dir + "/py/0.bin"), expect);
}
