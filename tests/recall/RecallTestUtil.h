#pragma once
// Helpers of the recall tests: a temporary folder, hex dumps, the Python
// reader, caught reports and the Qt application of the dialog tests.
#include <QApplication>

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
#include "support/ReportCollector.h"
#include "support/ScratchDir.h"

namespace rtest {

namespace fs = std::filesystem;

inline std::string Hex(const kv::TMemoryStream64& m)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int32_t i = 0; i < m.Size(); ++i) {
        s += d[m.Memory()[i] >> 4];
        s += d[m.Memory()[i] & 15];
    }
    return s;
}

inline void LoadHex(kv::TMemoryStream64& m, const std::string& h)
{
    m.Clear();
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        const uint8_t b = uint8_t(std::stoi(h.substr(i, 2), nullptr, 16));
        m.Write(&b, 1);
    }
    m.SetPosition(0);
}

using kvtest::ScratchDir;

using kvtest::ReportCollector;

inline std::string RunReader(const std::string& script, const kv::TMemoryStream64& m)
{
    return kvtest::RunPythonReader(script, m.Memory(), size_t(m.Size()));
}

inline QApplication* App()
{
    return kvtest::WidgetApp();
}

// Review pictures go to KV_PNG_DIR, else into the build tree (the tests run
// there), never a shared folder.
inline std::string PngPath(const std::string& name)
{
    const char* d = std::getenv("KV_PNG_DIR");
    return std::string(d ? d : ".") + "/" + name + ".png";
}

} // namespace rtest
