/*
 * Reads what a card can do, works out which channels it must acquire, and writes the registers for
 * one record. GetCardInfo comes first: it needs Handle and FunctionType set and fills the module,
 * sample-size and range fields the later steps use. Initiate then builds the channel layout, the
 * frame offsets, the buffers and ChannelMask. InitAcquisition turns these, with the data set's
 * mode and trigger, into register writes, and on the master card it also programs the star-hub for
 * the whole group of cards.
 */
#include "DaqObjects/SpectrumM2iCard.h"

#include <sys/mman.h>

#include <algorithm>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumM2iRegs.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

using namespace m2i;

namespace {

// Rounds a non-negative v up to a multiple of a: 103 with step 4 gives 104, and 104 stays 104. A
// step of zero or less returns v unchanged instead of dividing by it.
int64_t roundUp(int64_t v, int64_t a) { return a > 0 ? (v + a - 1) / a * a : v; }

// Gives null for a null group as well as for a group of another type, so one check covers both.
TScopeChannelGroup* scopeGroup(TChannelGroup* g) { return dynamic_cast<TScopeChannelGroup*>(g); }

} // namespace

TSpectrumM2iCard::TSpectrumM2iCard(TSpectrumM2iDaq* Owner) : TScopeCard(Owner) {}

// The staging buffer is mapped memory held by a raw pointer, so it has to be released here; the
// vectors free themselves.
TSpectrumM2iCard::~TSpectrumM2iCard() { FreeStaging(); }

// The unchecked cast relies on Driver being the owner the constructor took, which is a
// TSpectrumM2iDaq.
TSpectrumM2iDaq* TSpectrumM2iCard::Daq() const { return static_cast<TSpectrumM2iDaq*>(Driver); }

int32_t TSpectrumM2iCard::GroupRate() const { return Group ? Group->GetSampleRate() : 0; }

// Can be called repeatedly: the pointer and the size are cleared together, and munmap needs the
// same length that Initiate mapped.
void TSpectrumM2iCard::FreeStaging()
{
    if (StagingBuffer) ::munmap(StagingBuffer, StagingBytes);
    StagingBuffer = nullptr;
    StagingBytes = 0;
}

void TSpectrumM2iCard::Set32(int32_t Register, int32_t Value)
{
    Daq()->Err(SpcmSetParam32(Handle, Register, Value), Handle, true);
}

void TSpectrumM2iCard::Set64(int32_t Register, int64_t Value)
{
    Daq()->Err(SpcmSetParam64(Handle, Register, Value), Handle, true);
}

int32_t TSpectrumM2iCard::Get32(int32_t Register)
{
    // Starts at 0, so a failed read that Err lets pass yields 0 and not an undefined value.
    int32_t v = 0;
    Daq()->Err(SpcmGetParam32(Handle, Register, v), Handle, true);
    return v;
}

int64_t TSpectrumM2iCard::Get64(int32_t Register)
{
    int64_t v = 0;
    Daq()->Err(SpcmGetParam64(Handle, Register, v), Handle, true);
    return v;
}

void TSpectrumM2iCard::GetCardName(std::string& Name) { Name = CardName; }

// FirstChannel maps the card's own channel number to the data set's: with FirstChannel 16, card
// channel 3 is channel 19. An index outside the data set counts as not taken, whereas
// InitAcquisition throws for it. WithMode0 makes every existing channel count as taken while the
// data set is idle.
bool TSpectrumM2iCard::ChannelTaken(int32_t CardChannel, bool WithMode0) const
{
    TGData* data = Driver->DataSet;
    if (!data) return false;
    const int32_t i = FirstChannel + CardChannel;
    if (i < 0 || i >= data->Channels.Count()) return false;
    return data->Channels[i]->Used != 0 || (WithMode0 && data->Mode == dmIdle);
}

void TSpectrumM2iCard::LayoutChannels(std::array<TM2iModuleLayout, MaxModules>& Layout, bool WithMode0) const
{
    const int32_t mods = std::clamp(Modules, int32_t(0), int32_t(MaxModules));
    const int32_t cpm = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
    // Clears what an earlier call left, since the counts below are built by incrementing.
    for (TM2iModuleLayout& l : Layout) l = TM2iModuleLayout{};
    if (ChannelsOnCard <= 0) return;
    for (int32_t m = 0; m < mods; ++m)
        for (int32_t c = 0; c < cpm; ++c)
            if (ChannelTaken(m * cpm + c, WithMode0)) {
                Layout[size_t(m)].Flags[size_t(c)] = 1;
                ++Layout[size_t(m)].Count;
            }
    // A module acquires 1, 2, 4 or 8 channels.
    for (TM2iModuleLayout& l : Layout) {
        // Moves only the count: 3 becomes 4, and 5 to 7 become 8. The flags still show just the
        // taken channels, so the last loop has to add the missing ones.
        if (l.Count == 3) l.Count = 4;
        else if (l.Count > 4) l.Count = 8;
    }
    // Every module that acquires at all acquires as many as the largest.
    uint8_t most = 0;
    for (const TM2iModuleLayout& l : Layout) most = std::max(most, l.Count);
    // Switches on the lowest channel that is still off; false means the module has none left,
    // which is what ends the loops below.
    auto addLowest = [&](TM2iModuleLayout& l) {
        for (int32_t c = 0; c < cpm; ++c)
            if (!l.Flags[size_t(c)]) {
                l.Flags[size_t(c)] = 1;
                return true;
            }
        return false;
    };
    for (int32_t m = 0; m < mods; ++m) {
        // Raises the smaller module to the larger count. With channels 0 to 2 of module 0 and
        // channel 0 of module 1 taken, the counts are 4 and 1, so module 1 gains channels 1, 2 and
        // 3. A module with count 0 stays off.
        TM2iModuleLayout& l = Layout[size_t(m)];
        while (l.Count >= 1 && l.Count < most) {
            if (!addLowest(l)) break;
            ++l.Count;
        }
    }
    // The flags agree with the counts; a count the module cannot reach is
    // cut to what it has, so the card's mask always matches the frame.
    for (int32_t m = 0; m < mods; ++m) {
        // In the same example module 0 has count 4 but three flags, so channel 3 is added here. A
        // module of six channels with five taken has count 8, fills up to six flags and ends with
        // count 6.
        TM2iModuleLayout& l = Layout[size_t(m)];
        auto flags = [&] { return uint8_t(std::count(l.Flags.begin(), l.Flags.end(), 1)); };
        while (l.Count > flags())
            if (!addLowest(l)) break;
        l.Count = flags();
    }
}

// Computes on a scratch layout, so ModuleLayout stays as Initiate left it. Idle mode adds no
// channels here: with none switched on the result is 0, although ActiveOnCard then covers the
// whole card.
int32_t TSpectrumM2iCard::GetActiveChannels()
{
    int32_t n = 0;
    std::array<TM2iModuleLayout, MaxModules> scratch{};
    LayoutChannels(scratch, false);
    for (const TM2iModuleLayout& l : scratch) n += l.Count;
    return n;
}

void TSpectrumM2iCard::SetupChannelLayout() { LayoutChannels(ModuleLayout, true); }

// Finds where each taken channel sits in the card's sample frame. SetupChannelLayout must have
// run, as the positions are counted from its flags. The two vectors run in parallel, one entry per
// taken channel in card order; padding channels get no entry but still take up room in the frame.
void TSpectrumM2iCard::SetupChannelOffsets()
{
    FrameOffset.clear();
    ChannelModule.clear();
    const int32_t mods = std::clamp(Modules, int32_t(0), int32_t(MaxModules));
    const int32_t cpm = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
    const bool both = ModuleLayout[0].Count > 0 && ModuleLayout[1].Count > 0;
    if (ChannelsOnCard > 0)
        for (int32_t m = 0; m < mods; ++m)
            for (int32_t c = 0; c < cpm; ++c) {
                if (!ChannelTaken(m * cpm + c, true)) continue;
                const auto& flags = ModuleLayout[size_t(m)].Flags;
                // Counts the acquired channels below this one in its module, padding included:
                // with flags on channels 0, 2 and 3, channel 3 has index 2.
                const int32_t idx = int32_t(std::count(flags.begin(), flags.begin() + c, 1));
                ChannelModule.push_back(int16_t(m));
                // When both modules acquire, their samples alternate in the frame, module 0 on
                // even places and module 1 on odd ones: index 2 of module 1 lands at 5. This holds
                // because LayoutChannels gives running modules equal counts where they can reach
                // them.
                FrameOffset.push_back(int16_t(both ? idx * 2 + m : idx));
            }
    // ActiveOnCard is the frame width with padding and sizes the buffers; UsedOnCard counts only
    // the channels that were taken.
    ActiveOnCard = ModuleLayout[0].Count + ModuleLayout[1].Count;
    UsedOnCard = int32_t(FrameOffset.size());
}

// Queries the card and resets the derived fields first, so a repeated call does not append to old
// features or ranges. FunctionType is not read here; it must be set before, since it picks the
// analog or the other branch.
void TSpectrumM2iCard::GetCardInfo()
{
    Set32(regClockMaster, 1);
    Set32(regClockOut, 0);
    Set32(regTrigOut, 0);
    MinCardRate = Get32(regMinRate);
    MaxCardRate = Get32(regMaxRate);
    Bits = Get32(regBits);
    SampleBytes = Get32(regBytesPerSample);
    IsDemo = Get32(regDemo) > 0;
    Modules = Get32(regModules);
    ChannelsPerModule = Get32(regChannelsPerModule);
    const int32_t f = Get32(regFeatures);
    // Only shown in the hardware setup: a card that does not tell keeps 0.
    SerialNumber = 0;
    // Calls the library directly, because Get32 would pass a failure on to the driver's Err.
    if (SpcmGetParam32(Handle, regSerialNumber, SerialNumber) != 0) SerialNumber = 0;
    Features.clear();
    if (IsDemo) Features += "DemoCard; ";
    if (f & ftMultiRecord) Features += "MRec; ";
    if (f & ftGated) Features += "Gated; ";
    if (f & ftDigitalInputs) Features += "DI; ";
    if (f & ftTimestamp) Features += "Timestamp; ";
    if (f & ftStar5) Features += "Star5; ";
    if (f & ftStar16) Features += "Star16; ";
    if (f & ftABA) Features += "ABA; ";
    if (f & ftXIO) Features += "XIO; ";
    HasStarHub = (f & ftStarHub) != 0;
    MemorySize = Get64(regMemory);
    // Counts the steps on both sides of zero: a highest level of 127 gives 256.
    LevelSteps = (Get32(regLevelMax) + 1) * 2;
    MaxPulseWidth = Get32(regMaxPulse);
    MinPulseWidth = 2;
    RangeCount = 0;
    Ranges.clear();
    OffsetRange = 0.0;
    Can50Ohm = CanDiff = CanDiff2 = 0;
    ChannelsOnCard = 0;
    if (FunctionType == fnAnalogInput) {
        const int32_t n = Get32(regRangeCount);
        // Bounds the reported count before it sizes the vector and drives the register loop.
        if (n < 0 || n > 64) throw EDaqError(Format("Invalid input range count (%d)", {n}));
        RangeCount = n;
        Ranges.resize(size_t(n));
        for (int32_t i = 1; i <= n; ++i) {
            // Reads the registers backwards: the last one fills Ranges[0] and the first one the
            // last entry.
            const int32_t mv = Get32(regRangeBase + n - i);
            if (mv <= 0) throw EDaqError(Format("Invalid input range (%d mV)", {mv}));
            // Stores the range as a divisor of 5 V: 1000 mV gives 5 and 200 mV gives 25.
            // InitAcquisition turns a divisor back with 5000 / divisor, so 25 becomes 200 mV
            // again. A range of 0 would divide by zero, hence the check above.
            Ranges[size_t(i - 1)] = 5.0 / (double(mv) / 1000.0);
        }
        // Turns percent into a fraction of the full span: 100 becomes 0.5. InitAcquisition's
        // factor of 200 on RawZero is the reverse.
        OffsetRange = Get32(regOffsetRange) * 0.5 / 100.0;
        const int32_t caps = Get32(regInputCaps);
        Can50Ohm = (caps & capTerm50Ohm) != 0;
        CanDiff = (caps & capDiff) != 0;
        CanDiff2 = (caps & capDiff2) != 0;
        // The channel layout serves two modules of eight channels.
        Modules = std::clamp(Modules, int32_t(0), int32_t(MaxModules));
        ChannelsPerModule = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
        ChannelsOnCard = Modules * ChannelsPerModule;
    } else {
        // With no analog channels on the card, the layout stays empty and the per-channel register
        // loops in InitAcquisition do nothing.
        SampleBytes = 2;
        ChannelsOnCard = 0;
        ChannelsPerModule = ChannelsPerModule / 16;
    }
    BytesPerSample = SampleBytes;
    if (BytesPerSample != 1 && BytesPerSample != 2)
        throw EDaqError(Format("Unsupported sample size (%d bytes)", {BytesPerSample}));
}

// Prepares the card for a run. The layout has to precede the offsets, and both precede the buffer
// size, which depends on ActiveOnCard.
void TSpectrumM2iCard::Initiate()
{
    Guarded("SpectrumM2iCard.Initiate", [&] {
        TScopeCard::Initiate();
        TGData* data = Driver->DataSet;
        if (!data) throw EDaqError("No data set");
        Set32(regCommand, cmdReset);
        SetupChannelLayout();
        SetupChannelOffsets();
        const int64_t b = data->Mode == dmIdle ? DaqIdleSampleRate() / 10 : data->BlockSize;
        // Two ring lengths for every acquired channel: 1000 samples per block, 10 ring blocks and
        // 4 channels give 80000. The product is 64-bit and is checked before it is narrowed to
        // BufferSamples and multiplied into a byte count.
        const int64_t n = b * 2 * Driver->RingBlocks * ActiveOnCard;
        if (b < 0 || n > int64_t(INT32_MAX) || n * BytesPerSample > (int64_t(1) << 31))
            throw EDaqError(Format("Transfer buffer too large (%d samples)", {n}));
        // Buffers are renewed only when the size changes; otherwise the existing ones are used
        // again.
        if (BufferSamples != n) {
            DataBuffer.assign(size_t(n * BytesPerSample), 0);
            BufferSamples = int32_t(n);
            FreeStaging();
            if (UseWorkAround) {
                if (b <= 0) throw EDaqError(Format("Invalid block size (%d)", {b}));
                while (StagingSamples < 64000 && StagingSamples < b * Driver->RingBlocks)
                    StagingSamples += int32_t(b);
                const size_t bytes = size_t(StagingSamples) * size_t(BytesPerSample) * size_t(ActiveOnCard);
                if (bytes > 0) {
                    // MAP_POPULATE brings the pages in now, so the first transfer does not have to
                    // fault them in one by one. Failure is reported as MAP_FAILED, not as null.
                    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                                     -1, 0);
                    if (p == MAP_FAILED) throw EOutOfMemory("Out of memory");
                    StagingBuffer = static_cast<uint8_t*>(p);
                    StagingBytes = bytes;
                }
            } else {
                StagingSamples = 0;
            }
        }
        // A buffer that is used again still holds the last run's samples.
        std::fill(DataBuffer.begin(), DataBuffer.end(), uint8_t(0));
        ChannelMask = 0;
        const int32_t cpm = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
        for (int32_t c = 0; c < cpm; ++c) {
            // Bit c stands for channel c of module 0, and module 1 follows at bit cpm: with four
            // channels per module, channel 1 of module 1 is bit 5. Padding channels are included,
            // so the mask matches the frame offsets.
            if (ModuleLayout[0].Flags[size_t(c)]) ChannelMask += 1 << c;
            if (ModuleLayout[1].Flags[size_t(c)]) ChannelMask += 1 << (cpm + c);
        }
    });
}

// A negative Rate asks for the group's own rate and reads back what the card made of it; a
// difference is only shown as a message and the run goes on. Other values are written without that
// check. In idle mode Rate is ignored.
void TSpectrumM2iCard::SetRate(int32_t Rate)
{
    Guarded("SpectrumM2iCard.SetRate", [&] {
        TGData* data = Driver->DataSet;
        if (!data) throw EDaqError("No data set");
        if (data->Mode == dmIdle) {
            Set32(regSampleRate, DaqIdleSampleRate());
            return;
        }
        if (Daq()->MasterCard == this) Set32(regClockMaster, 1);
        if (Rate < 0) {
            const int32_t wanted = GroupRate();
            Set32(regSampleRate, wanted);
            const int32_t real = Get32(regSampleRate);
            if (real != wanted)
                Daq()->ShowMessage(Format("Wanted Sample rate not valid (set: %d; real: %d)", {wanted, real}));
        } else {
            Set32(regSampleRate, Rate);
        }
    });
}

// Writes the settings for one record in a fixed order: inputs, channel mask, lengths, star-hub,
// memory, trigger. Initiate must have run, because ChannelMask comes from there.
void TSpectrumM2iCard::InitAcquisition()
{
    Guarded("SpectrumM2iCard.InitAcquisition", [&] {
        TSpectrumM2iDaq* d = Daq();
        TGData* data = d->DataSet;
        if (!data) throw EDaqError("No data set");
        TTrigger* trig = data->GetTrigger();
        if (!trig) throw EDaqError("No trigger settings");
        const bool isTrigger = d->TriggerCard == this;
        const bool isCarrier = d->CarrierCard == this;
        const int32_t rate = GroupRate();
        // The step the memory and pre-trigger sizes are aligned to.
        const int64_t a = (CardName == "M2i.3026" && rate > 100000) ? 8 : 4;
        // Trigger output and termination.
        Set32(regTrigOut, (d->TrigOut && isTrigger && trig->Source != 1) ? 1 : 0);
        Set32(regExtTerm, d->Trig50Ohm);
        // Termination, differential input, range and offset of each channel.
        for (int32_t c = 0; c < ChannelsOnCard; ++c) {
            const int32_t i = FirstChannel + c;
            if (i < 0 || i >= data->Channels.Count()) throw EDaqError(Format("No data-set channel %d", {i}));
            TChannelData* ch = data->Channels[i];
            // The registers of neighbouring channels lie 100 apart.
            if (Can50Ohm) Set32(regTerm0 + 100 * c, d->Channels50Ohm);
            if (CanDiff && CanDiff2) Set32(regDiff0 + 100 * c, d->DiffInput);
            // A negative divisor selects 10000 mV, twice the 5 V that a divisor of 1 gives.
            Set32(regRange0 + 100 * c, ch->RangeDivisor < 0.0 ? 10000 : Round32(5000.0 / ch->RangeDivisor));
            if (d->OffsetCapable) Set32(regOffset0 + 100 * c, Round32(ch->RawZero * 200.0));
        }
        // The channels the card acquires.
        if (ChannelMask > 0) Set32(regChannelEnable, ChannelMask);
        // Record length: without a mode a tenth of a second at the idle rate;
        // the carrier card 8 samples; live a block with half of it before the
        // trigger; recording the group's trigger times.
        if (data->Mode == dmIdle) {
            // Also changes the data set's own block size, to the value Initiate used for the
            // buffer in idle mode.
            data->BlockSize = DaqIdleSampleRate() / 10;
            CardPreSamples = 0;
            RecordSamples = data->BlockSize;
        } else if (isCarrier) {
            CardPreSamples = 0;
            RecordSamples = 8;
        } else if (data->Mode == dmLive) {
            const int32_t master = d->MasterCard ? d->MasterCard->GroupRate() : rate;
            if (rate <= 0) throw EDaqError(Format("Invalid sample rate (%d)", {rate}));
            // BlockSize counts samples at the master card's rate, so a slower card gets its share:
            // master 100000, rate 25000 and a block of 1000 give k = 4, a record of 250 and 125
            // samples before the trigger.
            const int32_t k = Round32(double(master) / double(rate));
            if (k <= 0) throw EDaqError(Format("Invalid rate ratio (%d)", {k}));
            CardPreSamples = (data->BlockSize / k) / 2;
            RecordSamples = data->BlockSize / k;
        } else {
            auto* g = scopeGroup(Group);
            if (!g) throw EDaqError("Card group without trigger times");
            const double pre = g->GetPreTrigTime();
            const double post = g->GetPostTrigTime();
            if (pre < 0.0 || post < 0.0) throw EDaqError("Negative trigger time");
            // The 0.01 keeps a product such as 54.9999999 from being cut to 54. At 10000 Hz, 2.5
            // ms before and 7.5 ms after the trigger give 25 pre-trigger samples in a record of
            // 100.
            CardPreSamples = Trunc(double(rate) * pre / 1000.0 + 0.01);
            RecordSamples = Trunc32(double(rate) * (pre + post) / 1000.0 + 0.01);
        }
        // The star-hub, programmed through the master card.
        const bool hubbed = int32_t(d->ActiveCards.size()) > 1 || d->NoActiveCarrier;
        if (d->MasterCard == this && hubbed && d->StarHubPresent) {
            // Closes the previous handle before opening again; a null handle is accepted. If the
            // open fails, StarHub is left null.
            SpcmClose(d->StarHub);
            d->StarHub = SpcmOpen("synch0");
            if (!d->StarHub) throw Exception("M2i star-hub could not be opened");
            TSpcmHandle hub = d->StarHub;
            d->Err(SpcmSetParam32(hub, regCommand, cmdReset), hub, true);
            int32_t mask = 0;
            // Gives 0 for a missing card or a slot outside 0 to 30, so such a card adds nothing to
            // the mask and the shift stays within a positive int.
            auto slotBit = [](const TSpectrumM2iCard* c) { return c && c->HubSlot >= 0 && c->HubSlot < 31 ? 1 << c->HubSlot : 0; };
            for (TScopeCard* c : d->ActiveCards) mask |= slotBit(static_cast<TSpectrumM2iCard*>(c));
            // A carrier that is also an active card sets the same bit again, which the OR leaves
            // unchanged.
            mask |= slotBit(d->CarrierCard);
            d->Err(SpcmSetParam32(hub, regHubEnable, mask), hub, true);
            d->Err(SpcmSetParam32(hub, regHubClockMaster, slotBit(this)), hub, true);
            d->Err(SpcmSetParam32(hub, regCommand, cmdHubSync), hub, true);
        }
        // Memory, both sizes rounded up to the alignment step.
        AlignedPre = CardPreSamples == 0 ? 0 : roundUp(CardPreSamples, a);
        // Grows the record by what the pre-trigger part gained. With step 4, 25 pre-trigger
        // samples of 100 become 28; 75 + 28 = 103 is rounded to 104, which leaves 76 after the
        // trigger, one more than the 75 asked for.
        MemSamples = roundUp(RecordSamples - CardPreSamples + AlignedPre, a);
        // A single record; what the memory holds past the pre-trigger part
        // comes after the trigger.
        Set32(regRecordMode, kRecordSingle);
        Set64(regMemSize, MemSamples);
        Set64(regPostTrigger, std::max<int64_t>(MemSamples - AlignedPre, ChannelsOnCard));
        // Every trigger source off before the trigger is programmed.
        Set32(FunctionType == fnAnalogInput ? regExtMode : regExtMode1, 0);
        for (int32_t r : {regOrMask, regChOrMask, regChOrMask1, regChAndMask, regChAndMask1}) Set32(r, 0);
        for (int32_t c = 0; c < ChannelsOnCard; ++c) Set32(regChMode0 + c, 0);
        // Trigger.
        if (data->Mode == dmIdle) {
            Set32(regOrMask, orFreeRun);
            return;
        }
        // The hub carrier also programs a shared external trigger, but not a channel trigger,
        // which stays with the trigger card.
        const bool programs = isTrigger || (d->ExtTriggerShared && IsHubCarrier && trig->Source != 2);
        if (!programs) {
            // A card that does not program the trigger runs free only if there is no trigger
            // source; otherwise its masks stay at zero.
            if (trig->Source == 0) Set32(regOrMask, orFreeRun);
            return;
        }
        auto pulseSamples = [&] {
            const int64_t p = Trunc(double(rate) * double(trig->PulseWidth) / 1000.0);
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires. At 20000 Hz a width of 2 ms gives 40 samples.
            return int32_t(std::clamp<int64_t>(p, MinPulseWidth, std::max(MinPulseWidth, MaxPulseWidth)));
        };
        const int32_t dir = trig->Direction;
        const int32_t cond = trig->TimeCondition;
        if (trig->Source == 0) {
            Set32(regOrMask, orFreeRun);
        } else if (trig->Source == 1) {
            const bool handles = d->ExtTriggerShared ? IsHubCarrier != 0 : isTrigger;
            if (handles) {
                if (trig->Mode == 1) {
                    if (dir >= 0 && dir <= 2)
                        Set32(regExtMode, dir == 0 ? tmPositive : dir == 1 ? tmNegative : tmAnyEdge);
                } else if (trig->Mode == 5) {
                    Set32(regExtPulse, pulseSamples());
                    Set32(regExtMode, (cond == 0 ? tmLonger : tmShorter) + (dir == 0 ? tmPositive : tmNegative));
                }
                Set32(regOrMask, orExternal);
            }
        } else if (trig->Source == 2) {
            int32_t mask = 0;
            int32_t last = -1;
            const int32_t n = Group ? Group->Count() : 0;
            const int32_t conds = std::min(trig->CondCount, int32_t(trig->Conditions.size()));
            // Stops at the shorter of the group's channels and the conditions, and below 31 so
            // that the shifted bit stays in a positive int.
            for (int32_t c = 0; c < n && c < conds && c < 31; ++c) {
                const TTriggerCond* tc = trig->Conditions[size_t(c)].get();
                if (!tc || !tc->Enabled) continue;
                const int64_t v = TSpectrumM2iDaq::ChannelTrigModeValue(trig->Mode, dir, cond);
                if (v >= 0) Set32(regChMode0 + c, int32_t(v));
                const bool straight = trig->Mode == 1 || trig->Mode == 5;
                // Modes 1 and 5 write the two levels in order; the other modes swap them.
                Set32(regLevel0 + c, d->LevelToRegister(straight ? tc->Level1 : tc->Level2, this));
                Set32(regLevel1 + c, d->LevelToRegister(straight ? tc->Level2 : tc->Level1, this));
                mask += 1 << c;
                last = c;
            }
            if (mask > 0) {
                if (trig->Mode == 3 || trig->Mode == 5 || trig->Mode == 6) {
                    // The pulse width goes to the last enabled channel only. These modes combine
                    // the channels with AND, the others with OR: enabled channels 0 and 2 give
                    // mask 5 either way.
                    Set32(regChPulse0 + last, pulseSamples());
                    Set32(regChAndMask, mask);
                } else {
                    Set32(regChOrMask, mask);
                }
            } else {
                // With no condition enabled the card would have no trigger source at all, so it
                // runs free.
                Set32(regOrMask, orFreeRun);
            }
        }
    });
}

} // namespace kv
