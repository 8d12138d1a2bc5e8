#pragma once
// The driver interface every acquisition source implements: the driver
// (TCommonDaq) with its cards (TCommonCard), the external-event lines and the
// drivers' exception class.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "DaqObjects/ReadWriteSync.h"
#include "platform/Exception.h"

namespace kv {

class TGData;
class TChannelGroup;
class TCommonDaq;
class TLiveClient;
class TScopeCard;
struct THardwarePage;

KV_DECLARE_EXCEPTION(EDaqError, Exception)
// The vendor library a driver needs is not loaded (its text says why).
KV_DECLARE_EXCEPTION(ELibraryNotLoaded, EDaqError)

// Card states of a triggered card, and of a whole driver (the lowest state
// of its active cards).
enum TCardState : uint8_t {
    csPreparing = 0,
    csPreTrigger = 1,
    csWaitTrigger = 2,
    csPostTrigger = 3,
    csWaitRead = 4,
    csReading = 5,
    csDone = 6,
};

// What the trigger setup offers for a driver's cards: entry m-1 of the mode
// lists set when trigger mode m (1..6) is offered for a channel or the
// external input; the direction "Any" in the edge modes; a second (rearm)
// level; the external source with its level at all; one external trigger
// for all cards (no trigger card is chosen for it).
struct TTriggerAbilities {
    std::array<uint8_t, 6> ChannelTrigModes{1, 1, 1, 1, 1, 1};
    std::array<uint8_t, 6> ExternalTrigModes{1, 0, 0, 0, 0, 0};
    uint8_t AnyDirection = 1;
    uint8_t SecondLevel = 1;
    uint8_t ExtLevelShown = 1;
    uint8_t SharedExtTrigger = 0;
};

// A digital line of the external-event interface.
class TExtEvent {
public:
    int32_t Line = 0;
    uint8_t Used = 0;
    uint8_t LastState = 0;
    uint8_t State = 0;
};

class TCommonCard {
public:
    explicit TCommonCard(TCommonDaq* Owner);
    virtual ~TCommonCard();
    TCommonCard(const TCommonCard&) = delete;
    TCommonCard& operator=(const TCommonCard&) = delete;

    TChannelGroup* Group = nullptr;   // belongs to the data set
    uint8_t Role = 0;
    int16_t CardNumber = 0;
    int32_t Index = 0;
    int32_t MinCardRate = 0;
    int32_t MaxCardRate = 0;
    int32_t ChannelsOnCard = 0;
    int32_t Bits = 0;
    int32_t BytesPerSample = 0;
    int64_t MemorySize = 0;
    int32_t FirstChannel = 0;
    int32_t ActiveOnCard = 0;
    int32_t UsedOnCard = 0;
    int32_t BufferSamples = 0;
    std::string CardName;
    int32_t MasterDivider = 0;
    std::atomic<int64_t> StartStamp{0};

    virtual void GetCardName(std::string& Name);
    virtual int32_t GetActiveChannels();
    virtual void Initiate();
    // The memory modules the card's used channels spread over, which share
    // its memory among them: 1 for a card of one memory.
    virtual int32_t GetUsedModules();

    TCommonDaq* OwnerDaq() const { return Owner_; }

private:
    TCommonDaq* Owner_;
};

class TCommonDaq {
public:
    static constexpr int MaxCards = 16;
    static constexpr int MaxGains = 20;
    static constexpr int MaxChannels = 64;
    static constexpr int MaxEvents = 100;

    TCommonDaq();
    virtual ~TCommonDaq();
    TCommonDaq(const TCommonDaq&) = delete;
    TCommonDaq& operator=(const TCommonDaq&) = delete;

    uint8_t Acquiring = 0;
    int32_t Count = 1;
    int32_t ActualRate = 1000;
    std::function<void(TCommonDaq*)> OnRestart;
    TReadWriteSync RWSync;
    std::function<void(TExtEvent*)> OnDaqEvent;
    // Timing of the boards that the tick serves directly.
    int32_t LastTick = 0;
    int32_t ScanInterval = 0;
    int32_t SampleInterval = 0;
    int16_t InputMode = 1;
    int16_t InputSpan = 10;
    int16_t AISense = 0;
    int16_t TimebaseCode = 0;
    int32_t GainCount = 1;
    // The input ranges, ascending gains; Gains[0] is the highest voltage
    // range. A negative entry stands for gain 0.5.
    std::array<double, MaxGains> Gains{1.0};
    int16_t BoardNumber = 1;
    int16_t DeviceCode = 0;
    int16_t LastActive = 0;
    int16_t ActiveCount = 0;
    int16_t ScanCount = 0;
    uint8_t Overrun = 0;
    int32_t ReadBlock = 0;
    int32_t MaxBlocks = 8;
    int32_t NewestBlock = 0;
    int32_t PrevBlock = 0;
    uint16_t RingBlocks = 16;
    std::array<int16_t, MaxChannels> ActiveList{};
    int16_t Status = 0;
    TGData* DataSet = nullptr;
    int32_t FullScale = 4096;
    uint8_t Found = 0;
    int16_t CardCount = 0;
    std::array<std::unique_ptr<TCommonCard>, MaxCards> Cards;
    int32_t MaxTotalRate = 0;
    int32_t MinRate = 0;
    uint8_t ChannelMode = 0;
    int32_t ChannelCount = 8;
    int32_t ExtEventCount = 0;
    int32_t OutputEventCount = 0;
    std::array<TExtEvent*, MaxEvents> ExtEvents{};      // the main window's
    std::array<TExtEvent*, MaxEvents> OutputEvents{};
    uint8_t HardwareTrigger = 0;
    // What the channel setup reads: the channels one range change runs over,
    // whether a changed range goes to every channel, and whether the cards
    // take an input offset.
    int16_t RangeChannels = 0;
    uint8_t OneRangeForAll = 0;
    uint8_t CardOffsetAvailable = 0;
    // Why the vendor library did not load: the library looked for and the
    // loader's reason. Empty when it loaded or the driver needs none; a
    // driver without hardware shows it with its "not found" message.
    std::string LibraryError;
    // Cleared by the main window when the setup screen opens.
    uint8_t SetupChanged = 0;

    // Reports and returns.
    virtual void SetSampleRate(int32_t Rate);
    virtual void GetActiveChannels();
    // Reports and returns.
    virtual int32_t SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> U);
    virtual void GetCardName(std::string& Name);
    // Reports and returns.
    virtual void GetDeviceType() = 0;
    // Reports and returns.
    virtual void Initiate();
    // Reports and returns.
    virtual void UpdateTest(float Value);
    // Reports and returns.
    virtual void GetMonitorData() = 0;
    virtual double GetAcqTime();
    virtual int32_t GetMaxADCValue(int32_t CardIndex);
    virtual void SetDigLines();
    // Reports and returns.
    virtual void ReadDigLines();
    // Reports and returns.
    virtual void SetDigLine(int32_t Line, bool Value);
    // Reports and returns.
    virtual void Clear();
    // Reports and returns.
    virtual void GetInputProtection(float& Max, float& Min, int32_t Channel, std::string& Text);
    // Reports and returns.
    virtual TChannelGroup* CreateGroup(int32_t N);

    void SetCount(int32_t N);
    // The range texts "Low to High V" (or "N/A") of every gain, into Items.
    // Reports and returns.
    void SetGainsCombo(std::vector<std::string>& Items, float Factor);
    void SetShortGainsCombo(std::vector<std::string>& Items, float Factor);
    int32_t GetGainIndex(float Gain);
    // Waits until no reader copies samples (take and release the write side).
    void LockData();

    // Whether the recording that Initiate started has ended: the record
    // road asks it on its timer. A driver that cannot tell never ends one
    // (it is ended by Abort).
    virtual bool RecordingFinished();
    // Whether the recording that has finished lacks part of its record
    // (with which card and how far it came in Why). A driver that cannot
    // tell says no.
    virtual bool RecordIncomplete(std::string& /*Why*/) { return false; }

    // What the driver has, asked instead of its class: the window, the
    // dialogs and remote control go through these alone. A driver without
    // triggered cards (the network client) answers none, and then has no
    // card frames, no trigger choices and no card states.
    // Card I (0 .. CardCount-1) as a triggered card.
    virtual TScopeCard* ScopeCard(int32_t I) const;
    // The triggered cards that acquire in this start, in card order.
    virtual std::span<TScopeCard* const> ActiveScopeCards() const;
    // What the trigger setup offers.
    virtual const TTriggerAbilities* TriggerAbilities() const;
    // The state of the whole driver: the lowest state of its active cards,
    // done when it has none or a card fails.
    virtual TCardState GetState();
    // The connection of a driver that takes its data from a live-data
    // server.
    virtual TLiveClient* LiveClient();
    // What the driver found, into the hardware setup dialog's page of its
    // type: here the page's Found line says "Not found", and why when the
    // card library did not load.
    virtual void FillHardwarePage(THardwarePage& Page) const;

    // The trigger setup changed the named part of the trigger settings, a
    // group's pre-trigger time changed, a card's requested rate changed
    // (the base rate and the groups' dividers follow). A driver without
    // triggered cards has nothing to do.
    virtual void SetTrigLevels();
    virtual void SetTrigDirection();
    virtual void SetTrigMode();
    virtual void SetTrigChannel();
    virtual void SetPreTrigTime();
    // Reports and returns.
    virtual void SetCardRate(TScopeCard* Card);

protected:
    // The live hand-over on the tick of a driver whose card thread fills a
    // ring of RingBlocks block slots and counts them in Written: Status is
    // the number of blocks due since the last call (at most MaxBlocks;
    // Overrun when more were due, the older ones are skipped), and only the
    // newest due block goes to the rings, through DemuxBlock with its block
    // number, followed by DoNewData and LockData. A wrap of the counter
    // costs one call with a negative Status. False when there is no data
    // set (the counters are taken all the same).
    bool CatchUpLiveBlocks(int32_t Written, const std::function<void(int32_t Block)>& DemuxBlock);
    // The samples of one live block of a card's group: the data set's block
    // size, divided by the group's divider unless nothing runs (Mode 0).
    int32_t LiveBlockSamples(const TCommonCard* Card) const;
    // The Used byte of each of the first ChannelCount channels.
    std::vector<uint8_t> UsedBytes() const;
    // The gain of entry i (0-based), a negative entry taken as 0.5.
    double GainValue(int i) const;
    // Builds N channels for a group and hands the group to the data set.
    void AddChannelsTo(TChannelGroup* Group, int32_t N);
};

} // namespace kv
