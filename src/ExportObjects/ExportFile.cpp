#include "ExportObjects/ExportFile.h"

#include "platform/Codec.h"
#include "platform/Exception.h"

#include <cerrno>
#include <cstring>

namespace kv {

TExportFile::~TExportFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void TExportFile::Create(const std::string& fileName)
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    name_ = fileName;
    file_ = std::fopen(fileName.c_str(), "wb");
    if (file_ == nullptr)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
}

void TExportFile::Write(const void* data, size_t count)
{
    if (file_ == nullptr)
        throw EInOutError("File not open");
    if (count > 0 && std::fwrite(data, 1, count, file_) != count)
        throw EWriteError("Error writing file \"" + name_ + "\". " + std::strerror(errno));
}

void TExportFile::WriteLine(std::string_view utf8)
{
    std::string line = Utf8ToCp1252(utf8);
    line += "\r\n";
    WriteRaw(line);
}

void TExportFile::Close()
{
    if (file_ == nullptr)
        return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        throw EWriteError("Error writing file \"" + name_ + "\". " + std::strerror(errno));
}

std::string ExtractFileName(const std::string& path)
{
    const size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ChangeFileExtToNone(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

} // namespace kv
