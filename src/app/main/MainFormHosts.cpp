/*
 * Passes the calls of the program's other parts on to the main window through the reference f_, so
 * those parts need only host interfaces and not the window's class. Answers are fetched at the
 * moment of the call from the window, its session or its Commands, Analyse, Math, SetupScreen and
 * Sibling parts, which matters because drivers, data sets and frames change while the program
 * runs. Returned pointers and references give the caller no ownership. Several calls use objects
 * that FormCreate builds without testing for them, so they are valid only after that step.
 */
#include "app/main/MainFormHosts.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

#include "DaqObjects/ScopeDaq.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormModuleForms.h"
#include "app/main/MainUnit.h"
#include "graphs/DisplayFrames.h"

namespace kv {

// ---- TControllerHost, TAcqStatusDisplay --------------------------------------------

TCommonDaq* TMainFormHosts::CurrentDaq()
{
    // Null when there is no driver. Callers should ask again after a driver change and not keep
    // the pointer.
    return f_.Session.Driver();
}

bool TMainFormHosts::DrawCurrentFrame()
{
    return f_.DrawCurrentFrame();
}

void TMainFormHosts::PrepareMathItems()
{
    f_.Math->PrepareMathItems();
}

void TMainFormHosts::SetStatusColor(uint32_t color)
{
    f_.SetStatusColor(color);
}

void TMainFormHosts::RepaintStatus()
{
    f_.ui_.SysTimePanel->repaint();
}

void TMainFormHosts::SetRefreshText(const std::string& text)
{
    f_.ui_.TimeInfoPanel->setText(QString::fromStdString(text));
}

// ---- TDisplayHost -------------------------------------------------------------------

TScopeData* TMainFormHosts::CurrentDataSet()
{
    // Follows SelectDataSet, so the result can switch between the live and the analysed set.
    return f_.Session.Data;
}

TTrigger* TMainFormHosts::GlobalTrigger()
{
    return f_.Session.Trigger();
}

TScopeCalc* TMainFormHosts::EditedMathItem()
{
    return f_.Math->EditedMathItem();
}

bool TMainFormHosts::IsTickRunning()
{
    return f_.IsTickRunning();
}

// False in three cases: no driver, a driver that names no trigger abilities, or abilities without
// a second level.
bool TMainFormHosts::DriverSecondLevel()
{
    const TCommonDaq* daq = f_.Session.Driver();
    const TTriggerAbilities* a = daq ? daq->TriggerAbilities() : nullptr;
    return a && a->SecondLevel;
}

bool TMainFormHosts::InRecordMode()
{
    return f_.Session.MainMode == TMainMode::Record;
}

bool TMainFormHosts::InMeasureMode()
{
    return f_.Session.MainMode == TMainMode::Measure;
}

void TMainFormHosts::SetActiveDisplay(TDisplayFrame* frame)
{
    // A null frame is passed on as a null graph, so the window is still told that no display is
    // active.
    f_.SetActiveDisplay(frame ? frame->ActiveGraph : nullptr);
}

void TMainFormHosts::ShowSamplingInfo()
{
    f_.Commands->ShowSamplingInfo();
}

void TMainFormHosts::UpdateProgress()
{
    f_.Analyse->UpdateProgress();
}

void TMainFormHosts::UpdateChannelPanels(TScopeGraph* graph)
{
    f_.Commands->UpdateChannelPanels(graph);
}

void TMainFormHosts::DriverSetPreTrigTime()
{
    // Without a driver the call does nothing.
    if (TCommonDaq* daq = f_.Session.Driver()) daq->SetPreTrigTime();
}

void TMainFormHosts::RefreshReviewState()
{
    f_.Commands->RefreshReviewState();
}

TOverviewGraph* TMainFormHosts::OverviewGraph()
{
    // Null until BuildOverview has run, which comes after the start driver is selected.
    return f_.Overview.get();
}

bool TMainFormHosts::OverviewVisible()
{
    return f_.OverviewVisible();
}

TChannelCursorPanel* TMainFormHosts::ChannelCursorPanel(int k)
{
    return f_.ChannelCursorPanel(k);
}

QWidget* TMainFormHosts::CursorPanelFollower()
{
    return f_.Commands->CursorPanelFollower();
}

QWidget* TMainFormHosts::MainPanel()
{
    return f_.ui_.DisplayPanel;
}

void TMainFormHosts::SetFrameOfKind(int kind, TDisplayFrame* frame)
{
    // A kind outside the table is ignored: with a table of one entry, kind 0 is stored while -1
    // and 1 are dropped. The sign is tested before the cast to size_t, which would turn -1 into a
    // huge index.
    if (kind >= 0 && kind < int(f_.FramesOfKind.size())) f_.FramesOfKind[size_t(kind)] = frame;
}

void TMainFormHosts::ScreenChanged(int n)
{
    f_.ScreenChanged(n);
}

void TMainFormHosts::ZoomChanged(TScopeGraph* graph)
{
    f_.ZoomChanged(graph);
}

void TMainFormHosts::ShowDisplaysMenu(const QPoint& at)
{
    // "Full screen" and the frame set's screen item; also in full screen,
    // where it is the way back besides Escape.
    if (f_.ui_.DisplaysPopupMenu) f_.ui_.DisplaysPopupMenu->popup(at);
}

// ---- TOverviewHost ----------------------------------------------------------------

void TMainFormHosts::OverviewMoved()
{
    f_.Analyse->OverviewMoved();
}

void TMainFormHosts::SetActiveInCurrentFrame(TVisualControl* graph)
{
    // Nothing happens while no frame is current, as is the case early in the creation.
    if (f_.CurrentFrame) f_.CurrentFrame->SetActive(graph);
}

// ---- TLiveDataHost ----------------------------------------------------------------

std::string TMainFormHosts::VersionText()
{
    return f_.VersionText();
}

bool TMainFormHosts::TickRunning()
{
    return f_.IsTickRunning();
}

TCommonDaq* TMainFormHosts::Driver()
{
    // Changed only under the binding guard the server threads read it under.
    return f_.Session.Driver();
}

TGData* TMainFormHosts::DataSet()
{
    // The same object as CurrentDataSet returns, handed out as its base type.
    return f_.Session.Data;
}

void TMainFormHosts::FullControl(bool start)
{
    // Starting full control opens the configured start screen; ending it passes -1, the index that
    // also stands for no screen at program start.
    f_.SetScreen(start ? f_.Settings.AutoStartScreen : -1);
}

// ---- the parts' hosts ---------------------------------------------------------------

QWidget* TMainFormHosts::Window()
{
    return &f_;
}

const std::vector<TCardSetupFrame*>& TMainFormHosts::CardSetupFrames()
{
    // A reference to the window's own list. FreeCardFrames deletes the frames and empties it at a
    // driver change, so no frame pointer taken from it may be kept beyond that.
    return f_.CardSetupFrames;
}

void TMainFormHosts::ShowStoringSettings()
{
    f_.SetupScreen->SetupFrameSetDisplay();
}

TLoadEngine2& TMainFormHosts::FileReader()
{
    // Dereferenced without a test, so MakeLinks must have created the engine.
    return *f_.LoadEngine2;
}

TDisplayFrames* TMainFormHosts::FrameSet()
{
    // The front set, or null before MakeDisplayFrames has added one.
    return f_.DisplayFramesList.empty() ? nullptr : f_.DisplayFramesList.front().get();
}

TDisplayFrame* TMainFormHosts::CurrentFrame()
{
    return f_.CurrentFrame;
}

void TMainFormHosts::SetCurrentFrame(TDisplayFrame* frame)
{
    f_.CurrentFrame = frame;
}

void TMainFormHosts::SetLoadingGroup(int32_t index)
{
    f_.CurrentGroupIndex = index;
}

void TMainFormHosts::ResetLoadProgress()
{
    f_.ui_.LoadProgressBar->setValue(0);
}

void TMainFormHosts::ShowRecord()
{
    // The screen is set first, so the channels are then assigned with the record's screen already
    // in place.
    f_.SetScreen(0);
    f_.SetDisplayChannels();
}

void TMainFormHosts::ShowResetZoom()
{
    f_.Commands->ShowZoomFactor(false);
}

void TMainFormHosts::ShowCursorsPage()
{
    // The screen number is kept in the button's "Tag" property; a button without it would give 0,
    // since an empty QVariant converts to 0.
    f_.SetScreenClick(f_.ui_.CursorsToolButton->property("Tag").toInt());
    f_.ShowPageButtons();
}

void TMainFormHosts::ShowStoringFileName(const std::string& name)
{
    f_.SetupScreen->ShowStoringFileName(name);
}

const TMainSettings& TMainFormHosts::Settings()
{
    // Refers to the live settings. ReadIniFile assigns into the same object, so a held reference
    // sees the new values.
    return f_.Settings;
}

TVoskModules* TMainFormHosts::Modules()
{
    return f_.Modules.get();
}

std::mutex* TMainFormHosts::BusLock()
{
    // The window's own mutex, shared by all callers; it must not be deleted here or by them.
    return ModuleLock;
}

void TMainFormHosts::CardRateChanged(TCardSetupFrame* frame)
{
    f_.CardRateChanged(frame);
}

void TMainFormHosts::ShowChannelMenu(int32_t row, const QPoint& position)
{
    f_.Commands->ChannelLabelMouseUp(row, position);
}

void TMainFormHosts::ForgetCopiedChannel()
{
    // Clears only the pointer; the channel itself is not touched.
    f_.Commands->CopiedChannel = nullptr;
}

void TMainFormHosts::OpenFillRack(int32_t row)
{
    OpenFillRackForm(f_, TFillRackMode::OneChannel, row);
}

void TMainFormHosts::ChangeStoringInfo()
{
    f_.ChangeStoringInfo();
}

void TMainFormHosts::ShowFileDetails()
{
    f_.FileDetailsButtonClick();
}

TMultiFileFrm* TMainFormHosts::MultiFileDialog()
{
    // Taken from a program-wide variable and not from the window.
    return MultiFileFrm;
}

void TMainFormHosts::StopTick()
{
    // Needs the controller thread from MakeLinks. DriverGoing tests for that thread itself, but
    // this call does not.
    f_.ControllerThread->StopTest();
}

void TMainFormHosts::StartTick()
{
    f_.ControllerThread->StartTest();
}

void TMainFormHosts::ActivateGraph(TVisualControl* graph)
{
    // Takes the graph itself, where SetActiveDisplay above takes a frame and looks up its active
    // graph.
    f_.SetActiveDisplay(graph);
}

TCardSetupFrame* TMainFormHosts::PopupCardFrame()
{
    // Null once FreeCardFrames has run, so it has to be tested after a driver change.
    return f_.PopupCardFrame;
}

void TMainFormHosts::ShowSetupRow(int32_t k)
{
    f_.SetupScreen->SetupFrameSetDisplayLine(k);
}

void TMainFormHosts::ShowSetupLockedMessage()
{
    f_.SetupScreen->ShowSetupLockedMessage();
}

void TMainFormHosts::SiblingChannelsUsed(int32_t first, int32_t count, bool used)
{
    f_.Sibling->SiblingChannelsUsed(first, count, used);
}

std::string TMainFormHosts::SiblingVersionText()
{
    return f_.Sibling->SiblingVersionText();
}

void TMainFormHosts::HidePrintAndExport()
{
    TMainForm::ShowButton(f_.ui_.ExportToolButton, false);
    TMainForm::ShowButton(f_.ui_.PrintToolButton, false);
}

bool TMainFormHosts::DisplayPageShown()
{
    // Compares the page's name, so renaming the "Display" page requires a change here too.
    return f_.MainPageName() == "Display";
}

void TMainFormHosts::ShowMeasureTimeWindow()
{
    f_.Math->ShowTimeWindow();
}

std::string TMainFormHosts::ManualReader()
{
    return f_.Settings.ManualReader;
}

std::string TMainFormHosts::SaveFileDialog(const std::string& caption, const std::string& filter,
                                           const std::string& start, const std::string& extension)
{
    return f_.ui_.SaveFileDialog(caption, filter, start, extension);
}

} // namespace kv
