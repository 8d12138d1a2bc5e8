#pragma once
// A control with the object name its handlers and tests find it by.
#include <QString>

namespace kv {

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace kv
