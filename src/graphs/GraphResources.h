#pragma once
// The small pictures the graphs draw, built in code: the crosshair ("Cursor"),
// drawn with exclusive-or so that white lines invert what lies under them and
// black leaves it unchanged, and the two zoom buttons.
#include <QImage>

namespace kv {

QImage CursorResource();      // 31 x 31, white cross on black
QImage ZoomPlusResource();    // 20 x 20
QImage ZoomMinusResource();   // 20 x 20

} // namespace kv
