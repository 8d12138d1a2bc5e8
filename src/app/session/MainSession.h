#pragma once
// The main window's state without its widgets: the program's files, the
// mode and the pages, the setup file and the measure mode's snapshots, the
// export kind, the remote mode and the record road. The window owns one and keeps the widgets and
// their wiring; what follows from the state alone is answered here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/session/RecordRoad.h"
#include "app/settings/ModeRules.h"
#include "recall/ExportKind.h"

namespace kv {

class TMemoryStream64;

class TMainSession {
public:
    TMainSession();
    ~TMainSession();
    TMainSession(const TMainSession&) = delete;
    TMainSession& operator=(const TMainSession&) = delete;

    // ---- the program's files -----------------------------------------------------
    std::string ProgramFolder;        // no trailing "/"
    std::vector<std::string> StartArgs;   // the command line after the program name
    std::string IniFileName;          // Setup.ini or the "/I" file
    std::string SiblingIniFileName;   // Setup6.ini
    std::string StartSetupName;       // "/S" file
    int32_t CommandLinePort = -1;     // "/P" port; -1 none
    std::string DataDir;              // ends with "/"
    std::string LogFileName;          // the value log
    // Said once at start (on stderr), before the settings are read.
    std::vector<std::string> StartNotes;

    // The settings files from the program folder and the command line
    // (StartArgs); a "/P" that is no port is noted.
    void TakeCommandLine();
    // Why the settings file that is there cannot be read as one (the
    // defaults hold); empty when it can, or when there is none.
    std::string SettingsFileProblem() const;
    // The program folder's Data, Setups, Scripts and Backgrounds folders.
    void MakeProgramFolders() const;
    // The data folder of the "DataDir" setting: the program folder's Data
    // when the setting names no folder, or one that cannot hold files (the
    // returned report says so; empty otherwise).
    std::string TakeDataFolder(const std::string& Setting);
    // The data folder, with the trailing "/".
    void SetDataFolder(const std::string& Folder);

    // ---- mode and pages ------------------------------------------------------
    TMainMode MainMode = TMainMode::Empty;
    TMeasurePage MeasurePage = TMeasurePage::None;
    TAnalysePage AnalysePage = TAnalysePage::None;
    // The display-frame set shown (-1 none).
    int32_t ScreenIndex = -1;
    // The channel setup may be changed (set when the channel page opens).
    bool SetupEditable = true;
    // Cleared when the record mode is left.
    bool HeaderFilled = false;
    // The measure log runs.
    bool Logging = false;

    // ---- setup file and snapshots ------------------------------------------------
    std::string SetupFileName;
    // The global header as last confirmed (also the measure mode's
    // snapshot of it), the trigger and the current display frame as the
    // measure mode left them, and the setup at the first activation.
    std::unique_ptr<TMemoryStream64> HeaderSnapshot;
    std::unique_ptr<TMemoryStream64> TriggerSnapshot;
    std::unique_ptr<TMemoryStream64> FrameSnapshot;
    std::unique_ptr<TMemoryStream64> SetupSnapshot;

    // ---- export and remote control ----------------------------------------------
    TExportKind ExportKind = TExportKind::FlexPro;   // of the export page
    // Remote control has the window (its storing settings are folded away).
    bool RemoteMode = false;

    TRecordRoad Road;

    // ---- rules ------------------------------------------------------------------------
    // A switch to Mode changes something: another mode, or the record mode,
    // which is always entered again.
    bool SwitchChanges(TMainMode Mode) const { return Mode != MainMode || Mode == TMainMode::Record; }
    // The page of the mode as its button's Tag (the measure page in measure
    // mode, the analyse page in analyse mode), 0 in the others.
    int32_t ModePage() const;
    // The page button of that Tag is down: it is the mode's page (the
    // channels button, Tag 1, stands for the channel table in analyse mode).
    bool PageButtonDown(int32_t ButtonTag) const;
};

} // namespace kv
