#include "platform/FolderFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <deque>
#include <random>
#include <vector>

namespace kv {
namespace {

constexpr int kMaxLinks = 40;

std::deque<std::string> Components(const std::string& path)
{
    std::deque<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string c = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!c.empty() && c != ".") parts.push_back(c);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

// Closes the descriptors of a walk however it ends.
struct FdStack {
    std::vector<int> fds;
    ~FdStack()
    {
        for (int fd : fds) ::close(fd);
    }
};

// Without openat2 (ENOSYS) every later call walks at once.
std::atomic<bool> noOpenat2{false};

} // namespace

int OpenFolder(const std::string& Folder)
{
    return ::open(Folder.empty() ? "." : Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int OpenBeneathByWalk(int FolderFd, const std::string& Relative, int Flags)
{
    if (Relative.find('\0') != std::string::npos || (!Relative.empty() && Relative[0] == '/')) {
        errno = EXDEV;
        return -1;
    }
    std::deque<std::string> todo = Components(Relative);
    FdStack stack;
    const int first = ::fcntl(FolderFd, F_DUPFD_CLOEXEC, 0);
    if (first < 0) return -1;
    stack.fds.push_back(first);
    int links = 0;
    while (!todo.empty()) {
        const std::string c = todo.front();
        todo.pop_front();
        if (c == "..") {
            // Never above the folder itself.
            if (stack.fds.size() < 2) {
                errno = EXDEV;
                return -1;
            }
            ::close(stack.fds.back());
            stack.fds.pop_back();
            continue;
        }
        const bool last = todo.empty();
        const int cur = stack.fds.back();
        const int fd = last ? ::openat(cur, c.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC, 0666)
                            : ::openat(cur, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (last) return fd;
            stack.fds.push_back(fd);
            continue;
        }
        const int e = errno;
        if (e != ELOOP && e != ENOTDIR) return -1;
        // A link: its text is resolved here by the same rules. Whatever the
        // entry has become since, only what is read now is followed.
        struct stat st {};
        if (::fstatat(cur, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            errno = e;
            return -1;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return -1;
        }
        char target[4096];
        const ssize_t n = ::readlinkat(cur, c.c_str(), target, sizeof target);
        if (n < 0) {
            // Changed since: ask again.
            todo.push_front(c);
            continue;
        }
        if (n == ssize_t(sizeof target)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string text(target, size_t(n));
        if (text.empty() || text[0] == '/') {
            errno = EXDEV;
            return -1;
        }
        std::deque<std::string> more = Components(text);
        // A link that ends in a folder stands for that folder.
        if (more.empty()) more.push_back(".");
        todo.insert(todo.begin(), more.begin(), more.end());
    }
    // The path named the folder itself or one above the last "..".
    return ::openat(stack.fds.back(), ".", Flags | O_CLOEXEC, 0666);
}

int OpenBeneath(int FolderFd, const std::string& Relative, int Flags)
{
    if (Relative.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    if (!noOpenat2.load()) {
        open_how how{};
        how.flags = uint64_t(Flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const std::string rel = Relative.empty() ? std::string(".") : Relative;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, FolderFd, rel.c_str(), &how, sizeof how);
            if (fd >= 0) return int(fd);
            // EAGAIN: a rename raced a ".."; the kernel asks to try again.
            if (errno == EAGAIN) continue;
            if (errno != ENOSYS) return -1;
            noOpenat2 = true;
            break;
        }
        if (!noOpenat2.load()) {
            errno = EAGAIN;
            return -1;
        }
    }
    return OpenBeneathByWalk(FolderFd, Relative, Flags);
}

namespace {

// "." + Name + "." and eight hex digits, within the folder's longest name.
std::string TempName(int folderFd, const std::string& name, uint32_t r)
{
    static const char* hex = "0123456789abcdef";
    const long max = ::fpathconf(folderFd, _PC_NAME_MAX);
    const size_t room = size_t(max > 10 ? max : 255) - 10;
    size_t keep = std::min(name.size(), room);
    // A multi-byte character is kept whole or not at all.
    if (keep < name.size())
        while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;
    std::string t = "." + name.substr(0, keep) + ".";
    for (int i = 0; i < 8; ++i, r >>= 4) t += hex[r & 15];
    return t;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Links the open file without a name in as Name: false with errno set.
bool LinkIn(int fd, int folderFd, const std::string& name)
{
    // Through the descriptor's entry in /proc, which needs no privilege;
    // without /proc, by the descriptor itself (which may need one).
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return ::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

TNewFile CreateTempIn(int FolderFd, const std::string& Name, unsigned Mode)
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TempName(FolderFd, Name, rd());
        const int fd = ::openat(FolderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
        if (fd >= 0) return {fd, name};
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

TNewFile CreateNewIn(int FolderFd, const std::string& Name, unsigned Mode, bool Unnamed)
{
    if (Unnamed) {
        const int fd = ::openat(FolderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
        if (fd >= 0) return {fd, {}};
        // A file system or kernel without files that have no name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {};
    }
    return CreateTempIn(FolderFd, Name, Mode);
}

std::string PublishNewFile(int FolderFd, TNewFile& File, const std::string& Name)
{
    const auto reason = [] { return std::string(std::strerror(errno)); };
    if (File.Name.empty()) {
        if (LinkIn(File.Fd, FolderFd, Name)) {
            if (NameIsFile(FolderFd, Name, File.Fd)) return {};
            return "another file took its name while it was created";
        }
        if (errno != EEXIST) return reason();
        // Taken: linked in under a name of its own, then renamed over it,
        // so that the name is never missing.
        std::random_device rd;
        for (int attempt = 0; File.Name.empty(); ++attempt) {
            const std::string temp = TempName(FolderFd, Name, rd());
            if (LinkIn(File.Fd, FolderFd, temp)) {
                File.Name = temp;
            } else if (errno != EEXIST || attempt >= 100) {
                return reason();
            }
        }
    }
    if (::renameat(FolderFd, File.Name.c_str(), FolderFd, Name.c_str()) != 0) return reason();
    // What was renamed is whatever had the temporary name by then.
    if (NameIsFile(FolderFd, Name, File.Fd)) {
        File.Name.clear();
        return {};
    }
    File.Name.clear();
    return "another file took its name while it was created";
}

void DiscardNewFile(int FolderFd, const TNewFile& File)
{
    if (!File.Name.empty() && File.Fd >= 0 && NameIsFile(FolderFd, File.Name, File.Fd))
        ::unlinkat(FolderFd, File.Name.c_str(), 0);
}

bool NameIsFile(int FolderFd, const std::string& Name, int Fd)
{
    struct stat named {}, open {};
    return ::fstatat(FolderFd, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(Fd, &open) == 0 &&
           S_ISREG(named.st_mode) && SameFile(named, open);
}

std::string DescriptorPath(int Fd)
{
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(Fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || n == ssize_t(sizeof buf)) return {};
    return std::string(buf, size_t(n));
}

} // namespace kv
