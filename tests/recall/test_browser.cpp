#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DataFileMaker.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "RecallTestUtil.h"
#include "platform/Thread.h"
#include "recall/FileListView.h"

using namespace kv;

namespace {

// Serves queued row updates and the end notice until cond holds.
template <class F>
bool WaitFor(F cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        CheckSynchronize();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtest::App();
        list = std::make_unique<TMarlowinFileListView>(engine);
        list->resize(900, 300);
    }
    void TearDown() override { list.reset(); }

    void listAndRead()
    {
        list->setFolder(dir.Str());
        list->DoColummnResize();
        list->ReadFileInfo();
        ASSERT_TRUE(WaitFor([&] { return !list->Busy() && list->InfoComplete(); }));
    }
    QTreeWidgetItem* row(const std::string& startsWith)
    {
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->text(0).toStdString().rfind(startsWith, 0) == 0)
                return list->topLevelItem(r);
        return nullptr;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> n;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            n.push_back(list->topLevelItem(r)->text(0).toStdString());
        return n;
    }

    rtest::ScratchDir dir{"browser"};
    TLoadEngine2 engine;
    std::unique_ptr<TMarlowinFileListView> list;
};

} // namespace

TEST(BrowserRules, SizeVersionAndWidthRules)
{
    for (auto [size, text] : std::vector<std::pair<int64_t, const char*>>{
             {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {5000000000LL, "4882813 KB"}})
        EXPECT_EQ(FileSizeText(size), text) << size;
    for (auto [desc, text] : std::vector<std::pair<const char*, const char*>>{
             {"Kestrovan_001", "6.0"}, {"Kestrovan_002", "6.1.0"}, {"Kestrovan_003", "Unknown"},
             {"Kestrovan", "Unknown"}, {"Marlowin_002", "Unknown"}, {"", "Unknown"}})
        EXPECT_EQ(FileVersionText(desc), text) << desc;
    const auto w = FileListColumnWidths(1020);
    EXPECT_EQ(w, (std::array<int, 7>{250, 80, 190, 70, 130, 80, 200}));
}

TEST(BrowserRules, CompareByKey)
{
    TFileEntry a, b;
    a.FileSize = 10;
    b.FileSize = 20;
    a.ChannelCount = b.ChannelCount = 3;
    a.RateKS = 5;
    b.RateKS = 1;
    struct Case {
        int key;
        int ab;   // Compare(a, b)
        int ba;
    };
    // name: "a" < "b"; equal channel counts place the first after.
    for (const Case& c : std::vector<Case>{{0, -1, 1}, {1, 1, -1}, {2, -1, 1}, {3, 1, -1},
                                           {8, 1, -1}, {9, -1, 1}, {10, 1, 1}, {11, 1, 1},
                                           {14, 0, 0}, {-1, 0, 0}}) {
        EXPECT_EQ(CompareFileEntries(a, "a", b, "b", c.key), c.ab) << c.key;
        EXPECT_EQ(CompareFileEntries(b, "b", a, "a", c.key), c.ba) << c.key;
    }
    b.FileSize = 10;
    EXPECT_EQ(CompareFileEntries(a, "a", b, "b", 2), 0);
    EXPECT_EQ(CompareFileEntries(a, "a", b, "b", 3), 1);
    // Texts compare by character codes: upper case first.
    EXPECT_EQ(CompareFileEntries(a, "Z", b, "a", 0), -1);
}

TEST_F(BrowserTest, ListsTheFolderAndReadsEachFilesHeader)
{
    rtest::WriteDataFile(dir.File("fast.KVd"), {250000, {2, 1}, 2, true});
    rtest::WriteDataFile(dir.File("cut.KVd"), {100000, {1}, 0, false});
    rtest::WriteOldDataFile(dir.File("old.KVd"), 500);
    std::ofstream(dir.File("junk.KVd")) << "not a data file";
    std::ofstream(dir.File("empty.KVd"));
    std::ofstream(dir.File("notes.txt")) << "ignored";

    list->setFolder(dir.Str());
    EXPECT_EQ(list->Folder(), dir.Str() + "/");
    list->DoColummnResize();
    ASSERT_EQ(list->topLevelItemCount(), 5);
    // Before the worker: name, size and time only.
    QTreeWidgetItem* fast = row("fast.KVd");
    ASSERT_TRUE(fast);
    const auto bytes = std::filesystem::file_size(dir.File("fast.KVd"));
    EXPECT_EQ(fast->text(1).toStdString(), std::to_string((bytes + 1023) / 1024) + " KB");
    EXPECT_FALSE(fast->text(2).isEmpty());
    EXPECT_TRUE(fast->text(3).isEmpty());
    EXPECT_EQ(row("empty.KVd")->text(1).toStdString(), "0 KB");

    list->ReadFileInfo();
    ASSERT_TRUE(WaitFor([&] { return !list->Busy() && list->InfoComplete(); }));
    fast = row("fast.KVd");
    EXPECT_EQ(fast->text(0).toStdString(), "fast.KVd");
    EXPECT_EQ(fast->text(3).toStdString(), "6.1.0");
    EXPECT_EQ(fast->text(4).toStdString(), "250");
    EXPECT_EQ(fast->text(5).toStdString(), "3");
    EXPECT_EQ(fast->text(6).toStdString().rfind("Channel trigger; ", 0), 0u);

    QTreeWidgetItem* cut = row("cut.KVd");
    EXPECT_EQ(cut->text(0).toStdString(), "cut.KVd (!)");
    EXPECT_EQ(cut->text(6).toStdString(), "Free run");
    EXPECT_EQ(cut->text(5).toStdString(), "1");

    QTreeWidgetItem* old = row("old.KVd");
    EXPECT_EQ(old->text(3).toStdString(), "6.0");
    EXPECT_EQ(old->text(4).toStdString(), "0");   // 500 Hz

    for (const char* bad : {"junk.KVd", "empty.KVd"}) {
        QTreeWidgetItem* r = row(bad);
        EXPECT_EQ(r->text(3).toStdString(), "Invalid") << bad;
        EXPECT_TRUE(r->text(5).isEmpty()) << bad;
    }
    for (const TFileEntry& e : list->Entries())
        EXPECT_EQ(e.Valid, e.EntryName != "junk.KVd" && e.EntryName != "empty.KVd") << e.EntryName;
    // The reader is free again.
    EXPECT_TRUE(engine.Container == nullptr);

    list->header()->resizeSection(0, 160);
    QImage img = list->grab().toImage();
    img.save(QString::fromStdString(rtest::PngPath("browser_list")));
}

// Files a killed writer or damage left behind: a header stream without its
// record makes the row invalid with nothing invented; a damaged stream that
// the list does not need leaves the row valid and flagged.
TEST_F(BrowserTest, DamagedAndEmptyHeaderStreams)
{
    const auto bare = [&](const std::string& name, bool withSetup) {
        TMultiStream64 c;
        c.Description = "Kestrovan_002";
        c.Open(dir.File(name), fmCreate);
        auto* setup = c.CreateStream("CHSETUP", 4096);
        c.CreateStream("TRIGGER", 1024);
        if (withSetup) {
            TScopeData d;
            auto* g = new TScopeChannelGroup;
            g->Add(new TChannelData);
            g->ChannelCount = 1;
            d.AddGroup(g);
            (*g)[0]->Used = 1;
            d.UpdateUsedChannels(false);
            d.SampleRate = 20000;
            d.WriteSetup(*setup);
            c.Close();
        } else {
            c.Flush();
            c.File.reset();   // as a writer killed before its first record
        }
    };
    bare("killed.KVd", false);
    bare("notrigger.KVd", true);
    rtest::WriteDataFile(dir.File("flipped.KVd"), {50000, {2}, 0, true});
    {
        // Tag and number of the raw-data stream's first page wiped.
        int64_t at = 0;
        {
            TMultiStream64 c;
            c.Open(dir.File("flipped.KVd"), fmOpenRead);
            at = c.GetStream("DB0")->FirstPage;
        }
        std::fstream f(dir.File("flipped.KVd"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write("XXXXXXXX", 8);
    }
    listAndRead();
    for (const char* name : {"killed.KVd", "notrigger.KVd"}) {
        QTreeWidgetItem* r = row(name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->text(3).toStdString(), "Invalid") << name;
        EXPECT_TRUE(r->text(4).isEmpty()) << name;   // no default rate
        EXPECT_TRUE(r->text(5).isEmpty()) << name;
        EXPECT_TRUE(r->text(6).isEmpty()) << name;   // no default trigger
    }
    EXPECT_EQ(row("killed.KVd")->text(0).toStdString(), "killed.KVd (!)");
    EXPECT_EQ(row("notrigger.KVd")->text(0).toStdString(), "notrigger.KVd");
    QTreeWidgetItem* flipped = row("flipped.KVd");
    EXPECT_EQ(flipped->text(0).toStdString(), "flipped.KVd (!)");
    EXPECT_EQ(flipped->text(3).toStdString(), "6.1.0");
    EXPECT_EQ(flipped->text(4).toStdString(), "50");
    EXPECT_EQ(flipped->text(5).toStdString(), "2");
    list->grab().toImage().save(QString::fromStdString(rtest::PngPath("browser_damaged")));
}

TEST_F(BrowserTest, HeaderClicksSortAscendingThenDescendingButNotWhileReading)
{
    rtest::WriteDataFile(dir.File("b.KVd"), {300000, {1}, 0, true});
    rtest::WriteDataFile(dir.File("a.KVd"), {100000, {3}, 0, true});
    rtest::WriteDataFile(dir.File("c.KVd"), {200000, {2}, 0, true});
    listAndRead();

    list->ColClick(0);
    EXPECT_EQ(list->SortKey(), 1);   // key 0 was column 0 already: reversed
    EXPECT_EQ(names(), (std::vector<std::string>{"c.KVd", "b.KVd", "a.KVd"}));
    list->ColClick(4);
    EXPECT_EQ(list->SortKey(), 8);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.KVd", "c.KVd", "b.KVd"}));
    list->ColClick(4);
    EXPECT_EQ(list->SortKey(), 9);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.KVd", "c.KVd", "a.KVd"}));
    list->ColClick(5);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.KVd", "c.KVd", "a.KVd"}));
    EXPECT_EQ(list->Header()->SortedColumn, 5);
    EXPECT_FALSE(list->Header()->Descending);

    // While the worker waits for the load lock a click changes nothing.
    {
        std::lock_guard<std::recursive_mutex> held(LoadLock());
        list->ReadFileInfo();
        EXPECT_TRUE(list->Busy());
        list->ColClick(0);
        EXPECT_EQ(list->SortKey(), 10);
        EXPECT_EQ(names(), (std::vector<std::string>{"b.KVd", "c.KVd", "a.KVd"}));
    }
    ASSERT_TRUE(WaitFor([&] { return !list->Busy(); }));
    // Rows found by record, not position: a second read after sorting
    // keeps each row's own information.
    list->ReadFileInfo();
    ASSERT_TRUE(WaitFor([&] { return !list->Busy() && list->InfoComplete(); }));
    EXPECT_EQ(row("a.KVd")->text(4).toStdString(), "100");
    EXPECT_EQ(row("b.KVd")->text(4).toStdString(), "300");
    EXPECT_EQ(row("b.KVd")->text(0).toStdString(), "b.KVd");
}

TEST_F(BrowserTest, ColumnWidthsFollowTheWidthIn20PixelSteps)
{
    list->ApplyClientWidth(1020);
    EXPECT_EQ(list->columnWidth(0), 250);
    list->ApplyClientWidth(1001);   // 19 narrower: unchanged
    EXPECT_EQ(list->columnWidth(0), 250);
    EXPECT_EQ(list->LastWidth(), 1020);
    list->ApplyClientWidth(1000);   // 20 narrower: recomputed
    EXPECT_EQ(list->columnWidth(0), 245);
    EXPECT_EQ(list->columnWidth(6), 196);
}

TEST_F(BrowserTest, EmptyFolderAndStoppingTheWorker)
{
    listAndRead();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(list->InfoComplete());

    for (int i = 0; i < 30; ++i)
        rtest::WriteDataFile(dir.File("r" + std::to_string(i) + ".KVd"), {100000, {1}, 0, true});
    list->DoColummnResize();
    list->ReadFileInfo();
    list->StopFileInfo();
    EXPECT_FALSE(list->Busy());
    EXPECT_EQ(list->topLevelItemCount(), 30);
    // Another listing drops whatever the stopped worker still had queued.
    list->DoColummnResize();
    ASSERT_TRUE(WaitFor([&] { return CheckSynchronize() == 0; }));
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        EXPECT_TRUE(list->topLevelItem(r)->text(3).isEmpty());
}

TEST_F(BrowserTest, HeaderReportsResizeByCaption)
{
    std::vector<std::tuple<int, int>> tracked;
    TPBExListview view;
    view.setColumnCount(3);
    view.setHeaderLabels({"A", "B", "C"});
    view.OnColumnResize = [&](TPBExListview*, int c, int w) { tracked.emplace_back(c, w); };
    view.header()->resizeSection(1, 77);
    ASSERT_FALSE(tracked.empty());
    EXPECT_EQ(tracked.back(), std::make_tuple(1, 77));
    EXPECT_EQ(view.FindColummnIndex(0, "C"), 2);
    EXPECT_EQ(view.FindColummnIndex(0, "X"), -1);
    EXPECT_EQ(view.FindColummnWidth(5), -1);
    // The file list leaves the course of a resize alone.
    int calls = 0;
    list->OnColumnResize = [&](TPBExListview*, int, int) { ++calls; };
    list->header()->resizeSection(1, 90);
    EXPECT_EQ(calls, 0);
}

// The order the header shows is the order of the rows: at once after the
// folder is listed (whatever order the listing gives), after a click on a
// header item (a real click), and for a column the worker fills once it has
// filled it; the new listing of the folder keeps the key.
TEST_F(BrowserTest, TheRowsAreInTheOrderTheHeaderShows)
{
    const std::vector<std::pair<const char*, int32_t>> files = {
        {"DATA_0002.KVd", 4}, {"Test.KVd", 1}, {"DATA_0000.KVd", 2}, {"DATA_0001.KVd", 3},
        {"Motor.KVd", 5},     {"Bench_7.KVd", 6}, {"a_last.KVd", 7}, {"Z.KVd", 8}};
    for (const auto& [name, channels] : files) rtest::WriteDataFile(dir.File(name), {100000, {channels}, 0, true});
    std::vector<std::string> listing;
    for (const auto& e : std::filesystem::directory_iterator(dir.Str())) listing.push_back(e.path().filename().string());
    std::vector<std::string> byName = listing;
    std::sort(byName.begin(), byName.end());
    // (The folder listing is in an order of its own.)
    ASSERT_NE(listing, byName);

    list->setFolder(dir.Str());
    list->DoColummnResize();
    ASSERT_EQ(list->Header()->SortedColumn, 0);
    ASSERT_FALSE(list->Header()->Descending);
    EXPECT_EQ(names(), byName);

    // A click on "Name": descending, the arrow turned.
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    QHeaderView* h = list->header();
    const auto click = [&](int column) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    };
    click(0);
    EXPECT_TRUE(list->Header()->Descending);
    EXPECT_EQ(names(), std::vector<std::string>(byName.rbegin(), byName.rend()));
    list->DoColummnResize();
    EXPECT_EQ(names(), std::vector<std::string>(byName.rbegin(), byName.rend()));

    // "Channels", which the worker fills: in that order once it has.
    click(5);
    ASSERT_EQ(list->SortKey(), 10);
    list->DoColummnResize();
    list->ReadFileInfo();
    ASSERT_TRUE(WaitFor([&] { return !list->Busy() && list->InfoComplete(); }));
    std::vector<std::string> byChannels;
    for (int r = 0; r < list->topLevelItemCount(); ++r) byChannels.push_back(list->topLevelItem(r)->text(5).toStdString());
    EXPECT_EQ(byChannels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
}
