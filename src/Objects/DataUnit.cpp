/*
 * Implements the lists of channels, the groups built on them, and the data set that ties both
 * together and saves or loads them as a channel setup. The data set's channel list owns the
 * channel objects; the groups and the lists of used channels only point to them, so those are
 * emptied before channels are freed. The lists of used channels are derived from each channel's
 * Used flag and must be rebuilt after the flags change. Loading parses the whole setup into fresh
 * objects first and then either copies it into the existing channels and groups or replaces them.
 * Access to the current data set, trigger and calculation array goes through a table of pointers
 * that is bound once and followed on each call.
 */
#include "Objects/DataUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// Some members point to the program's own pointer variables, so a later change of the current data
// set, trigger or calculation array is seen without binding again. Until BindDataGlobals is
// called, the accessors depend on the defaults of this struct.
TDataGlobals gGlobals;

[[noreturn]] void IndexError(int32_t i)
{
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

// Returns the value all channels share, or -1 when the list is empty or two channels differ.
// Values 2, 2, 4 give -1 at the third channel. Callers must treat -1 as "no common value" before
// using it in arithmetic.
template <class F> int32_t CommonValue(const TChannelList& list, F value)
{
    if (list.Count() == 0)
        return -1;
    const int32_t v = value(*list[0]);
    for (int32_t i = 1; i < list.Count(); ++i)
        if (value(*list[i]) != v)
            return -1;
    return v;
}

// Reads a count and checks it against the limit before the caller loops over it, so a damaged
// stream cannot start a huge read. Zero is accepted.
int32_t ReadCount(TStream64& s, const char* what, int32_t limit)
{
    int32_t n = 0;
    if (s.ReadValue(n) != int32_t(sizeof n))
        throw EReadError(Format("Channel setup truncated before the %s count", {what}));
    if (n < 0 || n > limit)
        throw EReadError(Format("Invalid %s count %d in channel setup", {what, n}));
    return n;
}

} // namespace

const std::array<uint32_t, 64> kChannelColors = {
    0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0xFF0000, 0x808000, 0x008080, 0x008000,
    0xFF8080, 0xFF80FF, 0x80FF00, 0xFFFF80, 0xD6DAD6, 0x81ABB1, 0xCF63C7, 0x65CD92,
    0x43E7EF, 0x5ED5D5, 0x953AC9, 0xF19A9C, 0xAFE6A6, 0xA0ADEB, 0x55CAB9, 0x13E6E6,
    0x10CBCB, 0xEA738A, 0x2E04EE, 0x4D5ED2, 0x9F9FA2, 0xC67362, 0xC67362, 0xAA027C,
    0xAA027C, 0xBDFFED, 0xFFFFFF, 0x5E0DE3, 0x8F8D61, 0x21E4AA, 0x2C49D3, 0xBC05B3,
    0x2E03BE, 0x93FDF0, 0x026458, 0xBC4151, 0x40A293, 0x656569, 0xB37015, 0x02DBCB,
    0x21FEF3, 0x40B09A, 0x8CFFDF, 0x9A8BFE, 0x716F4D, 0x5B49FE, 0x33079A, 0x01DA3D,
    0x020DD2, 0x74852E, 0x3F41A0, 0x727070, 0x00FFFF, 0xC0C0C0, 0xFF000002, 0xFF00000F,
};

int32_t ChannelColor(int32_t n)
{
    // Channel numbers count from 1 and are clamped, so 0 gives the first colour and 70 the 64th.
    n = std::clamp(n, 1, 64);
    // Table entries above INT32_MAX turn negative here: 0xFF000002 becomes -16777214. The bit
    // pattern is what is kept.
    return static_cast<int32_t>(kChannelColors[size_t(n - 1)]);
}

// ---- globals -------------------------------------------------------------------

void BindDataGlobals(const TDataGlobals& g)
{
    gGlobals = g;
}

const TDataGlobals& DataGlobals()
{
    return gGlobals;
}

TScopeData* CurrentDataSet()
{
    return gGlobals.CurrentScopeData ? *gGlobals.CurrentScopeData : nullptr;
}

int32_t CurrentBlockSize()
{
    // Without a current data set the block size is 0, so a caller has to test it before dividing.
    const TScopeData* d = CurrentDataSet();
    return d ? d->BlockSize : 0;
}

// ---- channel list ----------------------------------------------------------------

TChannelData* TChannelList::GetChannel(int32_t i) const
{
    if (i < 0 || i >= Count())
        IndexError(i);
    return items_[size_t(i)];
}

void TChannelList::ClearAndFree()
{
    // The list is emptied by the swap before the first delete, so nothing that runs during a
    // channel's destruction can find a freed pointer in it.
    std::vector<TChannelData*> items;
    items.swap(items_);
    for (TChannelData* ch : items)
        delete ch;
}

int32_t TChannelList::IndexOf(const TChannelData* ch) const
{
    const auto it = std::find(items_.begin(), items_.end(), ch);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TChannelList::ReserveBuffers(TBufferManager& pool)
{
    // Takes one pool buffer per channel, in list order. If an exception ends the loop, the
    // channels before it already have their new buffers.
    for (TChannelData* ch : items_)
        ch->ReserveMem(pool.GetBuffer());
}

void TChannelList::SetBufferLength(int32_t n)
{
    for (TChannelData* ch : items_)
        ch->SetRingLength(n);
}

void TChannelList::SetInfoLength(int32_t n)
{
    for (TChannelData* ch : items_)
        ch->SetInfoCapacity(n);
}

void TChannelList::SetReducedLength(int32_t n)
{
    for (TChannelData* ch : items_)
        ch->SetReducedCapacity(n);
}

void TChannelList::SetDivider(int32_t d)
{
    // Checked before the loop, so a bad divider changes no channel. GetSampleRate later divides by
    // this value.
    if (d < 1)
        throw ERangeError(Format("Invalid sample-rate divider %d", {d}));
    for (TChannelData* ch : items_)
        ch->Divider = d;
}

void TChannelList::UpdateInfo()
{
    // Summarises from the raw samples and includes the RMS; blocks that are still incomplete wait
    // for a later call.
    for (TChannelData* ch : items_)
        ch->CalcBlockInfo(true, true);
}

int32_t TChannelList::GetActiveCount() const
{
    return static_cast<int32_t>(std::count_if(items_.begin(), items_.end(), [](auto* c) { return c->Used != 0; }));
}

int32_t TChannelList::GetSampleSize() const
{
    return CommonValue(*this, [](const TChannelData& c) { return c.BytesPerSample; });
}

int32_t TChannelList::GetRingLength() const
{
    return CommonValue(*this, [](const TChannelData& c) { return c.RingLength; });
}

int32_t TChannelList::GetDivider() const
{
    return CommonValue(*this, [](const TChannelData& c) { return c.Divider; });
}

// ---- groups ----------------------------------------------------------------------

TChannelGroup::TChannelGroup() : Events(std::make_unique<TExportEventList>()) {}

TChannelGroup::~TChannelGroup() = default;

// Makes an empty group of the same dynamic type. The readers parse into such a group, so the
// overridden ReadRecord and AssignStored handle the derived fields as well.
std::unique_ptr<TChannelGroup> TChannelGroup::CreateNew() const
{
    return std::make_unique<TChannelGroup>();
}

void TChannelGroup::ReadFromStream(TStream64& s)
{
    std::unique_ptr<TChannelGroup> scratch = CreateNew();
    // The scratch group starts with this group's values, so fields the record does not supply keep
    // them. If ReadRecord throws, the final assignment is not reached and this group stays as it
    // was.
    scratch->AssignStored(*this);
    scratch->ReadRecord(s);
    AssignStored(*scratch);
}

void TChannelGroup::WriteToStream(TStream64& s)
{
    WriteSectionStart(s, "GroupS");
    s.WriteValue<int32_t>(1);
    // Stores the number of channels now in the list; reading puts it into ChannelCount instead,
    // because the channels themselves are stored elsewhere and attached by the data set.
    s.WriteValue<int32_t>(Count());
    WriteSectionEnd(s, "GroupS");
}

// Reads only the stored channel count and leaves the channel list untouched. The version is read
// to move past it and selects nothing.
void TChannelGroup::ReadRecord(TStream64& s)
{
    if (!FindSectionStart(s, "GroupS"))
        throw EReadError("Channel group record missing");
    int32_t version = 0;
    int32_t count = ChannelCount;
    s.ReadValue(version);
    s.ReadValue(count);
    if (count < 0)
        throw EReadError(Format("Invalid channel count %d in channel group record", {count}));
    ChannelCount = count;
    if (!FindSectionEnd(s, "GroupS"))
        throw EReadError("Channel group record truncated");
}

// Copies stored fields only. The channel list, the events and the owning data set stay those of
// the target.
void TChannelGroup::AssignStored(const TChannelGroup& src)
{
    ChannelCount = src.ChannelCount;
}

int32_t TChannelGroup::GetSampleRate() const
{
    if (!DataSet)
        return 0;
    const int32_t d = GetDivider();
    // A group that is empty or has mixed dividers reports -1 and gets the undivided rate. The
    // division drops the remainder: 100000 with divider 3 gives 33333.
    return d >= 1 ? DataSet->SampleRate / d : DataSet->SampleRate;
}

int32_t TChannelGroup::GetBlockSize() const
{
    return DataSet ? DataSet->BlockSize : 0;
}

int32_t TChannelGroup::GetGroupIndex() const
{
    return DataSet ? DataSet->Groups.IndexOf(this) : -1;
}

// Rebuilds the subset in the group's own channel order. GetDBPos, GetInfoCapacity and GetInfoWrite
// look only at this subset, so they reflect Used flags as of the last call.
void TChannelGroup::UpdateUsed(bool all)
{
    StoredChannels.Clear();
    for (TChannelData* ch : *this)
        if (all || ch->Used)
            StoredChannels.Add(ch);
}

int32_t TChannelGroup::GetDBPos() const
{
    // The acquire load pairs with the writer's release, so the samples before the position are
    // visible to the reader. While channels are being advanced one after another their positions
    // can differ, and the result is then -1.
    return CommonValue(StoredChannels, [](const TChannelData& c) { return c.DBPos.load(std::memory_order_acquire); });
}

int32_t TChannelGroup::GetInfoCapacity() const
{
    return CommonValue(StoredChannels, [](const TChannelData& c) { return c.InfoCapacity; });
}

int32_t TChannelGroup::GetInfoWrite() const
{
    return CommonValue(StoredChannels, [](const TChannelData& c) { return c.InfoWrite.load(std::memory_order_acquire); });
}

TScopeChannelGroup::TScopeChannelGroup()
{
    Value2 = 1;
}

std::unique_ptr<TChannelGroup> TScopeChannelGroup::CreateNew() const
{
    return std::make_unique<TScopeChannelGroup>();
}

void TScopeChannelGroup::WriteToStream(TStream64& s)
{
    TChannelGroup::WriteToStream(s);
    WriteSectionStart(s, "ScGrpS");
    WriteCharsToStream64(s, "VER001", 6);
    s.WriteValue(PreTrigTime);
    s.WriteValue(PostTrigTime);
    WriteSectionEnd(s, "ScGrpS");
}

void TScopeChannelGroup::ReadRecord(TStream64& s)
{
    TChannelGroup::ReadRecord(s);
    // The scope part belongs to this group only when it comes before the
    // next group's record (a plain group stores none).
    const int64_t here = s.GetPosition();
    // Both searches start at the same position, and the marker that comes first decides. If
    // "GroupS" is met before "ScGrpS", the scope part found belongs to a later group and must not
    // be taken here.
    const bool found = FindSectionStart(s, "ScGrpS");
    const int64_t after = s.GetPosition();
    s.SetPosition(here);
    const bool nextGroup = FindSectionStart(s, "GroupS");
    const int64_t nextAt = s.GetPosition();
    if (!found || (nextGroup && nextAt < after)) {
        // Goes back to just behind this group's base record so that the next group's search starts
        // there. The two times keep the values they had.
        s.SetPosition(here);
        return;
    }
    s.SetPosition(after);
    std::string version;
    ReadCharsFromStream64(s, version, 6);   // read, not compared
    s.ReadValue(PreTrigTime);
    s.ReadValue(PostTrigTime);
    if (!FindSectionEnd(s, "ScGrpS"))
        throw EReadError("Scope group record truncated");
}

void TScopeChannelGroup::AssignStored(const TChannelGroup& src)
{
    TChannelGroup::AssignStored(src);
    // A plain group as source carries no times, so the current ones are left alone.
    if (const auto* g = dynamic_cast<const TScopeChannelGroup*>(&src)) {
        PreTrigTime = g->PreTrigTime;
        PostTrigTime = g->PostTrigTime;
    }
}

// Returns half a block in milliseconds in live mode and -1 otherwise. The current data set decides
// the mode and the rate, with the group's own as fallback; the block size is the group's own. Live
// mode without a usable rate or owner gives 0, which callers still take as a live value.
float TScopeChannelGroup::liveHalfBlock() const
{
    const TGData* cur = CurrentDataSet();
    if (!cur)
        cur = DataSet;
    if (!cur || cur->Mode != dmLive)
        return -1.0f;
    if (!DataSet || cur->SampleRate <= 0)
        return 0.0f;
    // With 1000 samples per block at 10000 samples per second a block lasts 100 ms, so the result
    // is 50.
    return static_cast<float>(double(DataSet->BlockSize) / cur->SampleRate / 2.0 * 1000.0);
}

float TScopeChannelGroup::GetPreTrigTime() const
{
    const float live = liveHalfBlock();
    // The live value only replaces what is returned; the stored time is not changed and applies
    // again outside live mode.
    return live >= 0.0f ? live : PreTrigTime;
}

float TScopeChannelGroup::GetPostTrigTime() const
{
    const float live = liveHalfBlock();
    return live >= 0.0f ? live : PostTrigTime;
}

// Lengthens the post-trigger time until pre plus post fill whole blocks, and returns true only
// when it changed it. At rate 1000, block size 100, pre 50 ms and post 120 ms there are 170
// samples; they round up to 2 blocks, or 200 samples, so post becomes 150 ms. Missing, negative or
// non-finite inputs change nothing.
bool TScopeChannelGroup::CoverWholeBlocks()
{
    const double rate = GetSampleRate();
    const int32_t b = GetBlockSize();
    const double pre = PreTrigTime;
    if (!(rate > 0) || b <= 0 || !std::isfinite(pre) || !std::isfinite(PostTrigTime) || pre < 0 ||
        PostTrigTime < 0)
        return false;
    // The two counts, computed as the drivers and the file's reader compute
    // them, from the singles the file holds.
    const auto samples = [&](float post) { return rate * (pre + double(post)) / 1000.0 + 0.01; };
    // This count has no 0.01 allowance, unlike the sample count. A time a hair short of two blocks
    // can therefore give 200 samples but only 1 block once truncated, which is why both are
    // checked.
    const auto blocksOf = [&](float post) { return (double(post) + pre) / 1000.0 * rate / b; };
    // Rounding up adds at most b - 1 samples, so this margin keeps the rounded total within int32.
    if (samples(PostTrigTime) >= double(INT32_MAX) - b) return false;
    const int64_t total = int64_t(samples(PostTrigTime));
    const int64_t blocks = (total + b - 1) / b;
    // True when the truncated block count is exactly the wanted one and the samples fill all those
    // blocks.
    const auto covers = [&](float post) {
        return int64_t(blocksOf(post)) == blocks && int64_t(samples(post)) >= blocks * b;
    };
    if (total % b == 0 && covers(PostTrigTime)) return false;
    // The nearest single to the block's end may fall a hair short of it (or
    // past it): stepped to the nearest one both counts agree on.
    float post = std::max(0.0f, float(double(blocks) * b / rate * 1000.0 - pre));
    // Each pass moves by one representable float: up when either count falls short, else down
    // towards zero. The limit of 64 ends the search when no nearby float satisfies both counts.
    for (int i = 0; i < 64 && !covers(post); ++i) {
        const bool shortOf = int64_t(blocksOf(post)) < blocks || int64_t(samples(post)) < blocks * b;
        post = std::nextafter(post, shortOf ? std::numeric_limits<float>::infinity() : 0.0f);
    }
    // Without a fitting float the stored time stays as it was.
    if (!covers(post)) return false;
    PostTrigTime = post;
    return true;
}

TChannelGroup* TChannelGroups::GetGroup(int32_t i) const
{
    if (i < 0 || i >= Count())
        IndexError(i);
    return items_[size_t(i)].get();
}

int32_t TChannelGroups::IndexOf(const TChannelGroup* g) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == g)
            return static_cast<int32_t>(i);
    return -1;
}

// ---- data set ----------------------------------------------------------------------

TGData::TGData() = default;

TGData::~TGData()
{
    // The lists that refer to channels go first, since ClearAndFree deletes the objects they point
    // to.
    UsedChannels.Clear();
    Groups.Clear();
    Channels.ClearAndFree();
}

void TGData::AddGroup(TChannelGroup* group, TChannelGroups& list)
{
    group->DataSet = this;
    list.Add(group);
    for (TChannelData* ch : *group) {
        Channels.Add(ch);
        // The count is taken after adding, so it is the channel's 1-based number over all groups.
        // With 8 channels already present, the next one is named "AI 8", gets Index 8 and the
        // ninth colour.
        const int32_t n = Channels.Count();
        ch->DataSet = this;
        ch->Group = group;
        ch->Color = ChannelColor(std::min(n, 64));
        ch->Name = "AI " + std::to_string(n - 1);
        ch->Index = static_cast<int16_t>(n - 1);
    }
}

void TGData::UpdateUsedChannels(bool all)
{
    // UsedIndex is the channel's place in UsedChannels. A channel left out keeps its old
    // UsedIndex, so the value means something only for members of the list.
    UsedChannels.Clear();
    for (TChannelData* ch : Channels)
        if (all || ch->Used) {
            ch->UsedIndex = UsedChannels.Count();
            UsedChannels.Add(ch);
        }
    for (int32_t g = 0; g < Groups.Count(); ++g)
        Groups[g]->UpdateUsed(all);
}

void TGData::ClearChannels()
{
    for (TChannelData* ch : Channels)
        ch->Clear();
}

void TGData::ResetChannels()
{
    ClearChannels();
}

int32_t TGData::GetSampleCount() const
{
    // The first channel stands for the whole data set, whatever its Used flag; no channels give 0.
    return Channels.Count() > 0 ? Channels[0]->ValidCount.load(std::memory_order_acquire) : 0;
}

TExportEventList* TGData::GetEventList() const
{
    // The first group's events serve for the data set. The group owns them, so the pointer ends
    // with the group.
    return Groups.Count() > 0 ? Groups[0]->Events.get() : nullptr;
}

float TGData::MaxPreTrigTime() const
{
    float r = 0.0f;
    // Plain groups and groups without a used channel do not count. The getter is used rather than
    // the stored field, so live mode contributes half a block here too.
    for (int32_t g = 0; g < Groups.Count(); ++g)
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(Groups[g]); sg && sg->GetActiveCount() > 0)
            r = std::max(r, sg->GetPreTrigTime());
    return r;
}

float TGData::MaxPostTrigTime() const
{
    float r = 0.0f;
    for (int32_t g = 0; g < Groups.Count(); ++g)
        if (auto* sg = dynamic_cast<TScopeChannelGroup*>(Groups[g]); sg && sg->GetActiveCount() > 0)
            r = std::max(r, sg->GetPostTrigTime());
    return r;
}

void TGData::DoNewData()
{
    if (OnNewData)
        OnNewData();
}

void TGData::SetAverageCount(int32_t n)
{
    TCalcArray* array = GetCalcArray();
    if (!array || !gGlobals.SetAverageCount)
        return;
    // Averaging starts from the write position of the first used channel, or from 0 when none is
    // used.
    const int32_t start = UsedChannels.Count() > 0 ? UsedChannels[0]->DBPos.load(std::memory_order_acquire) : 0;
    gGlobals.SetAverageCount(*array, n, start);
}

TTrigger* TGData::GetTrigger() const
{
    return gGlobals.GlobalTrigger ? *gGlobals.GlobalTrigger : nullptr;
}

TCalcArray* TGData::GetCalcArray() const
{
    return gGlobals.GlobalCalcArray ? *gGlobals.GlobalCalcArray : nullptr;
}

// ---- "CHSETUP" ---------------------------------------------------------------------

void TGData::WriteSetup(TStream64& s)
{
    // The three sections must stay in this order, because ReadSetup searches for them one after
    // another in the same stream.
    WriteSectionStart(s, "DataPr");
    // Version 2 tells the reader that the start time is a double; version 1 had a float in its
    // place.
    s.WriteValue<int32_t>(2);
    s.WriteValue(StartTime);
    s.WriteValue(SampleRate);
    s.WriteValue(BlockSize);
    WriteSectionEnd(s, "DataPr");

    WriteSectionStart(s, "ChannS");
    s.WriteValue<int32_t>(Channels.Count());
    for (TChannelData* ch : Channels)
        ch->WriteRecord(s);
    WriteSectionEnd(s, "ChannS");

    WriteSectionStart(s, "DaqGrS");
    s.WriteValue<int32_t>(Groups.Count());
    // A group stores how many channels it has, not which. On reading, groups take channels in
    // consecutive runs, so the channel list must be ordered group by group.
    for (int32_t g = 0; g < Groups.Count(); ++g)
        Groups[g]->WriteToStream(s);
    WriteSectionEnd(s, "DaqGrS");
}

// With keep, the stored values go into the existing channels and groups, as many as both sides
// have; without it they are replaced. Errors found while parsing are thrown before any member is
// changed.
void TGData::ReadSetup(TStream64& s, bool keep)
{
    // Data set parameters.
    if (!FindSectionStart(s, "DataPr"))
        return;   // absent: the later sections cannot follow either
    // The locals start from the current values and are copied to the members only after everything
    // has been parsed.
    int32_t version = 0;
    double startTime = StartTime;
    int32_t sampleRate = SampleRate;
    int32_t blockSize = BlockSize;
    s.ReadValue(version);
    if (version == 1) {
        float t = static_cast<float>(startTime);
        s.ReadValue(t);
        startTime = t;
    } else {
        s.ReadValue(startTime);
    }
    s.ReadValue(sampleRate);
    s.ReadValue(blockSize);
    if (!FindSectionEnd(s, "DataPr"))
        throw EReadError("Data set record truncated in channel setup");
    // A stored rate of 0 is replaced by 100000, while a negative one is rejected.
    if (sampleRate == 0)
        sampleRate = 100000;
    if (sampleRate < 0)
        throw EReadError(Format("Invalid sample rate %d in channel setup", {sampleRate}));
    if (blockSize < 1)
        throw EReadError(Format("Invalid block size %d in channel setup", {blockSize}));

    // Channels, parsed into fresh objects.
    const bool haveChannels = FindSectionStart(s, "ChannS");
    std::vector<std::unique_ptr<TChannelData>> channels;
    std::vector<int64_t> chainAt;
    if (haveChannels) {
        int32_t n = ReadCount(s, "channel", kMaxSetupChannels);
        // Only channels that have a counterpart are read: 8 stored and 6 present reads 6.
        if (keep)
            n = std::min(n, Channels.Count());
        for (int32_t i = 0; i < n; ++i) {
            auto ch = std::make_unique<TChannelData>();
            if (keep) {
                // Starting from the existing channel's values lets fields absent from an older
                // record keep them.
                ch->AssignStored(*Channels[i]);
            } else {
                ch->ID = TChannelID{2, {0, uint16_t(i), 0, 0, 0}};
                ch->Index = static_cast<int16_t>(i);
            }
            try {
                // Keeps the position of each module chain, -1 when there is none, at the same
                // index as its channel. The keep branch uses it to read the chain a second time.
                chainAt.push_back(ch->ReadRecord(s));
            } catch (const Exception& e) {
                // Raised again with the channel's zero-based index, so the message tells which
                // record failed.
                throw EReadError(Format("Channel %d of the channel setup: %s", {i, e.Message}));
            }
            channels.push_back(std::move(ch));
        }
        if (!FindSectionEnd(s, "ChannS"))
            throw EReadError("Channel list truncated in channel setup");
    }

    // Groups, parsed into fresh objects.
    const bool haveGroups = haveChannels && FindSectionStart(s, "DaqGrS");
    // New channels need groups to belong to. With keep the existing groups remain, so a missing
    // list is accepted.
    if (haveChannels && !keep && !haveGroups)
        throw EReadError("Channel group list missing in channel setup");
    std::vector<std::unique_ptr<TChannelGroup>> groups;
    if (haveGroups) {
        int32_t m = ReadCount(s, "group", kMaxSetupGroups);
        if (keep)
            m = std::min(m, Groups.Count());
        // Index of the first channel not yet given to a group.
        int32_t next = 0;
        for (int32_t g = 0; g < m; ++g) {
            std::unique_ptr<TChannelGroup> group;
            if (keep) {
                group = Groups[g]->CreateNew();
                group->AssignStored(*Groups[g]);
            } else {
                group = std::make_unique<TScopeChannelGroup>();
            }
            group->ReadRecord(s);
            if (!keep) {
                const int32_t left = static_cast<int32_t>(channels.size()) - next;
                // Guards the indexing below. With 8 channels and groups claiming 4 and 5, the
                // second is refused because only 4 are left.
                if (group->ChannelCount > left)
                    throw EReadError(Format("Channel group %d claims %d channels, %d left in channel setup",
                                            {g, group->ChannelCount, left}));
                for (int32_t k = 0; k < group->ChannelCount; ++k)
                    group->Add(channels[size_t(next++)].get());
            }
            groups.push_back(std::move(group));
        }
        if (!FindSectionEnd(s, "DaqGrS"))
            throw EReadError("Channel group list truncated in channel setup");
    }

    // Everything is read: buffers, then the swap.
    if (haveChannels && Pool) {
        const int32_t savedNext = Pool->NextFree;
        Pool->ResetBuffers();
        if (!keep) {
            try {
                for (auto& ch : channels)
                    ch->ReserveMem(Pool->GetBuffer());
            } catch (...) {
                // The old channels are still in place at this point, so the pool's position is put
                // back before the error goes on.
                Pool->NextFree = savedNext;
                throw;
            }
        }
    }
    StartTime = startTime;
    SampleRate = sampleRate;
    BlockSize = blockSize;
    if (keep) {
        for (size_t i = 0; i < channels.size(); ++i) {
            TChannelData* ch = Channels[int32_t(i)];
            // AssignStored leaves out the module chain, which is why it is read separately next.
            ch->AssignStored(*channels[i]);
            // Into the channel's own module object, which others may hold.
            ch->ReadChainAt(s, chainAt[i]);
        }
        // Existing channels the setup did not cover are switched off: with 6 read and 8 present,
        // indexes 6 and 7.
        if (haveChannels)
            for (int32_t i = int32_t(channels.size()); i < Channels.Count(); ++i)
                Channels[i]->Used = 0;
        for (size_t g = 0; g < groups.size(); ++g)
            Groups[int32_t(g)]->AssignStored(*groups[g]);
    } else if (haveChannels) {
        UsedChannels.Clear();
        Groups.Clear();
        Channels.ClearAndFree();
        for (auto& ch : channels) {
            ch->DataSet = this;
            // Ownership passes to the channel list. The object does not move, so the pointers the
            // groups took while parsing stay valid.
            Channels.Add(ch.release());
        }
        for (auto& group : groups) {
            // Back pointers are set before the move below, which leaves the local pointer empty.
            for (TChannelData* ch : *group)
                ch->Group = group.get();
            group->DataSet = this;
            Groups.Add(std::move(group));
        }
    }
    // The Used flags may have changed in either mode, so the used lists of the data set and its
    // groups are derived again.
    UpdateUsedChannels(false);
}

} // namespace kv
