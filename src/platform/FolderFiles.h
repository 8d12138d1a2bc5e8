#pragma once
// Files of one folder reached through a descriptor of that folder, so that
// a name inside it is never resolved twice: what is checked is what is
// opened, whatever another process renames or links meanwhile.
#include <string>

namespace kv {

// A descriptor of the folder (O_PATH, following links in the folder's own
// path, which is the user's setting); -1 with errno set when it is none.
int OpenFolder(const std::string& Folder);

// Opens Relative below the folder of FolderFd with Flags (O_CLOEXEC is
// added): a path that leaves the folder by "..", an absolute link or a link
// that climbs out fails with EXDEV; a link that stays inside is followed.
// Uses openat2 with RESOLVE_BENEATH where the kernel has it, else walks the
// components itself (OpenBeneathByWalk). The descriptor, or -1 with errno.
int OpenBeneath(int FolderFd, const std::string& Relative, int Flags);
// The walk alone: each component opened with O_NOFOLLOW from the one
// before, a link read and resolved by the same rules, at most 40 links.
int OpenBeneathByWalk(int FolderFd, const std::string& Relative, int Flags);

// A new file in the folder of FolderFd, named "." + Name + "." and eight hex
// digits (Name cut at a character's start where the whole would pass the
// folder's longest name), made with O_CREAT | O_EXCL | O_NOFOLLOW (Mode
// less the umask) and opened read-write: it never is an existing entry.
// Descriptor and name, or -1 with errno set.
struct TNewFile {
    int Fd = -1;
    std::string Name;   // empty for a file without a name
};
TNewFile CreateTempIn(int FolderFd, const std::string& Name, unsigned Mode = 0666);

// A new file of the folder that is to be published as Name: made without a
// name (O_TMPFILE), so that nothing can reach it before it is published;
// where the file system cannot (or Unnamed is false) as CreateTempIn.
TNewFile CreateNewIn(int FolderFd, const std::string& Name, unsigned Mode = 0666, bool Unnamed = true);
// Gives the new file the name Name in the folder, replacing what has it (a
// file or a link is replaced, never written through): a file without a
// name is linked in, under a temporary name first when Name is taken, and
// renamed over it. Afterwards Name is checked to be the file itself (its
// device and inode): "" when it is, else why not (the system's reason, or
// that another file took the name while it was being published).
std::string PublishNewFile(int FolderFd, TNewFile& File, const std::string& Name);
// Removes what is left of a file that was not published: its temporary
// name, when that still is the file.
void DiscardNewFile(int FolderFd, const TNewFile& File);
// Whether Name in the folder is the file open on Fd (not followed when a link).
bool NameIsFile(int FolderFd, const std::string& Name, int Fd);

// The path the system gives for an open descriptor ("" when it cannot).
std::string DescriptorPath(int Fd);

} // namespace kv
