#pragma once
// Helpers of the global header tests: a temporary folder, reports caught
// from the common error reporter, the Python reader, hex dumps and the Qt
// application the widget tests need.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "support/TestSupport.h"
#include "support/PngPath.h"
#include "support/ReportCollector.h"
#include "support/ScratchDir.h"

namespace ghtest {

namespace fs = std::filesystem;

inline std::string Hex(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const kv::TMemoryStream64& m) { return Hex(m.Memory(), size_t(m.Size())); }

inline std::vector<uint8_t> Unhex(const std::string& h)
{
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

inline void Load(kv::TMemoryStream64& m, const std::vector<uint8_t>& b)
{
    m.Clear();
    if (!b.empty()) m.Write(b.data(), int32_t(b.size()));
    m.SetPosition(0);
}

using kvtest::ScratchDir;

using kvtest::ReportCollector;

// Runs tests/<script> on the bytes; returns its output file, or
// "reader failed: ..." with its error output.
inline std::string RunReader(const std::string& script, const kv::TMemoryStream64& m, const std::string& args = "")
{
    return kvtest::RunPythonReader(script, m.Memory(), size_t(m.Size()), args);
}

inline QApplication* App()
{
    return kvtest::WidgetApp();
}

// Where the review pictures go.
inline std::string PngPath(const std::string& name)
{
    return kvtest::PngPath(name + ".png");
}

} // namespace ghtest
