#include "graphs/widgets/ScopeButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kv {

namespace {

const QColor kTeal(0x00, 0x80, 0x80);   // 0x808000 as BGR

} // namespace

TScopeButtonBase::TScopeButtonBase(QWidget* parent, bool vertical) : QWidget(parent), Vertical(vertical)
{
    if (Vertical) {
        Bitmap = QImage(24, 75, QImage::Format_ARGB32);
        resize(25, 76);
    } else {
        Bitmap = QImage(75, 24, QImage::Format_ARGB32);
        resize(76, 25);
    }
    setFocusPolicy(Qt::TabFocus);
}

THScopeButton::THScopeButton(QWidget* parent) : TScopeButtonBase(parent, false) {}
TVScopeButton::TVScopeButton(QWidget* parent) : TScopeButtonBase(parent, true) {}

void TScopeButtonBase::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    Press(Vertical ? p.y() >= height() / 2 : p.x() >= width() / 2);
}

void TScopeButtonBase::Press(bool second)
{
    if (second) {
        if (OnSecond) OnSecond(this);
        SecondDown = 1;
    } else {
        FirstDown = 1;
        if (OnFirst) OnFirst(this);
    }
    update();
}

void TScopeButtonBase::keyPressEvent(QKeyEvent* e)
{
    // The halves: horizontal minus | plus, vertical plus over minus.
    const int key = e->key();
    const bool minus = key == Qt::Key_Minus || key == (Vertical ? Qt::Key_Down : Qt::Key_Left);
    const bool plus = key == Qt::Key_Plus || key == (Vertical ? Qt::Key_Up : Qt::Key_Right);
    if ((!minus && !plus) || (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (!e->isAutoRepeat()) Press(Vertical ? minus : plus);
    e->accept();
}

void TScopeButtonBase::keyReleaseEvent(QKeyEvent* e)
{
    if (e->isAutoRepeat()) return;
    FirstDown = SecondDown = 0;
    update();
    QWidget::keyReleaseEvent(e);
}

void TScopeButtonBase::mouseReleaseEvent(QMouseEvent*)
{
    FirstDown = SecondDown = 0;
    update();
}

void TScopeButtonBase::PaintBitmap()
{
    const QSize want(width() - 1, height() - 1);
    if (Bitmap.size() != want && want.width() > 0 && want.height() > 0)
        Bitmap = QImage(want, QImage::Format_ARGB32);
    // Work along the pill's length: L is the long side, T the short one.
    const int L = Vertical ? Bitmap.height() : Bitmap.width();
    const int T = Vertical ? Bitmap.width() : Bitmap.height();
    Bitmap.fill(kTeal);
    QPainter p(&Bitmap);
    if (Vertical) {
        // Draw as if horizontal, turned upright.
        p.translate(0, L);
        p.rotate(-90);
    }
    // In the painter's frame the first half (left / top) is at x < L/2 for
    // the horizontal button; for the vertical one the first (top) half ends
    // up at x >= L/2 after the turn.
    const bool firstDown = FirstDown != 0, secondDown = SecondDown != 0;
    const bool nearDown = Vertical ? secondDown : firstDown;   // half at x < L/2
    const bool farDown = Vertical ? firstDown : secondDown;
    const int half = L / 2;
    for (int i = 1; i <= 10; ++i) {
        const int x0 = (i - 1) * half / 10, x1 = i * half / 10;
        auto grey = [&](bool down) {
            const int g = Vertical ? (down ? 180 - 10 * i : 70 + 10 * i) : (down ? 140 - 5 * i : 100 + 5 * i);
            return QColor(g, g, g);
        };
        p.fillRect(x0, 0, x1 - x0, T, grey(nearDown));
        p.fillRect(L - x1, 0, x1 - x0, T, grey(farDown));
    }
    // Rounded ends: outside the circles of radius T/2 back to teal, row by row.
    const double r = T / 2.0;
    for (int y = 0; y < T; ++y) {
        const double dy = y + 0.5 - r;
        const int inset = int(std::ceil(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
        p.fillRect(0, y, inset, 1, kTeal);
        p.fillRect(L - inset, y, inset, 1, kTeal);
    }
    auto edge = [&](bool down, bool light) { return QPen((light != down) ? Qt::white : Qt::black, 2); };
    // Left end: upper-left arc light, lower-left dark (inverted when down).
    p.setPen(edge(nearDown, true));
    p.drawArc(QRectF(1, 1, T - 2, T - 2), 90 * 16, 135 * 16);
    p.setPen(edge(nearDown, false));
    p.drawArc(QRectF(1, 1, T - 2, T - 2), 225 * 16, 45 * 16);
    p.setPen(edge(farDown, true));
    p.drawArc(QRectF(L - T + 1, 1, T - 2, T - 2), 45 * 16, 45 * 16);
    p.setPen(edge(farDown, false));
    p.drawArc(QRectF(L - T + 1, 1, T - 2, T - 2), 270 * 16, 135 * 16);
    p.setPen(edge(nearDown, true));
    p.drawLine(int(r), 1, half, 1);
    p.setPen(edge(farDown, true));
    p.drawLine(half, 1, L - int(r), 1);
    p.setPen(edge(nearDown, false));
    p.drawLine(int(r), T - 1, half, T - 1);
    p.setPen(edge(farDown, false));
    p.drawLine(half, T - 1, L - int(r), T - 1);

    // Signs, drawn upright on the screen: a bar 10 wide and 3 high, black
    // above and white below; the plus crosses it with an upright one. A
    // pressed half's sign moves one pixel up and left.
    p.resetTransform();
    auto bar = [&](int cx, int cy, bool upright) {
        if (upright) {
            p.fillRect(cx - 1, cy - 5, 1, 10, Qt::black);
            p.fillRect(cx, cy - 5, 1, 10, QColor(60, 60, 60));
            p.fillRect(cx + 1, cy - 5, 1, 10, Qt::white);
        } else {
            p.fillRect(cx - 5, cy - 1, 10, 1, Qt::black);
            p.fillRect(cx - 5, cy, 10, 1, QColor(60, 60, 60));
            p.fillRect(cx - 5, cy + 1, 10, 1, Qt::white);
        }
    };
    auto sign = [&](int x, int y, bool down, bool plus) {
        const int d = down ? -1 : 0;
        bar(x + d, y + d, false);
        if (plus) bar(x + d, y + d, true);
    };
    const int W = Bitmap.width(), H = Bitmap.height();
    if (Vertical) {
        sign(W / 2, H / 4 + 1, firstDown, true);        // upper half: plus
        sign(W / 2, 3 * H / 4 - 2, secondDown, false);  // lower half: minus
    } else {
        sign(W / 4 + 1, H / 2, firstDown, false);       // left half: minus
        sign(3 * W / 4 - 2, H / 2, secondDown, true);   // right half: plus
    }
}

void TScopeButtonBase::paintEvent(QPaintEvent*)
{
    PaintBitmap();
    QPainter p(this);
    // Teal is the transparent colour.
    QImage shown = Bitmap;
    for (int y = 0; y < shown.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0x008080) row[x] = 0;
    }
    p.drawImage(0, 0, shown);
    if (hasFocus()) {
        p.setPen(QPen(palette().windowText().color(), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace kv
