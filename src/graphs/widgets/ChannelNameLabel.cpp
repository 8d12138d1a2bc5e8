#include "graphs/widgets/ChannelNameLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

double Linear(int c)
{
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ContrastingBacking(const QColor& text)
{
    return ContrastRatio(text, Qt::black) >= ContrastRatio(text, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor LegibleBase(const QColor& text, const QColor& preferred)
{
    return ContrastRatio(text, preferred) >= kLegibleContrast ? preferred : ContrastingBacking(text);
}

TChannelNameLabel::TChannelNameLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TChannelNameLabel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);   // the bevel; the background is filled before
    QPainter p(this);
    p.setFont(font());
    const QColor ink = palette().color(foregroundRole());
    const QRect r = contentsRect().adjusted(margin() + 1, margin(), -margin() - 1, -margin());
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // The outline: the text once per neighbouring pixel, then the text on it.
    p.setPen(ContrastingBacking(ink));
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy)
                p.drawText(r.translated(dx, dy), flags, text());
    p.setPen(ink);
    p.drawText(r, flags, text());
}

} // namespace kv
