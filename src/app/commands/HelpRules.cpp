#include "app/commands/HelpRules.h"

#include "app/commands/SetupScreenRules.h"
#include "platform/SysUtils.h"

namespace kv {

std::vector<std::string> ManualPlaces(const std::string& programDir, const std::string& name)
{
    return {AddTrailingBackslash(programDir) + name, AddTrailingBackslash(programDir) + "manuals/" + name};
}

std::string FindManual(const std::string& programDir, const std::string& name)
{
    if (name.empty())
        return {};
    for (const std::string& p : ManualPlaces(programDir, name))
        if (FileExists(p))
            return p;
    return {};
}

std::string ManualMissingText(const std::string& document, const std::string& name,
                              const std::string& doesNotExist)
{
    return document + name + doesNotExist;
}

bool UseManualReader(const std::string& reader, const std::string& manual)
{
    const std::string up = UpperCase(manual);
    return FileExists(reader) && up.size() >= 4 && up.compare(up.size() - 4, 4, ".PDF") == 0;
}

std::string HomePageUrl(const std::string& address)
{
    if (SameText(address.substr(0, 4), "http"))
        return address;
    return "http://" + address;
}

} // namespace kv
