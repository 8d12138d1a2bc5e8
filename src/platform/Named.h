#pragma once
// An object with the object name its handlers and tests find it by: the one
// way the tree names its controls (and the few other objects it names, such
// as menu actions). The name is a literal, a QString or a std::string (UTF-8).
#include <QAnyStringView>

namespace kv {

template <class W>
W* Named(W* w, QAnyStringView name)
{
    w->setObjectName(name);
    return w;
}

} // namespace kv
