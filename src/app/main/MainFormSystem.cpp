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
        if (!IsTickRunning() && graph)
            for (TVisualControl* g : CurrentFrame->Graphs) g->Paint();
        if (OverviewVisible()) Overview->Paint();
        const int n = std::min(Data->UsedChannels.Count(), 64);
        for (int i = 0; i < n; ++i) {
            TChannelSetupPanel* p = ChannelSetupPanels[size_t(i)];
            p->setFrameShape(QFrame::Panel);
            bool shown = false;
            if (graph) {
                TChannelData* ch = Data->UsedChannels[i];
                shown = std::find(graph->Channels.begin(), graph->Channels.end(), ch) != graph->Channels.end();
            }
            p->setFrameShadow(shown ? QFrame::Sunken : QFrame::Raised);
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, QColor(185, 189, 203));
            if (graph && !shown) pal.setColor(QPalette::WindowText, Qt::black);
            p->setAutoFillBackground(true);
            p->setPalette(pal);
        }
        if (graph) {
            Commands->ArrangeCursorPanels();
            Commands->ShowChannelDivisions();
        }
    });
}

void TMainForm::FitChannelSetupPanels()
{
    // The panels take the scroll box's width (less its scroll bar when the
    // shown panels need one), so their labels have all the room there is.
    if (!ChannelSetupPanels[0] || !Data) return;
    const int n = std::min(Data->UsedChannels.Count(), 64);
    const int h = ChannelSetupPanels[0]->height();
    const int frame = 2 * ChannelsScrollBox->frameWidth();
    int w = ChannelsScrollBox->width() - frame;
    if (n * h > ChannelsScrollBox->height() - frame)
        w -= ChannelsScrollBox->verticalScrollBar()->sizeHint().width();
    w = std::max(w, 145);
    for (int i = 0; i < n; ++i) ChannelSetupPanels[size_t(i)]->resize(w, h);
    ChannelsScrollContent->resize(w, std::max(1, n * h));
}

void TMainForm::SetDisplayChannels()
{
    Guarded("MainForm.SetDisplayChannels", [&] {
        const int n = std::min(Data->UsedChannels.Count(), 64);
        int panelHeight = ChannelSetupPanels[0]->height();
        for (int i = 0; i < n; ++i) {
            TChannelData* ch = Data->UsedChannels[i];
            TChannelSetupPanel* p = ChannelSetupPanels[size_t(i)];
            p->setProperty("Tag", i);
            p->RangeCombo->setProperty("Tag", i);
            p->move(0, i * panelHeight);
            const int g = Data->Groups.IndexOf(ch->Group);
            const int c = ch->Group ? ch->Group->IndexOf(ch) : -1;
            p->NumberPanel->setText(QString::fromStdString(IntToStr(g) + "/" + IntToStr(c)));
            p->Header->setText(QString::fromStdString("  " + ch->Name));
            QPalette pal = p->Header->palette();
            pal.setColor(QPalette::WindowText, ToQColor(TColor(ch->Color)));
            p->Header->setPalette(pal);
            p->show();
            QComboBox* box = p->RangeCombo;
            box->blockSignals(true);
            if (Session.MainMode == TMainMode::Analyse || SiblingMode) {
                box->hide();
            } else {
                box->show();
                box->setEnabled(true);
                TVoskModule* m = ch->GetModule();
                if (m && m->ModuleType > -1) {
                    if (m->Range == 204) {
                        box->clear();
                        box->addItem(QStringLiteral("custom"));
                        box->setCurrentIndex(0);
                        box->setEnabled(false);
                    } else {
                        TComboTarget t(box);
                        std::string unit;
                        m->SetRangeCombo(t, unit);
                    }
                } else if (Daq) {
                    std::vector<std::string> items;
                    Daq->SetShortGainsCombo(items, 1.0f);
                    box->clear();
                    for (const std::string& s : items) box->addItem(QString::fromStdString(s));
                    box->setCurrentIndex(Daq->GetGainIndex(float(ch->RangeDivisor)) - 1);
                }
            }
            box->blockSignals(false);
        }
        for (int i = n; i < 64; ++i) ChannelSetupPanels[size_t(i)]->hide();
        FitChannelSetupPanels();

        const bool analyse = Session.MainMode == TMainMode::Analyse;
        int32_t shown = analyse ? LoadEngine->DisplayChannel : ControllerThread->ShowChannel;
        const bool keeps = shown >= 0 && shown < Data->Channels.Count() && Data->Channels[shown]->Used;
        if (!keeps) {
            shown = -1;
            for (int i = 0; i < std::min(Data->Channels.Count(), 64); ++i)
                if (Data->Channels[i]->Used) {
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
        const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (key == Qt::Key_F && mods == Qt::ControlModifier) {
            if (!Session.RemoteMode) ToggleFullScreen(!FullScreen);
            handled = true;
        } else if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
            ChannelsToolButtonClick();
            handled = true;
        } else if (key == Qt::Key_Escape && FullScreen) {
            if (!Session.RemoteMode) ToggleFullScreen(false);
            handled = true;
        } else if (key == Qt::Key_C && mods == Qt::ControlModifier) {
            handled = MainPageName() == "Display";
            if (handled) Commands->ClipToolButtonClick();
        }
    });
    return handled;
}

void TMainForm::VoskComConfig2Click()
{
    Guarded("MainForm.VoskComConfig2Click", [&] {
        ChangeMainMenu(DisplaySetup2, TMainMode::Empty);
        TIniFile ini(Session.IniFileName);
        const bool ok = RunComPortSetup(*Modules, ini, ModalComPortDialog(this), [this](int priority) {
            Settings.ComPriority = priority;
            RS485Timer->SetPollPriority(priority);
        });
        if (ok) Settings.ComPort = ini.ReadInteger("General", "ComPort", Settings.ComPort);
        if (!SiblingMode) Modules->SendComand("");
    });
}

void TMainForm::VoskTerminal1Click()
{
    ChangeMainMenu(DisplaySetup2, TMainMode::Empty);
    OpenTerminalForm(*this);
}

void TMainForm::VoskTestScan3Click()
{
    ChangeMainMenu(DisplaySetup2, TMainMode::Empty);
    OpenScanChannelsForm(*this);
}

void TMainForm::Exit2Click()
{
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
        if (!Data || Data->Storing == 0) return;
        TExportEventList* events = Data->GetEventList();
        TEvent* last = events ? events->LastEvent : nullptr;
        if (Data->Storing == 1 && OnStoringInfo) OnStoringInfo(last);
        // Storing runs in state 3 with the tick stopped, so the line follows
        // the storing while the driver that stores exists.
        TExtEvent* out = ExtEvents[7].get();
        if (!last || !Daq || !out || !out->Used) return;
        if (last->Kind == 1) Daq->SetDigLine(out->Line, true);
        else if (last->Kind == 2) Daq->SetDigLine(out->Line, false);
    });
}

void TMainForm::MarkStoring(uint8_t kind)
{
    Guarded("MainForm.MarkStoring", [&] {
        if (TExportEventList* events = Data ? Data->GetEventList() : nullptr) {
            // The list holds the marks of the recording being stored.
            if (kind == 1) events->ClearEventList();
            if (TEvent* e = events->AddEvent(kind)) e->Kind = kind;
        }
    });
    ChangeStoringInfo();
}

void TMainForm::LockModule(TVoskModule* module, bool lock)
{
    Guarded("MainForm.LockModule", [&] {
        if (!module || module->ModuleType <= -1 || !Modules) return;
        Modules->LockModule(module, lock);
    });
}

void TMainForm::LockActiveModules(bool lock)
{
    Guarded("MainForm.LockActiveModules", [&] {
        for (TChannelData* ch : Data->UsedChannels) {
            TVoskModule* m = ch->GetModule();
            if (!m || ch->ID.Count != 2) continue;
            if ((lock && m->RemoteMode == 0) || (!lock && m->RemoteMode != 0)) LockModule(m, lock);
        }
    });
}

void TMainForm::WriteCloseSettings()
{
    TIniFile ini(Session.IniFileName);
    ini.WriteInteger("Scope", "SamplingTypeIndex", SamplingTypeComboBox->currentIndex());
    ini.WriteInteger("General", "StopAfter", kv::GlobalCalcArray ? kv::GlobalCalcArray->Blocks : Settings.StopAfter);
    ini.WriteFloat("Scope", "HoldOff", kv::GlobalTrigger ? kv::GlobalTrigger->HoldOff : Settings.HoldOff);
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    ini.WriteInteger("Position", "WindowState", state);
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
        if (RecordingBusy()) {
            allowed = false;
            QMessageBox::information(this, QStringLiteral("Kestrovan"),
                                     QString::fromStdString(MsgStrings().GetMsg("DataStored")));
            return;
        }
        if (Session.Logging) Math->StopLogging();
        Session.SetupSnapshot.reset();
        for (TChannelData* ch : Data->Channels)
            if (TVoskModule* m = ch->GetModule(); m && m->ModuleType > -1 && m->RemoteMode == 1) LockModule(m, false);
        NewExcelTempFileName(Session.ProgramFolder);
        NewFlexProTempFileName(Session.ProgramFolder);
        if (MainPageName() == "ChannelSetup") SetupScreen->CloseSetup();
        if (!SiblingMode) Modules->CloseComPort();
        // The live display and the module check end before the window goes.
        if (ControllerThread && !ControllerThread->Stopped) ControllerThread->StopTest();
        SetupScreen->StopModuleCheck();
        WriteCloseSettings();
        Sibling->CloseSiblingLink();
    });
    return allowed;
}

void TMainForm::LogError(const std::string& text)
{
    std::fprintf(stderr, "Kestrovan: %s\n", text.c_str());
    const TLogResult r = AppendErrorLog(Session.ProgramFolder, text, Now());
    if (r != TLogResult::Written) setWindowTitle(QString::fromStdString(ErrorLogProblemText(r)));
}

void TMainForm::TellFailure(const std::string& text, bool logged)
{
    if (!logged) LogError(text);
    QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(text));
}

void TMainForm::AppExceptionHandler(const Exception& e)
{
    // A message made of an outside value can be long: the caption and the
    // error line show its beginning, the log a longer part.
    const std::string text = "Kestrovan !!ERROR!!: " + CutText(e.Message, kMaxCaptionMessage);
    Session.Road.NoteError(CutText(e.Message, kMaxCaptionMessage));
    setWindowTitle(QString::fromStdString(text));
    ErrMsgLabel->setText(QString::fromStdString(text));
    // Kept through the caption refreshes of the running action; the next
    // pass of the event loop lets them clear it again.
    if (FreshError.empty())
        QTimer::singleShot(0, this, [this] { FreshError.clear(); });
    FreshError = text;
    std::fprintf(stderr, "%s\n", text.c_str());
    // The handler never ends the program: a log that cannot be written is
    // said in the caption.
    const TLogResult r = AppendErrorLog(Session.ProgramFolder, e.Message, Now());
    if (r != TLogResult::Written) setWindowTitle(QString::fromStdString(ErrorLogProblemText(r)));
}

} // namespace kv
