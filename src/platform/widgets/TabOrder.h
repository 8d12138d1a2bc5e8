#pragma once
// Tab and Shift+Tab through the controls a window shows, in reading order
// (rows from the top, left to right in a row, a column panel before the one
// to its right). Pages collapse panels to a line instead of hiding them and
// lay controls out by position, so Qt's own chain (the order of creation,
// clipped controls included) is neither complete nor in order there.
//
// A control is shown when it is visible and enabled, takes the focus by Tab
// and at least half of it lies inside each of its ancestors; a control in a
// scroll area counts as shown when the scroll area is, and the area scrolls
// to it when it gets the focus.
#include <vector>

class QWidget;

namespace kv {

bool ShownToUser(const QWidget* control);
// The window's tab stops in reading order.
std::vector<QWidget*> ReadingOrderTabStops(QWidget* window);
// Moves the focus to the next (or previous) tab stop after the focused
// control; false when the window has none.
bool FocusNextInReadingOrder(QWidget* window, bool next);

// A panel that acts on a mouse click becomes a tab stop that Space and
// Return click (a left press and release at its centre, through the same
// handlers), with a focus ring while it has the focus.
void KeyClickable(QWidget* panel);

} // namespace kv
