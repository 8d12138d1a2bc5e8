/*
 * Loads the card library at run time and gives the driver plain functions to call it through.
 * SpcmLoad and SpcmUnload count their users in the shared table gLib: the first successful load
 * binds the entry points, and the unload that brings the count to zero clears them. The wrappers
 * check their entry before the call, and all but SpcmOpen throw when it is unbound. The version
 * query works apart from this, on the library's file name.
 */
#include "DaqObjects/SpectrumM2iCns.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/DynLib.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

// The position in this list is the index that SpcmLoad passes to bind and that picks from
// kBindLines, so all three have to change together. SpcmExportName strips the decoration before
// the lookup.
const char* const kSpcmExports[kSpcmExportCount] = {
    "_spcm_hOpen@4",
    "_spcm_vClose@4",
    "_spcm_dwGetErrorInfo_i32@16",
    "_spcm_dwSetParam_i32@12",
    "_spcm_dwSetParam_i64@16",
    "_spcm_dwGetParam_i32@12",
    "_spcm_dwGetParam_i64@12",
    "_spcm_dwDefTransfer_i64@36",
    "_spcm_dwInvalidateBuf@8",
};

namespace {

TSpcmLibrary gLib;
// Owns the loaded library; gLib.LibHandle only points to it.
std::unique_ptr<TDynLib> gDynLib;
std::string gLoadError;

// The lines the unit's assertions name (one per entry, then the unload).
constexpr int kBindLines[kSpcmExportCount] = {1856, 1859, 1862, 1865, 1868, 1871, 1874, 1877, 1880};
constexpr int kUnloadLine = 1893;

// The number is a fixed label for the message, not the line that threw.
[[noreturn]] void assertFailed(int line)
{
    throw EAssertionFailed(Format("Assertion failure (DaqObjects/SpectrumM2iCns.cpp, line %d)", {line}));
}

// Needs gDynLib to be set. A missing entry throws and leaves the ones after it null, which is the
// case the checks in the wrappers catch.
template <class F>
void bind(F& entry, int i)
{
    entry = gDynLib->ProcAs<F>(SpcmExportName(kSpcmExports[i]).c_str());
    gLib.LibHandle = gDynLib.get();
    if (!entry) assertFailed(kBindLines[i]);
}

[[noreturn]] void unbound(const char* what)
{
    throw Exception(std::string("M2i library entry point not bound: ") + what);
}

// Held in 64 bits, so it stays a positive 4294967295 and does not turn into -1.
constexpr int64_t kNoVersion = 0xFFFFFFFFll;

// The file the library would be loaded from: a folder of KV_LIBRARY_PATH,
// else what the system's loader finds.
std::string findLibraryFile()
{
    const std::string file = PlatformLibraryName(kSpcmLibraryName);
    if (const char* dirs = std::getenv("KV_LIBRARY_PATH")) {
        std::stringstream ss(dirs);
        std::string dir;
        while (std::getline(ss, dir, ':')) {
            // An empty entry, as in "a::b", is skipped; otherwise it would search the root folder.
            if (dir.empty()) continue;
            const std::string path = dir + "/" + file;
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
        }
    }
    // The system's search path: only the loader knows where it looks, so ask
    // it (and let go again).
    std::string found;
    if (void* h = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        link_map* map = nullptr;
        // The name belongs to the loader's record of the open library, so it is copied before
        // dlclose.
        if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) found = map->l_name;
        ::dlclose(h);
    }
    return found;
}

} // namespace

// Turns "_spcm_hOpen@4" into "spcm_hOpen": one leading underscore and everything from the last @
// are dropped. Null gives an empty string.
std::string SpcmExportName(const char* WindowsName)
{
    std::string s = WindowsName ? WindowsName : "";
    if (!s.empty() && s[0] == '_') s.erase(0, 1);
    const size_t at = s.rfind('@');
    if (at != std::string::npos) s.resize(at);
    return s;
}

const TSpcmLibrary& Spcm() { return gLib; }

const std::string& SpcmLoadError() { return gLoadError; }

// A failed load does not throw: it keeps the loader's text for SpcmLoadError and does not raise
// the count. Once loaded, further calls only count up, and each of them needs its own SpcmUnload.
void SpcmLoad()
{
    if (gLib.Loaded == 1) {
        ++gLib.RefCount;
        return;
    }
    // Kept local until the load succeeds, so a failure leaves gDynLib as it was.
    auto lib = std::make_unique<TDynLib>();
    if (!lib->Load(kSpcmLibraryName)) {
        gLib.Loaded = 0;
        gLoadError = lib->Error();
        return;
    }
    gLoadError.clear();
    gDynLib = std::move(lib);
    gLib.LibHandle = gDynLib.get();
    gLib.Loaded = 1;
    ++gLib.RefCount;
    bind(gLib.spcm_hOpen, 0);
    bind(gLib.spcm_vClose, 1);
    bind(gLib.spcm_dwGetErrorInfo_i32, 2);
    bind(gLib.spcm_dwSetParam_i32, 3);
    bind(gLib.spcm_dwSetParam_i64, 4);
    bind(gLib.spcm_dwGetParam_i32, 5);
    bind(gLib.spcm_dwGetParam_i64, 6);
    bind(gLib.spcm_dwDefTransfer_i64, 7);
    bind(gLib.spcm_dwInvalidateBuf, 8);
}

void SpcmUnload()
{
    if (gLib.Loaded != 1) return;
    if (!(gLib.RefCount >= 1)) assertFailed(kUnloadLine);
    --gLib.RefCount;
    if (gLib.RefCount == 0) {
        // Unbound first: nothing may call into a library that is gone.
        const int32_t refs = gLib.RefCount;
        // Assigning a fresh table clears every entry point in one step; the count is carried
        // across.
        gLib = TSpcmLibrary{};
        gLib.RefCount = refs;
        gDynLib.reset();
        gLib.Loaded = 0;
        gLib.LibHandle = nullptr;
    }
}

// Packs the first two numbers after ".so." as high and low 16 bits: "libx.so.4.12.3" gives 4 x
// 65536 + 12 = 262156. Further parts are not used but must still be digits. A name without ".so."
// has no version.
int64_t SpcmVersionFromFileName(const std::string& FileName)
{
    const std::string base = std::filesystem::path(FileName).filename().string();
    const size_t so = base.find(".so.");
    if (so == std::string::npos) return kNoVersion;
    std::stringstream ss(base.substr(so + 4));
    std::string part;
    int64_t parts[2] = {0, 0};
    int n = 0;
    while (std::getline(ss, part, '.')) {
        // Five digits at most, so stoll cannot overflow; the 16-bit limit is checked after the
        // loop.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            return kNoVersion;
        if (n < 2) parts[n] = std::stoll(part);
        ++n;
    }
    if (n == 0 || parts[0] > 0xFFFF || parts[1] > 0xFFFF) return kNoVersion;
    return (parts[0] << 16) | parts[1];
}

int64_t SpcmLibraryVersion()
{
    const std::string file = findLibraryFile();
    if (file.empty()) return kNoVersion;
    std::error_code ec;
    // Follows symbolic links, since the plain library name is often a link to the file that
    // carries the version. If that fails, the name as found is used.
    const std::filesystem::path real = std::filesystem::canonical(file, ec);
    return SpcmVersionFromFileName(ec ? file : real.string());
}

// Returns null where the other wrappers throw, so a caller can treat a library that is not loaded
// like a device that did not open.
TSpcmHandle SpcmOpen(const std::string& DeviceName)
{
    // An unbound library opens no device.
    if (!gLib.spcm_hOpen) return nullptr;
    return gLib.spcm_hOpen(DeviceName.c_str());
}

void SpcmClose(TSpcmHandle Handle)
{
    // Tested before the entry point, so closing a null handle works even with no library loaded.
    if (!Handle) return;
    if (!gLib.spcm_vClose) unbound("spcm_vClose");
    gLib.spcm_vClose(Handle);
}

uint32_t SpcmGetErrorInfo(TSpcmHandle Handle, uint32_t& Register, int32_t& Value, char* Text)
{
    if (!gLib.spcm_dwGetErrorInfo_i32) unbound("spcm_dwGetErrorInfo_i32");
    return gLib.spcm_dwGetErrorInfo_i32(Handle, &Register, &Value, Text);
}

// Returns the library's result as it is; the caller has to check it, as the card's Set32 does
// through Err.
uint32_t SpcmSetParam32(TSpcmHandle Handle, int32_t Register, int32_t Value)
{
    if (!gLib.spcm_dwSetParam_i32) unbound("spcm_dwSetParam_i32");
    return gLib.spcm_dwSetParam_i32(Handle, Register, Value);
}

uint32_t SpcmSetParam64(TSpcmHandle Handle, int32_t Register, int64_t Value)
{
    if (!gLib.spcm_dwSetParam_i64) unbound("spcm_dwSetParam_i64");
    return gLib.spcm_dwSetParam_i64(Handle, Register, Value);
}

uint32_t SpcmGetParam32(TSpcmHandle Handle, int32_t Register, int32_t& Value)
{
    if (!gLib.spcm_dwGetParam_i32) unbound("spcm_dwGetParam_i32");
    return gLib.spcm_dwGetParam_i32(Handle, Register, &Value);
}

uint32_t SpcmGetParam64(TSpcmHandle Handle, int32_t Register, int64_t& Value)
{
    if (!gLib.spcm_dwGetParam_i64) unbound("spcm_dwGetParam_i64");
    return gLib.spcm_dwGetParam_i64(Handle, Register, &Value);
}

// Hands the buffer pointer on without copying or owning the memory, which stays the caller's.
uint32_t SpcmDefTransfer(TSpcmHandle Handle, uint32_t BufferType, uint32_t Direction, uint32_t NotifySize,
                         void* Buffer, uint64_t BoardOffset, uint64_t Length)
{
    if (!gLib.spcm_dwDefTransfer_i64) unbound("spcm_dwDefTransfer_i64");
    return gLib.spcm_dwDefTransfer_i64(Handle, BufferType, Direction, NotifySize, Buffer, BoardOffset, Length);
}

} // namespace kv
