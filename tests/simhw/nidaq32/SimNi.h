#pragma once
// Control side of the stand-in for the boards' acquisition library: tests
// place boards on device numbers, let the boards acquire a number of samples,
// set digital input levels, make entry points fail, and read back every call.
// A board acquires only when a test advances it (SimNiAdvance): it writes the
// next samples of its scan into the buffer it was started with, round and
// round while double buffering is on, else until the buffer is full.
#include <cstdint>

extern "C" {

struct SimNiCall {
    char Name[32] = {};   // the entry point
    int16_t Device = 0;
    int32_t Args[8] = {}; // the integer arguments after the device, in order
    double Real = 0.0;    // AO_VWrite's voltage
    int32_t Vector[128] = {};  // SCAN_Setup: channels at 0.., gains at 64..
};

// Status codes the stand-in answers with.
enum : int16_t {
    kSimNiNoDevice = -10401,     // no board at that device number
    kSimNiNoAcquisition = -10608,// nothing to check or clear
    kSimNiBadArgument = -10010,  // count, buffer or channel list unusable
    kSimNiNoScanList = -10020,   // SCAN_Start without SCAN_Setup
    kSimNiBusy = -10609,         // a start while the board still acquires
};

typedef void (*SimNiResetFn)();
typedef void (*SimNiSetDeviceFn)(int16_t device, int16_t code);
// Every later call of that entry point on that device (-1: any) returns status
// (0 lifts it again).
typedef void (*SimNiFailFn)(const char* entry, int16_t device, int16_t status);
typedef int32_t (*SimNiAdvanceFn)(int16_t device, int32_t samples);
// Channel chan of the board: low before scan, high from scan on.
typedef void (*SimNiSetStepFn)(int16_t device, int16_t chan, int32_t scan, int16_t low, int16_t high);
typedef void (*SimNiSetLineFn)(int16_t device, int16_t line, int16_t state);
typedef int16_t (*SimNiLineFn)(int16_t device, int16_t line);
typedef int (*SimNiLogCountFn)();
typedef int (*SimNiLogGetFn)(int index, SimNiCall* out);
typedef void (*SimNiLogClearFn)();

} // extern "C"

// The sample board device records for a board channel at scan number scan
// (counted from the start of the acquisition): a ramp of 500 steps per
// channel, offset per channel and board.
inline int16_t SimNiSample(int16_t device, int16_t chan, int64_t scan)
{
    return int16_t(int32_t(device - 1) * 8000 + int32_t(chan) * 500 + int32_t(scan % 500));
}
