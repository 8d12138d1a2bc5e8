/*
 * Gives each data-model test its own scratch folder and moves records between byte vectors, hex
 * text, files and memory streams. A test writes a stream out with writeFile, runs a Python script
 * on it with runPython and reads the result back, or puts edited bytes into a stream with
 * loadStream.
 */
#pragma once
// Scratch files and the Python checks of the data-model tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Objects/Streams.h"
#include "support/Python.h"
#include "support/Files.h"

namespace modeltest {

// The process id and test name keep parallel runs apart. Call it only while a test runs, since
// current_test_info() is null outside one.
inline std::string scratchPath(const std::string& file)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv_model_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::create_directories(dir);
    return (dir / file).string();
}

inline std::vector<uint8_t> streamBytes(kv::TMemoryStream64& m)
{
    return {m.Memory(), m.Memory() + m.Size()};
}

inline void writeFile(const std::string& path, const void* data, size_t n)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

using kvtest::ReadAll;

// Runs tests/Objects/<script> with args; returns the exit code.
inline int runPython(const std::string& script, const std::string& args)
{
    return kvtest::RunPython("Objects/" + script, args);
}

inline std::string toHex(const std::vector<uint8_t>& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Characters that are not hex digits are skipped even between the two digits of a byte, so "0A
// f-f" gives 10 and 255; an unpaired last digit adds nothing.
inline std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline void loadStream(kv::TMemoryStream64& m, const std::vector<uint8_t>& bytes)
{
    // Clearing first keeps the tail of a longer earlier record out of this one.
    m.Clear();
    if (!bytes.empty())
        m.Write(bytes.data(), int32_t(bytes.size()));
    m.Seek(0, 0);
}

} // namespace modeltest
