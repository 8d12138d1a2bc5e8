#pragma once
// Helpers for the math channel tests: hex dumps of streams and the
// independent record reader.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Objects/Streams.h"
#include "support/Python.h"

namespace kv::test {

inline std::string Hex(const TMemoryStream64& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (int32_t i = 0; i < s.Size(); ++i) {
        const uint8_t b = s.Memory()[i];
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

inline std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/kv_math_" + std::to_string(::getpid()) + "_" + name;
}

// Runs the Python reader of the record in s; returns its output, or
// "reader failed" with its error output.
inline std::string ReadWithPython(TMemoryStream64& s, const std::string& kind)
{
    const std::string bin = TempPath(kind + ".bin");
    const std::string txt = TempPath(kind + ".txt");
    s.SaveToFile(bin);
    const std::string cmd =
        kvtest::PythonCommand("MathObjects/scpmth_reader.py", bin + " " + kind) + " > " + txt + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream f(txt);
    std::stringstream ss;
    ss << f.rdbuf();
    std::remove(bin.c_str());
    std::remove(txt.c_str());
    return rc == 0 ? ss.str() : "reader failed: " + ss.str();
}

} // namespace kv::test
