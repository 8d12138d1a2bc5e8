// Modes and pages: measure, record, analyse, their pages, menus and caption.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <mutex>

#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "GlobalHeader/GHDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "platform/widgets/ScaleToScreen.h"
#include "recall/FileListView.h"
#include "recall/FileNameData.h"
#include "recall/RecallFrame.h"

namespace kv {

void TMainForm::ChangeMainMenu(QObject* sender, TMainMode mode)
{
    Guarded("MainForm.ChangeMainMenu", [&] {
        if (Session.Road.Refuses()) return;   // only the road leaves a recording
        if (!Session.SwitchChanges(mode)) return;
        switch (Session.MainMode) {
        case TMainMode::Measure:
            StoreHeaderToWorkingCopy(*GlobalHeaderData, *Session.HeaderSnapshot);
            SaveMeasureSnapshot();
            ChangeMeasureMenu(0);
            break;
        case TMainMode::Record: Session.HeaderFilled = false; break;
        case TMainMode::Analyse:
            SelectDataSet(true);
            DisplayScopeButton->setText(QStringLiteral("Preview"));
            PreviewTimePanel->setFixedHeight(std::max(1, ScaledPixels(56)));
            PreviewTimePanel->setMaximumHeight(QWIDGETSIZE_MAX);
            ChangeAnalyseMenu(0);
            LoadEngine2->CloseDataFile();
            RecallFrame1->FileNameEdit->clear();
            break;
        default: break;
        }
        Session.MainMode = mode;
        switch (mode) {
        case TMainMode::Empty: ShowMainPage("Empty"); break;
        case TMainMode::Measure:
            ReloadHeaderFromWorkingCopy(*GlobalHeaderData, *Session.HeaderSnapshot);
            RestoreMeasureSnapshot();
            ShowMeasureModeControls();
            if (sender == MeasureToolButton) {
                Session.MeasurePage = 0;
                ChangeMeasureMenu(1);
            }
            break;
        case TMainMode::Record: {
            Session.Road.Recording = true;
            OptionsToolBar->hide();
            RecordToolButton->setText(QStringLiteral("Record"));
            SetAcqState(TAcqState::Store);
            if (Session.Road.AcqState != TAcqState::Store) return;   // the start failed and was undone
            for (TCardAcqFrame* f : CardAcqFrames) f->setVisible(f->Card && f->Card->GetActiveChannels() > 0);
            ShowMainPage("Store");
            break;
        }
        case TMainMode::Analyse:
            DisplayScopeButton->setText(QStringLiteral("Display"));
            LoadProgressBar->show();
            SelectDataSet(false);
            SetAcqState(TAcqState::Idle);
            OptionsToolBar->show();
            TimeZoomPanel->show();
            PreviewTimePanel->hide();
            ShowButton(ChannelsToolButton, true);
            ShowButton(DisplayToolButton, true);
            ShowButton(TriggerToolButton, false);
            ShowButton(MeasureDataToolButton, false);
            ShowButton(PrintToolButton, true);
            ShowButton(ExportToolButton, true);
            PreviewTimePanel->setFixedHeight(1);
            break;
        default: break;
        }
        SetupMenu();
        SetCaption();
    });
}

void TMainForm::ShowMeasureModeControls()
{
    OptionsToolBar->setVisible(true);
    LoadProgressBar->hide();
    TimeZoomPanel->hide();
    PreviewTimePanel->show();
    for (QToolButton* b : {ChannelsToolButton, DisplayToolButton, TriggerToolButton, MeasureDataToolButton,
                           RecordToolButton})
        ShowButton(b, true);
    RecordToolButton->setText(QStringLiteral("Record"));
    ShowButton(PrintToolButton, false);
    ShowButton(ExportToolButton, false);
}

void TMainForm::ChangeMeasureMenu(int32_t page)
{
    Guarded("MainForm.ChangeMeasureMenu", [&] {
        if (Session.Road.Refuses()) return;
        if (page == Session.MeasurePage) return;
        const int32_t old = Session.MeasurePage;
        if (old == 1) {
            SetAcqState(TAcqState::Idle);
            for (TChannelData* ch : Data->Channels) {
                ch->DisplayLow = -9999.0;
                ch->DisplayHigh = -9999.0;
            }
            Sibling->SiblingReadBack();
        } else if (IsDisplayPage(old)) {
            SetCaption();
            SysTimePanel->setText(QString());
            SetStatusColor(0x00FFFF);
            StoringInfoPanel->setText(QStringLiteral("Stopped "));
            if (!IsDisplayPage(page)) SetAcqState(TAcqState::Idle);
            if (Session.Logging) Math->StopLogging();
            if (old == 5) MeasurePanel->hide();
        }
        if (IsDisplayPage(page) && NoChannelUsed()) return;
        Session.MeasurePage = page;
        if (page > 0) {
            // A page opened from the start page (a setup's auto start) comes
            // with the measure mode's tool bar, as the Measure button's would.
            if (Session.MainMode == TMainMode::Empty) ShowMeasureModeControls();
            Session.MainMode = TMainMode::Measure;
        }
        switch (page) {
        case 1:
            ShowMainPage("ChannelSetup");
            Session.SetupEditable = true;
            SetupFrame1->show();
            SetAcqState(TAcqState::Setup);
            UpdateStoringControls();
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            SetAcqState(TAcqState::Preview);
            SetScreen(0);
            ShowMainPage("Display");
            ShowMeasurePage(page == 2 ? "Scaling" : page == 3 ? "Trigger" : page == 4 ? "Cursors" : "Measure");
            if (page == 5) MeasurePanel->show();
            break;
        default: break;
        }
        SetupMenu();
    });
}

void TMainForm::ChangeAnalyseMenu(int32_t page)
{
    Guarded("MainForm.ChangeAnalyseMenu", [&] {
        if (Session.Road.Refuses()) return;
        if (page == Session.AnalysePage) return;
        if (Session.AnalysePage == 1) {
            FileListView->StopFileInfo();
            SetupFrame1->hide();
            RecallFrame1->FileNameEdit->clear();
        }
        Session.AnalysePage = page;
        switch (page) {
        case 1:
            LoadEngine2->CloseDataFile();
            ShowMainPage("Analyse");
            PlaceAnalysePageControl(MainNotebook->currentWidget());
            if (Session.Road.DirRefresh) {
                DirObject->SetFolderName(Session.DataDir);
                DirObject->FillTreeView();
                DirObject->SetExpandDir(Session.DataDir);
                Session.Road.DirRefresh = false;
            } else if (!FileListView->InfoComplete() && !FileListView->Busy()) {
                // Opening a file stopped the browser's reading part way.
                FileListView->ReadFileInfo();
            }
            FileListView->header()->viewport()->update();
            break;
        case 2:
        case 4:
        case 5:
            ShowMainPage("Display");
            ShowMeasurePage(page == 2 ? "Scaling" : page == 4 ? "Cursors" : "Measure");
            break;
        case 10: ShowMainPage("Print"); break;
        case 11: {
            ShowMainPage("Export");
            const std::string name = FileNameWithoutFolder(LoadEngine2->FileName);
            if (RecallFrame1->FileNameEdit->text().isEmpty() && name.size() > 4)
                RecallFrame1->FileNameEdit->setText(QString::fromStdString(name.substr(0, name.size() - 4)));
            break;
        }
        case 12:
            Analyse->SetupColumnList();
            ShowMainPage("AnalyseChannels");
            PlaceAnalysePageControl(MainNotebook->currentWidget());
            break;
        default: break;
        }
        SetupMenu();
        SetCaption();
    });
}

void TMainForm::SetupMenu()
{
    FillRackMenuItem->setEnabled(Session.MainMode == TMainMode::Measure && Session.MeasurePage == 1);
    ShowPageButtons();
}

void TMainForm::ShowPageButtons()
{
    // The mode's button, and the page's button inside measure and analyse
    // (none on the data-file page, none in the empty and record modes).
    SetDown(MeasureToolButton, Session.MainMode == TMainMode::Measure);
    SetDown(AnalyseToolButton, Session.MainMode == TMainMode::Analyse);
    for (QToolButton* b : {ChannelsToolButton, DisplayScopeButton, TriggerToolButton, CursorsToolButton,
                           MeasureDataToolButton, PrintToolButton, ExportToolButton})
        SetDown(b, Session.PageButtonDown(b->property("Tag").toInt()));
}

void TMainForm::SetCaption()
{
    Guarded("MainForm.SetCaption", [&] {
        ErrMsgLabel->setText(QString());
        TCaptionState st;
        st.MainMode = Session.MainMode;
        st.AnalysePage = Session.AnalysePage;
        if (LoadEngine2) {
            // The browser's worker names its files in the same reader.
            std::lock_guard<std::recursive_mutex> lock(LoadLock());
            st.DataFileName = LoadEngine2->FileName;
        }
        st.Storing = Data && Data->Storing;
        st.StoringFileName = Data ? Data->FileName : std::string();
        st.SetupFileName = Session.SetupFileName;
        setWindowTitle(QString::fromStdString(MainCaption(st)));
        // An error of the action that is still running (a mode switch that
        // failed part way, a driver that did not start) stays in sight: the
        // switch's own caption refresh would leave it only in ErrorLog.txt.
        if (!FreshError.empty()) {
            setWindowTitle(QString::fromStdString(FreshError));
            ErrMsgLabel->setText(QString::fromStdString(FreshError));
        }
    });
}

void TMainForm::UpdateStoringControls()
{
    AutoRearmCB->setChecked(Session.Road.AutoRearm != 0);
    MultiFileCheckBox->setChecked(GlobalFileNameData->MultiFile);
    MFSettingsButton->setVisible(GlobalFileNameData->MultiFile);
    FileNameEdit->setEnabled(!GlobalFileNameData->MultiFile);
    if (GlobalFileNameData->MultiFile) {
        GlobalFileNameData->Folder = FileDirLabel->text().toStdString();
        FileNameEdit->setText(QString::fromStdString(CutFileExtension(FileNameWithoutFolder(GlobalFileNameData->MakeFileName()))));
    }
}

} // namespace kv
