#pragma once
// The main window's small rules that need no window: which measure pages
// are display pages and what the window caption says.
#include <cstdint>
#include <string>

namespace kv {

// Measure pages 2 to 5 show the scope display.
inline bool IsDisplayPage(int32_t page) { return page >= 2 && page <= 5; }

// A file name without its folder ("\" or "/").
std::string FileNameWithoutFolder(const std::string& name);

struct TCaptionState {
    int32_t MainMode = 0;
    int32_t AnalysePage = 0;
    std::string DataFileName;      // the file open for analysis
    bool Storing = false;          // the data set's storing flag
    std::string StoringFileName;   // the data set's file name
    std::string SetupFileName;
};

// "Kestrovan", or with the data file or the setup file after it.
std::string MainCaption(const TCaptionState& s);

} // namespace kv
