#include "platform/DynLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace kv {

std::string PlatformLibraryName(const std::string& WindowsName)
{
    std::string base = WindowsName;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = base.substr(dot);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".dll") base.resize(dot);
        else if (ext == ".so") return base.rfind("lib", 0) == 0 ? base : "lib" + base;
    }
    if (base.rfind("lib", 0) != 0) base = "lib" + base;
    return base + ".so";
}

TDynLib::~TDynLib()
{
    Unload();
}

bool TDynLib::Load(const std::string& WindowsName)
{
    Unload();
    LastError.clear();
    const std::string file = PlatformLibraryName(WindowsName);
    // A file that is there but does not load says more than the files
    // that are not there.
    std::string there;
    std::string folders;
    if (const char* dirs = std::getenv("KV_LIBRARY_PATH")) {
        std::stringstream ss(dirs);
        std::string dir;
        while (std::getline(ss, dir, ':')) {
            if (dir.empty()) continue;
            folders += (folders.empty() ? "" : ", ") + dir;
            const std::string path = dir + "/" + file;
            if ((Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) {
                LoadedPath = path;
                return true;
            }
            const char* e = ::dlerror();
            if (there.empty() && ::access(path.c_str(), F_OK) == 0) there = e ? e : path + ": cannot be loaded";
        }
    }
    // A bare file name: the system's search path, never the current folder.
    if ((Handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))) {
        LoadedPath = file;
        return true;
    }
    const char* e = ::dlerror();
    std::string why = !there.empty() ? there : (e ? std::string(e) : file + ": cannot be loaded");
    if (there.empty())
        why += folders.empty() ? " (looked on the system's library path)"
                               : " (looked in " + folders + " and on the system's library path)";
    LastError = "Library " + WindowsName + (file != WindowsName ? " (" + file + ")" : std::string()) +
                " not loaded: " + why;
    return false;
}

void TDynLib::Unload()
{
    if (Handle) ::dlclose(Handle);
    Handle = nullptr;
    LoadedPath.clear();
}

void* TDynLib::Proc(const char* Symbol) const
{
    return Handle ? ::dlsym(Handle, Symbol) : nullptr;
}

} // namespace kv
