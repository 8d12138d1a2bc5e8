// The analyse page while the browser's worker reads a folder of data files:
// opening a file for analysis and previewing the selected one share the
// window's reader with the worker, and must stay clean under the thread
// checker.
#include <gtest/gtest.h>

#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

#include "RecordRig.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "recall/FileListView.h"
#include "recall/FileNameData.h"

using namespace kv;
using namespace kvtest::window;
namespace fs = std::filesystem;

// Qt is not built for the thread checker: what its own pooled threads do
// among themselves inside its libraries is not ours to judge. Races on the
// program's memory are still reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}

TEST(AnalyseThreads, BrowsingWhileAFileOpens)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2);
    GlobalFileNameData->MultiFile = false;
    Session(f).Road.NeverAskOverwrite = true;
    Ui(f).RecordToolButton->click();
    ASSERT_TRUE(kvtest::WaitForAnalyse(f, 20000));
    const std::string first = Session(f).Road.LastStoredFile;
    for (int i = 0; i < 40; ++i)
        fs::copy_file(first, f.DataFolder() + "Copy" + std::to_string(i) + ".KVd", fs::copy_options::overwrite_existing);
    TMarlowinFileListView* list = AnalyseUi(f).FileListView;
    for (int round = 0; round < 4; ++round) {
        // The Analyse button lists the folder anew and starts the worker.
        Session(f).Road.DirRefresh = 1;
        Ui(f).AnalyseToolButton->click();
        ASSERT_EQ(Session(f).AnalysePage, TAnalysePage::DataFiles);
        ASSERT_GE(list->topLevelItemCount(), 41);
        // While it reads: a preview of one file, then one opened.
        QTreeWidgetItem* item = list->topLevelItem(round * 7 % list->topLevelItemCount());
        list->clearSelection();
        item->setSelected(true);
        emit list->itemDoubleClicked(item, 0);
        EXPECT_EQ(Session(f).AnalysePage, TAnalysePage::Cursors);
        EXPECT_EQ(Data(f)->UsedChannels.Count(), 2);
    }
    // Back on the browser the reading goes on to the end.
    Ui(f).AnalyseToolButton->click();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return list->InfoComplete(); }, 20000));
    for (const TFileEntry& e : list->Entries()) EXPECT_EQ(e.ChannelCount, 2) << e.EntryName;
    f.SelectDataSet(true);
}
