#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "ContainerTestUtil.h"
#include "support/Files.h"
#include "support/Recording.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

// 4100 int16 samples: blocks of 400 wrap at the ring end.
constexpr int32_t kRingBytes = 8200;
constexpr int32_t kInfo = 64;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratchDir("store"); path = dir + "/rec.KVd"; }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void start(TestRecording& rec)
    {
        engine.FileName = path;
        engine.DataSet = &rec.data;
        engine.StartStoring();
        // The file gets its name at the first flush, which the record road
        // makes once the header streams are written.
        try {
            engine.FlushStore();
        } catch (...) {
            engine.DiscardStoring();
            throw;
        }
    }
    int64_t streamSize(const char* name) { return engine.GetStoreStream(name)->GetSize(); }

    std::string dir, path;
    TStoreEngine engine;
};

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST_F(StoreTest, CreatesTheDataFileStreamsInOrder)
{
    TestRecording rec({{4, {0, 1}, 2}, {2, {0}, 2}}, kRingBytes, kInfo);
    start(rec);
    engine.StopStoring();
    TMultiStream64 c;
    c.Open(path, fmOpenRead);
    EXPECT_EQ(c.Description, "Kestrovan_002");
    EXPECT_EQ(c.OpenFlag, 0);
    const std::pair<const char*, int32_t> expect[] = {
        {"CHSETUP", 4096}, {"TRIGGER", 1024}, {"D_SCOPE", 1024}, {"GLHEADER", 1024},
        {"DB0", 131072},   {"IB0", 10240},    {"DB1", 131072},   {"IB1", 10240},
    };
    ASSERT_EQ(c.Streams.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        EXPECT_EQ(c.Streams[i]->GetName(), expect[i].first);
        EXPECT_EQ(c.Streams[i]->PageSize, expect[i].second);
    }
}

// Blocks of the used channels only; a remainder waits for the next call.
TEST_F(StoreTest, StoresWholeBlocksOfTheUsedChannels)
{
    TestRecording rec({{4, {1, 3}, 2}}, kRingBytes, kInfo);
    start(rec);
    auto* g = rec.group(0);
    struct Step { int32_t feed; int64_t blocks; };
    const Step steps[] = {{1000, 2}, {199, 2}, {1, 3}, {0, 3}, {1600, 7}};
    for (const auto& s : steps) {
        if (s.feed)
            rec.feed(0, s.feed);
        engine.StoreBlocks(g);
        EXPECT_EQ(streamSize("DB0"), s.blocks * 2 * 400 * 2);
        EXPECT_EQ(streamSize("IB0"), s.blocks * 2 * 16);
        EXPECT_EQ(engine.DBWritePos[0], int32_t(s.blocks * 400 % 4100));
        EXPECT_EQ(engine.IBWritePos[0], int32_t(s.blocks % kInfo));
    }
    EXPECT_EQ(engine.BytesWritten, 7 * 2 * 400 * 2);
    engine.StopStoring();
    rec.writeCheckConfig(dir + "/cfg.txt", {7});
    EXPECT_EQ(runPython("datafile_check.py", path + " " + dir + "/cfg.txt"), 0);
}

// Three groups of different sample types whose sample and info rings wrap
// several times, fed in uneven chunks: every channel rebuilt from the raw
// streams is the signal without a seam, and the records match numpy.
TEST_F(StoreTest, ThreeGroupsWrappingRingsRebuildWithoutSeam)
{
    TestRecording rec({{4, {0, 2}, 2}, {2, {0, 1}, 4}, {3, {0, 1, 2}, 1}}, kRingBytes, kInfo);
    start(rec);
    std::mt19937 rng(77);
    std::vector<int64_t> fed(3, 0);
    for (int round = 0; round < 300; ++round) {
        const int g = int(rng() % 3);
        const int32_t ring = rec.group(g)->StoredChannels.GetRingLength();
        const auto n = int32_t(rng() % uint32_t(ring - 400));
        rec.feed(g, n);
        fed[size_t(g)] += n;
        engine.StoreBlocks(rec.group(g));
    }
    std::vector<int64_t> blocks;
    for (int g = 0; g < 3; ++g) {
        const int32_t ring = rec.group(g)->StoredChannels.GetRingLength();
        EXPECT_GT(fed[size_t(g)], 4 * ring) << "ring " << g << " wrapped too seldom";
        EXPECT_GT(fed[size_t(g)] / 400, 2 * kInfo) << "info ring " << g << " wrapped too seldom";
        blocks.push_back(fed[size_t(g)] / 400);
    }
    engine.StopStoring();
    rec.writeCheckConfig(dir + "/cfg.txt", blocks);
    EXPECT_EQ(runPython("datafile_check.py", path + " " + dir + "/cfg.txt"), 0);
}

TEST_F(StoreTest, RefusesSummariesThatLagBehindTheSamples)
{
    TestRecording rec({{2, {0, 1}, 2}}, kRingBytes, kInfo);
    start(rec);
    rec.feed(0, 800, false);
    EXPECT_THROW(engine.StoreBlocks(rec.group(0)), EAssertionFailed);
    EXPECT_EQ(streamSize("DB0"), 0);
    EXPECT_EQ(streamSize("IB0"), 0);
    rec.group(0)->StoredChannels.UpdateInfo();
    engine.StoreBlocks(rec.group(0));
    EXPECT_EQ(streamSize("DB0"), 2 * 2 * 400 * 2);
}

// More than one ring (or exactly one) of samples since the last call: the
// oldest were written over, so nothing is stored and the overrun is reported.
TEST_F(StoreTest, ReportsARingOverrunInsteadOfStoringShiftedData)
{
    for (int32_t extra : {0, 400, 1000}) {
        TestRecording rec({{2, {0, 1}, 2}}, kRingBytes, kInfo);
        start(rec);
        rec.feed(0, 1200);
        engine.StoreBlocks(rec.group(0));   // 3 blocks stored
        rec.feed(0, 3700);
        rec.feed(0, 400 + extra);
        const std::string msg = messageOf([&] { engine.StoreBlocks(rec.group(0)); });
        EXPECT_EQ(msg.rfind("Ring overrun in channel group 0", 0), 0u) << extra << ": " << msg;
        EXPECT_EQ(streamSize("DB0"), 3 * 2 * 400 * 2);
        EXPECT_EQ(streamSize("IB0"), 3 * 2 * 16);
        engine.StopStoring();
    }
}

TEST_F(StoreTest, AssertsItsState)
{
    TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
    EXPECT_EQ(messageOf([&] { engine.StopStoring(); }).rfind("Not storing", 0), 0u);
    start(rec);
    EXPECT_TRUE(engine.IsStoring());
    EXPECT_EQ(messageOf([&] { engine.StartStoring(); }).rfind("Already storing", 0), 0u);
    engine.StopStoring();
    EXPECT_FALSE(engine.IsStoring());
    EXPECT_EQ(messageOf([&] { engine.StoreBlocks(rec.group(0)); }).rfind("Not storing", 0), 0u);
}

TEST_F(StoreTest, FileTimesAreTheRecordingStart)
{
    TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
    start(rec);
    EXPECT_NEAR(rec.data.StartTime, Now(), 1.0 / 86400);
    rec.data.StartTime = EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 500);
    engine.StopStoring();
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    const time_t expect = std::mktime(&tm);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, expect);
    EXPECT_NEAR(double(st.st_mtim.tv_nsec), 5e8, 1e6);
    EXPECT_EQ(st.st_atim.tv_sec, expect);
}

// The final CHSETUP rewrite grows the stream after the last flush;
// StopStoring must bring it into the file.
TEST_F(StoreTest, StopStoringKeepsTheFinalSetupRewrite)
{
    TestRecording rec({{2, {0, 1}, 2}}, kRingBytes, kInfo);
    start(rec);
    TVirtualStream64* setup = engine.GetStoreStream("CHSETUP");
    rec.data.WriteSetup(*setup);
    engine.FlushStore();
    const int64_t first = setup->GetSize();
    rec.feed(0, 2000);
    engine.StoreBlocks(rec.group(0));
    rec.data.Channels[0]->Comment = std::string(9000, 'c');   // more than two pages
    setup->Seek(0, 0);
    rec.data.WriteSetup(*setup);
    const int64_t second = setup->GetSize();
    ASSERT_GT(second, first + 8192);
    engine.StopStoring();

    TMultiStream64 c;
    c.Open(path, fmOpenRead);
    EXPECT_EQ(c.OpenFlag, 0);
    auto* s = c.GetStream("CHSETUP");
    EXPECT_EQ(s->GetSize(), second);
    TestRecording back({{1, {0}, 2}}, kRingBytes, kInfo);
    s->Seek(0, 0);
    back.data.ReadSetup(*s, false);
    ASSERT_EQ(back.data.Channels.Count(), 2);
    EXPECT_EQ(back.data.Channels[0]->Comment, std::string(9000, 'c'));
}

// Each StoreBlocks call writes its entries and flushes: a recording thread
// killed right after a call leaves every stored block readable.
TEST_F(StoreTest, BlocksOfEveryCallSurviveAKilledWriter)
{
    ASSERT_NO_FATAL_FAILURE(runUntilKilled([&](auto&& killHere) {
        TestRecording rec({{2, {0, 1}, 2}, {3, {1}, 2}}, kRingBytes, kInfo);
        start(rec);
        for (int i = 0; i < 9; ++i) {
            rec.feed(i % 2, 1500);
            engine.StoreBlocks(rec.group(i % 2));
        }
        killHere();
    }));

    TMultiStream64 c;
    c.Open(path, fmOpenRead);
    EXPECT_EQ(c.OpenFlag, 1);
    // Group 0 got 5 x 1500 samples (18 blocks), group 1 got 4 x 1500 (15).
    TestRecording layout({{2, {0, 1}, 2}, {3, {1}, 2}}, kRingBytes, kInfo);
    layout.writeCheckConfig(dir + "/cfg.txt", {18, 15});
    EXPECT_EQ(runPython("datafile_check.py", path + " " + dir + "/cfg.txt"), 0);
}

// The data file is made beside its name and renamed over it: a link or a
// hard link that held the name is replaced, the file it named is left as it
// was, and nothing of the new file's own name is left behind.
TEST_F(StoreTest, AnExistingNameIsReplacedNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    const std::string outside = dir + "/outside.txt";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(outside, path); }},
        {"a hard link", [&] { fs::create_hard_link(outside, path); }},
        {"a dangling link", [&] { fs::create_symlink(dir + "/nowhere.KVd", path); }},
        {"a file", [&] { std::ofstream(path) << "old recording"; }},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        std::ofstream(outside) << "keep";
        c.make();
        TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
        start(rec);
        engine.StopStoring();
        EXPECT_FALSE(fs::is_symlink(path)) << c.what;
        EXPECT_EQ(fs::hard_link_count(path), 1u) << c.what;
        TMultiStream64 m;
        m.Open(path, fmOpenRead);
        EXPECT_EQ(m.Description, "Kestrovan_002") << c.what;
        EXPECT_EQ(ReadAll(outside), "keep") << c.what;
        EXPECT_FALSE(fs::exists(dir + "/nowhere.KVd")) << c.what;
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] == '.';
        EXPECT_EQ(entries, 0u) << c.what << ": a temporary file was left";
    }
    // A name that cannot be made leaves nothing behind.
    engine.FileName = dir + "/no/such/folder/rec.KVd";
    TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
    engine.DataSet = &rec.data;
    EXPECT_NE(messageOf([&] { engine.StartStoring(); }).find("Cannot create file"), std::string::npos);
    EXPECT_FALSE(engine.IsStoring());
}

namespace {

namespace fs = std::filesystem;

// Whether the name path is, right now, the file the engine writes.
bool NameIsTheRecording(const std::string& path, const TStoreEngine& engine)
{
    struct stat named {}, open {};
    return engine.Container && ::lstat(path.c_str(), &named) == 0 &&
           ::fstat(int(engine.Container->File->Handle), &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Swaps every new dot-name that appears in the folder for a link to another
// file, as soon as it appears, until told to stop: what a local process
// with write access to the data folder can do.
class NameSwapper {
public:
    NameSwapper(const std::string& folder, const std::string& target) : folder_(folder), target_(target)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
        thread_ = std::thread([this] { run(); });
    }
    ~NameSwapper()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::atomic<int> Swaps{0};

private:
    void run()
    {
        int n = 0;
        alignas(inotify_event) char buf[8192];
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const std::string name = e->len ? e->name : "";
                if (name.size() < 2 || name[0] != '.' || name.rfind(".swap", 0) == 0) continue;
                const std::string link = folder_ + "/.swap" + std::to_string(n++);
                if (::symlink(target_.c_str(), link.c_str()) != 0) continue;
                if (::rename(link.c_str(), (folder_ + "/" + name).c_str()) == 0)
                    ++Swaps;
                else
                    ::unlink(link.c_str());
            }
        }
    }
    std::string folder_, target_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// A local process swaps the new file's temporary name for a link before it
// is published: the recording either starts with its name being the file it
// writes, or does not start and says why; it never starts on a name that
// leads elsewhere. Both ways of making the file, over a name that is there
// (the temporary name is needed) and one that is not.
TEST_F(StoreTest, ANameSwappedWhileTheFileIsPublishedNeverPassesAsTheRecording)
{
    const std::string outside = dir + "/outside.txt";
    WriteAll(outside, "keep");
    NameSwapper swapper(dir, outside);
    // Many groups, so that making the file's streams takes a while.
    const std::vector<GroupLayout> groups(100, GroupLayout{1, {0}, 2});
    int passed = 0, refused = 0, wrong = 0;
    for (const bool unnamed : {true, false}) {
        engine.UnnamedFiles = unnamed;
        for (int i = 0; i < 60; ++i) {
            fs::remove(path);
            if (i % 2 == 0) WriteAll(path, "old recording");
            TestRecording rec(groups, kRingBytes, kInfo);
            const std::string why = messageOf([&] { start(rec); });
            if (!why.empty()) {
                EXPECT_NE(why.find("another file took its name"), std::string::npos) << why;
                ++refused;
                continue;
            }
            ++passed;
            if (!NameIsTheRecording(path, engine)) ++wrong;
            engine.StopStoring();
        }
    }
    EXPECT_EQ(wrong, 0) << passed << " started, " << refused << " refused, " << swapper.Swaps.load() << " swaps";
    EXPECT_GT(passed, 0);
    EXPECT_EQ(ReadAll(outside), "keep");
}

// Every name the file system takes records, up to its longest (255 bytes
// here, UTF-8 characters too), new or over an old file, made either way.
TEST_F(StoreTest, TheLongestNamesRecord)
{
    const std::string e = "\xC3\xA9";   // é
    std::string accented;
    while (accented.size() + 2 + 4 <= 255) accented += e;
    const std::string names[] = {std::string(251, 'n') + ".KVd", accented + ".KVd", std::string(255, 'x')};
    for (const bool unnamed : {true, false})
        for (const std::string& name : names)
            for (const bool existing : {false, true}) {
                const std::string what = (unnamed ? "unnamed, " : "named, ") + std::to_string(name.size()) +
                                         " bytes" + (existing ? ", over an old file" : "");
                path = dir + "/" + name;
                fs::remove(path);
                if (existing) WriteAll(path, "old");
                engine.UnnamedFiles = unnamed;
                TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
                EXPECT_EQ(messageOf([&] { start(rec); }), "") << what;
                if (!engine.IsStoring()) continue;
                EXPECT_TRUE(NameIsTheRecording(path, engine)) << what;
                engine.StopStoring();
                TMultiStream64 m;
                m.Open(path, fmOpenRead);
                EXPECT_EQ(m.Description, "Kestrovan_002") << what;
                size_t dotted = 0;
                for (const auto& entry : fs::directory_iterator(dir)) dotted += entry.path().filename().string()[0] == '.';
                EXPECT_EQ(dotted, 0u) << what << ": a temporary file was left";
                fs::remove(path);
            }
}

// The name leads to the new file only from the first flush on, once the
// header streams are in it; until then it keeps what it had, and a
// recording thrown away before never takes it.
TEST_F(StoreTest, TheNameComesWithTheFirstFlush)
{
    for (const bool unnamed : {true, false}) {
        engine.UnnamedFiles = unnamed;
        for (const bool kept : {true, false}) {
            WriteAll(path, "old recording");
            TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
            engine.FileName = path;
            engine.DataSet = &rec.data;
            engine.StartStoring();
            rec.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
            EXPECT_EQ(ReadAll(path), "old recording");
            EXPECT_FALSE(engine.Published());
            if (!kept) {
                engine.DiscardStoring();
                EXPECT_EQ(ReadAll(path), "old recording");
            } else {
                engine.FlushStore();
                EXPECT_TRUE(engine.Published());
                EXPECT_TRUE(NameIsTheRecording(path, engine));
                engine.StopStoring();
                TMultiStream64 m;
                m.Open(path, fmOpenRead);
                EXPECT_GT(m.GetStream("CHSETUP")->GetSize(), 0);
            }
            EXPECT_FALSE(engine.IsStoring());
            size_t dotted = 0;
            for (const auto& entry : fs::directory_iterator(dir)) dotted += entry.path().filename().string()[0] == '.';
            EXPECT_EQ(dotted, 0u) << "a temporary file was left";
        }
    }
}

// The name is taken from the file while it records (renamed away, a link
// put in its place): the engine can tell, so that the recording is not
// reported as stored.
TEST_F(StoreTest, ANameTakenFromTheFileDuringTheRecordingIsSeen)
{
    TestRecording rec({{1, {0}, 2}}, kRingBytes, kInfo);
    start(rec);
    EXPECT_EQ(engine.NameLost(), "");
    fs::rename(path, dir + "/moved.KVd");
    fs::create_symlink(dir + "/moved.KVd", path);
    const std::string lost = engine.NameLost();
    EXPECT_NE(lost.find("no longer is the recording's file"), std::string::npos) << lost;
    EXPECT_NE(lost.find(path), std::string::npos) << lost;
    engine.StopStoring();
    EXPECT_EQ(engine.NameLost(), "");
}
