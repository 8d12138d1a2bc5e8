#pragma once
// The analyse page's rules that need no window: the rows and columns of the
// "Settings" tab's channel list, its red range marks, the trigger cursors
// of an opened file and the file's trigger time text.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace kv {

class TGData;

constexpr int kSetupColumns = 9;
// Width shares of the nine columns; they add up to 30.
constexpr std::array<int, kSetupColumns> kSetupColumnShares = {2, 6, 6, 4, 2, 2, 4, 2, 2};
// 0 left, 1 right, 2 centre.
constexpr std::array<int, kSetupColumns> kSetupColumnAlign = {0, 0, 0, 1, 2, 2, 0, 2, 2};
extern const char* const kSetupColumnCaptions[kSetupColumns];

struct TSetupListRow {
    std::string Caption;                        // column 0
    std::array<std::string, kSetupColumns - 1> Sub;   // columns 1..8
    uint32_t Color = 0;                         // the channel's colour (0x00BBGGRR)
    bool MinRed = false;                        // the channel reached its range
    bool MaxRed = false;
};

// One row per used channel of the data set.
std::vector<TSetupListRow> SetupListRows(TGData& data);
// |(end - value) / (upper - lower)| below 0.01; false for an empty range.
bool ReachedRangeEnd(double lower, double upper, double value, bool atLower);
// Column widths for the list's client width: W = width - 20, W x share / 30
// rounded.
std::array<int32_t, kSetupColumns> SetupColumnWidths(int32_t clientWidth);
// The text area of a column: X1 the sum of the widths before it plus 4, X2
// that sum plus the column's width.
void ColumnX1X2(const std::array<int32_t, kSetupColumns>& widths, int32_t column, int32_t& x1, int32_t& x2);
// The two cursors (1/100000 of the axis) around the trigger instant of an
// axis from t0 to t1.
void TriggerCursors(double t0, double t1, double& c1, double& c2);
// "Unknown" for a start time of 0, else date and time.
std::string TriggerTimeText(TDateTime start);

} // namespace kv
