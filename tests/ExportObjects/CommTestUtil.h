#pragma once
// Helpers of the framework, text and sibling-file tests: a scratch folder,
// file contents, the Python readers and a collector of reported errors.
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

namespace commtest {

using kvtest::ScratchDir;

using kvtest::ReadAll;

// Runs tests/ExportObjects/<script> with the arguments; its output, stderr
// included. A failing script fails the test.
inline std::string Python(const std::string& script, const std::string& args)
{
    return kvtest::PythonOutput("ExportObjects/" + script, args);
}

} // namespace commtest
