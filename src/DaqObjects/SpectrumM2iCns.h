#pragma once
// The M2i card library, bound at run time once for the whole process: nine
// entry points looked up by name and a count of the drivers that use it, so
// the library stays loaded while any M2i driver exists. A missing library is
// no error: the entry points stay unbound and no device opens.
//
// On this platform the library is "libspcm_win32.so" (the Windows file name
// mapped by TDynLib) and its exports carry the plain C names: the stdcall
// decorations of the Windows exports ("_spcm_hOpen@4") are dropped, since
// x86-64 Linux has one calling convention and no decorations.
#include <cstdint>
#include <string>

namespace kv {

using TSpcmHandle = void*;

using TSpcmOpen = TSpcmHandle (*)(const char* DeviceName);
using TSpcmClose = void (*)(TSpcmHandle Handle);
using TSpcmGetErrorInfo = uint32_t (*)(TSpcmHandle Handle, uint32_t* Register, int32_t* Value, char* Text);
using TSpcmSetParam32 = uint32_t (*)(TSpcmHandle Handle, int32_t Register, int32_t Value);
using TSpcmSetParam64 = uint32_t (*)(TSpcmHandle Handle, int32_t Register, int64_t Value);
using TSpcmGetParam32 = uint32_t (*)(TSpcmHandle Handle, int32_t Register, int32_t* Value);
using TSpcmGetParam64 = uint32_t (*)(TSpcmHandle Handle, int32_t Register, int64_t* Value);
using TSpcmDefTransfer = uint32_t (*)(TSpcmHandle Handle, uint32_t BufferType, uint32_t Direction,
                                      uint32_t NotifySize, void* Buffer, uint64_t BoardOffset, uint64_t Length);
using TSpcmInvalidateBuf = uint32_t (*)(TSpcmHandle Handle, uint32_t BufferType);

// The library by its Windows name; the loader maps it to this platform's.
constexpr const char* kSpcmLibraryName = "spcm_win32.dll";
// The text buffer of the error information.
constexpr int kSpcmErrorTextSize = 256;

// The nine exports, in lookup order, under their Windows names.
constexpr int kSpcmExportCount = 9;
extern const char* const kSpcmExports[kSpcmExportCount];
// The name looked up on this platform: "_spcm_hOpen@4" -> "spcm_hOpen".
std::string SpcmExportName(const char* WindowsName);

// Process-wide state (main thread only).
struct TSpcmLibrary {
    uint8_t Loaded = 0;
    int32_t RefCount = 0;
    void* LibHandle = nullptr;   // the TDynLib while loaded
    TSpcmOpen spcm_hOpen = nullptr;
    TSpcmClose spcm_vClose = nullptr;
    TSpcmGetErrorInfo spcm_dwGetErrorInfo_i32 = nullptr;
    TSpcmSetParam32 spcm_dwSetParam_i32 = nullptr;
    TSpcmSetParam64 spcm_dwSetParam_i64 = nullptr;
    TSpcmGetParam32 spcm_dwGetParam_i32 = nullptr;
    TSpcmGetParam64 spcm_dwGetParam_i64 = nullptr;
    TSpcmDefTransfer spcm_dwDefTransfer_i64 = nullptr;
    TSpcmInvalidateBuf spcm_dwInvalidateBuf = nullptr;
};
const TSpcmLibrary& Spcm();

// Loads the library on the first call and counts every call that finds it
// loaded. A library that is not there counts nothing. A library that lacks
// an export fails the assertion of that entry (the entries before it stay
// bound, the library stays loaded and counted).
void SpcmLoad();
// Why the last SpcmLoad found no library (the library looked for and the
// loader's reason); empty after a load that succeeded.
const std::string& SpcmLoadError();
// Undoes one counted SpcmLoad; the last one frees the library. Does nothing
// while the library is not loaded.
void SpcmUnload();

// The file version of the library: the most significant half of its version
// (major << 16 | minor), or 0xFFFFFFFF when the file or its version cannot
// be found. A Linux library carries its version in its file name, so the
// version is read from the name the library file resolves to
// ("libspcm_win32.so.4.12.0" -> 4.12).
int64_t SpcmLibraryVersion();
// The version part of such a file name; 0xFFFFFFFF when it has none.
int64_t SpcmVersionFromFileName(const std::string& FileName);

// The entry points, checked: an unbound one (library missing or lacking the
// export) opens nothing and raises for every other call instead of jumping
// through a null pointer.
TSpcmHandle SpcmOpen(const std::string& DeviceName);
void SpcmClose(TSpcmHandle Handle);
uint32_t SpcmGetErrorInfo(TSpcmHandle Handle, uint32_t& Register, int32_t& Value, char* Text);
uint32_t SpcmSetParam32(TSpcmHandle Handle, int32_t Register, int32_t Value);
uint32_t SpcmSetParam64(TSpcmHandle Handle, int32_t Register, int64_t Value);
uint32_t SpcmGetParam32(TSpcmHandle Handle, int32_t Register, int32_t& Value);
uint32_t SpcmGetParam64(TSpcmHandle Handle, int32_t Register, int64_t& Value);
uint32_t SpcmDefTransfer(TSpcmHandle Handle, uint32_t BufferType, uint32_t Direction, uint32_t NotifySize,
                         void* Buffer, uint64_t BoardOffset, uint64_t Length);

} // namespace kv
