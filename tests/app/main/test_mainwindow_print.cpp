// The main window's print button with its preview and the System menu's
// hardware setup dialog, in the window as the program makes it.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>


#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/forms/BoardSetupUnit.h"
#include "MainWindowRig.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/TechGraph.h"
#include "graphs/print/PreviewUnit.h"
#include "graphs/print/PrintProps.h"
#include "graphs/print/PrintTestUtil.h"

using namespace kv;
using kvtest::MainWindowRig;

using kv::test::Shell;
using namespace kvtest::window;

// Drives the main window that MainWindowRig opens, calling its handlers and clicking its widgets,
// then reads the outcome from the frames, the session and the global MathList. The print test
// sends the page to a PDF file in the rig's folder and reads it back with command-line tools, so
// the output format and file name must be set before the click that prints. The hardware test
// opens a modal dialog, whose clicks have to be queued before the menu entry is triggered.
TEST(MainWindowPrint, PrintButtonShowsThePreviewAndPrintsTheChannelTable)
{
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    ASSERT_NE(Ui(f).PreviewFrame1, nullptr);
    EXPECT_EQ(Ui(f).PreviewFrame1->CaptionChNo, "Ch. no.");
    QPrinter& printer = Ui(f).PreviewFrame1->Printer();
    const std::string pdf = rig.Folder() + "/table.pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Portrait is set first so that the landscape found after the click can only come from the
    // click.
    printer.setPageOrientation(QPageLayout::Portrait);
    // A display page: the graphs of the current frame, landscape the first time.
    f.PrintToolButtonClick();
    EXPECT_EQ(f.MainPageName(), "Print");
    EXPECT_EQ(Ui(f).PreviewFrame1->PageKind, TPreviewPageKind::Graphs);
    EXPECT_EQ(Ui(f).PreviewFrame1->PrintFrame, CurrentFrame(f));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(Ui(f).PrintPropsFrame1->isVisibleTo(&f));
    // The channel-table page of the data set's used channels.
    Data(f)->UpdateUsedChannels(false);
    // Channel names count from 0, so eight used channels end in the "Ch. 7" looked for in the
    // printed text.
    ASSERT_EQ(Data(f)->UsedChannels.Count(), 8);
    Session(f).AnalysePage = TAnalysePage::ChannelTable;
    f.PrintToolButtonClick();
    EXPECT_EQ(Ui(f).PreviewFrame1->PageKind, TPreviewPageKind::ChannelTable);
    EXPECT_EQ(Ui(f).PreviewFrame1->PageCount, 1);
    // Answers in place of the print dialog; true lets the click below print without waiting for a
    // user.
    Ui(f).PreviewFrame1->PrintDialog1 = [](QPrinter&, QWidget*) { return true; };
    QTest::mouseClick(Ui(f).PrintPropsFrame1->RecIntPanel, Qt::LeftButton);
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Sample rate = " + std::to_string(Data(f)->SampleRate) + " s/sec"), std::string::npos) << text;
    EXPECT_NE(text.find("Ch. 7"), std::string::npos) << text;
    // On the file list the button only shows the Channels button pressed.
    Session(f).AnalysePage = TAnalysePage::DataFiles;
    // A marker value: finding it unchanged after the click shows that the handler chose no page
    // kind.
    Ui(f).PreviewFrame1->PageKind = TPreviewPageKind(5);
    f.PrintToolButtonClick();
    EXPECT_EQ(Ui(f).PreviewFrame1->PageKind, TPreviewPageKind(5));
}

// The driver type is picked and the form then cancelled: the new driver stays in use, while the
// ini file keeps its old content.
TEST(MainWindowPrint, HardwareSetupCancelEmptiesTheMathListAndFollowsTheNewDriver)
{
    ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
    ::setenv("KV_SIMSPCM_CARDS", "1", 1);
    MainWindowRig rig;
    TMainForm& f = rig.Open();
    ASSERT_TRUE(Ui(f).HardwareSetup2->isEnabled());
    // Two math channels on the simulated card, one being edited, and a
    // trend with a graph.
    for (int i = 0; i < 2; ++i) MathList->emplace_back(std::make_unique<TScopeMathCalc>());
    // MathList owns the channel and this pointer only borrows it, so it must not be used once the
    // dialog has emptied the list.
    auto* item = static_cast<TScopeMathCalc*>((*MathList)[1].get());
    MathUi(f).MathSetupFrame1->MathItem = item;
    MathUi(f).TrendGraph->AddGraph(2, 0x0000FF, TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    ASSERT_EQ(MathUi(f).TrendGraph->GraphCount(), 1);
    const std::string before = kvtest::ReadAll(rig.Ini());
    bool seen = false;
    // trigger() does not return while the dialog is open, so the clicks are queued beforehand and
    // run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TBoardSetupForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // A failed ASSERT in the lambda leaves only the lambda; this flag tells the test body
        // whether the clicks were reached.
        seen = true;
        QTest::mouseClick(form->TypePanel(kDaqSpectrum), Qt::LeftButton);
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    });
    Ui(f).HardwareSetup2->trigger();
    ASSERT_TRUE(seen);
    EXPECT_NE(dynamic_cast<TSpectrumM2iDaq*>(Daq(f)), nullptr);
    // The list starts afresh with one new channel, which the frame edits.
    ASSERT_EQ(MathList->size(), 1u);
    EXPECT_EQ(MathUi(f).MathSetupFrame1->MathItem, (*MathList)[0].get());
    EXPECT_EQ(MathUi(f).TrendGraph->GraphCount(), 0);
    EXPECT_EQ(MathUi(f).MathSetupFrame1->Driver(), dynamic_cast<TScopeDaq*>(Daq(f)));
    EXPECT_EQ(Ui(f).StoringInfoPanel->text().toStdString(), "M2i.3026  ");
    EXPECT_EQ(kvtest::ReadAll(rig.Ini()), before);
    EXPECT_EQ(Session(f).MainMode, TMainMode::Empty);
    ::unsetenv("KV_SIMSPCM_CARDS");
}
