#pragma once
// Where tests put the pictures a person looks at: the folder named by
// KV_PNG_DIR, else "review-pictures" in the build tree. Never a shared
// /tmp path, where the pictures of several checkouts would overwrite
// each other.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvtest {

// The path of the picture file name (".png" included) in that folder,
// which is made when missing.
inline std::string ReviewPicturePath(const std::string& name)
{
    const char* dir = std::getenv("KV_PNG_DIR");
    const std::filesystem::path folder =
        dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(KV_BUILD_DIR) / "review-pictures";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return (folder / name).string();
}

} // namespace kvtest
