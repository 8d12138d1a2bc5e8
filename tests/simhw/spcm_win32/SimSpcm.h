#pragma once
// Control side of the stand-in for the M2i card library: tests put cards and
// a star-hub into it, make calls fail, hold cards in a phase of the record,
// and read back what the driver wrote. The library answers the nine entry
// points the driver binds from this state.
#include <cstdint>

extern "C" {

struct SimSpcmCard {
    int32_t CardType = 0x33026;      // register 2000 (family bits 0x30000, model in the low 16 bits)
    int32_t FunctionType = 1;        // register 2001
    int32_t Demo = 0;                // register 1175
    int32_t Features = 0;            // register 2120
    int32_t Modules = 2;             // register 1100
    int32_t ChannelsPerModule = 2;   // register 1110
    int32_t Bits = 14;               // register 1125
    int32_t BytesPerSample = 2;      // register 1120
    int32_t MinRate = 1000;          // register 1130
    int32_t MaxRate = 10000000;      // register 1140
    int64_t Memory = 64 << 20;       // register 2110 (bytes)
    int32_t RangeCount = 4;          // register 3000
    int32_t RangesMv[8] = {200, 1000, 5000, 10000, 0, 0, 0, 0};   // registers 4100.. (ascending)
    int32_t OffsetPercent = 100;     // register 3100
    int32_t InputCaps = 3;           // register 3101
    int32_t LevelMax = 8191;         // register 2500
    int32_t MaxPulse = 65535;        // register 44100
    int32_t RateStep = 1;            // the rate read back is the one written, down to a multiple of this
    // Phases of a record, from the start command: the pre-trigger memory
    // fills in (memory - post-trigger) / rate, then the trigger comes
    // TriggerDelayMs later (< 0: only through simspcm_trigger), then the
    // post-trigger part takes post-trigger / rate.
    int32_t TriggerDelayMs = 0;
    int32_t TransferDelayMs = 0;     // each transfer takes this long
    int32_t StatusError = 0;         // the status shows the error bit once triggered
    int32_t SerialNo = 1000;         // register 2030
};

struct SimSpcmLogEntry {
    char Device[16] = {0};   // "/dev/spcm<n>" or "synch0"
    char Kind = 0;           // 'O' open, 'C' close, 'W' 32-bit write, 'L' 64-bit write, 'T' transfer defined
    int32_t Reg = 0;         // 'T': buffer type
    int64_t Value = 0;       // 'T': board offset in bytes
    int64_t Extra = 0;       // 'T': length in bytes
};

// Error codes the stand-in answers with.
enum : uint32_t {
    kSimSpcmErrValue = 0x0103,       // a value the card does not take
    kSimSpcmErrSequence = 0x0104,    // a command out of order (transfer without definition ...)
    kSimSpcmErrRange = 0x0105,       // memory or transfer outside the card
    kSimSpcmErrInjected = 0x0107,    // a failure a test asked for (its own text)
};

// Call kinds a failure can be put on.
enum : int32_t { kSimSpcmSet = 1, kSimSpcmGet = 2, kSimSpcmTransfer = 3 };
// Any value (for simspcm_fail).
constexpr int64_t kSimSpcmAnyValue = INT64_MIN;

typedef void (*SimSpcmResetFn)();
// Puts a card at /dev/spcm<device>; 0 when done.
typedef int (*SimSpcmAddCardFn)(int32_t device, const SimSpcmCard* card);
// The star-hub "synch0": slot s holds the card index cardIndex[s] (what
// register 49000 + s reads) of device devices[s], with the order value
// order[s] (register 49100 + s). count 0 removes the hub.
typedef void (*SimSpcmSetHubFn)(int32_t count, const int32_t* cardIndex, const int32_t* devices, const int32_t* order);
typedef void (*SimSpcmFailOpenFn)(const char* device, int32_t fail);
// The times-th next matching call (kind, register, value) on device
// fails with code and text; times < 0: every one.
typedef void (*SimSpcmFailFn)(const char* device, int32_t kind, int32_t reg, int64_t value, uint32_t code,
                              const char* text, int32_t times);
typedef void (*SimSpcmSetTimingFn)(int32_t device, int32_t triggerDelayMs, int32_t transferDelayMs,
                                   int32_t statusError);
// Triggers every started card that waits for a trigger.
typedef void (*SimSpcmTriggerFn)();
typedef int (*SimSpcmLogCountFn)();
typedef int (*SimSpcmLogGetFn)(int index, SimSpcmLogEntry* out);
typedef void (*SimSpcmLogClearFn)();
// The last value written to a register of a device (INT64_MIN: never).
typedef int64_t (*SimSpcmRegFn)(const char* device, int32_t reg);
typedef int (*SimSpcmOpenHandlesFn)();
// Start commands a device (or the hub) has taken.
typedef int (*SimSpcmStartsFn)(const char* device);

} // extern "C"

// The sample the stand-in records for channel ch (its number on the card)
// of /dev/spcm<device> at t samples after the trigger: a sawtooth of period
// 1000 with a step at the trigger, distinct per card and channel.
inline int32_t SimSpcmSample(int32_t device, int32_t ch, int64_t t, int32_t bytesPerSample)
{
    const int32_t m = int32_t(((t % 1000) + 1000) % 1000);
    if (bytesPerSample == 1) return ((device * 16 + ch) % 8) * 10 - 40 + (t >= 0 ? 30 : -30) + m % 10;
    return (device * 16 + ch) * 700 - 24000 + (t >= 0 ? 3000 : 0) + m;
}
