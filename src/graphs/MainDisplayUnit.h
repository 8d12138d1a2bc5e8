#pragma once
// A display frame: the panel of the main window that shows the graphs of
// one screen, stacked one to four high, and the operations through which
// the main window and the acquisition tick drive it.
#include <functional>
#include <string>
#include <vector>

#include <QFrame>

#include "graphs/VisualControl.h"

namespace kv {

class TDisplayFrame;
class TGraphWidget;
class TOverviewGraph;
class TScopeGraph;
class TChannelCursorPanel;

// What the display frames take from the main window. Every operation has
// a harmless default so a frame also runs on its own.
class TDisplayHost {
public:
    virtual ~TDisplayHost() = default;
    virtual TScopeData* CurrentDataSet() { return nullptr; }
    virtual TTrigger* GlobalTrigger() { return nullptr; }
    virtual TScopeCalc* EditedMathItem() { return nullptr; }
    virtual bool IsTickRunning() { return false; }
    virtual bool DriverSecondLevel() { return false; }
    // The main window's record mode (the frame shows the sampling info as
    // it draws) and measure mode (the overview repaints outside it).
    virtual bool InRecordMode() { return false; }
    virtual bool InMeasureMode() { return false; }
    virtual void SetActiveDisplay(TDisplayFrame*) {}
    virtual void ShowSamplingInfo() {}
    virtual void UpdateProgress() {}
    virtual void UpdateChannelPanels(TScopeGraph*) {}
    virtual void DriverSetPreTrigTime() {}
    virtual void RefreshReviewState() {}
    virtual TOverviewGraph* OverviewGraph() { return nullptr; }
    virtual bool OverviewVisible() { return false; }
    // Channel cursor panel k (1..64) or none, and the panel below them.
    virtual TChannelCursorPanel* ChannelCursorPanel(int) { return nullptr; }
    virtual QWidget* CursorPanelFollower() { return nullptr; }
    // The display panel that holds the frames.
    virtual QWidget* MainPanel() { return nullptr; }
    virtual void SetFrameOfKind(int, TDisplayFrame*) {}
    virtual void ScreenChanged(int) {}
    // A graph's zoom zones changed its zoom factor.
    virtual void ZoomChanged(TScopeGraph*) {}
    // A right click on a graph of the frame: the displays menu at that place.
    virtual void ShowDisplaysMenu(const QPoint&) {}
};

class TDisplayFrame : public QFrame, public TGraphOwner {
public:
    explicit TDisplayFrame(TDisplayHost* host, QWidget* parent = nullptr);
    ~TDisplayFrame() override;

    std::function<void(TDisplayFrame*)> OnActivate;
    TScopeData* DataSet = nullptr;
    std::string Caption = "Default";
    std::vector<TVisualControl*> Graphs;   // not owned
    TVisualControl* ActiveGraph = nullptr;
    int32_t FrameKind = 0;
    int32_t Reserved = 4;

    TDisplayHost* Host() const { return host_; }

    virtual void Initiate() {}
    virtual void Clear() {}
    // Reports and returns.
    virtual void SetActive(TVisualControl* graph);
    virtual void SetAnalyseMode() {}
    virtual void WriteToStream(TStream64& stream) = 0;
    // Read alone (a setup's "D_SCOPE", a snapshot) a frame reports its own
    // failure; inside the frame set's record the raising form serves, as
    // the frames after a bad one cannot be found.
    virtual void ReadFromStream(TStream64& stream) = 0;
    virtual void ReadRecord(TStream64& stream) = 0;
    virtual void SetGraphMode(uint8_t) {}
    virtual void DrawData() {}
    virtual void PrinData(TCanvas&, const TRect&) {}

    void AddControl(TVisualControl* graph);
    // Stacks the graphs in host, each host's height div n high.
    // Reports and returns.
    void SetupScreen(uint8_t n, QWidget* host, TVisualControl* g1, TVisualControl* g2, TVisualControl* g3,
                     TVisualControl* g4);
    // The window that shows a hosted graph.
    TGraphWidget* ViewOf(const TVisualControl* graph) const;

    // TGraphOwner
    TScopeData* GetDataSet() override { return DataSet; }
    TTrigger* GetGlobalTrigger() override { return host_ ? host_->GlobalTrigger() : nullptr; }
    TScopeCalc* GetEditedMathItem() override { return host_ ? host_->EditedMathItem() : nullptr; }
    bool GetDriverSecondLevel() override { return host_ && host_->DriverSecondLevel(); }
    bool IsTickRunning() override { return host_ && host_->IsTickRunning(); }

protected:
    TDisplayHost* host_ = nullptr;
    std::vector<TGraphWidget*> views_;
};

} // namespace kv
