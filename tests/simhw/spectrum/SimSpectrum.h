#pragma once
// Control side of the stand-in for the older cards' driver library: tests
// put boards into it, make calls fail, and read back what the driver wrote.
// The library answers the four entry points the driver binds
// (SpcInitPCIBoards, SpcSetParam, SpcGetParam, SpcGetData) from this state.
#include <cstdint>

extern "C" {

struct SimSpcBoard {
    int32_t Type = 0x3122;       // register 2000: 0x1600, 0x1300 or an MI type
    int32_t MemBytes = 16 << 20; // register 2110
    int32_t Features = 0;        // register 2120
    int32_t MinRate = 1000;      // register 1130 (MI)
    int32_t MaxRate = 1000000;   // register 1140 (MI) / 2100 (PCI)
    int32_t Modules = 2;         // register 1100 (MI)
    int32_t ChPerModule = 4;     // register 1110 (MI)
    int32_t Bits = 12;           // 8: samples are single bytes, else 16-bit words
    int32_t DividerMode = 0;     // register 20040 keeps 0: what is written, 1: half of it, 2: always 1
    int32_t CompleteMs = 10;     // from the trigger until the record is complete; < 0: never
};

struct SimSpcLogEntry {
    char Kind = 0;       // 'I' board count, 'W' register write, 'R' register read, 'D' data copy
    int16_t Board = 0;
    int32_t Reg = 0;     // 'D': the module
    int32_t Value = 0;   // 'D': the first sample
    int32_t Extra = 0;   // 'D': the number of samples
};

// Error codes the stand-in answers with.
enum : int16_t {
    kSimErrNoBoard = 0x0101,     // board number not in the computer
    kSimErrNotReady = 0x0102,    // data asked before the record is complete
    kSimErrRange = 0x0103,       // data outside the recorded memory, or no destination
};

typedef void (*SimSpcResetFn)();
typedef int (*SimSpcAddBoardFn)(const SimSpcBoard*);
typedef void (*SimSpcSetInitResultFn)(int16_t code);
typedef void (*SimSpcFailRegisterFn)(int16_t board, int32_t reg, int16_t code);
typedef void (*SimSpcFailDataFn)(int16_t board, int16_t code);
typedef void (*SimSpcSetTriggerMsFn)(int32_t ms);
typedef int (*SimSpcLogCountFn)();
typedef int (*SimSpcLogGetFn)(int index, SimSpcLogEntry* out);
typedef void (*SimSpcLogClearFn)();
typedef int32_t (*SimSpcRegisterFn)(int16_t board, int32_t reg);
typedef void (*SimSpcSetBoardTimingFn)(int16_t board, int32_t completeMs);
typedef void (*SimSpcSetDataDelayMsFn)(int32_t ms);

} // extern "C"

// The sample the stand-in records for a channel (its number on the board) at
// d samples after the trigger: a step at the trigger with a sawtooth on it.
inline int32_t SimSpcSample(int32_t bits, int32_t channel, int64_t d)
{
    if (bits <= 8) {
        const int32_t m = int32_t(((d % 8) + 8) % 8);
        return (d < 0 ? -100 : 20) + channel * 10 + m;
    }
    const int32_t m = int32_t(((d % 500) + 500) % 500);
    return (d < 0 ? -10000 : 10000) + channel * 1000 + m;
}
