/*
 * Byte streams over file descriptors and growable memory, with the record format built on top of
 * them. The base class derives size, remaining bytes and all-or-nothing transfers from the virtual
 * Read, Write and Seek, so the record helpers at the end work on a file or on memory alike. Read
 * and Write report a shortfall through their count, while ReadBuffer and WriteBuffer turn it into
 * an exception. Text is converted between UTF-8 in memory and Windows-1252 in the stream, and
 * section markers let a reader find its place by scanning forward.
 */
#include "Objects/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Codec.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

// ---- TStream64 -------------------------------------------------------------
int64_t TStream64::GetSize()
{
    // The size is found by moving to the end, so the old position has to be put back or the
    // caller's next read would start there.
    const int64_t pos = Seek(0, 1);
    const int64_t size = Seek(0, 2);
    Seek(pos, 0);
    return size;
}

int64_t TStream64::Remaining()
{
    const int64_t pos = GetPosition();
    const int64_t size = GetSize();
    return size > pos ? size - pos : 0;
}

void TStream64::WriteBuffer(const void* buffer, int32_t count)
{
    // A count of 0 succeeds without calling Write. A negative count raises, because the Write
    // methods here answer it with 0.
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(WriteErrorText());
}

void TStream64::ReadBuffer(void* buffer, int32_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

// ---- THandleStream64 -------------------------------------------------------
int32_t THandleStream64::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    int32_t done = 0;
    auto* p = static_cast<char*>(buffer);
    // The system may hand over less than was asked for, so the loop goes on until count is
    // reached. A result below count therefore means end of file or an error, not an interrupted
    // call.
    while (done < count) {
        const ssize_t n = ::read(Handle, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += int32_t(n);
    }
    return done;
}

int32_t THandleStream64::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    int32_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(Handle, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Kept at once, since later library calls may change errno before WriteBuffer asks for
            // the error text. On a disk that fills up, the first pass may write a part and the
            // next one fails with the reason.
            writeErrno_ = n < 0 ? errno : 0;
            break;
        }
        done += int32_t(n);
    }
    return done;
}

std::string THandleStream64::WriteErrorText() const
{
    return writeErrno_ ? "Stream write error: " + std::string(std::strerror(writeErrno_)) : "Stream write error";
}

int64_t THandleStream64::Seek(int64_t offset, uint16_t origin)
{
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(Handle, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

void THandleStream64::SetSize(int64_t newSize)
{
    // ftruncate does not move the file offset, so the seek is what leaves the position at the new
    // end.
    Seek(newSize, 0);
    if (::ftruncate(Handle, off_t(newSize)) != 0)
        throw EStreamError(std::strerror(errno));
}

void THandleStream64::Flush()
{
    ::fdatasync(Handle);
}

// ---- TFileStream64 ---------------------------------------------------------
TFileStream64::TFileStream64(const std::string& fileName, uint16_t mode)
    : THandleStream64(-1), fileName_(fileName)
{
    // Tested on the whole value before any masking: 0xFFFF would otherwise be taken apart into
    // access and sharing bits. A created file takes no lock.
    if (mode == fmCreate) {
        Handle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Handle < 0)
            throw EFCreateError(Format("Cannot create file %s: %s", {fileName, std::string(std::strerror(errno))}));
        return;
    }
    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    Handle = ::open(fileName.c_str(), flags);
    if (Handle < 0)
        throw EFOpenError(Format("Cannot open file %s: %s", {fileName, std::string(std::strerror(errno))}));
    struct stat st{};
    // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
    if (::fstat(Handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(Handle);
        // The destructor does not run when the constructor throws, which is why the descriptor is
        // closed by hand on this path.
        Handle = -1;
        throw EFOpenError(Format("Cannot open file %s", {fileName}));
    }
    // Sharing modes as advisory locks among our own processes: exclusive and
    // deny-write take the lock exclusively, deny-none/compat take none.
    const uint16_t share = mode & 0xF0;
    if (share == fmShareExclusive || share == fmShareDenyWrite) {
        // Deny-write on a read-only open takes a shared lock, so several such readers can hold the
        // file together while an exclusive request fails. For example 0x0020 gives LOCK_SH, but
        // 0x0022 gives LOCK_EX. LOCK_NB makes a conflict fail immediately instead of waiting.
        const int op = (share == fmShareExclusive || (mode & 3) != fmOpenRead) ? LOCK_EX : LOCK_SH;
        if (::flock(Handle, op | LOCK_NB) != 0) {
            ::close(Handle);
            Handle = -1;
            throw EFOpenError(Format("Cannot open file %s", {fileName}));
        }
    }
}

// Ownership of the descriptor passes to the stream, whose destructor closes it.
TFileStream64::TFileStream64(int handle, const std::string& fileName)
    : THandleStream64(handle), fileName_(fileName)
{
}

std::string TFileStream64::WriteErrorText() const
{
    return writeErrno_ ? Format("Stream write error on %s: %s", {fileName_, std::string(std::strerror(writeErrno_))})
                       : Format("Stream write error on %s", {fileName_});
}

TFileStream64::~TFileStream64()
{
    if (Handle >= 0)
        ::close(Handle);
}

// ---- memory streams --------------------------------------------------------
int32_t TCustomMemoryStream64::Read(void* buffer, int32_t count)
{
    if (position_ < 0 || count < 0)
        return 0;
    // Seek may leave the position beyond the end, which makes n negative and reads nothing. With
    // size 10 and position 8, a request for 5 bytes yields 2.
    int32_t n = size_ - position_;
    if (n <= 0)
        return 0;
    if (n > count)
        n = count;
    std::memcpy(buffer, memory_ + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream64::Seek(int64_t offset, uint16_t origin)
{
    const auto off = int32_t(offset);
    switch (origin) {
    case 0: position_ = off; break;
    case 1: position_ += off; break;
    case 2: position_ = size_ + off; break;
    default: break;
    }
    return position_;
}

void TCustomMemoryStream64::SaveToStream(TStream64& s)
{
    // Saves from the start of the memory whatever the position is, and leaves the position alone.
    if (size_ != 0)
        s.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream64::SaveToFile(const std::string& name)
{
    TFileStream64 f(name, fmCreate);
    SaveToStream(f);
}

TMemoryStream64::~TMemoryStream64()
{
    // Inside a destructor the virtual Realloc resolves to this class's own version, so a derived
    // override is not used to release the block.
    Clear();
}

uint8_t* TMemoryStream64::Realloc(int32_t& newCapacity)
{
    constexpr int32_t kDelta = 8192;
    // Growth by small writes is rounded so that not each one reallocates: 1 becomes 8192 and 8193
    // becomes 16384. A request equal to the current size is left exact. The result goes back
    // through the reference, and SetCapacity records it.
    if (newCapacity > 0 && newCapacity != size_)
        newCapacity = int32_t((int64_t(newCapacity) + (kDelta - 1)) & ~int64_t(kDelta - 1));
    if (newCapacity == capacity_)
        return memory_;
    if (newCapacity == 0) {
        std::free(memory_);
        return nullptr;
    }
    auto* p = static_cast<uint8_t*>(std::realloc(memory_, size_t(newCapacity)));
    // A failed realloc leaves the old block valid, and throwing here keeps memory_ and capacity_
    // pointing at it.
    if (!p)
        throw EStreamError("Memory error");
    return p;
}

void TMemoryStream64::SetCapacity(int32_t n)
{
    uint8_t* p = Realloc(n);
    memory_ = p;
    capacity_ = n;
}

int32_t TMemoryStream64::Write(const void* buffer, int32_t count)
{
    if (position_ < 0 || count < 0)
        return 0;
    const int64_t end = int64_t(position_) + count;
    if (end < 1)
        return 0;
    if (end > INT32_MAX)
        throw EStreamError("Memory error");
    // Overwriting inside the existing data leaves the size as it is; only a write past the end
    // extends it. At size 100 and position 90, writing 20 bytes makes the size 110.
    if (end > size_) {
        if (end > capacity_)
            SetCapacity(int32_t(end));
        size_ = int32_t(end);
    }
    std::memcpy(memory_ + position_, buffer, size_t(count));
    position_ = int32_t(end);
    return count;
}

void TMemoryStream64::SetSize(int64_t newSize)
{
    if (newSize < 0 || newSize > INT32_MAX)
        throw EStreamError("Memory error");
    const int32_t old = position_;
    SetCapacity(int32_t(newSize));
    size_ = int32_t(newSize);
    // The position survives a resize unless it now lies past the end, in which case it moves to
    // the new end.
    if (old > size_)
        Seek(0, 2);
}

void TMemoryStream64::Clear()
{
    SetCapacity(0);
    memory_ = nullptr;
    size_ = 0;
    position_ = 0;
}

void TMemoryStream64::LoadFromStream(TStream64& s)
{
    s.Seek(0, 0);
    // GetSize returns s to position 0, so the read below starts at the first byte. The bytes go
    // straight into memory_, without moving this stream's own position.
    const int64_t count = s.GetSize();
    SetSize(count);
    if (count != 0)
        s.ReadBuffer(memory_, int32_t(count));
}

void TMemoryStream64::LoadFromFile(const std::string& name)
{
    TFileStream64 f(name, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

// ---- section records -------------------------------------------------------
namespace {

// Scans byte by byte for the marker and compares the six bytes after it. Only a name of exactly
// six characters can match, so a shorter one must be passed with the spaces writeMarker pads it
// with. A miss leaves the stream at its end.
bool findMarker(TStream64& s, uint8_t marker, const std::string& name)
{
    const int64_t size = s.GetSize();
    int64_t pos = s.GetPosition();
    char tag[6];
    while (pos < size) {
        uint8_t b = 0;
        if (s.Read(&b, 1) != 1)
            break;
        ++pos;
        if (b != marker)
            continue;
        // pos already stands behind the marker byte, so fewer than six bytes left means that no
        // full name can follow here or later.
        if (size - pos < 6)
            break;
        if (s.Read(tag, 6) != 6)
            break;
        if (name.size() == 6 && std::memcmp(tag, name.data(), 6) == 0)
            return true;
        // Resume right after the marker byte: a real marker may start inside
        // the six bytes just read.
        s.Seek(pos, 0);
    }
    s.Seek(size, 0);
    return false;
}

void writeMarker(TStream64& s, uint8_t marker, const std::string& name)
{
    char buf[7];
    buf[0] = char(marker);
    // Names are padded with spaces or cut to six characters, keeping the marker at 7 bytes.
    for (int i = 0; i < 6; ++i)
        buf[1 + i] = i < int(name.size()) ? name[size_t(i)] : ' ';
    s.WriteBuffer(buf, 7);
}

} // namespace

bool FindSectionStart(TStream64& s, const std::string& name)
{
    return findMarker(s, kSectionStart, name);
}

bool FindSectionEnd(TStream64& s, const std::string& name)
{
    return findMarker(s, kSectionEnd, name);
}

void WriteSectionStart(TStream64& s, const std::string& name)
{
    writeMarker(s, kSectionStart, name);
}

void WriteSectionEnd(TStream64& s, const std::string& name)
{
    writeMarker(s, kSectionEnd, name);
}

void WriteStringToStream64(TStream64& s, const std::string& text)
{
    // Converted first because the length counts Windows-1252 bytes, not UTF-8 ones: "é" takes two
    // bytes in memory but is stored with length 1.
    const std::string raw = Utf8ToCp1252(text);
    const auto n = int32_t(raw.size());
    s.WriteValue(n);
    if (n > 0)
        s.WriteBuffer(raw.data(), n);
}

void ReadStringFromStream64(TStream64& s, std::string& text)
{
    int32_t n = 0;
    // A stream that ends before a full length gives an empty text rather than an error.
    if (s.Read(&n, 4) != 4) {
        text.clear();
        return;
    }
    if (n <= 0) {
        text.clear();
        return;
    }
    // Checked before the allocation, so a corrupt length cannot demand a huge buffer. Remaining is
    // measured behind the four length bytes, so a length equal to it is still accepted.
    if (n > kMaxRecordText || n > s.Remaining())
        throw EReadError(Format("Invalid text length %d in stream", {n}));
    std::string raw(size_t(n), '\0');
    s.ReadBuffer(raw.data(), n);
    text = Cp1252ToUtf8(raw);
}

std::string ReadStringFromStream64(TStream64& s)
{
    std::string t;
    ReadStringFromStream64(s, t);
    return t;
}

void WriteCharsToStream64(TStream64& s, const std::string& text, int32_t count)
{
    if (count <= 0)
        return;
    std::string raw = Utf8ToCp1252(text);
    // The field has exactly count bytes: "ABC" with count 6 is followed by three zero bytes, and a
    // longer text is cut.
    raw.resize(size_t(count), '\0');
    s.WriteBuffer(raw.data(), count);
}

void ReadCharsFromStream64(TStream64& s, std::string& text, int32_t count)
{
    if (count <= 0) {
        text.clear();
        return;
    }
    if (count > kMaxRecordText)
        throw EReadError(Format("Invalid text length %d in stream", {count}));
    // A short stream gives the characters it has, as every record reader expects.
    const int64_t rest = s.Remaining();
    const int32_t want = rest < count ? int32_t(rest) : count;
    std::string raw(size_t(want), '\0');
    const int32_t got = want > 0 ? s.Read(raw.data(), want) : 0;
    raw.resize(size_t(got > 0 ? got : 0));
    text = Cp1252ToUtf8(raw);
}

void WriteWordsToStream64(TStream64* s, const TChannelID& id)
{
    if (!s)
        return;
    // V has five elements and the stream form starts at V[1], so at most four values fit and V[0]
    // is not stored. An ID with two values takes 1 + 2 * 2 = 5 bytes.
    const uint16_t n = id.Count > 4 ? 4 : id.Count;
    const auto count = uint8_t(n);
    s->WriteBuffer(&count, 1);
    for (uint16_t i = 1; i <= n; ++i)
        s->WriteValue(id.V[i]);
}

void ReadWordsFromStream64(TStream64* s, TChannelID& id)
{
    if (!s)
        return;
    uint8_t count = 0;
    // At the end of the stream the ID stays as the caller set it. The count check comes before id
    // is touched and keeps the loop inside V.
    if (s->Read(&count, 1) != 1)
        return;
    if (count > 4)
        throw EReadError(Format("Invalid channel ID count %d in stream", {int(count)}));
    id.Count = count;
    for (uint16_t i = 1; i <= count; ++i)
        s->ReadValue(id.V[i]);
}

} // namespace kv
