#pragma once
// Folders that refuse what a user may meet: one no one can write into (root
// included), and a full disk (a tmpfs of one page mounted over a folder,
// then filled: root only).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kvtest {

// A folder no one can write into, root included (immutable where the file
// system allows it, else without write permission); undone by the guard.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder)
    {
        if (::geteuid() == 0 && std::system(("chattr +i '" + folder_ + "' 2>/dev/null").c_str()) == 0) {
            immutable_ = true;
        } else {
            ::chmod(folder_.c_str(), 0555);
        }
    }
    ~ReadOnlyFolder() { Undo(); }
    // False where neither works (root on a file system without the flag).
    bool Effective() const
    {
        const std::string probe = folder_ + "/.probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }
    void Undo()
    {
        if (immutable_) (void)std::system(("chattr -i '" + folder_ + "'").c_str());
        else ::chmod(folder_.c_str(), 0755);
        immutable_ = false;
    }

private:
    std::string folder_;
    bool immutable_ = false;
};

// A tmpfs of 4 KiB mounted over the folder (which must be empty) and filled
// to the last byte, undone by the guard. Error() says why it could not be
// made (not root, no mount permission in the container).
class FullDisk {
public:
    explicit FullDisk(const std::string& folder) : folder_(folder)
    {
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4k") != 0) {
            error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        const std::string fill = folder_ + "/.fill";
        const int fd = ::open(fill.c_str(), O_CREAT | O_WRONLY, 0644);
        std::vector<char> block(4096, 'x');
        if (fd >= 0) {
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            while (::write(fd, block.data(), 1) > 0) {
            }
            ::close(fd);
        }
    }
    ~FullDisk()
    {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace kvtest
