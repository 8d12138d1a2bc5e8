#pragma once
// The main window's list of math channels without its window: creating,
// editing, deleting and showing channels, computing them once per live
// record, logging their values, the trend series drawn from their
// histories, and the "MsrMth" block of setup files.
#include <cstdint>
#include <string>
#include <vector>

#include "MathObjects/ScopeMathUnit.h"
#include "app/commands/ValueLogUnit.h"

namespace kv {

class TGData;
class TStream64;

// One graph of the trend diagram: its colour and its points (X the point
// number, Y the value in per cent of the channel's scale).
struct TTrendSeries {
    int32_t Color = 0;
    std::vector<double> X, Y;
};

class TMathListModel {
public:
    static constexpr int32_t kMaxItems = 64;

    TMathListModel(TMathList& list, int32_t& counter);

    TMathList& List;
    int32_t& Counter;
    // The channel shown in the math setup frames.
    TScopeCalc* Edited = nullptr;
    TValueLog Log;
    bool Logging() const { return Log.Logging(); }

    // A new measurement (1) or formula (2) at the end of the list, with the
    // next identity and the colour of its position; it becomes the edited
    // channel. Any other kind creates nothing (null). A full list (64)
    // raises EListError before anything is created.
    TScopeCalc* NewMathItem(uint8_t kind);
    // "New": refused (EListError) while logging, then NewMathItem.
    TScopeCalc* AddItem(uint8_t kind);
    // The channel "Edit" opens, or null while logging or outside the list.
    TScopeCalc* EditItem(int32_t index);
    // Removes the channel at index; refused (false) with fewer than two
    // channels, while logging or outside the list. The formulas are compiled
    // again and the last channel becomes the edited one.
    bool DeleteItem(int32_t index);
    // Toggles Shown; refused (false) while logging or outside the list.
    bool ToggleShown(int32_t index);
    // Every channel's history cleared ("Ok" of the setup frames).
    void ClearHistories();
    // Ends logging, empties the list and creates one measurement.
    void ResetMathList();
    // Prepare and ClearHistory of every channel (before each start).
    void PrepareMathItems();
    // The new-data step: in live mode (data set Mode 1) every channel in
    // list order, then the log line while logging. False outside live mode.
    // A failed log write ends logging and passes its error on.
    bool Calculate(const TGData* data);

    // Logging on: the log file opened first; raises what TValueLog raises.
    void StartLogging();
    void StopLogging() { Log.Stop(); }

    // The trend of every shown channel with a scale (ScaleMax > ScaleMin)
    // and values, over the last xMax + 1 values; one value gives two points.
    std::vector<TTrendSeries> TrendSeries(double xMax) const;
    // The trend window's steps: doubled below 6400, halved above 80;
    // otherwise unchanged.
    static double TrendXDoubled(double x) { return x < 6400.0 ? x * 2 : x; }
    static double TrendXHalved(double x) { return x > 80.0 ? x / 2 : x; }

    // "MsrMth": version 1, the count, then per channel its ItemType and its
    // "ScpMth" record. Reading builds the new list apart and takes it only
    // when the block is whole; measurements are connected to the channel of
    // live at the stored index (none when it has no such channel). Raises
    // EReadError for a damaged or unknown block (the list stays as it was);
    // a block without channels gives one new measurement.
    void WriteMsrMth(TStream64& s) const;
    void ReadMsrMth(TStream64* s, TGData* live);

private:
    int32_t colourFor(size_t position) const;
};

} // namespace kv

namespace kv {

class TCanvas;
struct TRect;

// One row of the owner-drawn math list (height kMathItemHeight): the shown
// box, the colour box, name, unit and value; below, the value's bar on the
// channel's scale, or "Formula not valid.".
constexpr int kMathItemHeight = 30;
void PaintMathListItem(TCanvas& c, const TRect& r, const TScopeCalc& item, bool selected);
// The row's title, name + " [" + unit + "]", within width pixels of the
// canvas' font: where it does not fit, the name is shortened with "…" and
// the unit kept, so the title never runs under the value beside it.
std::string MathRowTitle(TCanvas& c, const std::string& name, const std::string& unit, int width);

// The shown box takes the first 20 pixels of a row.
constexpr int kMathShownBoxWidth = 20;

} // namespace kv
