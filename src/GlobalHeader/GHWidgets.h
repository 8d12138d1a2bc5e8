#pragma once
// Small pieces the header's forms and field views share.
#include <QColor>
#include <QPixmap>
#include <cstdint>
#include <vector>

class QFrame;
class QScrollArea;
class QSplitter;
class QWidget;

namespace kv {

QColor GHColor(uint32_t bgr);
// The widget's own background in c.
void GHFillWindow(QWidget* w, const QColor& c);
// The same, and its base and button colours: a field's panels and edits.
void GHFill(QWidget* w, const QColor& c);
// A bitmap file as a pixmap whose bottom-left pixel's colour is transparent.
QPixmap GHBitmapPixmap(const std::vector<uint8_t>& bmp);
// The folder list (200 px) beside the scrolling box of containers, the box
// taking the width that is left.
QSplitter* GHListAndBox(QWidget* parent, QFrame*& list, const char* listName, QScrollArea*& box,
                        const char* boxName);

} // namespace kv
