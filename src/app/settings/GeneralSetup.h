#pragma once
// What the general settings dialog shows and writes: the data folder, the
// side of the settings column, the start-up setup, hardware triggering,
// the averaging history depth and the process priority.
#include <cstdint>
#include <string>

namespace kv {

class TIniFile;

struct TGeneralSetup {
    std::string DataDir;
    bool SettingsRight = false;
    bool LoadAtStart = false;
    std::string SetupFolder;      // the AutoLoad file's folder
    std::string SetupName;        // its name without folder and extension
    bool AutoStart = false;
    bool HWTrig = true;
    int32_t Depth = 5;            // millions of values per channel, 1..50
    int32_t Priority = 32;        // 32 normal, 128 high, 256 real time

    // Splits a file name into SetupFolder and SetupName (its last four
    // characters, the extension, dropped).
    void SetAutoLoadFile(const std::string& file);
    // SetupFolder + "/" + SetupName + ".KVs".
    std::string AutoLoadFile() const;
    // Writes the dialog's keys; AveDepth only when it differs from shown.
    void Write(TIniFile& ini, const TGeneralSetup& shown) const;
};

// Sets the process priority class as a nice value (best effort: raising
// the priority needs the right to).
void ApplyProcessPriority(int32_t priorityClass);

} // namespace kv
