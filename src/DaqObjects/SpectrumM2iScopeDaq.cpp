// The M2i driver: detection of the cards (with a star-hub that orders and
// synchronises several), the rates, and the programming of every card for
// one record. The card thread and the transfer are SpectrumM2iThread.cpp,
// one card's own registers SpectrumM2iCard.cpp.
#include "DaqObjects/SpectrumM2iScopeDaq.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumM2iRegs.h"
#include "DaqObjects/SpectrumPage.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/Codec.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

using namespace m2i;

// Ends with the card objects made and at most one counted SpcmLoad, which libraryCounted_ records
// for the destructor. A library that is not there raises nothing: its reason goes to LibraryError
// and the driver lives on without devices.
TSpectrumM2iDaq::TSpectrumM2iDaq(std::string settingsFileName) : SettingsFileName(std::move(settingsFileName))
{
    Guarded("SpectrumM2iDaq.Create", [&] {
        LibraryVersion = SpcmLibraryVersion();
        // Version 0 leaves before any card object is made, so M2iCard returns null for every index
        // and GetDeviceType stops right after its resets. A library file that cannot be found
        // gives 0xFFFFFFFF, not 0, and passes on.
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
        // SpcmLoad can count this driver and still raise, when an export is lacking. Comparing the
        // count before and after tells on both paths whether one SpcmUnload is owed.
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
        // The thread works through a plain pointer to the driver and uses the card handles, so it
        // is told to end and waited for before the handles close below.
        Thread->Terminate();
        Thread->WaitFor(-1);
        Thread.reset();
    }
    try {
        Guarded("TSpectrumM2iDaq.Destroy", [&] {
            // The handles go first: closing them runs through the library's entry point, which the
            // last SpcmUnload gives up.
            CloseHandles();
            if (libraryCounted_) SpcmUnload();
        });
    } catch (...) {
        // Silent: nothing may leave a destructor, and without a handler the report raises.
    }
}

// Null comes back for an index out of range and also for a slot the constructor never filled, so
// callers that run before detection has to succeed must test it. The cast relies on the
// constructor putting only TSpectrumM2iCard objects into Cards.
TSpectrumM2iCard* TSpectrumM2iDaq::M2iCard(int32_t I) const
{
    if (I < 0 || I >= MaxCards) return nullptr;
    return static_cast<TSpectrumM2iCard*>(Cards[size_t(I)].get());
}

// Code 0 returns at once, so a library call can be wrapped in Err directly, as ReadRegister does.
// For any other code the error details are fetched even when RaiseIt is false; they are then
// dropped.
void TSpectrumM2iDaq::Err(uint32_t ErrorCode, TSpcmHandle Handle, bool RaiseIt)
{
    if (ErrorCode == 0) return;
    uint32_t reg = 0;
    int32_t value = 0;
    char text[kSpcmErrorTextSize];
    std::memset(text, 0, sizeof text);
    SpcmGetErrorInfo(Handle, reg, value, text);
    // Together with the zeroed buffer this keeps the text terminated, whether the library writes
    // nothing or fills all 256 bytes.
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

// Closes the star-hub first and then the cards from the highest FoundIndex down, the reverse of
// the order in which OpenCards opens them. Cards not marked Used are passed over, so Used must
// stay set for as long as a card holds a handle.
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

// Does nothing, since the cards get their rates one by one from InitAcquisition, derived from the
// group rates that SetCardRate prepares.
void TSpectrumM2iDaq::SetSampleRate(int32_t /*Rate*/) {}

// Caps the rate at MaxTotalRate, then lifts it to a floor of 4000 divided by the channels. With 8
// channels the floor is 500: a rate of 300 becomes 500, while 600 stays. The floor is applied last
// and wins over a lower cap; with no channels there is no floor.
int32_t TSpectrumM2iDaq::SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> /*U*/)
{
    int32_t r = std::min(Rate, MaxTotalRate);
    if (NChannels > 0 && double(Rate) < 4000.0 / double(NChannels)) r = std::max(r, int32_t(4000 / NChannels));
    return r;
}

void TSpectrumM2iDaq::GetCardName(std::string& Name)
{
    TSpectrumM2iCard* c = M2iCard(0);
    Name = c ? c->CardName : std::string();
}

int32_t TSpectrumM2iDaq::GetMaxADCValue(int32_t CardIndex)
{
    int32_t r = 0;
    Guarded("SpectrumM2iDaq.GetMaxADCValue", [&] {
        TSpectrumM2iCard* c = M2iCard(CardIndex);
        if (!c) throw EDaqError(Format("Card index out of range (%d)", {CardIndex}));
        // A negative shift count is undefined in C++, so it is refused before the shift below.
        if (c->Bits < 0) throw ERangeError(Format("Converter resolution out of range (%d bits)", {c->Bits}));
        // Below 16 bits the result is the number of converter steps, 256 for 8 bits or 16384 for
        // 14; from 16 bits on it is fixed at 64000. DescribeCards derives FullScale by the same
        // rule, so the two must change together.
        r = c->Bits < 16 ? int32_t(1) << c->Bits : 64000;
    });
    return r;
}

namespace {

// A probe setting: a failing read counts as false (the device is skipped).
bool ReadSetting(const TIniFile& ini, const std::string& key, bool def)
{
    try {
        return ini.ReadBool("Spectrum", key, def);
    } catch (...) {
        // Silent: an unreadable setting is no error of the probe.
        return false;
    }
}

} // namespace

// One device the probe accepted, until a card takes it.
struct TSpectrumM2iDaq::TProbeDevice {
    TSpcmHandle Handle = nullptr;
    uint8_t IsDemo = 0;
    int32_t FunctionType = 0;
    // The position among the accepted devices, not the device number. If only /dev/spcm1 and
    // /dev/spcm2 are accepted, they get 0 and 1. The star-hub's card index is matched against this
    // value.
    int32_t FoundIndex = 0;
    int32_t DeviceNumber = 0;
    // Stays -1, like HubSlot, for a device the star-hub does not place.
    int32_t HubOrder = -1;
    int32_t HubSlot = -1;
    uint8_t HasStarHub = 0;
    uint8_t Placed = 0;
    // Set once a card owns the handle; CloseUntaken then leaves the handle alone.
    bool Copied = false;
    std::string CardName;
};

// The devices one probe opened: the accepted ones, in the order found, and
// the demo devices that were not accepted, which stay open until the probe
// ends. Whatever no card took is closed at the end.
struct TSpectrumM2iDaq::TProbe {
    using TDevice = TProbeDevice;
    std::vector<TDevice> Accepted;
    std::vector<TSpcmHandle> Spare;

    // Can run twice in one detection, after TakeCards and again when DescribeCards raises, so
    // closed handles are nulled and Spare is emptied.
    void CloseUntaken()
    {
        for (TDevice& p : Accepted)
            if (!p.Copied && p.Handle) {
                SpcmClose(p.Handle);
                p.Handle = nullptr;
            }
        for (TSpcmHandle h : Spare) SpcmClose(h);
        Spare.clear();
    }
};

// A failed read raises through Err, so the callers use the value without checking it.
int32_t TSpectrumM2iDaq::ReadRegister(TSpcmHandle Handle, int32_t Register)
{
    int32_t v = 0;
    Err(SpcmGetParam32(Handle, Register, v), Handle, true);
    return v;
}

// Handles pass from the probe to the cards: ProbeDevices opens them, TakeCards gives some to
// cards, CloseUntaken closes the rest and DescribeCards reads the cards' properties. No handle is
// kept at the end; OpenCards later reopens the cards by DeviceNumber.
void TSpectrumM2iDaq::GetDeviceType()
{
    Guarded("SpectrumM2iDaq.GetDeviceType", [&] {
        const TIniFile ini(SettingsFileName);
        StartDetection(ini);
        if (!M2iCard(0)) return;   // the library's version was 0: no cards
        for (int32_t k = 0; k < MaxCards; ++k)
            if (TSpectrumM2iCard* c = M2iCard(k)) {
                // Forgets the cards of an earlier detection, so that CloseHandles in the failure
                // path meets only handles taken in this one.
                c->Used = 0;
                c->Handle = nullptr;
            }
        TProbe probe;
        try {
            ProbeDevices(ini, probe);
            if (!probe.Accepted.empty()) TakeCards(probe);
            probe.CloseUntaken();
            DescribeCards();
            Found = CardCount > 0;
        } catch (...) {
            // The probe closes what no card took and CloseHandles what the cards hold, so each
            // handle is closed once, wherever the failure came.
            probe.CloseUntaken();
            CloseHandles();
            throw;
        }
        CloseHandles();
    });
}

void TSpectrumM2iDaq::StartDetection(const TIniFile& Ini)
{
    Found = 0;
    // This and MinRate start wide open; DescribeCards narrows them to the lowest maximum and the
    // highest minimum of the cards.
    MaxTotalRate = 1000000000;
    MinRate = 100;
    ChannelCount = 0;
    FullScale = 16;
    CardCount = 0;
    StarHub = nullptr;
    StarHubPresent = 0;
    Trig50Ohm = ReadSetting(Ini, "Trig50Ohm", false);
    Channels50Ohm = ReadSetting(Ini, "Channels50Ohm", false);
    DiffInput = ReadSetting(Ini, "DiffInput", false);
    TrigOut = ReadSetting(Ini, "TrigOut", false);
    UseTransBufferWorkAround = ReadSetting(Ini, "UseTransBufferWorkAround", false);
}

void TSpectrumM2iDaq::ProbeDevices(const TIniFile& Ini, TProbe& Probe)
{
    for (int32_t i = 0; i < MaxCards; ++i) {
        if (!ReadSetting(Ini, "M2iCard" + std::to_string(i) + "Used", true)) continue;
        TSpcmHandle h = nullptr;
        try {
            h = SpcmOpen("/dev/spcm" + std::to_string(i));
        } catch (...) {
            // Silent: a device that does not open is skipped, as one that is not there.
            h = nullptr;
        }
        if (!h) continue;
        TProbe::TDevice p;
        p.Handle = h;
        try {
            p.IsDemo = ReadRegister(h, regDemo) > 0;
            const int32_t type = ReadRegister(h, regCardType);
            p.FunctionType = ReadRegister(h, regFunctionType);
            // Either of the two series bits is enough, but the function type must be one of the
            // three listed.
            const bool accepted = (type & typeM2iSeries) > 0 && (p.FunctionType == fnAnalogInput ||
                                                                p.FunctionType == fnNoAnalog4 ||
                                                                p.FunctionType == fnNoAnalog16);
            if (accepted) {
                p.FoundIndex = int32_t(Probe.Accepted.size());
                p.DeviceNumber = i;
                // The type number is written in hexadecimal, so that its digits read as the model:
                // type 0x33026 gives "M2i.3026".
                p.CardName = Format("M2i.%x", {type & typeNumber});
                p.HasStarHub = (ReadRegister(h, regFeatures) & ftStarHub) != 0;
                Probe.Accepted.push_back(p);
            } else if (p.IsDemo) {
                Probe.Spare.push_back(h);
            } else {
                SpcmClose(h);
            }
        } catch (...) {
            // Only the device in hand is closed here; those accepted before it are closed by
            // GetDeviceType when the exception reaches it.
            SpcmClose(h);
            throw;
        }
    }
}

// Makes card K the owner of the device's handle. K must be a valid index whose card exists, as the
// pointer is not tested.
void TSpectrumM2iDaq::TakeCard(TProbeDevice& P, int32_t K)
{
    TSpectrumM2iCard* c = M2iCard(K);
    c->FoundIndex = P.FoundIndex;
    c->DeviceNumber = P.DeviceNumber;
    c->HubOrder = P.HubOrder;
    c->HubSlot = P.HubSlot;
    c->CardName = P.CardName;
    c->FunctionType = P.FunctionType;
    c->Handle = P.Handle;
    c->HasStarHub = P.HasStarHub;
    c->CardNumber = int16_t(P.DeviceNumber);
    c->Used = 1;
    P.Copied = true;
}

void TSpectrumM2iDaq::TakeCards(TProbe& Probe)
{
    auto& t = Probe.Accepted;
    // Beside real cards, a demo card's star-hub is none.
    const bool anyReal = std::any_of(t.begin(), t.end(), [](const TProbe::TDevice& p) { return !p.IsDemo; });
    if (anyReal)
        for (TProbe::TDevice& p : t)
            if (p.IsDemo) p.HasStarHub = 0;
    StarHubPresent = std::any_of(t.begin(), t.end(), [](const TProbe::TDevice& p) { return p.HasStarHub != 0; });
    int32_t onHub = 0;
    // When the star-hub does not open, onHub stays 0 and the detection falls back to a single
    // card, just as with a hub that reports only one.
    if (StarHubPresent) {
        StarHub = SpcmOpen("synch0");
        if (StarHub) onHub = ReadRegister(StarHub, regHubCount);
    }
    if (StarHubPresent && onHub > 1)
        TakeHubOrder(Probe, onHub);
    else
        TakeSingleCard(Probe);
}

void TSpectrumM2iDaq::TakeHubOrder(TProbe& Probe, int32_t OnHub)
{
    const int32_t slots = std::min(OnHub, int32_t(MaxCards));
    for (int32_t s = 0; s < slots; ++s) {
        const int32_t idx = ReadRegister(StarHub, regHubCardIndex + s);
        for (TProbe::TDevice& p : Probe.Accepted)
            if (p.FoundIndex == idx) {
                const int32_t order = ReadRegister(StarHub, regHubOrder + s);
                // A negative order leaves the device unplaced: no card takes it, and CloseUntaken
                // closes its handle.
                if (order > -1) {
                    p.Placed = 1;
                    p.HubOrder = order;
                    p.HubSlot = s;
                }
            }
    }
    // Sorts by trying each order in turn and closes gaps. Two devices with hub orders 2 and 0
    // become card 1 and card 0. An order of MaxCards or more is never reached, so such a device is
    // not taken.
    for (int32_t order = 0; order < MaxCards; ++order)
        for (TProbe::TDevice& p : Probe.Accepted)
            if (p.Placed && !p.Copied && p.HubOrder == order && CardCount < MaxCards) TakeCard(p, CardCount++);
}

void TSpectrumM2iDaq::TakeSingleCard(TProbe& Probe)
{
    // No star-hub, or one card on it: the first real card, else the first.
    SpcmClose(StarHub);
    StarHub = nullptr;
    // Cleared so that CommandTarget addresses the card itself and DescribeCards names no hub
    // carrier.
    StarHubPresent = 0;
    auto& t = Probe.Accepted;
    auto it = std::find_if(t.begin(), t.end(), [](const TProbe::TDevice& p) { return !p.IsDemo; });
    // The front element needs a list that is not empty, which GetDeviceType checks before it calls
    // TakeCards.
    TakeCard(it != t.end() ? *it : t.front(), 0);
    CardCount = 1;
}

void TSpectrumM2iDaq::DescribeCards()
{
    OffsetCapable = 1;
    bool firstAnalog = true;
    bool carrier = false;
    for (int32_t k = 0; k < CardCount; ++k) {
        TSpectrumM2iCard* c = M2iCard(k);
        // Must come first: TakeCard copied only what the probe found, and the channel count,
        // resolution, ranges and rates used below are not among that.
        c->GetCardInfo();
        // With 60 channels taken, a card of 8 would make 68, so it is dropped together with all
        // cards after it, even one that would still fit. The channel numbers thus stay without
        // gaps.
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
        if (c->FunctionType == fnAnalogInput) c->Group = CreateGroup(c->ChannelsOnCard);
        // One analog card without an offset range switches offsets off for the whole driver.
        if (c->FunctionType == fnAnalogInput && c->OffsetRange == 0.0) OffsetCapable = 0;
        c->UseWorkAround = UseTransBufferWorkAround;
        c->IsHubCarrier = 0;
        // Only the first card with a star-hub becomes the carrier; InitAcquisition looks for this
        // mark to decide how the cards are programmed.
        if (StarHubPresent && c->HasStarHub && !carrier) {
            c->IsHubCarrier = 1;
            carrier = true;
        }
        MaxTotalRate = std::min(MaxTotalRate, c->MaxCardRate);
        MinRate = std::max(MinRate, c->MinCardRate);
        // Channels are numbered on across the cards: a card of 4 followed by one of 8 start at 0
        // and 4 and bring ChannelCount to 12.
        c->FirstChannel = ChannelCount;
        ChannelCount += c->ChannelsOnCard;
        if (c->ChannelsOnCard > 0) FullScale = c->Bits < 16 ? int32_t(1) << std::max(c->Bits, 0) : 64000;
        if (c->FunctionType == fnAnalogInput) {
            TakeGains(c, firstAnalog);
            firstAnalog = false;
        }
    }
}

void TSpectrumM2iDaq::TakeGains(const TSpectrumM2iCard* Card, bool First)
{
    // The first analog card's ranges, narrowed to those every further card
    // offers too.
    if (First) {
        GainCount = std::min(Card->RangeCount, int32_t(MaxGains));
        for (int32_t i = 0; i < GainCount; ++i) Gains[size_t(i)] = Card->Ranges[size_t(i)];
        return;
    }
    // Packs the kept gains in place and in order. With gains 200, 500, 1000 and a card offering
    // 500 and 1000, n ends at 2 and the list starts with 500, 1000. As n never passes i, no gain
    // is overwritten before it is read.
    int32_t n = 0;
    for (int32_t i = 0; i < GainCount; ++i)
        if (std::find(Card->Ranges.begin(), Card->Ranges.end(), Gains[size_t(i)]) != Card->Ranges.end())
            Gains[size_t(n++)] = Gains[size_t(i)];
    GainCount = n;
}

void TSpectrumM2iDaq::Initiate()
{
    // A thread of the previous start ends before its handles close.
    Guarded("SpectrumM2iDaq.Initiate", [&] { InitiateCards(); });
}

// Opens in rising FoundIndex order, whatever order the star-hub gave the cards. If one fails, the
// cards opened before it keep their handles until the next CloseHandles.
void TSpectrumM2iDaq::OpenCards()
{
    if (!DataSet) throw EDaqError("No data set");
    CloseHandles();
    for (int32_t fi = 0; fi < MaxCards; ++fi)
        for (int32_t k = 0; k < CardCount; ++k)
            if (TSpectrumM2iCard* c = M2iCard(k); c && c->Used && c->FoundIndex == fi) {
                const std::string name = "/dev/spcm" + std::to_string(c->DeviceNumber);
                c->Handle = SpcmOpen(name);
                if (!c->Handle) throw Exception("M2i card " + name + " could not be opened");
            }
}

TSpcmHandle TSpectrumM2iDaq::CommandTarget() const
{
    // The hub takes the commands when several cards run, or when the carrier has no active
    // channels; otherwise the first active card takes them. The result is null when no card is
    // active.
    if (StarHubPresent && StarHub && (ActiveCards.size() > 1 || NoActiveCarrier)) return StarHub;
    return ActiveCards.empty() ? nullptr : static_cast<TSpectrumM2iCard*>(ActiveCards.front())->Handle;
}

void TSpectrumM2iDaq::InitAcquisition()
{
    Guarded("SpectrumM2iDaq.InitAcquisition", [&] {
        // The card thread polls and reads the cards being reprogrammed here, so it ends before any
        // role or register changes.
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
        const bool mode0 = DataSet->Mode == dmIdle;
        // In idle mode every card counts with the same fixed rate; otherwise each has its group's
        // rate.
        auto rateOf = [&](TSpectrumM2iCard* c) { return mode0 ? DaqIdleSampleRate() : c->GroupRate(); };
        auto active = [&](size_t i) { return static_cast<TSpectrumM2iCard*>(ActiveCards[i]); };
        int32_t R = 0;
        TSpectrumM2iCard* first = active(0);
        // A lone active card manages without the star-hub only if it is the sole card or carries
        // the hub itself. Any other lone card takes the path below, where the idle carrier is
        // programmed too.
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
            // The chosen trigger card is not active, so the first active card takes over. The
            // trigger settings are rewritten to match, with the source moved to that card's first
            // channel if it has one.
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
                // The fastest card becomes the master. The comparison is strict, so among equals
                // the earlier one stays: with 10000, 50000 and 50000 it is the second card.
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
                        // The carrier records nothing for the user but is programmed all the same,
                        // with one channel enabled and a tenth of the master's rate.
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
            // Checked before the division below, which needs a positive rate.
            if (own <= 0) throw EDaqError(Format("Invalid sample rate (%d)", {own}));
            // Says how many times slower than the master the card runs: with R at 50000 and a card
            // at 10000 it is 5. It is stored before SetRate is called.
            c->MasterDivider = Round32(double(R) / double(own));
            c->SetRate(-1);
        }
        {
            // The count is shared with the card thread and is reset before StartThread, so the new
            // thread begins at 0.
            std::lock_guard lock(CountLock);
            TransferCount = 0;
        }
        CounterFrequency = PerfFrequency();
        StartThread();
        SetCount(MasterCard->RecordSamples);
    });
}

// A changed trigger setting is not written alone: this and the four methods below end the thread,
// program all active cards anew and start it again.
void TSpectrumM2iDaq::SetTrigLevels() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigDirection() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigMode() { InitAcquisition(); }
void TSpectrumM2iDaq::SetTrigChannel() { InitAcquisition(); }
void TSpectrumM2iDaq::SetPreTrigTime() { InitAcquisition(); }

// Allowed dividers are 1 and the even numbers up to 400. Odd values go down, so 3 gives 2 and 7
// gives 6; anything below 2 gives 1.
int32_t TSpectrumM2iDaq::ValidDivider(int32_t D)
{
    if (D < 2) return 1;
    if (D >= 400) return 400;
    return D - D % 2;
}

// Adds the time condition to the direction's value for the timed modes 3, 5 and 6. Mode 5 with
// direction 0 and time condition 0 gives 67108864 + 1 = 67108865. Modes 1 and 2 ignore the time
// condition, and only mode 1 tells direction 2 from 1.
int64_t TSpectrumM2iDaq::ChannelTrigModeValue(int32_t Mode, int32_t Direction, int32_t TimeCondition)
{
    const int64_t timed = TimeCondition == 0 ? tmLonger : tmShorter;
    const int d = Direction == 0 ? 0 : Direction == 1 ? 1 : 2;
    switch (Mode) {
    case 1: return d == 0 ? tmPositive : d == 1 ? tmNegative : tmAnyEdge;
    case 2: return d == 0 ? tmWindowEnter : tmWindowLeave;
    case 3: return timed + (d == 0 ? tmSlewPositive : tmSlewNegative);
    case 5: return timed + (d == 0 ? tmPositive : tmNegative);
    // The timed window takes the two window values the other way round.
    case 6: return timed + (d == 0 ? tmWindowLeave : tmWindowEnter);
    default: return -1;
    }
}

int32_t TSpectrumM2iDaq::LevelToRegister(float Level, const TSpectrumM2iCard* Card) const
{
    TTrigger* trig = DataSet ? DataSet->GetTrigger() : nullptr;
    TChannelData* s = trig ? trig->SourceChannel : nullptr;
    if (!s) throw EDaqError("No trigger source channel");
    // Two points of the channel's scaling, taken as linear, give its offset and step. With v0 = 0,
    // v1 = 0.001 and a level of 0.5 the raw value is 500; at 1024 level steps and a full scale of
    // 16384 that is 31.25, cut to 31.
    const double v0 = s->RawToValue(0.0);
    const double v1 = s->RawToValue(1.0);
    const int64_t r0 = Round((double(Level) - v0) / (v1 - v0));
    const int64_t r = Trunc(double(r0) * double(Card->LevelSteps) / double(s->FullScale));
    const int64_t lim = Card->LevelSteps / 2 - 1;
    // The upper bound is never below the lower one, as std::clamp requires. With 1024 steps the
    // range is -511 to 511; with 0 steps lim is -1 and both bounds become 1.
    return int32_t(std::clamp<int64_t>(r, -lim, std::max<int64_t>(lim, -lim)));
}

// Ignores its argument and works out all cards, because their rates are divided from one common
// base: the highest rate requested on a card with active channels.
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
        // Without an active card the data set keeps its rate.
        if (R > 0) DataSet->SampleRate = R;
        else R = 10000;
        for (int32_t k = 0; k < CardCount; ++k) {
            TSpectrumM2iCard* c = M2iCard(k);
            if (!c || !c->Group) continue;
            if (c->GetActiveChannels() <= 0) {
                c->Group->SetDivider(1);
                continue;
            }
            // The card's minimum is applied last, so it wins over a lower request.
            const int32_t r = std::max(std::min(c->Group->RequestedRate, c->MaxCardRate), c->MinCardRate);
            if (r <= 0) throw EDivByZero("Division by zero");
            int32_t d = std::max(1, ValidDivider(Trunc32(double(R) / double(r))));
            // Rounding the divider down can make a card too fast. With R = 100000, a request of
            // 30000 and a maximum of 40000, 3.33 becomes 3 and then 2, which means 50000; the next
            // divider, 4, gives 25000.
            if (R / d > c->MaxCardRate) d = ValidDivider(d + 2);
            else if (R / d < c->MinCardRate) d = std::min(std::max(1, d - 2), 400);
            c->Group->SetDivider(d);
        }
    });
}

void TSpectrumM2iDaq::FillHardwarePage(THardwarePage& Page) const
{
    // The function passed on needs an index whose card exists, since M2iCard returns null for any
    // other.
    FillSpectrumCards(Page, *this, [this](int32_t i) -> int64_t { return M2iCard(i)->SerialNumber; });
}

} // namespace kv
