#pragma once
// The rules of the tuner that need no window: defaults that depend on other
// keys, the character-set table, the lists the window offers, and the memory
// defaults shared by loading and the reset button.
#include <array>
#include <cstdint>
#include <string>

namespace kv::marlowin {

// The file the tuner edits, in the folder of its executable.
std::string IniPathIn(const std::string& folder);

// Default sample rate for the card family named by [Hardware] DaqType.
int32_t DefaultSampleRate(int32_t daqType);

int32_t PullInto(int32_t value, int32_t lo, int32_t hi);

// A whole number as the user typed it (decimal, or hex with "$" / "0x").
bool ParseWhole(const std::string& text, int32_t& value);

struct TCharSetEntry {
    const char* text;
    int32_t code;   // the Windows character-set number
};
extern const std::array<TCharSetEntry, 7> CharSets;
// The list position for a stored code; a code not in the table gives 0.
int CharSetEntryOfCode(int32_t code);
// The code to store for a list position; no selection gives 1 (DEFAULT).
int32_t CharSetCodeOfEntry(int entry);

extern const std::array<int32_t, 25> CanBaudRates;

// One text field of the memory page: control name, [section] key, default.
struct TMemoryField {
    const char* control;
    const char* section;
    const char* key;
    const char* def;
};
// The grid's direct column, then its freeze column, then IBEdit and RBEdit:
// the order in which they are loaded and written.
extern const std::array<TMemoryField, 20> MemoryGrid;
// Written after the other parsed sizes: the scope and FFT sizes.
extern const std::array<TMemoryField, 3> ScopeSizes;
constexpr int32_t kVideoMemoryDefault = 64;

} // namespace kv::marlowin
