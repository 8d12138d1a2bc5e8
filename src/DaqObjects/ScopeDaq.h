#pragma once
// The triggered drivers: a list of cards that run through the card states,
// the trigger capabilities the trigger setup offers, and the trigger
// operations.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "DaqObjects/CommonDaq.h"

namespace kv {

class TScopeDaq;

class TScopeCard : public TCommonCard {
public:
    explicit TScopeCard(TScopeDaq* Owner);

    TScopeDaq* Driver;
    std::mutex StateLock;
    uint8_t IsTriggerCard = 0;
    int32_t PreSamples = 0;
    int32_t TotalSamples = 0;
    std::atomic<uint8_t> Progress{0};   // written by the card thread

    void GetCardName(std::string& Name) override;
    void Initiate() override;
    virtual int32_t GetCardState();
    void SetCardState(uint8_t S);

private:
    uint8_t State = csPreparing;   // under StateLock
};

// The trigger capabilities (TTriggerAbilities) are the driver's own fields:
// each driver sets them where it finds its cards.
class TScopeDaq : public TCommonDaq, public TTriggerAbilities {
public:
    TScopeDaq();
    ~TScopeDaq() override;

    std::vector<TScopeCard*> ActiveCards;   // not owning
    int64_t CounterFrequency = 0;
    std::atomic<int64_t> ArmStamp{0};
    std::atomic<int64_t> TriggerStamp{0};
    // Serialises the card threads while they fill the rings and the file.
    std::recursive_mutex CardLock;
    uint8_t OffsetCapable = 0;

    void Initiate() override;
    TChannelGroup* CreateGroup(int32_t N) override;

    void SetCardRate(TScopeCard* Card) override;
    virtual int32_t GetCardRate(TScopeCard* Card);

    TScopeCard* GetCard(int32_t I);
    TCardState GetState() override;
    TScopeCard* ScopeCard(int32_t I) const override;
    std::span<TScopeCard* const> ActiveScopeCards() const override { return ActiveCards; }
    const TTriggerAbilities* TriggerAbilities() const override { return this; }

    // A driver without card threads of its own: the recording has ended
    // when every active card is done.
    bool RecordingFinished() override;

protected:
    // For the drivers whose card threads count each card's progress: an
    // active card short of 100 %.
    bool CardShortOfItsRecord(std::string& Why) const;

    // The Initiate of the drivers whose one card thread runs all cards: the
    // thread of the previous start ends before anything is reprogrammed
    // (EndThread), the base part, the driver's own step before the cards
    // (OpenCards), each card's Initiate with those that acquire becoming
    // ActiveCards, the programming and the new card thread
    // (InitAcquisition), and the live ring read from its start.
    void InitiateCards();
    virtual void EndThread();
    virtual void OpenCards();
    virtual void InitAcquisition();
};

} // namespace kv
