// The Calc backend against bridges that misbehave (a shell script in place
// of the Python interpreter): replies that are too long or damaged, a
// bridge that never answers or ends at once. Each is a clear error within
// the time limit, and nothing of the bridge is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "CalcTestUtil.h"
#include "ExportObjects/ExcelCalc.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Started as "<interpreter> -I <script> <program folder> ...": the program
// folder names what the fake does.
const char* kFakeBridge = R"(#!/bin/sh
hello() { printf '\013\000\000\000\002\000\000\000ok\001\000\000\0000' >&3; }
case "$3" in
  oversize) printf '\377\377\377\377' >&3; sleep 30 ;;
  damaged) printf '\010\000\000\000\377\000\000\000okok' >&3; sleep 30 ;;
  silent) sleep 30 ;;
  exit) exit 3 ;;
  bad-reply) hello; sleep 0.3; printf '\000\000\000\100' >&3; sleep 30 ;;
  gone) hello; exit 0 ;;
esac
)";

std::vector<fs::path> MyFolders()
{
    std::vector<fs::path> out;
    const std::string mine = "kv-calc-" + std::to_string(::getpid()) + "-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec))
        if (e.path().filename().string().rfind(mine, 0) == 0)
            out.push_back(e.path());
    return out;
}

} // namespace

TEST(CalcBridge, MisbehavingBridgesAreClearErrors)
{
    commtest::ScratchDir dir;
    const std::string fake = dir.File("fake-python");
    std::ofstream(fake) << kFakeBridge;
    fs::permissions(fake, fs::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"oversize", "LibreOffice Calc is not available: The Calc bridge sent a reply of 4294967295 bytes"},
        {"damaged", "LibreOffice Calc is not available: The Calc bridge sent a damaged reply"},
        {"silent", "LibreOffice Calc is not available: LibreOffice Calc did not answer within 2 s"},
        {"exit", "LibreOffice Calc is not available: LibreOffice Calc ended unexpectedly"},
        {"bad-reply", "The Calc bridge sent a reply of 1073741824 bytes"},
        {"gone", "LibreOffice Calc ended unexpectedly"},
    };
    for (const auto& [mode, expect] : cases) {
        SCOPED_TRACE(mode);
        TCalcOptions o;
        o.Python = fake;
        o.ProgramFolder = mode;
        o.StartLimit = std::chrono::milliseconds(2000);
        o.CallLimit = std::chrono::milliseconds(2000);
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        try {
            auto app = CreateCalcApplication(o);
            app->WorkBooks()->Add();
        } catch (const Exception& e) {
            error = e.Message;
        }
        EXPECT_EQ(error, expect);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_TRUE(calctest::ProcessesLeftNaming(fake).empty());
        EXPECT_TRUE(MyFolders().empty());
    }
}
