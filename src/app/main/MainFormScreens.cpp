// Screen selection, the export page, the general settings and the end of
// the main window.
#include <QBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QSpinBox>

#include "DaqObjects/LiveDataUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "MathObjects/ConnObjects.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AddTemplateUnit.h"
#include "app/main/DisplaySetupUnit.h"
#include "app/main/MainFormParts.h"
#include "app/remote/TcpIpUnit.h"
#include "app/settings/GeneralSetup.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/RS485Thread.h"
#include "platform/IniFile.h"
#include "recall/FileListView.h"
#include "recall/RecallFrame.h"

namespace kv {

// Chooses which display frame is visible, runs the export page and its templates, applies the
// settings dialog to the running program and takes the window down at exit. The chosen export kind
// is kept in Session, where the page switch, the export itself and the template handlers read it
// back, so it has to be set before they run. The settings dialog works on a snapshot of the
// current values, writes the accepted ones to the ini file and then updates memory. Closing runs
// once and in a fixed order: outside callers and acquisition stop first, then callbacks are
// cleared, then owned objects are deleted.
void TMainForm::SetScreen(int32_t index)
{
    Guarded("MainForm.SetScreen", [&] {
        Session.ScreenIndex = index;
        // An index outside the list selects no frame. With three sets, index 3 or -1 gives null,
        // so nothing is shown and the loop over the sets below hides their frames.
        CurrentFrame = index >= 0 && index < int32_t(DisplayFramesList.size()) ? DisplayFramesList[size_t(index)]->Current
                                                                            : nullptr;
        if (CurrentFrame) {
            Commands->UpdateTimeAxis();
            CurrentFrame->Initiate();
            if (Session.MainMode == TMainMode::Analyse) CurrentFrame->SetAnalyseMode();
            CurrentFrame->setGeometry(0, 0, ui_.DisplayPanel->width(), ui_.DisplayPanel->height());
            CurrentFrame->show();
        }
        for (auto& set : DisplayFramesList)
            for (TDisplayFrame* f : set->Frames)
                if (f != CurrentFrame) f->hide();
        // The entry at the chosen index is left alone even when it is not the current frame; the
        // others are hidden unless they are the current one.
        for (size_t k = 0; k < FramesOfKind.size(); ++k)
            if (int32_t(k) != index && FramesOfKind[k] && FramesOfKind[k] != CurrentFrame) FramesOfKind[k]->hide();
        SetActiveDisplay(static_cast<TVisualControl*>(nullptr));
    });
}

void TMainForm::FlexProToolButtonClick(TExportKind kind)
{
    Guarded("ExportPropsFrame.FlexProToolButtonClick", [&] {
        Session.ExportKind = kind;
        ui_.TemplatesPanel->setVisible(RunsTemplate(kind));
        // This range test depends on the order of the enumerators: a kind before FlexPro or after
        // File hides the recall frame.
        ui_.RecallFrame1->setVisible(kind >= TExportKind::FlexPro && kind <= TExportKind::File);
        ShowExportScreen();
    });
}

void TMainForm::ShowExportScreen()
{
    Guarded("ExportPropsFrame.ShowExportScreen", [&] {
        switch (Session.ExportKind) {
        case TExportKind::FlexPro: ui_.RecallFrame1->ShowScreen(TRecallScreen::FlexPro); break;
        case TExportKind::Excel: ui_.RecallFrame1->ShowScreen(TRecallScreen::Excel); break;
        case TExportKind::File: ui_.RecallFrame1->ShowScreen(TRecallScreen::FileExport); break;
        default: break;   // the clipboard has no page
        }
    });
}

void TMainForm::ExportPanelClick()
{
    Guarded("ExportPropsFrame.ExportPanelClick",
            [&] { ui_.RecallFrame1->ExportDataClick(Session.ExportKind, Session.IniFileName); });
}

void TMainForm::NewTemplatePanelClick()
{
    Guarded("ExportPropsFrame.Panel14Click", [&] {
        if (!RunsTemplate(Session.ExportKind)) return;
        TAddNewTemplateForm form(this);
        if (form.exec() == QDialog::Accepted)
            ui_.RecallFrame1->CreateTempLate(Session.ExportKind, form.NameText(), form.DescriptionText(),
                                         form.ScriptText());
    });
}

void TMainForm::EditTemplatePanelClick()
{
    ui_.RecallFrame1->ExportData(Session.ExportKind, true);
}

void TMainForm::DeleteTemplatePanelClick()
{
    const TExportKind kind = Session.ExportKind;
    // Only these two kinds have a template list here; with another kind the pointer stays null and
    // the handler ends without asking.
    QListWidget* list = kind == TExportKind::FlexPro ? ui_.RecallFrame1->FpsFileListBox
                        : kind == TExportKind::Excel ? ui_.RecallFrame1->ExcelFileListBox
                                                     : nullptr;
    // Qt reports row -1 when nothing is selected. Row 0 is refused as well, so the second entry,
    // row 1, is the first that can be deleted.
    if (!list || list->currentRow() <= 0) return;
    if (QMessageBox::warning(this, QStringLiteral("Warning"),
                             QString::fromStdString(MsgStrings().GetMsg("ReallyDeleteTemplate")),
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        ui_.RecallFrame1->DelateTempLate(Session.ExportKind);
}

void TMainForm::DisplaySetup2Click()
{
    Guarded("MainForm.DisplaySezup2Click", [&] {
        ChangeMainMenu(ui_.DisplaySetup2, TMainMode::Empty);
        // This snapshot fills the dialog and later goes to Write next to the accepted values. The
        // trigger flag and the depth come from the live objects, not from Settings.
        TGeneralSetup shown;
        shown.DataDir = Session.DataDir;
        shown.SettingsRight = Settings.SettingsMenu;
        shown.SetAutoLoadFile(Settings.AutoLoadFileName);
        shown.LoadAtStart = Settings.AutoLoadEnabled;
        shown.AutoStart = Settings.AutoStart;
        shown.HWTrig = Session.Trigger()->HWTrig;
        shown.Priority = Settings.Priority;
        shown.Depth = kv::GlobalCalcArray->HistorySize;
        // An existing dialog is reused; otherwise a temporary one is made. The owner is declared
        // outside the condition because the reference below must stay valid until the values have
        // been applied.
        std::unique_ptr<TDisplaySetupForm> own;
        if (!DisplaySetupForm) own = std::make_unique<TDisplaySetupForm>(this);
        TDisplaySetupForm& form = DisplaySetupForm ? *DisplaySetupForm : *own;
        form.FormCreate();
        form.SetValues(shown);
        if (form.exec() != QDialog::Accepted) return;
        const TGeneralSetup chosen = form.Values();
        TIniFile ini(Session.IniFileName);
        // Writing comes before the changes in memory, so an exception here leaves the running
        // values as they were.
        chosen.Write(ini, shown);
        // What the dialog changed takes effect now; nothing else is read
        // again, so the values kept in memory (the next data file, the
        // settings written at closing) stay as they are.
        if (chosen.Depth != kv::GlobalCalcArray->HistorySize) {
            // The new size is stored before SetArrays runs, and only when it differs, so accepting
            // an unchanged depth does not touch the arrays.
            kv::GlobalCalcArray->HistorySize = chosen.Depth;
            kv::GlobalCalcArray->SetArrays(true);
            Commands->ShowAveragingLimit();
        }
        Settings.AveDepth = chosen.Depth;
        std::string dir = chosen.DataDir;
        // The session folder ends in a slash, so "/data/run" becomes "/data/run/" before the
        // comparison and does not count as a change when only the slash was missing. Settings
        // keeps the text as chosen, and an empty folder leaves both values alone.
        if (!dir.empty() && dir.back() != '/') dir += "/";
        if (!dir.empty() && dir != Session.DataDir) {
            Session.DataDir = dir;
            Settings.DataDir = chosen.DataDir;
            Session.Road.DirRefresh = true;
        }
        Settings.SettingsMenu = chosen.SettingsRight;
        for (QWidget* w : {static_cast<QWidget*>(ui_.MenuOptionsPanel), static_cast<QWidget*>(ui_.ExportPropsFrame1)})
            if (auto* h = dynamic_cast<QBoxLayout*>(w->parentWidget()->layout())) {
                // Removing a widget from a layout does not delete it or change its parent. With
                // one other item left in the box, position 1 puts the panel after it and position
                // 0 before it.
                h->removeWidget(w);
                h->insertWidget(chosen.SettingsRight ? 1 : 0, w);
            }
        Settings.AutoLoadEnabled = chosen.LoadAtStart;
        Settings.AutoStart = chosen.AutoStart;
        Settings.AutoLoadFileName = chosen.AutoLoadFile();
        Settings.HWTrig = chosen.HWTrig;
        Session.Trigger()->HWTrig = chosen.HWTrig;
        Settings.Priority = chosen.Priority;
        ApplyProcessPriority(chosen.Priority);
        InitDio();
    });
}

void TMainForm::FormDestroy()
{
    // The flag is set before any work, so a second call, even one made during the shutdown,
    // returns at once instead of deleting things twice.
    if (closedDown_) return;
    closedDown_ = true;
    // Nothing may call into the window from here on.
    if (RemoteControl) RemoteControl->Shutdown();
    if (TcpIpServer) {
        Guarded("MainForm.FormDestroy", [&] { TcpIpServer->SetActive(false); });
        TcpIpServer.reset();
    }
    if (ControllerThread && !ControllerThread->Stopped) Guarded("MainForm.FormDestroy", [&] { ControllerThread->StopTest(); });
    SetupScreen->StopModuleCheck();
    // A recording still running ends with its file closed; the program-wide
    // data sets outlive the window, the live one current again.
    Guarded("MainForm.FormDestroy", [&] { EndRecordingForExit(); });
    Session.ReleaseDataSets();
    if (LiveData) {
        // The server is only stopped here; the object itself is deleted near the end, after the
        // card frames and the browser are finished.
        Guarded("MainForm.FormDestroy", [&] { LiveData->StopServer(); });
    }
    if (Session.Trigger()) {
        // The trigger, the data set and the header data are not deleted here, so their handlers
        // are cleared to keep them from calling a window that is gone.
        Session.Trigger()->OnLevel1Change = nullptr;
        Session.Trigger()->OnLevel2Change = nullptr;
        Session.Trigger()->OnChannelChange = nullptr;
    }
    if (Session.Data) Session.Data->OnNewData = nullptr;
    if (GlobalHeaderData) {
        GlobalHeaderData->OnDataDirChanged = nullptr;
        GlobalHeaderData->OnFoldersChanged = nullptr;
    }
    BindMeasureModeQuery(nullptr);
    // The controls that show objects the window owns go before those objects.
    delete ui_.OverviewView;
    ui_.OverviewView = nullptr;
    // The browser's reader thread uses the window's reader.
    Analyse->StopBrowsing();
    FreeCardFrames();
    delete ModuleLock;
    ModuleLock = nullptr;
    Session.Place.Link = nullptr;
    delete LiveData;
    LiveData = nullptr;
    // The handler goes last, so it is still installed while the steps above run.
    SetApplicationExceptionHandler(nullptr);
}

} // namespace kv
