#pragma once
// The ATI file library (I-DEAS associated time history files) as the ATI
// exporter uses it: exactly the calls it makes, each returning the library's
// int32 result. The library is outside this system; TAtiExport binds it at
// run time through a loader. This platform has no such library: the
// built-in loader reports it missing, and the exporter is then unavailable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv {

// A function header: 744 bytes whose layout belongs to the library, except
// the four user-text slots the exporter fills (offset 80 + 81 x k).
inline constexpr int32_t kAtiHeaderSize = 744;

class TAtiLibrary {
public:
    virtual ~TAtiLibrary() = default;
    virtual int32_t initADFsupport() = 0;
    virtual int32_t GetLun() = 0;
    virtual int32_t OpenATIFile(const char* fileName, int32_t* lun, int32_t mode) = 0;
    virtual int32_t CloseFile(int32_t lun) = 0;
    virtual int32_t initFuHeader(uint8_t* header) = 0;
    virtual int32_t SetFuncType(uint8_t* header, int32_t type) = 0;
    virtual int32_t SetRespCoord(uint8_t* header, const char* coordinate) = 0;
    virtual int32_t SetOrdDataType(uint8_t* header, int32_t type) = 0;
    virtual int32_t SetAbcissaEven(uint8_t* header, int32_t count, int32_t start, float increment) = 0;
    // Writes the first *chunkCount values as the next part of the header's
    // function.
    virtual int32_t WriteTimInc(uint8_t* header, int32_t* fileState, float* values, int32_t* recordNumber,
                                int32_t* chunkCount, int32_t* status) = 0;
};

// Finds and loads the library: none when it is missing (error then holds
// the reason).
using TAtiLibraryLoader = std::function<std::unique_ptr<TAtiLibrary>(std::string& error)>;

// The loader of this platform: no ATI library exists here, so it answers
// none with "Export is not possible. ADFDLL.dll library not found.".
std::unique_ptr<TAtiLibrary> LoadAtiLibrary(std::string& error);

class TAtiExport {
public:
    explicit TAtiExport(TAtiLibraryLoader loader = LoadAtiLibrary);
    ~TAtiExport();
    TAtiExport(const TAtiExport&) = delete;
    TAtiExport& operator=(const TAtiExport&) = delete;

    // Loads the library; on failure Module stays empty and LoadError says why.
    void Initiate();

    // The loaded library (its bound functions), none when loading failed.
    std::unique_ptr<TAtiLibrary> Module;
    std::string LoadError;

private:
    TAtiLibraryLoader loader_;
};

} // namespace kv
