/*
 * Drives scope cards through the older Spectrum library: it finds the boards, works out how their
 * channels share slots and rates, programs the registers and starts the card thread. Detection
 * fills the card objects, SetCardRate chooses rates and dividers, each card's Initiate lays out
 * its slots and buffer, and the driver's InitAcquisition then writes triggers, memory sizes and
 * rates before the thread starts. One active card is the master, whose data rate the other cards'
 * dividers refer to, and one is the trigger card. Register access goes through one lock, and
 * library error codes end in SetError.
 */
#include "DaqObjects/SpectrumScopeDaq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumPage.h"
#include "DaqObjects/SpectrumRegs.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

using namespace spc;

namespace {

constexpr const char* kSection = "Spectrum";

// Follows the link to the running program, so that Setup.ini is looked for beside it and not in
// the working directory. The working directory serves only when the link cannot be read.
std::string ProgramSetupIni()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::current_path() : exe.parent_path()) / "Setup.ini").string();
}

// The program-wide trigger; a free-running default while none is bound.
TTrigger& Trigger()
{
    // The global holds the address of a trigger pointer, so both levels are tested. The fallback
    // is one static object: what InitAcquisition writes into it, such as the card index, is still
    // there on the next call.
    if (TTrigger* const* t = DataGlobals().GlobalTrigger; t && *t) return **t;
    static TTrigger fallback;
    return fallback;
}

// Mode of the current data set (the driver's own while none is bound).
TDataMode CurrentMode(const TGData* own)
{
    if (const TScopeData* cur = CurrentDataSet()) return cur->Mode;
    return own ? own->Mode : dmIdle;
}

int32_t GroupRate(const TCommonCard* c) { return c->Group ? c->Group->GetSampleRate() : 0; }

// The result is at least 1, because the live record length is divided by it.
int32_t GroupDivider(const TCommonCard* c)
{
    const int32_t d = c->Group ? c->Group->GetDivider() : 1;
    return d >= 1 ? d : 1;
}

struct FeatureName {
    int32_t Bit;
    const char* Text;
};
// The table order is the order in the text: feature bits 0x801 give "Star; MR; ".
constexpr FeatureName kFeatures[] = {{0x1000, "CA; "}, {0x800, "Star; "}, {0x400, "Timestamp; "}, {0x200, "Sync; "},
                                     {0x20, "Gated s.; "},  {0x2, "Dig. lines; "}, {0x1, "MR; "}};

} // namespace

// ---- TSpectrumCard ---------------------------------------------------------------------

TSpectrumCard::TSpectrumCard(TSpectrumDaq* Owner) : TScopeCard(Owner), Spc(Owner) {}

TSpectrumCard::~TSpectrumCard() = default;

void TSpectrumCard::GetCardName(std::string& Name) { Name = CardName; }

// Takes the two digits after "MI.": "MI.3110" gives 31. "PCI.258" has its dot in that place and
// gives -1, as does a name that is too short.
int32_t TSpectrumCard::TypeNumber() const
{
    if (CardName.size() < 5) return -1;
    const char a = CardName[3], b = CardName[4];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

bool TSpectrumCard::Is45() const { return CardName.size() >= 5 && CardName.compare(3, 2, "45") == 0; }

// Turns a channel number on this card into the data set's channel by adding FirstChannel. The
// result is null without a data set or when the list is too short, and callers have to test for
// it.
TChannelData* TSpectrumCard::ChannelOf(int32_t c) const
{
    TGData* data = Spc->DataSet;
    if (!data) return nullptr;
    const int32_t i = FirstChannel + c;
    return i >= 0 && i < data->Channels.Count() ? data->Channels[i] : nullptr;
}

// While the data set is idle, each channel that exists counts as taken, so the slots are laid out
// for the whole card and not only for the used channels.
bool TSpectrumCard::Taken(int32_t c) const
{
    const TChannelData* ch = ChannelOf(c);
    return ch && (ch->Used || Spc->DataSet->Mode == dmIdle);
}

void TSpectrumCard::GetDeviceType()
{
    Guarded("SpectrumCard.GetDeviceType", [&] {
        const int32_t type = Spc->Read(CardNumber, regCardType);
        IsMI = 0;
        if (type == typePci258) {
            CardName = "PCI.258";
        } else if (type == typePci248) {
            CardName = "PCI.248";
        } else {
            // The type is printed in hexadecimal because its hex digits are the type number:
            // 0x3110 becomes "MI.3110", from which TypeNumber and Is45 read.
            CardName = Format("MI.%x", {type});
            IsMI = 1;
        }
        if (IsMI) {
            Spc->Write(CardNumber, regDetectionMi1, 1);
            Spc->Write(CardNumber, regDetectionMi0, 0);
            Spc->Write(CardNumber, regTrigOut, 0);
        }
        Spc->Write(CardNumber, regDetection0, 0);
        Spc->Write(CardNumber, regPulseWidth, 0);
        MemorySize = Spc->Read(CardNumber, regMemory);
        if (IsMI) {
            MinCardRate = Spc->Read(CardNumber, regMinRate);
            MaxCardRate = Spc->Read(CardNumber, regMaxRate);
            // A board has at most 2 modules of at most 4 channels.
            ModuleCount = uint8_t(std::clamp(Spc->Read(CardNumber, regModules), 0, 2));
            ModuleChannels = uint8_t(std::clamp(Spc->Read(CardNumber, regChannelsPerModule), 0, 4));
        } else {
            // PCI boards are not asked for their lowest rate or their modules. The rate follows
            // from the name and also becomes the idle rate, and two modules of one channel give
            // two channels.
            MinCardRate = CardName == "PCI.248" ? 2000000 : 2500000;
            SetDaqIdleSampleRate(MinCardRate);
            MaxCardRate = Spc->Read(CardNumber, regPciMaxRate);
            ModuleCount = 2;
            ModuleChannels = 1;
        }
        const int32_t features = Spc->Read(CardNumber, regFeatures);
        FeatureText.clear();
        for (const FeatureName& f : kFeatures)
            if (features & f.Bit) FeatureText += f.Text;
        HasStar = (features & ftStar) ? 1 : 0;
        ChannelsOnCard = int32_t(ModuleCount) * ModuleChannels;
        // The channel list of the driver holds 64 entries.
        if (Spc->ChannelCount + ChannelsOnCard > TCommonDaq::MaxChannels)
            throw EDaqError(Format("Too many channels: board %d is left out", {int32_t(CardNumber)}));
        Group = Spc->CreateGroup(ChannelsOnCard);
        // The resolution follows from the type digits: 31 gives 12 bits, 44 gives 14 and 45 gives
        // 16. An MI name without two digits is taken as 12 bits.
        if (!IsMI) {
            Bits = 8;
        } else {
            const int32_t n = TypeNumber();
            if (n < 0)
                Bits = 12;
            else if (n >= 20 && n <= 29) {
                Bits = 8;
                if (MinCardRate == 1000000) MinCardRate = 1000;
            } else if (n >= 30 && n <= 39)
                Bits = 12;
            else if (n >= 40 && n <= 44)
                Bits = 14;
            else if (n == 45 || (n >= 70 && n <= 79))
                Bits = 16;
        }
        // Samples of 12 and 14 bits take two bytes, like those of 16.
        BytesPerSample = Bits == 8 ? 1 : 2;
    });
}

// Gives the number of slots per module that the used channels need, which SetCardRate uses as the
// card's load. The fuller module decides, since both modules run with the same number of slots. It
// reads the group's Used flags directly, so it works before Initiate has laid out the modules.
int32_t TSpectrumCard::GetActiveChannels()
{
    if (!Group) return 0;
    std::array<std::array<int32_t, 4>, 2> used{};
    std::array<int32_t, 2> count{};
    int32_t k = 0;
    for (int32_t m = 0; m < std::min<int32_t>(ModuleCount, 2); ++m) {
        for (int32_t c = 0; c < ModuleChannels; ++c) {
            const int32_t i = m * ModuleChannels + c;
            if (i < Group->Count() && (*Group)[i]->Used) used[size_t(m)][size_t(count[size_t(m)]++)] = c;
        }
        // Slots come as 1, 2 or 4, so three channels take four.
        if (count[size_t(m)] == 3) count[size_t(m)] = 4;
        k = std::max(k, count[size_t(m)]);
    }
    int32_t r = k;
    if (Bits != 8) return r;
    for (int m = 0; m < 2; ++m)
        if (count[size_t(m)] > 0 && used[size_t(m)][0] == 1) return 2;
    // Two channels that are not neighbours do not fit in two slots: 0 and 1 need 2, but 0 and 2
    // need 4.
    if (k == 2)
        for (int m = 0; m < 2; ++m)
            if (count[size_t(m)] == 2 && used[size_t(m)][1] - used[size_t(m)][0] > 1) r = 4;
    return r;
}

// Gives the number of the highest module in use, not how many are in use: channels on the second
// module alone give 2.
int32_t TSpectrumCard::GetUsedModules()
{
    int32_t r = 0;
    if (!Group) return r;
    for (int32_t m = 0; m < std::min<int32_t>(ModuleCount, 2); ++m)
        for (int32_t c = 0; c < ModuleChannels; ++c) {
            const int32_t i = m * ModuleChannels + c;
            if (i < Group->Count() && (*Group)[i]->Used) r = m + 1;
        }
    return r;
}

// Lays out the taken channels in module slots, records where each channel's samples will lie, and
// sizes the transfer buffer to match. InitAcquisition writes the offsets and the channel mask
// found here to the card, so it has to run afterwards.
void TSpectrumCard::Initiate()
{
    Guarded("SpectrumCard.Initiate", [&] {
        TScopeCard::Initiate();
        Spc->Write(CardNumber, regCommand, cmdReset);
        // The loop below covers only the modules the card has, but later steps look at both
        // entries, so the second is cleared here.
        Modules[1].Count = 0;
        Modules[1].Slots = 0;
        const int32_t modules = std::min<int32_t>(ModuleCount, 2);
        int32_t k = 0;
        for (int32_t m = 0; m < modules; ++m) {
            TSpectrumModule& md = Modules[size_t(m)];
            md.Count = md.Slots = md.Offset = 0;
            md.Channels.fill(0);
            for (int32_t c = 0; c < ModuleChannels; ++c)
                if (Taken(m * ModuleChannels + c)) md.Channels[md.Count++] = uint8_t(c);
            if (md.Count == 3) md.Count = 4;
            k = std::max<int32_t>(k, md.Count);
        }
        StarOnly = 0;
        // A card with the star hub takes part even when none of its channels is taken. It gets one
        // slot to run with, while UsedOnCard stays 0, so it delivers no channel.
        if (HasStar && k == 0) {
            StarOnly = 1;
            Modules[0].Count = 1;
            Modules[0].Channels[0] = 0;
            k = 1;
        }
        if (k == 2)
            for (const TSpectrumModule& md : Modules)
                if (md.Count >= 2 && md.Channels[1] - md.Channels[0] > 1) k = 4;
        // On an 8-bit card, channel 1 alone takes two slots. Its offset below is then 0 and its
        // position 1.
        if (Bits == 8)
            for (const TSpectrumModule& md : Modules)
                if (md.Count > 0 && md.Channels[0] == 1) k = 2;
        Modules[0].Slots = uint8_t(k);
        Modules[1].Slots = Modules[1].Count > 0 ? uint8_t(k) : 0;
        // The offset is the channel that lies in the first slot. On a 14-bit card, channel 3 alone
        // gives offset 3 and position 0, and channels 2 and 3 give offset 2 and positions 0 and 1.
        for (TSpectrumModule& md : Modules)
            md.Offset = k == 1 ? md.Channels[0] : (k == 2 && Bits != 8) ? std::min<uint8_t>(2, md.Channels[0]) : 0;

        UsedOnCard = 0;
        if (!StarOnly) {
            // UsedOnCard numbers the taken channels of the card in order, and Module and Position
            // are indexed by that number. With 4 channels per module and offset 2, card channel 7
            // is channel 3 of the second module and gets position 1.
            for (int32_t c = 0; c < ChannelsOnCard; ++c) {
                if (!Taken(c)) continue;
                const size_t i = size_t(UsedOnCard);
                if (c < ModuleChannels) {
                    Module[i] = 0;
                    Position[i] = int16_t(c - Modules[0].Offset);
                } else {
                    Module[i] = 1;
                    Position[i] = int16_t(c - ModuleChannels - Modules[1].Offset);
                }
                ++UsedOnCard;
            }
        }
        ActiveOnCard = Modules[0].Slots + Modules[1].Slots;

        const int32_t block = CurrentMode(Spc->DataSet) == dmIdle ? DaqIdleSampleRate() / 10 : (Group ? Group->GetBlockSize() : 0);
        // The buffer has room for two rings of blocks for each slot: a block of 1000 samples, 64
        // ring blocks and 4 slots make 512000 samples. The sum is done in 64 bits, so that the
        // limit test below sees the true size before it is narrowed.
        const int64_t l = int64_t(block) * 2 * Spc->RingBlocks * ActiveOnCard;
        if (l < 0 || l * BytesPerSample > int64_t(std::numeric_limits<int32_t>::max()))
            throw EDaqError(Format("Transfer buffer too large (%d samples per block)", {block}));
        if (l != BufferSamples) {
            // The swap frees the old buffer before the new one is allocated, so the two do not
            // exist side by side.
            std::vector<uint8_t>().swap(TransferBuffer);
            TransferBuffer.resize(size_t(l * BytesPerSample));
            BufferSamples = int32_t(l);
        }
        // Cleared even when the size is unchanged, so that no samples of an earlier acquisition
        // remain.
        std::fill(TransferBuffer.begin(), TransferBuffer.end(), uint8_t(0));

        // One bit per slot, with the second module's bits above the first's: two slots on each
        // module of four channels give 0x33.
        ChannelMask = (1 << Modules[0].Slots) - 1;
        if (Modules[1].Slots > 0) ChannelMask |= ((1 << Modules[1].Slots) - 1) << ModuleChannels;
    });
}

// Turns a level into the card's signed level steps. The trigger source channel's scale gives the
// raw value, which is then taken relative to half the full scale: with a full scale of 256 and 32
// steps, raw 64 becomes step 16. Raw 128 would become 32 and is limited to 31. Without a source
// channel the result is 0.
int32_t TSpectrumCard::LevelToCard(float L)
{
    try {
        const TChannelData* y = Trigger().SourceChannel;
        if (!y) return 0;
        const int32_t steps = !IsMI ? 8 : (y->FullScale == 256 ? 32 : y->FullScale / 32);
        const double zero = y->RawToValue(0);
        const double raw = double(Round((double(L) - zero) / (double(y->RawToValue(1)) - zero)));
        const int64_t v = Trunc(double(steps) * raw / double(y->FullScale) * 2.0);
        return int32_t(std::min<int64_t>(steps - 1, std::max<int64_t>(-(steps - 1), v)));
    } catch (...) {
        // Silent: a level that cannot be computed is level step 0.
        return 0;
    }
}

// Writes the input settings, the trigger and the memory layout of this card, but not its rate,
// which SetRate writes. IsTriggerCard and the results of Initiate have to be set before, because
// the registers depend on them.
void TSpectrumCard::InitAcquisition()
{
    Guarded("SpectrumCrad.InitAcquisition", [&] {
        TGData* data = Spc->DataSet;
        if (!data) throw EDaqError("No data set for the card");
        TTrigger& s = Trigger();
        const int16_t b = CardNumber;
        const int32_t r = GroupRate(this);
        if (IsMI) Spc->Write(b, regTrigOut, (Spc->TrigOut && IsTriggerCard && s.Source != 1) ? 1 : 0);
        Spc->Write(b, regTrigTerm, (Spc->Trig50Ohm && IsTriggerCard) ? 1 : 0);
        for (int32_t ch = 0; ch < ChannelsOnCard; ++ch) {
            const TChannelData* x = ChannelOf(ch);
            if (!x) throw EDaqError(Format("Card channel %d has no channel", {ch}));
            Spc->Write(b, regTerm0 + 100 * ch, Spc->Channels50Ohm);
            if (Is45()) Spc->Write(b, regDiff0 + 100 * ch, Spc->DiffInput);
            // The range register takes 5000 divided by the divisor, so 2.5 gives 2000. The
            // negative entry of the gain list stands for a range value of 10000.
            Spc->Write(b, regRange0 + 100 * ch, x->RangeDivisor < 0 ? 10000 : Round32(5000.0 / x->RangeDivisor));
            if (IsMI) Spc->Write(b, regOffset0 + 100 * ch, Round32(x->RawZero * 200.0));
        }
        if (IsMI) {
            Spc->Write(b, regModule0Offset, Modules[0].Offset);
            Spc->Write(b, regModule1Offset, Modules[1].Offset);
            if (ChannelMask > 0) Spc->Write(b, regChannelEnable, ChannelMask);
        }
        auto* sg = dynamic_cast<TScopeChannelGroup*>(Group);
        // Idle and live lengths come from the block size, and live view puts the trigger in the
        // middle of the record. Otherwise the group's times count: at a rate of 10000, 50 before
        // and 150 after the trigger give 500 and 2000 samples. The added 0.01 keeps a product just
        // under a whole number from losing a sample.
        if (data->Mode == dmIdle) {
            data->BlockSize = DaqIdleSampleRate() / 10;
            PreTrigSamples = 0;
            RecordSamples = Group ? Group->GetBlockSize() : data->BlockSize;
        } else if (data->Mode == dmLive) {
            RecordSamples = data->BlockSize / GroupDivider(this);
            PreTrigSamples = RecordSamples / 2;
        } else {
            if (!sg) throw EDaqError("Card without trigger times");
            PreTrigSamples = Trunc32(double(r) * sg->GetPreTrigTime() / 1000.0 + 0.01);
            RecordSamples = Trunc32(double(r) * (double(sg->GetPostTrigTime()) + sg->GetPreTrigTime()) / 1000.0 + 0.01);
        }
        // The mode is set to 0 first, so that a card that is not the trigger card, or a mode with
        // no code below, does not keep an earlier setting.
        Spc->Write(b, regTrigMode, 0);
        if (data->Mode != dmIdle) {
            // The width is turned into samples and kept in 0 to 255: at a rate of 100000, a width
            // of 1 gives 100 and a width of 5 gives 255.
            Spc->Write(b, regPulseWidth, int32_t(std::max<int64_t>(0, std::min<int64_t>(255, Trunc(double(r) * s.PulseWidth / 1000.0)))));
            if (IsTriggerCard) {
                const int32_t mode = s.Mode == 0 ? 1 : s.Mode;   // mode 0 behaves as edge
                const int32_t dir = s.Direction;
                const int32_t tc = s.TimeCondition ? 1 : 0;
                if (s.Source == 1) {
                    if (mode == 1)
                        Spc->Write(b, regTrigMode, dir == 0 ? 20000 : dir == 1 ? 20010 : (IsMI ? 20030 : 20000));
                    else if (mode == 5)
                        Spc->Write(b, regTrigMode, dir == 0 ? 20001 + tc : 20011 + tc);
                } else if (s.Source == 2 && !IsMI) {
                    // PCI boards have a single code for channel and direction: the second channel
                    // adds 100 and a direction other than 0 adds 10, so both together give 10110.
                    const bool second = Group && Group->Count() > 1 && s.SourceChannel == (*Group)[1];
                    Spc->Write(b, regTrigMode, 10000 + (second ? 100 : 0) + (dir != 0 ? 10 : 0));
                    Spc->Write(b, regLevel0, LevelToCard(s.Level1));
                } else if (s.Source == 2) {
                    const int32_t n = Group ? Group->Count() : 0;
                    // The condition list may be shorter than the group or hold null entries, and
                    // such channels count as switched off.
                    auto enabled = [&](int32_t i) {
                        return i < s.CondCount && i < int32_t(s.Conditions.size()) && s.Conditions[size_t(i)] &&
                               s.Conditions[size_t(i)]->Enabled;
                    };
                    int32_t on = 0;
                    for (int32_t i = 0; i < n; ++i)
                        if (enabled(i)) ++on;
                    Spc->Write(b, regTrigMode, on >= 2 ? 35000 : 20040);
                    for (int32_t i = 0; i < n; ++i) {
                        // A channel without a condition is still written, so that it does not keep
                        // the mode of an earlier setup.
                        if (!enabled(i)) {
                            Spc->Write(b, regChTrigMode0 + i, 10020);
                            continue;
                        }
                        const TTriggerCond& c = *s.Conditions[size_t(i)];
                        const bool plain = mode == 1 || mode == 5;
                        // Modes 1 and 5 put the condition's first level into the first level
                        // register; the other modes swap the two.
                        Spc->Write(b, regLevel0 + i, LevelToCard(plain ? c.Level1 : c.Level2));
                        Spc->Write(b, regLevel1 + i, LevelToCard(plain ? c.Level2 : c.Level1));
                        int32_t v = -1;
                        switch (mode) {
                        case 1: v = dir == 0 ? 10000 : dir == 1 ? 10010 : 10030; break;
                        case 2: v = dir == 0 ? 10050 : 10040; break;
                        // The time condition selects the next higher code: mode 3 with direction 1
                        // gives 10013 without it and 10014 with it.
                        case 3: v = (dir == 0 ? 10003 : 10013) + tc; break;
                        case 5: v = (dir == 0 ? 10001 : 10011) + tc; break;
                        case 6: v = 10041 + tc; break;
                        default: break;   // period: not programmed
                        }
                        if (v >= 0) Spc->Write(b, regChTrigMode0 + i, v);
                    }
                }
            }
        }
        // A card that only lends its star hub records next to nothing: 10 samples, which the
        // rounding below turns into 64.
        if (StarOnly) {
            RecordSamples = 10;
            PreTrigSamples = 0;
        }
        // Memory is programmed in steps of 64, and the pre-trigger part is rounded up separately.
        // With 500 of 2000 samples before the trigger, the pre-trigger part becomes 512, the
        // memory 2048 and the post-trigger count 1536.
        PreTrigRounded = PreTrigSamples == 0 ? 0 : ((PreTrigSamples - 1) / 64 + 1) * 64;
        MemSamples = ((RecordSamples - PreTrigSamples + PreTrigRounded - 1) / 64 + 1) * 64;
        // At least 64 samples must follow the trigger: if the record and its pre-trigger part are
        // both 512, the memory becomes 576.
        if (MemSamples == PreTrigRounded) MemSamples += 64;
        Spc->Write(b, regMemSize, MemSamples);
        Spc->Write(b, regPostTrigger, MemSamples - PreTrigRounded);
    });
}

// Writes the master's rate to this card and, on MI cards other than the master, the divider as
// well. Role and MasterDivider have to be set before the call.
void TSpectrumCard::SetRate()
{
    Guarded("SpectrumCrad.SetRate", [&] {
        TGData* data = Spc->DataSet;
        TSpectrumCard* master = Spc->MasterCard;
        if (!data || !master) throw EDaqError("No master card for the sample rate");
        int32_t rate = GroupRate(master);
        if (data->Mode == dmIdle)
            rate = DaqIdleSampleRate();
        else if (master->Bits == 16 && Bits == 8)
            rate = 2 * rate;
        Spc->Write(CardNumber, regSampleRate, rate);
        if (Role != 1 && IsMI) {
            Spc->Write(CardNumber, regMasterDivider, MasterDivider);
            int32_t real = Spc->Read(CardNumber, regMasterDivider);
            // The card may read back half the divider it was given. If 10 comes back as 5, then 20
            // is written and the second reading has to be 10, or the user is told.
            if (2 * real == MasterDivider) {
                Spc->Write(CardNumber, regMasterDivider, 2 * MasterDivider);
                real = Spc->Read(CardNumber, regMasterDivider);
            }
            if (MasterDivider != real)
                Spc->ShowMessageText(Format("Sample rate dividers not valid (set: %d; real: %d)", {MasterDivider, real}));
        }
    });
}

// ---- TSpectrumDaq ----------------------------------------------------------------------

TSpectrumDaq::TSpectrumDaq(std::string IniFileName)
    : IniFile_(IniFileName.empty() ? ProgramSetupIni() : std::move(IniFileName))
{
    // Sets the trigger abilities of an MI card, loads the library and binds its entry points.
    // Without a usable library it returns early, and LibraryError keeps the reason for InitBoards
    // and the hardware page.
    Guarded("SpectrumDaq.Create", [&] {
        ChannelTrigModes = {1, 1, 1, 0, 1, 1};
        ExternalTrigModes = {1, 0, 0, 0, 1, 0};
        AnyDirection = 1;
        SecondLevel = 0;
        OffsetCapable = 1;
        ExtLevelShown = 1;
        SharedExtTrigger = 0;
        HardwareTrigger = 1;
        const TIniFile ini(IniFile_);
        bool loaded = false;
        std::string why;
        // The compatible library is tried first only if Setup.ini asks for it. If it fails, the
        // ordinary one is tried, and the first reason is kept so that the message can name both.
        if (ini.ReadBool(kSection, "TryM2iCompMode", false)) {
            loaded = Library.Load("spectrum_comp.dll");
            if (!loaded) why = Library.Error() + "; ";
        }
        if (!loaded) loaded = Library.Load("spectrum.dll");
        if (!loaded) {
            LibraryError = why + Library.Error();
            return;
        }
        SpcGetData = Library.ProcAs<TSpcGetData>("SpcGetData");
        SpcGetParam = Library.ProcAs<TSpcGetParam>("SpcGetParam");
        SpcInitPCIBoards = Library.ProcAs<TSpcInitPCIBoards>("SpcInitPCIBoards");
        SpcSetParam = Library.ProcAs<TSpcSetParam>("SpcSetParam");
        if (!SpcGetData || !SpcGetParam || !SpcInitPCIBoards || !SpcSetParam) {
            // A library without the four entry points counts as none.
            LibraryError = "Library " + Library.Path() + " lacks " +
                           (!SpcGetData ? "SpcGetData" : !SpcGetParam ? "SpcGetParam"
                                                      : !SpcInitPCIBoards ? "SpcInitPCIBoards" : "SpcSetParam");
            SpcGetData = nullptr;
            SpcGetParam = nullptr;
            SpcInitPCIBoards = nullptr;
            SpcSetParam = nullptr;
            Library.Unload();
            return;
        }
        // The card objects are made once, and detection later fills them in. SpecCard relies on
        // their being TSpectrumCard objects.
        for (int i = 0; i < MaxCards; ++i) {
            auto c = std::make_unique<TSpectrumCard>(this);
            c->Index = i;
            Cards[size_t(i)] = std::move(c);
        }
        // Values that hold until GetDeviceType has found cards and worked out its own.
        MaxTotalRate = 100000;
        MinRate = 4000;
        ChannelCount = 8;
        RingBlocks = 64;
        MaxBlocks = 12;
    });
}

TSpectrumDaq::~TSpectrumDaq()
{
    // The card thread uses the cards and the library: it ends first.
    EndThread();
}

TSpectrumCard* TSpectrumDaq::SpecCard(int32_t I) const
{
    if (I < 0 || I >= MaxCards) return nullptr;
    return static_cast<TSpectrumCard*>(Cards[size_t(I)].get());
}

void TSpectrumDaq::ShowMessageText(const std::string& Text)
{
    if (OnShowMessage)
        OnShowMessage(Text);
    else
        std::fprintf(stderr, "%s\n", Text.c_str());
}

// The lock covers just the library call and is released on return. SetError needs this, since it
// reads further registers while handling the returned code. The code is passed back without being
// reported.
int16_t TSpectrumDaq::ReadRegister(int16_t Board, int32_t Register, int32_t& Value)
{
    std::lock_guard lock(ParamLock);
    if (!SpcGetParam) throw EDaqError("No Spectrum driver library");
    int32_t v = 0;
    const int16_t code = SpcGetParam(Board, Register, &v);
    Value = v;
    return code;
}

int16_t TSpectrumDaq::WriteRegister(int16_t Board, int32_t Register, int32_t Value)
{
    std::lock_guard lock(ParamLock);
    if (!SpcSetParam) throw EDaqError("No Spectrum driver library");
    return SpcSetParam(Board, Register, Value);
}

// A missing library has its own exception type, so that detection can treat it as "nothing found"
// and let other errors through.
void TSpectrumDaq::InitBoards(int16_t& BoardCount, int16_t& Version)
{
    if (!SpcInitPCIBoards)
        throw ELibraryNotLoaded("No Spectrum driver library" + (LibraryError.empty() ? "" : ": " + LibraryError));
    int16_t n = 0, v = 0;
    // A failing call finds no board.
    if (SpcInitPCIBoards(&n, &v) != 0) n = 0;
    BoardCount = n;
    Version = v;
}

// Takes no ParamLock, so a long transfer does not block register access from another thread.
int16_t TSpectrumDaq::ReadCardData(int16_t Board, int16_t Module, int32_t Start, int32_t Length, void* Destination)
{
    if (!SpcGetData) throw EDaqError("No Spectrum driver library");
    return SpcGetData(Board, Module, Start, Length, Destination);
}

// Keeps the latest code, so a successful call sets it back to 0. The details are read from board
// 0, whichever board failed. ReadRegister is used here and not Read, because Read would call
// SetError again if reading the details failed too.
void TSpectrumDaq::SetError(int32_t Code)
{
    LastError.store(Code);
    if (Code == 0) return;
    Guarded("SpectrumCrad.SetError", [&] {
        int32_t a = 0, b = 0, c = 0;
        ReadRegister(0, regErrorCode, a);
        ReadRegister(0, regErrorRegister, b);
        ReadRegister(0, regErrorValue, c);
        throw Exception("Spectrum driver error code: " + IntToStr(a) + "; Register: " + IntToStr(b) +
                        " ;Value: " + IntToStr(c));
    });
}

void TSpectrumDaq::Write(int16_t Board, int32_t Register, int32_t Value) { SetError(WriteRegister(Board, Register, Value)); }

int32_t TSpectrumDaq::Read(int16_t Board, int32_t Register)
{
    int32_t v = 0;
    SetError(ReadRegister(Board, Register, v));
    return v;
}

void TSpectrumDaq::SetSampleRate(int32_t /*Rate*/)
{
    // The rates come from SetCardRate and the cards' SetRate.
}

// PCI boards run only at fixed rates, so the lowest one that is not below the request is taken:
// 30000000 becomes 31250000 on a PCI.258, and a request above the table gets its last entry. Other
// cards are held between MaxTotalRate and 4000 divided by the number of channels.
int32_t TSpectrumDaq::SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> /*U*/)
{
    int32_t r = Rate;
    Guarded("SpectrumDaq.SetSR", [&] {
        static constexpr std::array<int32_t, 9> k258{2500000,  6250000,   12500000,  25000000, 31250000,
                                                     62500000, 125000000, 250000000, 500000000};
        static constexpr std::array<int32_t, 9> k248{2000000,  5000000,   10000000,  20000000, 25000000,
                                                     50000000, 100000000, 200000000, 400000000};
        const TSpectrumCard* c0 = SpecCard(0);
        const std::string name = c0 ? c0->CardName : std::string();
        if (name == "PCI.258" || name == "PCI.248") {
            const auto& table = name == "PCI.258" ? k258 : k248;
            r = table.back();
            for (int32_t v : table)
                if (v >= Rate) {
                    r = v;
                    break;
                }
            return;
        }
        if (r > MaxTotalRate) r = MaxTotalRate;
        // No channel counts as one.
        const double low = 4000.0 / double(std::max(NChannels, int32_t(1)));
        if (double(Rate) < low) r = Trunc32(low);
    });
    return r;
}

void TSpectrumDaq::GetCardName(std::string& Name)
{
    Name.clear();
    if (TSpectrumCard* c = SpecCard(0)) Name = c->CardName;
}

// Fills the card objects from the boards the library reports, in the order Setup.ini gives. Found
// is cleared first, so the early returns leave the driver without a card.
void TSpectrumDaq::GetDeviceType()
{
    Guarded("SpectrumDaq.getDeviceType", [&] {
        Found = 0;
        int16_t count = 0, version = 0;
        try {
            InitBoards(count, version);
        } catch (const ELibraryNotLoaded&) {
            return;   // no library: nothing found, and LibraryError tells why
        }
        if (count <= 0) return;
        const TIniFile ini(IniFile_);
        Trig50Ohm = ini.ReadBool(kSection, "Trig50Ohm", false);
        Channels50Ohm = ini.ReadBool(kSection, "Channels50Ohm", false);
        DiffInput = ini.ReadBool(kSection, "DiffInput", false);
        TrigOut = ini.ReadBool(kSection, "TrigOut", false);
        MakeLog = ini.ReadBool(kSection, "MakeLog", false);
        // The limits start wide and are narrowed card by card, so that they end up valid for all
        // the cards.
        MaxTotalRate = 1000000000;
        MinRate = 4000;
        ChannelCount = 0;
        FullScale = 16;
        CardCount = 0;
        for (int16_t i = 0; i < count; ++i) {
            Write(i, regCommand, cmdReset);
            // BoardID0 = 1 and BoardID1 = 0 swap two boards, and NIL leaves one out. Without an
            // entry a board keeps its own number.
            const std::string s = ini.ReadString(kSection, "BoardID" + IntToStr(i), IntToStr(i));
            int32_t id = -1;
            if (UpperCase(Trim(s)) == "NIL" || !TryStrToInt(s, id)) id = -1;
            if (id <= -1 || id >= count || CardCount >= MaxCards) continue;
            TSpectrumCard* c = SpecCard(CardCount);
            c->CardNumber = int16_t(id);
            c->Index = CardCount;
            c->GetDeviceType();
            // CardCount has not moved on yet, so the next board uses the same card object.
            if (!c->Group) continue;   // left out (reported)
            MaxTotalRate = std::min(MaxTotalRate, c->MaxCardRate);
            MinRate = std::max(MinRate, c->MinCardRate);
            // Cards follow each other in the channel list: after a first card with 4 channels, the
            // second starts at 4.
            c->FirstChannel = ChannelCount;
            ChannelCount += c->ChannelsOnCard;
            FullScale = int32_t(Round(std::pow(2.0, double(c->Bits))));
            ++CardCount;
        }
        Found = CardCount > 0 ? 1 : 0;
        const TSpectrumCard* c0 = Found ? SpecCard(0) : nullptr;
        // Eight-bit cards have no negative entry, and PCI boards stop at 50. The other cards begin
        // with -1, which the card's InitAcquisition turns into its own range value; type 45 uses
        // only the first four entries, up to 5.
        if (c0 && c0->Bits == 8) {
            Gains = {};
            const double g[] = {1, 2.5, 5, 10, 25, 50, 100};
            std::copy(std::begin(g), std::end(g), Gains.begin());
            GainCount = c0->IsMI ? 7 : 6;
        } else {
            Gains = {};
            const double g[] = {-1, 1, 2.5, 5, 10, 25, 50, 100};
            std::copy(std::begin(g), std::end(g), Gains.begin());
            const TSpectrumCard* first = SpecCard(0);
            GainCount = first && first->Is45() ? 4 : 8;
        }
        if (Found) {
            Write(0, regLog, MakeLog);
            // PCI boards offer far fewer trigger choices than the constructor set for MI cards.
            if (!c0->IsMI) {
                ChannelTrigModes = {1, 0, 0, 0, 0, 0};
                ExternalTrigModes = {1, 0, 0, 0, 0, 0};
                AnyDirection = 0;
                SecondLevel = 0;
                OffsetCapable = 0;
                ExtLevelShown = 1;
                SharedExtTrigger = 0;
                HardwareTrigger = 1;
            }
        }
    });
}

// Finds the last table entry that is not above X and goes Step entries further, stopping at index
// 12. SetCardRate raises Step until a divider fits.
int32_t TSpectrumDaq::DividerFor(int32_t Step, double X)
{
    int32_t i = 0;
    for (int32_t k = 0; k < int32_t(DividerTable.size()); ++k)
        if (double(DividerTable[size_t(k)]) <= X) i = k;
    return DividerTable[size_t(std::min<int32_t>(12, i + Step))];
}

// Gives a card's load per sample step in two-byte units: four slots count 4 on a 16-bit card but 2
// on an 8-bit one, where two samples share a unit.
int32_t TSpectrumDaq::DataRateFactor(const TSpectrumCard* C) const
{
    const int32_t s = C->Modules[0].Slots;
    return C->Bits == 8 ? (s + 1) / 2 : s;
}

// Chooses the data set's rate, the master card and each group's divider from the requested rates.
// A PCI board takes the short way and gets the nearest fixed rate at or above the request.
void TSpectrumDaq::SetCardRate(TScopeCard* Card)
{
    Guarded("SpectrumDaq.SetCardRate", [&] {
        if (!DataSet) throw EDaqError("No data set for the card rates");
        if (auto* c = dynamic_cast<TSpectrumCard*>(Card); c && !c->IsMI) {
            if (!c->Group) throw EDaqError("Card without channel group");
            const uint8_t none[1] = {0};
            DataSet->SampleRate = SetSR(c->Group->RequestedRate, 1, none);
            return;
        }
        const int32_t n = std::clamp<int32_t>(CardCount, 0, MaxCards);
        struct Row {
            TSpectrumCard* C;
            int32_t A;
            double Req;
            double Clamp;
        };
        std::vector<Row> rows;
        for (int32_t i = 0; i < n; ++i) {
            TSpectrumCard* c = SpecCard(i);
            if (!c || !c->Group) continue;
            int32_t a = c->GetActiveChannels();
            if (c->Bits == 8) a = (a + 1) / 2;
            const double req = c->Group->RequestedRate;
            rows.push_back({c, a, req, std::max(std::min(req, double(c->MaxCardRate)), double(c->MinCardRate))});
        }
        double top = 0.0, base = 0.0;
        for (const Row& w : rows) {
            if (w.Req * w.A > top) {
                top = w.Clamp * w.A;
                MasterCard = w.C;
            }
            const TChannelGroup& g = *w.C->Group;
            const bool ch13 = (g.Count() > 1 && g[1]->Used) || (g.Count() > 3 && g[3]->Used);
            if (w.C->Bits == 8 && w.C->ChannelsOnCard == 4 && w.Req > 100000000.0 && ch13)
                base = 100000000.0;
            else if (w.A > 0 && std::min(w.Req, double(w.C->MaxCardRate)) > base)
                base = w.Clamp;
        }
        // With no channel in use, both figures get a stand-by value, because top is used as a
        // divisor below.
        if (base > 0.0) {
            DataSet->SampleRate = int32_t(base);
        } else {
            base = 10000.0;
            top = 10000.0;
        }
        for (const Row& w : rows) {
            // The table ends at 400: a card that even that does not satisfy
            // keeps the last divider tried.
            for (int32_t step = 0; step <= 12; ++step) {
                double d;
                if (w.A == 0) {
                    d = DividerFor(step, 1.0);
                    w.C->Group->SetDivider(1);
                } else {
                    d = DividerFor(step, top / w.Req / w.A);
                    // If base is 100000, top is 400000, one channel is active and the table gives
                    // 4, the group divider is 1. The 0.005 keeps a quotient just under a whole
                    // number from being cut to the next lower one.
                    w.C->Group->SetDivider(int32_t(std::max<int64_t>(1, Trunc(base * w.A * d / top + 0.005))));
                }
                const double a = std::max(w.A, int32_t(1));
                // A divider is accepted if the card can run at the resulting rate and the group's
                // divider was not raised from 0 to 1 by the lower limit. Otherwise the next larger
                // entry is tried.
                if (double(w.C->MaxCardRate) >= top / d / a &&
                    double(w.C->Group->GetDivider()) - double(Trunc(base * a * d / top)) < 0.01)
                    break;
            }
        }
    });
}

void TSpectrumDaq::Initiate()
{
    // The cards' buffers are remade: the previous card thread must have
    // ended before.
    Guarded("SpectrumDaq.Initiate", [&] { InitiateCards(); });
}

// Prepares the active cards and starts the card thread. The old thread ends before a register or
// role is changed, the roles are settled before the cards are programmed, and the new thread
// starts only once the rates are written.
void TSpectrumDaq::InitAcquisition()
{
    Guarded("SpectrumCrad.InitAcquisition", [&] {
        EndThread();
        TTrigger& trig = Trigger();
        const bool idle = CurrentMode(DataSet) == dmIdle;
        std::vector<TSpectrumCard*> active;
        for (TScopeCard* c : ActiveCards) active.push_back(static_cast<TSpectrumCard*>(c));
        // Both pointers are cleared before the error, so that they do not keep naming cards of an
        // earlier setup.
        if (active.empty()) {
            MasterCard = nullptr;
            TriggerCard = nullptr;
            throw EDaqError("No active card");
        }
        double best = 0.0;
        if (active.size() == 1) {
            TSpectrumCard* c = active[0];
            MasterCard = c;
            trig.CardIndex = uint8_t(c->Index);
            TriggerCard = c;
            c->IsTriggerCard = 1;
            c->Role = 0;
            c->MasterDivider = 1;
            best = GroupRate(c);
            c->SetRate();
            c->InitAcquisition();
        } else {
            TriggerCard = nullptr;
            for (TSpectrumCard* c : active) {
                c->IsTriggerCard = c->Index == trig.CardIndex ? 1 : 0;
                if (c->IsTriggerCard && !TriggerCard) TriggerCard = c;
            }
            // The trigger may name a card that is not active. The first active card then takes
            // over, and its first channel becomes the source, so that card index and channel still
            // belong together.
            if (!TriggerCard) {
                TriggerCard = active[0];
                trig.CardIndex = uint8_t(TriggerCard->Index);
                trig.SourceChannel =
                    TriggerCard->Group && TriggerCard->Group->Count() > 0 ? (*TriggerCard->Group)[0] : nullptr;
            }
            for (TSpectrumCard* c : active) {
                c->IsTriggerCard = c == TriggerCard ? 1 : 0;
                c->Role = 2;
                // The card with the highest data rate becomes master, because the other cards'
                // dividers are taken from that rate.
                const double r = idle ? double(DataRateFactor(c)) * DaqIdleSampleRate()
                                      : double(GroupRate(c)) * DataRateFactor(c);
                if (r > best) {
                    MasterCard = c;
                    best = r;
                }
            }
            if (!MasterCard) MasterCard = active[0];
            MasterCard->InitAcquisition();
            for (TSpectrumCard* c : active) {
                if (c == MasterCard) continue;
                c->Role = 2;
                c->InitAcquisition();
            }
        }
        // Set before the loop, since SetRate writes no divider to a card with role 1.
        MasterCard->Role = 1;
        for (TSpectrumCard* c : active) {
            if (c->StarOnly) {
                c->MasterDivider = 1;
            } else {
                const double r = idle ? double(DaqIdleSampleRate()) : double(GroupRate(c));
                // The divider says how many times the master's data rate exceeds this card's:
                // 400000 against a rate of 50000 with factor 2 gives 4.
                c->MasterDivider = Round32(best / r / DataRateFactor(c));
            }
            c->SetRate();
        }
        {
            // The count is reset before the new thread runs, so that its blocks are counted from
            // 0.
            std::lock_guard lock(BlockLock);
            WrittenBlocks = 0;
        }
        CounterFrequency = PerfFrequency();
        StartThread();
        SetCount(MasterCard->RecordSamples);
    });
}

void TSpectrumDaq::Clear()
{
    Guarded("SpectrumDaq.Clear", [&] {
        // The card thread ends before the base class clears what it works on.
        EndThread();
        TScopeDaq::Clear();
    });
}

// The base class sets the general limits first, and only cards whose name begins with "MI.31"
// replace them.
void TSpectrumDaq::GetInputProtection(float& Max, float& Min, int32_t Channel, std::string& Text)
{
    TScopeDaq::GetInputProtection(Max, Min, Channel, Text);
    Guarded("SpectrumDaq.GetInputProtection", [&] {
        int32_t sum = 0;
        TSpectrumCard* card = nullptr;
        for (int32_t i = 0; i < std::clamp<int32_t>(CardCount, 0, MaxCards); ++i) {
            TSpectrumCard* c = SpecCard(i);
            if (!c) continue;
            sum += c->ChannelsOnCard;
            // The running sum finds the card that owns the channel: with cards of 4 and 8
            // channels, channel 5 is passed by at 4 and found at 12.
            if (sum > Channel) {
                card = c;
                break;
            }
        }
        if (!card || card->CardName.compare(0, 5, "MI.31") != 0) return;
        if (!DataSet || Channel < 0 || Channel >= DataSet->Channels.Count())
            throw EListError(Format("List index out of bounds (%d)", {Channel}));
        const TChannelData* x = DataSet->Channels[Channel];
        if (x->RangeDivisor >= 5.0) {
            Text = "max overvoltage protection = +/- 5V";
            Max = 5.0f;
            Min = -5.0f;
        } else {
            Text = "max overvoltage protection = +/- 50V";
            Max = 50.0f;
            Min = -50.0f;
            // The 50 Ohm limit is an effective value, so the peak is 5 times the square root of 2,
            // about 7.07.
            if (Channels50Ohm) {
                Text = "max overvoltage protection = 5Vrms";
                Max = float(5.0 * std::sqrt(2.0));
                Min = -Max;
            }
        }
    });
}

// A trigger change is not written on its own. Each of these setters programs the cards anew and
// restarts the card thread, because levels, modes and memory layout depend on each other.
void TSpectrumDaq::SetTrigLevels() { InitAcquisition(); }
void TSpectrumDaq::SetTrigDirection() { InitAcquisition(); }
void TSpectrumDaq::SetTrigMode() { InitAcquisition(); }
void TSpectrumDaq::SetTrigChannel() { InitAcquisition(); }
void TSpectrumDaq::SetPreTrigTime() { InitAcquisition(); }

void TSpectrumDaq::FillHardwarePage(THardwarePage& Page) const
{
    // The ID column shows the card's index in the driver, not the board number from Setup.ini.
    FillSpectrumCards(Page, *this, [](int32_t i) -> int64_t { return i; });
}

} // namespace kv
