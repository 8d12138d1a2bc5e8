#pragma once
// The M2i card library's register numbers and the values the driver writes
// to them or reads from them, as the card, the driver and its thread use
// them. A register's meaning inside the library is the library's.
#include <cstdint>

namespace kv::m2i {

// Registers (a channel's register is the channel-0 one + 100 x channel; a
// trigger channel's is the channel-0 one + channel).
enum : int32_t {
    regCommand = 100,
    regStatus = 110,
    regModules = 1100,
    regChannelsPerModule = 1110,
    regBytesPerSample = 1120,
    regBits = 1125,
    regMinRate = 1130,
    regMaxRate = 1140,
    regDemo = 1175,
    regCardType = 2000,
    regFunctionType = 2001,
    regSerialNumber = 2030,
    regMemory = 2110,
    regFeatures = 2120,
    regLevelMax = 2500,
    regRangeCount = 3000,
    regOffsetRange = 3100,
    regInputCaps = 3101,
    regRangeBase = 4100,      // input ranges in mV, highest number first
    regRecordMode = 9500,
    regMemSize = 10000,
    regPostTrigger = 10100,
    regChannelEnable = 11000,
    regSampleRate = 20000,
    regClockOut = 20110,
    regClockMaster = 20200,
    regOffset0 = 30000,
    regRange0 = 30010,
    regTerm0 = 30030,
    regDiff0 = 30040,
    regTrigOut = 40100,
    regExtTerm = 40110,
    regOrMask = 40410,
    regChOrMask = 40460,
    regChOrMask1 = 40461,
    regChAndMask = 40480,
    regChAndMask1 = 40481,
    regExtMode = 40510,
    regExtMode1 = 40511,      // the external mode of cards without analog inputs
    regChMode0 = 40610,
    regLevel0 = 42200,
    regLevel1 = 42300,
    regMaxPulse = 44100,
    regChPulse0 = 44101,
    regExtPulse = 44210,
    regHubCount = 48990,
    regHubCardIndex = 49000,  // + star-hub slot
    regHubOrder = 49100,      // + star-hub slot
    regHubEnable = 49200,
    regHubClockMaster = 49220,
    regBufferAvail = 295130,
};

// Commands written to regCommand.
enum : int32_t {
    cmdReset = 1,
    cmdHubSync = 2,
    cmdStartTrigger = 12,
    cmdStop = 64,
    cmdTransferWait = 196608,
    cmdTransferStop = 262144,
};

// Bits of regStatus.
enum : int32_t {
    stPreFilled = 1,
    stTriggered = 2,
    stReady = 4,
    stError = 2048,
};

// Bits of regFeatures.
enum : int32_t {
    ftMultiRecord = 0x1,
    ftGated = 0x2,
    ftDigitalInputs = 0x4,
    ftTimestamp = 0x8,
    ftStar5 = 0x20,
    ftStar16 = 0x40,
    ftABA = 0x80,
    ftXIO = 0x100,
    ftStarHub = ftStar5 | ftStar16,
};

// The fields of regCardType: the series bits of an M2i card and its type number.
enum : int32_t {
    typeM2iSeries = 0x30000,
    typeNumber = 0xFFFF,
};

// Values of regFunctionType the driver accepts; only analog cards have
// channels.
enum : int32_t {
    fnAnalogInput = 1,
    fnNoAnalog4 = 4,
    fnNoAnalog16 = 16,
};

// Bits of regInputCaps.
enum : int32_t {
    capTerm50Ohm = 1,
    capDiff = 2,
    capDiff2 = 4,
};

// Values of regOrMask.
enum : int32_t {
    orFreeRun = 1,
    orExternal = 2,
};

// Trigger modes, for regExtMode and regChMode0 + channel, by the trigger's
// direction (positive, negative, any; a window entered or left); a timed
// mode adds its time condition (longer or shorter than the pulse width).
enum : int32_t {
    tmPositive = 1,
    tmNegative = 2,
    tmAnyEdge = 4,
    tmWindowLeave = 32,
    tmWindowEnter = 64,
    tmSlewPositive = 2048,
    tmSlewNegative = 4096,
    tmLonger = 67108864,
    tmShorter = 33554432,
};

// regRecordMode: one record per start.
constexpr int32_t kRecordSingle = 1;

// The transfer of a record into the PC's memory.
constexpr uint32_t kBufferData = 1000;
constexpr uint32_t kCardToPc = 1;

} // namespace kv::m2i
