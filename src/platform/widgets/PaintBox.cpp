/*
 * Each paint event redraws the image through OnPaint, unless Repaint has just done so at the same
 * size.
 */
#include "platform/widgets/PaintBox.h"

#include <QPainter>

namespace kv {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::render()
{
    // A zero-sized QImage would be null and could not be painted on.
    const QSize s = size().expandedTo(QSize(1, 1));
    if (picture_.size() != s) picture_ = QImage(s, QImage::Format_RGB32);
    TCanvas canvas(&picture_);
    if (OnPaint)
        OnPaint(this, canvas);
    else
        picture_.fill(palette().color(QPalette::Window));
}

void TPaintBox::Repaint()
{
    render();
    // Holds for one paint event; a hidden box uses it when shown.
    fresh_ = true;
    if (isVisible()) repaint();
}

void TPaintBox::paintEvent(QPaintEvent*)
{
    if (!fresh_ || picture_.size() != size().expandedTo(QSize(1, 1))) render();
    fresh_ = false;
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

} // namespace kv
