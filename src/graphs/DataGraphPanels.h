#pragma once
// The pieces that frame a measurement graph: axes, title, the right-hand
// caption with its zoom zones, the division grid and the catch zones of the
// draggable marker lines. None is a window; each draws on the canvas its
// graph hands it and answers clicks inside its rectangle.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "graphs/VisualControl.h"
#include "platform/Canvas.h"

namespace kv {

class TDataGraph;

// Trunc(|Font.Height / 4| + 0.1): the tick length of every panel.
int PanelTick(const TCanvas& c);
// Strictly inside (l, t, l + w, t + h).
inline bool StrictlyInside(int x, int y, int l, int t, int w, int h)
{
    return x > l && x < l + w && y > t && y < t + h;
}

class TGraphPanel {
public:
    explicit TGraphPanel(TDataGraph* owner) : Owner(owner) {}
    virtual ~TGraphPanel() = default;
    TGraphPanel(const TGraphPanel&) = delete;
    TGraphPanel& operator=(const TGraphPanel&) = delete;

    TDataGraph* Owner;
    int32_t Top = 0, Left = 0, Width = 0, Height = 0;
    TColor FillColor = 0x00FF0000;   // blue; nothing visible uses it
    TColor TextColor = 0x00C0C0C0;
    uint8_t Visible = 1;

    virtual void Paint(TCanvas& /*canvas*/, bool /*printing*/) {}
    virtual void CalcSize(TCanvas& /*canvas*/) {}
    virtual void MouseUp(TMouseButton, TShiftState, int /*x*/, int /*y*/) {}
    // Adds what the panel's size and picture follow from.
    virtual void AddPaintKey(TPaintKey& key) const;

    virtual void SetLeft(int32_t v) { Left = v; }
    virtual void SetTop(int32_t v) { Top = v; }
    virtual void SetWidth(int32_t v) { Width = v; }
    virtual void SetHeight(int32_t v) { Height = v; }
    bool Contains(int x, int y) const { return StrictlyInside(x, y, Left, Top, Width, Height); }
};

// Axes sharing one rectangle; the members are owned by the graph.
class TAxes : public TGraphPanel {
public:
    using TGraphPanel::TGraphPanel;
    std::vector<TGraphPanel*> Axes;
    void CalcSize(TCanvas& canvas) override;
    void AddPaintKey(TPaintKey& key) const override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    TGraphPanel* GetAxis(int i) const;
    void SetLeft(int32_t v) override;
    void SetTop(int32_t v) override;
    void SetWidth(int32_t v) override;
    void SetHeight(int32_t v) override;
};

class TAxis : public TGraphPanel {
public:
    using TGraphPanel::TGraphPanel;
    std::function<void(void* sender)> OnChange;
    int32_t LabelHeight = 0;
    double Span = 0.0;
    double Min = 0.0;
    double Max = 0.0;
    uint16_t Divisions = 0;
    std::string Caption;
    std::string Unit;
    uint8_t Logarithmic = 0;
    TColor AxisColor = 0x00808080;
    int32_t Precision = 0;
    void AddPaintKey(TPaintKey& key) const override;
};

class TXAxis : public TAxis {
public:
    explicit TXAxis(TDataGraph* owner);
    void CalcSize(TCanvas& canvas) override;
    void Paint(TCanvas& canvas, bool printing) override;
};

constexpr int kMaxScales = 16;

class TMultiYAxis : public TAxis {
public:
    explicit TMultiYAxis(TDataGraph* owner);
    uint16_t ScaleCount = 1;
    // Indexed by the scale number 1..16; entry 0 is unused.
    TColor Colors[kMaxScales + 1] = {};
    double Min[kMaxScales + 1] = {};
    double Max[kMaxScales + 1] = {};
    int32_t ColumnLeft[kMaxScales + 1] = {};
    int32_t ColumnRight[kMaxScales + 1] = {};
    std::string Captions[kMaxScales + 1];
    std::string Units[kMaxScales + 1];
    int32_t Digits[kMaxScales + 1] = {};

    void CalcSize(TCanvas& canvas) override;
    void Paint(TCanvas& canvas, bool printing) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void AddPaintKey(TPaintKey& key) const override;
    int32_t ScaleAt(int x) const;
    // Scale count limited to the arrays.
    int Scales() const { return ScaleCount > kMaxScales ? kMaxScales : ScaleCount; }
};

class TTopPanel : public TGraphPanel {
public:
    using TGraphPanel::TGraphPanel;
    int32_t TextHeight = 0;
    std::string Title;
    void CalcSize(TCanvas& canvas) override;
    void Paint(TCanvas& canvas, bool printing) override;
    void AddPaintKey(TPaintKey& key) const override;
};

class TRightPanel : public TGraphPanel {
public:
    explicit TRightPanel(TDataGraph* owner);
    std::string Text;
    QImage ZoomPlus, ZoomMinus;
    uint8_t ShowZoomButtons = 1;
    void CalcSize(TCanvas& canvas) override;
    void Paint(TCanvas& canvas, bool printing) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void AddPaintKey(TPaintKey& key) const override;
};

class TTicks : public TGraphPanel {
public:
    using TGraphPanel::TGraphPanel;
    uint16_t HorDivisions = 0;
    uint16_t VerDivisions = 0;
    void AddPaintKey(TPaintKey& key) const override;
};

class TScopeTicks : public TTicks {
public:
    using TTicks::TTicks;
    void Paint(TCanvas& canvas, bool printing) override;
};

// Catch zone of a horizontal marker line (Position in percent of the plot height).
class TBHorLine {
public:
    explicit TBHorLine(TDataGraph* owner) : Owner(owner) {}
    TDataGraph* Owner;
    uint8_t Near = 0;
    int32_t Position = 0;
    TCursor CursorShape = crDefault;
    float Tolerance = 0.0f;
    void CheckNear(int32_t v);
};

// Catch zone of a vertical marker line.
class TBVerLine {
public:
    explicit TBVerLine(TDataGraph* owner) : Owner(owner) {}
    TDataGraph* Owner;
    uint8_t Near = 0;
    float Position = 0.0f;
    TCursor CursorShape = crDefault;
    float Tolerance = 2.0f;
    void CheckNear(int32_t v);
};

// The logical font that selects rotated text (escapement in tenths of a
// degree); the canvas draws rotated text directly, so this only records it.
struct TLogFont {
    int Height = 0;
    int Width = 0;
    int Escapement = 0;
    int Orientation = 0;
    int Weight = 400;
    uint8_t Italic = 0, Underline = 0, StrikeOut = 0;
    uint8_t CharSet = 1;
    uint8_t OutPrecision = 0, ClipPrecision = 0, Quality = 0;
    uint8_t PitchAndFamily = 0;
    std::string FaceName;
};
TLogFont MakeVerticalFont(const TCanvas& c);

} // namespace kv
