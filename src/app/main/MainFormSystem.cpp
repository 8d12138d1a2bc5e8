// Display channels, keyboard short cuts, the System menu, the module front
// panels, closing the window and the application's exception handler.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "DaqObjects/CommonDaq.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/FlexProComm.h"
#include "ExportObjects/LoadEngine.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormModuleForms.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ProgramPlaces.h"
#include "graphs/GraphWidget.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/ComPortSetupForm.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "modules/records/StringsTarget.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

void TMainForm::SetActiveDisplay(TVisualControl* graph)
{
    Guarded("MainForm.SetActiveDisplay", [&] {
        if (!CurrentFrame) return;
        // A null graph, or a running tick, skips the repaint of the graphs; the overview and the
        // channel marks are still brought up to date.
        if (!IsTickRunning() && graph)
            for (TVisualControl* g : CurrentFrame->Graphs) g->Paint();
        if (OverviewVisible()) Overview->Paint();
        Commands->MarkDisplayedChannels(graph);
    });
}

void TMainForm::SetDisplayChannels()
{
    Guarded("MainForm.SetDisplayChannels", [&] {
        Commands->ShowDisplayChannels();

        const bool analyse = Session.MainMode == TMainMode::Analyse;
        // The channel shown now comes from the load engine in Analyse and from the controller
        // thread in the other modes.
        int32_t shown = analyse ? LoadEngine->DisplayChannel : ControllerThread->ShowChannel;
        // The range is tested before the channel is read, since the stored index may be -1 or may
        // come from a longer channel list.
        const bool keeps = shown >= 0 && shown < Session.Data->Channels.Count() && Session.Data->Channels[shown]->Used;
        if (!keeps) {
            shown = -1;
            // The fallback is the first used channel among the first 64. If channel 5 was shown
            // but is no longer used, and 2 and 3 are, then 2 is taken; with none used, -1 remains.
            for (int i = 0; i < std::min(Session.Data->Channels.Count(), 64); ++i)
                if (Session.Data->Channels[i]->Used) {
                    shown = i;
                    break;
                }
        }
        if (Session.MainMode == TMainMode::Record)
            LoadEngine->DisplayChannel = shown;
        else
            ControllerThread->SetShowChannel(shown);
    });
}

bool TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    bool handled = false;
    Guarded("MainForm.FormKeyDown", [&] {
        // Other modifier bits, such as the keypad's, are masked out, because the tests below
        // compare for exact equality.
        const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (key == Qt::Key_F && mods == Qt::ControlModifier) {
            // In remote mode the key still counts as handled, so it is swallowed rather than
            // passed on.
            if (!Session.RemoteMode) ToggleFullScreen(!FullScreen);
            handled = true;
        } else if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
            ChannelsToolButtonClick();
            handled = true;
        } else if (key == Qt::Key_Escape && FullScreen) {
            if (!Session.RemoteMode) ToggleFullScreen(false);
            handled = true;
        } else if (key == Qt::Key_C && mods == Qt::ControlModifier) {
            // Off the display page the key is reported as not handled, which leaves the usual copy
            // to the control that has the focus.
            handled = MainPageName() == "Display";
            if (handled) Commands->ClipToolButtonClick();
        }
    });
    return handled;
}

void TMainForm::VoskComConfig2Click()
{
    Guarded("MainForm.VoskComConfig2Click", [&] {
        ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
        TIniFile ini(Session.IniFileName);
        // A new priority reaches both the settings and the running poll timer through the
        // callback, apart from the port, which is taken over only when the dialog succeeds.
        const bool ok = RunComPortSetup(*Modules, ini, ModalComPortDialog(this), [this](int priority) {
            Settings.ComPriority = priority;
            RS485Timer->SetPollPriority(priority);
        });
        // The port is read back from the settings file; if the entry is missing, the present port
        // stays.
        if (ok) Settings.ComPort = ini.ReadInteger("General", "ComPort", Settings.ComPort);
        // Sent whether or not the dialog was accepted. FormClose makes the same exception for
        // sibling mode when it closes the port.
        if (!Session.SiblingMode) Modules->SendComand("");
    });
}

void TMainForm::VoskTerminal1Click()
{
    // The window leaves its current mode before the form opens, as it does for the port setup and
    // the channel scan.
    ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
    OpenTerminalForm(*this);
}

void TMainForm::VoskTestScan3Click()
{
    ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
    OpenScanChannelsForm(*this);
}

void TMainForm::Exit2Click()
{
    // close() only asks: the window may refuse the close event, and the program then goes on.
    close();
}

void TMainForm::StoringInfoPanelClick()
{
    Analyse->UpdateProgress();
}

void TMainForm::StartStoring(bool flag)
{
    (void)flag;   // the data set's storing hook does nothing
    SetCaption();
}

void TMainForm::ChangeStoringInfo()
{
    Guarded("MainForm.ChangeStoringInfo", [&] {
        // State 0 means nothing is being stored. The info callback below runs in state 1 only,
        // while the output line is served in every other state as well.
        if (!Session.Data || Session.Data->Storing == 0) return;
        TExportEventList* events = Session.Data->GetEventList();
        TEvent* last = events ? events->LastEvent : nullptr;
        if (Session.Data->Storing == 1 && OnStoringInfo) OnStoringInfo(last);
        // Storing runs in state 3 with the tick stopped, so the line follows
        // the storing while the driver that stores exists.
        TExtEvent* out = ExtEvents[7].get();
        if (!last || !Daq || !out || !out->Used) return;
        // Kind 1 raises the line and kind 2 lowers it; a mark of another kind leaves it as it is.
        if (last->Kind == 1) Daq->SetDigLine(out->Line, true);
        else if (last->Kind == 2) Daq->SetDigLine(out->Line, false);
    });
}

void TMainForm::MarkStoring(uint8_t kind)
{
    Guarded("MainForm.MarkStoring", [&] {
        if (TExportEventList* events = Session.Data ? Session.Data->GetEventList() : nullptr) {
            // The list holds the marks of the recording being stored.
            if (kind == 1) events->ClearEventList();
            // AddEvent may give no entry; the mark is then dropped.
            if (TEvent* e = events->AddEvent(kind)) e->Kind = kind;
        }
    });
    // Comes after the mark is added, because it acts on the list's last event. It runs without an
    // event list too, and then returns without touching the output line.
    ChangeStoringInfo();
}

void TMainForm::LockModule(TVoskModule* module, bool lock)
{
    Guarded("MainForm.LockModule", [&] {
        // A negative module type is turned away here, so callers may pass any module pointer, null
        // included.
        if (!module || module->ModuleType <= -1 || !Modules) return;
        Modules->LockModule(module, lock);
    });
}

void TMainForm::LockActiveModules(bool lock)
{
    Guarded("MainForm.LockActiveModules", [&] {
        for (TChannelData* ch : Session.Data->UsedChannels) {
            TVoskModule* m = ch->GetModule();
            if (!m || ch->ID.Count != 2) continue;
            // Only modules whose state differs get a command: locking skips those with a
            // RemoteMode other than 0, and unlocking skips those at 0.
            if ((lock && m->RemoteMode == 0) || (!lock && m->RemoteMode != 0)) LockModule(m, lock);
        }
    });
}

void TMainForm::WriteCloseSettings()
{
    TIniFile ini(Session.IniFileName);
    ini.WriteInteger("Scope", "SamplingTypeIndex", Commands->SamplingType());
    // The live objects hold the current values; the settings stand in only where such an object
    // does not exist.
    ini.WriteInteger("General", "StopAfter", kv::GlobalCalcArray ? kv::GlobalCalcArray->Blocks : Settings.StopAfter);
    ini.WriteFloat("Scope", "HoldOff", kv::GlobalTrigger ? kv::GlobalTrigger->HoldOff : Settings.HoldOff);
    // Minimized is tested first, because a window can be minimized and maximized at once; it is
    // then stored as 1.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    ini.WriteInteger("Position", "WindowState", state);
    // The geometry is written only for a normal window, so closing it maximized or minimized keeps
    // the last normal place in the file.
    if (state == 0) {
        const QRect g = geometry();
        ini.WriteInteger("Position", "Top", g.y());
        ini.WriteInteger("Position", "Left", g.x());
        ini.WriteInteger("Position", "Width", g.width());
        ini.WriteInteger("Position", "Height", g.height());
    }
}

bool TMainForm::FormClose()
{
    bool allowed = true;
    Guarded("MainForm.FormClose", [&] {
        HourGlass hourglass;
        // Tested before anything is taken down, so a refused close leaves the window fully
        // working. The return leaves only the lambda; the refusal travels out through allowed.
        if (RecordingBusy()) {
            allowed = false;
            QMessageBox::information(this, QStringLiteral("Kestrovan"),
                                     QString::fromStdString(MsgStrings().GetMsg("DataStored")));
            return;
        }
        if (Session.Logging) Math->StopLogging();
        Session.SetupSnapshot.reset();
        // Goes over all channels, not just the used ones as LockActiveModules does, and comes
        // before CloseComPort so that the modules are released while the port is still open.
        for (TChannelData* ch : Session.Data->Channels)
            if (TVoskModule* m = ch->GetModule(); m && m->ModuleType > -1 && m->RemoteMode == 1) LockModule(m, false);
        NewExcelTempFileName(Session.ProgramFolder);
        NewFlexProTempFileName(Session.ProgramFolder);
        if (MainPageName() == "ChannelSetup") SetupScreen->CloseSetup();
        if (!Session.SiblingMode) Modules->CloseComPort();
        // The live display and the module check end before the window goes.
        if (ControllerThread && !ControllerThread->Stopped) ControllerThread->StopTest();
        SetupScreen->StopModuleCheck();
        // Written while the window and the objects it reads still exist. The recording check above
        // has already passed, so a refused close changes nothing in the file.
        WriteCloseSettings();
        Sibling->CloseSiblingLink();
    });
    return allowed;
}

void TMainForm::LogError(const std::string& text)
{
    std::fprintf(stderr, "Kestrovan: %s\n", text.c_str());
    // The caption changes only when the log could not be written; otherwise the error shows on
    // stderr and in the log alone.
    const TLogResult r = AppendErrorLog(Session.ProgramFolder, text, Now());
    if (r != TLogResult::Written) setWindowTitle(QString::fromStdString(ErrorLogProblemText(r)));
}

void TMainForm::TellFailure(const std::string& text, bool logged)
{
    // The caller passes true when the text is already in the log, which avoids a second entry.
    // Logging comes before the box, as the box waits for the user.
    if (!logged) LogError(text);
    QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(text));
}

void TMainForm::AppExceptionHandler(const Exception& e)
{
    const std::string text = "Kestrovan !!ERROR!!: " + e.Message;
    // The road and the log get the bare message; the prefixed text is for the caption and the
    // label only.
    Session.Road.NoteError(e.Message);
    setWindowTitle(QString::fromStdString(text));
    ui_.ErrMsgLabel->setText(QString::fromStdString(text));
    // Kept through the caption refreshes of the running action; the next
    // pass of the event loop lets them clear it again.
    if (FreshError.empty())
        QTimer::singleShot(0, this, [this] { FreshError.clear(); });
    // The timer is started only while this text is empty, so it must be set after that test. A
    // second error before the timer fires replaces the text and shares the one clearing.
    FreshError = text;
    // The handler never ends the program: a log that cannot be written is
    // said in the caption.
    const TLogResult r = AppendErrorLog(Session.ProgramFolder, e.Message, Now());
    // A log problem takes the place of the error in the caption, but the label still shows the
    // error itself.
    if (r != TLogResult::Written) setWindowTitle(QString::fromStdString(ErrorLogProblemText(r)));
}

} // namespace kv
