#pragma once
// The last setup files loaded or saved: four numbered entries at the end of
// the setup menu, kept in the settings file's section "Recent file list".
#include <array>
#include <cstdint>
#include <string>

class QAction;

namespace kv {

class TRecentFiles {
public:
    TRecentFiles();

    std::string IniFileName;
    int32_t Count = 0;
    int32_t MaxCount = 4;
    // The menu entries; the main window puts its four into the first places.
    // Entries left null are skipped; Captions holds what each would show.
    std::array<QAction*, 12> MenuItems{};
    std::array<std::string, 12> Captions;
    std::array<std::string, 12> Files;

    // Reports and returns.
    void LoadRecentList();
    // Reports and returns.
    void AddRecentFile(const std::string& fileName);
    // Reports and returns.
    void UpdateRecentMenu();
};

} // namespace kv
