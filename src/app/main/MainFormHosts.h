#pragma once
// What the units the main window conducts see of it: the acquisition tick
// and the status line it colours, the display frames, the overview graph
// and the live-data link each take a host interface, and one object the
// window owns answers them all from the window (the window's own routines
// where it has one of that name).
#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/LiveDataUnit.h"
#include "graphs/MainDisplayUnit.h"
#include "graphs/OverviewControl.h"

namespace kv {

class TMainForm;

class TMainFormHosts : public TControllerHost,
                       public TAcqStatusDisplay,
                       public TDisplayHost,
                       public TOverviewHost,
                       public TLiveDataHost {
public:
    explicit TMainFormHosts(TMainForm& Form) : f_(Form) {}

    // ---- TControllerHost, TAcqStatusDisplay ------------------------------------
    TCommonDaq* CurrentDaq() override;
    bool DrawCurrentFrame() override;
    void PrepareMathItems() override;
    void StopRemoteAcquisition() override {}
    void SetStatusColor(uint32_t Color) override;
    void RepaintStatus() override;
    void SetRefreshText(const std::string& Text) override;

    // ---- TDisplayHost ---------------------------------------------------------------
    TScopeData* CurrentDataSet() override;
    TTrigger* GlobalTrigger() override;
    TScopeCalc* EditedMathItem() override;
    bool IsTickRunning() override;
    bool DriverSecondLevel() override;
    bool InRecordMode() override;
    bool InMeasureMode() override;
    void SetActiveDisplay(TDisplayFrame* Frame) override;
    void ShowSamplingInfo() override;
    void UpdateProgress() override;
    void UpdateChannelPanels(TScopeGraph* Graph) override;
    void DriverSetPreTrigTime() override;
    void RefreshReviewState() override;
    TOverviewGraph* OverviewGraph() override;
    bool OverviewVisible() override;
    TChannelCursorPanel* ChannelCursorPanel(int K) override;
    QWidget* CursorPanelFollower() override;
    QWidget* MainPanel() override;
    void SetFrameOfKind(int Kind, TDisplayFrame* Frame) override;
    void ScreenChanged(int N) override;
    void ZoomChanged(TScopeGraph* Graph) override;
    void ShowDisplaysMenu(const QPoint& At) override;

    // ---- TOverviewHost -----------------------------------------------------------
    void OverviewMoved() override;
    void SetActiveInCurrentFrame(TVisualControl* Graph) override;

    // ---- TLiveDataHost ---------------------------------------------------------------
    std::string VersionText() override;
    bool TickRunning() override;
    TCommonDaq* Driver() override;
    TGData* DataSet() override;
    void FullControl(bool Start) override;

private:
    TMainForm& f_;
};

} // namespace kv
