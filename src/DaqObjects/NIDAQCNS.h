#pragma once
// The NI board table: for each device code (0 .. 399) the board's name and
// its analogue properties, the gain lists and the timebases.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

constexpr int32_t NiDeviceCodes = 400;

struct TNiBoardInfo {
    std::string Name;         // empty or "Unknown" for codes without a board
    int32_t AIChannels = -1;  // single-ended count; -1: none given
    float MaxRate = 0.0f;     // thousands of samples per second; 0: none given
    int32_t AIBits = 0;
    int32_t AOChannels = -1;
    int32_t AOBits = 0;
    int32_t GainClass = 0;    // 0 .. 11
};

// The row of a device code; a code outside 0 .. 399 (a library may report
// anything) gets the defaults and no name.
const TNiBoardInfo& NiBoardInfo(int32_t Code);
// The gain list of a class (0 .. 11); -1 stands for gain 0.5. Any other
// class gives the list of class 0.
const std::vector<int16_t>& NiGainList(int32_t GainClass);
// The frequency (Hz) of a timebase code; 0 for a code the table lacks.
int32_t NiTimebaseFrequency(int32_t TimebaseCode);

// The board groups the driver treats alike.
bool NiIsLabPcType(int32_t Code);         // scanned from channel 0, read with Lab_ISCAN_Check
bool NiIsLabIScanFirstForm(int32_t Code);
bool NiIsLabIScanSecondForm(int32_t Code);
bool NiIsConfiguredPerChannel(int32_t Code);
bool NiHasHalvedGains(int32_t Code);
bool NiIsDynamicSignal(int32_t Code);
bool NiEndsSearch(int32_t Code);

} // namespace kv
