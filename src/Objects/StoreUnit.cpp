#include "Objects/StoreUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cmath>
#include <ctime>
#include <utility>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FolderFiles.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

[[noreturn]] void assertFailed(const char* text, int line)
{
    throw EAssertionFailed(Format("%s (Objects/StoreUnit.cpp, line %d)", {std::string(text), line}));
}
#define STORE_ASSERT(cond, text) \
    do { if (!(cond)) assertFailed(text, __LINE__); } while (0)

// Local date-time to the seconds and nanoseconds of the file system's UTC.
timespec localToUtc(TDateTime t)
{
    const double unixLocal = (t - 25569.0) * 86400.0;
    const double unixUtc = unixLocal + TimeZoneBiasMinutes(t) * 60.0;
    timespec ts{};
    const double sec = std::floor(unixUtc);
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(std::lround((unixUtc - sec) * 1e9));
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

TStoreEngine::TStoreEngine() = default;

TStoreEngine::~TStoreEngine()
{
    closeFolder();
}

void TStoreEngine::StartStoring()
{
    STORE_ASSERT(!Container, "Already storing");
    KV_ASSERT(DataSet != nullptr);
    BytesWritten = 0;
    // The file is made without a name (or under a new name of its own),
    // filled with its header, and then published as FileName, replacing
    // whatever FileName is (a link, a hard link to a file elsewhere, a file
    // another program holds), never writing through it. Published means
    // checked: the name is the file written, or the recording does not start.
    const size_t slash = FileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : FileName.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw EFCreateError(Format("Cannot create file %s", {FileName}));
    const int dir = OpenFolder(folder);
    if (dir < 0)
        throw EFCreateError(Format("Cannot create file %s: %s", {FileName, std::string(std::strerror(errno))}));
    struct FolderFd {
        int fd;
        ~FolderFd()
        {
            if (fd >= 0) ::close(fd);
        }
    } dirGuard{dir};
    TNewFile made = CreateNewIn(dir, name, 0644, UnnamedFiles);
    if (made.Fd < 0)
        throw EFCreateError(Format("Cannot create file %s: %s", {FileName, std::string(std::strerror(errno))}));
    auto c = std::make_unique<TMultiStream64>();
    try {
        c->Description = kDataFileDescription;
        c->Create(std::make_unique<TFileStream64>(made.Fd, FileName));
        c->CreateStream("CHSETUP", 4096);
        c->CreateStream("TRIGGER", 1024);
        c->CreateStream("D_SCOPE", 1024);
        c->CreateStream("GLHEADER", 1024);
        const int32_t groups = DataSet->Groups.Count();
        for (int32_t g = 0; g < groups; ++g) {
            c->CreateStream("DB" + std::to_string(g), kRawPageSize);
            c->CreateStream("IB" + std::to_string(g), kInfoPageSize);
        }
    } catch (...) {
        DiscardNewFile(dir, made);
        throw;
    }
    // The name comes at the first flush, once the header streams are in the
    // file (see publish).
    closeFolder();
    folderFd_ = std::exchange(dirGuard.fd, -1);
    made_ = made;
    published_ = false;
    publishTried_ = false;
    folder_ = folder;
    name_ = name;
    const int32_t groups = DataSet->Groups.Count();
    DBWritePos.assign(size_t(groups), 0);
    IBWritePos.assign(size_t(groups), 0);
    // The recording's samples start at ring position 0 of cleared channels.
    storedSamples_.assign(size_t(groups), 0);
    Container = std::move(c);
    DataSet->StartTime = Now();
}

void TStoreEngine::publish()
{
    if (published_ || publishTried_) return;
    // Tried once: a name another file took is not fought for again.
    publishTried_ = true;
    const std::string why = PublishNewFile(folderFd_, made_, name_);
    if (!why.empty()) {
        DiscardNewFile(folderFd_, made_);
        closeFolder();
        throw EFCreateError(Format("Cannot create file %s: %s", {FileName, why}));
    }
    published_ = true;
    closeFolder();
}

void TStoreEngine::closeFolder()
{
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = -1;
}

void TStoreEngine::StoreBlocks(TChannelGroup* group)
{
    try {
        storeNewBlocks(group);
    } catch (const std::exception& e) {
        // The card thread ends its recording on it; the main thread tells
        // the user at the recording's end.
        std::lock_guard lock(failureMutex_);
        if (failure_.empty()) failure_ = e.what();
        throw;
    }
}

std::string TStoreEngine::TakeFailure()
{
    std::lock_guard lock(failureMutex_);
    return std::exchange(failure_, std::string());
}

void TStoreEngine::storeNewBlocks(TChannelGroup* group)
{
    STORE_ASSERT(Container, "Not storing");
    TChannelList& stored = group->StoredChannels;
    const int32_t dbPos = group->GetDBPos();
    KV_ASSERT(dbPos != -1);
    const int32_t g = DataSet->Groups.IndexOf(group);
    KV_ASSERT(g >= 0 && size_t(g) < DBWritePos.size());
    const int32_t ring = stored.GetRingLength();
    const int32_t bps = stored.GetSampleSize();
    const int32_t b = group->GetBlockSize();
    KV_ASSERT(ring > 0 && bps > 0 && b > 0 && b <= ring);

    // Samples that reached the rings since the last stored block. More than
    // one ring means samples were written over before they were stored: the
    // file would lose them and show a seam, so nothing is stored.
    int64_t fresh = stored[0]->SampleCounter - storedSamples_[size_t(g)];
    for (int32_t i = 1; i < stored.Count(); ++i)
        KV_ASSERT(stored[i]->SampleCounter == stored[0]->SampleCounter);
    // A ring that filled up completely is lost as well: its position reads
    // as no new samples, and its blocks were never summarised.
    if (fresh >= ring)
        throw Exception(Format("Ring overrun in channel group %d: %d new samples since the last "
                               "stored block, the ring holds %d",
                               {g, fresh, ring}));
    int32_t n = dbPos - DBWritePos[size_t(g)];
    if (n < 0)
        n += ring;
    KV_ASSERT(n == fresh);
    const int32_t blocks = n / b;

    // The summaries must cover exactly the blocks to be stored; checked before
    // anything is written, so that raw data and summaries never misalign.
    const int32_t infoCap = group->GetInfoCapacity();
    const int32_t infoWrite = group->GetInfoWrite();
    KV_ASSERT(infoCap > 0 && infoWrite != -1);
    int32_t m = infoWrite - IBWritePos[size_t(g)];
    if (m < 0)
        m += infoCap;
    KV_ASSERT(m == blocks);
    if (blocks == 0)
        return;

    TVirtualStream64* db = Container->GetStream("DB" + std::to_string(g));
    TVirtualStream64* ib = Container->GetStream("IB" + std::to_string(g));
    KV_ASSERT(db && ib);

    const int32_t channels = stored.Count();
    std::vector<TStreamPart>& parts = parts_;
    parts.clear();
    parts.reserve(size_t(blocks) * size_t(channels) * 2);
    int32_t pos = DBWritePos[size_t(g)];
    int64_t bytes = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t first = std::min(b, ring - pos);
        for (int32_t c = 0; c < channels; ++c) {
            const uint8_t* raw = stored[c]->Buffer->RawBlock;
            parts.push_back({raw + int64_t(pos) * bps, first * bps});
            if (first < b)
                parts.push_back({raw, (b - first) * bps});
        }
        bytes += int64_t(b) * bps * channels;
        pos = (pos + b) % ring;
    }
    db->Seek(0, 2);
    db->WriteParts(parts.data(), int(parts.size()));
    BytesWritten += bytes;
    DBWritePos[size_t(g)] = pos;

    parts.clear();
    int32_t ipos = IBWritePos[size_t(g)];
    const int32_t wrapAt = stored[0]->InfoCapacity;
    for (int32_t k = 0; k < blocks; ++k) {
        for (int32_t c = 0; c < channels; ++c)
            parts.push_back({&stored[c]->Buffer->Info[size_t(ipos)], kInfoRecordSize});
        if (++ipos >= wrapAt)
            ipos = 0;
    }
    ib->Seek(0, 2);
    ib->WriteParts(parts.data(), int(parts.size()));
    IBWritePos[size_t(g)] = ipos;
    storedSamples_[size_t(g)] += int64_t(blocks) * b;

    TVirtualStream64* const changed[2] = {db, ib};
    Container->FlushEntries(changed, 2);
    Container->FlushFile();
    publish();
}

void TStoreEngine::FlushStore()
{
    STORE_ASSERT(Container, "Not storing");
    Container->Flush();
    publish();
}

std::string TStoreEngine::NameLost() const
{
    if (!Container || !Container->File) return {};
    const int dir = OpenFolder(folder_);
    const bool own = dir >= 0 && NameIsFile(dir, name_, int(Container->File->Handle));
    if (dir >= 0) ::close(dir);
    if (own) return {};
    return Format("the file %s no longer is the recording's file: another file took its name", {FileName});
}

TVirtualStream64* TStoreEngine::GetStoreStream(const std::string& name) const
{
    return Container ? Container->GetStream(name) : nullptr;
}

void TStoreEngine::DiscardStoring()
{
    STORE_ASSERT(Container, "Not storing");
    if (published_) {
        StopStoring();
        return;
    }
    std::unique_ptr<TMultiStream64> c = std::move(Container);
    if (folderFd_ >= 0) DiscardNewFile(folderFd_, made_);
    closeFolder();
    // The file goes with the container's descriptor: without a name it is
    // gone.
    c.reset();
}

void TStoreEngine::StopStoring()
{
    STORE_ASSERT(Container, "Not storing");
    // A recording that was never flushed gets its name now, once what it
    // holds is in the file.
    if (!published_ && !publishTried_) {
        try {
            FlushStore();
        } catch (...) {
            if (Container) DiscardStoring();
            throw;
        }
    }
    if (!published_ && Container) {
        DiscardStoring();
        return;
    }
    std::unique_ptr<TMultiStream64> c = std::move(Container);
    // The times go to the file that was written, whatever its name is by
    // now: a second descriptor outlives the container's.
    const int own = c->File ? ::fcntl(c->File->Handle, F_DUPFD_CLOEXEC, 0) : -1;
    // The final CHSETUP rewrite and every entry reach the file before the
    // open flag is cleared.
    try {
        c->Close();
    } catch (...) {
        if (own >= 0) ::close(own);
        throw;
    }
    const timespec t = localToUtc(DataSet->StartTime);
    const timespec times[2] = {t, t};
    if (own >= 0) {
        ::futimens(own, times);
        ::close(own);
    }
}

} // namespace kv
