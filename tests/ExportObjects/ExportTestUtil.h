#pragma once
// Shared helpers of the exporter tests: a scratch folder, file contents,
// the Python readers, and a collector of the errors the exporters report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Objects/Utils.h"
#include "support/ReportCollector.h"
#include "support/ScratchDir.h"
#include "support/Python.h"
#include "support/Files.h"

namespace kv::test {

using kvtest::ScratchDir;

using kvtest::ReadAll;

using kvtest::RunCapture;

inline std::string Python(const std::string& script, const std::string& args)
{
    return kvtest::PythonOutput("ExportObjects/" + script, args);
}

inline std::vector<std::string> SplitLines(const std::string& s, const std::string& eol = "\r\n")
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t e = s.find(eol, pos);
        if (e == std::string::npos) {
            out.push_back(s.substr(pos));
            break;
        }
        out.push_back(s.substr(pos, e - pos));
        pos = e + eol.size();
    }
    return out;
}

using kvtest::ReportCollector;

} // namespace kv::test
