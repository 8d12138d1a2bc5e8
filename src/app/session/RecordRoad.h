#pragma once
// The record road without its window: the acquisition state, the flags the
// record road and remote control share, the outcome of the last recording,
// and the steps of a recording that touch only the data file, the data set
// and the driver (opening the file and writing its header streams,
// starting the driver, closing the file or deleting it, undoing a start
// that failed). The main window runs the road around these steps: its
// buttons, timers, dialogs and mode switches. Main thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TCommonDaq;
class TFileNameData;
class TScopeData;
class TStoreEngine;
class TTrigger;

// The acquisition state of the main window.
enum class TAcqState : int32_t { Idle = 0, Setup = 1, Preview = 2, Store = 3 };

// What follows a recording whose end has been handled.
enum class TAfterRecording {
    Measure,   // remote control recorded it, or it was cut short
    Rearm,     // auto-rearm: the next recording
    Analyse,   // the stored file on the analyse page
};

// A card of the driver with an active channel, as the check before a
// recording sees it.
struct TCardMode {
    int32_t SampleRate = 0;
    // Four channels on the card and channel 1 or 3 of its group used.
    bool OddChannelUsed = false;
};

class TRecordRoad {
public:
    TAcqState AcqState = TAcqState::Idle;
    // From the entry into the record mode until its end has been handled
    // (remote control's "REC?" reads it).
    bool Recording = false;
    // Set once the record button's switch has entered the store state;
    // cleared before an auto-rearm, so that it tells whether one started.
    bool RecordStarted = false;
    // The user confirmed the global header for the next recording.
    bool HeaderAnswered = false;
    // Set by remote control's "MEAS": every recording ends in Measure and
    // asks no header questions after it.
    bool RemoteRecord = false;
    // "Never ask again" of the file-exists dialog, until the program ends.
    bool NeverAskOverwrite = false;
    // Mirrors the "Auto rearm" box; the setup file's "GenSet" byte.
    uint8_t AutoRearm = 0;
    // The analyse page reads the data folder's tree again when shown next.
    bool DirRefresh = true;
    // A remote REC is starting the recording: its failure goes to the peer.
    bool RemoteStarting = false;
    // The file the last recording was stored into.
    std::string LastStoredFile;
    // Why the last recording did not start or was cut short; empty when it
    // was stored whole.
    std::string LastRecordFailure;
    // The first error reported while the recording ran.
    std::string RecordError;

    // What the steps ask of the window: the streams of the display frames
    // and the global header in a new file, the storing marks (1 began,
    // 2 ended) and a line of the error log.
    std::function<void(TStoreEngine& Store)> WriteViewStreams;
    std::function<void(uint8_t Kind)> MarkStoring;
    std::function<void(const std::string& Line)> LogError;

    // A recording runs (storing, or its end not handled yet).
    bool Busy() const { return AcqState == TAcqState::Store || Recording; }
    // A mode switch that would leave or disturb the recording is refused,
    // except the road's own (inside a TSwitch).
    bool Refuses() const { return Busy() && switching_ == 0; }
    class TSwitch {
    public:
        explicit TSwitch(TRecordRoad& Road) : road_(Road) { ++road_.switching_; }
        ~TSwitch() { --road_.switching_; }
        TSwitch(const TSwitch&) = delete;
        TSwitch& operator=(const TSwitch&) = delete;

    private:
        TRecordRoad& road_;
    };

    // ---- the start of storing (the store state), in this order --------------
    // The failures of the last recording forgotten; FileName is the data
    // set's name now (a start that fails removes only a file it made).
    void BeginStart(TStoreEngine& Store, const std::string& FileName);
    // The data set in recording mode, the file named (the confirmed name,
    // or a new one from the naming when none was given) and created.
    void OpenStore(TStoreEngine& Store, TScopeData& Data, TFileNameData& Naming);
    // 400 samples per block; every recording group's post-trigger time
    // lengthened to the end of its last block (what the user set comes back
    // when the recording ends); CHSETUP, TRIGGER and the view's streams;
    // flushed.
    void WriteHeaderStreams(TStoreEngine& Store, TScopeData& Data, TTrigger& Trigger);
    // The driver's card threads start on the data set.
    void StartDriver(TCommonDaq& Daq, TScopeData& Data);
    // A start that failed (Why) undone: the driver cleared, no file made by
    // the start left, the data set idle, the state idle, not recording.
    void UndoStart(TStoreEngine& Store, TScopeData& Data, TCommonDaq* Daq, const std::string& Why);

    // ---- the end ----------------------------------------------------------------
    // The recording's end seen: true when it was cut short (a failure of the
    // store engine, a card that did not bring its whole record, or a file
    // name that no longer leads to the file written), with the reason in
    // LastRecordFailure.
    bool TakeEndFailure(TStoreEngine& Store, TScopeData& Data, TCommonDaq* Daq);
    // CHSETUP written again (unless Failure is set already), the file
    // closed, the storing mark, the driver cleared, whatever fails; the
    // first failure is kept in Failure.
    void FinishStore(TStoreEngine& Store, TScopeData& Data, TCommonDaq* Daq, std::exception_ptr& Failure);
    // Abort: the driver cleared, the file closed and deleted, the data set idle.
    void AbortStore(TStoreEngine& Store, TScopeData& Data, TCommonDaq* Daq);
    TAfterRecording AfterRecording(bool Cut) const;

    // The reason of a recording cut short, once per recording: the first
    // error reported during it added; the error log gets a line (File named)
    // unless that error has one already.
    void CutShort(const std::string& Why, const std::string& File);
    // An error reported while a recording runs; the first one is kept.
    void NoteError(const std::string& Message);
    // Why the cards cannot record as set, empty when they can: a card in
    // interlaced mode (above 100 MHz) may use only channels 0 and 2, and the
    // cards run all interlaced or none.
    static std::string CardModeRefusal(const std::vector<TCardMode>& Cards);
    // The file a recording stores into: the store engine's name, else the
    // data set's.
    static std::string RecordFile(const TStoreEngine* Store, const TScopeData* Data);

private:
    // The post-trigger times the user set, back in the groups once the
    // driver is cleared (a group changed since keeps its change).
    void restoreAskedTimes(TScopeData& Data);
    struct TAskedTime {
        int32_t Group;
        float Asked, Covered;
    };
    std::vector<TAskedTime> asked_;
    int32_t switching_ = 0;
    std::string startName_;
    bool startExisted_ = false;
    bool created_ = false;
};

} // namespace kv
