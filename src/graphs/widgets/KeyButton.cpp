#include "graphs/widgets/KeyButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "Objects/Utils.h"
#include "graphs/widgets/WidgetFonts.h"

namespace kv {

namespace {

QColor Q(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QString Char(int32_t code) { return code > 0 ? QString(QChar(char16_t(code))) : QString(); }

} // namespace

TKeyButton::TKeyButton(QWidget* parent) : QFrame(parent)
{
    resize(50, 50);
    setFrameShape(QFrame::NoFrame);
}

int32_t TKeyButton::Shifted(int32_t c, int d)
{
    auto ch = [&](int shift) { return std::clamp(((c >> shift) & 0xFF) + d, 0, 255); };
    return ch(0) | (ch(8) << 8) | (ch(16) << 16);
}

void TKeyButton::SetForeColor(int32_t Colour)
{
    ForeColor = Colour;
    update();
}

void TKeyButton::SetSpecialChar(const std::string& Text)
{
    SpecialChar = Text;
    update();
}

void TKeyButton::SetKeyCodeNormal(int32_t Code)
{
    KeyCodeNormal = Code;
    update();
}

void TKeyButton::SetKeyCodeShift(int32_t Code)
{
    KeyCodeShift = Code;
    update();
}

void TKeyButton::SetKeyCodeAltGr(int32_t Code)
{
    KeyCodeAltGr = Code;
    update();
}

void TKeyButton::PaintBitmap()
{
    const int W = width(), H = height();
    if (Bitmap.size() != size()) Bitmap = QImage(size(), QImage::Format_RGB32);
    const int s = Down ? -10 : 0;
    const int m = Down ? 2 : 1;
    QPainter p(&Bitmap);
    p.fillRect(0, 0, W, H, Qt::black);
    // The top face and the four bevel faces that join it to the key's edge.
    const QRect top(10 + m, 7 + m, W - 21, H - 20);
    const QPoint o0(m, m), o1(W - 1 - m, m), o2(W - 1 - m, H - 1 - m), o3(m, H - 1 - m);
    const QPoint t0 = top.topLeft(), t1 = top.topRight(), t2 = top.bottomRight(), t3 = top.bottomLeft();
    p.setPen(Qt::NoPen);
    auto face = [&](std::initializer_list<QPoint> pts, int d) {
        p.setBrush(Q(Shifted(ForeColor, s + d)));
        p.drawPolygon(QPolygon(pts));
    };
    face({o3, o2, t2, t3}, -150);   // bottom
    face({o1, o2, t2, t1}, -80);    // right
    face({o0, o1, t1, t0}, +80);    // top
    face({o0, o3, t3, t0}, 0);      // left
    p.setBrush(Q(ForeColor));
    p.drawRoundedRect(top, 4, 3);
    p.setPen(Qt::black);
    if (KeyCodeNormal != 0) {
        p.setFont(Arial(8, true));
        const int lineH = p.fontMetrics().height();
        if (KeyCodeShift != 0) {
            p.drawText(top.left() + 2, top.bottom() - 2, Char(KeyCodeNormal));
            p.setFont(Arial(6, true));
            p.drawText(top.left() + 2, top.top() + p.fontMetrics().ascent(), Char(KeyCodeShift));
        } else {
            p.drawText(top.left() + 2, top.top() + std::min(lineH, p.fontMetrics().ascent() + 1), Char(KeyCodeNormal));
        }
        if (KeyCodeAltGr > 0) {
            p.setFont(Arial(6, false));
            const QString a = Char(KeyCodeAltGr);
            p.drawText(top.right() - p.fontMetrics().horizontalAdvance(a) - 1, top.bottom() - 1, a);
        }
    } else {
        p.setFont(Arial(8, true));
        p.drawText(top.left() + 4, top.top() + p.fontMetrics().ascent(), QString::fromStdString(SpecialChar));
    }
}

void TKeyButton::paintEvent(QPaintEvent*)
{
    PaintBitmap();
    QPainter(this).drawImage(0, 0, Bitmap);
}

void TKeyButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        if (OnMouseDown) OnMouseDown(this);
        Down = 1;
        update();
    }
}

void TKeyButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const bool inside = rect().contains(e->position().toPoint());
        Down = 0;
        update();
        if (inside && OnClick) OnClick(this);
    }
}

} // namespace kv
