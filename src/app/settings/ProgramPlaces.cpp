/*
 * Finds a writable home for the program's files, reads the command line and appends to the error
 * log. The folder and log functions share one test for write protection that looks at the mode
 * bits as well as the process's rights. Failures come back as notes, problem texts or a TLogResult
 * for the caller to show.
 */
#include "app/settings/ProgramPlaces.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Codec.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

// Like the read-only attribute on Windows: a file or folder
// without any write bit counts as write protected, also for root.
bool WriteProtected(const std::string& path)
{
    struct stat st{};
    // A path that cannot be examined does not count as protected, so callers test separately that
    // it exists or is accessible.
    if (::stat(path.c_str(), &st) != 0) return false;
    // The mode bits are needed beside access, which grants root writing even to a file with mode
    // 0444.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool Writable(const std::string& folder)
{
    // Creating a file in a folder takes the search right as well as the write right, hence X_OK.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0 && !WriteProtected(folder);
}

} // namespace

TProgramFolder ResolveProgramFolder(const std::string& exeFolder)
{
    TProgramFolder r;
    r.Folder = exeFolder;
    while (r.Folder.size() > 1 && r.Folder.back() == '/') r.Folder.pop_back();
    if (Writable(r.Folder)) return r;
    std::string base;
    // A relative XDG_DATA_HOME is ignored, and HOME is tried next.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/share";
    else
        base = "/tmp";
    r.Fallback = true;
    r.Folder = base + "/kestrovan";
    std::error_code ec;
    std::filesystem::create_directories(r.Folder, ec);
    r.Note = "The program folder " + exeFolder + " is not writable: settings, data and logs go to " + r.Folder;
    return r;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine c;
    for (size_t i = 0; i < args.size(); ++i) {
        // Only the copy used for matching is upper-cased; values come from args itself, so file
        // names keep their case.
        const std::string a = UpperCase(args[i]);
        const bool hasNext = i + 1 < args.size();
        if (a == "/M") {
            c.MultiInstance = true;
        } else if (a == "/I" && hasNext) {
            // The value is consumed with its switch, so "/I /M" names a file "/M" and does not set
            // MultiInstance. A last "/I" without a value is ignored.
            c.SettingsFile = args[++i];
        } else if (a == "/S" && hasNext) {
            c.StartSetup = args[++i];
        } else if (a == "/P" && hasNext) {
            int32_t p = 0;
            const std::string v = args[++i];
            if (TryStrToInt(v, p) && p >= 0 && p <= 65535)
                c.RemotePort = p;
            else
                c.Problems.push_back("/P " + v + " is no TCP port (0..65535); the port of the settings is used");
        }
    }
    return c;
}

std::string ErrorLogLine(const std::string& message, TDateTime when)
{
    return "Error: " + CutText(message, kMaxLogMessage) + " Date: " + DateToStr(when) + " Time: " + TimeToStr(when) + "\r\n";
}

TLogResult AppendErrorLog(const std::string& folder, const std::string& message, TDateTime when, int64_t maxBytes)
{
    namespace fs = std::filesystem;
    const std::string file = folder + "/ErrorLog.txt";
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (exists && WriteProtected(file)) return TLogResult::FileReadOnly;
    // The folder's rights matter only when the log must be created; an existing writable log is
    // appended to even in a protected folder.
    if (!exists && !Writable(folder)) return TLogResult::FolderReadOnly;
    // A maxBytes of zero or less turns the rotation off. If the rename fails, the line goes to the
    // old log, which then grows past the limit.
    if (exists && maxBytes > 0 && int64_t(fs::file_size(file, ec)) >= maxBytes && !ec) {
        // Kept as one older generation; the next line starts a new log.
        fs::rename(file, folder + "/ErrorLog.old.txt", ec);
    }
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) return errno == EACCES || errno == EROFS ? TLogResult::FileReadOnly : TLogResult::Failed;
    const std::string line = Utf8ToCp1252(ErrorLogLine(message, when));
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors that appear only when the buffer is flushed.
    return std::fclose(f) == 0 && ok ? TLogResult::Written : TLogResult::Failed;
}

std::string ErrorLogProblemText(TLogResult r)
{
    switch (r) {
    case TLogResult::FileReadOnly: return "!!ERROR!!: Can not write to ErrorLog.txt. File is write protected !";
    case TLogResult::FolderReadOnly: return "!!ERROR!!: Can not create ErrorLog.txt. path is write protected !";
    case TLogResult::Failed: return "!!ERROR!!: Can not write to ErrorLog.txt.";
    case TLogResult::Written: break;
    }
    return {};
}

} // namespace kv
