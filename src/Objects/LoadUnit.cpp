#include "Objects/LoadUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/Workers.h"

namespace kv {

std::recursive_mutex& LoadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

namespace {

[[noreturn]] void assertFailed(const char* text, int line)
{
    throw EAssertionFailed(Format("%s (Objects/LoadUnit.cpp, line %d)", {std::string(text), line}));
}

// The record's timing, checked: it comes from the file's channel setup.
struct TRecordTiming {
    double pre = 0;        // ms before the trigger
    double post = 0;       // ms after the trigger
    double rate = 0;       // samples per second of the group
    int32_t block = 0;     // samples per block
    double blockMs() const { return block / rate * 1000.0; }
};

TRecordTiming timingOf(TScopeChannelGroup* group)
{
    TRecordTiming t;
    t.pre = group->GetPreTrigTime();
    t.post = group->GetPostTrigTime();
    t.rate = group->GetSampleRate();
    t.block = group->GetBlockSize();
    if (!std::isfinite(t.pre) || !std::isfinite(t.post) || t.pre + t.post < 0)
        throw Exception(Format("Invalid record times %g / %g ms", {(long double)t.pre, (long double)t.post}));
    if (!(t.rate > 0) || t.block <= 0)
        throw Exception(Format("Invalid sample rate %g or block size %d",
                               {(long double)t.rate, t.block}));
    // Every block number of the record must fit the 32-bit counts.
    if ((t.pre + t.post) / 1000.0 * t.rate / t.block >= double(INT32_MAX))
        throw Exception(Format("Invalid record times %g / %g ms", {(long double)t.pre, (long double)t.post}));
    return t;
}

// Block number of a time, Trunc((pre + t) / 1000 x R / B), which raises for
// values that do not fit.
int32_t blockAt(const TRecordTiming& t, double ms)
{
    return Trunc32((t.pre + ms) / 1000.0 * t.rate / t.block);
}

// Reads a stream sequentially from a position on, in large chunks instead of
// one call per block or record. A piece that does not lie in the stream
// completely reads as zeros, and so does everything after it.
class TChunkReader {
public:
    TChunkReader(TVirtualStream64& s, int64_t from) : s_(s), size_(s.GetSize())
    {
        pos_ = read_ = std::min(from, size_);
        s_.Seek(pos_, 0);
    }

    void Next(void* dst, int32_t n)
    {
        auto* out = static_cast<uint8_t*>(dst);
        if (pos_ + n > size_) {
            std::memset(out, 0, size_t(n));
            return;
        }
        while (n > 0) {
            if (at_ == buf_.size())
                refill();
            const auto k = int32_t(std::min<size_t>(size_t(n), buf_.size() - at_));
            std::memcpy(out, buf_.data() + at_, size_t(k));
            at_ += size_t(k);
            out += k;
            n -= k;
            pos_ += k;
        }
    }

private:
    static constexpr int64_t kChunk = 1 << 20;
    void refill()
    {
        const int64_t k = std::min(kChunk, size_ - read_);
        buf_.resize(size_t(k));
        s_.ReadBuffer(buf_.data(), int32_t(k));
        read_ += k;
        at_ = 0;
    }

    TVirtualStream64& s_;
    int64_t size_;
    int64_t pos_ = 0;    // next byte handed out
    int64_t read_ = 0;   // next byte to read from the stream
    std::vector<uint8_t> buf_;
    size_t at_ = 0;
};

// Round(b / blocks x 100) of block b, the progress after it: worked out
// only where it changes (it never falls as b grows), not once a block.
class TBlockPercent {
public:
    explicit TBlockPercent(int32_t blocks) : blocks_(blocks) {}
    int32_t At(int32_t b)
    {
        if (b >= next_ || b < from_) {
            value_ = of(b);
            from_ = b;
            // The first block past b with another value.
            int32_t lo = b, hi = blocks_;
            while (hi - lo > 1) {
                const int32_t mid = lo + (hi - lo) / 2;
                (of(mid) == value_ ? lo : hi) = mid;
            }
            next_ = hi;
        }
        return value_;
    }

private:
    int32_t of(int32_t b) const { return Round32(double(b) / blocks_ * 100.0); }
    int32_t blocks_;
    int32_t from_ = 0, next_ = 0, value_ = 0;
};

} // namespace

TLoadEngine2::TLoadEngine2() = default;

TLoadEngine2::~TLoadEngine2() = default;

void TLoadEngine2::progress(int32_t percent)
{
    if (OnProgress)
        OnProgress(this, percent);
}

void TLoadEngine2::checkGroup(TScopeChannelGroup* group, int line) const
{
    TScopeData* current = CurrentDataSet();
    if (!group || !current || group->DataSet != current || current->Groups.IndexOf(group) < 0)
        assertFailed("Assertion failure", line);
}

void TLoadEngine2::OpenDataFile()
{
    CloseDataFile();
    auto c = std::make_unique<TMultiStream64>();
    c->Open(FileName, fmOpenRead);
    if (c->Description != kDataFileDescription && c->Description != kDataFileDescriptionOld)
        throw Exception("Not a Kestrovan data file");
    Container = std::move(c);
}

void TLoadEngine2::CloseDataFile()
{
    Container.reset();
    noticed_.clear();
}

TVirtualStream64* TLoadEngine2::GetDataStream(const std::string& name) const
{
    return Container ? Container->GetStream(name) : nullptr;
}

std::string TLoadEngine2::GetFileTag() const
{
    return Container ? Container->Description : std::string();
}

uint8_t TLoadEngine2::WasNotClosed() const
{
    return Container ? Container->OpenFlag : 0;
}

bool TLoadEngine2::IsDamaged() const
{
    return Container && Container->IsDamaged();
}

TVirtualStream64& TLoadEngine2::headerStream(const std::string& name, const char* record) const
{
    TVirtualStream64* s = GetDataStream(name);
    if (!s)
        throw Exception(Format("Stream %s not found", {name}));
    // An empty stream (a writer killed before it wrote the record) or one
    // without the record must not leave the caller's object as it was.
    s->Seek(0, 0);
    if (s->GetSize() == 0 || !FindSectionStart(*s, record))
        throw Exception("Cursor beyond EOF");
    s->Seek(0, 0);
    return *s;
}

void TLoadEngine2::ReadChannelSetup(TGData& data, bool keep)
{
    TVirtualStream64& s = headerStream("CHSETUP", "DataPr");
    // Without its channel list the reader would keep the channels it had.
    if (!FindSectionStart(s, "ChannS"))
        throw Exception("Cursor beyond EOF");
    s.Seek(0, 0);
    data.ReadSetup(s, keep);
}

void TLoadEngine2::ReadTriggerSetup(TTrigger& trigger)
{
    trigger.ReadFromStream(headerStream("TRIGGER", "TrgPar"));
}

void TLoadEngine2::NoticeDamage(const std::string& streamName)
{
    if (const TVirtualStream64* s = GetDataStream(streamName))
        noticeDamage(*s, 0, "LoadEngine2.NoticeDamage");
}

void TLoadEngine2::noticeDamage(const TVirtualStream64& s, int64_t unitBytes, const char* logName)
{
    // The index serves every stream: its damage comes with the first notice
    // of any stream read. Opening alone says nothing (the browser opens
    // files on its worker and reports nothing per file).
    if (Container && Container->IndexStream && &s != Container->IndexStream.get())
        noticeDamage(*Container->IndexStream, 0, logName);
    if (s.Damage == TStreamDamage::None ||
        std::find(noticed_.begin(), noticed_.end(), &s) != noticed_.end())
        return;
    noticed_.push_back(&s);
    std::string text;
    if (s.Damage == TStreamDamage::Repaired)
        text = Format("%s: stream %s: %s", {FileName, s.GetName(), s.DamageText});
    else if (unitBytes > 0)
        text = Format("%s: stream %s is damaged from block %d on (%s)",
                      {FileName, s.GetName(), s.Size() / unitBytes, s.DamageText});
    else
        text = Format("%s: stream %s is damaged from byte %d on (%s)", {FileName, s.GetName(), s.Size(), s.DamageText});
    if (OnNotice) {
        OnNotice(this, text);
    } else if (HasApplicationExceptionHandler()) {
        Exception e(text);
        FormatExceptionText(e, logName);
    }
}

void TLoadEngine2::LoadInfoBlocks(TScopeChannelGroup* group)
{
    checkGroup(group, __LINE__);
    const TRecordTiming t = timingOf(group);
    const std::string name = "IB" + std::to_string(group->GetGroupIndex());
    TVirtualStream64* s = GetDataStream(name);
    if (!s)
        throw Exception(Format("Stream %s not found", {name}));
    TChannelList& stored = group->StoredChannels;
    for (TChannelData* ch : stored)
        if (ch->InfoCapacity <= 0)
            throw Exception(Format("Channel %s has no info ring", {ch->Name}));
    for (TChannelData* ch : *group) {
        ch->InfoWrite = 0;
        ch->InfoCount = 0;
        ch->ReducedWrite = 0;
        ch->ReducedCount = 0;
        ch->InfoReadPos = 0;   // the reduced ring is rebuilt from the first record
    }
    // What the file holds bounds the loop: the record times may promise far
    // more blocks than a damaged or interrupted recording stored. Zeros fill
    // the missing blocks only while they fit the ring behind the records
    // read; otherwise the records load as a recording of the length held.
    const int64_t perBlock = int64_t(stored.Count()) * kInfoRecordSize;
    const int32_t promised = Trunc32((t.post + t.pre) / 1000.0 * t.rate / t.block);
    const int64_t held = perBlock > 0 ? (s->GetSize() + perBlock - 1) / perBlock : 0;
    int32_t capacity = INT32_MAX;
    for (TChannelData* ch : stored)
        capacity = std::min(capacity, ch->InfoCapacity);
    const bool shortened = promised > held && promised > capacity;
    const auto blocks = perBlock == 0 ? 0 : int32_t(shortened ? held : promised);
    // Only the records the rings keep are read, in parts that the calling
    // thread and the workers take side by side (the reads wait for the page
    // cache's copies, one 10 KB page at a time), each a chunk of blocks at a
    // time. What a file holds is read in the order of its blocks.
    const std::vector<TChannelData*> channels(stored.begin(), stored.end());
    const TChannelData::TInfoLoad load(channels, blocks);
    const int32_t first = load.First(), grain = load.Grain();
    const int32_t nStored = stored.Count();
    const int64_t size = s->GetSize();
    constexpr int32_t kPartBlocks = 8192;   // below that a part is not worth a hand-over
    const int parts = grain == 0 ? 1
                                 : int(std::clamp<int64_t>((int64_t(blocks) - first) / kPartBlocks, 1,
                                                           TWorkers::Shared().Threads() + 1));
    std::vector<int32_t> from(size_t(parts) + 1, blocks);
    from[0] = first;
    for (int i = 1; i < parts; ++i) {
        const int64_t at = first + (int64_t(blocks) - first) * i / parts;
        from[size_t(i)] = int32_t(std::clamp<int64_t>((at + grain - 1) / grain * grain, from[size_t(i) - 1], blocks));
    }
    std::vector<TChannelData::TInfoLoad> takers;
    for (int i = 0; i < parts; ++i)
        takers.push_back(load.Taker(from[size_t(i)]));
    const int32_t chunkBlocks = std::max<int32_t>(1, int32_t((int64_t(1) << 18) / std::max<int64_t>(perBlock, 1)));
    const std::function<void(int)> part = [&](int i) {
        std::vector<TReducedRecord> chunk;
        for (int32_t b = from[size_t(i)]; b < from[size_t(i) + 1];) {
            const int32_t n = std::min(chunkBlocks, from[size_t(i) + 1] - b);
            const int64_t records = int64_t(n) * nStored, at = int64_t(b) * perBlock;
            chunk.resize(size_t(records));
            // Records not wholly in the stream read as zeros, and so does
            // everything after them.
            const int64_t whole = std::clamp<int64_t>((size - at) / kInfoRecordSize, 0, records);
            if (whole > 0 && s->ReadAt(at, chunk.data(), int32_t(whole * kInfoRecordSize)) != whole * kInfoRecordSize)
                throw EReadError(Format("Unexpected end of stream %s", {name}));
            std::fill(chunk.begin() + whole, chunk.end(), TReducedRecord{});
            takers[size_t(i)].Take(chunk.data(), b, n);
            b += n;
        }
    };
    progress(0);
    WithWorkers(parts, part, [] {});
    TBlockPercent percent(blocks);
    for (int32_t b = 0; b < blocks; ++b)
        progress(percent.At(b));
    for (TChannelData::TInfoLoad& taker : takers)
        taker.End();
    // From the first stored channel: an unused first channel holds nothing.
    group->InfoComplete = stored.Count() > 0 && stored[0]->InfoCount < stored[0]->InfoCapacity;
    if (group->InfoComplete) {
        group->LoadedInfoStart = float(-t.pre);
        group->LoadedInfoEnd = float(shortened ? blocks * t.blockMs() - t.pre : t.post);
    }
    noticeDamage(*s, perBlock, "LoadEngine2.LoadInfoBlocks");
}

void TLoadEngine2::LoadViewBlocks(TScopeChannelGroup* group, double t1, double t2)
{
    checkGroup(group, __LINE__);
    const TRecordTiming t = timingOf(group);
    t1 = std::max(-t.pre, t1);
    t2 = std::min(t.post, t2);
    TChannelList& stored = group->StoredChannels;
    const int32_t ring = stored.GetRingLength();
    const int32_t bps = stored.GetSampleSize();
    const int32_t nStored = stored.Count();
    const int32_t index = group->GetGroupIndex();
    if (nStored == 0)
        return;
    if (ring <= 0 || bps <= 0)
        throw Exception(Format("The channels of group %d differ in ring length or sample size", {index}));
    const double ringTime = ring / t.rate * 1000.0;

    if (t2 - t1 <= ringTime) {
        if (group->LoadedDataStart <= t1 && group->LoadedDataEnd >= t2)
            return;
        for (TChannelData* ch : stored)
            KV_ASSERT(ch->Buffer && int64_t(ch->RingLength) * ch->BytesPerSample <= ch->Buffer->Bytes);
        group->LoadedDataStart = 0;
        group->LoadedDataEnd = 0;
        progress(5);
        TVirtualStream64* s = GetDataStream("DB" + std::to_string(index));
        if (!s)
            throw Exception(Format("Stream %s not found", {"DB" + std::to_string(index)}));
        const double w = std::min(ringTime, 3 * (t2 - t1));
        const double start = std::min(std::max((t1 + t2 - w) / 2, -t.pre), t.post);
        const double end = std::min(std::max((t1 + t2 + w) / 2, -t.pre), t.post);
        const int32_t first = std::max(0, blockAt(t, start));
        int32_t last = blockAt(t, end);
        last = std::min<int64_t>(last, int64_t(first) + ring / t.block - 1);
        group->LoadedDataStart = float(first * t.blockMs() - t.pre);
        group->LoadedDataEnd = float((last + 1) * t.blockMs() - t.pre);
        for (int32_t i = 0; i < group->Count(); ++i) {
            (*group)[i]->DBPos = 0;
            (*group)[i]->ValidCount = 0;
        }
        const int64_t blockBytes = int64_t(t.block) * bps;
        TChunkReader in(*s, int64_t(first) * nStored * blockBytes);
        const int32_t n = last - first;
        for (int32_t b = first; b <= last; ++b) {
            for (TChannelData* ch : stored) {
                in.Next(ch->Buffer->RawBlock + int64_t(ch->DBPos) * bps, int32_t(blockBytes));
                // A ring loaded to its end continues at 0, as after IncDBPos.
                const int32_t next = ch->DBPos + t.block;
                ch->DBPos = next == ring ? 0 : next;
                ch->ValidCount = ch->ValidCount + t.block;
            }
            progress(Round32(double(b - first) / std::max(n, 1) * 95.0) + 5);
        }
        progress(0);
        noticeDamage(*s, nStored * blockBytes, "LoadEngine2.LoadViewBlocks");
        return;
    }

    const int32_t infoCap = group->GetInfoCapacity();
    const double infoSpan = infoCap / t.rate * t.block * 1000.0;
    if (!(infoCap > 0) || !(t2 - t1 < infoSpan))
        return;
    if (group->LoadedInfoStart <= t1 && group->LoadedInfoEnd >= t2)
        return;
    group->LoadedInfoStart = 0;
    group->LoadedInfoEnd = 0;
    progress(5);
    TVirtualStream64* s = GetDataStream("IB" + std::to_string(index));
    if (!s)
        throw Exception(Format("Stream %s not found", {"IB" + std::to_string(index)}));
    const double w = std::min(infoSpan, 3 * (t2 - t1));
    const double start = std::min(std::max((t1 + t2 - w) / 2, -t.pre), t.post);
    const double end = std::min(std::max((t1 + t2 + w) / 2, -t.pre), t.post);
    const int32_t first = std::max(0, blockAt(t, start));
    const int32_t last = std::max(first, blockAt(t, end));
    const int32_t n = std::min(last - first, infoCap);
    group->LoadedInfoStart = float(first * t.blockMs() - t.pre);
    group->LoadedInfoEnd = float((first + n) * t.blockMs() - t.pre);
    for (int32_t i = 0; i < group->Count(); ++i) {
        (*group)[i]->InfoWrite = 0;
        (*group)[i]->InfoCount = 0;
    }
    TChunkReader in(*s, int64_t(first) * nStored * kInfoRecordSize);
    for (int32_t b = 0; b < n; ++b) {
        for (TChannelData* ch : stored) {
            TReducedRecord rec{};
            in.Next(&rec, kInfoRecordSize);
            ch->SetInfoRecord(ch->InfoWrite, rec);
            ch->InfoWrite = ch->InfoWrite + 1;
            ch->InfoCount = ch->InfoCount + 1;
        }
        progress(Round32(double(b) / n * 95.0) + 5);
    }
    progress(0);
    noticeDamage(*s, int64_t(nStored) * kInfoRecordSize, "LoadEngine2.LoadViewBlocks");
}

} // namespace kv
