// Print preview and printing: page arithmetic, the channel table and graph
// pages printed to PDF and read back with poppler-utils, the preview's pages
// against the printed ones, and the side panel's page and orientation
// controls.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>

#include "Objects/StringUnit.h"
#include "platform/SysUtils.h"
#include "graphs/DScopeFrame.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/print/PreviewUnit.h"
#include "graphs/print/PrintProps.h"
#include "graphs/print/PrintTestUtil.h"
#include "platform/widgets/PushPanel.h"

using namespace kv;
using namespace kv::test;
namespace fs = std::filesystem;

namespace {

struct PrintHost : TPreviewHost {
    explicit PrintHost(TestOwner& o) : owner(o) {}
    TestOwner& owner;
    std::string file = "/data/records/Run 7.KVd";
    TScopeData* PrintDataSet() override { return &owner.data; }
    TTrigger* PrintTrigger() override { return &owner.trigger; }
    std::string AnalysedFileName() override { return file; }
};

class Print : public ::testing::Test {
protected:
    TestOwner owner;
    PrintHost host{owner};
    TScopeChannelGroup* group = nullptr;
    fs::path dir = PrintScratch();

    void SetUp() override { group = owner.AddGroup(100, 100); }
    void TearDown() override
    {
        if (!HasFailure() && !std::getenv("KV_KEEP_PRINTS")) fs::remove_all(dir);
    }
    void AddChannels(int n)
    {
        for (int i = 0; i < n; ++i)
            owner.AddChannel(group, 2000, 20, 10);
    }
    // A frame on a PDF printer whose dialog always says print.
    std::unique_ptr<TPreviewFrame> Frame(QPrinter& printer, TPreviewPageKind kind)
    {
        auto f = std::make_unique<TPreviewFrame>(&host, nullptr, &printer);
        f->Init();
        f->PrintDialog1 = [](QPrinter&, QWidget*) { return true; };
        f->PageKind = kind;
        f->resize(700, 500);
        return f;
    }
};

} // namespace

TEST(PrintLayout, PageArithmetic)
{
    // Rows per page and pages, at least one of each; whole pages only.
    EXPECT_EQ(TableRowsPerPage({0, 0, 100, 3000}, 48), 68);   // Trunc(2664 / 38.4) - 1
    struct { int channels, rows, pages; } cases[] = {
        {0, 20, 1}, {1, 20, 1}, {20, 20, 1}, {21, 20, 2}, {40, 20, 2}, {64, 48, 2}, {64, 75, 1}, {5, 0, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(TablePageCount(c.channels, c.rows), c.pages) << c.channels << "/" << c.rows;
    EXPECT_EQ(TableRowsPerPage({0, 0, 100, 50}, 48), 1);
    EXPECT_EQ(PageLineHeight(-33), 48);
    EXPECT_EQ(PrintFontPixels(8, 300), 33);
    EXPECT_EQ(PreviewFontPixels(33, 10, 2480), 2);   // never below 2 pixels
    EXPECT_EQ(PreviewFontPixels(33, 620, 2480), 8);
    // A portrait page in a wide panel: as high as the panel less 20, centred.
    const TRect r = FitPreview(1000, 420, 2480, 3508);
    EXPECT_EQ(r.Height(), 400);
    EXPECT_EQ(r.Width(), 282);
    EXPECT_EQ(r.Left, (980 - 282) / 2 + 10);
    EXPECT_EQ(r.Top, 10);
    // A landscape page in a tall panel: as wide as the panel less 20.
    const TRect q = FitPreview(420, 1000, 3508, 2480);
    EXPECT_EQ(q.Width(), 400);
    EXPECT_EQ(q.Left, 10);
    EXPECT_EQ(q.Top, (980 - q.Height()) / 2 + 10);
    // Margins follow the paper's height in millimetres.
    const TRect m = MarginRect(2480, 3508, 297.0, TPageMargins{});
    EXPECT_EQ(m.Left, 236);
    EXPECT_EQ(m.Top, 118);
    EXPECT_EQ(m.Right, 2480 - 118);
    EXPECT_EQ(m.Bottom, 3508 - 118);
}

// Rows per page on A4 with the 8-point font at 300 dpi: 75 portrait, 48
// landscape (the margins and line height of the page); 22 points give 20.
struct PagesCase {
    const char* name;
    int channels;
    QPageLayout::Orientation orientation;
    int pointSize;
    int rows;
    int pages;
};

class TablePages : public Print, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(TablePages, PreviewAndPrintoutHaveThePrintersPages)
{
    const PagesCase& c = GetParam();
    AddChannels(c.channels);
    const fs::path pdf = dir / (std::string(c.name) + ".pdf");
    auto printer = PdfPrinter(pdf, c.orientation);
    auto f = Frame(*printer, TPreviewPageKind::ChannelTable);
    f->PrintFont.setPointSize(c.pointSize);
    // Previews of any size show the printer's pages.
    for (QSize s : {QSize(260, 180), QSize(1400, 1100)}) {
        f->resize(s);
        f->PreviewPanel->resize(s);
        f->PreviewPaintBoxPaint();
        EXPECT_EQ(f->RowsPerPage(), c.rows);
        EXPECT_EQ(f->PageCount, c.pages);
    }
    f->CurrentPage = c.pages;
    f->Print();
    EXPECT_EQ(PdfPages(pdf), c.pages);
    EXPECT_EQ(f->CurrentPage, c.pages);
    // Every page renders.
    Shell("pdftoppm -r 20 -png '" + pdf.string() + "' '" + (dir / "page").string() + "'");
    int pngs = 0;
    for (const auto& e : fs::directory_iterator(dir)) pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, c.pages);
}

INSTANTIATE_TEST_SUITE_P(Pages, TablePages,
                         ::testing::Values(PagesCase{"none", 0, QPageLayout::Portrait, 8, 75, 1},
                                           PagesCase{"twenty_at_twenty", 20, QPageLayout::Portrait, 22, 20, 1},
                                           PagesCase{"twentyone_at_twenty", 21, QPageLayout::Portrait, 22, 20, 2},
                                           PagesCase{"portrait64", 64, QPageLayout::Portrait, 8, 75, 1},
                                           PagesCase{"landscape64", 64, QPageLayout::Landscape, 8, 48, 2}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(Print, TablePageTextsReadBackFromTheDocument)
{
    AddChannels(3);
    owner.data.SampleRate = 25000;
    TChannelData* sub = owner.data.UsedChannels[2];
    sub->ID.Count = 3;
    sub->ID.V[1] = 2;
    sub->ID.V[2] = 5;
    sub->Name = "Pressure";
    const fs::path pdf = dir / "texts.pdf";
    auto printer = PdfPrinter(pdf, QPageLayout::Landscape);
    auto f = Frame(*printer, TPreviewPageKind::ChannelTable);
    f->Note = "Bench 4 run";
    f->Print();
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("File name:Run 7.KVd"), std::string::npos) << text;
    EXPECT_EQ(text.find("/data/records"), std::string::npos);
    EXPECT_NE(text.find("Sample rate = 25000 s/sec"), std::string::npos) << text;
    EXPECT_NE(text.find(owner.trigger.TriggerDescription()), std::string::npos) << text;
    EXPECT_NE(text.find("Bench 4 run"), std::string::npos);
    EXPECT_NE(text.find("Date: "), std::string::npos);
    EXPECT_NE(text.find("; Time: "), std::string::npos);
    for (const char* caption : {"Ch. no.", "Channel name", "Amplifier", "Scaled range"})
        EXPECT_NE(text.find(caption), std::string::npos) << caption;
    EXPECT_NE(text.find("Ch. 0"), std::string::npos);
    EXPECT_NE(text.find("Ch. 2; Sub. 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Pressure"), std::string::npos);
    TChannelData* ch = owner.data.UsedChannels[0];
    const std::string range = ch->Quantity + " from " + FloatToStrF(ch->GetRangeLimit(1), TFloatFormat::ffGeneral, 3, 0) +
                              " to " + FloatToStrF(ch->GetRangeLimit(0), TFloatFormat::ffGeneral, 3, 0) + " " + ch->Unit;
    EXPECT_NE(text.find(range), std::string::npos) << range << "\n" << text;
    EXPECT_NE(Shell("pdfinfo '" + pdf.string() + "'").find("Marlowin print job"), std::string::npos);
    Shell("pdftoppm -r 60 -png -singlefile '" + pdf.string() + "' '" + PngPath("print_table").string() + "'");
}

namespace {
struct FrameHost : TDisplayHost {
    explicit FrameHost(TestOwner& o) : owner(o) { panel.resize(800, 600); }
    TestOwner& owner;
    QWidget panel;
    TScopeData* CurrentDataSet() override { return &owner.data; }
    TTrigger* GlobalTrigger() override { return &owner.trigger; }
    QWidget* MainPanel() override { return &panel; }
};
} // namespace

TEST_F(Print, GraphPageHasTheTracesInItsGraphArea)
{
    AddChannels(2);
    std::vector<double> sine(2000), square(2000);
    for (int i = 0; i < 2000; ++i) {
        sine[size_t(i)] = 1500.0 * std::sin(i * 2 * M_PI / 400.0);
        square[size_t(i)] = (i / 250) % 2 ? 1200.0 : -1200.0;
    }
    owner.data.UsedChannels[0]->Color = 0x000000FF;   // red
    owner.data.UsedChannels[1]->Color = 0x00FF0000;   // blue
    FillRaw(owner.data.UsedChannels[0], sine);
    FillRaw(owner.data.UsedChannels[1], square);
    owner.data.SampleRate = 10000;   // the ring holds the 200 ms window
    group->LoadedDataEnd = 100;
    FrameHost fh(owner);
    TDisplayMScopeFrame display(&fh, &fh.panel);
    display.DataSet = &owner.data;
    display.resize(800, 600);
    display.Initiate();
    display.Graph(1)->Paint();

    const fs::path pdf = dir / "graphs.pdf";
    auto printer = PdfPrinter(pdf, QPageLayout::Landscape);
    auto f = Frame(*printer, TPreviewPageKind::Graphs);
    f->PrintFrame = &display;
    f->PreviewPaintBoxPaint();
    EXPECT_EQ(f->PageCount, 1);
    f->Print();
    ASSERT_EQ(PdfPages(pdf), 1);
    EXPECT_NE(PdfText(pdf).find("File name:Run 7.KVd"), std::string::npos);
    const fs::path png = PngPath("print_graph");
    Shell("pdftoppm -r 100 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
    QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    // Red and blue ink lies only in the graph area: below the header box
    // (2.5 lines under the top margin) and inside the margins.
    const double pxPerMm = page.height() / 210.0;
    const int top = int(10 * pxPerMm), left = int(20 * pxPerMm);
    int red = 0, blue = 0, outside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Hairlines at 300 dpi come out light at 100 dpi: tell the
            // colours by their balance.
            const bool r = c.red() > c.green() + 50 && c.red() > c.blue() + 50;
            const bool b = c.blue() > c.red() + 50 && c.blue() > c.green() + 50;
            if (!r && !b) continue;
            const bool inGraph = y > top + 20 && x > left && x < page.width() - int(10 * pxPerMm) &&
                                 y < page.height() - int(10 * pxPerMm);
            (inGraph ? (r ? red : blue) : outside)++;
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(Print, OrientationLimitsTheCurrentPageAndThePageButtonsFollow)
{
    AddChannels(64);
    auto printer = PdfPrinter(dir / "unused.pdf", QPageLayout::Landscape);
    auto f = Frame(*printer, TPreviewPageKind::ChannelTable);
    QWidget side;
    TPrintPropsFrame props(f.get(), &side);
    side.show();
    props.show();
    f->show();
    f->PreviewPaintBoxPaint();
    ASSERT_EQ(f->PageCount, 2);
    props.ChangePageControls();
    EXPECT_TRUE(props.NextPageButton->isVisible());
    EXPECT_FALSE(props.PrevPageButton->isVisible());
    props.NextPageButton->click();
    EXPECT_EQ(f->CurrentPage, 2);
    EXPECT_FALSE(props.NextPageButton->isVisible());
    EXPECT_TRUE(props.PrevPageButton->isVisible());
    // The second page shows the last 16 rows and nothing beyond.
    f->PreviewImage().save(QString::fromStdString(PngPath("preview_page2.png").string()));
    // Portrait holds all 64 channels on one page: page 2 is gone before
    // the preview is drawn again.
    props.PortraitPanelClick(1);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(f->PageCount, 1);
    EXPECT_EQ(f->CurrentPage, 1);
    EXPECT_FALSE(props.NextPageButton->isVisible());
    EXPECT_FALSE(props.PrevPageButton->isVisible());
    // The paint box took the portrait proportions.
    const QSize box = f->PreviewPaintBox->size();
    EXPECT_LT(box.width(), box.height());
    props.PortraitPanelClick(2);
    EXPECT_EQ(f->PageCount, 2);
    EXPECT_EQ(f->CurrentPage, 1);
    EXPECT_TRUE(props.NextPageButton->isVisible());
    // The note goes onto the page.
    props.NoteEdit->setText("Shaker test");
    EXPECT_EQ(f->Note, "Shaker test");
    props.grab().save(QString::fromStdString(PngPath("print_props.png").string()));
    f->grab().save(QString::fromStdString(PngPath("preview_frame.png").string()));
}

TEST_F(Print, QtPrintDialogCancelledPrintsNothingAcceptedPrintsToTheFile)
{
    AddChannels(2);
    const fs::path pdf = dir / "cancelled.pdf";
    auto printer = PdfPrinter(pdf, QPageLayout::Portrait);
    auto f = Frame(*printer, TPreviewPageKind::ChannelTable);
    f->PrintDialog1 = TPreviewFrame(&host, nullptr, printer.get()).PrintDialog1;   // Qt's dialog
    bool shown = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = true;
            static_cast<QDialog*>(w)->reject();
        }
    });
    f->Print();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(fs::exists(pdf));
    // Confirmed, the dialog prints to the PDF file the printer names.
    shown = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = true;
            w->grab().save(QString::fromStdString(PngPath("print_dialog.png").string()));
            static_cast<QDialog*>(w)->accept();
        }
    });
    f->Print();
    EXPECT_TRUE(shown);
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(Print, PrintButtonPreparesThePreview)
{
    AddChannels(64);
    auto printer = PdfPrinter(dir / "unused.pdf", QPageLayout::Portrait);
    auto f = Frame(*printer, TPreviewPageKind::NeverShown);
    QWidget side;
    TPrintPropsFrame props(f.get(), &side);
    side.show();
    props.show();
    f->show();
    // First showing: landscape, the channel table, page count worked out.
    ASSERT_TRUE(PreparePrintPreview(*f, props, true, nullptr));
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(f->PageKind, TPreviewPageKind::ChannelTable);
    EXPECT_EQ(f->PageCount, 2);
    EXPECT_EQ(f->CurrentPage, 1);
    EXPECT_TRUE(props.NextPageButton->isVisible());
    // The panel of the orientation in force is the one shown pressed.
    const auto latched = [&] {
        return std::make_pair(static_cast<TPushPanel*>(props.PortraitPanel)->Latched(),
                              static_cast<TPushPanel*>(props.LandscapePanel)->Latched());
    };
    EXPECT_EQ(latched(), std::make_pair(false, true));
    // Later showings keep the user's orientation; another page prints graphs.
    QApplication::setActiveWindow(&side);
    // The focus the page hands to its first control goes to the panel in force.
    props.PortraitPanel->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), props.LandscapePanel);
    QTest::mouseClick(props.PortraitPanel, Qt::LeftButton);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(latched(), std::make_pair(true, false));
    EXPECT_EQ(QApplication::focusWidget(), props.PortraitPanel);
    QTest::mouseClick(props.LandscapePanel, Qt::LeftButton);
    EXPECT_EQ(latched(), std::make_pair(false, true));
    EXPECT_EQ(QApplication::focusWidget(), props.LandscapePanel);
    QTest::mouseClick(props.PortraitPanel, Qt::LeftButton);
    f->CurrentPage = 1;
    FrameHost fh(owner);
    TDisplayMScopeFrame display(&fh, &fh.panel);
    ASSERT_TRUE(PreparePrintPreview(*f, props, false, &display));
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(f->PageKind, TPreviewPageKind::Graphs);
    EXPECT_EQ(f->PrintFrame, &display);
    EXPECT_EQ(f->PageCount, 1);
    EXPECT_FALSE(props.NextPageButton->isVisible());
    EXPECT_EQ(latched(), std::make_pair(true, false));
}
