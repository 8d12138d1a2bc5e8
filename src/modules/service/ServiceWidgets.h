#pragma once
// Small helpers of the service forms' views.
#include <QSize>
#include <QString>

#include <cstdint>

#include "platform/widgets/ScaleToScreen.h"

namespace kv {

// A size designed at 120 dots per inch, on this screen.
inline QSize ScaledSize(int w, int h) { return QSize(ScaledPixels(w), ScaledPixels(h)); }

// A colour 0x00BBGGRR as a style-sheet colour.
inline QString TColorName(uint32_t c)
{
    return QString("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QChar('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QChar('0'));
}

} // namespace kv
