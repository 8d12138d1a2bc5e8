#pragma once
// Where the Help menu finds the manual and what address the home page is.
#include <string>
#include <vector>

namespace kv {

// Where the manual is looked for, in order: the program folder, then its
// subfolder "manuals".
std::vector<std::string> ManualPlaces(const std::string& programDir, const std::string& name);
// The first of those places that holds the manual; empty when none does.
std::string FindManual(const std::string& programDir, const std::string& name);
// The box of a manual not found: the message table's "Document <name> does
// not exist".
std::string ManualMissingText(const std::string& document, const std::string& name,
                              const std::string& doesNotExist);
// The configured reader opens the manual when it exists and the manual is a
// PDF file (the name's end compared in upper case).
bool UseManualReader(const std::string& reader, const std::string& manual);
// The address with the web scheme put in front unless its first four
// characters already name it (in any case).
std::string HomePageUrl(const std::string& address);

} // namespace kv
