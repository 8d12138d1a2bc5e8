/*
 * Collects a recording in memory as one single-precision column vector per field and writes the
 * vectors to a MAT-file when the export ends. LibrariesAvailable must succeed first, because each
 * later step calls through the pointers it binds in fn_. StartExport opens the file and writes the
 * information variables at once; each field announced for a folder then adds a vector to Arrays. A
 * row's values are dealt out by CurrentArray, which starts at the folder's FirstArray, and by Row,
 * the element index shared by all its vectors. EndExport writes the vectors, closes the file and
 * unloads the libraries.
 */
#include "ExportObjects/MatlabComm.h"

#include <cerrno>
#include <cstring>

#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"

#include <cctype>
#include <cstring>

namespace kv {

using namespace kv::mat;

TMatlabComm::TMatlabComm(TMatLibraryLoader& loader) : loader_(loader)
{
}

// The order matters: the file is closed and the vectors are freed through fn_, which
// UnloadMatLabsDlls empties.
TMatlabComm::~TMatlabComm()
{
    // An export the driver ended early leaves its file and vectors here.
    if (MatFile != nullptr && fn_.matClose != nullptr)
        fn_.matClose(MatFile);
    MatFile = nullptr;
    FreeArrays();
    if (LibMat != nullptr || LibMx != nullptr)
        UnloadMatLabsDlls();
}

bool TMatlabComm::Bound() const
{
    // StartExport and AddVector ask this before they call through fn_; it turns false again once
    // the libraries are unloaded.
    return fn_.matOpen && fn_.matClose && fn_.matPutArray && fn_.mxCreateNumericArray &&
           fn_.mxCreateCharArray && fn_.mxCreateString && fn_.mxSetName && fn_.mxGetPr &&
           fn_.mxDestroyArray;
}

bool TMatlabComm::LibrariesAvailable()
{
    LoadMatLabsDlls();
    return loaded_;
}

void TMatlabComm::LoadMatLabsDlls()
{
    // Set to true only after the last name is bound, so a throw at any step before that leaves it
    // false.
    loaded_ = false;
    Guarded("MatLabComm.LoadMatLabsDlls", [&] {
        // Looks a name up and throws when it is missing, so no null pointer is stored as a bound
        // function.
        auto need = [&](void* lib, const char* name) {
            void* p = loader_.GetProcAddress(lib, name);
            if (p == nullptr)
                throw Exception(MsgStrings().GetMsg("MatlabLoadFuncFailed"));
            return p;
        };
        // A handle kept from an earlier call is used again, not loaded a second time.
        if (LibMat == nullptr)
            LibMat = loader_.LoadLibrary(kLibMatName);
        if (LibMat == nullptr)
            throw Exception(MsgStrings().GetMsg("MatlabLoadLibraryFailed"));
        // The cast takes its type from the declaration in MatLayer.h, so a library put in by a
        // loader must match those signatures exactly.
        fn_.matOpen = reinterpret_cast<decltype(fn_.matOpen)>(need(LibMat, "matOpen"));
        fn_.matClose = reinterpret_cast<decltype(fn_.matClose)>(need(LibMat, "matClose"));
        fn_.matPutArray = reinterpret_cast<decltype(fn_.matPutArray)>(need(LibMat, "matPutArray"));
        if (LibMx == nullptr)
            LibMx = loader_.LoadLibrary(kLibMxName);
        if (LibMx == nullptr)
            throw Exception(MsgStrings().GetMsg("MatlabLoadLibraryFailed"));
        fn_.mxCreateNumericArray =
            reinterpret_cast<decltype(fn_.mxCreateNumericArray)>(need(LibMx, "mxCreateNumericArray"));
        fn_.mxCreateCharArray =
            reinterpret_cast<decltype(fn_.mxCreateCharArray)>(need(LibMx, "mxCreateCharArray"));
        fn_.mxCreateString = reinterpret_cast<decltype(fn_.mxCreateString)>(need(LibMx, "mxCreateString"));
        fn_.mxSetName = reinterpret_cast<decltype(fn_.mxSetName)>(need(LibMx, "mxSetName"));
        fn_.mxGetPr = reinterpret_cast<decltype(fn_.mxGetPr)>(need(LibMx, "mxGetPr"));
        fn_.mxDestroyArray = reinterpret_cast<decltype(fn_.mxDestroyArray)>(need(LibMx, "mxDestroyArray"));
        loaded_ = true;
    });
}

void TMatlabComm::UnloadMatLabsDlls()
{
    Guarded("MatlabComm.UnloadMatLabsDlls", [&] {
        // Vectors still held were made by the library: free them first.
        FreeArrays();
        // Emptied before the libraries go, so that no pointer into a freed library can be called
        // and Bound() answers false.
        fn_ = TFunctions{};
        loaded_ = false;
        // The members are cleared before the handles are freed; if FreeLibrary throws, the
        // destructor does not free the same handle again.
        void* mat = LibMat;
        void* mx = LibMx;
        LibMat = nullptr;
        LibMx = nullptr;
        if (mat != nullptr)
            loader_.FreeLibrary(mat);
        if (mx != nullptr)
            loader_.FreeLibrary(mx);
    });
}

namespace {

constexpr size_t kMaxNameLength = 63;   // MATLAB's namelengthmax

bool isKeyword(const std::string& s)
{
    static const char* const kKeywords[] = {"break",    "case",   "catch",      "classdef", "continue",
                                            "else",     "elseif", "end",        "for",      "function",
                                            "global",   "if",     "otherwise",  "parfor",   "persistent",
                                            "return",   "spmd",   "switch",     "try",      "while"};
    for (const char* k : kKeywords)
        if (s == k)
            return true;
    return false;
}

} // namespace

// "Pos 1-X" gives "Pos_1_X", "2nd" gives "x2nd", "end" gives "xend" and an empty text gives "x".
std::string TMatlabComm::MakeVariableName(const std::string& text)
{
    std::string s;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) == 0x80)
            continue;   // the rest of a UTF-8 character: one "_" per character
        // The test against 0x80 keeps the result ASCII even where the locale counts higher bytes
        // as letters.
        s += std::isalnum(u) && u < 0x80 ? c : '_';
    }
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])) || isKeyword(s))
        s = "x" + s;
    // Cut after the "x" is added, so the prefix counts towards the limit; all characters are
    // single bytes here, so none is split.
    if (s.size() > kMaxNameLength)
        s.resize(kMaxNameLength);
    return s;
}

std::string TMatlabComm::uniqueName(const std::string& text)
{
    const std::string base = MakeVariableName(text);
    std::string name = base;
    // Each try starts from base again, so suffixes do not pile up: "A_B", "A_B_2", "A_B_3". A base
    // of 63 characters keeps its first 61 before "_2" and its first 60 before "_10".
    for (int n = 2; names_.count(name); ++n) {
        const std::string suffix = "_" + std::to_string(n);
        name = base.substr(0, kMaxNameLength - suffix.size()) + suffix;
    }
    names_.insert(name);
    return name;
}

// Leaves the table empty, so a second call, as from the destructor after an unload, does nothing.
void TMatlabComm::FreeArrays()
{
    for (TVector& v : Arrays)
        if (v.Array != nullptr && fn_.mxDestroyArray != nullptr)
            fn_.mxDestroyArray(v.Array);
    Arrays.clear();
    ArrayCount = 0;
}

// The bytes are copied without conversion, so size must be the element size of cls: 8 for
// mxDOUBLE_CLASS, 4 for mxINT32_CLASS.
void TMatlabComm::PutScalar(const char* name, mxClassID cls, const void* value, int size)
{
    const int32_t dims[1] = {1};
    mxArray* a = Created(fn_.mxCreateNumericArray(1, dims, cls, mxREAL), name);
    std::memcpy(fn_.mxGetPr(a), value, size_t(size));
    PutArray(name, a);
}

void TMatlabComm::PutText(const char* name, const std::string& text)
{
    PutArray(name, Created(fn_.mxCreateString(text.c_str()), name));
}

mxArray* TMatlabComm::Created(mxArray* a, const char* name)
{
    if (a == nullptr)
        throw EOutOfMemory(std::string("Failed to create Matlab variable ") + name);
    return a;
}

// Names the variable, writes it to the file and frees it.
void TMatlabComm::PutArray(const char* name, mxArray* a)
{
    fn_.mxSetName(a, name);
    names_.insert(name);
    // The result is kept until the array is destroyed, so a failed write does not leak it.
    const int32_t r = fn_.matPutArray(MatFile, a);
    fn_.mxDestroyArray(a);
    if (r != 0)
        throw EWriteError(std::string("Failed to write Matlab variable ") + name);
}

void TMatlabComm::StartExport(TGData* data)
{
    Guarded("MatLabComm.StartExport", [&] {
        // Names need to be unique within one file only, so each export starts with an empty set.
        names_.clear();
        if (!Bound())
            throw Exception(MsgStrings().GetMsg("MatlabLoadLibraryFailed"));
        MatFile = fn_.matOpen(ExportFileName.c_str(), "w");
        if (MatFile == nullptr)
            throw Exception(MsgStrings().GetMsg("MatlabFailed") + " " + ExportFileName + ": " + std::strerror(errno));
        // Without data the file simply has no information variables.
        if (data != nullptr)
            StoreInfoVariables(*data);
    });
}

void TMatlabComm::StoreInfoVariables(TGData& data)
{
    Guarded("MatLAbComm.StoreInfoVariables", [&] {
        const double start = DateTimeToMatlabDate(data.StartTime);
        PutScalar("StartStoreTime", mxDOUBLE_CLASS, &start, 8);
        // The folders this file holds; the sibling loader's window that
        // CopyRealPosition measures is not the export's.
        const int32_t folders = ExportedFolderCount(data);
        PutScalar("DataFolderCount", mxINT32_CLASS, &folders, 4);
        const int32_t channels = data.UsedChannels.Count();
        PutScalar("ChannelCount", mxINT32_CLASS, &channels, 4);
        const int32_t rate = data.SampleRate;
        PutScalar("SampleRate", mxINT32_CLASS, &rate, 4);
        PutText("StoreType", "dynamic");
        // Only the first stream is asked; a trigger that is switched off or absent writes no
        // variable.
        const TStoreStream& s = data.StoreStreams[0];
        if (s.UseStartTrigger && s.StartTrigger != nullptr)
            PutText("StartTrigger", s.StartTrigger->TriggerDescription());
        if (s.UseStopTrigger && s.StopTrigger != nullptr)
            PutText("StopTrigger", s.StopTrigger->TriggerDescription());
    });
}

void TMatlabComm::PrepareExport(int32_t) {}

void TMatlabComm::StartDataFolder(const std::string& name)
{
    FolderName = name;
    // Marks where this folder's vectors begin. If the first folder made three, FirstArray is 3
    // here and each row of the second folder fills vectors 3, 4 and so on.
    FirstArray = ArrayCount;
    Row = 0;
}

void TMatlabComm::AddVector(const std::string& fieldName)
{
    // The slot is taken even when creation fails, so the fields after it
    // still receive their own values.
    TVector v;
    // The length is fixed now, so SampleCount must hold the folder's row count before its fields
    // are announced. Zero is allowed and gives a vector that takes no values.
    const int32_t n = SampleCount;
    Arrays.push_back(v);
    ArrayCount = int32_t(Arrays.size());
    if (!Bound())
        throw Exception(MsgStrings().GetMsg("MatlabLoadLibraryFailed"));
    if (n < 0)
        throw ERangeError("Invalid sample count " + std::to_string(n));
    const int32_t dims[1] = {n};
    const std::string name = uniqueName(FolderName + "_" + fieldName);
    mxArray* a = fn_.mxCreateNumericArray(1, dims, mxSINGLE_CLASS, mxREAL);
    if (a == nullptr)
        throw EOutOfMemory("Failed to create Matlab variable " + name);
    fn_.mxSetName(a, name.c_str());
    // Set only after creation and naming succeeded; until then the slot stays null, and WriteValue
    // and EndExport pass over it.
    Arrays.back().Array = a;
    Arrays.back().Count = n;
}

void TMatlabComm::StartXField(const std::string& name, const std::string&)
{
    Guarded("MatLabComm.StartXField", [&] { AddVector(name); });
}

void TMatlabComm::StartDataField(const std::string& name, const std::string&)
{
    Guarded("matLabComm.StartDataField", [&] { AddVector(name); });
}

void TMatlabComm::EndHeader() {}

void TMatlabComm::StartValue(double x)
{
    // Back to the folder's first vector, which is the X field's because StartXField comes before
    // the data fields.
    CurrentArray = FirstArray;
    WriteValue(float(x));
}

void TMatlabComm::WriteValue(float value)
{
    Guarded("MatLabComm.WriteValue", [&] {
        // Counted up before the checks, so a value that is dropped still uses up its place and the
        // next one reaches its own vector.
        const int32_t i = CurrentArray++;
        // A vector that could not be made, or a row past its end, takes
        // nothing: no element is ever written outside a vector.
        if (i < 0 || i >= ArrayCount)
            return;
        const TVector& v = Arrays[size_t(i)];
        if (v.Array == nullptr || Row < 0 || Row >= v.Count)
            return;
        // Row is an element index and a single takes 4 bytes: row 10 lies at byte 40.
        std::memcpy(static_cast<char*>(fn_.mxGetPr(v.Array)) + size_t(Row) * 4, &value, 4);
    });
}

void TMatlabComm::EndValue() { ++Row; }

void TMatlabComm::EndDataBlock() {}

void TMatlabComm::EndDataFolder() {}

void TMatlabComm::EndExport()
{
    Guarded("MatLabComm.EndExport", [&] {
        if (MatFile != nullptr) {
            mat::MATFile* f = MatFile;
            // Cleared before anything can fail, so the destructor does not close the file a second
            // time.
            MatFile = nullptr;
            bool ok = true;
            // A failed vector does not stop the loop; the others are still written and the failure
            // is raised after the close.
            for (const TVector& v : Arrays)
                if (v.Array != nullptr && fn_.matPutArray(f, v.Array) != 0)
                    ok = false;
            // Reset so that the message quotes an error only when matClose sets one, not a stale
            // one.
            errno = 0;
            if (fn_.matClose(f) != 0)
                ok = false;
            if (!ok)
                throw EWriteError(MsgStrings().GetMsg("MatlabFailed") + " " + ExportFileName +
                                  (errno ? ": " + std::string(std::strerror(errno)) : std::string()));
        }
    });
    // Also frees the vectors. Another export with this object has to load the libraries again
    // first.
    UnloadMatLabsDlls();
}

} // namespace kv
