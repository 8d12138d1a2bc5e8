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

// The threads of this process that are the program's own: they carry its
// name, where Qt names its threads (the pool's "Thread (pooled)", an open
// file dialog's "QFileInfoGather").
inline int OwnThreadCount()
{
    const auto comm = [](const std::filesystem::path& p) {
        std::ifstream f(p / "comm");
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string name = comm("/proc/self");
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) n += comm(e.path()) == name;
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
