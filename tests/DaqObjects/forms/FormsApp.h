#pragma once
// One widget application for the whole test program.
#include <QApplication>

namespace kvtest {

inline QApplication* FormsApp()
{
    if (!qApp) {
        static int argc = 1;
        static char arg0[] = "test_daq_forms";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
    return static_cast<QApplication*>(QApplication::instance());
}

} // namespace kvtest
