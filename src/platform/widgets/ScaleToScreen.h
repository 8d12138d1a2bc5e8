#pragma once
#include <QSize>

class QWidget;

namespace kv {

// Logical dots per inch of the primary screen (96 when there is none).
int ScreenPixelsPerInch();
// Scales a control laid out at designPixelsPerInch, with all its children,
// to the screen's resolution: positions and sizes times ppi / design,
// rounded as MulDiv does. Fonts are in points and follow the screen already.
void ScaleToScreen(QWidget* control, int designPixelsPerInch);
// n pixels designed at 120 dots per inch, on this screen: truncated, never
// rounded up (1 at 96 dots per inch is 0).
int ScaledPixels(int n);
int ScaledPixelsAt(int n, int pixelsPerInch);
// The largest client size a top-level window may take on the screen it is
// on: the screen's available area less the room of a window manager's
// frame and title bar.
QSize ScreenRoom(const QWidget* window);
// The same with an explicit target resolution (tests).
void ChangeScale(QWidget* control, int m, int d);

} // namespace kv
