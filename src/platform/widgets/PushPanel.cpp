/*
 * A framed label that acts as a push button. The mouse handlers and SetLatched set flags, which
 * Look turns into a sunken or raised frame. Click runs when a left press that began here is
 * released over the panel.
 */
#include "platform/widgets/PushPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

#include "platform/widgets/TabOrder.h"

namespace kv {

TPushPanel::TPushPanel(QWidget* parent, const QString& caption, std::function<void()> click)
    : QFrame(parent), Click(std::move(click))
{
    setFrameShape(QFrame::Panel);
    setLineWidth(2);
    Caption = new QLabel(caption, this);
    Caption->setAlignment(Qt::AlignCenter);
    // The label covers the whole panel and would otherwise take the presses itself.
    Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    Look();
    KeyClickable(this);
}

void TPushPanel::SetLatched(bool on)
{
    latched_ = on;
    Look();
}

void TPushPanel::SetTextColor(const QColor& c)
{
    QPalette p = Caption->palette();
    p.setColor(QPalette::WindowText, c);
    Caption->setPalette(p);
}

void TPushPanel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    inside_ = true;
    Look();
}

void TPushPanel::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    // Moves outside still arrive while the button is held, so dragging off raises an unlatched
    // panel.
    inside_ = rect().contains(e->position().toPoint());
    Look();
}

void TPushPanel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    const bool hit = rect().contains(e->position().toPoint());
    Look();
    if (hit && Click) Click();
}

void TPushPanel::resizeEvent(QResizeEvent*)
{
    Caption->setGeometry(rect());
    // A caption as wide as the panel would touch its edges: a smaller size
    // keeps a few pixels clear inside the frame.
    QFont f = font();
    // The frame is 2 wide, so a 100-pixel panel leaves 90 for the text.
    const int room = width() - 2 * (frameWidth() + 3);
    // Stops at about 6 points, even if the text is still too wide.
    while (f.pointSizeF() > 6.0 && QFontMetrics(f).horizontalAdvance(Caption->text()) > room)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    Caption->setFont(f);
}

void TPushPanel::Look()
{
    setFrameShadow(latched_ || (pressed_ && inside_) ? QFrame::Sunken : QFrame::Raised);
}

} // namespace kv
