#pragma once
// Figures of this process that tests read from /proc: threads and memory.
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kvtest {

// Threads of this process (tasks under /proc/self/task).
inline int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The threads of this process that are the program's: Qt's pool threads
// come and go by themselves, and are left out.
inline int OwnThreadCount()
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(e.path() / "comm");
        const std::string name((std::istreambuf_iterator<char>(comm)), std::istreambuf_iterator<char>());
        n += name.rfind("Thread (pooled)", 0) != 0;
    }
    return n;
}

// The sockets this process has open.
inline int SocketCount()
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec))
        n += std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) == 0;
    return n;
}

// A size line of /proc/<process>/status in kB ("VmRSS" resident, "VmHWM"
// its peak), of this process or another one by its pid; -1 when missing.
inline long ProcStatusKb(const char* key, const std::string& process = "self")
{
    std::ifstream f("/proc/" + process + "/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
    return -1;
}

// Starts the resident peak anew at the present size; false when the system
// does not let us.
inline bool ResetPeakRss()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}

} // namespace kvtest
