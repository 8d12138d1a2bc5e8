#include "DaqObjects/SpectrumM2iScopeDaq.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "DaqObjects/DaqGlobals.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

// Registers of the card library.
enum : int32_t {
    regCommand = 100,
    regStatus = 110,
    regModules = 1100,
    regChannelsPerModule = 1110,
    regBytesPerSample = 1120,
    regBits = 1125,
    regMinRate = 1130,
    regMaxRate = 1140,
    regDemo = 1175,
    regCardType = 2000,
    regFunctionType = 2001,
    regMemory = 2110,
    regFeatures = 2120,
    regSerialNumber = 2030,
    regLevelMax = 2500,
    regRangeCount = 3000,
    regOffsetRange = 3100,
    regInputCaps = 3101,
    regRangeBase = 4100,
    regRecordMode = 9500,
    regMemSize = 10000,
    regPostTrigger = 10100,
    regChannelEnable = 11000,
    regSampleRate = 20000,
    regClockOut = 20110,
    regClockMaster = 20200,
    regOffset0 = 30000,
    regRange0 = 30010,
    regTerm0 = 30030,
    regDiff0 = 30040,
    regTrigOut = 40100,
    regExtTerm = 40110,
    regOrMask = 40410,
    regChOrMask = 40460,
    regChOrMask1 = 40461,
    regChAndMask = 40480,
    regChAndMask1 = 40481,
    regExtMode = 40510,
    regExtMode1 = 40511,
    regChMode0 = 40610,
    regLevel0 = 42200,
    regLevel1 = 42300,
    regMaxPulse = 44100,
    regChPulse0 = 44101,
    regExtPulse = 44210,
    regHubCount = 48990,
    regHubCardIndex = 49000,
    regHubOrder = 49100,
    regHubEnable = 49200,
    regHubClockMaster = 49220,
    regBufferAvail = 295130,
};

enum : int32_t {
    cmdReset = 1,
    cmdHubSync = 2,
    cmdStartTrigger = 12,
    cmdStop = 64,
    cmdTransferWait = 196608,
    cmdTransferStop = 262144,
};

enum : int32_t {
    stPreFilled = 1,
    stTriggered = 2,
    stReady = 4,
    stError = 2048,
};

constexpr uint32_t kBufferData = 1000;
constexpr uint32_t kCardToPc = 1;

int64_t roundUp(int64_t v, int64_t a) { return a > 0 ? (v + a - 1) / a * a : v; }

TScopeChannelGroup* scopeGroup(TChannelGroup* g) { return dynamic_cast<TScopeChannelGroup*>(g); }

float groupPreTrig(const TChannelGroup* g)
{
    auto* sg = dynamic_cast<const TScopeChannelGroup*>(g);
    return sg ? sg->GetPreTrigTime() : 0.0f;
}

} // namespace

// ---- TSpectrumM2iCard ------------------------------------------------------

TSpectrumM2iCard::TSpectrumM2iCard(TSpectrumM2iDaq* Owner) : TScopeCard(Owner) {}

TSpectrumM2iCard::~TSpectrumM2iCard() { FreeStaging(); }

TSpectrumM2iDaq* TSpectrumM2iCard::Daq() const { return static_cast<TSpectrumM2iDaq*>(Driver); }

int32_t TSpectrumM2iCard::GroupRate() const { return Group ? Group->GetSampleRate() : 0; }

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

bool TSpectrumM2iCard::ChannelTaken(int32_t CardChannel, bool WithMode0) const
{
    TGData* data = Driver->DataSet;
    if (!data) return false;
    const int32_t i = FirstChannel + CardChannel;
    if (i < 0 || i >= data->Channels.Count()) return false;
    return data->Channels[i]->Used != 0 || (WithMode0 && data->Mode == 0);
}

void TSpectrumM2iCard::LayoutChannels(std::array<TM2iModuleLayout, MaxModules>& Layout, bool WithMode0) const
{
    const int32_t mods = std::clamp(Modules, int32_t(0), int32_t(MaxModules));
    const int32_t cpm = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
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
        if (l.Count == 3) l.Count = 4;
        else if (l.Count > 4) l.Count = 8;
    }
    // Every module that acquires at all acquires as many as the largest.
    uint8_t most = 0;
    for (const TM2iModuleLayout& l : Layout) most = std::max(most, l.Count);
    auto addLowest = [&](TM2iModuleLayout& l) {
        for (int32_t c = 0; c < cpm; ++c)
            if (!l.Flags[size_t(c)]) {
                l.Flags[size_t(c)] = 1;
                return true;
            }
        return false;
    };
    for (int32_t m = 0; m < mods; ++m) {
        TM2iModuleLayout& l = Layout[size_t(m)];
        while (l.Count >= 1 && l.Count < most) {
            if (!addLowest(l)) break;
            ++l.Count;
        }
    }
    // The flags agree with the counts; a count the module cannot reach is
    // cut to what it has, so the card's mask always matches the frame.
    for (int32_t m = 0; m < mods; ++m) {
        TM2iModuleLayout& l = Layout[size_t(m)];
        auto flags = [&] { return uint8_t(std::count(l.Flags.begin(), l.Flags.end(), 1)); };
        while (l.Count > flags())
            if (!addLowest(l)) break;
        l.Count = flags();
    }
}

int32_t TSpectrumM2iCard::GetActiveChannels()
{
    int32_t n = 0;
    Guarded("SpectrumM2iCard.GetActiveChannels", [&] {
        std::array<TM2iModuleLayout, MaxModules> scratch{};
        LayoutChannels(scratch, false);
        for (const TM2iModuleLayout& l : scratch) n += l.Count;
    });
    return n;
}

void TSpectrumM2iCard::SetupChannelLayout() { LayoutChannels(ModuleLayout, true); }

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
                const int32_t idx = int32_t(std::count(flags.begin(), flags.begin() + c, 1));
                ChannelModule.push_back(int16_t(m));
                FrameOffset.push_back(int16_t(both ? idx * 2 + m : idx));
            }
    ActiveOnCard = ModuleLayout[0].Count + ModuleLayout[1].Count;
    UsedOnCard = int32_t(FrameOffset.size());
}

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
    if (SpcmGetParam32(Handle, regSerialNumber, SerialNumber) != 0) SerialNumber = 0;
    Features.clear();
    if (IsDemo) Features += "DemoCard; ";
    if (f & 0x1) Features += "MRec; ";
    if (f & 0x2) Features += "Gated; ";
    if (f & 0x4) Features += "DI; ";
    if (f & 0x8) Features += "Timestamp; ";
    if (f & 0x20) Features += "Star5; ";
    if (f & 0x40) Features += "Star16; ";
    if (f & 0x80) Features += "ABA; ";
    if (f & 0x100) Features += "XIO; ";
    HasStarHub = (f & 0x60) != 0;
    MemorySize = Get64(regMemory);
    LevelSteps = (Get32(regLevelMax) + 1) * 2;
    MaxPulseWidth = Get32(regMaxPulse);
    MinPulseWidth = 2;
    RangeCount = 0;
    Ranges.clear();
    OffsetRange = 0.0;
    Can50Ohm = CanDiff = CanDiff2 = 0;
    ChannelsOnCard = 0;
    if (FunctionType == 1) {
        const int32_t n = Get32(regRangeCount);
        if (n < 0 || n > 64) throw EDaqError(Format("Invalid input range count (%d)", {n}));
        RangeCount = n;
        Ranges.resize(size_t(n));
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t mv = Get32(regRangeBase + n - i);
            if (mv <= 0) throw EDaqError(Format("Invalid input range (%d mV)", {mv}));
            Ranges[size_t(i - 1)] = 5.0 / (double(mv) / 1000.0);
        }
        OffsetRange = Get32(regOffsetRange) * 0.5 / 100.0;
        const int32_t caps = Get32(regInputCaps);
        Can50Ohm = (caps & 1) != 0;
        CanDiff = (caps & 2) != 0;
        CanDiff2 = (caps & 4) != 0;
        // The channel layout serves two modules of eight channels.
        Modules = std::clamp(Modules, int32_t(0), int32_t(MaxModules));
        ChannelsPerModule = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
        ChannelsOnCard = Modules * ChannelsPerModule;
    } else {
        SampleBytes = 2;
        ChannelsOnCard = 0;
        ChannelsPerModule = ChannelsPerModule / 16;
    }
    BytesPerSample = SampleBytes;
    if (BytesPerSample != 1 && BytesPerSample != 2)
        throw EDaqError(Format("Unsupported sample size (%d bytes)", {BytesPerSample}));
}

void TSpectrumM2iCard::Initiate()
{
    Guarded("SpectrumM2iCard.Initiate", [&] {
        TScopeCard::Initiate();
        TGData* data = Driver->DataSet;
        if (!data) throw EDaqError("No data set");
        Set32(regCommand, cmdReset);
        SetupChannelLayout();
        SetupChannelOffsets();
        const int64_t b = data->Mode == 0 ? DaqIdleSampleRate() / 10 : data->BlockSize;
        const int64_t n = b * 2 * Driver->RingBlocks * ActiveOnCard;
        if (b < 0 || n > int64_t(INT32_MAX) || n * BytesPerSample > (int64_t(1) << 31))
            throw EDaqError(Format("Transfer buffer too large (%d samples)", {n}));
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
        std::fill(DataBuffer.begin(), DataBuffer.end(), uint8_t(0));
        ChannelMask = 0;
        const int32_t cpm = std::clamp(ChannelsPerModule, int32_t(0), int32_t(MaxModuleChannels));
        for (int32_t c = 0; c < cpm; ++c) {
            if (ModuleLayout[0].Flags[size_t(c)]) ChannelMask += 1 << c;
            if (ModuleLayout[1].Flags[size_t(c)]) ChannelMask += 1 << (cpm + c);
        }
    });
}

void TSpectrumM2iCard::SetRate(int32_t Rate)
{
    Guarded("SpectrumM2iCard.SetRate", [&] {
        TGData* data = Driver->DataSet;
        if (!data) throw EDaqError("No data set");
        if (data->Mode == 0) {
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
        // 1. Alignment of the memory and pre-trigger sizes.
        const int64_t a = (CardName == "M2i.3026" && rate > 100000) ? 8 : 4;
        // 2. Trigger output and termination.
        Set32(regTrigOut, (d->TrigOut && isTrigger && trig->Source != 1) ? 1 : 0);
        Set32(regExtTerm, d->Trig50Ohm);
        // 3. Inputs.
        for (int32_t c = 0; c < ChannelsOnCard; ++c) {
            const int32_t i = FirstChannel + c;
            if (i < 0 || i >= data->Channels.Count()) throw EDaqError(Format("No data-set channel %d", {i}));
            TChannelData* ch = data->Channels[i];
            if (Can50Ohm) Set32(regTerm0 + 100 * c, d->Channels50Ohm);
            if (CanDiff && CanDiff2) Set32(regDiff0 + 100 * c, d->DiffInput);
            Set32(regRange0 + 100 * c, ch->RangeDivisor < 0.0 ? 10000 : Round32(5000.0 / ch->RangeDivisor));
            if (d->OffsetCapable) Set32(regOffset0 + 100 * c, Round32(ch->RawZero * 200.0));
        }
        // 4. The channels the card acquires.
        if (ChannelMask > 0) Set32(regChannelEnable, ChannelMask);
        // 5. Record length.
        if (data->Mode == 0) {
            data->BlockSize = DaqIdleSampleRate() / 10;
            CardPreSamples = 0;
            RecordSamples = data->BlockSize;
        } else if (isCarrier) {
            CardPreSamples = 0;
            RecordSamples = 8;
        } else if (data->Mode == 1) {
            const int32_t master = d->MasterCard ? d->MasterCard->GroupRate() : rate;
            if (rate <= 0) throw EDaqError(Format("Invalid sample rate (%d)", {rate}));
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
            CardPreSamples = Trunc(double(rate) * pre / 1000.0 + 0.01);
            RecordSamples = Trunc32(double(rate) * (pre + post) / 1000.0 + 0.01);
        }
        // 6. The star-hub, programmed through the master card.
        const bool hubbed = int32_t(d->ActiveCards.size()) > 1 || d->NoActiveCarrier;
        if (d->MasterCard == this && hubbed && d->StarHubPresent) {
            SpcmClose(d->StarHub);
            d->StarHub = SpcmOpen("synch0");
            if (!d->StarHub) throw Exception("M2i star-hub could not be opened");
            TSpcmHandle hub = d->StarHub;
            d->Err(SpcmSetParam32(hub, regCommand, cmdReset), hub, true);
            int32_t mask = 0;
            auto slotBit = [](const TSpectrumM2iCard* c) { return c && c->HubSlot >= 0 && c->HubSlot < 31 ? 1 << c->HubSlot : 0; };
            for (TScopeCard* c : d->ActiveCards) mask |= slotBit(static_cast<TSpectrumM2iCard*>(c));
            mask |= slotBit(d->CarrierCard);
            d->Err(SpcmSetParam32(hub, regHubEnable, mask), hub, true);
            d->Err(SpcmSetParam32(hub, regHubClockMaster, slotBit(this)), hub, true);
            d->Err(SpcmSetParam32(hub, regCommand, cmdHubSync), hub, true);
        }
        // 7. Memory.
        AlignedPre = CardPreSamples == 0 ? 0 : roundUp(CardPreSamples, a);
        MemSamples = roundUp(RecordSamples - CardPreSamples + AlignedPre, a);
        // 8.
        Set32(regRecordMode, 1);
        Set64(regMemSize, MemSamples);
        Set64(regPostTrigger, std::max<int64_t>(MemSamples - AlignedPre, ChannelsOnCard));
        // 9. Trigger reset.
        Set32(FunctionType == 1 ? regExtMode : regExtMode1, 0);
        for (int32_t r : {regOrMask, regChOrMask, regChOrMask1, regChAndMask, regChAndMask1}) Set32(r, 0);
        for (int32_t c = 0; c < ChannelsOnCard; ++c) Set32(regChMode0 + c, 0);
        // 10. Trigger.
        if (data->Mode == 0) {
            Set32(regOrMask, 1);
            return;
        }
        const bool programs = isTrigger || (d->ExtTriggerShared && IsHubCarrier && trig->Source != 2);
        if (!programs) {
            if (trig->Source == 0) Set32(regOrMask, 1);
            return;
        }
        auto pulseSamples = [&] {
            const int64_t p = Trunc(double(rate) * double(trig->PulseWidth) / 1000.0);
            return int32_t(std::clamp<int64_t>(p, MinPulseWidth, std::max(MinPulseWidth, MaxPulseWidth)));
        };
        const int32_t dir = trig->Direction;
        const int32_t cond = trig->TimeCondition;
        if (trig->Source == 0) {
            Set32(regOrMask, 1);
        } else if (trig->Source == 1) {
            const bool handles = d->ExtTriggerShared ? IsHubCarrier != 0 : isTrigger;
            if (handles) {
                if (trig->Mode == 1) {
                    if (dir >= 0 && dir <= 2) Set32(regExtMode, dir == 0 ? 1 : dir == 1 ? 2 : 4);
                } else if (trig->Mode == 5) {
                    Set32(regExtPulse, pulseSamples());
                    Set32(regExtMode, dir == 0 ? (cond == 0 ? 67108865 : 33554433) : (cond == 0 ? 67108866 : 33554434));
                }
                Set32(regOrMask, 2);
            }
        } else if (trig->Source == 2) {
            int32_t mask = 0;
            int32_t last = -1;
            const int32_t n = Group ? Group->Count() : 0;
            const int32_t conds = std::min(trig->CondCount, int32_t(trig->Conditions.size()));
            for (int32_t c = 0; c < n && c < conds && c < 31; ++c) {
                const TTriggerCond* tc = trig->Conditions[size_t(c)].get();
                if (!tc || !tc->Enabled) continue;
                const int64_t v = TSpectrumM2iDaq::ChannelTrigModeValue(trig->Mode, dir, cond);
                if (v >= 0) Set32(regChMode0 + c, int32_t(v));
                const bool straight = trig->Mode == 1 || trig->Mode == 5;
                Set32(regLevel0 + c, d->LevelToRegister(straight ? tc->Level1 : tc->Level2, this));
                Set32(regLevel1 + c, d->LevelToRegister(straight ? tc->Level2 : tc->Level1, this));
                mask += 1 << c;
                last = c;
            }
            if (mask > 0) {
                if (trig->Mode == 3 || trig->Mode == 5 || trig->Mode == 6) {
                    Set32(regChPulse0 + last, pulseSamples());
                    Set32(regChAndMask, mask);
                } else {
                    Set32(regChOrMask, mask);
                }
            } else {
                Set32(regOrMask, 1);
            }
        }
    });
}

// ---- TSpectrumM2iDaq -------------------------------------------------------

TSpectrumM2iDaq::TSpectrumM2iDaq(std::string settingsFileName) : SettingsFileName(std::move(settingsFileName))
{
    Guarded("SpectrumM2iDaq.Create", [&] {
        LibraryVersion = SpcmLibraryVersion();
        if (LibraryVersion == 0) return;
        ChannelTrigModes[3] = 0;     // period
        ExternalTrigModes[4] = 1;    // pulse width
        SecondLevel = 0;
        OffsetCapable = 1;
        HardwareTrigger = 1;
        MaxTotalRate = 100000;
        MinRate = 4000;
        ChannelCount = 8;
        RingBlocks = 64;
        MaxBlocks = 12;
        // The cards exist even when binding the library fails, so the
        // driver stays whole (it then finds nothing).
        auto makeCards = [&] {
            for (int i = 0; i < MaxCards; ++i) {
                auto c = std::make_unique<TSpectrumM2iCard>(this);
                c->Index = i;
                Cards[size_t(i)] = std::move(c);
            }
        };
        const int32_t before = Spcm().RefCount;
        try {
            SpcmLoad();
        } catch (...) {
            libraryCounted_ = Spcm().RefCount > before;
            makeCards();
            throw;
        }
        libraryCounted_ = Spcm().RefCount > before;
        if (Spcm().Loaded != 1) LibraryError = SpcmLoadError();
        makeCards();
    });
}

TSpectrumM2iDaq::~TSpectrumM2iDaq()
{
    // The card thread uses the driver: it never outlives it.
    if (Thread) {
        Thread->Terminate();
        Thread->WaitFor(-1);
        Thread.reset();
    }
    try {
        CloseHandles();
        if (libraryCounted_) SpcmUnload();
    } catch (...) {
        try {
            ReportCurrentException("TSpectrumM2iDaq.Destroy");
        } catch (...) {
        }
    }
}

TSpectrumM2iCard* TSpectrumM2iDaq::M2iCard(int32_t I) const
{
    if (I < 0 || I >= MaxCards) return nullptr;
    return static_cast<TSpectrumM2iCard*>(Cards[size_t(I)].get());
}

void TSpectrumM2iDaq::Err(uint32_t ErrorCode, TSpcmHandle Handle, bool RaiseIt)
{
    if (ErrorCode == 0) return;
    uint32_t reg = 0;
    int32_t value = 0;
    char text[kSpcmErrorTextSize];
    std::memset(text, 0, sizeof text);
    SpcmGetErrorInfo(Handle, reg, value, text);
    text[kSpcmErrorTextSize - 1] = 0;
    if (RaiseIt)
        throw Exception("M2iErr:" + std::to_string(ErrorCode) + "; Reg:" + std::to_string(reg) +
                        "; Val:" + std::to_string(value) + "; Msg:" + Cp1252ToUtf8(text));
}

void TSpectrumM2iDaq::ShowMessage(const std::string& Text)
{
    if (OnShowMessage) OnShowMessage(Text);
    else std::cerr << Text << std::endl;
}

void TSpectrumM2iDaq::CloseHandles()
{
    SpcmClose(StarHub);
    StarHub = nullptr;
    for (int32_t fi = MaxCards - 1; fi >= 0; --fi)
        for (int32_t k = 0; k < MaxCards; ++k)
            if (TSpectrumM2iCard* c = M2iCard(k); c && c->Used && c->FoundIndex == fi && c->Handle) {
                SpcmClose(c->Handle);
                c->Handle = nullptr;
            }
}

void TSpectrumM2iDaq::SetSampleRate(int32_t /*Rate*/) {}

int32_t TSpectrumM2iDaq::SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> /*U*/)
{
    int32_t r = std::min(Rate, MaxTotalRate);
    if (NChannels > 0 && double(Rate) < 4000.0 / double(NChannels)) r = std::max(r, int32_t(4000 / NChannels));
    return r;
}

void TSpectrumM2iDaq::GetCardName(std::string& Name)
{
    Guarded("SpectrumM2iDaq.GetCardName", [&] {
        TSpectrumM2iCard* c = M2iCard(0);
        Name = c ? c->CardName : std::string();
    });
}

int32_t TSpectrumM2iDaq::GetMaxADCValue(int32_t CardIndex)
{
    int32_t r = 0;
    Guarded("SpectrumM2iDaq.GetMaxADCValue", [&] {
        TSpectrumM2iCard* c = M2iCard(CardIndex);
        if (!c) throw EDaqError(Format("Card index out of range (%d)", {CardIndex}));
        if (c->Bits < 0) throw ERangeError(Format("Converter resolution out of range (%d bits)", {c->Bits}));
        r = c->Bits < 16 ? int32_t(1) << c->Bits : 64000;
    });
    return r;
}

void TSpectrumM2iDaq::GetDeviceType()
{
    Guarded("SpectrumM2iDaq.GetDeviceType", [&] {
        Found = 0;
        TIniFile ini(SettingsFileName);
        auto readBool = [&](const std::string& key, bool def) {
            try {
                return ini.ReadBool("Spectrum", key, def);
            } catch (...) {
                return false;
            }
        };
        MaxTotalRate = 1000000000;
        MinRate = 100;
        ChannelCount = 0;
        FullScale = 16;
        CardCount = 0;
        StarHub = nullptr;
        StarHubPresent = 0;
        Trig50Ohm = readBool("Trig50Ohm", false);
        Channels50Ohm = readBool("Channels50Ohm", false);
        DiffInput = readBool("DiffInput", false);
        TrigOut = readBool("TrigOut", false);
        UseTransBufferWorkAround = readBool("UseTransBufferWorkAround", false);
        if (!M2iCard(0)) return;   // the library's version was 0: no cards

        struct TProbe {
            TSpcmHandle Handle = nullptr;
            uint8_t IsDemo = 0;
            int32_t FunctionType = 0;
            int32_t FoundIndex = 0;
            int32_t DeviceNumber = 0;
            int32_t HubOrder = -1;
            int32_t HubSlot = -1;
            uint8_t HasStarHub = 0;
            uint8_t Placed = 0;
            bool Copied = false;
            std::string CardName;
        };
        std::vector<TProbe> t;
        std::vector<TSpcmHandle> spare;   // demo devices not accepted: kept open through the probe
        auto get32 = [&](TSpcmHandle h, int32_t reg) {
            int32_t v = 0;
            Err(SpcmGetParam32(h, reg, v), h, true);
            return v;
        };
        auto copyInto = [&](TProbe& p, int32_t k) {
            TSpectrumM2iCard* c = M2iCard(k);
            c->FoundIndex = p.FoundIndex;
            c->DeviceNumber = p.DeviceNumber;
            c->HubOrder = p.HubOrder;
            c->HubSlot = p.HubSlot;
            c->CardName = p.CardName;
            c->FunctionType = p.FunctionType;
            c->Handle = p.Handle;
            c->HasStarHub = p.HasStarHub;
            c->CardNumber = int16_t(p.DeviceNumber);
            c->Used = 1;
            p.Copied = true;
        };
        auto closeProbe = [&] {
            for (TProbe& p : t)
                if (!p.Copied && p.Handle) {
                    SpcmClose(p.Handle);
                    p.Handle = nullptr;
                }
            for (TSpcmHandle h : spare) SpcmClose(h);
            spare.clear();
        };
        for (int32_t k = 0; k < MaxCards; ++k)
            if (TSpectrumM2iCard* c = M2iCard(k)) {
                c->Used = 0;
                c->Handle = nullptr;
            }
        try {
            for (int32_t i = 0; i < MaxCards; ++i) {
                if (!readBool("M2iCard" + std::to_string(i) + "Used", true)) continue;
                TSpcmHandle h = nullptr;
                try {
                    h = SpcmOpen("/dev/spcm" + std::to_string(i));
                } catch (...) {
                    h = nullptr;
                }
                if (!h) continue;
                TProbe p;
                p.Handle = h;
                int32_t type = 0;
                try {
                    p.IsDemo = get32(h, regDemo) > 0;
                    type = get32(h, regCardType);
                    p.FunctionType = get32(h, regFunctionType);
                    const bool accepted =
                        (type & 0x30000) > 0 && (p.FunctionType == 1 || p.FunctionType == 4 || p.FunctionType == 16);
                    if (accepted) {
                        p.FoundIndex = int32_t(t.size());
                        p.DeviceNumber = i;
                        p.CardName = Format("M2i.%x", {type & 0xFFFF});
                        p.HasStarHub = (get32(h, regFeatures) & 0x60) != 0;
                        t.push_back(p);
                    } else if (p.IsDemo) {
                        spare.push_back(h);
                    } else {
                        SpcmClose(h);
                    }
                } catch (...) {
                    SpcmClose(h);
                    throw;
                }
            }
            if (!t.empty()) {
                const bool anyReal = std::any_of(t.begin(), t.end(), [](const TProbe& p) { return !p.IsDemo; });
                if (anyReal)
                    for (TProbe& p : t)
                        if (p.IsDemo) p.HasStarHub = 0;
                StarHubPresent = std::any_of(t.begin(), t.end(), [](const TProbe& p) { return p.HasStarHub != 0; });
                int32_t onHub = 0;
                if (StarHubPresent) {
                    StarHub = SpcmOpen("synch0");
                    if (StarHub) onHub = get32(StarHub, regHubCount);
                }
                if (StarHubPresent && onHub > 1) {
                    const int32_t slots = std::min(onHub, int32_t(MaxCards));
                    for (int32_t s = 0; s < slots; ++s) {
                        const int32_t idx = get32(StarHub, regHubCardIndex + s);
                        for (TProbe& p : t)
                            if (p.FoundIndex == idx) {
                                const int32_t order = get32(StarHub, regHubOrder + s);
                                if (order > -1) {
                                    p.Placed = 1;
                                    p.HubOrder = order;
                                    p.HubSlot = s;
                                }
                            }
                    }
                    for (int32_t order = 0; order < MaxCards; ++order)
                        for (TProbe& p : t)
                            if (p.Placed && !p.Copied && p.HubOrder == order && CardCount < MaxCards)
                                copyInto(p, CardCount++);
                } else {
                    SpcmClose(StarHub);
                    StarHub = nullptr;
                    StarHubPresent = 0;
                    auto it = std::find_if(t.begin(), t.end(), [](const TProbe& p) { return !p.IsDemo; });
                    copyInto(it != t.end() ? *it : t.front(), 0);
                    CardCount = 1;
                }
            }
            closeProbe();

            OffsetCapable = 1;
            bool firstAnalog = true;
            bool carrier = false;
            for (int32_t k = 0; k < CardCount; ++k) {
                TSpectrumM2iCard* c = M2iCard(k);
                c->GetCardInfo();
                if (ChannelCount + c->ChannelsOnCard > MaxChannels) {
                    // The driver serves 64 channels: cards beyond them stay unused.
                    for (int32_t j = k; j < CardCount; ++j) {
                        TSpectrumM2iCard* u = M2iCard(j);
                        SpcmClose(u->Handle);
                        u->Handle = nullptr;
                        u->Used = 0;
                    }
                    CardCount = int16_t(k);
                    break;
                }
                if (c->FunctionType == 1) c->Group = CreateGroup(c->ChannelsOnCard);
                if (c->FunctionType == 1 && c->OffsetRange == 0.0) OffsetCapable = 0;
                c->UseWorkAround = UseTransBufferWorkAround;
                c->IsHubCarrier = 0;
                if (StarHubPresent && c->HasStarHub && !carrier) {
                    c->IsHubCarrier = 1;
                    carrier = true;
                }
                MaxTotalRate = std::min(MaxTotalRate, c->MaxCardRate);
                MinRate = std::max(MinRate, c->MinCardRate);
                c->FirstChannel = ChannelCount;
                ChannelCount += c->ChannelsOnCard;
                if (c->ChannelsOnCard > 0) FullScale = c->Bits < 16 ? int32_t(1) << std::max(c->Bits, 0) : 64000;
                // 8. Gains: the first analog card's ranges, narrowed to those
                // every further card offers too.
                if (c->FunctionType == 1) {
                    if (firstAnalog) {
                        firstAnalog = false;
                        GainCount = std::min(c->RangeCount, int32_t(MaxGains));
                        for (int32_t i = 0; i < GainCount; ++i) Gains[size_t(i)] = c->Ranges[size_t(i)];
                    } else {
                        int32_t n = 0;
                        for (int32_t i = 0; i < GainCount; ++i)
                            if (std::find(c->Ranges.begin(), c->Ranges.end(), Gains[size_t(i)]) != c->Ranges.end())
                                Gains[size_t(n++)] = Gains[size_t(i)];
                        GainCount = n;
                    }
                }
            }
            Found = CardCount > 0;
        } catch (...) {
            closeProbe();
            CloseHandles();
            throw;
        }
        CloseHandles();
    });
}

void TSpectrumM2iDaq::Initiate()
{
    Guarded("SpectrumM2iDaq.Initiate", [&] {
        // A thread of the previous start ends before its handles close.
        EndThread();
        TScopeDaq::Initiate();
        if (!DataSet) throw EDaqError("No data set");
        CloseHandles();
        for (int32_t fi = 0; fi < MaxCards; ++fi)
            for (int32_t k = 0; k < CardCount; ++k)
                if (TSpectrumM2iCard* c = M2iCard(k); c && c->Used && c->FoundIndex == fi) {
                    const std::string name = "/dev/spcm" + std::to_string(c->DeviceNumber);
                    c->Handle = SpcmOpen(name);
                    if (!c->Handle) throw Exception("M2i card " + name + " could not be opened");
                }
        for (int32_t k = 0; k < CardCount; ++k) {
            TSpectrumM2iCard* c = M2iCard(k);
            c->Initiate();
            if (c->ActiveOnCard > 0) ActiveCards.push_back(c);
        }
        InitAcquisition();
        ReadBlock = 0;
        NewestBlock = 0;
    });
}

TSpcmHandle TSpectrumM2iDaq::CommandTarget() const
{
    if (StarHubPresent && StarHub && (ActiveCards.size() > 1 || NoActiveCarrier)) return StarHub;
    return ActiveCards.empty() ? nullptr : static_cast<TSpectrumM2iCard*>(ActiveCards.front())->Handle;
}

void TSpectrumM2iDaq::InitAcquisition()
{
    Guarded("SpectrumM2iDaq.InitAcquisition", [&] {
        EndThread();
        NoActiveCarrier = 1;
        CarrierCard = nullptr;
        ExtTriggerShared = 0;
        if (!DataSet) throw EDaqError("No data set");
        TTrigger* trig = DataSet->GetTrigger();
        if (!trig) throw EDaqError("No trigger settings");
        if (ActiveCards.empty()) {
            // Nothing to acquire: no card is started.
            MasterCard = TriggerCard = nullptr;
            return;
        }
        const bool mode0 = DataSet->Mode == 0;
        auto rateOf = [&](TSpectrumM2iCard* c) { return mode0 ? DaqIdleSampleRate() : c->GroupRate(); };
        auto active = [&](size_t i) { return static_cast<TSpectrumM2iCard*>(ActiveCards[i]); };
        int32_t R = 0;
        TSpectrumM2iCard* first = active(0);
        if (ActiveCards.size() == 1 && (CardCount == 1 || first->IsHubCarrier)) {
            NoActiveCarrier = 0;
            R = first->GroupRate();
            MasterCard = TriggerCard = first;
            first->IsTriggerCard = 1;
            trig->CardIndex = uint8_t(first->Index);
            first->MasterDivider = 1;
            first->SetRate(-1);
            first->InitAcquisition();
        } else {
            TriggerCard = nullptr;
            for (size_t i = 0; i < ActiveCards.size(); ++i)
                if (active(i)->Index == trig->CardIndex) TriggerCard = active(i);
            for (size_t i = 0; i < ActiveCards.size(); ++i) {
                active(i)->IsTriggerCard = active(i) == TriggerCard;
                if (active(i)->IsHubCarrier) NoActiveCarrier = 0;
            }
            if (!TriggerCard) {
                TriggerCard = first;
                first->IsTriggerCard = 1;
                trig->CardIndex = uint8_t(first->Index);
                if (first->Group && first->Group->Count() > 0) {
                    trig->SourceChannel = (*first->Group)[0];
                    trig->ChannelID = trig->SourceChannel->ID;
                }
            }
            MasterCard = first;
            for (size_t i = 0; i < ActiveCards.size(); ++i) {
                active(i)->Role = 2;
                if (rateOf(active(i)) > rateOf(MasterCard)) MasterCard = active(i);
            }
            R = rateOf(MasterCard);
            // Known before the carrier is programmed: it handles a shared
            // external trigger.
            ExtTriggerShared = NoActiveCarrier || trig->Source == 1;
            SharedExtTrigger = ExtTriggerShared;
            if (NoActiveCarrier)
                for (int32_t k = 0; k < CardCount; ++k)
                    if (TSpectrumM2iCard* c = M2iCard(k); c && c->IsHubCarrier) {
                        CarrierCard = c;
                        c->ChannelMask = 1;
                        c->InitAcquisition();
                        c->SetRate(R / 10);
                    }
            MasterCard->InitAcquisition();
            for (size_t i = 0; i < ActiveCards.size(); ++i)
                if (active(i) != MasterCard) active(i)->InitAcquisition();
        }
        MasterCard->Role = 1;
        for (size_t i = 0; i < ActiveCards.size(); ++i) {
            TSpectrumM2iCard* c = active(i);
            const int32_t own = mode0 ? DaqIdleSampleRate() : c->GroupRate();
            if (own <= 0) throw EDaqError(Format("Invalid sample rate (%d)", {own}));
            c->MasterDivider = Round32(double(R) / double(own));
            c->SetRate(-1);
        }
        {
            std::lock_guard lock(CountLock);
            TransferCount = 0;
        }
        CounterFrequency = PerfFrequency();
        StartThread();
        SetCount(MasterCard->RecordSamples);
    });
}

void TSpectrumM2iDaq::SetTrigLevels() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigDirection() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigMode() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigChannel() { InitAcquisition(); }
void TSpectrumM2iDaq::SetPreTrigTime() { InitAcquisition(); }

int32_t TSpectrumM2iDaq::ValidDivider(int32_t D)
{
    if (D < 2) return 1;
    if (D >= 400) return 400;
    return D - D % 2;
}

int64_t TSpectrumM2iDaq::ChannelTrigModeValue(int32_t Mode, int32_t Direction, int32_t TimeCondition)
{
    const int64_t timed = TimeCondition == 0 ? 67108864 : 33554432;
    const int d = Direction == 0 ? 0 : Direction == 1 ? 1 : 2;
    switch (Mode) {
    case 1: return d == 0 ? 1 : d == 1 ? 2 : 4;
    case 2: return d == 0 ? 64 : 32;
    case 3: return timed + (d == 0 ? 2048 : 4096);
    case 5: return timed + (d == 0 ? 1 : 2);
    case 6: return timed + (d == 0 ? 32 : 64);
    default: return -1;
    }
}

int32_t TSpectrumM2iDaq::LevelToRegister(float Level, const TSpectrumM2iCard* Card) const
{
    TTrigger* trig = DataSet ? DataSet->GetTrigger() : nullptr;
    TChannelData* s = trig ? trig->SourceChannel : nullptr;
    if (!s) throw EDaqError("No trigger source channel");
    const double v0 = s->RawToValue(0.0);
    const double v1 = s->RawToValue(1.0);
    const int64_t r0 = Round((double(Level) - v0) / (v1 - v0));
    const int64_t r = Trunc(double(r0) * double(Card->LevelSteps) / double(s->FullScale));
    const int64_t lim = Card->LevelSteps / 2 - 1;
    return int32_t(std::clamp<int64_t>(r, -lim, std::max<int64_t>(lim, -lim)));
}

void TSpectrumM2iDaq::SetCardRate(TScopeCard* /*Card*/)
{
    Guarded("SpectrumM2iDaq.SetCardRate", [&] {
        if (!DataSet) throw EDaqError("No data set for the card rates");
        int32_t R = 0;
        for (int32_t k = 0; k < CardCount; ++k) {
            TSpectrumM2iCard* c = M2iCard(k);
            if (!c || !c->Group || c->GetActiveChannels() <= 0) continue;
            const int32_t r = std::min(c->Group->RequestedRate, c->MaxCardRate);
            if (r > R) R = std::max(r, c->MinCardRate);
        }
        if (R > 0) DataSet->SampleRate = R;
        else R = 10000;
        for (int32_t k = 0; k < CardCount; ++k) {
            TSpectrumM2iCard* c = M2iCard(k);
            if (!c || !c->Group) continue;
            if (c->GetActiveChannels() <= 0) {
                c->Group->SetDivider(1);
                continue;
            }
            const int32_t r = std::max(std::min(c->Group->RequestedRate, c->MaxCardRate), c->MinCardRate);
            if (r <= 0) throw EDivByZero("Division by zero");
            int32_t d = std::max(1, ValidDivider(Trunc32(double(R) / double(r))));
            if (R / d > c->MaxCardRate) d = ValidDivider(d + 2);
            else if (R / d < c->MinCardRate) d = std::min(std::max(1, d - 2), 400);
            c->Group->SetDivider(d);
        }
    });
}

// ---- card thread -----------------------------------------------------------

void TSpectrumM2iDaq::StartThread()
{
    Thread = TThread::Create<TSpecThread>(this);
    Thread->SetPriority(TThreadPriority::tpHighest);
    Thread->Resume();
}

void TSpectrumM2iDaq::EndThread()
{
    if (!Thread) return;
    Thread->Terminate();
    Thread->WaitFor(-1);
    Thread.reset();
    if (TSpcmHandle t = CommandTarget()) Err(SpcmSetParam32(t, regCommand, cmdStop), t, true);
    for (TScopeCard* c : ActiveCards)
        if (TSpcmHandle h = static_cast<TSpectrumM2iCard*>(c)->Handle) Err(SpcmSetParam32(h, regCommand, cmdReset), h, true);
}

uint32_t TSpectrumM2iDaq::StartCards(TSpecThread* Caller)
{
    uint32_t r = 0;
    Guarded("SpectrumM2iDaq.StartCards", [&] {
        if (DataSet && DataSet->Mode == 2 && Caller) {
            const double wait = DataSet->MaxPreTrigTime() - groupPreTrig(TriggerCard ? TriggerCard->Group : nullptr) + 1.0;
            if (!Caller->SleepFor(std::max<int64_t>(20, Trunc(wait)))) return;
        }
        TSpcmHandle t = CommandTarget();
        r = SpcmSetParam32(t, regCommand, cmdStartTrigger);
        Err(r, t, true);
    });
    return r;
}

uint32_t TSpectrumM2iDaq::StopCards()
{
    uint32_t r = 0;
    Guarded("SpectrumM2iDaq.StopCards", [&] {
        TSpcmHandle t = CommandTarget();
        r = SpcmSetParam32(t, regCommand, cmdStop);
        Err(r, t, true);
    });
    return r;
}

void TSpectrumM2iDaq::IncTransferCount()
{
    std::lock_guard lock(CountLock);
    if (++TransferCount >= RingBlocks) TransferCount = 0;
}

int32_t TSpectrumM2iDaq::ReadTransferCount()
{
    std::lock_guard lock(CountLock);
    return TransferCount;
}

void TSpectrumM2iDaq::CopyDataFromBoard(TSpectrumM2iCard* C, int64_t Offset, int32_t Count, int32_t Slot)
{
    Guarded("SpecThread.Execute.CopyDataFromBoard", [&] {
        const int64_t f = C->ActiveOnCard;
        const int64_t b = C->BytesPerSample;
        const int64_t at = b * Slot * Count * f;
        const int64_t len = b * Count * f;
        if (Count < 0 || Slot < 0 || Offset < 0 || at + len > int64_t(C->DataBuffer.size()))
            throw EDaqError(Format("Transfer outside the card's buffer (slot %d, %d samples)", {Slot, Count}));
        uint8_t* dst = C->DataBuffer.data() + at;
        auto move = [&](void* to, int64_t boardOffset, int64_t bytes) {
            Err(SpcmDefTransfer(C->Handle, kBufferData, kCardToPc, 0, to, uint64_t(boardOffset), uint64_t(bytes)),
                C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regBufferAvail, int32_t(kBufferData)), C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regCommand, cmdTransferWait), C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regCommand, cmdTransferStop), C->Handle, false);
        };
        if (!C->UseWorkAround) {
            move(dst, b * Offset * f, len);
            return;
        }
        if (C->StagingSamples <= 0 || !C->StagingBuffer) throw EDaqError("No staging buffer for the transfer");
        for (int64_t p = 0; p < Count;) {
            const int64_t n = std::min<int64_t>(C->StagingSamples, Count - p);
            move(C->StagingBuffer, b * (Offset + p) * f, b * n * f);
            std::memcpy(dst + b * p * f, C->StagingBuffer, size_t(b * n * f));
            p += n;
        }
    });
}

void TSpectrumM2iDaq::DemuxData(TSpectrumM2iCard* C, int32_t& I, int32_t N, int32_t Count)
{
    if (!DataSet) throw EDaqError("No data set");
    const int64_t f = C->ActiveOnCard;
    const int64_t b = C->BytesPerSample;
    const int64_t total = int64_t(C->DataBuffer.size()) / std::max<int64_t>(b, 1);
    // The live ring of RingBlocks slots; the block before slot 0 is the last.
    const int64_t ring = int64_t(RingBlocks) * C->RecordSamples * f;
    std::vector<int16_t> samples(size_t(std::max(Count, 0)));
    for (int32_t k = 0; k < C->UsedOnCard; ++k, ++I) {
        if (I < 0 || I >= ActiveCount || I >= MaxChannels) throw EDaqError(Format("No active channel %d", {I}));
        const int32_t chIndex = ActiveList[size_t(I)];
        if (chIndex < 0 || chIndex >= DataSet->Channels.Count())
            throw EDaqError(Format("No data-set channel %d", {chIndex}));
        TChannelData* ch = DataSet->Channels[chIndex];
        for (int32_t j = 0; j < Count; ++j) {
            int64_t index = f * C->RecordSamples * N + C->FrameOffset[size_t(k)] + f * j;
            if (index < 0) index += ring;
            if (index < 0 || index >= total) throw EDaqError(Format("Sample outside the card's buffer (%d)", {index}));
            samples[size_t(j)] = b == 1 ? int16_t(int8_t(C->DataBuffer[size_t(index)]))
                                        : int16_t(uint16_t(C->DataBuffer[size_t(2 * index)]) |
                                                  uint16_t(C->DataBuffer[size_t(2 * index + 1)]) << 8);
        }
        if (ch->DataType == 2) {
            ch->PutSamples(samples.data(), Count);
        } else {
            for (int32_t j = 0; j < Count; ++j) {
                ch->SetSampleValue(ch->DBPos.load(std::memory_order_relaxed), samples[size_t(j)]);
                ch->IncDBPos();
            }
        }
    }
}

void TSpectrumM2iDaq::GetMonitorData() { GetData(); }

void TSpectrumM2iDaq::GetData()
{
    Guarded("SpectrumM2iDaq.GetData", [&] {
        PrevBlock = NewestBlock;
        Overrun = 0;
        NewestBlock = ReadTransferCount();
        if (NewestBlock < PrevBlock) PrevBlock -= RingBlocks;
        if (NewestBlock < ReadBlock) ReadBlock -= RingBlocks / 2;
        if (!DataSet) return;
        DataSet->NoNewData = 0;
        Status = int16_t(NewestBlock - ReadBlock);
        if (Status > MaxBlocks) {
            Status = int16_t(MaxBlocks);
            ReadBlock = NewestBlock - MaxBlocks;
            Overrun = 1;
        }
        if (Status == 0) {
            DataSet->NoNewData = 1;
            return;
        }
        for (int32_t k = 1; k <= Status; ++k) {
            if (k == Status) {
                int32_t I = 0;
                for (TScopeCard* sc : ActiveCards) {
                    auto* c = static_cast<TSpectrumM2iCard*>(sc);
                    int32_t count = DataSet->BlockSize;
                    if (DataSet->Mode != 0) {
                        const int32_t div = c->Group ? c->Group->GetDivider() : 1;
                        count = DataSet->BlockSize / std::max(div, 1);
                    }
                    DemuxData(c, I, ReadBlock, std::min(count, c->RecordSamples));
                }
                DataSet->DoNewData();
                LockData();
            }
            ++ReadBlock;
        }
        NewestBlock = ReadBlock;
    });
}

void TSpectrumM2iDaq::Clear()
{
    Guarded("SpectrumM2iDaq.Clear", [&] {
        EndThread();
        SharedExtTrigger = 0;
        CloseHandles();
        TCommonDaq::Clear();
    });
}

// ---- TSpecThread -----------------------------------------------------------

TSpectrumM2iDaq::TSpecThread::TSpecThread(TSpectrumM2iDaq* driver) : Driver(driver) {}

void TSpectrumM2iDaq::TSpecThread::Execute()
{
    try {
        const bool recording = Driver->DataSet && Driver->DataSet->Mode == 2;
        while (!Terminated() && Pass(recording)) {
        }
    } catch (...) {
        // Discarded: the thread ends, the main window sees it has.
    }
}

bool TSpectrumM2iDaq::TSpecThread::PollStatus(TSpectrumM2iCard* Card, int32_t Bit, int64_t Wait)
{
    for (;;) {
        const int32_t st = Card->Get32(regStatus);
        if (!Sleep(Wait)) return false;
        if (st & Bit) return true;
    }
}

bool TSpectrumM2iDaq::TSpecThread::Pass(bool Recording)
{
    TSpectrumM2iDaq* d = Driver;
    std::vector<TSpectrumM2iCard*> active;
    for (TScopeCard* c : d->ActiveCards) active.push_back(static_cast<TSpectrumM2iCard*>(c));
    if (active.empty()) return false;
    auto setAll = [&](uint8_t s) {
        for (TSpectrumM2iCard* c : active) c->SetCardState(s);
    };
    // 1.
    d->ArmStamp.store(PerfCounterNow());
    setAll(csPreparing);
    // 2.
    Result = int32_t(d->StartCards(this));
    const int64_t w = Recording ? 15 : 0;
    if (Result != 0) {
        // A failed start is tried again, after one poll interval.
        return Sleep(w + 5);
    }
    if (Terminated()) return false;
    // 3.-5.
    setAll(csPreTrigger);
    TSpectrumM2iCard* p = active.front();
    for (TSpectrumM2iCard* c : active)
        if (groupPreTrig(c->Group) > groupPreTrig(p->Group)) p = c;
    if (!PollStatus(p, stPreFilled, w + 5)) return false;
    setAll(csWaitTrigger);
    if (!PollStatus(active.front(), stTriggered, w + 5)) return false;
    // 6.-7.
    d->TriggerStamp.store(PerfCounterNow());
    if (Recording) d->DataSet->StartTime = Now();
    setAll(csPostTrigger);
    // 8.
    d->PendingCards = active;
    while (!d->PendingCards.empty()) {
        for (size_t i = d->PendingCards.size(); i-- > 0;) {
            TSpectrumM2iCard* c = d->PendingCards[i];
            const int32_t st = c->Get32(regStatus);
            if ((st & stReady) && !(st & stError)) {
                TransferData(c, Recording);
                if (Terminated()) return false;
                d->PendingCards.erase(d->PendingCards.begin() + std::ptrdiff_t(i));
            } else if (st & stError) {
                d->PendingCards.clear();
                Result = -2;
                break;
            }
        }
        if (!Sleep(w + 5)) return false;
    }
    // 9. One record per start.
    if (Recording) return false;
    // 10. A pass that failed hands over no block: its slot holds old data.
    if (Result == 0) d->IncTransferCount();
    // 11.
    return d->StopCards() == 0;
}

void TSpectrumM2iDaq::TSpecThread::TransferData(TSpectrumM2iCard* C, bool Recording)
{
    Guarded("SpecThread.Execute.TransferData", [&] {
        TSpectrumM2iDaq* d = Driver;
        if (!Recording) {
            C->SetCardState(csReading);
            if (Result == 0) {
                int32_t slot = 0;
                {
                    std::lock_guard lock(d->CountLock);
                    slot = d->TransferCount;
                }
                d->CopyDataFromBoard(C, C->AlignedPre - C->CardPreSamples, C->RecordSamples, slot);
            }
            C->SetCardState(csDone);
            return;
        }
        TGData* data = d->DataSet;
        TStoreEngine* store = DaqStoreEngine();
        if (!store) throw EDaqError("No store engine for the recording");
        int32_t k = 0;
        for (int32_t j = 0; j < d->CardCount && j < MaxCards; ++j)
            if (TSpectrumM2iCard* c = d->M2iCard(j); c && c != C && c->Index < C->Index) k += c->UsedOnCard;
        C->SetCardState(csReading);
        const int32_t block = data->BlockSize;
        if (block <= 0) throw EDaqError(Format("Invalid block size (%d)", {block}));
        const int32_t chunkMax = block * d->RingBlocks;
        int32_t done = 0;
        if (C->RecordSamples > 0) {
            do {
                const int32_t chunk = std::min(C->RecordSamples - done, chunkMax);
                d->CopyDataFromBoard(C, C->AlignedPre - C->CardPreSamples + done, chunk, 0);
                done += chunk;
                int32_t i = k;
                d->DemuxData(C, i, 0, chunk);
                if (C->Group) {
                    C->Group->UpdateInfo();
                    store->StoreBlocks(C->Group);
                }
                C->Progress.store(uint8_t(Round(double(done) / double(C->RecordSamples) * 100.0)));
                if (Terminated()) return;
            } while (C->RecordSamples - block >= done);
        }
        C->Progress.store(100);
        C->SetCardState(csDone);
    });
}

} // namespace kv
