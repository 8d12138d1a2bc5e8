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

// Works in two halves around SetMainMode: the first switch winds down the mode being left, the
// second sets up the new one. A call that would not change the mode ends before either half, so
// nothing is saved or closed twice.
void TMainForm::ChangeMainMenu(QObject* sender, TMainMode mode)
{
    Guarded("MainForm.ChangeMainMenu", [&] {
        if (Session.Road.Refuses()) return;   // only the road leaves a recording
        if (!Session.SwitchChanges(mode)) return;
        // Session.MainMode still names the old mode here, because SetMainMode runs only after this
        // switch. Moving that call up would make each cleanup run for the wrong mode.
        switch (Session.MainMode) {
        case TMainMode::Measure:
            // The header and the measure snapshot are saved before the page is closed, and
            // entering Measure again reads both back. Closing with None idles the acquisition or
            // stops a running log, depending on which page was open.
            StoreHeaderToWorkingCopy(*GlobalHeaderData, *Session.HeaderSnapshot);
            SaveMeasureSnapshot();
            ChangeMeasureMenu(TMeasurePage::None);
            break;
        case TMainMode::Record: Session.HeaderFilled = false; break;
        case TMainMode::Analyse:
            // Undoes the SelectDataSet(false) made on entering Analyse. The page is then closed
            // with None before the data file, so the browser is stopped first if it was the open
            // page.
            SelectDataSet(true);
            ui_.DisplayScopeButton->setText(QStringLiteral("Preview"));
            Commands->FreeSamplingPanelHeight();
            ChangeAnalyseMenu(TAnalysePage::None);
            LoadEngine2->CloseDataFile();
            ui_.RecallFrame1->FileNameEdit->clear();
            break;
        default: break;
        }
        Session.SetMainMode(mode);
        switch (mode) {
        case TMainMode::Empty:
            // The start page's tool bar: the page buttons of the mode left
            // (Print, Export of a file now closed) would act on nothing.
            ui_.OptionsToolBar->hide();
            ShowButton(ui_.RecordToolButton, true);
            ShowMainPage("Empty");
            break;
        case TMainMode::Measure:
            ReloadHeaderFromWorkingCopy(*GlobalHeaderData, *Session.HeaderSnapshot);
            RestoreMeasureSnapshot();
            ShowMeasureModeControls();
            // Only a click on the Measure button opens the channel setup; another sender that asks
            // for Measure gets the mode without a page. The page is set to None first because
            // ChangeMeasureMenu returns at once when the page asked for is already the current
            // one.
            if (sender == ui_.MeasureToolButton) {
                Session.SetMeasurePage(TMeasurePage::None);
                ChangeMeasureMenu(TMeasurePage::ChannelSetup);
            }
            break;
        case TMainMode::Record: {
            Session.Road.Recording = true;
            ui_.OptionsToolBar->hide();
            ui_.RecordToolButton->setText(QStringLiteral("Record"));
            SetAcqState(TAcqState::Store);
            // SetAcqState gives no result here, so success is read from the state it leaves
            // behind. The return also skips the switch to the Store page and the caption refresh
            // at the end.
            if (Session.Road.AcqState != TAcqState::Store) return;   // the start failed and was undone
            // Only the frames of cards with at least one active channel are shown. The Card
            // pointer is tested first because a frame may have none.
            for (TCardAcqFrame* f : CardAcqFrames) f->setVisible(f->Card && f->Card->GetActiveChannels() > 0);
            ShowMainPage("Store");
            break;
        }
        case TMainMode::Analyse:
            ui_.DisplayScopeButton->setText(QStringLiteral("Display"));
            ui_.LoadProgressBar->show();
            SelectDataSet(false);
            SetAcqState(TAcqState::Idle);
            ui_.OptionsToolBar->show();
            Commands->ShowZoomPanel();
            ShowButton(ui_.ChannelsToolButton, true);
            ShowButton(ui_.DisplayToolButton, true);
            ShowButton(ui_.TriggerToolButton, false);
            ShowButton(ui_.MeasureDataToolButton, false);
            ShowButton(ui_.PrintToolButton, true);
            ShowButton(ui_.ExportToolButton, true);
            Commands->CollapseSamplingPanel();
            break;
        default: break;
        }
        SetCaption();
    });
}

// Brings the tool bar and left column into the measure layout and reverses what entering Analyse
// did: the progress bar, Print and Export go, Trigger and Measure data come back. It sets neither
// mode nor page, so both ChangeMainMenu and ChangeMeasureMenu can use it.
void TMainForm::ShowMeasureModeControls()
{
    ui_.OptionsToolBar->setVisible(true);
    ui_.LoadProgressBar->hide();
    Commands->ShowSamplingPanel();
    for (QToolButton* b : {ui_.ChannelsToolButton, ui_.DisplayToolButton, ui_.TriggerToolButton, ui_.MeasureDataToolButton,
                           ui_.RecordToolButton})
        ShowButton(b, true);
    ui_.RecordToolButton->setText(QStringLiteral("Record"));
    ShowButton(ui_.PrintToolButton, false);
    ShowButton(ui_.ExportToolButton, false);
}

// Leaves the old page first, then records and opens the new one. None as the new page only does
// the leaving half, which is how ChangeMainMenu closes the measure mode.
void TMainForm::ChangeMeasureMenu(TMeasurePage page)
{
    Guarded("MainForm.ChangeMeasureMenu", [&] {
        if (Session.Road.Refuses()) return;
        if (page == Session.MeasurePage) return;
        const TMeasurePage old = Session.MeasurePage;
        if (old == TMeasurePage::ChannelSetup) {
            SetAcqState(TAcqState::Idle);
            // Every channel loses the display limits it held before the setup page is left, and
            // both ends get the same value. This comes after the acquisition has gone idle.
            for (TChannelData* ch : Session.Data->Channels) {
                ch->DisplayLow = -9999.0;
                ch->DisplayHigh = -9999.0;
            }
            Sibling->SiblingReadBack();
        } else if (IsDisplayPage(old)) {
            SetCaption();
            ui_.SysTimePanel->setText(QString());
            SetStatusColor(0x00FFFF);
            ui_.StoringInfoPanel->setText(QStringLiteral("Stopped "));
            // A move between two display pages, such as Scaling to Cursors, does not idle the
            // acquisition; the new page simply asks for Preview again below. Going to the channel
            // setup or to None stops it here.
            if (!IsDisplayPage(page)) SetAcqState(TAcqState::Idle);
            // A running value log ends on each change away from a display page, even when the next
            // page is a display page too.
            if (Session.Logging) Math->StopLogging();
            if (old == TMeasurePage::Measure) Math->ShowMeasurePanel(false);
        }
        // This test stands before SetMeasurePage, so a display page that cannot open for want of a
        // used channel is never recorded as the current one.
        if (IsDisplayPage(page) && NoChannelUsed()) return;
        Session.SetMeasurePage(page);
        // The comparison relies on None being the lowest value of the enum. With None the mode is
        // left alone, since ChangeMainMenu sets it itself once the page is closed.
        if (page > TMeasurePage::None) {
            // A page opened from the start page (a setup's auto start) comes
            // with the measure mode's tool bar, as the Measure button's would.
            if (Session.MainMode == TMainMode::Empty) ShowMeasureModeControls();
            // Must follow the test for the empty mode above; once the mode reads Measure, that
            // test could no longer tell that the tool bar still has to be shown.
            Session.SetMainMode(TMainMode::Measure);
        }
        switch (page) {
        case TMeasurePage::ChannelSetup:
            ShowMainPage("ChannelSetup");
            Session.SetupEditable = true;
            // Shown explicitly because ChangeAnalyseMenu hides this same frame when the data-file
            // page is left.
            ui_.SetupFrame1->show();
            SetAcqState(TAcqState::Setup);
            SetupScreen->UpdateStoringControls();
            break;
        case TMeasurePage::Scaling:
        case TMeasurePage::Trigger:
        case TMeasurePage::Cursors:
        case TMeasurePage::Measure:
            SetAcqState(TAcqState::Preview);
            SetScreen(0);
            ShowMainPage("Display");
            ShowMeasurePage(page == TMeasurePage::Scaling   ? "Scaling"
                            : page == TMeasurePage::Trigger ? "Trigger"
                            : page == TMeasurePage::Cursors ? "Cursors"
                                                            : "Measure");
            if (page == TMeasurePage::Measure) Math->ShowMeasurePanel(true);
            break;
        default: break;
        }
    });
}

// The analyse counterpart of ChangeMeasureMenu: only the data-file page needs work on leaving, and
// the main mode is not touched. ChangeMainMenu passes None to close whatever page is open.
void TMainForm::ChangeAnalyseMenu(TAnalysePage page)
{
    Guarded("MainForm.ChangeAnalyseMenu", [&] {
        if (Session.Road.Refuses()) return;
        if (page == Session.AnalysePage) return;
        if (Session.AnalysePage == TAnalysePage::DataFiles) {
            Analyse->StopBrowsing();
            ui_.SetupFrame1->hide();
            ui_.RecallFrame1->FileNameEdit->clear();
        }
        Session.SetAnalysePage(page);
        switch (page) {
        case TAnalysePage::DataFiles:
            // Going back to the browser closes the file that was loaded, so the pages that show
            // its data start again from a new choice.
            LoadEngine2->CloseDataFile();
            ShowMainPage("Analyse");
            Analyse->PlacePageControl(ui_.MainNotebook->currentWidget());
            Analyse->ShowBrowser();
            break;
        case TAnalysePage::Scaling:
        case TAnalysePage::Cursors:
        case TAnalysePage::Measure:
            ShowMainPage("Display");
            ShowMeasurePage(page == TAnalysePage::Scaling   ? "Scaling"
                            : page == TAnalysePage::Cursors ? "Cursors"
                                                            : "Measure");
            break;
        case TAnalysePage::Print: ShowMainPage("Print"); break;
        case TAnalysePage::Export: {
            ShowMainPage("Export");
            const std::string name = FileNameWithoutFolder(LoadEngine2->FileName);
            // Proposes the data file's name without its last four characters, so "run1.abc"
            // becomes "run1". Text already in the edit is kept. The size test keeps the
            // subtraction from wrapping below zero: a name of four characters or fewer proposes
            // nothing.
            if (ui_.RecallFrame1->FileNameEdit->text().isEmpty() && name.size() > 4)
                ui_.RecallFrame1->FileNameEdit->setText(QString::fromStdString(name.substr(0, name.size() - 4)));
            break;
        }
        case TAnalysePage::ChannelTable:
            ShowMainPage("AnalyseChannels");
            Analyse->PlacePageControl(ui_.MainNotebook->currentWidget());
            break;
        default: break;
        }
        SetCaption();
    });
}

void TMainForm::SetupMenu()
{
    ui_.FillRackMenuItem->setEnabled(Session.MainMode == TMainMode::Measure && Session.MeasurePage == TMeasurePage::ChannelSetup);
    ShowPageButtons();
}

void TMainForm::ShowPageButtons()
{
    // The mode's button, and the page's button inside measure and analyse
    // (none on the data-file page, none in the empty and record modes).
    SetDown(ui_.MeasureToolButton, Session.MainMode == TMainMode::Measure);
    SetDown(ui_.AnalyseToolButton, Session.MainMode == TMainMode::Analyse);
    // Each button carries its page number in the "Tag" property, and the session decides from it
    // whether the button is down. A button without the property would read as 0.
    for (QToolButton* b : {ui_.ChannelsToolButton, ui_.DisplayScopeButton, ui_.TriggerToolButton, ui_.CursorsToolButton,
                           ui_.MeasureDataToolButton, ui_.PrintToolButton, ui_.ExportToolButton})
        SetDown(b, Session.PageButtonDown(b->property("Tag").toInt()));
}

// Collects the state into a TCaptionState and lets MainCaption word the title. The error label is
// emptied first, so an old message disappears unless FreshError still holds one, which then
// replaces the title as well.
void TMainForm::SetCaption()
{
    Guarded("MainForm.SetCaption", [&] {
        ui_.ErrMsgLabel->setText(QString());
        TCaptionState st;
        st.MainMode = Session.MainMode;
        st.AnalysePage = Session.AnalysePage;
        // The name is copied while the lock is held, and the lock ends with this block, so the
        // title is built without holding up the worker. The mutex is recursive, so a caller that
        // already holds it does not block itself.
        if (LoadEngine2) {
            // The browser's worker names its files in the same reader.
            std::lock_guard<std::recursive_mutex> lock(LoadLock());
            st.DataFileName = LoadEngine2->FileName;
        }
        st.Storing = Session.Data && Session.Data->Storing;
        st.StoringFileName = Session.Data ? Session.Data->FileName : std::string();
        st.SetupFileName = Session.SetupFileName;
        setWindowTitle(QString::fromStdString(MainCaption(st)));
        // An error of the action that is still running (a mode switch that
        // failed part way, a driver that did not start) stays in sight: the
        // switch's own caption refresh would leave it only in ErrorLog.txt.
        if (!FreshError.empty()) {
            setWindowTitle(QString::fromStdString(FreshError));
            ui_.ErrMsgLabel->setText(QString::fromStdString(FreshError));
        }
    });
}

} // namespace kv
