#pragma once
// An x-y diagram: title, two axes (linear or logarithmic) with arrow heads,
// ticks, labels and captions, a dotted grid, line graphs over two shared
// lists of X and Y values, a position cursor that follows the mouse to the
// nearest point of one graph, and analysis markers toggled by clicks.
// The control holds no window: it paints into its screen picture, which a
// TTechGraphWidget shows; so it runs and is tested without a display.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "graphs/VisualControl.h"
#include "platform/Canvas.h"

namespace kv {

// The warning box of the axes and the line drawing; the widget layer binds a
// message box, without one the text goes to stderr.
using TGraphWarning = std::function<void(const std::string& text)>;
void SetGraphWarningHandler(TGraphWarning handler);
void ShowGraphWarning(const std::string& text);

// A settings object whose changes repaint the graph that owns it.
class TGraphicsObject {
public:
    virtual ~TGraphicsObject() = default;
    std::function<void()> OnChange;

protected:
    void Changed()
    {
        if (OnChange)
            OnChange();
    }
};

class TGraphAxis : public TGraphicsObject {
public:
    double Min() const { return min_; }
    double Max() const { return max_; }
    int32_t Ticks() const { return ticks_; }
    const std::string& Name() const { return name_; }
    const std::string& AUnit() const { return unit_; }
    bool Log() const { return log_; }
    bool Dates() const { return dates_; }
    int32_t Precision() const { return precision_; }

    // While Log is on, a limit <= 0 shows "Only positive values in log scale"
    // and becomes 0.001.
    void SetMin(double v);
    void SetMax(double v);
    void SetTicks(int32_t v);        // below 1 becomes 1
    void SetName(const std::string& v);
    void SetAUnit(const std::string& v);
    void SetLog(bool v);             // on: limits <= 0 become 0.001, silently
    void SetDates(bool v);
    void SetPrecision(int32_t v);    // negative becomes 0
    void Assign(const TGraphAxis& src);

private:
    double min_ = -10.0, max_ = 10.0;
    int32_t ticks_ = 5;
    std::string name_ = "Axis name", unit_ = "Unit";
    bool log_ = false, dates_ = false;
    int32_t precision_ = 3;
};

// One analysis marker: a point number of the positioning graph (from 1),
// a three-character tag and the values of the point it sits on.
struct TAnalysisMarker {
    int32_t PointNo = 0;
    std::string Tag = "   ";
    double X = 0.0, Y = 0.0;
};

class TGraphAnalysis : public TGraphicsObject {
public:
    bool Shown() const { return shown_; }
    int32_t Tolerance() const { return tolerance_; }
    int32_t AType() const { return atype_; }
    TColor Color() const { return color_; }
    void SetShown(bool v);
    void SetTolerance(int32_t v);    // below 2 becomes 1; no notification
    void SetAType(int32_t v);        // below 2 becomes 1; no notification
    void SetColor(TColor v);
    void Assign(const TGraphAnalysis& src);

    // Toggles a marker at PointNo: a marker within the window is taken
    // away, otherwise one is inserted (the list stays sorted).
    void AddAnalysis(int32_t PointNo, const std::string& Tag);
    void ResetAnalysis() { Markers.clear(); }

    std::vector<TAnalysisMarker> Markers;   // sorted by PointNo
    std::string Label = "   ";

private:
    bool shown_ = true;
    int32_t tolerance_ = 1;
    int32_t atype_ = 1;
    TColor color_ = 0;
};

class TGraphPositioning : public TGraphicsObject {
public:
    static constexpr int kMaxPoints = 66003;

    TGraphPositioning();
    bool AllowPositioning() const { return allow_; }
    void SetAllowPositioning(bool v);   // also clears the selection
    bool PrintValues = true;
    std::string XPosName = "X= ";
    std::string YPosName = "Y= ";
    int32_t GraphForPositioning = 1;
    QImage Icon;
    void Assign(const TGraphPositioning& src);

    // Filled by each paint: control pixels and values of the positioning
    // graph's points, PointCount of them.
    std::vector<TPoint> PointPixels;
    std::vector<double> PointX, PointY;
    int32_t PointCount = 0;
    int32_t Selected = -1;    // 1-based, -1 none
    int32_t Candidate = -1;
    double PosX = 0.0, PosY = 0.0;
    std::string ReadOut = " ";
    QImage Background;
    TPoint BackgroundAt;

private:
    bool allow_ = true;
};

struct TGraphDescriptor {
    int32_t PointCount = 0;
    TColor PenColor = 0;
    TPenStyle PenStyle = TPenStyle::psSolid;
    int32_t PenWidth = 1;
    TPenMode PenMode = TPenMode::pmCopy;
    TColor BrushColor = 0;
    TBrushStyle BrushStyle = TBrushStyle::bsClear;
    uint8_t GraphType = 0;
};

class TTechGraph {
public:
    static constexpr int kMaxPoints = 66000;

    TTechGraph();
    virtual ~TTechGraph();
    TTechGraph(const TTechGraph&) = delete;
    TTechGraph& operator=(const TTechGraph&) = delete;

    // ---- the control ------------------------------------------------------
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int w, int h);
    TGraphFont Font;
    TColor Color = 0x00F0F0F0;   // background
    bool Visible = true;
    // What the window shows.
    const QImage& ScreenImage() const { return screen_; }
    void SetView(TControlView* v) { view_ = v; }
    std::function<void()> OnPaint;
    std::function<void()> OnAddAnalysis;

    // ---- settings -----------------------------------------------------------
    TGraphPositioning Positioning;
    TGraphAnalysis Analysis;
    TGraphAxis XAxis;
    TGraphAxis YAxis;
    TColor ColorAxis() const { return colorAxis_; }
    TColor ColorTicks() const { return colorTicks_; }
    const std::string& Title() const { return title_; }
    virtual void SetPositioning(const TGraphPositioning& v);
    virtual void SetAnalysis(const TGraphAnalysis& v);
    virtual void SetXAxis(const TGraphAxis& v);
    virtual void SetYAxis(const TGraphAxis& v);
    virtual void SetColorAxis(TColor v);
    virtual void SetColorTicks(TColor v);
    virtual void SetTitle(const std::string& v);
    virtual void RepaintIfAllowed();
    bool AllowRepaint = false;
    int32_t LineWidth = 1;
    uint8_t GraphType = 0;

    // ---- points and graphs --------------------------------------------------
    void AddXPoint(double X);
    void AddYPoint(double Y);
    void ClearPoints();
    void AddGraph(int32_t PointCount, TColor PenColor, TBrushStyle BrushStyle, TColor BrushColor,
                  TPenMode PenMode, int32_t PenWidth, TPenStyle PenStyle);
    // Removes every marker and every graph descriptor.
    void ClearGraph();
    int32_t GraphCount() const { return static_cast<int32_t>(graphs_.size()); }
    const std::vector<TGraphDescriptor>& Graphs() const { return graphs_; }
    size_t XCount() const { return xs_.size(); }
    size_t YCount() const { return ys_.size(); }

    // ---- drawing --------------------------------------------------------------
    virtual void Paint();
    // Redraws only the plot area when no marker and no cursor is shown.
    void PaintGraph();
    void GetPosition(double X, double Y, int32_t& PX, int32_t& PY) const;
    int32_t PlotLeft = 0, PlotTop = 0, PlotRight = 0, PlotBottom = 0;
    // The label texts of the axes (i = 0 .. Ticks) and of a marker's X value.
    std::string XLabel(int32_t i) const;
    std::string YLabel(int32_t i) const;
    std::string XValueText(double x) const;
    std::string ReadOutText() const;
    // The line drawing routine of a pass: false when it failed (the pass is
    // then drawn again with half the chunk size). Tests replace it.
    std::function<bool(TCanvas&, const std::vector<TPoint>&)> PolylineRoutine;

    // ---- mouse, called by the view -------------------------------------------
    void MouseMove(int x, int y);
    void Click();

protected:
    void DoAddAnalysis();

private:
    int fontPixels() const;     // e
    int arrow() const;          // a
    void prepareCanvas(TCanvas& c);
    void fillFrame(int w, int h);
    void axis(TCanvas& c);
    void ticks(TCanvas& c);
    void graph(TCanvas& c, TPoint offset);
    void analysisAdded(TCanvas& c);
    void dottedLine(TCanvas& c, int x1, int y1, int x2, int y2);
    void solidLine(TCanvas& c, const std::vector<TPoint>& pts);
    void drawCursor();
    void removeCursor();
    void screenChanged();
    void ensureScreen();
    TCanvas& screenCanvas();
    void copyFrame(int x, int y);
    void xTickPositions(std::vector<int>& major, std::vector<int>& minor) const;
    void yTickPositions(std::vector<int>& major, std::vector<int>& minor) const;
    int32_t nearestPoint(int x, int y) const;

    int width_ = 400, height_ = 200;
    TColor colorAxis_ = 0;
    TColor colorTicks_ = 0x00808080;
    std::string title_ = "Title";
    std::vector<double> xs_, ys_;
    std::vector<TGraphDescriptor> graphs_;
    std::vector<TPoint> points_;   // one graph's pixels, reused
    QImage frame_;
    QImage screen_;
    TCanvas frameCanvas_;
    TCanvas screenCanvas_;
    TControlView* view_ = nullptr;
    bool warnedPolyline_ = false;
};

// The main window's trend diagram: X the last 400 points, Y per cent of
// each channel's scale, silver axes and grey grid on black, 9-pixel Arial,
// no cursor; the sample graph cleared.
void ConfigureTrendDiagram(TTechGraph& g);

} // namespace kv
