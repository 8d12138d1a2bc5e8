#include "graphs/widgets/ChannelNameLabel.h"

#include <QPainter>
#include <QRegularExpression>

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
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // A plate behind the letters in black or white, whichever stands out
    // from the ink; the header keeps its own colour around it. Leading
    // blanks of the text stay on the header.
    const QString t = text();
    const int blanks = int(t.size() - QString(t).remove(QRegularExpression("^ +")).size());
    QRect plate = p.boundingRect(r, flags, t);
    plate.setLeft(plate.left() + p.fontMetrics().horizontalAdvance(t.left(blanks)) - 2);
    plate.setRight(plate.right() + 2);
    plate.setTop(r.top());
    plate.setBottom(r.bottom());
    if (!t.trimmed().isEmpty())
        p.fillRect(plate & r, ContrastingBacking(ink));
    p.setPen(ink);
    p.drawText(r, flags, t);
}

} // namespace kv
