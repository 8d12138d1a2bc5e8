#pragma once
// The module type table: one row per module type code -24..35
// (row = code + 24). Constant data, read by the scaling, the texts, the
// settings record and the channel setup.
#include <array>
#include <cstdint>
#include <string>

namespace kv {

constexpr int kMinModuleType = -24;
constexpr int kMaxModuleType = 35;
constexpr int kModuleTypeRows = 60;
constexpr int kRangeColumns = 13;
constexpr int kFilterColumns = 11;
// The custom range of types 24, 30 and 31; it has no column.
constexpr uint8_t kCustomRange = 204;

// The type codes (the ModuleType field, stored in setup and data files), by
// the model of their row. Below 0 the user picks the type by hand; from 0 up
// the module reports it. Codes 12..21 and 28 have no model.
constexpr int16_t mtVyrnRtdSpec = -24;    // VYRN-RTD-SPEC
constexpr int16_t mtVyrnRtd3 = -23;       // VYRN-RTD-3
constexpr int16_t mtVyrnRtd2 = -22;       // VYRN-RTD-2
constexpr int16_t mtVyrnDiff = -21;       // VYRN-DIFF
constexpr int16_t mtVyrnPos = -20;        // VYRN-POS
constexpr int16_t mtVyrnAin = -19;        // VYRN-AIN
constexpr int16_t mtVyrnTrq = -18;        // VYRN-TRQ
constexpr int16_t mtVyrnPotByHand = -17;  // VYRN-POT, picked by hand (type 1 reports itself)
constexpr int16_t mtVyrnFreq = -16;       // VYRN-FREQ
constexpr int16_t mtVyrnKistler = -15;    // VYRN-KISTLER
constexpr int16_t mtVyrnCharge = -14;     // VYRN-CHARGE
constexpr int16_t mtVyrnBridgeM = -13;    // VYRN-BRIDGE-M
constexpr int16_t mtVyrnBridge = -12;     // VYRN-BRIDGE
constexpr int16_t mtVyrnRtd1 = -11;       // VYRN-RTD-1
constexpr int16_t mtVyrnTherm5 = -10;     // VYRN-THERM-5
constexpr int16_t mtVyrnTherm4 = -9;      // VYRN-THERM-4
constexpr int16_t mtVyrnTherm3 = -8;      // VYRN-THERM-3
constexpr int16_t mtVyrnTherm2 = -7;      // VYRN-THERM-2
constexpr int16_t mtVyrnTherm1 = -6;      // VYRN-THERM-1
constexpr int16_t mtVyrnThermSpec = -5;   // VYRN-THERM-SPEC
constexpr int16_t mtVyrnDmmS = -4;        // VYRN-DMM-S
constexpr int16_t mtVyrnDmm = -3;         // VYRN-DMM
constexpr int16_t mtVyrnV = -2;           // VYRN-V
constexpr int16_t mtDirect = -1;          // no module: the card input itself
constexpr int16_t mtVyrpV = 0;            // VYRP-V
constexpr int16_t mtVyrnPot = 1;          // VYRN-POT
constexpr int16_t mtVyrpBridge = 2;       // VYRP-BRIDGE
constexpr int16_t mtVyrnRtd = 3;          // VYRN-RTD
constexpr int16_t mtVyrpDmm = 4;          // VYRP-DMM
constexpr int16_t mtVyrpCharge = 5;       // VYRP-CHARGE
constexpr int16_t mtVyrpMicroV = 6;       // VYRP-uV
constexpr int16_t mtVyrpTrq = 7;          // VYRP-TRQ
constexpr int16_t mtVyrpFreq = 8;         // VYRP-FREQ
constexpr int16_t mtVyrpAcc = 9;          // VYRP-ACC
constexpr int16_t mtRmxV8 = 10;           // RMX-V8-P
constexpr int16_t mtRmxTh8 = 11;          // RMX-TH8-P
constexpr int16_t mtVyrpAaf = 22;         // VYRP-AAF
constexpr int16_t mtVyrpChargeA = 23;     // VYRP-CHARGE-A
constexpr int16_t mtVyrpBridgeA = 24;     // VYRP-BRIDGE-A
constexpr int16_t mtVyrnOhm = 25;         // VYRN-OHM
constexpr int16_t mtVyrpFreqA = 26;       // VYRP-FREQ-A
constexpr int16_t mtVyrpAccA = 27;        // VYRP-ACC-A
constexpr int16_t mtVyrcScan = 29;        // VYRC-SCAN
constexpr int16_t mtVyrpChargeB = 30;     // VYRP-CHARGE-B
constexpr int16_t mtVyrpBridgeB = 31;     // VYRP-BRIDGE-B
constexpr int16_t mtVyrcBridge = 32;      // VYRC-Bridge
constexpr int16_t mtMvyrV = 33;           // MVYR-V
constexpr int16_t mtVyrpVA = 34;          // VYRP-V-A
constexpr int16_t mtVyrpVB = 35;          // VYRP-V-B

// The filter codes of a VYRP-CHARGE (type 5), whose Filter byte is a code
// rather than an index into its filter names.
constexpr uint8_t fcCharge20kHz = 127;
constexpr uint8_t fcCharge10kHz = 116;
constexpr uint8_t fcCharge5kHz = 99;
constexpr uint8_t fcCharge1kHz = 15;

// Columns, indexed by row (type code + 24). All are built at compile time
// from the one row table of DaqModuleTypes.cpp. Never index them with a code
// that IsValidModuleType refuses; the checked readers below do the check.
template <class T> using TTypeColumn = std::array<T, kModuleTypeRows>;
template <class T, int N> using TTypeColumns = std::array<std::array<T, N>, kModuleTypeRows>;
extern const TTypeColumn<const char*> TypeNames;
extern const TTypeColumn<int32_t> RangeCount;
extern const TTypeColumn<const char*> QuantityText;
extern const TTypeColumn<const char*> ChannelUnitText;
extern const TTypeColumn<const char*> ModuleUnitText;
extern const TTypeColumns<float, kRangeColumns> RangeGain;
extern const TTypeColumns<float, kRangeColumns> RangeOffset;
extern const TTypeColumns<const char*, kRangeColumns> RangeText;
extern const TTypeColumn<int32_t> FilterCount;
extern const TTypeColumns<const char*, kFilterColumns> FilterText;
extern const TTypeColumns<const char*, kFilterColumns> AltFilterText;

// Indexed by the module's CurrentShunt 0..2 and TcType 0..3.
constexpr int kShuntEntries = 3;
constexpr int kTcTypes = 4;
extern const std::array<float, kShuntEntries> ShuntDivider;
extern const std::array<const char*, kShuntEntries> ShuntUnitText;
extern const std::array<const char*, kShuntEntries> ShuntQuantityText;
extern const std::array<const char*, kTcTypes> TcTypeText;

inline bool IsValidModuleType(int type) { return type >= kMinModuleType && type <= kMaxModuleType; }
// Row of a type code, -1 when the code has no row.
inline int ModuleTypeRow(int type) { return IsValidModuleType(type) ? type + 24 : -1; }

// Checked readers. A code without a row, or a column outside the 13 range
// (11 filter) columns -- such as the column -1 that clamping to RangeCount - 1
// gives a type without ranges -- reads as the neutral placeholder: gain 1.0,
// offset 0.0, name "-"; counts 0 and texts "-" for a code without a row.
std::string ModuleTypeName(int type);
int32_t ModuleRangeCount(int type);
int32_t ModuleFilterCount(int type);
std::string ModuleQuantityText(int type);
std::string ModuleChannelUnitText(int type);
std::string ModuleUnitTextOf(int type);
float ModuleRangeGain(int type, int column);
float ModuleRangeOffset(int type, int column);
std::string ModuleRangeText(int type, int column);
// The standard or, when asked, the alternative set (AltFilterText); "-"
// outside the 11 columns. Nothing in the program asks for the alternative
// names: the tuner's UseAlternateDaqFilters is not read.
std::string ModuleFilterText(int type, int column, bool alternative = false);
float ShuntDividerOf(int shunt);           // 1.0 outside 0..2
std::string ShuntUnitTextOf(int shunt);    // "V" outside 0..2
std::string ShuntQuantityTextOf(int shunt); // "U" outside 0..2
std::string TcTypeTextOf(int tcType);      // "K" outside 0..3

// False for the type codes -1, 1, 3 and 25.
bool IsProgrammableType(int type);
// Codes 16 and 17 in a status reply are no module's: the record keeps its
// type.
bool IsRefusedStatusType(int type);

} // namespace kv
