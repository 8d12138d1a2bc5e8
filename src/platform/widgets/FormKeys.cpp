#include "platform/widgets/FormKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace kv {
namespace {

// Sees the keys before the control that has the focus: an editable list
// keeps Return and Escape to itself, and a shortcut would also fire while a
// list's popup is open.
class TFormButtons : public QObject {
public:
    TFormButtons(QWidget* form, QAbstractButton* defaultButton, QAbstractButton* cancelButton)
        : QObject(form), form_(form), default_(defaultButton), cancel_(cancelButton)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(target);
        if (!w || w->window() != form_ || QApplication::activePopupWidget()) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & ~Qt::KeypadModifier) return false;
        QAbstractButton* b = nullptr;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            b = qobject_cast<QPushButton*>(w);
            if (!b) b = default_;
            break;
        case Qt::Key_Escape:
            b = cancel_;
            break;
        default:
            return false;
        }
        if (b && b->isEnabled()) b->click();
        return true;
    }

private:
    QWidget* form_;
    QPointer<QAbstractButton> default_;
    QPointer<QAbstractButton> cancel_;
};

} // namespace

void SetFormButtons(QWidget* form, QAbstractButton* defaultButton, QAbstractButton* cancelButton)
{
    new TFormButtons(form, defaultButton, cancelButton);
}

} // namespace kv
