#pragma once
// A measurement graph's frame: axes left of and below the plot, a title
// above, a caption with zoom zones on the right, the layout that turns the
// client rectangle into the plot rectangle, and the crosshair picture that
// is drawn over the plot and removed again without a repaint.
#include <memory>

#include "graphs/DataGraphPanels.h"
#include "graphs/VisualControl.h"

namespace kv {

class TDataGraph : public TVisualControl {
public:
    explicit TDataGraph(TGraphOwner* owner = nullptr);
    ~TDataGraph() override;

    QImage CursorBackground;
    QImage CursorPicture;
    TColor CursorPenColor = 0;
    int32_t AreaHeight = 0, AreaWidth = 0;
    int32_t PlotLeft = 0, PlotTop = 0, PlotRight = 0, PlotBottom = 0;
    TXAxis* XAxis = nullptr;
    std::unique_ptr<TAxes> BottomAxes, LeftAxes;
    std::unique_ptr<TTopPanel> TopPanel;
    std::unique_ptr<TRightPanel> RightPanel;
    std::unique_ptr<TTicks> Ticks;

    virtual void ArrangePanels(TCanvas& canvas, const TRect& rect);
    virtual void ChangeTimeScale(void* /*sender*/) {}
    void PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target) override;
    void AddPaintKey(TPaintKey& key) override;

    int32_t LimitX(int32_t x) const;
    int32_t LimitY(int32_t y) const;
    void DrawCursor(TCanvas& canvas, TPoint p);
    void RemoveCursor(TPoint p);
    void DrawPanels(TCanvas& canvas, bool printing);

    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

protected:
    // Axis members are components of the graph: it owns them here.
    std::vector<std::unique_ptr<TGraphPanel>> ownedAxes_;
    TPoint cursorOrigin(TPoint p) const;
};

} // namespace kv
