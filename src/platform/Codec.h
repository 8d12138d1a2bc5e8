#pragma once
// Windows-1252 <-> UTF-8 at every file and wire boundary. In memory texts are
// UTF-8; on disk and on the wire they are single-byte Windows-1252.
#include <string>
#include <string_view>

namespace kv {

// Characters that Windows-1252 cannot hold become '?'. Invalid UTF-8 bytes
// are taken as Latin-1 so that no byte is lost silently.
std::string Utf8ToCp1252(std::string_view utf8);
// The five unassigned bytes (0x81 0x8D 0x8F 0x90 0x9D) map to U+0081 etc.
std::string Cp1252ToUtf8(std::string_view cp1252);

} // namespace kv
