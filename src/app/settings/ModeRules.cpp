/*
 * Builds the main window's caption from a snapshot of its state, showing file names without their
 * folders.
 */
#include "app/settings/ModeRules.h"

#include "Objects/StringUnit.h"

namespace kv {

std::string FileNameWithoutFolder(const std::string& name)
{
    const size_t k = name.find_last_of("/\\");
    return k == std::string::npos ? name : name.substr(k + 1);
}

// The first match wins: a data file on an analyse page past DataFiles hides a running recording,
// which in turn hides the setup name.
std::string MainCaption(const TCaptionState& s)
{
    const std::string product = "Kestrovan";
    if (s.MainMode == TMainMode::Analyse && s.AnalysePage > TAnalysePage::DataFiles)
        return product + " - " + MsgStrings().GetMsg("Datafile") + ": " + FileNameWithoutFolder(s.DataFileName);
    if (s.Storing)
        return product + " - " + MsgStrings().GetMsg("Datafile") + ": " + FileNameWithoutFolder(s.StoringFileName);
    if (s.SetupFileName.empty() || s.MainMode == TMainMode::Analyse) return product;
    return product + " - " + MsgStrings().GetMsg("Setup") + ": " + FileNameWithoutFolder(s.SetupFileName);
}

} // namespace kv
