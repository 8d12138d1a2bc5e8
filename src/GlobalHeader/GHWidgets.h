#pragma once
// Small pieces the header's designer and fill-in forms share.
#include <QColor>
#include <cstdint>

class QFrame;
class QScrollArea;
class QSplitter;
class QWidget;

namespace kv {

QColor GHColor(uint32_t bgr);
// The widget's own background in c.
void GHFillWindow(QWidget* w, const QColor& c);
// The folder list (200 px) beside the scrolling box of containers, the box
// taking the width that is left.
QSplitter* GHListAndBox(QWidget* parent, QFrame*& list, const char* listName, QScrollArea*& box,
                        const char* boxName);

} // namespace kv
