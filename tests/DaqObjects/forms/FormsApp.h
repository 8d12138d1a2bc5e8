#pragma once
// One widget application for the whole test program.
#include <QApplication>
#include "support/TestSupport.h"

namespace kvtest {

inline QApplication* FormsApp() { return kvtest::WidgetApp(); }

} // namespace kvtest
