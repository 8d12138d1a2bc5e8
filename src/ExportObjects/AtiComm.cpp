#include "ExportObjects/AtiComm.h"

#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace kv {

TAtiComm::TAtiComm(TAtiLibraryLoader loader)
    : Headers(std::make_unique<std::array<THeader, kAtiMaxFields>>()),
      Buffers(std::make_unique<std::array<TChunk, kAtiMaxFields>>())
{
    FileState = 0;
    Available = 1;
    try {
        AtiExport = std::make_unique<TAtiExport>(std::move(loader));
    } catch (...) {
        // No library object: the recall frame asks Available and says so.
        Available = 0;
        return;
    }
    AtiExport->Initiate();
    if (!AtiExport->Module)
        Available = 0;
    else
        SetError(AtiExport->Module->initADFsupport());
}

TAtiComm::~TAtiComm()
{
    // An export the driver ended early leaves its file open: close it.
    if (fileOpen_ && AtiExport && AtiExport->Module) {
        try {
            AtiExport->Module->CloseFile(Lun);
        } catch (...) {
            // Silent: a destructor cannot report; the export's own error was shown.
        }
    }
}

TAtiLibrary& TAtiComm::Library()
{
    if (!AtiExport || !AtiExport->Module)
        throw Exception(AtiExport && !AtiExport->LoadError.empty()
                            ? AtiExport->LoadError
                            : std::string("Export is not possible. ADFDLL.dll library not found."));
    return *AtiExport->Module;
}

void TAtiComm::SetError(int32_t result)
{
    if (ShowErrors && result != 0)
        showMessage("Error in ATI export no: " + std::to_string(result));
}

void TAtiComm::SetUserValue(THeader& header, int32_t slot, const std::string& text)
{
    Guarded("AtiComm.SetUserValue", [&] {
        if (slot < 0 || slot > 3)
            throw ERangeError("Invalid user text slot " + std::to_string(slot));
        const std::string s = Utf8ToCp1252(text).substr(0, 80);
        uint8_t* p = header.data() + 80 + 81 * slot;
        std::memset(p, 0, 81);
        std::memcpy(p, s.data(), s.size());
    });
}

void TAtiComm::StartExport(TGData*)
{
    Guarded("AtiComm.StartExport", [&] {
        TAtiLibrary& lib = Library();
        Lun = lib.GetLun();
        SetError(lib.OpenATIFile(ExportFileName.c_str(), &Lun, 0));
        fileOpen_ = true;
        FolderNumber = 0;
        FunctionNumber = 0;
    });
}

void TAtiComm::PrepareExport(int32_t) {}

void TAtiComm::StartDataFolder(const std::string&)
{
    ++FolderNumber;
}

void TAtiComm::StartXField(const std::string&, const std::string&)
{
    FieldIndex = 0;
}

void TAtiComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("AtiComm.StartDataField", [&] {
        if (FieldIndex >= kAtiMaxFields)
            throw ERangeError("More than " + std::to_string(kAtiMaxFields) +
                              " fields in one data folder");
        TAtiLibrary& lib = Library();
        const int32_t i = ++FieldIndex;
        const int32_t f = ++FunctionNumber;
        THeader& h = Header(i);
        SetError(lib.initFuHeader(h.data()));
        const std::string coord = std::to_string(f) + "Z+";
        SetError(lib.SetRespCoord(h.data(), coord.c_str()));
        SetError(lib.SetFuncType(h.data(), 1));
        SetError(lib.SetOrdDataType(h.data(), 2));
        SetError(lib.SetAbcissaEven(h.data(), SampleCount, 0, float(XDelta)));
        SetUserValue(h, 0, "Data" + std::to_string(FolderNumber));
        SetUserValue(h, 2, name);
        SetUserValue(h, 3, unit);
        TChunk& b = Buffer(i);
        b.RecordNumber = 1;
        b.Pending = 0;
        b.Written = 0;
        b.ChunkCount = std::clamp(SampleCount, 0, kAtiChunkValues);
    });
}

void TAtiComm::EndHeader() {}

void TAtiComm::StartValue(double)
{
    FieldIndex = 0;
}

void TAtiComm::WriteChunk(int32_t i)
{
    TChunk& b = Buffer(i);
    SetError(Library().WriteTimInc(Header(i).data(), &FileState, b.Values.data(), &b.RecordNumber,
                                   &b.ChunkCount, &b.Status));
}

void TAtiComm::WriteValue(float value)
{
    Guarded("AtiComm.WriteValue", [&] {
        const int32_t i = ++FieldIndex;
        if (i < 1 || i > kAtiMaxFields)
            return;   // a field that was refused at its announcement
        TChunk& b = Buffer(i);
        // More rows than announced have no room: they are left out.
        if (b.Pending < 0 || b.Pending >= kAtiChunkValues || b.Pending >= b.ChunkCount)
            return;
        b.Values[size_t(b.Pending)] = value;
        ++b.Pending;
        if (b.Pending >= b.ChunkCount) {
            WriteChunk(i);
            b.Pending = 0;
            b.Written += b.ChunkCount;
            b.ChunkCount = std::clamp(SampleCount - b.Written, 0, kAtiChunkValues);
        }
    });
}

void TAtiComm::EndValue() {}

void TAtiComm::EndDataBlock()
{
    Guarded("AtiComm.EndDataBlock", [&] {
        const int32_t n = std::min(FieldIndex, kAtiMaxFields);
        for (int32_t i = 1; i <= n; ++i)
            WriteChunk(i);
    });
}

void TAtiComm::EndDataFolder() {}

void TAtiComm::EndExport()
{
    Guarded("AtiComm.EndExport", [&] {
        fileOpen_ = false;
        SetError(Library().CloseFile(Lun));
    });
}

} // namespace kv
