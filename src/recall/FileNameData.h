#pragma once
// Naming of new data files: one fixed name, or a name built from a start
// name, the date, the time and a running number, in the data folder. Setup
// files keep the rules in the block "FilNam".
#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTime.h"

namespace kv {

class TStream64;

class TFileNameData {
public:
    TFileNameData();

    bool MultiFile = false;
    bool UseDate = false;
    bool UseTime = false;
    bool AutoInc = true;
    std::string DateFormat = "ddmmyyyy";
    std::string TimeFormat = "hhmmss";
    std::string FixedName = "Test";
    std::string StartName = "DATA";
    std::string Folder;
    // The time of storing; local now when unset (tests set a fixed time).
    std::function<TDateTime()> Clock;

    // Copies everything but Folder (and Clock).
    void Assign(const TFileNameData& other);
    // The next data file's name. Errors pass on to the caller.
    std::string MakeFileName() const;
    // The first free running number for prefix in Folder, "0000".."9999".
    std::string NextAutoIncName(const std::string& prefix) const;
    void WriteToAStream(TStream64& s) const;
    // Nothing happens without a stream. A stream without the block keeps
    // the settings and the stream's position.
    // Reports and returns.
    void ReadFromStream(TStream64* s);
    // The same reading with its errors raised to the caller; a failure
    // leaves the settings as they were.
    void ReadBlock(TStream64& s);
};

constexpr const char* kDataFileExtension = ".KVd";
// The patterns the settings dialog offers.
extern const char* const kFileDatePatterns[6];
extern const char* const kFileTimePatterns[4];

// A date or time pattern ("dd", "mm", "yyyy", "hh", "ss"; "mm" is the month
// in a date pattern and the minute in a time pattern) applied to t.
std::string FormatNamePattern(const std::string& pattern, TDateTime t, bool timePattern);

} // namespace kv
