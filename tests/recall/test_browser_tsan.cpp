// The data-file browser's worker against the main thread: the main thread
// serves row updates, reads a file's header under the load lock as the
// preview of the selected file does, sorts, stops and restarts the worker and
// frees the list while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DataFileMaker.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "RecallTestUtil.h"
#include "platform/Thread.h"
#include "recall/FileListView.h"

using namespace kv;

namespace {

template <class F>
bool Serve(F cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        CheckSynchronize();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(BrowserThread, WorkerAndMainThreadShareTheReaderAndTheRows)
{
    rtest::App();
    rtest::ScratchDir dir("browser_tsan");
    for (int i = 0; i < 12; ++i)
        rtest::WriteDataFile(dir.File("f" + std::to_string(i) + ".KVd"), {(i + 1) * 1000, {1 + i % 3}, 0, i % 4 != 0});

    TLoadEngine2 engine;
    auto list = std::make_unique<TMarlowinFileListView>(engine);
    list->setFolder(dir.Str());
    for (int round = 0; round < 3; ++round) {
        list->DoColummnResize();
        list->ReadFileInfo();
        // The main window's preview of the selected file meanwhile.
        for (int k = 0; k < 5; ++k) {
            std::lock_guard<std::recursive_mutex> held(LoadLock());
            engine.FileName = dir.File("f1.KVd");
            engine.OpenDataFile();
            TScopeData data;
            TVirtualStream64* s = engine.GetDataStream("CHSETUP");
            s->SetPosition(0);
            data.ReadSetup(*s, false);
            EXPECT_EQ(data.SampleRate, 2000);
            engine.CloseDataFile();
            CheckSynchronize();
            QCoreApplication::processEvents();
            list->ColClick(1);   // refused while the worker runs
            (void)list->Entries();
        }
        if (round == 1) {
            list->StopFileInfo();
            EXPECT_FALSE(list->Busy());
            continue;
        }
        ASSERT_TRUE(Serve([&] { return !list->Busy() && list->InfoComplete(); }));
        int notClosed = 0;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            notClosed += list->topLevelItem(r)->text(0).endsWith(" (!)");
        EXPECT_EQ(notClosed, 3);
        for (const TFileEntry& e : list->Entries())
            EXPECT_TRUE(e.Valid) << e.EntryName;
    }
    // Freed while reading: the destructor stops the worker first, and its
    // queued notices find no list.
    list->DoColummnResize();
    list->ReadFileInfo();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    list.reset();
    Serve([] { return CheckSynchronize() == 0; });
}
