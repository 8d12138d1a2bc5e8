#pragma once
// Ini file with private-profile semantics: case-insensitive sections and keys,
// the first match wins, values are raw and trimmed (no quoting, no escapes),
// a missing file or key gives the default, every write goes to disk at once
// and keeps every other line of the file byte for byte, "/" and blanks are
// allowed in names. Booleans are written 1/0 and read as "not 0". The file is
// Windows-1252 on disk; names and values are UTF-8 in memory.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // Accepts "." or "," as decimal separator; a bad number gives the default.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;

    // Raise EIniFileException "Unable to write to <file name>" on failure.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);

    // The file's bytes as they stand (empty when it is missing or cannot be
    // read): a program that shows the file's values tells by them whether
    // someone else changed it since.
    std::string Contents() const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;   // key names
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);

private:
    std::string fileName_;
};

} // namespace kv
