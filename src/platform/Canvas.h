#pragma once
// Canvas with GDI semantics over QImage + QPainter: LineTo leaves out its end
// pixel, pens and brushes in TColor (0x00BBGGRR), an XOR pen mode, rotated
// text. Graphs paint into the image synchronously and the widget shows it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kv {

using TColor = uint32_t;   // 0x00BBGGRR
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

// System colours: the high byte 0xFF and the colour index in the low byte.
// They stand for the usual light desktop scheme, fixed so that pictures are
// the same on every machine.
constexpr TColor clScrollBar = 0xFF000000;
constexpr TColor clActiveCaption = 0xFF000002;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clBtnHighlight = 0xFF000014;
// A system colour resolved to 0x00BBGGRR; any other colour with its high byte cleared.
TColor ColorToRGB(TColor c);

struct TPoint { int X = 0; int Y = 0; };
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

enum class TPenMode { pmCopy, pmXor, pmNotXor };
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psClear };
enum class TBrushStyle { bsSolid, bsClear };
// Raster operation of Draw: plain copy (0xCC0020) or source XOR destination
// (0x660046), with which a picture drawn twice leaves no trace.
enum class TCopyMode { cmSrcCopy, cmSrcInvert };

// One step of a line's walk from pixel to pixel along its longer axis.
inline void LineStep(int& x, int& y, int& err, int dx, int dy, int sx, int sy)
{
    if (dx > dy) {
        x += sx;
        err -= dy;
        if (err < 0) { y += sy; err += dx; }
    } else {
        y += sy;
        err -= dx;
        if (err < 0) { x += sx; err += dy; }
    }
}

// Direct pixel access to a 32-bit picture, for drawing loops that set many
// pixels (the traces): base pointer, words per row and size. Writes go only
// to the columns ClipLeft .. ClipRight - 1, so that several threads can draw
// side by side into stripes of one picture.
struct TDirectPixels {
    uint32_t* Base = nullptr;
    int Stride = 0;
    int Width = 0;
    int Height = 0;
    int ClipLeft = 0;
    int ClipRight = 0x7FFFFFFF;
    bool InColumns(int x) const { return unsigned(x) < unsigned(Width) && x >= ClipLeft && x < ClipRight; }
};

// A solid one-pixel pen in copy mode that writes straight into the picture:
// the same pixels as TCanvas::MoveTo/LineTo with such a pen (Bresenham, the
// end pixel left out), without the per-call work of the canvas.
class TSolidPen {
public:
    TSolidPen(const TDirectPixels& d, uint32_t rgb) : d_(d), px_(0xFF000000u | rgb) {}
    void MoveTo(int x, int y) { x_ = x; y_ = y; }
    void LineTo(int x, int y)
    {
        Line(d_, x_, y_, x, y, px_);
        x_ = x;
        y_ = y;
    }
    // MoveTo(x0, top), LineTo(x0, bottom) when bottom > top, LineTo(x1, y1):
    // a trace's stroke down one column and on to the next column's first row.
    void Stroke(int x0, int top, int bottom, int x1, int y1)
    {
        int y0 = top;
        if (bottom > top) {
            Column(d_, x0, top, bottom - 1, px_);
            y0 = bottom;
        }
        Line(d_, x0, y0, x1, y1, px_);
        x_ = x1;
        y_ = y1;
    }
    // Rows ya .. yb (ya <= yb) of column x, clipped to the picture.
    static void Column(const TDirectPixels& d, int x, int ya, int yb, uint32_t px)
    {
        if (!d.InColumns(x)) return;
        ya = ya < 0 ? 0 : ya;
        yb = yb > d.Height - 1 ? d.Height - 1 : yb;
        // The stride in a local: the stores could otherwise alias it.
        const size_t stride = size_t(d.Stride);
        uint32_t* p = d.Base + size_t(ya) * stride + x;
        for (int yy = ya; yy <= yb; ++yy, p += stride) *p = px;
    }
    // The stroke from (x0, y0) up to but not including (x1, y1).
    static void Line(const TDirectPixels& d, int x0, int y0, int x1, int y1, uint32_t px)
    {
        const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        const int steps = dx > dy ? dx : dy;
        if (dx == 0) {
            if (dy > 0)
                Column(d, x0, sy > 0 ? y0 : y1 + 1, sy > 0 ? y1 - 1 : y0, px);
            return;
        }
        if (dx == 1 && dy > 0) {
            // A step to the neighbour column (most trace strokes): the
            // general loop below puts rows 0 .. dy / 2 of the stroke into
            // the first column and the rest into the second.
            const int h = dy / 2;
            if (sy > 0) {
                Column(d, x0, y0, y0 + h, px);
                if (h + 1 < dy) Column(d, x1, y0 + h + 1, y1 - 1, px);
            } else {
                Column(d, x0, y0 - h, y0, px);
                if (h + 1 < dy) Column(d, x1, y1 + 1, y0 - h - 1, px);
            }
            return;
        }
        int x = x0, y = y0;
        int err = (dx > dy ? dx : dy) / 2;
        for (int i = 0; i < steps; ++i) {
            if (d.InColumns(x) && unsigned(y) < unsigned(d.Height))
                d.Base[size_t(y) * d.Stride + x] = px;
            LineStep(x, y, err, dx, dy, sx, sy);
        }
    }

private:
    const TDirectPixels& d_;
    uint32_t px_;
    int x_ = 0, y_ = 0;
};

// n pixel words set to v (vectorised: a paint clears its whole picture).
void FillPixels(uint32_t* p, size_t n, uint32_t v);

// A text as the canvas would draw it: the top-left corner of its cell, the
// font and its ascent at the picture's resolution, colour and escapement.
struct TCanvasText {
    int X = 0;
    int Y = 0;
    std::string Text;
    QFont Font;
    int Ascent = 0;
    TColor Color = 0;
    int EscapementTenths = 0;
};

// The pixels of MoveTo(x0, y), LineTo(x1, y) with a 1-pixel pen of this
// style in copy mode and a clear brush (the gaps show what lies below),
// within d's columns; rgb is the pen as a 0xRRGGBB pixel word.
void StyledRow(const TDirectPixels& d, int x0, int x1, int y, TPenStyle style, uint32_t rgb);

class TCanvas {
public:
    TCanvas();
    explicit TCanvas(QImage* target);
    ~TCanvas();
    void SetTarget(QImage* target);
    QImage* Target() const { return image_; }

    // pen
    TColor PenColor = 0;
    int PenWidth = 1;
    TPenStyle PenStyle = TPenStyle::psSolid;
    TPenMode PenMode = TPenMode::pmCopy;
    // brush
    TColor BrushColor = 0x00FFFFFF;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    // font
    std::string FontName = "Liberation Sans";
    int FontSize = 8;       // points
    int PixelsPerInch = 96; // converts FontSize to pixels (a printer has more)
    bool FontBold = false;
    TColor FontColor = 0;
    // The font's height in pixels as a negative number (the cell convention).
    int FontHeight() const;
    // raster operation of Draw
    TCopyMode CopyMode = TCopyMode::cmSrcCopy;
    // When set, texts go here instead of into the picture (a solid brush
    // still paints their cells): the printer draws them as real text.
    std::function<void(const TCanvasText&)> TextSink;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);   // end pixel not drawn
    TPoint PenPos() const { return pos_; }
    void Polygon(const std::vector<TPoint>& pts);   // pen outline + brush fill
    void Polyline(const std::vector<TPoint>& pts);
    void Rectangle(int l, int t, int r, int b);      // right/bottom exclusive
    void FillRect(const TRect& r);                   // brush only
    void FrameRect(const TRect& r);                  // brush colour frame
    void Ellipse(int l, int t, int r, int b);
    // Rectangle with corners rounded to the radius (pen outline, brush fill).
    void RoundRect(int l, int t, int r, int b, int radius);
    void SetPixel(int x, int y, TColor c);
    TColor GetPixel(int x, int y) const;
    void TextOut(int x, int y, const std::string& text);
    // Text rotated counter-clockwise by tenths of degrees, as GDI escapement.
    void TextOutRotated(int x, int y, const std::string& text, int escapementTenths);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    void CopyRect(const TRect& dest, const QImage& src, const TRect& source);
    // Draws the whole picture with its top-left corner at (x, y), with CopyMode.
    void Draw(int x, int y, const QImage& picture);
    // Direct access for drawing loops; false unless the picture has 32-bit
    // pixels. Valid until the picture is changed other than through it.
    bool DirectPixels(TDirectPixels& d);
    // The pen colour as a 0xRRGGBB pixel word.
    uint32_t PenPixel() const;

private:
    QPainter& painter();
    void applyPen(QPainter& p);
    void applyBrush(QPainter& p);
    void applyFont(QPainter& p);
    const QFont& font();
    void endPainter();
    uint32_t* row(int y);
    // Base pointer and words per row of a 32-bit picture; false for other formats.
    bool direct(uint32_t*& base, int& stride);
    void plot(int x, int y, uint32_t rgb, TPenMode mode);
    void spanFill(int l, int t, int r, int b, uint32_t rgb, TPenMode mode);
    void thinLine(int x0, int y0, int x1, int y1);
    void wideLine(int x0, int y0, int x1, int y1);
    void setMode(QPainter& p, TPenMode mode);
    void drawText(int x, int y, const std::string& text, int escapementTenths);
    QImage* image_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    TPoint pos_;
    int stylePos_ = 0;      // position in the dash pattern, reset by MoveTo
    // The font as last built, its metrics and the widths measured with it
    // (a graph measures the same few texts on every paint).
    QFont font_;
    std::string fontName_;
    int fontSize_ = 0, fontPpi_ = 0;
    bool fontBold_ = false, fontBuilt_ = false;
    std::optional<QFontMetrics> metrics_;
    std::unordered_map<std::string, int> widths_;
    // Metrics of the font as the open painter resolves it for the picture.
    std::optional<QFontMetrics> painterMetrics_;
    // Texts drawn into the picture before: where they set pixels, the pixels
    // there before and after (see drawText). Keyed by everything else the
    // drawing depends on; for one picture size.
    struct TTextStamp {
        QRect Box;
        std::vector<uint32_t> Before, After;
    };
    std::unordered_map<std::string, TTextStamp> stamps_;
    size_t stampPixels_ = 0;
    QSize stampSize_;
    int stampDpm_ = 0;
    // Sets the stamp's pixels when the pixels beneath are those it was made on.
    bool stampText(const TTextStamp& st);
    void keepText(const std::string& key, const QRect& box, std::vector<uint32_t> before);
    void copyBox(const QRect& box, uint32_t* out);
};

} // namespace kv
