#include "Objects/MultiStream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/Codec.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");

namespace {

constexpr char kPageTag[4] = {'P', 'A', 'G', 'E'};

template <class T> void put(uint8_t* p, T v) { std::memcpy(p, &v, sizeof(T)); }
template <class T> T get(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

TStreamName StrToStreamName(const std::string& text)
{
    TStreamName n{};
    const std::string raw = Utf8ToCp1252(text);
    std::memcpy(n.data(), raw.data(), std::min<size_t>(raw.size(), n.size()));
    return n;
}

// ---- TVirtualStream64 ------------------------------------------------------

TVirtualStream64::TVirtualStream64(TMultiStream64* owner, const TStreamName& name, int32_t pageSize)
    : Owner(owner), PageSize(pageSize), Name(name)
{
}

std::string TVirtualStream64::GetName() const
{
    const auto end = std::find(Name.begin(), Name.end(), '\0');
    return Cp1252ToUtf8(std::string(Name.begin(), end));
}

int64_t TVirtualStream64::Size() const
{
    return pages_.empty() ? 0 : int64_t(LastPageNo) * PageSize + LastUsed;
}

void TVirtualStream64::checkOpen() const
{
    if (!Owner->File)
        throw Exception(Format("Stream %s: the container file is closed", {GetName()}));
}

void TVirtualStream64::setCurrent(int32_t index, int32_t pagePos)
{
    const auto n = int32_t(pages_.size());
    CurrentPage.Number = index;
    CurrentPage.Position = index < n ? pages_[size_t(index)] : -1;
    CurrentPage.Prev = index > 0 && index - 1 < n ? pages_[size_t(index - 1)] : -1;
    CurrentPage.Next = index + 1 < n ? pages_[size_t(index + 1)] : -1;
    CurrentPage.Valid = index < n ? 1 : 0;
    PagePos = pagePos;
}

int64_t TVirtualStream64::Seek(int64_t offset, uint16_t origin)
{
    checkOpen();
    const int64_t size = Size();
    const int64_t base = origin == 1 ? Position() : origin == 2 ? size : 0;
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        throw Exception(offset < 0 ? "Cursor before BOF" : "Cursor beyond EOF");
    if (target < 0)
        throw Exception("Cursor before BOF");
    if (target > size)
        throw Exception("Cursor beyond EOF");
    if (pages_.empty()) {
        setCurrent(0, 0);
        return 0;
    }
    int64_t index = target / PageSize;
    auto pagePos = int32_t(target % PageSize);
    if (index > LastPageNo) {
        // The end of a full last page.
        index = LastPageNo;
        pagePos = PageSize;
    }
    setCurrent(int32_t(index), pagePos);
    return target;
}

int32_t TVirtualStream64::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    checkOpen();
    const int64_t pos = Position();
    const int64_t size = Size();
    if (pos >= size)
        throw Exception("Cursor beyond EOF");
    const auto total = int32_t(std::min<int64_t>(count, size - pos));
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < total) {
        if (PagePos == PageSize)
            setCurrent(CurrentPage.Number + 1, 0);
        const int32_t n = std::min(total - done, PageSize - PagePos);
        Owner->pread(out + done, n, CurrentPage.Position + kPageHeaderSize + PagePos);
        PagePos += n;
        done += n;
    }
    return total;
}

int32_t TVirtualStream64::ReadAt(int64_t pos, void* buffer, int32_t count) const
{
    checkOpen();
    const int64_t size = Size();
    if (count <= 0 || pos < 0 || pos >= size)
        return 0;
    const auto total = int32_t(std::min<int64_t>(count, size - pos));
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < total) {
        const int64_t at = pos + done;
        const auto page = size_t(at / PageSize);
        const auto inPage = int32_t(at % PageSize);
        const int32_t n = std::min(total - done, PageSize - inPage);
        if (page >= pages_.size())
            break;
        Owner->pread(out + done, n, pages_[page] + kPageHeaderSize + inPage);
        done += n;
    }
    return done;
}

int32_t TVirtualStream64::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    const TStreamPart part{buffer, count};
    WriteParts(&part, 1);
    return count;
}

// A write of many pieces copies the small ones (summary records) into one
// buffer: for them the kernel's cost per piece of a gathered write exceeds
// the copy. Larger pieces (a channel's block) are cheaper handed over as
// they are than copied once more.
constexpr int32_t kCopyPieceLimit = 512;
// Up to this many pieces go to the file as they are, whatever their size.
constexpr int kDirectPieces = 16;

// All pages the write needs past the last one are placed at the end of the
// file at once. The bytes that land next to each other in the file (the rest
// of the current page and the new pages with their headers, which carry
// their links among themselves) go out in one gathered write; then the file
// is extended to the end of the last new page in one step (writing first and
// extending after is cheaper than filling a hole), and only then does the
// old last page link to the first new one, so a chain read after a crash
// never leads to a page without its header or past the end of the file.
void TVirtualStream64::WriteParts(const TStreamPart* parts, int count)
{
    checkOpen();
    if (pages_.empty())
        throw Exception(Format("Stream %s is damaged and cannot be written", {GetName()}));
    int64_t total = 0;
    int64_t small = 0;
    int pieces = 0;
    for (int i = 0; i < count; ++i)
        if (parts[i].Count > 0) {
            total += parts[i].Count;
            ++pieces;
            if (parts[i].Count < kCopyPieceLimit)
                small += parts[i].Count;
        }
    if (total == 0)
        return;

    const int64_t span = int64_t(kPageHeaderSize) + PageSize;
    const int64_t room = (int64_t(LastPageNo) + 1) * PageSize - Position();
    int64_t fresh = 0;
    if (total > room) {
        fresh = (total - room + PageSize - 1) / PageSize;
        if (fresh > int64_t(INT32_MAX) - LastPageNo)
            throw Exception(Format("Stream %s is full", {GetName()}));
    }
    const int64_t firstNew = fresh > 0 ? Owner->fileSize_ : -1;
    int64_t newEnd = Owner->fileSize_;
    if (fresh > 0 && __builtin_add_overflow(newEnd, fresh * span, &newEnd))
        throw EInOutError(Format("Write error in file %s: the file is too large", {Owner->FileName}));

    const bool copy = pieces > kDirectPieces;
    std::vector<uint8_t>& arena = Owner->scratch_;
    const size_t arenaSize = size_t(fresh) * kPageHeaderSize + (copy ? size_t(small) : 0);
    if (arena.size() < arenaSize)
        arena.resize(arenaSize);
    size_t used = 0;

    std::vector<iovec>& iov = Owner->iov_;
    iov.clear();
    int64_t runPos = -1, runEnd = -1;
    const auto flush = [&] {
        if (!iov.empty())
            Owner->pwritev(iov.data(), int(iov.size()), runPos);
        iov.clear();
    };
    const auto add = [&](int64_t pos, const uint8_t* p, size_t n) {
        if (pos != runEnd) {
            flush();
            runPos = pos;
        }
        if (!iov.empty() && static_cast<const uint8_t*>(iov.back().iov_base) + iov.back().iov_len == p)
            iov.back().iov_len += n;
        else
            iov.push_back({const_cast<uint8_t*>(p), n});
        runEnd = pos + int64_t(n);
    };

    const size_t oldPages = pages_.size();
    const int32_t oldNumber = CurrentPage.Number, oldPagePos = PagePos;
    const int32_t oldLastNo = LastPageNo;
    const int64_t oldLastPos = pages_.back();
    const int64_t oldLastPrev = oldPages > 1 ? pages_[oldPages - 2] : -1;
    int32_t lastNo = LastPageNo, lastUsed = LastUsed;
    int64_t made = 0;
    int part = 0;
    int32_t partOff = 0;
    try {
        while (total > 0) {
            if (PagePos == PageSize) {
                const int32_t cur = CurrentPage.Number;
                if (cur == lastNo) {
                    const int64_t pos = firstNew + made * span;
                    uint8_t* h = arena.data() + used;
                    used += kPageHeaderSize;
                    std::memcpy(h, kPageTag, 4);
                    put<int32_t>(h + 4, cur + 1);
                    put<int64_t>(h + 8, pages_[size_t(cur)]);
                    put<int64_t>(h + 16, made + 1 < fresh ? pos + span : -1);
                    pages_.push_back(pos);
                    ++made;
                    lastNo = cur + 1;
                    lastUsed = 0;
                    setCurrent(cur + 1, 0);
                    add(pos, h, kPageHeaderSize);
                } else {
                    setCurrent(cur + 1, 0);
                }
            }
            const int64_t chunk = std::min<int64_t>(total, PageSize - PagePos);
            int64_t filePos = CurrentPage.Position + kPageHeaderSize + PagePos;
            for (int64_t left = chunk; left > 0;) {
                if (parts[part].Count <= partOff) {
                    ++part;
                    partOff = 0;
                    continue;
                }
                const int64_t take = std::min<int64_t>(parts[part].Count - partOff, left);
                const uint8_t* p = static_cast<const uint8_t*>(parts[part].Data) + partOff;
                if (copy && parts[part].Count < kCopyPieceLimit) {
                    std::memcpy(arena.data() + used, p, size_t(take));
                    p = arena.data() + used;
                    used += size_t(take);
                }
                add(filePos, p, size_t(take));
                filePos += take;
                partOff += int32_t(take);
                left -= take;
            }
            PagePos += int32_t(chunk);
            total -= chunk;
            if (CurrentPage.Number == lastNo && PagePos > lastUsed)
                lastUsed = PagePos;
        }
        flush();
        if (fresh > 0) {
            // The write itself has made the file this long when it filled the
            // last new page.
            if (runEnd != newEnd)
                Owner->extendFile(newEnd);
            Owner->fileSize_ = newEnd;
            Owner->writePageHeader(oldLastPos, oldLastNo, oldLastPrev, firstNew);
        }
    } catch (...) {
        // The stream stays as it was; pages allocated for it stay unused.
        pages_.resize(oldPages);
        setCurrent(oldNumber, oldPagePos);
        throw;
    }
    if (lastNo != LastPageNo || lastUsed != LastUsed) {
        LastPageNo = lastNo;
        LastPage = pages_.back();
        LastUsed = lastUsed;
        EntryChanged = 1;
    }
}

void TVirtualStream64::entryImage(uint8_t* e) const
{
    put<int64_t>(e, EntryPos);
    std::memcpy(e + 8, Name.data(), 8);
    put<int64_t>(e + 16, FirstPage);
    put<int64_t>(e + 24, LastPage);
    put<int32_t>(e + 32, LastUsed);
    put<int32_t>(e + 36, LastPageNo);
    put<int32_t>(e + 40, PageSize);
}

void TVirtualStream64::writeWholeEntry()
{
    uint8_t e[kEntrySize];
    entryImage(e);
    if (this == Owner->IndexStream.get()) {
        Owner->pwrite(e, kEntrySize, EntryPos);
    } else {
        Owner->IndexStream->Seek(EntryPos, 0);
        Owner->IndexStream->WriteBuffer(e, kEntrySize);
    }
    EntryChanged = 0;
    entryKnown_ = true;
}

void TVirtualStream64::FlushEntry()
{
    checkOpen();
    uint8_t e[16];
    put<int64_t>(e, LastPage);
    put<int32_t>(e + 8, LastUsed);
    put<int32_t>(e + 12, LastPageNo);
    if (this == Owner->IndexStream.get()) {
        Owner->pwrite(e, sizeof e, EntryPos + 24);
    } else {
        Owner->IndexStream->Seek(EntryPos + 24, 0);
        Owner->IndexStream->WriteBuffer(e, sizeof e);
    }
    EntryChanged = 0;
}

void TVirtualStream64::setDamage(TStreamDamage kind, int32_t page, std::string text)
{
    // A repair is kept only until something worse is found.
    if (Damage != TStreamDamage::None && Damage != TStreamDamage::Repaired)
        return;
    Damage = kind;
    DamagedPage = page;
    DamageText = std::move(text);
}

// Walks the chain once, from the first page up to the entry's last page
// number. A page is the stream's when its back link names the page before
// and its tag or its number is right (page 0, which the entry places, also
// with tag and number right and the back link damaged); one bad field is
// repaired, more end the stream at the page before. Pages are allocated at
// the end of the file, so every link must point further on: that bounds the
// walk and breaks every cycle. A page whose header or data lies (partly)
// beyond the end of the file ends the stream with the bytes that are there.
// Nothing here raises: a damaged stream ends where its intact part ends.
void TVirtualStream64::buildPageTable()
{
    pages_.clear();
    const int64_t fileSize = Owner->fileSize_;
    const int64_t span = int64_t(kPageHeaderSize) + PageSize;
    ClaimedSize = int64_t(LastPageNo) * PageSize + LastUsed;
    pages_.reserve(size_t(std::min<int64_t>(int64_t(LastPageNo) + 1,
                                            std::max<int64_t>(fileSize - kFirstPagePos, 0) / span + 1)));
    int64_t pos = FirstPage;
    int64_t prev = -1;
    int32_t keptUsed = PageSize;   // bytes of the last page kept when the walk ends early
    bool complete = false;
    for (int32_t i = 0;; ++i) {
        if (pos < kFirstPagePos || (i > 0 && pos < prev + span)) {
            setDamage(TStreamDamage::Broken, i, Format("damaged page link to page %d", {i}));
            break;
        }
        if (pos > fileSize - kPageHeaderSize) {
            setDamage(TStreamDamage::Cut, i, Format("page %d lies beyond the end of the file", {i}));
            break;
        }
        uint8_t h[kPageHeaderSize];
        Owner->readPageHeader(h, pos);
        const bool tagOk = std::memcmp(h, kPageTag, 4) == 0;
        const bool numberOk = get<int32_t>(h + 4) == i;
        const bool prevOk = get<int64_t>(h + 8) == prev;
        const bool mine = prevOk ? (tagOk || numberOk) : (i == 0 && tagOk && numberOk);
        if (!mine) {
            setDamage(TStreamDamage::Broken, i, Format("damaged header of page %d", {i}));
            break;
        }
        if (!(tagOk && numberOk && prevOk))
            setDamage(TStreamDamage::Repaired, i, Format("damaged header of page %d, repaired", {i}));
        pages_.push_back(pos);
        const bool last = i == LastPageNo;
        const int64_t need = last ? LastUsed : PageSize;
        // The program always extends the file by whole pages: a data area
        // that is not all there is a file cut short, even where the bytes
        // missing were not used yet.
        const int64_t there = fileSize - pos - kPageHeaderSize;
        if (there < PageSize) {
            keptUsed = int32_t(std::min(need, there));
            setDamage(TStreamDamage::Cut, i, Format("the file ends inside page %d", {i}));
            break;
        }
        if (last) {
            complete = true;
            break;
        }
        const int64_t next = get<int64_t>(h + 16);
        if (next == -1) {
            setDamage(TStreamDamage::Broken, i + 1, Format("damaged page link to page %d", {i + 1}));
            break;
        }
        prev = pos;
        pos = next;
    }
    if (!complete) {
        if (pages_.empty()) {
            LastPageNo = 0;
            LastPage = -1;
            LastUsed = 0;
        } else {
            LastPageNo = int32_t(pages_.size()) - 1;
            LastPage = pages_.back();
            LastUsed = keptUsed;
        }
        EntryChanged = pages_.empty() ? 0 : 1;
    } else {
        LastPage = pages_.back();
    }
    setCurrent(0, 0);
}

// ---- TMultiStream64 --------------------------------------------------------

TMultiStream64::TMultiStream64() = default;

TMultiStream64::~TMultiStream64()
{
    try {
        Close();
    } catch (...) {
        // Silent: a destructor cannot report; StopStoring and friends call Close
        // themselves so that errors reach the caller.
    }
}

bool TMultiStream64::writable() const
{
    return Mode == fmCreate || (Mode & (fmOpenWrite | fmOpenReadWrite)) != 0;
}

int TMultiStream64::GetHandle() const
{
    return File ? File->Handle : -1;
}

bool TMultiStream64::IsDamaged() const
{
    if (IndexStream && IndexStream->Damage != TStreamDamage::None)
        return true;
    return std::any_of(Streams.begin(), Streams.end(),
                       [](const auto& s) { return s->Damage != TStreamDamage::None; });
}

void TMultiStream64::ioError(const char* what) const
{
    const int err = errno;
    throw EInOutError(Format("%s error in file %s: %s", {std::string(what), FileName,
                                                          std::string(std::strerror(err))}));
}

void TMultiStream64::pread(void* buffer, int64_t count, int64_t pos)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::pread(File->Handle, p, size_t(count), off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ioError("Read");
        if (n == 0)
            throw EReadError(Format("Unexpected end of file %s", {FileName}));
        p += n;
        pos += n;
        count -= n;
    }
}

void TMultiStream64::readPageHeader(uint8_t* h, int64_t pos)
{
    if (!headers_.Find(pos, h))
        pread(h, kPageHeaderSize, pos);
}

void TMultiStream64::pwrite(const void* buffer, int64_t count, int64_t pos)
{
    iovec v{const_cast<void*>(buffer), size_t(count)};
    pwritev(&v, 1, pos);
}

void TMultiStream64::pwritev(iovec* iov, int count, int64_t pos)
{
    while (count > 0) {
        const ssize_t n = ::pwritev(File->Handle, iov, std::min(count, IOV_MAX), off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ioError("Write");
        if (n == 0) {
            errno = ENOSPC;
            ioError("Write");
        }
        pos += n;
        auto left = size_t(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
}

int64_t TMultiStream64::allocatePage(int32_t pageSize)
{
    const int64_t pos = fileSize_;
    const int64_t end = pos + kPageHeaderSize + pageSize;
    extendFile(end);
    fileSize_ = end;
    return pos;
}

void TMultiStream64::extendFile(int64_t end)
{
    if (::ftruncate(File->Handle, off_t(end)) != 0)
        ioError("Write");
}

void TMultiStream64::writePageHeader(int64_t pos, int32_t number, int64_t prev, int64_t next)
{
    uint8_t h[kPageHeaderSize];
    std::memcpy(h, kPageTag, 4);
    put<int32_t>(h + 4, number);
    put<int64_t>(h + 8, prev);
    put<int64_t>(h + 16, next);
    pwrite(h, kPageHeaderSize, pos);
}

template <class MakeFile>
void TMultiStream64::start(uint16_t mode, const std::string& fileName, MakeFile&& makeFile)
{
    Close();
    Streams.clear();
    IndexStream.reset();
    Mode = mode;
    FileName = fileName;
    File = makeFile();
    try {
        if (mode == fmCreate)
            createHeader();
        else
            readHeader();
    } catch (...) {
        Streams.clear();
        IndexStream.reset();
        File.reset();
        throw;
    }
}

void TMultiStream64::Open(const std::string& fileName, uint16_t mode)
{
    start(mode, fileName, [&] { return std::make_unique<TFileStream64>(fileName, mode); });
}

void TMultiStream64::Create(std::unique_ptr<TFileStream64> file)
{
    start(fmCreate, file->FileName(), [&] { return std::move(file); });
}

void TMultiStream64::createHeader()
{
    uint8_t h[kFirstPagePos] = {};
    std::memcpy(h, kMultiStreamMagic, kMultiStreamMagicSize);
    std::string d = Utf8ToCp1252(Description);
    if (d.size() > size_t(kMaxDescription))
        d.resize(size_t(kMaxDescription));
    put<int32_t>(h + 25, int32_t(d.size()));
    std::memcpy(h + 29, d.data(), d.size());
    h[kOpenFlagPos] = 1;
    OpenFlag = 1;
    IndexStream = std::make_unique<TVirtualStream64>(this, StrToStreamName("___INDEX"), kIndexPageSize);
    IndexStream->EntryPos = kIndexEntryPos;
    // Provisional entry; completed below once the first page exists.
    put<int64_t>(h + kIndexEntryPos, kIndexEntryPos);
    std::memcpy(h + kIndexEntryPos + 8, IndexStream->Name.data(), 8);
    put<int64_t>(h + kIndexEntryPos + 16, -1);
    put<int64_t>(h + kIndexEntryPos + 24, -1);
    put<int32_t>(h + kIndexEntryPos + 40, kIndexPageSize);
    pwrite(h, sizeof h, 0);
    fileSize_ = kFirstPagePos;

    const int64_t pos = allocatePage(kIndexPageSize);
    writePageHeader(pos, 0, -1, -1);
    IndexStream->FirstPage = IndexStream->LastPage = pos;
    IndexStream->pages_.assign(1, pos);
    IndexStream->setCurrent(0, 0);
    const int32_t none = 0;
    IndexStream->WriteBuffer(&none, 4);
    IndexStream->writeWholeEntry();
}

namespace {

// Reads the fields of a 44-byte entry into s; the text of the first field
// that cannot be right, or "".
std::string parseEntry(TVirtualStream64& s, const uint8_t* e)
{
    std::memcpy(s.Name.data(), e + 8, 8);
    s.FirstPage = get<int64_t>(e + 16);
    s.LastPage = get<int64_t>(e + 24);
    s.LastUsed = get<int32_t>(e + 32);
    s.LastPageNo = get<int32_t>(e + 36);
    s.PageSize = get<int32_t>(e + 40);
    const std::string name = s.GetName();
    if (s.PageSize <= 0 || s.PageSize > kMaxPageSize)
        return Format("Invalid page size %d in stream %s", {s.PageSize, name});
    if (s.LastUsed < 0 || s.LastUsed > s.PageSize)
        return Format("Invalid used-byte count %d in stream %s", {s.LastUsed, name});
    if (s.LastPageNo < 0)
        return Format("Invalid page count %d in stream %s", {s.LastPageNo, name});
    if (s.FirstPage < kFirstPagePos)
        return Format("Invalid page position %d in stream %s", {s.FirstPage, name});
    return {};
}

} // namespace

void TMultiStream64::readHeader()
{
    struct stat st{};
    if (::fstat(File->Handle, &st) != 0)
        ioError("Read");
    fileSize_ = int64_t(st.st_size);

    uint8_t h[kFirstPagePos] = {};
    int64_t got = 0;
    while (got < int64_t(sizeof h)) {
        const ssize_t n = ::pread(File->Handle, h + got, sizeof h - size_t(got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ioError("Read");
        if (n == 0)
            break;
        got += n;
    }
    if (got < kMultiStreamMagicSize + 4 ||
        std::memcmp(h, kMultiStreamMagic, kMultiStreamMagicSize) != 0)
        throw Exception("Not a multi stream file");
    const auto len = get<uint32_t>(h + 25);
    if (len > uint32_t(kMaxDescription))
        throw Exception("Description is invalid");
    if (got < kFirstPagePos)
        throw Exception("Not a multi stream file");
    Description = len > 0 ? Cp1252ToUtf8(std::string(reinterpret_cast<char*>(h + 29), len))
                          : std::string(size_t(kMaxDescription), '\0');
    OpenFlag = h[kOpenFlagPos];

    IndexStream = std::make_unique<TVirtualStream64>(this, TStreamName{}, kIndexPageSize);
    // Without its index nothing of the file can be found.
    if (const std::string bad = parseEntry(*IndexStream, h + kIndexEntryPos); !bad.empty())
        throw Exception(bad);
    IndexStream->EntryPos = kIndexEntryPos;
    IndexStream->buildPageTable();
    const int64_t indexSize = IndexStream->Size();
    if (indexSize < 4)
        throw Exception("The stream index is damaged");
    int32_t n = 0;
    IndexStream->Seek(0, 0);
    IndexStream->ReadBuffer(&n, 4);
    if (n < 0 || n > kMaxStreams || 4 + int64_t(kEntrySize) * n > indexSize)
        throw Exception(Format("Invalid stream count %d in the index", {n}));

    // Every entry first: the page headers of all streams are then read
    // ahead together, before each stream's walk takes them in its order.
    std::vector<std::string> bad(static_cast<size_t>(n));
    std::vector<TStreamPlace> places;
    int64_t minSpan = int64_t(kPageHeaderSize) + kIndexPageSize;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t e[kEntrySize];
        IndexStream->Seek(4 + int64_t(kEntrySize) * i, 0);
        IndexStream->ReadBuffer(e, kEntrySize);
        auto s = std::make_unique<TVirtualStream64>(this, TStreamName{}, 0);
        s->EntryPos = 4 + int64_t(kEntrySize) * i;
        bad[size_t(i)] = parseEntry(*s, e);
        if (bad[size_t(i)].empty()) {
            places.push_back({s->FirstPage, s->LastPage, s->LastPageNo, s->PageSize});
            minSpan = std::min(minSpan, int64_t(kPageHeaderSize) + s->PageSize);
        }
        Streams.push_back(std::move(s));
    }
    struct TForget {
        TPageHeaders& h;
        ~TForget() { h.Clear(); }
    } forget{headers_};
    headers_.ReadAhead(File->Handle, fileSize_, places, kFirstPagePos, minSpan);
    for (int32_t i = 0; i < n; ++i) {
        TVirtualStream64* s = Streams[size_t(i)].get();
        if (bad[size_t(i)].empty()) {
            s->buildPageTable();
        } else {
            // A damaged entry loses its own stream only; it reads as empty.
            s->PageSize = std::clamp(s->PageSize, 1, kMaxPageSize);
            s->LastPageNo = 0;
            s->LastUsed = 0;
            s->LastPage = -1;
            s->setDamage(TStreamDamage::Broken, 0, std::move(bad[size_t(i)]));
        }
        if (!writable())
            s->EntryChanged = 0;
    }
    if (!writable()) {
        IndexStream->EntryChanged = 0;
        return;
    }
    // A writer allocates new pages at the end of the file: a cut last page
    // must be whole again first, or a new page would land inside it.
    int64_t end = fileSize_;
    const auto pageEnds = [&](const TVirtualStream64& s) {
        if (!s.pages_.empty())
            end = std::max(end, s.pages_.back() + kPageHeaderSize + s.PageSize);
    };
    pageEnds(*IndexStream);
    for (const auto& s : Streams)
        pageEnds(*s);
    if (end > fileSize_) {
        extendFile(end);
        fileSize_ = end;
    }
}

void TMultiStream64::Close()
{
    if (!File)
        return;
    if (writable()) {
        try {
            // Entries first, then the flag: a file whose flag reads 0 holds
            // its final stream sizes.
            Flush();
            const uint8_t zero = 0;
            pwrite(&zero, 1, kOpenFlagPos);
            OpenFlag = 0;
        } catch (...) {
            File.reset();
            throw;
        }
    }
    File.reset();
}

TVirtualStream64* TMultiStream64::CreateStream(const std::string& name, int32_t pageSize)
{
    if (!File)
        throw Exception("The container is not open");
    if (pageSize == 0)
        pageSize = DefaultPageSize;
    if (pageSize <= 0 || pageSize > kMaxPageSize)
        throw Exception(Format("Invalid page size %d", {pageSize}));
    int32_t n = 0;
    IndexStream->Seek(0, 0);
    IndexStream->ReadBuffer(&n, 4);
    if (n < 0 || n >= kMaxStreams)
        throw EStreamError(Format("Cannot add the stream %s to %s: a container holds at most %d streams",
                                  {name, FileName, kMaxStreams}));

    auto s = std::make_unique<TVirtualStream64>(this, StrToStreamName(name), pageSize);
    const int64_t pos = allocatePage(pageSize);
    writePageHeader(pos, 0, -1, -1);
    s->FirstPage = s->LastPage = pos;
    s->pages_.assign(1, pos);
    s->setCurrent(0, 0);
    s->EntryPos = 4 + int64_t(kEntrySize) * n;
    s->writeWholeEntry();

    const int32_t count = n + 1;
    IndexStream->Seek(0, 0);
    IndexStream->WriteBuffer(&count, 4);
    IndexStream->FlushEntry();
    Streams.push_back(std::move(s));
    return Streams.back().get();
}

TVirtualStream64* TMultiStream64::GetStream(const std::string& name) const
{
    const std::string raw = Utf8ToCp1252(name);
    if (raw.size() > 8)
        return nullptr;
    for (const auto& s : Streams) {
        const auto end = std::find(s->Name.begin(), s->Name.end(), '\0');
        if (std::string(s->Name.begin(), end) == raw)
            return s.get();
    }
    return nullptr;
}

// Entries next to each other in the index go out in one write of the bytes
// from the first one's changed fields to the last one's; the fields between
// are rewritten as they are. Only entries this object wrote whole take part,
// since only their other fields are known to match the file.
void TMultiStream64::FlushEntries(TVirtualStream64* const* streams, int count)
{
    if (!File)
        throw Exception("The container is not open");
    std::vector<TVirtualStream64*>& list = entryList_;
    list.assign(streams, streams + count);
    std::sort(list.begin(), list.end(),
              [](const TVirtualStream64* a, const TVirtualStream64* b) { return a->EntryPos < b->EntryPos; });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (size_t i = 0; i < list.size();) {
        TVirtualStream64* first = list[i];
        size_t j = i + 1;
        if (first != IndexStream.get() && first->entryKnown_)
            while (j < list.size() && list[j] != IndexStream.get() && list[j]->entryKnown_ &&
                   list[j]->EntryPos == list[j - 1]->EntryPos + kEntrySize)
                ++j;
        if (j == i + 1) {
            first->FlushEntry();
            ++i;
            continue;
        }
        const size_t n = j - i;
        std::vector<uint8_t>& buf = entryBuf_;
        buf.resize(n * kEntrySize);
        for (size_t k = 0; k < n; ++k)
            list[i + k]->entryImage(buf.data() + k * kEntrySize);
        IndexStream->Seek(first->EntryPos + 24, 0);
        IndexStream->WriteBuffer(buf.data() + 24, int32_t((n - 1) * kEntrySize + 16));
        for (size_t k = 0; k < n; ++k)
            list[i + k]->EntryChanged = 0;
        i = j;
    }
}

void TMultiStream64::Flush()
{
    if (!File)
        throw Exception("The container is not open");
    std::vector<TVirtualStream64*> changed;
    for (const auto& s : Streams)
        if (s->EntryChanged)
            changed.push_back(s.get());
    FlushEntries(changed.data(), int(changed.size()));
    if (IndexStream && IndexStream->EntryChanged)
        IndexStream->FlushEntry();
    FlushFile();
}

void TMultiStream64::FlushFile()
{
    if (!File)
        throw Exception("The container is not open");
    if (::fdatasync(File->Handle) != 0 && errno != EINVAL)
        ioError("Write");
}

} // namespace kv
