#include "graphs/print/PreviewUnit.h"

#include <QEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "graphs/MainDisplayUnit.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

std::string NameWithoutFolder(const std::string& path)
{
    const size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string Msg(const char* key) { return MsgStrings().GetMsg(key); }

// The paint box shows the picture the frame drew last.
class PaintBox : public QWidget {
public:
    PaintBox(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

bool RunPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

TScopeData* TPreviewHost::PrintDataSet() { return CurrentDataSet(); }

TTrigger* TPreviewHost::PrintTrigger()
{
    const TDataGlobals& g = DataGlobals();
    return g.GlobalTrigger ? *g.GlobalTrigger : nullptr;
}

QPrinter& ProgramPrinter()
{
    // Lives to the end of the process, as the application does.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void RefreshPrinter(QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        const QStringList names = QPrinterInfo::availablePrinterNames();
        if (!names.contains(printer.printerName())) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (!def.isNull()) printer.setPrinterName(def.printerName());
            else printer.setOutputFormat(QPrinter::PdfFormat);
        }
    }
    if (!printer.isValid()) throw Exception(Msg("PrinterError"));
}

TPageGeometry PrinterGeometry(const QPrinter& printer)
{
    TPageGeometry g;
    g.Resolution = std::clamp(printer.resolution(), 1, kMaxPrintResolution);
    const QPageLayout layout = printer.pageLayout();
    const QRect px = layout.fullRectPixels(g.Resolution);
    const QRectF mm = layout.fullRect(QPageLayout::Millimeter);
    g.PageWidth = px.width();
    g.PageHeight = px.height();
    g.PaperWidthMM = mm.width();
    g.PaperHeightMM = mm.height();
    return g;
}

TPreviewFrame::TPreviewFrame(TPreviewHost* host, QWidget* parent, QPrinter* printer)
    : QFrame(parent), host_(host ? host : &defaultHost_), printer_(printer ? printer : &ProgramPrinter())
{
    QFont own = font();
    own.setPointSize(8);
    setFont(own);
    PrintFont = QFont("Arial");
    PrintFont.setPointSize(8);
    PreviewPanel = new QFrame(this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(PreviewPanel);
    PreviewPanel->setAutoFillBackground(true);
    QPalette pal = PreviewPanel->palette();
    pal.setColor(QPalette::Window, Qt::gray);
    PreviewPanel->setPalette(pal);
    PreviewPanel->installEventFilter(this);
    PreviewPaintBox = new PaintBox(PreviewPanel, [this](QPainter& p) {
        if (preview_.size() != PreviewPaintBox->size()) renderPreview();
        p.drawImage(0, 0, preview_);
    });
    PrintDialog1 = RunPrintDialog;
}

TPreviewFrame::~TPreviewFrame() = default;

bool TPreviewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PreviewPanel && event->type() == QEvent::Resize) PreviewPanelResize();
    return QFrame::eventFilter(watched, event);
}

void TPreviewFrame::Init()
{
    CaptionChNo = Msg("PrintChNo");
    CaptionChannelName = Msg("PrintChannelName");
    CaptionAmplifier = Msg("PrintAmplifier");
    CaptionScaledRange = Msg("PrintScaledRange");
}


void TPreviewFrame::PreviewPanelResize()
{
    Guarded("PreviewForm.PreviewPanelResize", [&] {
        const TPageGeometry g = PrinterGeometry(*printer_);
        const TRect r = FitPreview(PreviewPanel->width(), PreviewPanel->height(), g.PageWidth, g.PageHeight);
        PreviewPaintBox->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    });
}

void TPreviewFrame::UpdatePageCount()
{
    if (PageKind != TPreviewPageKind::ChannelTable) {
        PageCount = 1;
        return;
    }
    const TPageGeometry g = PrinterGeometry(*printer_);
    const int lh = PageLineHeight(PrintFontPixels(PrintFont.pointSize(), g.Resolution));
    const TPageMargins m{MarginLeft, MarginTop, MarginRight, MarginBottom};
    rows_ = TableRowsPerPage(MarginRect(g.PageWidth, g.PageHeight, g.PaperHeightMM, m), lh);
    TScopeData* d = host_->PrintDataSet();
    PageCount = TablePageCount(d ? d->UsedChannels.Count() : 0, rows_);
}

void TPreviewFrame::renderPreview()
{
    const int w = PreviewPaintBox->width(), h = PreviewPaintBox->height();
    preview_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    preview_.fill(Qt::white);
    if (w <= 0 || h <= 0) return;
    const TPageGeometry g = PrinterGeometry(*printer_);
    UpdatePageCount();
    TCanvas c(&preview_);
    c.FontName = PrintFont.family().toStdString();
    // The printer's font scaled to the preview, so that the preview shows
    // the same rows as the printed page.
    c.FontSize = PreviewFontPixels(PrintFontPixels(PrintFont.pointSize(), g.Resolution), w, g.PageWidth);
    c.PixelsPerInch = 72;
    const TPageMargins m{MarginLeft, MarginTop, MarginRight, MarginBottom};
    DrawPage(c, MarginRect(w, h, g.PaperHeightMM, m));
}

void TPreviewFrame::PreviewPaintBoxPaint()
{
    Guarded("PreviewForm.DrawPreview", [&] {
        renderPreview();
        PreviewPaintBox->update();
    });
}

void TPreviewFrame::Print()
{
    QPrinter& p = *printer_;
    p.setFullPage(true);
    if (!PrintDialog1 || !PrintDialog1(p, this)) return;
    p.setResolution(std::min(p.resolution(), kMaxPrintResolution));
    p.setDocName(QString::fromStdString(Msg("PrintJobTitle")));
    // The pages as this printer lays them out, worked out once: exactly
    // these are printed, and the preview shows the same.
    UpdatePageCount();
    const TPageGeometry g = PrinterGeometry(p);
    const TPageMargins m{MarginLeft, MarginTop, MarginRight, MarginBottom};
    const TRect rect = MarginRect(g.PageWidth, g.PageHeight, g.PaperHeightMM, m);
    QPainter painter;
    if (!painter.begin(&p)) throw Exception(Msg("PrinterError"));
    // Thin coloured traces do not survive lossy compression.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // The device may round the sheet differently from the picture.
    painter.scale(double(p.width()) / g.PageWidth, double(p.height()) / g.PageHeight);
    QImage page(g.PageWidth, g.PageHeight, QImage::Format_RGB32);
    std::vector<TCanvasText> texts;
    const int32_t saved = CurrentPage;
    for (int32_t i = 1; i <= PageCount; ++i) {
        if (i > 1 && !p.newPage()) {
            painter.end();
            CurrentPage = saved;
            throw Exception(Msg("PrinterError"));
        }
        CurrentPage = i;
        page.fill(Qt::white);
        texts.clear();
        {
            TCanvas c(&page);
            c.FontName = PrintFont.family().toStdString();
            c.FontSize = PrintFont.pointSize();
            c.PixelsPerInch = g.Resolution;
            c.PenWidth = Trunc32(g.Resolution / 599.0L) + 1;
            c.TextSink = [&](const TCanvasText& t) { texts.push_back(t); };
            DrawPage(c, rect);
        }
        // One picture per sheet: pieces of it would meet with seams
        // wherever a reader rounds their places differently.
        painter.drawImage(0, 0, page);
        // Texts go out as text, so that the document keeps them readable
        // and searchable.
        for (const TCanvasText& t : texts) {
            painter.save();
            painter.translate(t.X, t.Y);
            if (t.EscapementTenths % 3600 != 0) painter.rotate(-t.EscapementTenths / 10.0);
            painter.setFont(t.Font);
            painter.setPen(ToQColor(t.Color));
            painter.drawText(0, t.Ascent, QString::fromStdString(t.Text));
            painter.restore();
        }
    }
    CurrentPage = saved;
    if (!painter.end()) throw Exception(Msg("PrinterError"));
}

void TPreviewFrame::DrawPage(TCanvas& c, const TRect& r)
{
    Guarded("AnalysesV.Print", [&] { drawPage(c, r); });
}

void TPreviewFrame::drawPage(TCanvas& c, const TRect& rect)
{
    const int L = rect.Left, T = rect.Top, R = rect.Right, B = rect.Bottom;
    const int LH = PageLineHeight(c.FontHeight());
    const int rad = Trunc32(0.2L * LH);
    c.PenColor = 0;
    c.PenStyle = TPenStyle::psSolid;
    c.BrushStyle = TBrushStyle::bsClear;
    c.FontColor = 0;
    c.FontBold = false;
    TScopeData* d = host_->PrintDataSet();

    // Header: note left, file name and recording time right.
    c.RoundRect(L, T, R, T + 2 * LH, rad);
    c.TextOut(L + Trunc32(0.5L * LH), T + LH, Note);
    const int right = R - Trunc32(0.5L * LH);
    const std::string file = Msg("PrintFileName") + NameWithoutFolder(host_->AnalysedFileName());
    c.TextOut(right - c.TextWidth(file), T + Trunc32(0.3L * LH), file);
    const double start = d ? d->StartTime : 0.0;
    const std::string when =
        Msg("PrintDate") + " " + DateToStr(start) + "; " + Msg("PrintTime") + " " + TimeToStr(start);
    c.TextOut(right - c.TextWidth(when), T + LH, when);

    if (PageKind == TPreviewPageKind::ChannelTable) {
        c.RoundRect(L, T + Trunc32(2.5L * LH), R, T + 5 * LH - Trunc32(0.5L * LH), rad);
        c.TextOut(L + LH, T + Trunc32(2.7L * LH),
                  "  " + Msg("PrintSampleRate") + " = " + IntToStr(d ? d->SampleRate : 0) + " s/sec");
        if (TTrigger* trig = host_->PrintTrigger())
            c.TextOut(L + LH, T + Trunc32(3.3L * LH), trig->TriggerDescription());
        if (rows_ <= 0) UpdatePageCount();
        const int n = rows_;
        const int top = T + 5 * LH;
        c.RoundRect(L, top, R, B, rad);
        for (double f : {0.15, 0.35, 0.65}) {
            const int x = L + Trunc32((R - L) * (long double)f);
            c.MoveTo(x, top);
            c.LineTo(x, B);
        }
        c.MoveTo(L, top + Trunc32(1.5L * LH));
        c.LineTo(R, top + Trunc32(1.5L * LH));
        static constexpr double kCentre[4] = {0.075, 0.25, 0.5, 0.825};
        auto cell = [&](int col, int y, const std::string& text) {
            c.TextOut(L + Trunc32((R - L) * (long double)kCentre[col] - c.TextWidth(text) / 2.0L), y, text);
        };
        c.FontBold = true;
        const std::string captions[4] = {CaptionChNo, CaptionChannelName, CaptionAmplifier, CaptionScaledRange};
        for (int i = 0; i < 4; ++i) cell(i, top + Trunc32(0.5L * LH), captions[i]);
        c.FontBold = false;
        if (d) {
            const int used = d->UsedChannels.Count();
            const int first = (CurrentPage - 1) * n;
            const int last = std::min(CurrentPage * n - 1, used - 1);
            for (int i = std::max(first, 0); i <= last; ++i) {
                TChannelData* ch = d->UsedChannels[i];
                const int y = top + Trunc32(LH * (2.0L + 0.8L * (i - first)));
                std::string no = Msg("PrintShortChannel") + " " + IntToStr(ch->ID.V[1]);
                if (ch->ID.Count == 3) no += "; " + Msg("PrintShortSubChannel") + " " + IntToStr(ch->ID.V[2]);
                cell(0, y, no);
                c.FontColor = static_cast<TColor>(ch->Color);
                cell(1, y, ch->Name);
                c.FontColor = 0;
                cell(2, y, ch->GetModuleTypeName() + " (" + ch->GetModuleShortText() + ")");
                const std::string lo = FloatToStrF(ch->GetRangeLimit(1), TFloatFormat::ffGeneral, 3, 0);
                const std::string hi = FloatToStrF(ch->GetRangeLimit(0), TFloatFormat::ffGeneral, 3, 0);
                cell(3, y, ch->Quantity + " " + Msg("PrintRangeFrom") + " " + lo + " " + Msg("PrintRangeTo") + " " +
                               hi + " " + ch->Unit);
            }
        }
    } else if (PageKind == TPreviewPageKind::Graphs && PrintFrame) {
        PrintFrame->PrinData(c, {L, T + Trunc32(2.5L * LH), R, B});
    }
}

} // namespace kv
