#pragma once
// The older Spectrum card library's register numbers and the values of its
// command register and status register, as the driver and its card thread
// use them. A register's meaning inside the library is the library's.
#include <cstdint>

namespace kv::spc {

// Registers (a channel's register is the channel-0 one + 100 x channel; a
// trigger channel's is the channel-0 one + channel).
enum : int32_t {
    regCommand = 0,
    regStatus = 10,
    regModules = 1100,           // MI boards
    regChannelsPerModule = 1110,
    regMinRate = 1130,
    regMaxRate = 1140,
    regCardType = 2000,
    regPciMaxRate = 2100,        // PCI boards
    regMemory = 2110,
    regFeatures = 2120,
    regMemSize = 10000,
    regPostTrigger = 10100,
    regChannelEnable = 11000,
    regModule0Offset = 11010,
    regModule1Offset = 11020,
    regSampleRate = 20000,
    regDetectionMi1 = 20030,     // MI boards: 1 at detection
    regMasterDivider = 20040,
    regDetection0 = 20100,       // 0 at detection
    regDetectionMi0 = 20110,     // MI boards: 0 at detection
    regLog = 299999,             // board 0: the library's log switch
    regOffset0 = 30000,
    regRange0 = 30010,
    regTerm0 = 30030,
    regDiff0 = 30040,
    regTrigMode = 40000,
    regTrigOut = 40100,
    regTrigTerm = 40110,
    regChTrigMode0 = 40200,
    regLevel0 = 42000,
    regLevel1 = 42100,
    regPulseWidth = 44000,
    regErrorCode = 999999,       // board 0: the last error
    regErrorRegister = 999998,
    regErrorValue = 999997,
};

// Values of regCommand; several boards start through a sequence of further
// values (the card thread's StartCards).
enum : int32_t {
    cmdReset = 0,
    cmdStart = 10,
    cmdStop = 20,
};

// regStatus: above stTriggered once triggered, above stReady once the record
// is complete.
enum : int32_t {
    stTriggered = 0,
    stReady = 10,
};

// Card types of regCardType; any other is an MI board.
enum : int32_t {
    typePci258 = 0x1600,
    typePci248 = 0x1300,
};

// The star-hub bit of regFeatures.
constexpr int32_t ftStar = 0x800;

} // namespace kv::spc
