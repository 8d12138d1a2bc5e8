#include "ExportObjects/LoadEngine.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

TLoadEngine::~TLoadEngine() { CloseSiblingFile(); }

bool TLoadEngine::OpenSiblingFile()
{
    CloseSiblingFile();
    FileStreamActive = false;
    try {
        FileStream = std::make_unique<TFileStream64>(FileName, fmOpenReadWrite);
    } catch (const std::exception&) {
        try {
            FileStream = std::make_unique<TFileStream64>(FileName, fmOpenRead);
        } catch (const std::exception&) {
            // No source is no error: the caller's answer false says it.
            return false;
        }
    }
    FileStreamActive = true;
    const int64_t size = FileStream->GetSize();
    if (size < int64_t(MemReloadSize) * 1048576 && size <= INT32_MAX) {
        MemoryStream = std::make_unique<TMemoryStream64>();
        MemoryStream->LoadFromStream(*FileStream);
        MemoryStream->Seek(0, 0);
        FileStream.reset();
        FileStreamActive = false;
        ActiveStream = MemoryStream.get();
    } else {
        ActiveStream = FileStream.get();
    }
    ActiveStream->Seek(0, 0);
    char tag[kSiblingTagLength] = {};
    const int32_t got = ActiveStream->Read(tag, kSiblingTagLength);
    FileTag.clear();
    for (int32_t i = 0; i < got; ++i)
        if (tag[i] != 0)
            FileTag += tag[i];
    if (got == kSiblingTagLength && (FileTag == kSiblingTagV101 || FileTag == kSiblingTagV102))
        return true;
    CloseSiblingFile();
    return false;
}

void TLoadEngine::CloseSiblingFile()
{
    ActiveStream = nullptr;
    FileStream.reset();
    MemoryStream.reset();
    FileStreamActive = false;
}

TBlockPosition SplitPosition(TBlockPosition p, int32_t blockSize)
{
    if (blockSize < 1)
        throw ERangeError(Format("Invalid block size %d", {blockSize}));
    const int64_t total = int64_t(p.Block) * blockSize + p.Sample;
    TBlockPosition r;
    r.Block = int32_t(total / blockSize);
    r.Sample = int32_t(total % blockSize);
    return r;
}

} // namespace kv
