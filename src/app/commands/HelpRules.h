#pragma once
// Where the Help menu finds the manual and what address the home page is.
#include <string>

namespace kv {

// The manual in the program folder, else in its subfolder "manuals"; empty
// when neither holds it.
std::string FindManual(const std::string& programDir, const std::string& name);
// The configured reader opens the manual when it exists and the manual is a
// PDF file (the name's end compared in upper case).
bool UseManualReader(const std::string& reader, const std::string& manual);
// The address with the web scheme put in front unless its first four
// characters already name it (in any case).
std::string HomePageUrl(const std::string& address);

} // namespace kv
