#pragma once
// The main window's state without its widgets: the program's files, the
// current driver with the channels it fills, the data sets and which one
// is current, the trigger, the math list, the mode and the pages, the setup
// file and the measure mode's snapshots, the export kind, the remote mode
// and the record road. The window owns one and keeps the widgets and their
// wiring; what follows from the state alone is answered here. It is the
// one holder of that state: the window and its parts ask it, and hear of a
// change of driver, mode, page or data set through the signals below (on
// the main thread, at the moment of the change). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "MathObjects/ScopeMathUnit.h"
#include "app/session/RecordRoad.h"
#include "app/settings/ModeRules.h"
#include "recall/ExportKind.h"

namespace kv {

class TBufferManager;
class TCommonDaq;
class TGData;
class TLiveData;
class TMemoryStream64;
class TScopeData;
class TTrigger;
struct TMainSettings;

// Where the driver selection puts a driver besides the session's live data
// set and trigger: the pool the channels' rings come from, the live-data
// link whose server threads read the driver and the data set (under its
// binding guard), the program's live block size, the settings the drivers
// are made with, and how a driver's message reaches the user.
struct TDriverPlace {
    TBufferManager* Pool = nullptr;
    TLiveData* Link = nullptr;
    int32_t* LiveBlockSize = nullptr;
    const TMainSettings* Settings = nullptr;
    std::function<void(const std::string&)> ShowMessage;
};

// Every channel of Data: 16-bit samples at the full-scale count of its
// group's card. Raises when Data has groups and there is no driver.
void InitChannelFormats(TGData& Data, TCommonDaq* Daq);

class TMainSession : public QObject {
    Q_OBJECT

public:
    TMainSession();
    ~TMainSession() override;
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
    // when the setting names no folder that exists.
    void TakeDataFolder(const std::string& Setting);
    // The data folder, with the trailing "/".
    void SetDataFolder(const std::string& Folder);

    // ---- the data sets, the trigger, the math list ------------------------------
    // The live data set the driver fills and the one a file is read into for
    // analysis (program-wide objects, made once at start; the session does
    // not free them). While the session holds them, the data model, the
    // drivers and the card frames read its current set (CurrentDataSet).
    void SetDataSets(TScopeData* Live, TScopeData* Analysed);
    TScopeData* LiveData() const { return live_; }
    TScopeData* AnalysedData() const { return analysed_; }
    // The current one: the live set but in analyse mode. Changed only by
    // SelectDataSet.
    TScopeData* const& Data = current_;
    // Makes the live or the analysed set current (DataSetChanged, also when
    // it was current already), under the live-data link's binding guard.
    void SelectDataSet(bool Live);
    // The window that listens is going: the live set is current again,
    // without a signal, and the data model reads the set bound before.
    void ReleaseDataSets();
    // The program-wide trigger (its source channel is the first channel of
    // the driver's) and the math list.
    void SetTrigger(TTrigger* Trigger) { trigger_ = Trigger; }
    TTrigger* Trigger() const { return trigger_; }
    void SetMathList(TMathList* List) { mathList_ = List; }
    TMathList* MathList() const { return mathList_; }
    // ---- the driver -----------------------------------------------------------------
    TDriverPlace Place;
    // The one current driver; none when the type has none or it could not
    // be made.
    TCommonDaq* Driver() const { return driver_.get(); }
    // The driver found its hardware and its channels are set up (the card
    // frames are to be built for it).
    bool DriverReady() const { return driverReady_; }
    // Frees the driver with the channels of the live data set (the trigger
    // lets go of its source channel) and makes the one of Type, as the
    // driver selection makes it (none for a type it makes none for), or with
    // AnyType the driver of every type that has one (the network client). A
    // driver that found its hardware gets its channels: the pool's rings,
    // the channel numbers, the sample rate and block size, the trigger's
    // source, the groups' pre- and post-trigger times. DriverGoing comes
    // before anything is freed, DriverChanged when the new driver is in
    // place, also when a step failed (the failure is raised after it); a
    // driver that found its hardware then makes the live set current.
    void ReplaceDriver(int32_t Type, bool AnyType = false);
    // Frees the driver without a signal: the window that listens is going.
    void ReleaseDriver();

    // ---- mode and pages ------------------------------------------------------
    // Read here, changed through the setters (ModeChanged, PageChanged).
    TMainMode MainMode = TMainMode::Empty;
    TMeasurePage MeasurePage = TMeasurePage::None;
    TAnalysePage AnalysePage = TAnalysePage::None;
    void SetMainMode(TMainMode Mode);
    void SetMeasurePage(TMeasurePage Page);
    void SetAnalysePage(TAnalysePage Page);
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

    // ---- sibling mode -----------------------------------------------------------------
    // The sibling product's setup stands in for the channel setup (set once
    // at creation; off where the sibling cannot run).
    bool SiblingMode = false;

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

signals:
    // The main mode changed (to MainMode).
    void ModeChanged();
    // The measure page (Of: TMainMode::Measure) or the analyse page
    // (TMainMode::Analyse) changed.
    void PageChanged(TMainMode Of);
    // A data set was made current (Data).
    void DataSetChanged();
    // The driver goes: nothing may keep a pointer to it, its cards or the
    // channels of the data set.
    void DriverGoing();
    // The current driver was replaced (Driver(), DriverReady()).
    void DriverChanged();

private:
    TScopeData* live_ = nullptr;
    TScopeData* analysed_ = nullptr;
    TScopeData* current_ = nullptr;
    // The data model's binding of the current set before the session's own
    // (put back when the session lets go).
    TScopeData* const* boundBefore_ = nullptr;
    bool bound_ = false;
    // The data model reads the set bound before again.
    void GiveBackBinding();
    TTrigger* trigger_ = nullptr;
    TMathList* mathList_ = nullptr;
    // The channels of a driver that found its hardware.
    void SetUpChannels();
    std::unique_ptr<TCommonDaq> driver_;
    bool driverReady_ = false;
};

} // namespace kv
