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

} // namespace kv
