#include "platform/Canvas.h"

#include <QFontMetrics>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

// The colour as the 0x00RRGGBB word of a 32-bit image pixel.
uint32_t Rgb(TColor c)
{
    c = ColorToRGB(c);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The light desktop scheme by system colour index, as 0x00RRGGBB.
constexpr uint32_t kSystemColors[31] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

bool Direct(const QImage* img)
{
    const auto f = img->format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// Cosmetic dash patterns (pixels on, off, ...) of the styled 1-pixel pens.
struct Pattern { int n; int len[4]; };
const Pattern* PatternOf(TPenStyle s)
{
    static const Pattern dash{2, {18, 6, 0, 0}};
    static const Pattern dot{2, {3, 3, 0, 0}};
    static const Pattern dashDot{4, {9, 6, 3, 6}};
    switch (s) {
    case TPenStyle::psDash: return &dash;
    case TPenStyle::psDot: return &dot;
    case TPenStyle::psDashDot: return &dashDot;
    default: return nullptr;
    }
}

bool PatternOn(const Pattern& p, int pos)
{
    int total = 0;
    for (int i = 0; i < p.n; ++i) total += p.len[i];
    pos %= total;
    for (int i = 0; i < p.n; ++i) {
        if (pos < p.len[i]) return i % 2 == 0;
        pos -= p.len[i];
    }
    return false;
}

int MulDiv(int a, int b, int c)
{
    return int(std::lround(double(a) * b / c));
}

// Fills n pixel words, since a paint starts by clearing its whole picture:
// on x86-64 with the string store, which writes whole cache lines without
// reading them first (a plain loop reads every line it writes).
[[gnu::optimize("O3")]] void Fill32(uint32_t* p, size_t n, uint32_t v)
{
#if defined(__x86_64__)
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(v) : "memory");
#else
    for (size_t i = 0; i < n; ++i)
        p[i] = v;
#endif
}

// Steps through a dash pattern pixel by pixel, as PatternOn(pattern, pos++).
struct PatternWalk {
    const Pattern& p;
    int seg = 0, left = 0;
    PatternWalk(const Pattern& pat, int pos) : p(pat)
    {
        int total = 0;
        for (int i = 0; i < p.n; ++i) total += p.len[i];
        pos %= total;
        while (pos >= p.len[seg]) {
            pos -= p.len[seg];
            seg = (seg + 1) % p.n;
        }
        left = p.len[seg] - pos;
    }
    bool on() const { return seg % 2 == 0; }
    void step()
    {
        if (--left == 0) {
            seg = (seg + 1) % p.n;
            left = p.len[seg];
        }
    }
};

inline void Put(uint32_t& px, uint32_t rgb, TPenMode mode)
{
    switch (mode) {
    case TPenMode::pmCopy: px = 0xFF000000u | rgb; break;
    case TPenMode::pmXor: px ^= rgb; break;
    case TPenMode::pmNotXor: px = (px & 0xFF000000u) | (~(px ^ rgb) & 0xFFFFFFu); break;
    }
}

} // namespace

void FillPixels(uint32_t* p, size_t n, uint32_t v)
{
    Fill32(p, n, v);
}

void StyledRow(const TDirectPixels& d, int x0, int x1, int y, TPenStyle style, uint32_t rgb)
{
    const uint32_t px = 0xFF000000u | rgb;
    // As thinLine's styled loop along one row: the pattern starts anew at
    // x0 (MoveTo) and steps once per pixel; the end pixel is left out.
    if (unsigned(y) >= unsigned(d.Height) || x0 == x1)
        return;
    const Pattern solid{1, {1, 0, 0, 0}};
    const Pattern* pat = PatternOf(style);
    const int sx = x0 < x1 ? 1 : -1;
    const int steps = x1 > x0 ? x1 - x0 : x0 - x1;
    // Only the steps whose pixel lies in d's columns are walked.
    const int lo = std::max(0, d.ClipLeft), hi = std::min(d.Width, d.ClipRight);   // columns lo .. hi - 1
    int first = sx > 0 ? lo - x0 : x0 - (hi - 1);
    int last = sx > 0 ? hi - 1 - x0 : x0 - lo;
    first = std::max(first, 0);
    last = std::min(last, steps - 1);
    if (first > last)
        return;
    uint32_t* row = d.Base + size_t(y) * d.Stride;
    PatternWalk walk(pat ? *pat : solid, first);
    for (int i = first; i <= last; ++i) {
        if (walk.on())
            row[x0 + sx * i] = px;
        walk.step();
    }
}

TColor ColorToRGB(TColor c)
{
    if ((c >> 24) == 0xFF) {
        const uint32_t i = c & 0xFF;
        const uint32_t rgb = i < 31 ? kSystemColors[i] : 0;
        return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    }
    return c & 0x00FFFFFF;
}

QColor ToQColor(TColor c)
{
    c = ColorToRGB(c);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c)
{
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

TCanvas::TCanvas() = default;

TCanvas::TCanvas(QImage* target) : image_(target) {}

TCanvas::~TCanvas() { endPainter(); }

void TCanvas::endPainter()
{
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
    painterMetrics_.reset();
}

void TCanvas::SetTarget(QImage* target)
{
    endPainter();
    image_ = target;
}

QPainter& TCanvas::painter()
{
    if (!painter_) {
        image_->bits();   // detach before the painter takes the buffer
        painter_ = std::make_unique<QPainter>(image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
    }
    return *painter_;
}

uint32_t* TCanvas::row(int y)
{
    // While a painter is open it draws into the buffer the image holds now;
    // write into that same buffer instead of detaching a copy.
    if (painter_)
        return reinterpret_cast<uint32_t*>(const_cast<uchar*>(image_->constScanLine(y)));
    return reinterpret_cast<uint32_t*>(image_->scanLine(y));
}

void TCanvas::plot(int x, int y, uint32_t rgb, TPenMode mode)
{
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
        return;
    if (!Direct(image_)) {
        QRgb old = image_->pixel(x, y) & 0xFFFFFF;
        QRgb v = mode == TPenMode::pmCopy ? rgb
               : mode == TPenMode::pmXor ? (old ^ rgb) : (~(old ^ rgb) & 0xFFFFFF);
        image_->setPixel(x, y, 0xFF000000u | v);
        return;
    }
    Put(row(y)[x], rgb, mode);
}

void TCanvas::spanFill(int l, int t, int r, int b, uint32_t rgb, TPenMode mode)
{
    if (!image_) return;
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, image_->width());
    b = std::min(b, image_->height());
    uint32_t* base = nullptr;
    int stride = 0;
    if (r > l && direct(base, stride)) {
        if (mode == TPenMode::pmCopy && l == 0 && r == stride && b > t) {
            // Whole rows: one run.
            Fill32(base + size_t(t) * stride, size_t(b - t) * stride, 0xFF000000u | rgb);
            return;
        }
        for (int y = t; y < b; ++y) {
            uint32_t* p = base + size_t(y) * stride;
            switch (mode) {
            case TPenMode::pmCopy: Fill32(p + l, size_t(r - l), 0xFF000000u | rgb); break;
            case TPenMode::pmXor: for (int x = l; x < r; ++x) p[x] ^= rgb; break;
            case TPenMode::pmNotXor:
                for (int x = l; x < r; ++x) p[x] = (p[x] & 0xFF000000u) | (~(p[x] ^ rgb) & 0xFFFFFFu);
                break;
            }
        }
        return;
    }
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            plot(x, y, rgb, mode);
}

bool TCanvas::DirectPixels(TDirectPixels& d)
{
    if (!direct(d.Base, d.Stride)) return false;
    d.Width = image_->width();
    d.Height = image_->height();
    return true;
}

uint32_t TCanvas::PenPixel() const
{
    return Rgb(PenColor);
}

bool TCanvas::direct(uint32_t*& base, int& stride)
{
    if (!image_ || !Direct(image_)) return false;
    // With a painter open, write into the buffer it draws into (no detach).
    uchar* bits = painter_ ? const_cast<uchar*>(image_->constBits()) : image_->bits();
    base = reinterpret_cast<uint32_t*>(bits);
    stride = int(image_->bytesPerLine() / 4);
    return base != nullptr;
}

void TCanvas::setMode(QPainter& p, TPenMode mode)
{
    switch (mode) {
    case TPenMode::pmCopy: p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    case TPenMode::pmXor: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case TPenMode::pmNotXor: p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    }
}

void TCanvas::applyPen(QPainter& p)
{
    if (PenStyle == TPenStyle::psClear) {
        p.setPen(Qt::NoPen);
        return;
    }
    // Wide pens are solid with round ends, as Windows' geometric pens are.
    QPen pen(ToQColor(PenColor));
    pen.setWidth(std::max(PenWidth, 1));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
}

void TCanvas::applyBrush(QPainter& p)
{
    if (BrushStyle == TBrushStyle::bsClear) p.setBrush(Qt::NoBrush);
    else p.setBrush(ToQColor(BrushColor));
}

const QFont& TCanvas::font()
{
    if (!fontBuilt_ || FontSize != fontSize_ || PixelsPerInch != fontPpi_ || FontBold != fontBold_ ||
        FontName != fontName_) {
        QFont f(QString::fromStdString(FontName));
        f.setStyleHint(QFont::SansSerif);   // a missing family falls back to sans
        // Points to pixels as a Windows font height: the em height.
        f.setPixelSize(std::max(1, MulDiv(FontSize, PixelsPerInch, 72)));
        f.setBold(FontBold);
        font_ = f;
        fontName_ = FontName;
        fontSize_ = FontSize;
        fontPpi_ = PixelsPerInch;
        fontBold_ = FontBold;
        fontBuilt_ = true;
        metrics_.emplace(font_);
        widths_.clear();
        painterMetrics_.reset();
    }
    return font_;
}

void TCanvas::applyFont(QPainter& p) { p.setFont(font()); }

void TCanvas::MoveTo(int x, int y)
{
    pos_ = {x, y};
    stylePos_ = 0;
}

void TCanvas::thinLine(int x0, int y0, int x1, int y1)
{
    // Bresenham from (x0, y0) up to but not including (x1, y1).
    const Pattern* pat = PatternOf(PenStyle);
    const uint32_t fg = Rgb(PenColor);
    const uint32_t bg = Rgb(BrushColor);
    const bool opaqueGaps = BrushStyle == TBrushStyle::bsSolid;
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int steps = std::max(dx, dy);
    uint32_t* base = nullptr;
    int stride = 0;
    if (!pat && PenMode == TPenMode::pmCopy && direct(base, stride)) {
        // Solid strokes (the traces draw one or two per pixel column): the
        // same pixels as the general loop, written straight into the rows.
        stylePos_ += steps;
        const TDirectPixels d{base, stride, image_->width(), image_->height()};
        TSolidPen::Line(d, x0, y0, x1, y1, 0xFF000000u | fg);
        return;
    }
    if (direct(base, stride)) {
        // Styled and exclusive-or strokes (zero lines, markers): the same
        // loop on the picture's own rows, the pattern walked along.
        const int w = image_->width(), h = image_->height();
        const Pattern solid{1, {1, 0, 0, 0}};
        PatternWalk walk(pat ? *pat : solid, stylePos_);
        stylePos_ += steps;
        int x = x0, y = y0;
        int err = (dx > dy ? dx : dy) / 2;
        for (int i = 0; i < steps; ++i) {
            if (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h)) {
                if (walk.on()) Put(base[size_t(y) * stride + x], fg, PenMode);
                else if (opaqueGaps) Put(base[size_t(y) * stride + x], bg, PenMode);
            }
            walk.step();
            LineStep(x, y, err, dx, dy, sx, sy);
        }
        return;
    }
    int x = x0, y = y0;
    int err = (dx > dy ? dx : dy) / 2;
    for (int i = 0; i < steps; ++i) {
        if (!pat || PatternOn(*pat, stylePos_)) plot(x, y, fg, PenMode);
        else if (opaqueGaps) plot(x, y, bg, PenMode);
        ++stylePos_;
        LineStep(x, y, err, dx, dy, sx, sy);
    }
}

void TCanvas::wideLine(int x0, int y0, int x1, int y1)
{
    QPainter& p = painter();
    applyPen(p);
    setMode(p, PenMode);
    p.drawLine(x0, y0, x1, y1);
}

void TCanvas::LineTo(int x, int y)
{
    if (image_ && PenStyle != TPenStyle::psClear) {
        if (PenWidth <= 1) thinLine(pos_.X, pos_.Y, x, y);
        else wideLine(pos_.X, pos_.Y, x, y);
    }
    pos_ = {x, y};
}

void TCanvas::Polyline(const std::vector<TPoint>& pts)
{
    if (!image_ || pts.size() < 2 || PenStyle == TPenStyle::psClear) return;
    if (PenWidth <= 1) {
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            thinLine(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y);
        return;
    }
    QPolygon poly;
    for (const auto& pt : pts) poly << QPoint(pt.X, pt.Y);
    QPainter& p = painter();
    applyPen(p);
    setMode(p, PenMode);
    p.drawPolyline(poly);
}

void TCanvas::Polygon(const std::vector<TPoint>& pts)
{
    if (!image_ || pts.empty()) return;
    QPolygon poly;
    for (const auto& pt : pts) poly << QPoint(pt.X, pt.Y);
    QPainter& p = painter();
    setMode(p, PenMode);
    if (BrushStyle == TBrushStyle::bsSolid) {
        // The aliased fill covers pixels whose centres lie inside: the
        // interior with right and bottom edges left out, as Windows fills.
        p.setPen(Qt::NoPen);
        applyBrush(p);
        p.drawPolygon(poly, Qt::OddEvenFill);
    }
    if (PenStyle == TPenStyle::psClear) return;
    if (PenWidth <= 1) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const TPoint& a = pts[i];
            const TPoint& b = pts[(i + 1) % pts.size()];
            thinLine(a.X, a.Y, b.X, b.Y);
        }
        if (pts.size() == 1) plot(pts[0].X, pts[0].Y, Rgb(PenColor), PenMode);
    } else {
        applyPen(p);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(poly);
    }
}

void TCanvas::Rectangle(int l, int t, int r, int b)
{
    if (!image_) return;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const bool pen = PenStyle != TPenStyle::psClear;
    const bool fill = BrushStyle == TBrushStyle::bsSolid;
    if (!pen) {
        // Without a pen the filled area is one pixel smaller.
        if (fill) spanFill(l, t, r - 1, b - 1, Rgb(BrushColor), PenMode);
        return;
    }
    if (r - l < 1 || b - t < 1) return;
    if (fill) spanFill(l + 1, t + 1, r - 1, b - 1, Rgb(BrushColor), PenMode);
    if (PenWidth <= 1 && PenStyle == TPenStyle::psSolid) {
        const uint32_t c = Rgb(PenColor);
        spanFill(l, t, r, t + 1, c, PenMode);
        if (b - 1 > t) spanFill(l, b - 1, r, b, c, PenMode);
        spanFill(l, t + 1, l + 1, b - 1, c, PenMode);
        if (r - 1 > l) spanFill(r - 1, t + 1, r, b - 1, c, PenMode);
    } else if (PenWidth <= 1) {
        stylePos_ = 0;
        thinLine(l, t, r - 1, t);
        thinLine(r - 1, t, r - 1, b - 1);
        thinLine(r - 1, b - 1, l, b - 1);
        thinLine(l, b - 1, l, t);
    } else {
        QPainter& p = painter();
        setMode(p, PenMode);
        applyPen(p);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
    }
}

void TCanvas::FillRect(const TRect& r)
{
    if (BrushStyle == TBrushStyle::bsSolid)
        spanFill(r.Left, r.Top, r.Right, r.Bottom, Rgb(BrushColor), TPenMode::pmCopy);
}

void TCanvas::FrameRect(const TRect& r)
{
    if (!image_ || BrushStyle != TBrushStyle::bsSolid || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    const uint32_t c = Rgb(BrushColor);
    spanFill(r.Left, r.Top, r.Right, r.Top + 1, c, TPenMode::pmCopy);
    spanFill(r.Left, r.Bottom - 1, r.Right, r.Bottom, c, TPenMode::pmCopy);
    spanFill(r.Left, r.Top, r.Left + 1, r.Bottom, c, TPenMode::pmCopy);
    spanFill(r.Right - 1, r.Top, r.Right, r.Bottom, c, TPenMode::pmCopy);
}

void TCanvas::Ellipse(int l, int t, int r, int b)
{
    if (!image_) return;
    QPainter& p = painter();
    setMode(p, PenMode);
    applyPen(p);
    applyBrush(p);
    p.drawEllipse(QRect(std::min(l, r), std::min(t, b), std::abs(r - l) - 1, std::abs(b - t) - 1));
}

void TCanvas::RoundRect(int l, int t, int r, int b, int radius)
{
    if (!image_) return;
    QPainter& p = painter();
    setMode(p, PenMode);
    applyPen(p);
    applyBrush(p);
    const QRect rect(std::min(l, r), std::min(t, b), std::abs(r - l) - 1, std::abs(b - t) - 1);
    p.drawRoundedRect(rect, radius, radius);
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    if (image_) plot(x, y, Rgb(c), TPenMode::pmCopy);
}

TColor TCanvas::GetPixel(int x, int y) const
{
    if (!image_ || x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
        return 0xFFFFFFFFu;   // CLR_INVALID, as Windows' GetPixel gives
    return FromQColor(QColor(image_->pixel(x, y)));
}

namespace {

// At most this many pixels of texts are kept per canvas (before and after
// each: 512 KB), the labels of a graph of 16 value scales with room over.
constexpr size_t kStampPixels = size_t(1) << 16;

template <class T> void PutKey(std::string& k, const T& v)
{
    k.append(reinterpret_cast<const char*>(&v), sizeof v);
}

} // namespace

void TCanvas::copyBox(const QRect& box, uint32_t* out)
{
    uint32_t* base = nullptr;
    int stride = 0;
    direct(base, stride);
    for (int y = box.top(); y <= box.bottom(); ++y, out += box.width())
        std::memcpy(out, base + size_t(y) * size_t(stride) + box.left(), size_t(box.width()) * 4);
}

bool TCanvas::stampText(const TTextStamp& st)
{
    uint32_t* base = nullptr;
    int stride = 0;
    direct(base, stride);
    const QRect& box = st.Box;
    const size_t w = size_t(box.width());
    for (int y = box.top(), i = 0; y <= box.bottom(); ++y, ++i)
        if (std::memcmp(base + size_t(y) * size_t(stride) + box.left(), st.Before.data() + size_t(i) * w, w * 4) != 0)
            return false;
    for (int y = box.top(), i = 0; y <= box.bottom(); ++y, ++i)
        std::memcpy(base + size_t(y) * size_t(stride) + box.left(), st.After.data() + size_t(i) * w, w * 4);
    return true;
}

void TCanvas::keepText(const std::string& key, const QRect& box, std::vector<uint32_t> before)
{
    const size_t n = size_t(box.width()) * size_t(box.height());
    if (stampPixels_ + n > kStampPixels) {
        stamps_.clear();
        stampPixels_ = 0;
    }
    TTextStamp& st = stamps_[key];
    stampPixels_ -= std::min(stampPixels_, st.Before.size());
    st.Box = box;
    st.Before = std::move(before);
    st.After.resize(n);
    copyBox(box, st.After.data());
    stampPixels_ += n;
}

// Shaping and rendering a text costs far more than the pixels it sets: a
// graph draws the same labels at the same places on every paint. The pixels
// a text sets depend only on the text, the font, colour, brush, angle and
// place, and the pixels beneath it, so a text drawn again over the same
// pixels takes the pixels of its first drawing. The box is where the text
// can set pixels: its cell and the glyphs' bounds, turned as the text is,
// with a margin for the edges' smoothing.
void TCanvas::drawText(int x, int y, const std::string& text, int escapementTenths)
{
    if (!image_ || text.empty()) return;
    std::string key;
    if (!TextSink && Direct(image_)) {
        if (stampSize_ != image_->size() || stampDpm_ != image_->dotsPerMeterX()) {
            stamps_.clear();
            stampPixels_ = 0;
            stampSize_ = image_->size();
            stampDpm_ = image_->dotsPerMeterX();
        }
        key = text;
        key += '\0';
        key += FontName;
        PutKey(key, FontSize);
        PutKey(key, PixelsPerInch);
        PutKey(key, FontBold);
        PutKey(key, FontColor);
        PutKey(key, BrushStyle);
        PutKey(key, BrushColor);
        PutKey(key, escapementTenths);
        PutKey(key, x);
        PutKey(key, y);
        if (const auto it = stamps_.find(key); it != stamps_.end() && stampText(it->second))
            return;
    }
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QPainter& p = painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    applyFont(p);
    if (!painterMetrics_)
        painterMetrics_.emplace(p.font());
    const QFontMetrics& fm = *painterMetrics_;
    p.translate(x, y);
    if (escapementTenths % 3600 != 0)
        p.rotate(-escapementTenths / 10.0);   // counter-clockwise on screen
    const QRect cell(0, 0, fm.horizontalAdvance(s), fm.height());
    QRect box;
    std::vector<uint32_t> before;
    if (!key.empty()) {
        const QRect glyphs = fm.boundingRect(s).translated(0, fm.ascent()).united(cell).adjusted(-3, -3, 3, 3);
        box = p.transform().mapRect(QRectF(glyphs)).toAlignedRect().adjusted(-1, -1, 1, 1) & image_->rect();
        if (box.isEmpty()) {
            key.clear();
        } else {
            before.resize(size_t(box.width()) * size_t(box.height()));
            copyBox(box, before.data());
        }
    }
    // The reference point is the top-left corner of the text cell; a solid
    // brush paints the cell behind the text, a clear brush leaves it.
    if (BrushStyle == TBrushStyle::bsSolid)
        p.fillRect(cell, ToQColor(BrushColor));
    if (TextSink) {
        p.restore();
        TextSink(TCanvasText{x, y, text, font_, fm.ascent(), FontColor, escapementTenths});
        return;
    }
    p.setPen(ToQColor(FontColor));
    p.drawText(0, fm.ascent(), s);
    p.restore();
    if (!key.empty())
        keepText(key, box, std::move(before));
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    drawText(x, y, text, 0);
    pos_ = {x + TextWidth(text), y};
}

void TCanvas::TextOutRotated(int x, int y, const std::string& text, int escapementTenths)
{
    drawText(x, y, text, escapementTenths);
    pos_ = {x + TextWidth(text), y};
}

int TCanvas::FontHeight() const
{
    return -std::max(1, MulDiv(FontSize, PixelsPerInch, 72));
}

int TCanvas::TextWidth(const std::string& text)
{
    font();
    if (const auto it = widths_.find(text); it != widths_.end())
        return it->second;
    const int w = metrics_->horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (widths_.size() >= 4096)
        widths_.clear();
    widths_.emplace(text, w);
    return w;
}

int TCanvas::TextHeight(const std::string&)
{
    font();
    return metrics_->height();
}

void TCanvas::CopyRect(const TRect& dest, const QImage& src, const TRect& source)
{
    if (!image_) return;
    const QRect d(dest.Left, dest.Top, dest.Width(), dest.Height());
    const QRect s(source.Left, source.Top, source.Width(), source.Height());
    QPainter& p = painter();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (&src == image_) {
        const QImage part = src.copy(s);   // overlapping copy within one image
        p.drawImage(d, part);
    } else {
        p.drawImage(d, src, s);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace kv

namespace kv {

void TCanvas::Draw(int x, int y, const QImage& picture)
{
    if (!image_ || picture.isNull()) return;
    const QImage src = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const TPenMode mode = CopyMode == TCopyMode::cmSrcInvert ? TPenMode::pmXor : TPenMode::pmCopy;
    for (int j = 0; j < src.height(); ++j) {
        const int yy = y + j;
        if (yy < 0 || yy >= image_->height()) continue;
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(j));
        for (int i = 0; i < src.width(); ++i)
            plot(x + i, yy, line[i] & 0xFFFFFFu, mode);
    }
}

} // namespace kv
