/*
 * Lays out a measurement graph and passes painting and mouse input on to its panels. ArrangePanels
 * has the panels measure themselves, gives them the remaining room and stores the plot edges to
 * which LimitX and LimitY clamp. Drawing and hit tests use the rectangles set there, so the layout
 * must run before them. The crosshair is a pair of calls: DrawCursor saves the pixels beneath it
 * in CursorBackground and RemoveCursor puts them back, which works only when both get the same
 * point.
 */
#include "graphs/DataGraph.h"

#include "Objects/Utils.h"
#include "graphs/GraphResources.h"
#include "platform/SysUtils.h"

namespace kv {

TDataGraph::TDataGraph(TGraphOwner* owner) : TVisualControl(owner)
{
    SetSize(400, 200);
    Color = 0;
    TabStop = true;
    CursorPicture = CursorResource();
    CursorBackground = QImage(CursorPicture.size(), QImage::Format_RGB32);
    CursorBackground.fill(Qt::black);

    BottomAxes = std::make_unique<TAxes>(this);
    LeftAxes = std::make_unique<TAxes>(this);
    // BottomAxes keeps a plain pointer while ownedAxes_ holds the object, so the address is taken
    // before the unique_ptr is moved from.
    auto x = std::make_unique<TXAxis>(this);
    XAxis = x.get();
    BottomAxes->Axes.push_back(XAxis);
    ownedAxes_.push_back(std::move(x));
    TopPanel = std::make_unique<TTopPanel>(this);
    RightPanel = std::make_unique<TRightPanel>(this);
}

TDataGraph::~TDataGraph() = default;

void TDataGraph::ArrangePanels(TCanvas& canvas, const TRect& r)
{
    const int L = r.Left, T = r.Top;
    AreaHeight = r.Bottom - r.Top;
    AreaWidth = r.Right - r.Left;
    // Every panel must measure itself before any is placed, because each one's length is what the
    // others leave over.
    BottomAxes->CalcSize(canvas);
    LeftAxes->CalcSize(canvas);
    if (TopPanel)
        TopPanel->CalcSize(canvas);
    if (RightPanel)
        RightPanel->CalcSize(canvas);
    const int topH = TopPanel ? TopPanel->Height : 0;
    const int rightW = RightPanel ? RightPanel->Width : 0;
    const int leftW = LeftAxes->Width;
    const int bottomH = BottomAxes->Height;

    // With an area 400 wide, a left axis of 50 and a caption of 20, the x axis gets 330 pixels
    // starting at L + 50.
    BottomAxes->SetWidth(AreaWidth - rightW - leftW);
    BottomAxes->SetTop(T + AreaHeight - bottomH);
    BottomAxes->SetLeft(L + leftW);

    LeftAxes->SetHeight(AreaHeight - topH - bottomH);
    LeftAxes->SetTop(T + topH);
    LeftAxes->SetLeft(L);

    if (TopPanel) {
        TopPanel->SetWidth(AreaWidth - rightW - leftW);
        TopPanel->SetTop(T);
        TopPanel->SetLeft(L + leftW);
    }
    if (RightPanel) {
        // Only the title height is taken off, so the caption column also runs down beside the x
        // axis.
        RightPanel->SetHeight(AreaHeight - topH);
        RightPanel->SetTop(T + topH);
        RightPanel->SetLeft(L + AreaWidth - rightW);
    }
    if (Ticks) {
        Ticks->SetLeft(L + leftW);
        Ticks->SetWidth(AreaWidth - rightW - leftW);
        Ticks->SetTop(T + topH);
        Ticks->SetHeight(AreaHeight - topH - bottomH);
    }
    PlotTop = T + topH;
    PlotLeft = L + leftW;
    PlotBottom = T + AreaHeight - bottomH;
    PlotRight = L + AreaWidth - rightW;
}

void TDataGraph::PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target)
{
    TVisualControl::PaintTo(canvas, rect, target);
}

// Keeps a position strictly inside the plot, off its border lines: with edges 50 and 380, 50
// becomes 51 and 380 becomes 379.
int32_t TDataGraph::LimitX(int32_t x) const
{
    if (x <= PlotLeft)
        return PlotLeft + 1;
    if (x < PlotRight)
        return x;
    return PlotRight - 1;
}

int32_t TDataGraph::LimitY(int32_t y) const
{
    if (y <= PlotTop)
        return PlotTop + 1;
    if (y < PlotBottom)
        return y;
    return PlotBottom - 1;
}

TPoint TDataGraph::cursorOrigin(TPoint p) const
{
    // Halves truncated toward zero.
    return {p.X - static_cast<int>(Trunc(CursorPicture.width() / 2.0)),
            p.Y - static_cast<int>(Trunc(CursorPicture.height() / 2.0))};
}

void TDataGraph::DrawCursor(TCanvas& canvas, TPoint p)
{
    Guarded("TDataGraph.DrawCursor", [&] {
        const TPoint o = cursorOrigin(p);
        // The pixels under the picture, from the off-screen bitmap (outside
        // it they read black).
        CursorBackground.fill(Qt::black);
        // The saved pixels come from Bitmap and not from the screen, so an earlier crosshair there
        // is not picked up. Both images are read as 32-bit pixels.
        for (int j = 0; j < CursorBackground.height(); ++j) {
            const int y = o.Y + j;
            if (y < 0 || y >= Bitmap.height())
                continue;
            const QRgb* src = reinterpret_cast<const QRgb*>(Bitmap.constScanLine(y));
            QRgb* dst = reinterpret_cast<QRgb*>(CursorBackground.scanLine(j));
            for (int i = 0; i < CursorBackground.width(); ++i) {
                const int x = o.X + i;
                if (x >= 0 && x < Bitmap.width())
                    dst[i] = src[x];
            }
        }
        // Inverting by XOR leaves the canvas unchanged wherever the picture is black. The mode is
        // then set to plain copy, whatever it was before.
        canvas.CopyMode = TCopyMode::cmSrcInvert;
        canvas.Draw(o.X, o.Y, CursorPicture);
        canvas.CopyMode = TCopyMode::cmSrcCopy;
    });
}

void TDataGraph::RemoveCursor(TPoint p)
{
    Guarded("TDataGraph.RemoveCursor", [&] {
        const TPoint o = cursorOrigin(p);
        TCanvas& c = ControlCanvas();
        c.CopyMode = TCopyMode::cmSrcCopy;
        c.Draw(o.X, o.Y, CursorBackground);
    });
}

// The axes are painted one by one because TAxes itself has no Paint of its own. Ticks is not drawn
// here.
void TDataGraph::DrawPanels(TCanvas& canvas, bool printing)
{
    if (RightPanel)
        RightPanel->Paint(canvas, printing);
    if (TopPanel)
        TopPanel->Paint(canvas, printing);
    for (TGraphPanel* a : LeftAxes->Axes)
        a->Paint(canvas, printing);
    for (TGraphPanel* a : BottomAxes->Axes)
        a->Paint(canvas, printing);
}

void TDataGraph::MouseMove(TShiftState shift, int x, int y)
{
    const TAxes& la = *LeftAxes;
    if (la.Contains(x, y) && (y < la.Top + 30 || y > la.Top + la.Height - 30))
        SetCursor(crScaleEnd);
    else
        SetCursor(crDefault);
    TVisualControl::MouseMove(shift, x, y);
}

void TDataGraph::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (BottomAxes->Contains(x, y))
        BottomAxes->MouseUp(button, shift, x, y);
    if (LeftAxes->Contains(x, y))
        LeftAxes->MouseUp(button, shift, x, y);
    if (TopPanel && TopPanel->Contains(x, y))
        TopPanel->MouseUp(button, shift, x, y);
    if (RightPanel && RightPanel->Contains(x, y))
        RightPanel->MouseUp(button, shift, x, y);
    // A panel may just have changed a scale or the time span, so the graph is repainted after each
    // release.
    Paint();
    TVisualControl::MouseUp(button, shift, x, y);
}

void TDataGraph::AddPaintKey(TPaintKey& key)
{
    TVisualControl::AddPaintKey(key);
    key.Add(CursorPenColor);
    const TGraphPanel* panels[] = {BottomAxes.get(), LeftAxes.get(), TopPanel.get(), RightPanel.get(), Ticks.get()};
    for (const TGraphPanel* p : panels) {
        // The pointer goes in even when null, so a missing panel gives a different key from a
        // present one.
        key.Add(p);
        if (p)
            p->AddPaintKey(key);
    }
}

} // namespace kv
