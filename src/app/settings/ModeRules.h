#pragma once
// The main window's small rules that need no window: its modes, which
// measure pages are display pages and what the window caption says.
#include <cstdint>
#include <string>

namespace kv {

// The main window's mode. The number is the Tag of the mode's tool button
// (Measure 1, Record 2, Analyse 10); senders that leave every mode (the
// System menu's items, remote control) carry 0.
enum class TMainMode : int32_t { Empty = 0, Measure = 1, Record = 2, Analyse = 10 };

// The pages of the measure and the analyse mode; None while the mode shows
// none. The number is the Tag of the page's tool button (Channels 1, the
// screen buttons 2 to 5, Print 10, Export 11), except that the Channels
// button opens the channel table (12) in analyse mode. The analyse mode
// keeps any other number a button gives it, with nothing of its own shown.
enum class TMeasurePage : int32_t { None = 0, ChannelSetup = 1, Scaling = 2, Trigger = 3, Cursors = 4, Measure = 5 };
enum class TAnalysePage : int32_t {
    None = 0,
    DataFiles = 1,
    Scaling = 2,
    Cursors = 4,
    Measure = 5,
    Print = 10,
    Export = 11,
    ChannelTable = 12,
};

// Measure pages Scaling to Measure show the scope display.
inline bool IsDisplayPage(TMeasurePage page) { return page >= TMeasurePage::Scaling && page <= TMeasurePage::Measure; }

// A file name without its folder ("\" or "/").
std::string FileNameWithoutFolder(const std::string& name);

struct TCaptionState {
    TMainMode MainMode = TMainMode::Empty;
    TAnalysePage AnalysePage = TAnalysePage::None;
    std::string DataFileName;      // the file open for analysis
    bool Storing = false;          // the data set's storing flag
    std::string StoringFileName;   // the data set's file name
    std::string SetupFileName;
};

// "Kestrovan", or with the data file or the setup file after it.
std::string MainCaption(const TCaptionState& s);

} // namespace kv
