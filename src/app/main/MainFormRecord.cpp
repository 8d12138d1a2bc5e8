// The acquisition state machine and the record road: Record, the storing
// poll, Abort, Measure and Analyse (the storing page around it is in
// MainFormStoring.cpp).
#include <QApplication>
#include <QMessageBox>

#include <cstring>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "recall/FileExistsUnit.h"
#include "recall/FileNameData.h"

namespace kv {
namespace {

// The text of the exception being handled.
std::string CurrentErrorText()
{
    // The bare throw brings back the exception in flight so that its type can be matched. It works
    // only inside a catch block, as in StartRecordingState; with no exception being handled, it
    // would end the program through std::terminate.
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace

// ---- binding ------------------------------------------------------------------

void TMainForm::ConnectRecordRoad()
{
    EnableButton(ui_.RecordToolButton, true);
    EnableButton(ui_.AnalyseToolButton, true);
    SetupScreen->ConnectStoringSettings();
    ui_.AbortButton->setEnabled(true);
    ui_.GHDesignItem->setEnabled(true);
    TRecordRoad& road = Session.Road;
    // The road calls back into the window for the streams that only the window can write. Only the
    // first display set goes into D_SCOPE. The global header is written here unless the user is to
    // be asked at the end; in that case FinishStoring writes it after the dialog.
    road.WriteViewStreams = [this](TStoreEngine& store) {
        if (!DisplayFramesList.empty()) DisplayFramesList.front()->WriteToStream(*store.GetStoreStream("D_SCOPE"));
        if (!GlobalHeaderData->General.AskAtEnd) GlobalHeaderData->StoreToStream(store.GetStoreStream("GLHEADER"));
    };
    road.MarkStoring = [this](uint8_t kind) { MarkStoring(kind); };
    road.LogError = [this](const std::string& line) { LogError(line); };
    // This object is the receiver context of the connections below. Replacing it deletes the
    // previous one, and Qt drops the connections bound to that, so binding a second time does not
    // run a handler twice per click.
    RoadContext = std::make_unique<QObject>();
    QObject* ctx = RoadContext.get();
    // Whatever was connected from this button to the window itself is taken off first, or one
    // click would run both the old handler and the new one. The new connection belongs to the
    // context object, so this line does not touch it.
    disconnect(ui_.MeasureToolButton, &QToolButton::clicked, this, nullptr);
    connect(ui_.MeasureToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { MeasureToolButtonClick(ui_.MeasureToolButton); });
        ShowPageButtons();
    });
    connect(ui_.RecordToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { RecordToolButtonClick(ui_.RecordToolButton); });
        ShowPageButtons();
    });
    connect(ui_.AnalyseToolButton, &QToolButton::clicked, ctx, [this] {
        Safe([&] { AnalyseToolButtonClick(ui_.AnalyseToolButton); });
        ShowPageButtons();
    });
    connect(ui_.AbortButton, &QPushButton::clicked, ctx, [this] { Safe([&] { AbortButtonClick(); }); });
    connect(ui_.GetDataTimer, &QTimer::timeout, ctx, [this] { Safe([&] { GetDataTimerTimer(); }); });
    connect(ui_.GHDesignItem, &QAction::triggered, ctx, [this] { Safe([&] { GHDesignItemClick(); }); });
    Analyse->ConnectAnalysePage();
}

// ---- the state machine -----------------------------------------------------------

void TMainForm::SetAcqState(TAcqState newState)
{
    // Asking for the state already held does nothing, neither its exit nor its entry steps. Code
    // that wants an entry to run again has to pass through another state first, as the rearm does
    // with Idle.
    if (newState == Session.Road.AcqState) return;
    // The old state is left before the new one is entered. Store has no exit step here: the poll,
    // the abort and the program exit each close the recording themselves.
    switch (Session.Road.AcqState) {
    case TAcqState::Setup:
        if (Session.SiblingMode)
            Sibling->SiblingLeaveSetup();
        else
            SetupScreen->CloseSetup();
        break;
    case TAcqState::Preview: ControllerThread->StopTest(); break;
    default: break;
    }
    // Set before the entry steps, so code they call, and events handled by processEvents below,
    // already see the new state.
    Session.Road.AcqState = newState;
    switch (newState) {
    case TAcqState::Setup:
        Session.Data->Mode = dmIdle;
        for (TCardSetupFrame* f : CardSetupFrames) f->Initiate();
        ui_.SysTimePanel->setText(QString());
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        QApplication::processEvents();
        ui_.SetupFrame1->update();
        if (Session.SiblingMode) {
            Sibling->SiblingEnterSetup();
            // In sibling mode the sibling runs the setup, so the driver's change flag and the
            // window's own setup screen are left alone.
            break;
        }
        if (TCommonDaq* daq = Session.Driver()) daq->SetupChanged = 0;
        SetupScreen->SetupFrameInitiate();
        break;
    case TAcqState::Preview: {
        if (TCommonDaq* daq = Session.Driver()) daq->DataSet = Session.Data;
        // Old samples are wiped so that the preview does not begin with the trace of an earlier
        // run. A channel may have no buffer or no raw block yet, hence both tests before the
        // memset.
        for (TChannelData* ch : Session.Data->Channels) {
            ch->ValidCount = 0;
            if (ch->Buffer && ch->Buffer->RawBlock) std::memset(ch->Buffer->RawBlock, 0, size_t(ch->Buffer->Bytes));
        }
        Commands->SamplingTypeComboBoxChange();
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        if (TScopeGraph* g = ActiveScope(CurrentFrame)) {
            g->Zoom = 1;
            Commands->ShowZoomFactor(false);
        }
        Commands->ShowLiveBlockSize();
        Session.Data->DisplayBlocked = 0;
        SetDisplayChannels();
        LockActiveModules(true);
        // -1 stands for the active block; any other value would show a block of the history.
        kv::GlobalCalcArray->ReviewIndex = -1;
        Commands->UpdateTimeAxis();
        // Started only after the data set, rate lists, zoom, display channels and time axis are in
        // place, because from here on the controller thread is at work.
        ControllerThread->StartTest();
        ui_.TrigSetupFrame1->Initiate();
        Math->InitiateMeasureFrame();
        break;
    }
    case TAcqState::Store: StartRecordingState(); break;
    default: break;
    }
}

// Entry step of the Store state. Everything after BeginStart sits in one try block, so a failure
// at any step, from a missing driver to the driver's own start, ends in the same undo. An ordinary
// failure is therefore not thrown on to the caller, which has to look at the acquisition state
// instead.
void TMainForm::StartRecordingState()
{
    TRecordRoad& road = Session.Road;
    TStoreEngine& store = *GlobalStoreEngine;
    road.BeginStart(store, Session.Data->FileName);
    try {
        if (!Session.Driver()) throw Exception("No acquisition driver");
        Session.Data->UpdateUsedChannels(false);
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame); f && f->Fresh) f->Initiate();
        // The folder has to be set before OpenStore, which is given this naming object.
        GlobalFileNameData->Folder = SetupScreen->StoringFolder();
        road.OpenStore(store, *Session.Data, *GlobalFileNameData);
        LockRecordActions(true);
        EnableButton(ui_.MeasureToolButton, false);
        EnableButton(ui_.RecordToolButton, false);
        EnableButton(ui_.AnalyseToolButton, false);
        // The header streams are written into the open store before the driver starts, and the
        // poll timer starts only once the driver has been started.
        road.WriteHeaderStreams(store, *Session.Data, *Session.Trigger());
        road.StartDriver(*Session.Driver(), *Session.Data);
        ShowStoringState();
        ui_.GetDataTimer->start();
        MarkStoring(1);
    } catch (...) {
        // The start is undone: no half-made file, nothing left set, and the
        // error told once.
        ui_.GetDataTimer->stop();
        // The error text must be fetched here, while the exception is still being handled. The
        // messages below take their text from LastRecordFailure.
        road.UndoStart(store, *Session.Data, Session.Driver(), CurrentErrorText());
        LockRecordActions(false);
        EnableButton(ui_.MeasureToolButton, true);
        EnableButton(ui_.RecordToolButton, true);
        EnableButton(ui_.AnalyseToolButton, true);
        {
            // The inner block ends this guard's life before the failure is told, so a message box
            // with its own event loop does not run under it.
            TRecordRoad::TSwitch own(road);
            SetDown(ui_.MeasureToolButton, true);
            ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
        }
        // Told once the window is back on the channel page; a remote REC
        // answers it to its peer instead (a box would hold the reply).
        if (road.RemoteStarting) {
            AppExceptionHandler(Exception(road.LastRecordFailure));
        } else {
            TellFailure("The recording cannot start: " + road.LastRecordFailure, false);
        }
    }
}

void TMainForm::LockRecordActions(bool lock)
{
    if (lock) {
        // What would leave or disturb the recording: the setup and system
        // commands. Exit stays: closing is refused with its own message.
        RecordLockedActions.clear();
        std::vector<QAction*> all = {ui_.NewsetupItem, ui_.LoadsetupMenuItem};
        for (QAction* a : ui_.RecentMenus) all.push_back(a);
        for (QAction* a : ui_.SystemPopupMenu->actions())
            if (!a->isSeparator()) all.push_back(a);
        for (QAction* a : all)
            if (a && a->isEnabled()) {
                a->setEnabled(false);
                RecordLockedActions.push_back(a);
            }
        return;
    }
    for (QAction* a : RecordLockedActions) a->setEnabled(true);
    RecordLockedActions.clear();
}

void TMainForm::ShowStoringState()
{
    // An empty line for the card state leaves the panel's previous text standing.
    const std::string text = CardStateLine(GetDriverState());
    if (!text.empty()) ui_.StoringInfoPanel->setText(QString::fromStdString(text + " "));
}

bool TMainForm::RecordingEnded()
{
    // Without a driver the answer is no, so the poll would go on rather than take a missing driver
    // for a finished recording.
    TCommonDaq* daq = Session.Driver();
    return daq && daq->RecordingFinished();
}

// Closes the recording, optionally after the header dialog. An exception from the dialog or from
// writing the header is kept and not thrown at once, because FinishStore must run in either case
// to end the store. Only afterwards is the error reported and the recording marked as cut short. A
// remote recording skips the dialog, as does the program exit, which passes false.
void TMainForm::FinishStoring(bool withHeaderDialog)
{
    TStoreEngine& store = *GlobalStoreEngine;
    std::exception_ptr failure;
    try {
        if (withHeaderDialog && GlobalHeaderData->General.AskAtEnd && !Session.Road.RemoteRecord) {
            if (Analyse->ShowGlobalHeaderDialog(true, true)) {
                if (TVirtualStream64* s = store.GetStoreStream("GLHEADER")) {
                    // The header is written from the start of its stream, replacing what stands
                    // there instead of being appended to it.
                    s->SetPosition(0);
                    GlobalHeaderData->StoreToStream(s);
                    s->FlushEntry();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Session.Road.FinishStore(store, *Session.Data, Session.Driver(), failure);
    if (failure) {
        RunUncaught([&] { std::rethrow_exception(failure); });
        RecordCutShort("Recording failed");
    }
}

void TMainForm::RecordCutShort(const std::string& why)
{
    Session.Road.CutShort(why, TRecordRoad::RecordFile(GlobalStoreEngine, Session.Data));
}

void TMainForm::RecordingDone()
{
    Session.Road.Recording = false;
    LockRecordActions(false);
}

// ---- the tool buttons ------------------------------------------------------------

// The used channels, counted again; with none the user is told and taken
// to the channel page.
bool TMainForm::NoChannelUsed()
{
    Session.Data->UpdateUsedChannels(false);
    if (Session.Data->UsedChannels.Count() > 0) return false;
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QString::fromStdString(MsgStrings().GetMsg("NoChannelSelected")));
    Session.SetMeasurePage(TMeasurePage::None);
    ChangeMeasureMenu(TMeasurePage::ChannelSetup);
    return true;
}


// Leads from the checks and dialogs to the Store state. Each refusal returns before the change to
// Record mode and leaves RecordStarted as it was, so a caller that reads the flag afterwards must
// clear it first, as GetDataTimerTimer does.
void TMainForm::RecordToolButtonClick(QObject* sender)
{
    if (!CheckCardSettings()) return;
    ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
    if (NoChannelUsed()) return;
    GlobalFileNameData->Folder = SetupScreen->StoringFolder();
    const std::string name = GlobalFileNameData->MakeFileName();
    // The data set, the store engine and the global header each keep the name for themselves, so
    // all three get it before the dialogs open.
    Session.Data->FileName = name;
    GlobalStoreEngine->FileName = name;
    GlobalHeaderData->DataFileName = name;
    bool skipCheck = false;
    if (GlobalHeaderData->General.AskAtStart) {
        skipCheck = !Session.Road.HeaderAnswered;
        if (!Analyse->ShowGlobalHeaderDialog(false, false)) {
            ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
            return;
        }
    }
    if (PathExists(Session.Data->FileName) && !Session.Road.NeverAskOverwrite && !skipCheck) {
        std::unique_ptr<TFileExistsForm> own;
        // The shared dialog is used if there is one. Otherwise a temporary one is made, which the
        // unique_ptr deletes when this block is left.
        TFileExistsForm* dlg = FileExistsForm;
        if (!dlg) {
            own = std::make_unique<TFileExistsForm>(this);
            own->ProgramFolder = Session.ProgramFolder;
            dlg = own.get();
        }
        dlg->SetDataSet(Session.Data);
        // A function set in ExecFileExistsDialog takes the place of the modal dialog and must
        // return a QDialog result code.
        const int result = ui_.ExecFileExistsDialog ? ui_.ExecFileExistsDialog(*dlg) : dlg->exec();
        if (result != QDialog::Accepted) {
            ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
            return;
        }
        // Taken over only after the dialog was accepted, so ticking the box and then cancelling
        // changes nothing.
        Session.Road.NeverAskOverwrite = dlg->AlwaysOverwriteCheckBox->isChecked();
        // The dialog was given the data set and may have put another name into it. The name is
        // therefore read back from there, not from the local variable.
        GlobalStoreEngine->FileName = Session.Data->FileName;
        GlobalFileNameData->FixedName = Session.Data->FileName;
    }
    ChangeMainMenu(sender, TMainMode::Record);
    // A failed start is undone inside StartRecordingState and not thrown to here, so success is
    // read from the acquisition state.
    Session.Road.RecordStarted = Session.Road.AcqState == TAcqState::Store;
}

void TMainForm::GetDataTimerTimer()
{
    // There may be fewer frames than groups, and a frame may be null, so the loop is bound by both
    // counts and tests each entry.
    for (int i = 0; i < Session.Data->Groups.Count() && i < int(CardAcqFrames.size()); ++i)
        if (CardAcqFrames[size_t(i)]) CardAcqFrames[size_t(i)]->UpdateInfo();
    ShowStoringState();
    if (!RecordingEnded()) return;
    TRecordRoad& road = Session.Road;
    TRecordRoad::TSwitch own(road);
    EnableButton(ui_.MeasureToolButton, true);
    EnableButton(ui_.RecordToolButton, true);
    EnableButton(ui_.AnalyseToolButton, true);
    ui_.RecordToolButton->setText(QStringLiteral("Rearm"));
    // Stopped before FinishStoring, whose header dialog runs an event loop that would otherwise
    // deliver further ticks into this method. It also has to come before a rearm, which starts the
    // same timer again.
    ui_.GetDataTimer->stop();
    // A record cut short is not shown as if it were whole, and no rearm
    // runs into the same wall.
    const bool cut = road.TakeEndFailure(*GlobalStoreEngine, *Session.Data, Session.Driver());
    FinishStoring(true);
    const TAfterRecording next = road.AfterRecording(cut);
    if (next == TAfterRecording::Measure) {
        if (cut) road.DirRefresh = true;   // the cut file is listed all the same
        SetDown(ui_.MeasureToolButton, true);
        ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
    } else {
        // Cleared first because a rearm that the user cancels returns without touching the flag.
        // If it is still false below, no new recording runs and the stored file is opened for
        // analysis instead.
        road.RecordStarted = false;
        if (next == TAfterRecording::Rearm) {
            road.DirRefresh = true;
            // SetAcqState ignores a state it is already in. Going through Idle lets the next
            // change to Store run StartRecordingState again.
            SetAcqState(TAcqState::Idle);
            RecordToolButtonClick(ui_.RecordToolButton);
        }
        if (!road.RecordStarted) {
            road.DirRefresh = true;
            ChangeMainMenu(ui_.AnalyseToolButton, TMainMode::Analyse);
            Session.SetAnalysePage(TAnalysePage::None);
            // The file just stored, also when a rearm chose another name
            // and was then cancelled.
            Analyse->OpenForAnalysis(road.LastStoredFile);
            Commands->UpdateTimeAxis();
            SetScreenClick(ui_.CursorsToolButton->property("Tag").toInt());
            SetCaption();
        }
    }
    // A rearmed recording keeps its flag.
    if (road.AcqState != TAcqState::Store) RecordingDone();
    // Last, when remote control already sees the end: the box's own event
    // loop answers its RECF meanwhile.
    if (cut)
        TellFailure("The recording was cut short: " + road.LastRecordFailure + "\n\nThe file " + road.LastStoredFile +
                        " is closed and keeps every block stored before.",
                    true);
}

void TMainForm::AbortButtonClick()
{
    // Noted before the store is aborted, and only while a recording is busy, so pressing the
    // button at another time records no failure.
    if (RecordingBusy()) RecordCutShort("Recording aborted");
    TRecordRoad::TSwitch own(Session.Road);
    EnableButton(ui_.MeasureToolButton, true);
    EnableButton(ui_.RecordToolButton, true);
    EnableButton(ui_.AnalyseToolButton, true);
    // The timer is stopped before the events are processed; otherwise a tick that is due could
    // finish the same recording in the middle of the abort.
    ui_.GetDataTimer->stop();
    QApplication::processEvents();
    Session.Road.AbortStore(*GlobalStoreEngine, *Session.Data, Session.Driver());
    Session.SetMainMode(TMainMode::Empty);
    Session.SetMeasurePage(TMeasurePage::None);
    ui_.StoringInfoPanel->setText(QStringLiteral("Stopped "));
    ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure);
    SetupMenu();
    SetCaption();
    RecordingDone();
}

void TMainForm::EndRecordingForExit()
{
    if (!RecordingBusy()) return;
    RecordCutShort("Recording ended because the program was closed");
    TRecordRoad::TSwitch own(Session.Road);
    ui_.GetDataTimer->stop();
    // The threads end first; what was stored stays, in a closed file.
    FinishStoring(false);
    Session.Data->Mode = dmIdle;
    // Assigned directly and not through SetAcqState, since the program is closing and no exit or
    // entry steps of a state are wanted.
    Session.Road.AcqState = TAcqState::Idle;
    RecordingDone();
}

void TMainForm::AnalyseToolButtonClick(QObject* sender)
{
    HourGlass hourglass;
    // Taken before the browser's worker starts: it names its files in the
    // same reader.
    const std::string file = LoadEngine2->FileName;
    ChangeMainMenu(sender, TMainMode::Analyse);
    Session.SetAnalysePage(TAnalysePage::None);
    ChangeAnalyseMenu(TAnalysePage::DataFiles);
    if (!file.empty()) {
        // Both kinds of separator count, and the last one stays with the folder: "C:/data/a.dat"
        // has it at index 7, so substr(0, 8) gives "C:/data/". A name without a separator expands
        // no folder but is still selected in the browser.
        const size_t slash = file.find_last_of("/\\");
        if (slash != std::string::npos) Analyse->ExpandFolder(file.substr(0, slash + 1));
        Analyse->SelectBrowserItem(FileNameWithoutFolder(file));
    }
    ShowButton(ui_.RecordToolButton, false);
}

void TMainForm::MeasureToolButtonClick(QObject* sender)
{
    HourGlass hourglass;
    ChangeMainMenu(sender, TMainMode::Measure);
}

} // namespace kv
