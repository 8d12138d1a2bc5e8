#pragma once
// The strip above the display that shows the whole stored record of one
// channel, the trigger instant and the shown time window as a bracket the
// user drags or moves with the arrow keys.
#include <functional>
#include <memory>

#include "graphs/VisualControl.h"

class QTimer;

namespace kv {

class TScopeData;

// What the overview needs from the main window.
class TOverviewHost {
public:
    virtual ~TOverviewHost() = default;
    // The window changed by a key: move graph 1 of the current frame now.
    virtual void OverviewMoved() = 0;
    // Mark the overview as the active graph of the current display frame.
    virtual void SetActiveInCurrentFrame(TVisualControl* graph) = 0;
};

class TOverviewGraph : public TVisualControl {
public:
    explicit TOverviewGraph(TOverviewHost* host = nullptr);
    ~TOverviewGraph() override;

    int32_t PlotLeft = 0, PlotTop = 0, PlotRight = 0, PlotBottom = 0;
    float DragStart = 0.0f, DragEnd = 0.0f;
    int32_t DragX = 0;
    std::unique_ptr<QTimer> MoveTimer;
    std::function<void(TOverviewGraph*)> OnMove;
    uint8_t Dragging = 0;
    int32_t Level = 0, Count = 0, StartPos = 0;
    float SampleTime = 0, DataOffset = 0, XScale = 0, XOffset = 0;
    float RawOffset = 0, RawScale = 0, ValueOffset = 0, ValueScale = 0;
    TScopeData* DataSet = nullptr;
    float WindowStart = 0.0f, WindowEnd = 0.0f;

    void SetHost(TOverviewHost* h) { host_ = h; }

    // Reports and returns.
    void Initiate() override;
    // Reports and returns.
    void SetupChannel(int32_t index) override;
    void GetDims(TCanvas& canvas);
    int32_t LimitX(int32_t x) const;
    int32_t LimitY(int32_t y) const;
    void PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target) override;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyDown(uint16_t& key, TShiftState shift) override;

private:
    TOverviewHost* host_ = nullptr;
    void paintBody(TCanvas& canvas, const TRect& rect, TPaintTarget target);
    void drawTrace(TCanvas& canvas, double pre, double post);
    void tint(TCanvas& canvas, int x1, int x2);
    void fireMove();
};

} // namespace kv
