// The sibling data file: writer TVoskExport over a sibling-format source read
// through TLoadEngine, or over the recalled record itself. Checked by a
// golden dump and by independent readers (sibling_reader.py, and the
// container reader for the record's own streams).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ExportObjects/MarlowinExport.h"
#include "CommTestUtil.h"
#include "ExportRecordingRig.h"
#include "Objects/DataUnit.h"

using namespace kv;

namespace {

// A data set with one group of u used channels and block size b, and a
// source file in the sibling format whose block n, channel c, sample s
// holds 1000 n + 100 c + s, with the summary record (n, c, 7, 9).
class SiblingRig {
public:
    // The rig wires the writer to its own data and loader by address, and the ShowError hook
    // captures this, so a rig must stay where it was built: a copy or move would leave those
    // pointers on the old object. A test first writes a source file, then sets the loader window
    // and adds events, and calls ExportData last.
    SiblingRig(int32_t u, int32_t b) : u_(u), b_(b)
    {
        auto* g = new TScopeChannelGroup;
        for (int i = 0; i < u; ++i) {
            auto* ch = new TChannelData;
            ch->Used = 1;
            g->Add(ch);
        }
        // ChannelCount is set by hand to match the channels just added; u of them, each marked
        // used.
        g->ChannelCount = u;
        data.AddGroup(g);
        data.UpdateUsedChannels(false);
        data.BlockSize = b;
        // One reduced record stands for ten blocks, which is how the reduced test gets from block
        // numbers to record numbers.
        data.BlocksPerRecord = 10;
        data.StartTime = 40000.0;
        loader.FileName = dir.File("source.dat");
        writer.DataSet = &data;
        writer.Loader = &loader;
        writer.FileName = dir.File("out.dat");
        // Messages meant for the user land in shown, apart from the log that a ReportCollector
        // gathers, so tests can check the two separately.
        writer.ShowError = [this](const std::string& t) { shown.push_back(t); };
    }

    // Adds an event at the given block and sample and hands back the pointer that the list
    // created. The kind picks the concrete class in AddEvent, which is why callers may cast kind 5
    // to TStringEvent and kind 6 to TVoiceEvent. For storing events pos is the byte position in
    // the stored data, counted from DataOffset: with one channel of 4 samples a block takes 4 * 2
    // + 16 = 24 bytes, so block 2 starts at 48.
    TEvent* event(uint8_t kind, uint8_t speed, int32_t block, int32_t sample, int32_t pos = 0)
    {
        TEvent* e = data.GetEventList()->AddEvent(kind);
        e->Kind = kind;
        e->Speed = speed;
        e->Time = block;
        e->Offset = sample;
        e->Position = pos;
        return e;
    }

    // Full-storing source: tag, 8 bytes, then the blocks at offset 27.
    void writeFullSource(int32_t blocks, const char* tag = kSiblingTagV102)
    {
        // The stream closes when this function returns, so the bytes are on file before the loader
        // opens it. The tag takes 19 bytes and the setup offset 8, which gives the 27 used as
        // DataOffset below.
        std::ofstream f(loader.FileName, std::ios::binary);
        f.write(tag, 19);
        const int64_t setup = 0;
        f.write(reinterpret_cast<const char*>(&setup), 8);
        // The older tag puts the summary records ahead of the samples within a block; the newer
        // one puts the samples first.
        const bool old = std::strcmp(tag, kSiblingTagV101) == 0;
        for (int32_t n = 0; n < blocks; ++n) {
            std::string samples, records;
            for (int32_t c = 0; c < u_; ++c)
                for (int32_t s = 0; s < b_; ++s) {
                    // The value tells block, channel and sample apart: block 2, channel 1, sample
                    // 3 is 2103. It has to fit in 16 bits, so the scheme holds up to about block
                    // 32; the tests stay at ten blocks or fewer.
                    const int16_t v = int16_t(1000 * n + 100 * c + s);
                    samples.append(reinterpret_cast<const char*>(&v), 2);
                }
            for (int32_t c = 0; c < u_; ++c) {
                const int32_t r[4] = {n, c, 7, 9};
                records.append(reinterpret_cast<const char*>(r), 16);
            }
            // Both strings hold raw bytes including zeros; streaming a std::string writes its full
            // length, so nothing is cut at a zero byte.
            f << (old ? records + samples : samples + records);
        }
        // Stream 0 is the full-storing one. Without DynamicStore and the offset set here, the data
        // set would not describe the file just written.
        data.StoreStreams[0].DynamicStore = 1;
        data.StoreStreams[0].DataOffset = 27;
    }

    // Reduced-storing source: records (r, c, 7, 9) from offset 27.
    void writeReducedSource(int32_t records)
    {
        // There are no samples here, just 16 bytes per channel and record. With two channels a
        // record row takes 32 bytes, the unit behind the event positions in the reduced test.
        std::ofstream f(loader.FileName, std::ios::binary);
        f.write(kSiblingTagV102, 19);
        const int64_t setup = 0;
        f.write(reinterpret_cast<const char*>(&setup), 8);
        for (int32_t n = 0; n < records; ++n)
            for (int32_t c = 0; c < u_; ++c) {
                const int32_t r[4] = {n, c, 7, 9};
                f.write(reinterpret_cast<const char*>(r), 16);
            }
        // The reduced data is described by stream 1, whereas full storing uses stream 0.
        data.StoreStreams[1].DynamicStore = 1;
        data.StoreStreams[1].DataOffset = 27;
    }

    // Builds the text that the reader script prints for one full block. The index is the block's
    // place in the written file and n its number in the source; they differ once the window skips
    // blocks. With one channel of 4 samples, blockLine(0, 2) gives "block 0 s 2000 2001 2002 2003
    // r 2 0 7 9".
    std::string blockLine(int32_t index, int32_t n) const
    {
        std::ostringstream o;
        o << "block " << index << " s";
        for (int32_t c = 0; c < u_; ++c)
            for (int32_t s = 0; s < b_; ++s)
                o << " " << 1000 * n + 100 * c + s;
        o << " r";
        for (int32_t c = 0; c < u_; ++c)
            o << " " << n << " " << c << " 7 9";
        return o.str();
    }

    // Runs the reader script on the written file. It is told the channel count, block size and
    // number of blocks to expect, so a caller must pass the block count that the export should
    // have produced.
    std::string read(int32_t blocks, const char* mode = "full") const
    {
        return commtest::Python("sibling_reader.py", writer.FileName + " " + std::to_string(u_) + " " +
                                                     std::to_string(b_) + " " + std::to_string(blocks) +
                                                     " " + mode);
    }

    // Members are destroyed in reverse order, so the writer goes before the loader and the data
    // set it points to. Keep it declared after them.
    commtest::ScratchDir dir;
    TScopeData data;
    TLoadEngine loader;
    TVoskExport writer;
    std::vector<std::string> shown;

private:
    int32_t u_, b_;
};

// Two lowercase digits per byte. The loop variable is unsigned because a signed char above 127
// would give a negative index into the digit table.
std::string hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

} // namespace

// Pins the byte layout itself, without help from a reader. The stop event at block 1 is exclusive,
// so one of the three source blocks is copied. The size adds up as 27 header bytes, 4 of samples,
// 16 of record and two events of 18 bytes, together 83, which is also the setup offset in the
// header.
TEST(SiblingFile, GoldenDumpOfOneBlock)
{
    kvtest::ReportCollector log;
    SiblingRig rig(1, 2);
    rig.writeFullSource(3);
    // The window ends well past the stop event, so it is the event that ends the copy here.
    rig.loader.WindowEnd = {10, 0};
    rig.event(1, 1, 0, 0, 0);
    rig.event(2, 1, 1, 0, 20);
    rig.writer.ExportData();
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(rig.shown.empty());
    // Numbers are little-endian: 53 followed by zeros is 83. The stop event carries position 20,
    // the 4 sample bytes plus the 16 record bytes written before it.
    const std::string golden =
        "4d61726c6f77696e5f6461746156312e313032"   // Marlowin_dataV1.102
        "5300000000000000"                         // setup offset 83
        "00000100"                                 // block 0: samples 0, 1
        "00000000000000000700000009000000"         // its summary record
        "01" "45303031" "00000000" "00000000" "01" "00000000"   // started, full, pos 0
        "02" "45303031" "01000000" "00000000" "01" "14000000";  // stopped at block 1, pos 20
    EXPECT_EQ(hex(commtest::ReadAll(rig.writer.FileName)), golden);
}

// The start at block 0 is clipped to the window start at block 2 and the stop falls at block 6, so
// blocks 2 to 5 are copied as 0 to 3. Times of copied events move by the same two blocks: the text
// event at block 3 is written at time 1, the voice event at block 5 at time 3.
TEST(SiblingFile, FullCopyClipsToWindowAndTakesUserEvents)
{
    // Both source orders give the same file.
    for (const char* tag : {kSiblingTagV102, kSiblingTagV101}) {
        SCOPED_TRACE(tag);
        kvtest::ReportCollector log;
        SiblingRig rig(2, 4);
        rig.writeFullSource(10, tag);
        rig.loader.WindowStart = {2, 0};
        rig.loader.WindowEnd = {100, 0};
        rig.event(1, 1, 0, 0, 0);
        rig.event(4, 0, 1, 0);                                  // before the window
        static_cast<TStringEvent*>(rig.event(5, 0, 3, 2))->Text = "note é";
        auto* voice = static_cast<TVoiceEvent*>(rig.event(6, 0, 5, 0));
        voice->Sound->WriteBuffer("\x01\x02\x03", 3);
        rig.event(3, 0, 7, 0);                                  // after the stop
        // The stop is added after an event of a later block, so the list is not in time order. Its
        // position is given as 0, yet the file must show 192, which the writer has to work out
        // from what it copied: 4 blocks of 2 * 4 * 2 + 2 * 16 = 48 bytes.
        rig.event(2, 1, 6, 1, 0);
        rig.writer.ExportData();
        EXPECT_TRUE(log.Messages().empty());
        // FirstBlock is the source block that becomes time 0 in the new file.
        EXPECT_EQ(rig.writer.FirstBlock, 2);
        std::string expect = "tag Marlowin_dataV1.102\n";
        const int64_t size = std::filesystem::file_size(rig.writer.FileName);
        expect += "setup " + std::to_string(size) + " size " + std::to_string(size) + "\n";
        for (int i = 0; i < 4; ++i)
            expect += rig.blockLine(i, 2 + i) + "\n";
        expect += "event kind=1 time=0 offset=0 speed=1 pos=0\n"
                  "event kind=5 time=1 offset=2 speed=0 pos=0 text=note é\n"
                  "event kind=6 time=3 offset=0 speed=0 pos=0 voice=010203\n"
                  "event kind=2 time=4 offset=0 speed=1 pos=" +
                  std::to_string(4 * (2 * 4 * 2 + 2 * 16)) + "\n";
        expect += "end " + std::to_string(size) + "\n";
        EXPECT_EQ(rig.read(4), expect);
        // The data set is left as it was.
        EXPECT_EQ(rig.data.StartTime, 40000.0);
        EXPECT_EQ(rig.data.StoreStreams[2].DataOffset, 0);
    }
}

// With start triggers in use, the storing events keep their sample offsets instead of being moved
// to block bounds. Times count from the window start at block 1, while the copied blocks are
// numbered from 0, so source block 2 is written as block 0 but its start event stands at time 1,
// offset 2.
TEST(SiblingFile, StartTriggerPlacesStoringEventsAtSegmentBounds)
{
    kvtest::ReportCollector log;
    SiblingRig rig(1, 4);
    rig.writeFullSource(10);
    rig.data.StoreStreams[0].UseStartTrigger = 1;
    rig.data.StoreStreams[0].UseStopTrigger = 1;
    rig.loader.WindowStart = {1, 0};
    rig.loader.WindowEnd = {100, 0};
    // A segment inside one block: nothing of its own.
    rig.event(1, 1, 0, 1, 0);
    rig.event(2, 1, 0, 3, 0);
    // Blocks 2..4 (UseStopTrigger takes the stop block too), from a start
    // at sample 2 of block 2.
    rig.event(1, 1, 2, 2, 2 * 24);
    rig.event(2, 1, 4, 1, 0);
    rig.writer.ExportData();
    EXPECT_TRUE(log.Messages().empty());
    const std::string out = rig.read(3);
    EXPECT_NE(out.find(rig.blockLine(0, 2)), std::string::npos) << out;
    EXPECT_NE(out.find(rig.blockLine(2, 4)), std::string::npos) << out;
    // The stop at block 4, sample 1 lies 3 blocks and 1 sample after the window start. It is
    // written from the next block bound with a negative offset: 4 * 4 - 3 = 13 samples, the same
    // as 3 * 4 + 1. Position 72 is the three copied blocks of 24 bytes.
    EXPECT_NE(out.find("event kind=1 time=1 offset=2 speed=1 pos=0\n"
                       "event kind=2 time=4 offset=-3 speed=1 pos=72\nend"),
              std::string::npos)
        << out;
    // Two events, not four: the segment inside block 0 left neither its start nor its stop.
    EXPECT_EQ(rig.writer.EventCount, 2);
}

// Window and event times stay in blocks although the source holds records. At ten blocks per
// record the window 20 to 70 takes in records 2 to 6, so five are copied. The stop at block 100 is
// clipped to 70, which gives time 50 and position 5 * 32 = 160.
TEST(SiblingFile, ReducedCopyWritesRecordsInsideWindow)
{
    kvtest::ReportCollector log;
    SiblingRig rig(2, 4);
    rig.writeReducedSource(10);
    rig.loader.WindowStart = {20, 0};
    rig.loader.WindowEnd = {70, 0};
    rig.event(1, 2, 0, 0, 0);
    rig.event(4, 0, 30, 3);    // inside: copied with sample 0
    rig.event(4, 0, 75, 0);    // outside
    rig.event(2, 2, 100, 0, 10 * 32);
    rig.writer.ExportData();
    EXPECT_TRUE(log.Messages().empty());
    // Counted in blocks, not records: record 2 begins at block 20.
    EXPECT_EQ(rig.writer.FirstBlock, 20);
    const int64_t size = std::filesystem::file_size(rig.writer.FileName);
    std::string expect = "tag Marlowin_dataV1.102\nsetup " + std::to_string(size) + " size " +
                         std::to_string(size) + "\n";
    for (int i = 0; i < 5; ++i)
        expect += "block " + std::to_string(i) + " r " + std::to_string(2 + i) + " 0 7 9 " +
                  std::to_string(2 + i) + " 1 7 9\n";
    expect += "event kind=1 time=0 offset=0 speed=2 pos=0\n"
              "event kind=4 time=10 offset=0 speed=0 pos=0\n"
              "event kind=2 time=50 offset=0 speed=2 pos=160\n"
              "end " + std::to_string(size) + "\n";
    EXPECT_EQ(rig.read(5, "reduced"), expect);
}

// Covers a source that is absent, has another tag or is shorter than the 19-byte tag. The export
// still makes a readable file of 27 + 2 * 18 = 63 bytes.
TEST(SiblingFile, WithoutSourceOnlyHeaderAndStoringEvents)
{
    struct Case {
        const char* name;
        std::string source;   // empty: no file
    };
    const Case cases[] = {
        {"missing source", ""},
        {"foreign tag", std::string("Kestrovan_002\0\0\0\0\0\0", 19) + std::string(100, 'x')},
        {"short file", "Marlowin_dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ReportCollector log;
        SiblingRig rig(2, 4);
        // No source helper runs in this test, so storing is switched on by hand.
        rig.data.StoreStreams[0].DynamicStore = 1;
        if (!c.source.empty()) {
            std::ofstream(rig.loader.FileName, std::ios::binary) << c.source;
            // A refused file must leave the loader with no stream at all, neither half open nor
            // still active.
            EXPECT_FALSE(rig.loader.OpenSiblingFile());
            EXPECT_EQ(rig.loader.ActiveStream, nullptr);
            EXPECT_FALSE(rig.loader.FileStream);
            EXPECT_FALSE(rig.loader.MemoryStream);
        }
        rig.event(1, 1, 0, 0, 0);
        rig.event(2, 1, 3, 0, 0);
        rig.writer.ExportData();
        EXPECT_TRUE(log.Messages().empty());
        // Header and storing events only: said, not passed off as an export.
        ASSERT_EQ(rig.shown.size(), 1u);
        EXPECT_EQ(rig.shown[0], "No data was written to " + rig.writer.FileName + ": no source file");
        EXPECT_EQ(std::filesystem::file_size(rig.writer.FileName), 27u + 2 * 18);
        // The list has the stop at block 3, but no block was written, so it stands at time 0 and
        // position 0.
        EXPECT_EQ(rig.read(0),
                  "tag Marlowin_dataV1.102\nsetup 63 size 63\n"
                  "event kind=1 time=0 offset=0 speed=1 pos=0\n"
                  "event kind=2 time=0 offset=0 speed=1 pos=0\nend 63\n");
        EXPECT_EQ(rig.loader.ActiveStream, nullptr);
    }
}

// The fourth block cannot be read. The stop event then follows the data really written, time 3 and
// position 3 * 24 = 72, and not the 8 blocks asked for.
TEST(SiblingFile, TruncatedSourceStopsCopyWithMessage)
{
    kvtest::ReportCollector log;
    SiblingRig rig(1, 4);
    rig.writeFullSource(3);
    rig.loader.WindowEnd = {100, 0};
    rig.event(1, 1, 0, 0, 0);
    rig.event(2, 1, 8, 0, 0);   // 8 blocks, the source has 3
    rig.writer.ExportData();
    ASSERT_EQ(rig.shown.size(), 1u);
    EXPECT_EQ(rig.shown[0], "Error while exporting: Stream read error");
    // The blocks read so far and the events still make a whole file.
    const std::string out = rig.read(3);
    EXPECT_NE(out.find("event kind=2 time=3 offset=0 speed=1 pos=72\nend"), std::string::npos) << out;
    EXPECT_EQ(rig.loader.ActiveStream, nullptr);
}

// A failed StartExport does not skip EndExport: each logs its own message, and the user sees the
// error as well as the note that no data was written.
TEST(SiblingFile, UncreatableTargetIsReportedPerStep)
{
    kvtest::ReportCollector log;
    SiblingRig rig(1, 4);
    rig.writeFullSource(3);
    rig.writer.FileName = rig.dir.File("no/such/folder/out.dat");
    rig.event(1, 1, 0, 0, 0);
    rig.event(2, 1, 2, 0, 0);
    rig.loader.WindowEnd = {100, 0};
    rig.writer.ExportData();
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_NE(log.Messages()[0].find("in module \"VoskExport.StartExport\""), std::string::npos);
    EXPECT_EQ(log.Messages()[1], "File not open in module \"VoskExport.EndExport\"");
    ASSERT_EQ(rig.shown.size(), 2u);
    EXPECT_EQ(rig.shown[0], "Error while exporting: File not open");
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(rig.shown[1].rfind("No data was written to ", 0), 0u);
}

// ActiveStream is a plain pointer to whichever stream the loader owns at the time. A second open
// without a close in between must drop the first stream, and closing must clear the pointer.
TEST(SiblingFile, SmallSourceIsReadFromMemory)
{
    SiblingRig rig(1, 4);
    rig.writeFullSource(2, kSiblingTagV101);
    ASSERT_TRUE(rig.loader.OpenSiblingFile());
    EXPECT_TRUE(rig.loader.FileStreamActive);
    EXPECT_EQ(rig.loader.ActiveStream, rig.loader.FileStream.get());
    EXPECT_EQ(rig.loader.FileTag, kSiblingTagV101);
    // The same 75-byte file, 27 plus two blocks of 24, is now loaded into memory because the size
    // setting has changed.
    rig.loader.MemReloadSize = 1;
    ASSERT_TRUE(rig.loader.OpenSiblingFile());
    EXPECT_FALSE(rig.loader.FileStreamActive);
    EXPECT_FALSE(rig.loader.FileStream);
    EXPECT_EQ(rig.loader.ActiveStream, rig.loader.MemoryStream.get());
    rig.loader.CloseSiblingFile();
    EXPECT_EQ(rig.loader.ActiveStream, nullptr);
}

TEST(SiblingFile, SplitPositionFoldsSamples)
{
    // 9 samples are two blocks of 4 and one over, so block 2 becomes 4. A negative offset borrows:
    // 3 * 4 - 3 = 9 samples is block 2, sample 1.
    EXPECT_EQ(SplitPosition({2, 9}, 4), (TBlockPosition{4, 1}));
    EXPECT_EQ(SplitPosition({3, -3}, 4), (TBlockPosition{2, 1}));
    EXPECT_EQ(SplitPosition({0, -1}, 4), (TBlockPosition{0, -1}));   // toward zero
    EXPECT_THROW(SplitPosition({1, 0}, 0), ERangeError);
}

// Without a sibling-format source the recalled record is the source: the new
// file holds each of its blocks, all stored channels of both groups, byte for
// byte as the data file's raw and info streams hold them, as one storing
// segment.
TEST(SiblingFile, RecalledRecordIsTheSource)
{
    // Two stored channels in each group make the 4 channels below, and a block takes 4 * 400 * 2 +
    // 4 * 16 = 3264 bytes.
    commtest::AnalysisRig rig({{3, {0, 2}, 2}, {2, {0, 1}, 2}});
    kvtest::ReportCollector log;
    TVoskExport writer;
    // The writer gets no Loader here, which is what makes it turn to the record.
    writer.DataSet = &rig.analysis.data;
    writer.FileName = rig.dir.File("record.dat");
    writer.ExportData();
    // The index is evaluated just when the check fails, and then there is a first message to show.
    EXPECT_TRUE(rig.Errors.empty()) << rig.Errors[0];
    EXPECT_TRUE(log.Messages().empty());
    const int32_t u = 4, b = 400, blocks = 75;
    const int32_t blockBytes = u * b * 2 + u * 16;
    EXPECT_EQ(writer.DataBytes, blocks * blockBytes);
    EXPECT_EQ(writer.BlockPos, blocks);

    const std::string out = commtest::Python("sibling_reader.py", writer.FileName + " 4 400 75 full");
    const int64_t size = std::filesystem::file_size(writer.FileName);
    EXPECT_EQ(out.rfind("tag Marlowin_dataV1.102\nsetup " + std::to_string(size) + " size " + std::to_string(size), 0),
              0u)
        << out.substr(0, 200);
    const std::string tail = "event kind=1 time=0 offset=0 speed=1 pos=0\n"
                             "event kind=2 time=75 offset=0 speed=1 pos=" +
                             std::to_string(blocks * blockBytes) + "\nend " + std::to_string(size) + "\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

    // The record's own streams, read by the independent container reader:
    // 4 DB0, 5 IB0, 6 DB1, 7 IB1.
    const std::string streams = rig.dir.File("py");
    // The files read next exist after a successful run of the script, hence the assertion.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + std::string(KV_TESTS_DIR) + "/Objects/multistream_reader.py " +
                           rig.path + " " + streams + " > /dev/null")
                              .c_str()),
              0);
    const std::string db0 = commtest::ReadAll(streams + "/4.bin"), ib0 = commtest::ReadAll(streams + "/5.bin");
    const std::string db1 = commtest::ReadAll(streams + "/6.bin"), ib1 = commtest::ReadAll(streams + "/7.bin");
    ASSERT_EQ(db0.size(), size_t(blocks) * 2 * b * 2);
    ASSERT_EQ(ib1.size(), size_t(blocks) * 2 * 16);
    std::string expect;
    // Per block and group, 2 channels of 400 samples take 1600 bytes and their two records 32. The
    // raw data of both groups comes before the records of either.
    for (size_t k = 0; k < size_t(blocks); ++k)
        expect += db0.substr(k * 1600, 1600) + db1.substr(k * 1600, 1600) + ib0.substr(k * 32, 32) +
                  ib1.substr(k * 32, 32);
    // Comparing inside EXPECT_TRUE keeps a failure from printing some 245000 bytes of binary data.
    EXPECT_TRUE(commtest::ReadAll(writer.FileName).substr(27, expect.size()) == expect);
    // The data set is left as it was.
    EXPECT_EQ(rig.analysis.data.StoreStreams[0].DynamicStore, 0);
}

// A record the sibling file cannot hold, or one without a whole block: the
// export says that no data was written.
TEST(SiblingFile, RecordWithoutUsableDataIsReported)
{
    // A case gives the recorded groups, where recording stops and a change made to the finished
    // record before the export. A stop at 2 comes before the first block is complete.
    struct Case {
        const char* what;
        std::vector<kvtest::GroupLayout> groups;
        double stopAt;
        std::function<void(TGData&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"groups of different rates", {{1, {0}, 2}, {1, {0}, 2}}, 300,
         [](TGData& d) { d.Groups[1]->StoredChannels[0]->Divider = 2; },
         "its channel groups differ in sample rate or record times, which a Marlowin data file cannot hold"},
        {"32-bit samples", {{1, {0}, 4}}, 300, [](TGData&) {}, "the Marlowin data file holds 16-bit samples only"},
        {"no block stored", {{1, {0}, 2}}, 2, [](TGData&) {}, "the record holds no complete block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commtest::AnalysisRig rig(c.groups, c.stopAt);
        // The change has to follow the recording and precede the export, so that the writer meets
        // a record whose groups no longer agree.
        c.change(rig.analysis.data);
        TVoskExport writer;
        writer.DataSet = &rig.analysis.data;
        writer.FileName = rig.dir.File("none.dat");
        writer.ExportData();
        // Exactly one message per case: the refusal is reported once, with its reason.
        ASSERT_EQ(rig.Errors.size(), 1u);
        EXPECT_EQ(rig.Errors[0], "No data was written to " + writer.FileName + ": " + c.reason);
        EXPECT_EQ(writer.DataBytes, 0);
    }
}
