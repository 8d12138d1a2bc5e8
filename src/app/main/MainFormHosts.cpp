#include "app/main/MainFormHosts.h"

#include <QLabel>
#include <QMenu>

#include "DaqObjects/ScopeDaq.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainUnit.h"
#include "graphs/DisplayFrames.h"

namespace kv {

// ---- TControllerHost, TAcqStatusDisplay --------------------------------------------

TCommonDaq* TMainFormHosts::CurrentDaq()
{
    return f_.Daq;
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
    f_.SysTimePanel->repaint();
}

void TMainFormHosts::SetRefreshText(const std::string& text)
{
    f_.TimeInfoPanel->setText(QString::fromStdString(text));
}

// ---- TDisplayHost -------------------------------------------------------------------

TScopeData* TMainFormHosts::CurrentDataSet()
{
    return f_.Data;
}

TTrigger* TMainFormHosts::GlobalTrigger()
{
    return kv::GlobalTrigger;
}

TScopeCalc* TMainFormHosts::EditedMathItem()
{
    return f_.MathSetupFrame1 ? f_.MathSetupFrame1->MathItem : nullptr;
}

bool TMainFormHosts::IsTickRunning()
{
    return f_.IsTickRunning();
}

bool TMainFormHosts::DriverSecondLevel()
{
    const TTriggerAbilities* a = f_.Daq ? f_.Daq->TriggerAbilities() : nullptr;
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
    if (f_.Daq) f_.Daq->SetPreTrigTime();
}

void TMainFormHosts::RefreshReviewState()
{
    f_.Commands->RefreshReviewState();
}

TOverviewGraph* TMainFormHosts::OverviewGraph()
{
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
    return f_.ScopeCursorTPanel;
}

QWidget* TMainFormHosts::MainPanel()
{
    return f_.DisplayPanel;
}

void TMainFormHosts::SetFrameOfKind(int kind, TDisplayFrame* frame)
{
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
    if (f_.DisplaysPopupMenu) f_.DisplaysPopupMenu->popup(at);
}

// ---- TOverviewHost ----------------------------------------------------------------

void TMainFormHosts::OverviewMoved()
{
    f_.Analyse->OverviewMoved();
}

void TMainFormHosts::SetActiveInCurrentFrame(TVisualControl* graph)
{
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
    return f_.Data;
}

void TMainFormHosts::FullControl(bool start)
{
    f_.SetScreen(start ? f_.Settings.AutoStartScreen : -1);
}

} // namespace kv
