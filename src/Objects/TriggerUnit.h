#pragma once
// The program-wide trigger setting the drivers program into the cards:
// source, mode, levels, direction, time condition, source channel and the
// per-channel conditions; stored as the stream "TRIGGER" (record "TrgPar")
// and described in one line for display and print.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Objects/Streams.h"

namespace kv {

class TChannelData;
class TTrigger;

class TTriggerCond {
public:
    uint8_t Enabled = 0;
    float Level1 = 0.0f;
    float Level2 = 0.0f;
};

class TTrigger {
public:
    using TNotifyEvent = std::function<void(TTrigger* sender)>;

    // The owner is kept for reference only.
    explicit TTrigger(void* owner = nullptr);
    ~TTrigger();
    TTrigger(const TTrigger&) = delete;
    TTrigger& operator=(const TTrigger&) = delete;

    // Conditions get CondCount entries; new entries are fresh conditions.
    // A count outside 0 .. kMaxConditions raises ERangeError.
    void SetCondCount();
    // A changed value is stored and its handler called; an equal one changes
    // nothing. Errors are reported ("Trigger.SetLevel1" ...).
    void SetLevel1(float v);
    void SetLevel2(float v);
    void SetPulseWidth(float v);

    // Record "TrgPar" (version 2). Both do nothing without a stream. The
    // reader parses the whole record before it changes anything: a record
    // that is truncated or carries a bad count raises EReadError and leaves
    // the trigger as it was. OnChannelChange is called once the record is in.
    void WriteToStream(TStream64* s);
    void ReadFromStream(TStream64* s);
    void WriteToStream(TStream64& s) { WriteToStream(&s); }
    void ReadFromStream(TStream64& s) { ReadFromStream(&s); }

    std::string TriggerDescription() const;

    static constexpr int32_t kMaxConditions = 1024;

    float Level1 = 0.0f;
    float Level2 = 0.0f;
    float PulseWidth = 0.0f;   // ms
    TNotifyEvent OnLevel1Change;
    TNotifyEvent OnLevel2Change;
    TNotifyEvent OnPulseWidthChange;
    TNotifyEvent OnChannelChange;
    TChannelID ChannelID;
    TChannelData* SourceChannel = nullptr;
    std::vector<std::unique_ptr<TTriggerCond>> Conditions;
    uint8_t Source = 0;        // 0 free run, 1 external, 2 channel
    uint8_t RunMode = 0;
    uint8_t Reserved1 = 0;
    uint8_t Mode = 0;          // 0 simple edge .. 6 window time
    uint8_t Direction = 0;
    uint8_t TimeCondition = 0;
    float HoldOff = 100.0f;    // ms; not part of the record
    uint8_t CardIndex = 0;
    uint8_t Reserved2 = 0;
    float RangeLow = 0.0f;
    float RangeHigh = 1.0f;
    int32_t Reserved3 = 0;
    int32_t CondCount = 8;
    std::array<std::string, 6> ModeNames;
    bool HWTrig = true;        // not part of the record
    uint8_t OldDisplayByte = 0;

private:
    void* owner_;
};

} // namespace kv
