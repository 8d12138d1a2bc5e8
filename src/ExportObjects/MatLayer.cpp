#include "ExportObjects/MatLayer.h"

#include <matio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace kv {
namespace mat {

struct MATFile {
    mat_t* handle = nullptr;
    std::string name;
    // What the file must hold at least: the header and every array's name
    // and elements (the tags come on top).
    uint64_t leastBytes = 128;
};

struct mxArray {
    std::string name;
    mxClassID classId = mxDOUBLE_CLASS;
    bool isChar = false;
    std::vector<size_t> dims;
    int32_t elementSize = 8;
    size_t count = 0;
    // 8-byte units keep every element type aligned.
    std::vector<uint64_t> storage;
    void* data() { return storage.empty() ? nullptr : storage.data(); }
    const void* data() const { return storage.empty() ? nullptr : storage.data(); }
};

namespace {

// Creates the array with its element storage zeroed; nullptr when the
// element count overflows or memory runs out.
mxArray* MakeArray(std::vector<size_t> dims, int32_t elementSize)
{
    size_t count = 1;
    for (size_t d : dims) {
        if (d != 0 && count > std::numeric_limits<size_t>::max() / d)
            return nullptr;
        count *= d;
    }
    if (count > std::numeric_limits<size_t>::max() / 16)
        return nullptr;
    try {
        auto* a = new mxArray;
        a->dims = std::move(dims);
        a->elementSize = elementSize;
        a->count = count;
        a->storage.assign((count * size_t(elementSize) + 7) / 8, 0);
        return a;
    } catch (const std::bad_alloc&) {
        // The library's way of saying no memory; the exporter reports it.
        return nullptr;
    }
}

// MATLAB's rule: fewer than two dimensions are padded with 1.
bool Dims(int32_t ndim, const int32_t* dims, std::vector<size_t>& out)
{
    if (ndim < 0 || (ndim > 0 && dims == nullptr))
        return false;
    for (int32_t i = 0; i < ndim; ++i) {
        if (dims[i] < 0)
            return false;
        out.push_back(size_t(dims[i]));
    }
    while (out.size() < 2)
        out.push_back(1);
    return true;
}

// UTF-8 to UTF-16 code units; characters beyond the basic plane become '?'
// (MATLAB characters are single units); invalid bytes are taken as Latin-1.
std::vector<uint16_t> Utf8ToUnits(const char* s)
{
    std::vector<uint16_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned c = *p;
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            extra = -1;
        if (extra > 0) {
            unsigned cp = c & (0x3F >> extra);
            int i = 1;
            for (; i <= extra; ++i) {
                if ((p[i] & 0xC0) != 0x80)
                    break;
                cp = (cp << 6) | (p[i] & 0x3F);
            }
            if (i > extra) {
                out.push_back(cp > 0xFFFF ? uint16_t('?') : uint16_t(cp));
                p += extra + 1;
                continue;
            }
        }
        out.push_back(uint16_t(c));
        ++p;
    }
    return out;
}

} // namespace

MATFile* matOpen(const char* fileName, const char* mode)
{
    if (fileName == nullptr || mode == nullptr || std::strcmp(mode, "w") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // Created here first, so that a failure leaves the system's reason in
    // errno (libmatio's own checks may overwrite it).
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    ::close(fd);
    mat_t* m = Mat_CreateVer(fileName, nullptr, MAT_FT_MAT5);
    if (m == nullptr)
        return nullptr;
    auto* f = new MATFile;
    f->handle = m;
    f->name = fileName;
    return f;
}

int32_t matClose(MATFile* file)
{
    if (file == nullptr)
        return 1;
    int r = Mat_Close(file->handle);
    // libmatio reports neither a failed write nor a failed close (a full
    // disk leaves an empty file behind a success): the file must hold at
    // least what was written into it.
    struct stat st {};
    if (r == 0 && (::stat(file->name.c_str(), &st) != 0 || uint64_t(st.st_size) < file->leastBytes)) {
        struct statvfs vfs {};
        const std::string folder = file->name.substr(0, file->name.find_last_of('/') + 1);
        errno = ::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 && vfs.f_bavail == 0 ? ENOSPC : EIO;
        r = 1;
    }
    delete file;
    return r == 0 ? 0 : 1;
}

int32_t matPutArray(MATFile* file, const mxArray* array)
{
    if (file == nullptr || array == nullptr || array->name.empty())
        return 1;
    matio_classes cls = MAT_C_DOUBLE;
    matio_types type = MAT_T_DOUBLE;
    if (array->isChar) {
        cls = MAT_C_CHAR;
        type = MAT_T_UTF16;
    } else if (array->classId == mxSINGLE_CLASS) {
        cls = MAT_C_SINGLE;
        type = MAT_T_SINGLE;
    } else if (array->classId == mxINT32_CLASS) {
        cls = MAT_C_INT32;
        type = MAT_T_INT32;
    }
    std::vector<size_t> dims = array->dims;
    // The variable borrows the array's elements; freeing it leaves them.
    matvar_t* v = Mat_VarCreate(array->name.c_str(), cls, type, int(dims.size()), dims.data(),
                                const_cast<void*>(array->data()), MAT_F_DONT_COPY_DATA);
    if (v == nullptr)
        return 1;
    const int r = Mat_VarWrite(file->handle, v, MAT_COMPRESSION_NONE);
    Mat_VarFree(v);
    file->leastBytes += array->name.size() + uint64_t(array->count) * uint64_t(array->elementSize);
    return r == 0 ? 0 : 1;
}

mxArray* mxCreateNumericArray(int32_t ndim, const int32_t* dims, mxClassID classId,
                              mxComplexity complexity)
{
    if (complexity != mxREAL)
        return nullptr;
    int32_t size = 0;
    switch (classId) {
    case mxDOUBLE_CLASS: size = 8; break;
    case mxSINGLE_CLASS: size = 4; break;
    case mxINT32_CLASS: size = 4; break;
    default: return nullptr;
    }
    std::vector<size_t> d;
    if (!Dims(ndim, dims, d))
        return nullptr;
    mxArray* a = MakeArray(std::move(d), size);
    if (a != nullptr)
        a->classId = classId;
    return a;
}

mxArray* mxCreateCharArray(int32_t ndim, const int32_t* dims)
{
    std::vector<size_t> d;
    if (!Dims(ndim, dims, d))
        return nullptr;
    mxArray* a = MakeArray(std::move(d), 2);
    if (a == nullptr)
        return nullptr;
    a->isChar = true;
    auto* u = static_cast<uint16_t*>(a->data());
    for (size_t i = 0; i < a->count; ++i)
        u[i] = ' ';
    return a;
}

mxArray* mxCreateString(const char* text)
{
    const std::vector<uint16_t> units = Utf8ToUnits(text ? text : "");
    mxArray* a = MakeArray({1, units.size()}, 2);
    if (a == nullptr)
        return nullptr;
    a->isChar = true;
    if (!units.empty())
        std::memcpy(a->data(), units.data(), units.size() * 2);
    return a;
}

void mxSetName(mxArray* array, const char* name)
{
    if (array != nullptr)
        array->name = name ? name : "";
}

void* mxGetPr(const mxArray* array)
{
    return array ? const_cast<mxArray*>(array)->data() : nullptr;
}

void mxDestroyArray(mxArray* array) { delete array; }

} // namespace mat

namespace {

struct TMatSymbol {
    const char* name;
    void* address;
};

const TMatSymbol kLibMat[] = {
    {"matOpen", reinterpret_cast<void*>(&mat::matOpen)},
    {"matClose", reinterpret_cast<void*>(&mat::matClose)},
    {"matPutArray", reinterpret_cast<void*>(&mat::matPutArray)},
};
const TMatSymbol kLibMx[] = {
    {"mxCreateNumericArray", reinterpret_cast<void*>(&mat::mxCreateNumericArray)},
    {"mxCreateCharArray", reinterpret_cast<void*>(&mat::mxCreateCharArray)},
    {"mxCreateString", reinterpret_cast<void*>(&mat::mxCreateString)},
    {"mxSetName", reinterpret_cast<void*>(&mat::mxSetName)},
    {"mxGetPr", reinterpret_cast<void*>(&mat::mxGetPr)},
    {"mxDestroyArray", reinterpret_cast<void*>(&mat::mxDestroyArray)},
};

class TBuiltInMatLibraries final : public TMatLibraryLoader {
public:
    void* LoadLibrary(const std::string& name) override
    {
        if (name == kLibMatName)
            return const_cast<TMatSymbol*>(kLibMat);
        if (name == kLibMxName)
            return const_cast<TMatSymbol*>(kLibMx);
        return nullptr;
    }
    void* GetProcAddress(void* library, const std::string& name) override
    {
        const TMatSymbol* begin = nullptr;
        size_t n = 0;
        if (library == kLibMat) {
            begin = kLibMat;
            n = std::size(kLibMat);
        } else if (library == kLibMx) {
            begin = kLibMx;
            n = std::size(kLibMx);
        }
        for (size_t i = 0; i < n; ++i)
            if (name == begin[i].name)
                return begin[i].address;
        return nullptr;
    }
    void FreeLibrary(void*) override {}
};

} // namespace

TMatLibraryLoader& BuiltInMatLibraries()
{
    static TBuiltInMatLibraries loader;
    return loader;
}

} // namespace kv
