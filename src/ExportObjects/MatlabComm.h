#pragma once
// MATLAB export: every data folder becomes one single-precision column
// vector per field (the X field included), written at the end of the export
// together after seven information variables about the recording. The MAT
// file interface is bound by name at run time (MatLayer).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/MatLayer.h"

namespace kv {

class TGData;

class TMatlabComm : public TExportObject {
public:
    // loader: where the MAT-file libraries come from (the built-in layer
    // unless a test puts another in its place).
    explicit TMatlabComm(TMatLibraryLoader& loader = BuiltInMatLibraries());
    ~TMatlabComm() override;

    // Loads and binds both libraries; false (the failure reported) when any
    // of it is missing. The export is run only after true.
    bool LibrariesAvailable();
    void LoadMatLabsDlls();
    void UnloadMatLabsDlls();
    // A name MATLAB can use: blanks and "-" become "_" (scripts rely on
    // those names), so does every other character that is no letter, digit
    // or "_"; a leading digit or "_" (or a keyword) gets an "x" before it;
    // at most 63 characters.
    static std::string MakeVariableName(const std::string& text);
    // Reports and returns.
    void StoreInfoVariables(TGData& data);

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t folderCount) override;
    void StartDataFolder(const std::string& name) override;
    void StartXField(const std::string& name, const std::string& unit) override;
    void StartDataField(const std::string& name, const std::string& unit) override;
    void EndHeader() override;
    void StartValue(double x) override;
    void WriteValue(float value) override;
    void EndValue() override;
    void EndDataBlock() override;
    void EndDataFolder() override;
    void EndExport() override;

    // One vector of the export; Array is null when its creation failed, so
    // that the later vectors keep their places.
    struct TVector {
        mat::mxArray* Array = nullptr;
        int64_t Count = 0;
    };

    void* LibMat = nullptr;
    void* LibMx = nullptr;
    mat::MATFile* MatFile = nullptr;
    int32_t ArrayCount = 0;
    // The X and data vectors of all folders in creation order. The table
    // grows past 64 entries rather than dropping fields.
    std::vector<TVector> Arrays;
    int32_t CurrentArray = 0;
    int32_t Row = 0;
    int32_t FirstArray = 0;
    std::string FolderName;

private:
    // MakeVariableName, then made unique among the file's names.
    std::string uniqueName(const std::string& text);
    struct TFunctions {
        decltype(&mat::matOpen) matOpen = nullptr;
        decltype(&mat::matClose) matClose = nullptr;
        decltype(&mat::matPutArray) matPutArray = nullptr;
        decltype(&mat::mxCreateNumericArray) mxCreateNumericArray = nullptr;
        decltype(&mat::mxCreateCharArray) mxCreateCharArray = nullptr;
        decltype(&mat::mxCreateString) mxCreateString = nullptr;
        decltype(&mat::mxSetName) mxSetName = nullptr;
        decltype(&mat::mxGetPr) mxGetPr = nullptr;
        decltype(&mat::mxDestroyArray) mxDestroyArray = nullptr;
    };

    bool Bound() const;
    void AddVector(const std::string& fieldName);
    void PutScalar(const char* name, mat::mxClassID cls, const void* value, int size);
    void PutText(const char* name, const std::string& text);
    mat::mxArray* Created(mat::mxArray* a, const char* name);
    void PutArray(const char* name, mat::mxArray* a);
    void FreeArrays();

    TMatLibraryLoader& loader_;
    TFunctions fn_;
    bool loaded_ = false;
    std::set<std::string> names_;
};

} // namespace kv
