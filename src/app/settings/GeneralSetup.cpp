/*
 * Converts the general settings dialog's values to and from their stored form, and maps a priority
 * class to a Unix nice value.
 */
#include "app/settings/GeneralSetup.h"

#include <cerrno>

#include <sys/resource.h>

#include "platform/IniFile.h"

namespace kv {

void TGeneralSetup::SetAutoLoadFile(const std::string& file)
{
    const size_t k = file.find_last_of("/\\");
    SetupFolder = k == std::string::npos ? std::string() : file.substr(0, k);
    const std::string name = k == std::string::npos ? file : file.substr(k + 1);
    // A name shorter than four characters leaves SetupName empty; otherwise "Test.KVs" gives
    // "Test", whatever the last four characters are.
    SetupName = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string TGeneralSetup::AutoLoadFile() const
{
    return SetupFolder + "/" + SetupName + ".KVs";
}

void TGeneralSetup::Write(TIniFile& ini, const TGeneralSetup& shown) const
{
    ini.WriteString("General", "DataDir", DataDir);
    ini.WriteBool("General", "HWTrig", HWTrig);
    ini.WriteBool("General", "SettingsMenu", SettingsRight);
    ini.WriteBool("AutoLoad", "Enabled", LoadAtStart);
    ini.WriteBool("AutoLoad", "AutoStart", AutoStart);
    ini.WriteString("AutoLoad", "FileName", AutoLoadFile());
    if (Depth != shown.Depth) ini.WriteInteger("General", "AveDepth", Depth);
    ini.WriteInteger("General", "Priority", Priority);
}

void ApplyProcessPriority(int32_t cls)
{
    int nice = 0;
    switch (cls) {
    case 64: nice = 10; break;
    case 128: nice = -5; break;
    case 256: nice = -10; break;
    default: nice = 0; break;
    }
    // getpriority may return -1 as a real nice value, so only errno tells failure, and it must be
    // cleared first. A process already at the wanted value is left alone.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now != nice) ::setpriority(PRIO_PROCESS, 0, nice);
}

} // namespace kv
