#pragma once
// The data set: all channels of the acquisition, the channels in use and the
// channel groups (one per card or driver group) with their pre- and
// post-trigger times, and the channel-setup content "CHSETUP" through which a
// data set is stored in data and setup files and rebuilt from them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/EventsUnit.h"
#include "Objects/StoreStreamUnit.h"

namespace kv {

// What a data set's channels are filled for: nothing runs (every channel
// counts as active then), the live view, a recording.
enum TDataMode : uint8_t {
    dmIdle = 0,
    dmLive = 1,
    dmRecording = 2,
};

class TGData;
class TScopeData;
class TTrigger;
class TCalcArray;

// An ordered list of channels that does not own them (the data set's own list
// frees its members through ClearAndFree).
class TChannelList {
public:
    TChannelList() = default;
    virtual ~TChannelList() = default;
    TChannelList(const TChannelList&) = delete;
    TChannelList& operator=(const TChannelList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TChannelData* operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    // EListError "List index out of bounds (%d)" outside the list.
    TChannelData* GetChannel(int32_t i) const;
    void Add(TChannelData* ch) { items_.push_back(ch); }
    void Clear() { items_.clear(); }
    void ClearAndFree();
    int32_t IndexOf(const TChannelData* ch) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void ReserveBuffers(TBufferManager& pool);
    // Ring lengths of every member; a length the member's buffer cannot hold
    // raises ERangeError (members before it are already changed).
    void SetBufferLength(int32_t n);
    void SetInfoLength(int32_t n);
    void SetReducedLength(int32_t n);
    // A divider below 1 raises ERangeError.
    void SetDivider(int32_t d);
    void UpdateInfo();
    int32_t GetActiveCount() const;
    // The members' common value, -1 when they differ or the list is empty.
    int32_t GetSampleSize() const;
    int32_t GetRingLength() const;
    int32_t GetDivider() const;

protected:
    std::vector<TChannelData*> items_;
};

// The channels of one card or driver group; the list holds them in order.
class TChannelGroup : public TChannelList {
public:
    TChannelGroup();
    ~TChannelGroup() override;

    // A new group of the same class (the rebuild's virtual constructor).
    virtual std::unique_ptr<TChannelGroup> CreateNew() const;
    // Record "GroupS" (and what a subclass adds). The Record forms raise
    // EReadError for a truncated or invalid record; use them on a fresh group.
    virtual void ReadFromStream(TStream64& s);
    virtual void WriteToStream(TStream64& s);
    virtual void ReadRecord(TStream64& s);
    // Copies the stored fields from a group of the same class.
    virtual void AssignStored(const TChannelGroup& src);

    int32_t GetSampleRate() const;
    int32_t GetBlockSize() const;
    int32_t GetGroupIndex() const;
    void UpdateUsed(bool all);
    // Common values over StoredChannels, -1 when they differ or there are none.
    int32_t GetDBPos() const;
    int32_t GetInfoCapacity() const;
    int32_t GetInfoWrite() const;

    int32_t ChannelCount = 0;
    TGData* DataSet = nullptr;
    std::unique_ptr<TExportEventList> Events;
    TChannelList StoredChannels;
    int32_t Value1 = 0;
    int32_t Value2 = 0;
    uint8_t InfoComplete = 0;
    // The rate (Hz) the card setup asks for this group; the driver's
    // SetCardRate derives the group's divider from it. Not stored.
    int32_t RequestedRate = 0;
};

class TScopeChannelGroup : public TChannelGroup {
public:
    TScopeChannelGroup();

    std::unique_ptr<TChannelGroup> CreateNew() const override;
    void WriteToStream(TStream64& s) override;
    void ReadRecord(TStream64& s) override;
    void AssignStored(const TChannelGroup& src) override;

    // In live mode (the current data set's Mode dmLive) half a block on each side.
    float GetPreTrigTime() const;
    float GetPostTrigTime() const;
    void SetPreTrigTime(float ms) { PreTrigTime = ms; }
    void SetPostTrigTime(float ms) { PostTrigTime = ms; }
    // A record is stored in whole blocks and read back as
    // Trunc((Pre + Post) / 1000 x R / B) of them, so a record that ends
    // inside a block would lose its last part. This lengthens the
    // post-trigger time to the end of that block: the card drivers then
    // record whole blocks (Trunc(R x (Pre + Post) / 1000 + 0.01) samples),
    // and the times stored say exactly the blocks stored. False when the
    // record already was whole blocks (nothing changes) or its times are
    // none a driver records.
    bool CoverWholeBlocks();

    float PreTrigTime = 100.0f;
    float PostTrigTime = 200.0f;
    float LoadedDataStart = 0.0f;
    float LoadedDataEnd = 0.0f;
    float LoadedInfoStart = 0.0f;
    float LoadedInfoEnd = 0.0f;

private:
    float liveHalfBlock() const;
};

// The data set's groups, in order; owns them.
class TChannelGroups {
public:
    TChannelGroups() = default;
    ~TChannelGroups() { Clear(); }
    TChannelGroups(const TChannelGroups&) = delete;
    TChannelGroups& operator=(const TChannelGroups&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TChannelGroup* operator[](int32_t i) const { return items_[static_cast<size_t>(i)].get(); }
    TChannelGroup* GetGroup(int32_t i) const;
    void Add(std::unique_ptr<TChannelGroup> g) { items_.push_back(std::move(g)); }
    // Takes ownership of g.
    void Add(TChannelGroup* g) { items_.emplace_back(g); }
    int32_t IndexOf(const TChannelGroup* g) const;
    void Clear() { items_.clear(); }
    void Swap(TChannelGroups& other) { items_.swap(other.items_); }

private:
    std::vector<std::unique_ptr<TChannelGroup>> items_;
};

// The colour of the n-th channel (from 1); the 64th and all later share the
// last entry.
int32_t ChannelColor(int32_t n);
extern const std::array<uint32_t, 64> kChannelColors;

// Limits of a channel setup read from a file.
constexpr int32_t kMaxSetupChannels = 1024;
constexpr int32_t kMaxSetupGroups = 256;

class TGData {
public:
    TGData();
    virtual ~TGData();
    TGData(const TGData&) = delete;
    TGData& operator=(const TGData&) = delete;

    // Appends the group to list (which takes ownership), and its channels to
    // Channels with their colours and the names "AI <index>".
    void AddGroup(TChannelGroup* group, TChannelGroups& list);
    void AddGroup(TChannelGroup* group) { AddGroup(group, Groups); }
    void UpdateUsedChannels(bool all);
    void ClearChannels();
    void ResetChannels();
    int32_t GetSampleCount() const;
    int32_t GetChannelCount() const { return Channels.Count(); }
    TExportEventList* GetEventList() const;
    float MaxPreTrigTime() const;
    float MaxPostTrigTime() const;
    void DoNewData();
    void BlockDone() {}
    void AcquisitionStopped() {}
    void SetAverageCount(int32_t n);
    TTrigger* GetTrigger() const;
    TCalcArray* GetCalcArray() const;

    // "CHSETUP". The reader parses everything into fresh objects first: a
    // truncated or invalid record raises EReadError and leaves the data set
    // (and the pool) as they were.
    void WriteSetup(TStream64& s);
    void ReadSetup(TStream64& s, bool keep);

    // The data set's own setup (nothing in this system).
    virtual void WriteOwnSetup(TStream64& /*s*/) {}

    TChannelList Channels;       // owns its members
    TChannelList UsedChannels;
    TChannelGroups Groups;
    int32_t SampleRate = 100000;
    int32_t BlockSize = 1000;
    TDataMode Mode = dmIdle;
    std::function<void()> OnNewData;
    double StartTime = 0.0;
    std::string FileName;
    std::string SetupName;
    uint8_t Storing = 0;
    uint8_t SampleAxis = 0;
    uint8_t Flag = 0;
    uint8_t DisplayBlocked = 0;
    uint8_t NoNewData = 0;
    std::array<TStoreStream, 3> StoreStreams;   // full, reduced, events
    int32_t BlocksPerRecord = 0;
    int32_t EventCount = 0;
    TBufferManager* Pool = nullptr;
    int32_t ReductionFactor = 100;
};

class TScopeData : public TGData {};

// Program-wide objects the data model reads; the globals unit above binds
// them once at start-up, tests bind their own.
struct TDataGlobals {
    TScopeData* const* CurrentScopeData = nullptr;
    TTrigger* const* GlobalTrigger = nullptr;
    TCalcArray* const* GlobalCalcArray = nullptr;
    // What SetAverageCount does to the averaging object: its count := count;
    // for a count of 1 or more its arrays sized without history and
    // averaging started at startPos.
    std::function<void(TCalcArray& array, int32_t count, int32_t startPos)> SetAverageCount;
};
void BindDataGlobals(const TDataGlobals& g);
const TDataGlobals& DataGlobals();
// The current data set, none while unbound.
TScopeData* CurrentDataSet();
// BlockSize of the current data set, 0 while unbound.
int32_t CurrentBlockSize();

} // namespace kv
