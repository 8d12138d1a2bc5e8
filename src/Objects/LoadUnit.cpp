#include "Objects/LoadUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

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

void TLoadEngine2::LoadInfoBlocks(TScopeChannelGroup* group)
{
    checkGroup(group, __LINE__);
    for (int32_t i = 0; i < group->Count(); ++i) {
        TChannelData* ch = (*group)[i];
        ch->InfoWrite = 0;
        ch->InfoCount = 0;
        ch->ReducedWrite = 0;
        ch->ReducedCount = 0;
        ch->InfoReadPos = 0;
    }
    TVirtualStream64* s = GetDataStream("IB" + std::to_string(group->GetGroupIndex()));
    if (!s)
        throw Exception(Format("Stream %s not found", {"IB" + std::to_string(group->GetGroupIndex())}));
    s->Seek(0, 0);
    const int64_t size = s->GetSize();
    int64_t p = 0;
    progress(0);
    const TRecordTiming t = timingOf(group);
    const int32_t blocks = Trunc32((t.post + t.pre) / 1000.0 * t.rate / t.block);
    TChannelList& stored = group->StoredChannels;
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t c = 0; c < stored.Count(); ++c) {
            TChannelData* ch = stored[c];
            if (ch->InfoCapacity <= 0)
                throw Exception("Channel has no info ring");
            TReducedRecord rec{};
            if (p + kInfoRecordSize <= size)
                s->ReadBuffer(&rec, kInfoRecordSize);
            ch->SetInfoRecord(ch->InfoWrite, rec);
            p += kInfoRecordSize;
            int32_t w = ch->InfoWrite + 1;
            if (ch->InfoCount < ch->InfoCapacity)
                ch->InfoCount = w;
            if (w >= ch->InfoCapacity)
                w = 0;
            ch->InfoWrite = w;
            ch->CalcBlockInfo(false, false);
        }
        progress(Round32(double(b) / blocks * 100.0));
    }
    group->InfoComplete = stored.Count() > 0 && stored[0]->InfoCount < stored[0]->InfoCapacity;
    if (group->InfoComplete) {
        group->LoadedInfoStart = float(-t.pre);
        group->LoadedInfoEnd = float(t.post);
    }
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
        s->Seek(0, 0);
        const int64_t size = s->GetSize();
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
        const int64_t seekTo = int64_t(first) * nStored * blockBytes;
        s->Seek(std::min(seekTo, size), 0);
        int64_t p = std::min(seekTo, size);
        const int32_t n = last - first;
        for (int32_t b = first; b <= last; ++b) {
            for (int32_t c = 0; c < nStored; ++c) {
                TChannelData* ch = stored[c];
                uint8_t* dst = ch->Buffer->RawBlock + int64_t(ch->DBPos) * bps;
                if (p + blockBytes <= size) {
                    s->ReadBuffer(dst, int32_t(blockBytes));
                    p += blockBytes;
                } else {
                    std::memset(dst, 0, size_t(blockBytes));
                }
                // A ring loaded to its end continues at 0, as after IncDBPos.
                const int32_t next = ch->DBPos + t.block;
                ch->DBPos = next == ring ? 0 : next;
                ch->ValidCount = ch->ValidCount + t.block;
            }
            progress(Round32(double(b - first) / std::max(n, 1) * 95.0) + 5);
        }
        progress(0);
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
    s->Seek(0, 0);
    const int64_t size = s->GetSize();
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
    const int64_t seekTo = int64_t(first) * nStored * kInfoRecordSize;
    s->Seek(std::min(seekTo, size), 0);
    int64_t p = std::min(seekTo, size);
    for (int32_t b = 0; b < n; ++b) {
        for (int32_t c = 0; c < nStored; ++c) {
            TChannelData* ch = stored[c];
            TReducedRecord rec{};
            if (p + kInfoRecordSize <= size) {
                s->ReadBuffer(&rec, kInfoRecordSize);
                p += kInfoRecordSize;
            }
            ch->SetInfoRecord(ch->InfoWrite, rec);
            ch->InfoWrite = ch->InfoWrite + 1;
            ch->InfoCount = ch->InfoCount + 1;
        }
        progress(Round32(double(b) / n * 95.0) + 5);
    }
    progress(0);
}

} // namespace kv
