#pragma once
// The print preview: the current page scaled to the paper's proportions,
// and printing through the print dialog. One routine (DrawPage) draws a page
// onto any canvas, so that the preview and the printout are the same drawing
// at two scales. A page is the channel table of the data set or the graphs of
// a display frame, under a header with the file name, date, time and a note.
#include <cstdint>
#include <functional>
#include <string>

#include <QFont>
#include <QFrame>
#include <QImage>

#include "graphs/print/PrintLayout.h"

class QPrinter;

namespace kv {

class TDisplayFrame;
class TScopeData;
class TTrigger;

// What the preview takes from the main window; the defaults are the
// program's current data set and trigger and no file name.
class TPreviewHost {
public:
    virtual ~TPreviewHost() = default;
    virtual TScopeData* PrintDataSet();
    virtual TTrigger* PrintTrigger();
    // The data file open for analysis (its folder is left out on the page).
    virtual std::string AnalysedFileName() { return {}; }
};

// The program's printer, made on first use: the system's default printer,
// or a PDF file where the system has none.
QPrinter& ProgramPrinter();
// Takes the system's printers afresh: a printer that has gone is replaced
// by the default one. Raises when the printer cannot be used.
void RefreshPrinter(QPrinter& printer);
// The whole sheet at the printer's resolution, bounded by kMaxPrintResolution.
TPageGeometry PrinterGeometry(const QPrinter& printer);

// What a page of the preview shows besides its header: the channel table
// or the graphs of PrintFrame; any other number shows the header alone.
// NeverShown until the main window first shows the preview.
enum class TPreviewPageKind : int32_t { NeverShown = 0, ChannelTable = 1, Graphs = 2 };

class TPreviewFrame : public QFrame {
public:
    // printer: the printer to use, the program's when none is given.
    explicit TPreviewFrame(TPreviewHost* host, QWidget* parent = nullptr, QPrinter* printer = nullptr);
    ~TPreviewFrame() override;

    TDisplayFrame* PrintFrame = nullptr;   // not owned
    TPreviewPageKind PageKind = TPreviewPageKind::NeverShown;
    int32_t PageCount = 1;
    int32_t CurrentPage = 1;
    std::string Note;
    QFont PrintFont;
    int32_t MarginLeft = 20;
    int32_t MarginTop = 10;
    int32_t MarginRight = 10;
    int32_t MarginBottom = 10;
    std::string CaptionChNo = "Ch. no.";
    std::string CaptionChannelName = "Channel name";
    std::string CaptionAmplifier = "Amplifier";
    std::string CaptionScaledRange = "Scaled range";

    QFrame* PreviewPanel = nullptr;
    QWidget* PreviewPaintBox = nullptr;
    // The print dialog: true when the user chose to print. Qt's print
    // dialog (with print to PDF, no page range) unless replaced.
    std::function<bool(QPrinter& printer, QWidget* parent)> PrintDialog1;

    void Init();
    // Reports and returns.
    void PreviewPanelResize();
    // Draws the current page into the paint box (and shows it).
    // Reports and returns.
    void PreviewPaintBoxPaint();
    // Prints every page through the print dialog; nothing when it is
    // cancelled. Raises when the printer fails.
    void Print();
    void DrawPage(TCanvas& canvas, const TRect& rect);
    bool MultiPage() const { return false; }

    // Works out the channel table's rows per page and PageCount on the
    // printer's page (1 page for other kinds). The preview and the printout
    // both take their pages from here.
    void UpdatePageCount();
    int32_t RowsPerPage() const { return rows_; }
    QPrinter& Printer() const { return *printer_; }
    // The last picture of the paint box.
    const QImage& PreviewImage() const { return preview_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawPage(TCanvas& c, const TRect& r);
    void renderPreview();
    TPreviewHost* host_;
    TPreviewHost defaultHost_;
    QPrinter* printer_;
    int32_t rows_ = 0;
    QImage preview_;
};

} // namespace kv
