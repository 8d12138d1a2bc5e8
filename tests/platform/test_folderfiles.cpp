// Files below a folder's descriptor: both ways of opening (openat2 and the
// walk) give the same answers for names that stay inside, climb out, or go
// through links; a new file never is an existing entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/FolderFiles.h"
#include "support/Files.h"
#include "support/ScratchDir.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

std::string ReadFd(int fd)
{
    std::string s;
    char b[256];
    ssize_t n;
    while ((n = ::read(fd, b, sizeof b)) > 0) s.append(b, size_t(n));
    return s;
}

TEST(FolderFiles, BothWaysOpenOnlyWhatStaysInside)
{
    kvtest::ScratchDir d("folderfiles");
    fs::create_directories(d.Path() / "in" / "sub");
    kvtest::WriteAll(d.File("in/a.txt"), "a");
    kvtest::WriteAll(d.File("in/sub/b.txt"), "b");
    kvtest::WriteAll(d.File("out.txt"), "out");
    fs::create_symlink("sub/b.txt", d.Path() / "in" / "tob");
    fs::create_symlink("sub", d.Path() / "in" / "subl");
    fs::create_symlink("../out.txt", d.Path() / "in" / "up");
    fs::create_symlink(d.File("in/a.txt"), d.Path() / "in" / "abs");
    fs::create_symlink("..", d.Path() / "in" / "sub" / "parent");
    fs::create_symlink("loop", d.Path() / "in" / "loop");
    struct Case {
        const char* name;
        const char* content;   // nullptr: refused
        int err;
    };
    const Case cases[] = {
        {"a.txt", "a", 0},
        {"sub/b.txt", "b", 0},
        {"./sub/../a.txt", "a", 0},
        {"tob", "b", 0},
        {"subl/b.txt", "b", 0},
        {"sub/parent/a.txt", "a", 0},
        {"../out.txt", nullptr, EXDEV},
        {"sub/../../out.txt", nullptr, EXDEV},
        {"up", nullptr, EXDEV},
        {"abs", nullptr, EXDEV},
        {"sub/parent/../out.txt", nullptr, EXDEV},
        {"loop", nullptr, ELOOP},
        {"missing", nullptr, ENOENT},
    };
    const int folder = OpenFolder(d.File("in"));
    ASSERT_GE(folder, 0);
    for (int way = 0; way < 2; ++way) {
        for (const Case& c : cases) {
            errno = 0;
            const int fd = way == 0 ? OpenBeneath(folder, c.name, O_RDONLY) : OpenBeneathByWalk(folder, c.name, O_RDONLY);
            const int e = errno;
            if (c.content) {
                ASSERT_GE(fd, 0) << c.name << " way " << way;
                EXPECT_EQ(ReadFd(fd), c.content) << c.name << " way " << way;
                ::close(fd);
            } else {
                EXPECT_LT(fd, 0) << c.name << " way " << way;
                if (fd >= 0) ::close(fd);
                EXPECT_EQ(e, c.err) << c.name << " way " << way;
            }
        }
    }
    // The folder itself opens (a caller refuses what is no regular file).
    const int self = OpenBeneathByWalk(folder, "sub/..", O_RDONLY);
    ASSERT_GE(self, 0);
    struct stat st {};
    EXPECT_EQ(::fstat(self, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(DescriptorPath(self), fs::canonical(d.Path() / "in").string());
    ::close(self);
    ::close(folder);
}

TEST(FolderFiles, ANewFileNeverIsAnExistingEntry)
{
    kvtest::ScratchDir d("folderfiles");
    kvtest::WriteAll(d.File("target"), "keep");
    const int folder = OpenFolder(d.Str());
    ASSERT_GE(folder, 0);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const TNewFile f = CreateTempIn(folder, "x.KVd", 0600);
        ASSERT_GE(f.Fd, 0);
        EXPECT_EQ(f.Name.rfind(".x.KVd.", 0), 0u) << f.Name;
        EXPECT_EQ(f.Name.size(), std::string(".x.KVd.").size() + 8) << f.Name;
        struct stat st {};
        ASSERT_EQ(::fstat(f.Fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(f.Name);
        ::close(f.Fd);
    }
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(kvtest::ReadAll(d.File("target")), "keep");
    ::close(folder);
    EXPECT_LT(OpenFolder(d.File("target")), 0);
}

} // namespace

namespace {

// A folder inside and a link out change places all the time: neither way
// of opening ever reaches the file outside.
TEST(FolderFiles, NeitherWayLeavesTheFolderWhileALinkIsSwapped)
{
    kvtest::ScratchDir d("folderfiles");
    fs::create_directories(d.Path() / "in" / "sub");
    fs::create_directories(d.Path() / "out");
    kvtest::WriteAll(d.File("in/sub/f"), "inside");
    kvtest::WriteAll(d.File("out/f"), "OUTSIDE");
    fs::create_symlink(d.Path() / "out", d.Path() / "in" / "link");
    fs::create_symlink("../out", d.Path() / "in" / "rel");
    const std::string sub = d.File("in/sub"), link = d.File("in/link"), rel = d.File("in/rel");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i)
            ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, (i % 2 ? link : rel).c_str(), RENAME_EXCHANGE);
    });
    const int folder = OpenFolder(d.File("in"));
    ASSERT_GE(folder, 0);
    int64_t tries = 0, inside = 0, outside = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        for (int way = 0; way < 2; ++way) {
            const int fd = way == 0 ? OpenBeneath(folder, "sub/f", O_RDONLY) : OpenBeneathByWalk(folder, "sub/f", O_RDONLY);
            ++tries;
            if (fd < 0) continue;
            const std::string got = ReadFd(fd);
            ::close(fd);
            inside += got == "inside";
            outside += got == "OUTSIDE";
        }
    }
    stop = true;
    swapper.join();
    ::close(folder);
    EXPECT_EQ(outside, 0) << tries << " tries";
    EXPECT_GT(inside, 0);
}

} // namespace
