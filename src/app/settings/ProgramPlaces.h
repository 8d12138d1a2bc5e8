#pragma once
// Where the program keeps its files (the program folder), what the command
// line asks for, and the error log.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace kv {

// The program folder: the executable's folder when it is writable, else
// $XDG_DATA_HOME/kestrovan (~/.local/share/kestrovan). Note says which was
// taken and why, once, for the start-up log; empty for the plain case.
struct TProgramFolder {
    std::string Folder;   // no trailing "/"
    bool Fallback = false;
    std::string Note;
};
TProgramFolder ResolveProgramFolder(const std::string& executableFolder);

// The command line after the program name. Switches are compared
// upper-cased; the file name is taken as it stands; a switch given twice
// takes the later value; "/I", "/S" or "/P" as the last parameter are
// ignored.
struct TCommandLine {
    bool MultiInstance = false;     // "/M"
    std::string SettingsFile;       // "/I" name
    std::string StartSetup;         // "/S" name
    int32_t RemotePort = -1;        // "/P" number (0: a free port); -1 none
    std::vector<std::string> Problems;   // a "/P" that is no port
};
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// "ErrorLog.txt" in the program folder: one line per reported error,
// "Error: <message> Date: <date> Time: <time>" and CR LF. A log that reached
// MaxBytes is moved to "ErrorLog.old.txt" (replacing an older one) before
// the line is written.
enum class TLogResult { Written, FileReadOnly, FolderReadOnly, Failed };
constexpr int64_t kErrorLogMaxBytes = 10 * 1024 * 1024;
// The longest part of a message one log line holds (CutText).
constexpr size_t kMaxLogMessage = 4000;
std::string ErrorLogLine(const std::string& message, TDateTime when);
TLogResult AppendErrorLog(const std::string& programFolder, const std::string& message, TDateTime when,
                          int64_t maxBytes = kErrorLogMaxBytes);
// The caption text for a log that could not be written.
std::string ErrorLogProblemText(TLogResult r);

} // namespace kv
