#pragma once
// Helpers shared by the container, store and load tests: a scratch folder per
// test, whole-file access, the Python reader and a writer killed mid-run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "support/Python.h"

namespace kvtest {

inline std::string scratchDir(const std::string& tag)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "x") + "_" +
                       (info ? info->name() : "y");
    for (char& c : name)
        if (c == '/')
            c = '_';
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv_" + tag + "_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

template <class T> T getLE(const std::vector<uint8_t>& b, size_t at)
{
    T v{};
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

template <class T> void putLE(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

inline std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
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

// Runs a Python script of tests/Objects with the given arguments; returns its
// exit code.
inline int runPython(const std::string& script, const std::string& args)
{
    return kvtest::RunPython("Objects/" + script, args);
}

// "key value" lines; repeated keys get a running suffix (#1, #2...).
inline std::map<std::string, std::string> readMeta(const std::string& path)
{
    std::map<std::string, std::string> m;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        const auto sp = line.find(' ');
        std::string key = line.substr(0, sp);
        const std::string val = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (m.count(key)) {
            int i = 1;
            while (m.count(key + "#" + std::to_string(i)))
                ++i;
            key += "#" + std::to_string(i);
        }
        m[key] = val;
    }
    return m;
}

// Runs work in a child process that is killed (SIGKILL) where work calls
// the function it is handed, as a writer dies between two writes: nothing
// work holds is closed or destroyed. Call it inside ASSERT_NO_FATAL_FAILURE:
// a failure here ends the test.
template <class Work> void runUntilKilled(Work&& work)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        try {
            work([&] {
                const char ok = 1;
                if (::write(ready[1], &ok, 1) != 1)
                    ::_exit(3);
                for (;;)
                    ::pause();
            });
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(5);   // work returned without waiting to be killed
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace kvtest
