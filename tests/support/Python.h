#pragma once
// Running the independent readers and checkers: Python scripts under tests/,
// always with the system's /usr/bin/python3 (CI has no other).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvtest {

// The exit status of a std::system / pclose result; -1 when the command did
// not run or ended on a signal.
inline int ExitStatus(int raw) { return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Runs cmd through the shell; its standard output, the exit status in rc.
inline std::string RunCapture(const std::string& cmd, int& rc)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    rc = ExitStatus(pclose(p));
    return out;
}

// The command line of tests/<script> with args (quoted by the caller).
inline std::string PythonCommand(const std::string& script, const std::string& args)
{
    std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/" + script;
    if (!args.empty()) cmd += " " + args;
    return cmd;
}

// Runs tests/<script> with args; its exit status.
inline int RunPython(const std::string& script, const std::string& args)
{
    return ExitStatus(std::system(PythonCommand(script, args).c_str()));
}

// Runs tests/<script> with args; its output, error output included. A failing
// script fails the test.
inline std::string PythonOutput(const std::string& script, const std::string& args)
{
    int rc = 0;
    std::string out = RunCapture(PythonCommand(script, args) + " 2>&1", rc);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

} // namespace kvtest
