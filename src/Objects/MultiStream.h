#pragma once
// Paged container of named streams in one file. Every stream is a chain of
// fixed-size pages linked both ways; a small index stream lists the streams.
// Data files and setup files are such containers.
//
// Each stream keeps the file positions of its pages in memory (built once at
// open, extended as pages are allocated), so Seek, Read and GetSize compute
// positions instead of walking the page links on disk.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <sys/uio.h>

#include "Objects/PageHeaders.h"
#include "Objects/Streams.h"

namespace kv {

class TMultiStream64;

constexpr const char* kMultiStreamMagic = "MULTI_STREAM_FILE_VER0100";
constexpr int32_t kMultiStreamMagicSize = 25;
constexpr int32_t kMaxDescription = 96;
constexpr int64_t kOpenFlagPos = 125;
constexpr int64_t kIndexEntryPos = 126;
constexpr int32_t kEntrySize = 44;
constexpr int64_t kFirstPagePos = 170;
constexpr int32_t kIndexPageSize = 2048;
constexpr int32_t kMaxStreams = 256;
// Largest page size accepted from a file or a caller.
constexpr int32_t kMaxPageSize = 1 << 30;

using TStreamName = std::array<char, 8>;
// The first 8 characters (Windows-1252), zero-padded.
TStreamName StrToStreamName(const std::string& text);

class TFilePage {
public:
    int64_t Position = -1;   // file position of the page header
    int64_t Next = -1;
    int64_t Prev = -1;
    int32_t Number = 0;
    uint8_t Valid = 0;       // the header began with "PAGE"
};

// One piece of a gathered write.
struct TStreamPart {
    const void* Data;
    int32_t Count;
};

// What opening found wrong with a stream. Repaired: a page header had one
// bad field and the page was still known to be the stream's (nothing lost).
// Broken: a damaged page header or index entry ended the stream before its
// last page. Cut: the file ends inside or before one of its pages.
enum class TStreamDamage : uint8_t { None, Repaired, Broken, Cut };

class TVirtualStream64 : public TStream64 {
public:
    TVirtualStream64(TMultiStream64* owner, const TStreamName& name, int32_t pageSize);
    TVirtualStream64(const TVirtualStream64&) = delete;
    TVirtualStream64& operator=(const TVirtualStream64&) = delete;

    // A read starting at or past the end raises "Cursor beyond EOF"; one that
    // runs past the end returns the bytes up to the end.
    int32_t Read(void* buffer, int32_t count) override;
    // Reads from pos on without moving the stream's position: the bytes up
    // to the end, their count returned. Threads may read a stream so at
    // once while nothing writes it.
    int32_t ReadAt(int64_t pos, void* buffer, int32_t count) const;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, uint16_t origin) override;
    // Writes the concatenation of the parts at the position with as few
    // system calls as the page layout allows; the bytes are not copied.
    void WriteParts(const TStreamPart* parts, int count);
    // Writes the entry's last-page position, used bytes and last page number
    // to the index.
    void FlushEntry();

    std::string GetName() const;
    int64_t Size() const;
    int64_t Position() const { return int64_t(CurrentPage.Number) * PageSize + PagePos; }
    int32_t PageCount() const { return int32_t(pages_.size()); }

    TMultiStream64* Owner;
    int64_t FirstPage = -1;
    int64_t LastPage = -1;
    int32_t PageSize;
    int32_t PagePos = 0;
    TFilePage CurrentPage;
    int64_t EntryPos = 0;
    int32_t LastUsed = 0;
    int32_t LastPageNo = 0;
    uint8_t EntryChanged = 0;
    TStreamName Name{};

    // Filled by opening: the stream's readable part ends at Size(); the
    // entry claimed ClaimedSize bytes. DamageText says what was found ("" for
    // a whole stream).
    TStreamDamage Damage = TStreamDamage::None;
    int32_t DamagedPage = -1;
    int64_t ClaimedSize = 0;
    std::string DamageText;

private:
    friend class TMultiStream64;
    void setCurrent(int32_t index, int32_t pagePos);
    void checkOpen() const;
    void entryImage(uint8_t* entry) const;
    // Builds the page table from the chain on disk; see the .cpp.
    void buildPageTable();
    void setDamage(TStreamDamage kind, int32_t page, std::string text);
    void writeWholeEntry();

    std::vector<int64_t> pages_;   // file position of page i
    // This object wrote the whole entry, so all its fields match the file.
    bool entryKnown_ = false;
};

using TVirtualStreams = std::vector<std::unique_ptr<TVirtualStream64>>;

class TMultiStream64 {
public:
    TMultiStream64();
    ~TMultiStream64();
    TMultiStream64(const TMultiStream64&) = delete;
    TMultiStream64& operator=(const TMultiStream64&) = delete;

    // fmCreate creates the file and writes a new header; any other mode
    // reads the header and the streams of an existing file.
    void Open(const std::string& fileName, uint16_t mode);
    // Creates the container in a file that is already open for writing
    // (empty), as Open with fmCreate does with a name.
    void Create(std::unique_ptr<TFileStream64> file);
    // A writer writes every stream's entry, flushes, then clears the open
    // flag. The stream objects stay but refuse further use.
    void Close();
    bool IsOpen() const { return bool(File); }

    // A container holds at most 256 streams; one more raises EStreamError.
    TVirtualStream64* CreateStream(const std::string& name, int32_t pageSize = 0);
    TVirtualStream64* GetStream(const std::string& name) const;
    // Writes the changed entries to the index and flushes the OS buffers.
    void Flush();
    // FlushEntry of each stream, with the entries that lie next to each
    // other in the index written together.
    void FlushEntries(TVirtualStream64* const* streams, int count);
    // The OS flush only (fdatasync).
    void FlushFile();
    int GetHandle() const;
    // Some stream was found damaged or cut when the file was opened.
    bool IsDamaged() const;

    std::unique_ptr<TFileStream64> File;
    std::unique_ptr<TVirtualStream64> IndexStream;
    TVirtualStreams Streams;
    int32_t DefaultPageSize = 8192;
    std::string Description;
    uint8_t OpenFlag = 0;
    uint16_t Mode = 0;
    std::string FileName;

private:
    friend class TVirtualStream64;
    bool writable() const;
    // Open and Create: the container closed and emptied, then the file that
    // makeFile gives (made only then) started with a new header (fmCreate)
    // or read.
    template <class MakeFile> void start(uint16_t mode, const std::string& fileName, MakeFile&& makeFile);
    void createHeader();
    void readHeader();
    int64_t allocatePage(int32_t pageSize);
    // Sets the file's size (ftruncate); fileSize_ is the caller's to update.
    void extendFile(int64_t end);
    void writePageHeader(int64_t pos, int32_t number, int64_t prev, int64_t next);
    void pread(void* buffer, int64_t count, int64_t pos);
    // A page header for the page-table walk: read ahead, else from the file.
    void readPageHeader(uint8_t* h, int64_t pos);
    void pwrite(const void* buffer, int64_t count, int64_t pos);
    // Writes every byte of the vector; the entries are consumed.
    void pwritev(::iovec* iov, int count, int64_t pos);
    [[noreturn]] void ioError(const char* what) const;

    int64_t fileSize_ = 0;
    // Reused by gathered writes.
    std::vector<::iovec> iov_;
    std::vector<uint8_t> scratch_;
    std::vector<TVirtualStream64*> entryList_;
    std::vector<uint8_t> entryBuf_;
    // Filled while an opening builds the page tables.
    TPageHeaders headers_;
};

} // namespace kv
