/*
 * Turns paper size, margins, resolution and font size into pixel rectangles, line heights, and row
 * and page counts. The functions keep no state between calls; the caller passes one result on to
 * the next. Fractions of a pixel are cut off with Trunc32.
 */
#include "graphs/print/PrintLayout.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace kv {

TRect MarginRect(int width, int height, double paperHeightMM, const TPageMargins& m)
{
    const long double k = paperHeightMM > 0 ? (long double)height / paperHeightMM : 0.0L;
    return {Trunc32(m.Left * k), Trunc32(m.Top * k), width - Trunc32(m.Right * k),
            height - Trunc32(m.Bottom * k)};
}

int PageLineHeight(int fontHeightPx)
{
    return Trunc32(1.48L * std::abs(fontHeightPx));
}

int TableRowsPerPage(const TRect& r, int lh)
{
    if (lh <= 0) return 1;
    // Seven line heights come off the height and a row takes 0.8 of one: height 1000 with lh 20
    // gives 860 / 16 = 53, less one, so 52 rows.
    const int n = Trunc32((long double)(r.Bottom - r.Top - 5 * lh - 2 * lh) / (0.8L * lh)) - 1;
    return std::max(1, n);
}

int TablePageCount(int channels, int rows)
{
    rows = std::max(1, rows);
    return std::max(1, (std::max(0, channels) + rows - 1) / rows);
}

int PrintFontPixels(int pointSize, int resolution)
{
    TCanvas c;   // the canvas's own rule, so that the count matches the drawing
    c.FontSize = pointSize;
    c.PixelsPerInch = resolution;
    return -c.FontHeight();
}

int PreviewFontPixels(int printerFontPx, int previewWidth, int pageWidth)
{
    if (pageWidth <= 0) return 2;
    return std::max(2, Trunc32((long double)printerFontPx * previewWidth / pageWidth));
}

TRect FitPreview(int panelW, int panelH, int PW, int PH)
{
    const int W = panelW - 20, H = panelH - 20;
    if (W <= 0 || H <= 0 || PW <= 0 || PH <= 0) return {10, 10, 10, 10};
    // Height is the tighter limit here: a 420 x 320 panel with a 200 x 300 page gives w 200 and
    // left 110.
    if ((long double)W / PW > (long double)H / PH) {
        const int w = Trunc32((long double)H / PH * PW);
        const int left = Trunc32((W - w) / 2.0L) + 10;
        return {left, 10, left + w, 10 + H};
    }
    const int h = Trunc32((long double)W / PW * PH);
    const int top = Trunc32((H - h) / 2.0L) + 10;
    return {10, top, 10 + W, top + h};
}

} // namespace kv
