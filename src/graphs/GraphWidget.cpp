#include "graphs/GraphWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Objects/Utils.h"
#include "graphs/DataGraph.h"

namespace kv {

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

TMouseButton ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

Qt::CursorShape ShapeOf(TCursor c)
{
    switch (c) {
    case crSizeNS: case crVSplit: return Qt::SizeVerCursor;
    case crSizeWE: case crHSplit: return Qt::SizeHorCursor;
    case crCross: return Qt::CrossCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crScaleEnd: return Qt::PointingHandCursor;
    case crPan: return Qt::OpenHandCursor;
    default: return Qt::ArrowCursor;
    }
}
} // namespace

uint16_t VirtualKeyOf(int k)
{
    switch (k) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return k >= 0 && k < 0x10000 ? static_cast<uint16_t>(k) : 0;
    }
}

TGraphWidget::TGraphWidget(TVisualControl* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(control->TabStop ? Qt::StrongFocus : Qt::ClickFocus);
    control_->SetView(this);
    resize(control->Width(), control->Height());
}

TGraphWidget::~TGraphWidget()
{
    if (control_->View() == this)
        control_->SetView(nullptr);
}

void TGraphWidget::ViewUpdate()
{
    // A complete synchronous repaint, as the graphs are refreshed directly.
    if (isVisible())
        repaint();
}

TPoint TGraphWidget::ViewClientToScreen(TPoint p)
{
    const QPoint g = mapToGlobal(QPoint(p.X, p.Y));
    return {g.x(), g.y()};
}

void TGraphWidget::ViewSetFocus()
{
    setFocus(Qt::MouseFocusReason);
}

void TGraphWidget::ViewCursorChanged(TCursor c)
{
    setCursor(ShapeOf(c));
}

void TGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QImage& img = control_->ScreenImage();
    if (img.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, img);
}

void TGraphWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    control_->SetSize(width(), height());
    Guarded("TVisualControl.Paint", [&] { control_->Paint(); });
}

void TGraphWidget::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::RightButton) rightPress_ = p;
    control_->MouseDown(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TGraphWidget::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    control_->MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TGraphWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // The released button is no longer among e->buttons().
    control_->MouseUp(ButtonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    if (e->button() != Qt::RightButton || !OnContextClick) return;
    if ((p - rightPress_).manhattanLength() > QApplication::startDragDistance()) return;
    // Axes and side panels answer clicks of either button themselves.
    if (auto* g = dynamic_cast<TDataGraph*>(control_);
        g && (p.x() < g->PlotLeft || p.x() > g->PlotRight || p.y() < g->PlotTop || p.y() > g->PlotBottom))
        return;
    OnContextClick(e->globalPosition().toPoint());
}

void TGraphWidget::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu comes with the release (above), so that a drag keeps the mouse.
    if (OnContextClick) e->accept(); else QWidget::contextMenuEvent(e);
}

void TGraphWidget::keyPressEvent(QKeyEvent* e)
{
    uint16_t key = VirtualKeyOf(e->key());
    control_->KeyDown(key, ShiftOf(e->modifiers(), Qt::NoButton));
    if (key == 0) e->accept(); else QWidget::keyPressEvent(e);
}

void TGraphWidget::keyReleaseEvent(QKeyEvent* e)
{
    uint16_t key = VirtualKeyOf(e->key());
    control_->KeyUp(key, ShiftOf(e->modifiers(), Qt::NoButton));
    if (key == 0) e->accept(); else QWidget::keyReleaseEvent(e);
}

void TGraphWidget::focusInEvent(QFocusEvent* e)
{
    control_->FocusEnter();
    QWidget::focusInEvent(e);
}

void TGraphWidget::focusOutEvent(QFocusEvent* e)
{
    control_->FocusExit();
    QWidget::focusOutEvent(e);
}

} // namespace kv
