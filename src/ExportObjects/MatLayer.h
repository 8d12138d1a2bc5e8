#pragma once
// The MAT-file interface the MATLAB exporter binds at run time: the calls of
// the MAT-file and array libraries it uses, with their published meaning,
// implemented here on libmatio (version 5 files). The exporter reaches them
// only through the names a TMatLibraryLoader hands out, as it would from the
// two vendor libraries.
#include <cstdint>
#include <string>

namespace kv {
namespace mat {

struct MATFile;
struct mxArray;

enum mxClassID : int32_t {
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT32_CLASS = 12,
};
enum mxComplexity : int32_t { mxREAL = 0, mxCOMPLEX = 1 };

// Only mode "w" (create, or empty an existing file) is offered; nullptr when
// the file cannot be created (errno says why) or for any other mode.
MATFile* matOpen(const char* fileName, const char* mode);
// 0 on success: the file holds what was written (errno says why not:
// ENOSPC on a full disk).
int32_t matClose(MATFile* file);
// Writes the array under the name set on it; 0 on success, 1 for an array
// without a name or a failed write.
int32_t matPutArray(MATFile* file, const mxArray* array);

// A numeric array, elements zeroed. One dimension {n} gives an n x 1 column
// vector. nullptr for a class other than the three above, a complex array,
// a negative dimension or no memory.
mxArray* mxCreateNumericArray(int32_t ndim, const int32_t* dims, mxClassID classId,
                              mxComplexity complexity);
// A character array of blanks with the given dimensions.
mxArray* mxCreateCharArray(int32_t ndim, const int32_t* dims);
// A 1 x n character array holding the UTF-8 text (stored as UTF-16 units).
mxArray* mxCreateString(const char* text);
void mxSetName(mxArray* array, const char* name);
// The address of the first element (nullptr for an empty array).
void* mxGetPr(const mxArray* array);
// Frees an array that was not handed over (the file keeps no reference).
void mxDestroyArray(mxArray* array);

} // namespace mat

// Run-time binding of the two libraries: LoadLibrary answers a handle for a
// library name (nullptr when missing), GetProcAddress a function address for
// a name (nullptr when missing). The built-in loader serves "libmat" and
// "libmx" from the layer above; tests put their own in its place.
class TMatLibraryLoader {
public:
    virtual ~TMatLibraryLoader() = default;
    virtual void* LoadLibrary(const std::string& name) = 0;
    virtual void* GetProcAddress(void* library, const std::string& name) = 0;
    virtual void FreeLibrary(void* library) = 0;
};

// The loader of the layer linked into the program.
TMatLibraryLoader& BuiltInMatLibraries();

// The names the exporter loads.
inline constexpr const char* kLibMatName = "libmat";
inline constexpr const char* kLibMxName = "libmx";

} // namespace kv
