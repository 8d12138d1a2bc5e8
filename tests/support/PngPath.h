#pragma once
// Where review pictures go: $KV_PNG_DIR, else "png" in the test's working
// folder (the build tree); never a shared /tmp path. No Qt needed, so any
// test program can use it.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvtest {

inline std::string PngPath(const std::string& name)
{
    const char* d = std::getenv("KV_PNG_DIR");
    const std::filesystem::path dir = d && *d ? std::filesystem::path(d) : std::filesystem::current_path() / "png";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace kvtest
