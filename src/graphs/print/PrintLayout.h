#pragma once
// The arithmetic of a printed page, apart from any printer or widget: the
// margins in pixels, the line height, the rows of the channel table, the
// page count and the place of the preview in its panel.
#include <cstdint>

#include "platform/Canvas.h"

namespace kv {

// Pages are drawn at most at this resolution; a 1200-dpi printer gets a
// 300-dpi picture scaled up, never a picture of its own resolution.
constexpr int kMaxPrintResolution = 300;

// A sheet as the printer sees it, in pixels at Resolution (the whole
// paper: margins are the page's own).
struct TPageGeometry {
    int PageWidth = 0;
    int PageHeight = 0;
    double PaperWidthMM = 0.0;
    double PaperHeightMM = 0.0;
    int Resolution = 0;
};

struct TPageMargins {
    int32_t Left = 20;
    int32_t Top = 10;
    int32_t Right = 10;
    int32_t Bottom = 10;
};

// The rectangle inside the margins of a width x height picture of a paper
// heightMM high (k = pixels per millimetre taken from the height).
TRect MarginRect(int width, int height, double paperHeightMM, const TPageMargins& m);
// Trunc(1.48 x the font's height in pixels).
int PageLineHeight(int fontHeightPx);
// Rows of the channel table under the header and info boxes of a page
// drawn into r with line height lh; at least 1.
int TableRowsPerPage(const TRect& r, int lh);
// Pages for the channels at rows per page: whole pages, at least 1.
int TablePageCount(int channels, int rows);
// The font height of the page at the printer resolution, in pixels.
int PrintFontPixels(int pointSize, int resolution);
// The preview's font height: the printer's font scaled to the preview's
// width (at least 2 pixels).
int PreviewFontPixels(int printerFontPx, int previewWidth, int pageWidth);

// The paint box in a panel of panelW x panelH for a page of PW x PH.
TRect FitPreview(int panelW, int panelH, int PW, int PH);

} // namespace kv
