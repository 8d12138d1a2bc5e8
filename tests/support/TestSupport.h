#pragma once
// Helpers several test programs share: one widget application per program,
// and running an independent Python reader over bytes our code wrote.
#include <QApplication>

#include "support/PngPath.h"
#include "support/Python.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kvtest {

// The program's one widget application, made on first use and kept to the
// end of the process (destroying it after Qt's own globals have gone crashes
// at exit); off-screen unless the environment names a platform.
inline QApplication* WidgetApp()
{
    if (!qApp) {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "kv_test";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
    return static_cast<QApplication*>(QApplication::instance());
}

// Runs tests/<script> <bytes file> <output file> [args]; returns the output
// file, or "reader failed: " and the script's error output.
inline std::string RunPythonReader(const std::string& script, const void* data, size_t size,
                                   const std::string& args = "")
{
    const ScratchDir dir("reader");
    const std::string bin = dir.File("in.bin"), txt = dir.File("out.txt"), err = dir.File("err.txt");
    {
        std::ofstream f(bin, std::ios::binary);
        f.write(static_cast<const char*>(data), std::streamsize(size));
    }
    std::string line = bin + " " + txt;
    if (!args.empty()) line += " " + args;
    const int rc = RunPython(script, line + " 2> " + err);
    std::ifstream f(rc == 0 ? txt : err);
    std::stringstream ss;
    ss << f.rdbuf();
    return rc == 0 ? ss.str() : "reader failed: " + ss.str();
}

} // namespace kvtest
