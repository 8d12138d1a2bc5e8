#include "graphs/widgets/RecButton.h"

#include <QPainter>

#include <algorithm>

namespace kv {

namespace {

QColor Q(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// White is the pictures' transparent colour.
QImage Transparent(const QImage& src)
{
    if (src.isNull()) return src;
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
    }
    return img;
}

} // namespace

TRecButton::TRecButton(QWidget* parent) : QAbstractButton(parent)
{
    QFont f("Arial");
    f.setPointSize(7);
    setFont(f);
    setCheckable(true);
}

int32_t TRecButton::Lighten(int32_t c, int d)
{
    auto ch = [&](int shift) { return std::clamp(((c >> shift) & 0xFF) + d, 0, 255); };
    return ch(0) | (ch(8) << 8) | (ch(16) << 16);
}

void TRecButton::SetPicture(const QImage& Image)
{
    Picture = Transparent(Image);
    DownPicture = Transparent(DownPicture);
    update();
}

void TRecButton::SetDownPicture(const QImage& Image)
{
    DownPicture = Transparent(Image);
    Picture = Transparent(Picture);
    update();
}

void TRecButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    const int32_t c = isEnabled() ? Color : 0x00808080;
    for (int y = 0; y < H; ++y) {
        p.setPen(Q(Lighten(c, -y)));
        p.drawLine(0, y, W - 1, y);
    }
    const QString caption = text();
    const int textH = p.fontMetrics().height();
    const int textW = p.fontMetrics().horizontalAdvance(caption);
    const int captionSpace = caption.isEmpty() ? 0 : 12;
    const bool down = isDown() || isChecked();
    const QColor silver(0xC0, 0xC0, 0xC0);
    if (down) {
        p.setPen(Qt::black);
        p.drawLine(0, H - 1, W - 1, H - 1);
        p.setPen(Qt::gray);
        p.drawLine(W - 1, 0, W - 1, H - 1);
        const int tops[3] = {0, 30, 60};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QColor(tops[i], tops[i], tops[i]));
            p.drawLine(0, i, W - 1, i);
        }
        p.setPen(Qt::black);
        p.drawLine(0, 0, 0, H - 1);
        p.setPen(Qt::gray);
        p.drawLine(1, 0, 1, H - 1);
        p.setPen(silver);
        p.drawLine(4, 3, 5, 3);
    } else {
        const int bottoms[4] = {0, 20, 40, 60};
        for (int i = 0; i < 4; ++i) {
            p.setPen(QColor(bottoms[i], bottoms[i], bottoms[i]));
            p.drawLine(0, H - 1 - i, W - 1, H - 1 - i);
        }
        p.setPen(Qt::black);
        p.drawLine(W - 1, 0, W - 1, H - 1);
        p.setPen(Qt::white);
        p.drawLine(0, 0, W - 1, 0);
        p.drawLine(0, 0, 0, H - 1);
        p.setPen(silver);
        p.drawLine(1, 1, W - 2, 1);
        p.drawLine(1, 1, 1, H - 2);
        p.drawLine(4, H - 5, 5, H - 5);
    }
    const QImage& pic = down ? DownPicture : Picture;
    const int shift = down ? 0 : -1;
    const int ty = !Picture.isNull() ? H - 3 - textH - 1 : (H - textH) / 2 - 1;
    p.setPen(isEnabled() ? QColor(Qt::white) : silver);
    p.drawText((W - textW) / 2 + shift, ty + p.fontMetrics().ascent(), caption);
    if (!pic.isNull())
        p.drawImage((W - pic.width()) / 2 + shift, (H - captionSpace - pic.height()) / 2 + (down ? 0 : -1), pic);
}

} // namespace kv
