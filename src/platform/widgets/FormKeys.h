#pragma once
// The keys of a form's default and cancel buttons: Return and Enter press
// the default button (or the push button that has the focus), Escape presses
// the cancel button, wherever the focus is in the window. An open list or
// calendar keeps these keys for itself (its popup is a window of its own),
// and so does a message box.
class QAbstractButton;
class QWidget;

namespace kv {

void SetFormButtons(QWidget* form, QAbstractButton* defaultButton, QAbstractButton* cancelButton);

} // namespace kv
