#pragma once
// A folder of the test's own under $TMPDIR (else /tmp), made fresh with a
// unique name and removed with everything in it at the end; tests running
// side by side never share one.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kvtest {

class ScratchDir {
public:
    // tag goes into the name, so a folder left by a crash says whose it was.
    explicit ScratchDir(const std::string& tag = "test")
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kv_" + tag + "_XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder " + tmpl);
        path_ = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    // The folder with a trailing "/", as the program's folder settings keep it.
    std::string Slash() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    void Mkdir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
    void Touch(const std::string& rel) const { std::ofstream(path_ / rel) << "x"; }

private:
    std::filesystem::path path_;
};

} // namespace kvtest
