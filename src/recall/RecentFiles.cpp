/*
 * Keeps file names newest first and carries them between memory, an ini section and menu entries.
 * Loading fills Files from the ini, adding puts a name in front and writes the list back, and the
 * menu update builds captions from Files. Neither loading nor adding touches the menu, so
 * UpdateRecentMenu has to follow them.
 */
#include "recall/RecentFiles.h"

#include <QAction>
#include <algorithm>
#include <filesystem>

#include "Objects/Utils.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr const char* kSection = "Recent file list";

// The list has 12 places; MaxCount may not name more.
int32_t Used(int32_t maxCount) { return std::clamp(maxCount, 0, 12); }

} // namespace

TRecentFiles::TRecentFiles() = default;

void TRecentFiles::LoadRecentList()
{
    Guarded("RecentFiles.LoadRecentList", [&] {
        if (IniFileName.empty()) return;
        Files.fill(std::string());
        Count = 0;
        TIniFile ini(IniFileName);
        for (int32_t i = 1; i <= Used(MaxCount); ++i) {
            // A name whose file is gone is dropped and later ones move up: with File1 missing and
            // File2 present, File2 lands in Files[0] and Count is 1.
            const std::string name = ini.ReadString(kSection, "File" + IntToStr(i), "");
            std::error_code ec;
            if (!name.empty() && std::filesystem::exists(std::filesystem::path(name), ec)) Files[size_t(Count++)] = name;
        }
    });
}

void TRecentFiles::AddRecentFile(const std::string& fileName)
{
    Guarded("RecentFiles.AddRecentFile", [&] {
        const int32_t max = Used(MaxCount);
        // The last match counts; a new name pushes the others down. The
        // shift stays inside the list's 12 places.
        int32_t p = std::min(max, 11);
        for (int32_t i = 0; i < max; ++i)
            if (Files[size_t(i)] == fileName) p = i;
        // With max 4, a new name has p at 4, so the oldest slides to index 4, past the four that
        // are saved.
        for (int32_t j = p; j >= 1; --j) Files[size_t(j)] = Files[size_t(j - 1)];
        Files[0] = fileName;
        if (IniFileName.empty()) return;
        TIniFile ini(IniFileName);
        for (int32_t i = 0; i < max; ++i) ini.WriteString(kSection, "File" + IntToStr(i + 1), Files[size_t(i)]);
    });
}

void TRecentFiles::UpdateRecentMenu()
{
    Guarded("RecentFiles.UpdateRecentMenu", [&] {
        for (int32_t i = 0; i < Used(MaxCount); ++i) {
            std::string name = Files[size_t(i)];
            const size_t k = name.find_last_of("/\\");
            if (k != std::string::npos) name = name.substr(k + 1);
            // Drops the last four characters, so "test.ini" shows as "test"; a shorter name leaves
            // just the number.
            name = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
            Captions[size_t(i)] = "&" + IntToStr(i + 1) + " " + name;
            if (QAction* a = MenuItems[size_t(i)]) {
                a->setText(QString::fromStdString(Captions[size_t(i)]));
                a->setVisible(true);
            }
        }
    });
}

} // namespace kv
