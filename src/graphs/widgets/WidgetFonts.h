#pragma once
// The face the step buttons and channel panels draw their texts in.
#include <QFont>

namespace kv {

inline QFont Arial(int points, bool bold)
{
    QFont f("Arial");
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

} // namespace kv
