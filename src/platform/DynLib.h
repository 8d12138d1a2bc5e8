#pragma once
// A shared library bound at run time by its entry-point names, in place of
// LoadLibrary/GetProcAddress. A library that is not there leaves the caller
// without it; nothing is fatal.
#include <string>

namespace kv {

// The file name this platform uses for a library named after its Windows
// file: "spcm32.dll" -> "libspcm32.so" (a name without ".dll" only
// gets the prefix and ".so" when it has no extension).
std::string PlatformLibraryName(const std::string& WindowsName);

class TDynLib {
public:
    TDynLib() = default;
    ~TDynLib();
    TDynLib(const TDynLib&) = delete;
    TDynLib& operator=(const TDynLib&) = delete;

    // Loads the library given by its Windows name. The folders listed in
    // the environment variable KV_LIBRARY_PATH (colon-separated) are tried
    // first, then the system's search path. False when it is not found;
    // Error() then names the library looked for and the loader's reason
    // (of a file that is there but did not load, else where it looked).
    bool Load(const std::string& WindowsName);
    void Unload();
    bool Loaded() const { return Handle != nullptr; }
    // The entry point, or null when the library lacks it.
    void* Proc(const char* Symbol) const;
    template <class F>
    F ProcAs(const char* Symbol) const
    {
        return reinterpret_cast<F>(Proc(Symbol));
    }
    const std::string& Error() const { return LastError; }
    const std::string& Path() const { return LoadedPath; }

private:
    void* Handle = nullptr;
    std::string LastError;
    std::string LoadedPath;
};

} // namespace kv
