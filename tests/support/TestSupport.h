#pragma once
// Helpers several test programs share: one widget application per program,
// and running an independent Python reader over bytes our code wrote.
#include <QApplication>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kvtest {

// The program's one widget application, made on first use and kept to the
// end of the process.
inline QApplication* WidgetApp()
{
    if (!qApp) {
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
    const std::string base = "/tmp/kv_reader_" + std::to_string(::getpid());
    const std::string bin = base + ".bin", txt = base + ".txt", err = base + ".err";
    {
        std::ofstream f(bin, std::ios::binary);
        f.write(static_cast<const char*>(data), std::streamsize(size));
    }
    std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/" + script + " " + bin + " " + txt;
    if (!args.empty()) cmd += " " + args;
    cmd += " 2> " + err;
    const int rc = std::system(cmd.c_str());
    std::ifstream f(rc == 0 ? txt : err);
    std::stringstream ss;
    ss << f.rdbuf();
    std::remove(bin.c_str());
    std::remove(txt.c_str());
    std::remove(err.c_str());
    return rc == 0 ? ss.str() : "reader failed: " + ss.str();
}

// Where review pictures go: $KV_PNG_DIR, else "png" in the test's working
// folder (the build tree).
inline std::string PngPath(const std::string& name)
{
    const char* d = std::getenv("KV_PNG_DIR");
    const std::filesystem::path dir = d && *d ? std::filesystem::path(d) : std::filesystem::current_path() / "png";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace kvtest
