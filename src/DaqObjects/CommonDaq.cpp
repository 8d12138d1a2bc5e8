/*
 * Supplies the behaviour a driver starts from and the arithmetic drivers share: choosing the
 * channels to scan, capping the rate, wording the input ranges and handing over live blocks. A
 * start goes through Initiate, which lists the active channels, fits the rate to ScanCount and
 * prepares the data set. During a run, a driver with a block ring passes its counter to
 * CatchUpLiveBlocks, which leaves its finding in Status and Overrun and moves ReadBlock on.
 * DataSet may be null, and GetActiveChannels then finds no channel. Several other virtuals just
 * give a neutral answer for drivers that lack the feature.
 */
#include "DaqObjects/CommonDaq.h"

#include <algorithm>
#include <cmath>

#include "DaqObjects/HardwarePage.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

// ---- TCommonCard -----------------------------------------------------------

TCommonCard::TCommonCard(TCommonDaq* Owner) : Owner_(Owner) {}

TCommonCard::~TCommonCard() = default;

void TCommonCard::GetCardName(std::string& Name) { Name = "Test card"; }

int32_t TCommonCard::GetActiveChannels()
{
    int32_t n = 0;
    if (Group) n = Group->GetActiveCount();
    return n;
}

void TCommonCard::Initiate() {}

int32_t TCommonCard::GetUsedModules() { return 1; }

// ---- TCommonDaq ------------------------------------------------------------

TCommonDaq::TCommonDaq() = default;

TCommonDaq::~TCommonDaq() = default;

std::vector<uint8_t> TCommonDaq::UsedBytes() const
{
    std::vector<uint8_t> u;
    if (!DataSet) return u;
    // ChannelCount and the data set's list can differ in length, so the shorter one bounds the
    // loop. A negative count yields an empty vector, and the max below keeps it from becoming a
    // huge size_t in reserve.
    const int32_t n = std::min(ChannelCount, DataSet->Channels.Count());
    u.reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) u.push_back(DataSet->Channels[i]->Used);
    return u;
}

void TCommonDaq::SetSampleRate(int32_t Rate)
{
    // ScanCount has to be fresh before SetSR divides the total rate by it, hence the recount
    // first. Without a data set the previous ScanCount is used, with an empty Used list.
    Guarded("CommonDaq.SetSampleRate", [&] {
        if (DataSet) GetActiveChannels();
        const std::vector<uint8_t> u = UsedBytes();
        ActualRate = SetSR(Rate, ScanCount, u);
    });
}

void TCommonDaq::GetActiveChannels()
{
    ActiveCount = 0;
    LastActive = 0;
    if (DataSet) {
        // ActiveList holds 64 entries: a driver serves at most 64 channels.
        const int32_t n = std::min({ChannelCount, DataSet->Channels.Count(), int32_t(MaxChannels)});
        for (int32_t i = 0; i < n; ++i) {
            // In idle mode unused channels are listed too, so the mode must be set before this
            // runs.
            if (DataSet->Channels[i]->Used || DataSet->Mode == dmIdle) {
                ActiveList[size_t(ActiveCount)] = int16_t(i);
                ++ActiveCount;
                LastActive = int16_t(i + 1);
            }
        }
    }
    // In channel mode 2 the scan runs from channel 0 through the last active one, gaps included.
    // With channels 0 and 5 used, ActiveCount is 2 and LastActive 6, so ScanCount is 6 in mode 2
    // and 2 otherwise.
    ScanCount = ChannelMode == 2 ? LastActive : ActiveCount;
}

int32_t TCommonDaq::SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> /*U*/)
{
    // The rate is lowered only when all channels together exceed MaxTotalRate: 50000 Hz on 4
    // channels against a total of 100000 gives 25000. With no channels the rate passes unchanged,
    // which also avoids a division by zero.
    int32_t r = Rate;
    // In 64 bits: Rate x NChannels passes the int32 range for high rates.
    if (NChannels > 0 && int64_t(MaxTotalRate) < int64_t(Rate) * NChannels)
        r = int32_t(MaxTotalRate / NChannels);
    return r;
}

void TCommonDaq::GetCardName(std::string& Name)
{
    Name = MsgStrings().GetMsg("CommonDaq");
}

void TCommonDaq::Initiate()
{
    Guarded("CommonDaq.Initiate", [&] {
        GetActiveChannels();
        Status = 0;
        if (DataSet) {
            SetSampleRate(DataSet->SampleRate);
            SetCount(DataSet->BlockSize);
        }
        // With nothing active, channel 0 is scanned anyway so that the lists and counts are not
        // empty. This comes after SetSampleRate because that call recounts the channels and would
        // undo it.
        if (ActiveCount == 0) {
            ActiveList[0] = 0;
            ActiveCount = 1;
            ScanCount = 1;
            LastActive = 1;
        }
        if (DataSet) {
            DataSet->BlockSize = Count;
            // A blocked display keeps its old samples; otherwise the channels are emptied for the
            // new run.
            if (!DataSet->DisplayBlocked) DataSet->ClearChannels();
        }
    });
}

void TCommonDaq::UpdateTest(float /*Value*/) {}

double TCommonDaq::GetAcqTime() { return -1.0; }

int32_t TCommonDaq::GetMaxADCValue(int32_t CardIndex)
{
    int32_t r = 0;
    Guarded("CommonDaq.GetMaxADCValue", [&] {
        if (CardIndex < 0 || CardIndex >= MaxCards || !Cards[size_t(CardIndex)])
            throw EDaqError(Format("Card index out of range (%d)", {CardIndex}));
        const int32_t bits = Cards[size_t(CardIndex)]->Bits;
        // Thirty bits is the most a shift of 1 can take with the result still fitting a positive
        // int32. A 12-bit card gives 4096, the number of codes rather than the highest code.
        if (bits < 0 || bits > 30)
            throw ERangeError(Format("Converter resolution out of range (%d bits)", {bits}));
        r = int32_t(1) << bits;
    });
    return r;
}

void TCommonDaq::SetDigLines() {}
void TCommonDaq::ReadDigLines() {}
void TCommonDaq::SetDigLine(int32_t /*Line*/, bool /*Value*/) {}

void TCommonDaq::Clear()
{
    Acquiring = 0;
}

void TCommonDaq::GetInputProtection(float& Max, float& Min, int32_t /*Channel*/, std::string& Text)
{
    Text.clear();
    Max = 9999999.0f;
    Min = -9999999.0f;
}

void TCommonDaq::AddChannelsTo(TChannelGroup* Group, int32_t N)
{
    if (!DataSet) throw EDaqError("No data set for the channels");
    if (N < 0 || N > MaxChannels) throw EDaqError(Format("Invalid channel count (%d)", {N}));
    // Holds the group while its channels are built, so an exception in the loop frees it; release
    // then passes it to the data set.
    std::unique_ptr<TChannelGroup> owned(Group);
    for (int32_t i = 0; i < N; ++i) owned->Add(new TChannelData());
    // The data set's channel list owns the channels from here on, its group
    // list the group.
    DataSet->AddGroup(owned.release());
}

TChannelGroup* TCommonDaq::CreateGroup(int32_t N)
{
    TChannelGroup* g = nullptr;
    Guarded("CommonDaq.CreateGroup", [&] {
        auto* group = new TChannelGroup();
        AddChannelsTo(group, N);
        // Set only once the data set has taken the group, so a failed build leaves the result
        // null.
        g = group;
    });
    return g;
}

void TCommonDaq::SetCount(int32_t N)
{
    if (Count != N) Count = N;
}

double TCommonDaq::GainValue(int i) const
{
    const double g = Gains[size_t(i)];
    return g < 0.0 ? 0.5 : g;
}

void TCommonDaq::SetGainsCombo(std::vector<std::string>& Items, float Factor)
{
    Items.clear();
    Guarded("CommonDaq.SetGainsCombo", [&] {
        // GainCount is a plain public field, so it is clamped to the size of Gains before it
        // bounds the loop.
        const int32_t n = std::clamp(GainCount, int32_t(0), int32_t(MaxGains));
        for (int32_t i = 0; i < n; ++i) {
            const double g = GainValue(i);
            if (g == 0.0) throw EZeroDivide("Floating point division by zero");
            // The span is split evenly around zero and divided by the gain. A span of 10 with
            // factor 1 gives -5 to 5 V at gain 1, and -10 to 10 V for a negative entry, which
            // counts as 0.5.
            const double low = -double(InputSpan) / 2.0 * double(Factor) / g;
            const double high = -low;
            // At factor 10, a range reaching beyond 75 V is marked instead of left out, so item i
            // still belongs to gain i. With a span of 10, gain 0.5 would reach 100 V and shows
            // N/A, while gain 1 shows 50 V.
            if (Factor == 10.0f && high > 75.0)
                Items.push_back("N/A");
            else
                Items.push_back(FloatToStrF(low, TFloatFormat::ffGeneral, 3, 0) + " to " +
                                FloatToStrF(high, TFloatFormat::ffGeneral, 3, 0) + " V");
        }
    });
}

void TCommonDaq::SetShortGainsCombo(std::vector<std::string>& Items, float Factor)
{
    Items.clear();
    Guarded("CommonDaq.SetShortGainsCombo", [&] {
        const int32_t n = std::clamp(GainCount, int32_t(0), int32_t(MaxGains));
        for (int32_t i = 0; i < n; ++i) {
            const double g = GainValue(i);
            if (g == 0.0) throw EZeroDivide("Floating point division by zero");
            const double high = double(InputSpan) / 2.0 * double(Factor) / g;
            if (Factor == 10.0f && high > 75.0)
                Items.push_back("N/A");
            else
                Items.push_back(FloatToStrF(high, TFloatFormat::ffGeneral, 3, 0) + " V");
        }
    });
}

// Returns a 1-based index, unlike GainValue, which takes a 0-based one. The last entry below Gain
// + 0.1 wins, the margin absorbing float rounding: with gains 1, 2, 5 and 10, a Gain of 5 gives 3.
// A gain below them all gives 1.
int32_t TCommonDaq::GetGainIndex(float Gain)
{
    int32_t r = 1;
    const int32_t n = std::min(GainCount, int32_t(MaxGains));
    for (int32_t i = 2; i <= n; ++i)
        if (double(Gain) + 0.1 > Gains[size_t(i - 1)]) r = i;
    return r;
}

bool TCommonDaq::RecordingFinished() { return false; }

TScopeCard* TCommonDaq::ScopeCard(int32_t /*I*/) const { return nullptr; }
std::span<TScopeCard* const> TCommonDaq::ActiveScopeCards() const { return {}; }
const TTriggerAbilities* TCommonDaq::TriggerAbilities() const { return nullptr; }
TCardState TCommonDaq::GetState() { return csDone; }
TLiveClient* TCommonDaq::LiveClient() { return nullptr; }

void TCommonDaq::FillHardwarePage(THardwarePage& Page) const
{
    if (THardwareItem* line = Page.FoundItem())
        line->Text = LibraryError.empty() ? "Not found" : "Not found (" + LibraryError + ")";
}
void TCommonDaq::SetTrigLevels() {}
void TCommonDaq::SetTrigDirection() {}
void TCommonDaq::SetTrigMode() {}
void TCommonDaq::SetTrigChannel() {}
void TCommonDaq::SetPreTrigTime() {}
void TCommonDaq::SetCardRate(TScopeCard* /*Card*/) {}

bool TCommonDaq::CatchUpLiveBlocks(int32_t Written, const std::function<void(int32_t Block)>& DemuxBlock)
{
    PrevBlock = NewestBlock;
    Overrun = 0;
    NewestBlock = Written;
    // A counter lower than before means it has wrapped, so the old positions are shifted down to
    // stay comparable with it.
    if (NewestBlock < PrevBlock) PrevBlock -= RingBlocks;
    if (NewestBlock < ReadBlock) ReadBlock -= RingBlocks / 2;
    if (!DataSet) return false;
    DataSet->NoNewData = 0;
    Status = int16_t(NewestBlock - ReadBlock);
    if (Status > MaxBlocks) {
        Status = int16_t(MaxBlocks);
        // Moves the read position up to the last MaxBlocks blocks. With MaxBlocks 8, ReadBlock 0
        // and Written 12, Status becomes 8 and ReadBlock 4; the step below then delivers block 11
        // and leaves ReadBlock at 12.
        ReadBlock = NewestBlock - MaxBlocks;
        Overrun = 1;
    }
    if (Status == 0) {
        DataSet->NoNewData = 1;
        return true;
    }
    // The older due blocks are passed over.
    if (Status > 0) {
        ReadBlock += Status - 1;
        DemuxBlock(ReadBlock);
        DataSet->DoNewData();
        LockData();
        ++ReadBlock;
    }
    // The next call compares its counter with the position reached here, including after a
    // negative Status, when no block was delivered.
    NewestBlock = ReadBlock;
    return true;
}

int32_t TCommonDaq::LiveBlockSamples(const TCommonCard* Card) const
{
    if (!DataSet) return 0;
    if (DataSet->Mode == dmIdle) return DataSet->BlockSize;
    // A missing group or a divider below 1 counts as 1, which keeps the division valid. A block
    // size of 1000 with divider 4 gives 250 samples.
    const int32_t divider = Card && Card->Group ? std::max(Card->Group->GetDivider(), int32_t(1)) : 1;
    return DataSet->BlockSize / divider;
}

void TCommonDaq::LockData()
{
    const TWriteGuard guard(RWSync);
    if (DataSet && DataSet->Channels.Count() > 0) (void)DataSet->Channels[0];
}

} // namespace kv
