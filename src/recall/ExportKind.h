#pragma once
// The kinds of export of the Analyse mode's export page: the Tag of the
// page's kind buttons and the mode the recall frame exports in. No widgets:
// the main window's session keeps the kind chosen.
#include <cstdint>

namespace kv {

enum class TExportKind : int32_t {
    FlexPro = 0,     // post-processing in FlexPro through a template
    Excel = 1,       // post-processing in Excel through a template
    File = 2,        // a file of one of the export file types
    Clipboard = 3,
};

// FlexPro and Excel run a template; the page's template panel is theirs.
inline bool RunsTemplate(TExportKind Kind) { return Kind == TExportKind::FlexPro || Kind == TExportKind::Excel; }

} // namespace kv
