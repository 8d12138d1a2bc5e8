#pragma once
// The target files of the file exporters: a plain byte file written in
// order, with text lines in Windows-1252 ended by CR LF. Every failure
// raises (a write to a file that is not open included), so the step that
// writes reports it.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

class TExportFile {
public:
    TExportFile() = default;
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    // Creates the file, emptying an existing one. EFCreateError
    // "Cannot create file "<name>". <reason>" on failure.
    void Create(const std::string& fileName);
    // EInOutError "File not open" when closed; EWriteError on a failed write.
    void Write(const void* data, size_t count);
    void WriteRaw(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // A UTF-8 text converted to Windows-1252, then CR LF.
    void WriteLine(std::string_view utf8);
    // Flushes and closes; EWriteError when the flush fails. Closing a closed
    // file does nothing.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& FileName() const { return name_; }

private:
    std::FILE* file_ = nullptr;
    std::string name_;
};

// The name after the last "\" or "/".
std::string ExtractFileName(const std::string& path);
// The path without the extension of its file name (the point after the
// last "\" or "/" and all that follows it).
std::string ChangeFileExtToNone(const std::string& path);

} // namespace kv
