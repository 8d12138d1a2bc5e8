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

// Measure pages 2 to 5 show the scope display.
inline bool IsDisplayPage(int32_t page) { return page >= 2 && page <= 5; }

// A file name without its folder ("\" or "/").
std::string FileNameWithoutFolder(const std::string& name);

struct TCaptionState {
    TMainMode MainMode = TMainMode::Empty;
    int32_t AnalysePage = 0;
    std::string DataFileName;      // the file open for analysis
    bool Storing = false;          // the data set's storing flag
    std::string StoringFileName;   // the data set's file name
    std::string SetupFileName;
};

// "Kestrovan", or with the data file or the setup file after it.
std::string MainCaption(const TCaptionState& s);

} // namespace kv
