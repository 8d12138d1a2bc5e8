#pragma once
// The oscilloscope graph: up to 16 channels of the current data set over a
// time window around the trigger, each with its own value scale. A window
// that covers more samples than the ring holds is drawn from the block
// summaries, and from the reduced summaries when even those do not fit;
// every pixel column shows the full range of what falls into it. On top
// come the zero lines, trigger markers, the two time cursors with a
// crosshair and read-out, and the measurement window of the edited math
// channel, each of which the mouse can drag.
#include <functional>
#include <memory>

#include "graphs/DataGraph.h"

namespace kv {

class TChannelData;
class TTrigger;
class TScopeMathCalc;

// What the graph lets the user edit: the screen the main window shows (its
// screen buttons Preview, Trigger, Cursors and Measure, in this order).
enum class TScreenKind : uint8_t {
    Preview = 0,   // the channels' zero lines
    Trigger = 1,   // the trigger levels and position
    Cursors = 2,   // the two time cursors and the crosshair
    Measure = 3,   // the edited measurement's time window and level
};

class TScopeGraph : public TDataGraph {
public:
    static constexpr int kChannels = 16;

    explicit TScopeGraph(TGraphOwner* owner = nullptr);
    ~TScopeGraph() override;

    int16_t TrigSourceIndex = -1;
    int16_t MathSourceIndex = -1;
    std::function<void(TScopeGraph*)> OnTrigPosChanged, OnChannelSelected, OnOffsetChanged, OnCursorChanged;
    // The zoom zones of the right panel changed Zoom (the zoom buttons of
    // the main window set it themselves).
    std::function<void(TScopeGraph*)> OnZoomChanged;
    int32_t DragStartX = 0;
    float DragStartFraction = 0.0f;
    float DragStartC1 = 0.0f, DragStartC2 = 0.0f;
    TMultiYAxis* YAxis = nullptr;
    // Arrays indexed by the channel number 1..16 (entry 0 unused).
    float PerDiv[kChannels + 1] = {};
    float ZeroPos[kChannels + 1] = {};
    uint8_t Dragging = 0;
    std::unique_ptr<TBHorLine> Level1Line, Level2Line;
    std::unique_ptr<TBVerLine> TrigPosLine, C1Line, C2Line;
    TBVerLine* SelectedLine = nullptr;
    std::unique_ptr<TTrigger> StoredTrigger;
    TTrigger* Trigger = nullptr;
    uint8_t UpdateTriggerRange = 1;
    std::unique_ptr<TBHorLine> ZeroLines[kChannels + 1];
    TScreenKind ScreenKind = TScreenKind::Preview;
    int32_t SelectedChannel = 0;
    int32_t Zoom = 1;
    float PosFraction = 0.0f;
    int32_t RecordSamples = 0;
    int32_t CrossX = 0, CrossY = 0;
    int32_t Level[kChannels + 1] = {};
    int32_t Count[kChannels + 1] = {};
    int32_t StartPos[kChannels + 1] = {};
    float SampleTime[kChannels + 1] = {};
    float DataOffset[kChannels + 1] = {};
    float XScale[kChannels + 1] = {};
    float XOffset[kChannels + 1] = {};
    float RawOffset[kChannels + 1] = {};
    float RawScale[kChannels + 1] = {};
    float ValueOffset[kChannels + 1] = {};
    float ValueScale[kChannels + 1] = {};
    int32_t CursorChannel = -1;
    int32_t CursorPos = -1;
    float CursorValue = 0.0f;
    // The last read-out text written by DrawCursorValue.
    std::string CursorText;
    // Windows of at least this many entries in all have their columns
    // collected on the paint workers; fewer are collected on the painting
    // thread, where handing them over would cost more than it saves.
    int64_t ParallelEntries = int64_t(1) << 18;
    // Raw traces of at least this many strokes in all are drawn by the
    // paint workers side by side, each into its own stripe of columns.
    int64_t ParallelStrokes = 4096;

    // ---- slots ------------------------------------------------------------
    // Reports and returns.
    void Initiate() override;
    void SetupNoCh(int32_t n) override;
    // Reports and returns.
    void SetupChannel(int32_t index) override;
    void ClearData() override;
    // Reports and returns.
    void ChangeTimeScale(void* sender) override;
    void PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target) override;
    void RefreshCursorValues() override;
    void AddPaintKey(TPaintKey& key) override;
    bool PaintKeyComplete() const override { return true; }
    // Reports and returns.
    void ReadFromStream(TStream64& stream) override;
    void WriteToStream(TStream64& stream) override;

    void SetChannelRange(int32_t k);
    bool LimitTimeSpan();
    // Reports and returns.
    int64_t GetShownSamples(int32_t zoom);
    // Value pair of channel i (0-based) at position pos (0 the newest entry,
    // negative older). False when the ring does not hold that position: the
    // pair is then left as it was.
    // Reports and returns.
    bool GetVal(int32_t i, int32_t pos, float& hi, float& lo);
    // Pixel rows of a pair; a value that has no row (not finite, or beyond
    // any pixel) gets row 0, as a failed conversion does in the trace.
    void ValueToPixels(int32_t i, float hi, float lo, int32_t& yHi, int32_t& yLo) const;

    // ---- markers, cursors and mouse -----------------------------------------
    int32_t PercentY(int y) const;
    int32_t PercentX(int x) const;
    int32_t CursorX(float p) const;
    static float ClampPercent(double v);
    bool HasTwoLevels() const;
    bool IsChannelTrigger() const;
    void UpdateCrosshair(bool draw);
    void SnapCursor(int x, int y);
    int32_t PixelToPos(int32_t k, double x, bool& clipped) const;
    void DrawCursorValue(TCanvas& canvas);

    // The time (ms) cursor 1 or 2 stands on: the sample nearest to where its
    // line was put, kept exactly while the window zooms and scrolls. (The
    // line's Position, 1/100000 of the width, is too coarse to hold a
    // sample of a long record, and a pixel far coarser.)
    double CursorTime(int cursor);
    // Puts cursor 1 or 2 on the sample nearest to t; its line follows.
    void SetCursorTime(int cursor, double t);
    // The position of channel k (counted as PixelToPos counts) that holds
    // time t. A raw sample is found wherever the ring holds it inside the
    // record, in the window or not; at the summary levels a time has a
    // position only in the window, else clipped is set.
    int32_t TimeToPos(int32_t k, double t, bool& clipped) const;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void KeyUp(uint16_t& key, TShiftState shift) override;

    TScopeMathCalc* EditedMeasurement() const;

private:
    struct Trace;
    struct PaintState;
    struct PixelTurn;
    struct TraceColumns;
    // Traces, shared column plans and collected columns of the paint; kept
    // for the next paint only as storage.
    std::unique_ptr<PaintState> paint_;
    // Each cursor's sample, with the line Position it was last placed at: a
    // line moved since (by the mouse, by the program) is placed anew.
    struct TCursorSample {
        float Position = -1.0f;
        double Time = 0.0;
    };
    TCursorSample cursorSamples_[2];
    // The cursors' times at the start of a right-button drag.
    double dragStartTime_[2] = {};
    bool ClearsInPaintTo() const override { return true; }
    void setupTrace(int k, Trace& t);
    void collectTrace(Trace& t) const;
    // The paint's steps: the channels' setup, their scans beside the back
    // layer, then the mid and fore layers.
    int setupTraces();
    void collectTraces(const std::function<void()>& back);
    void paintBack(TCanvas& canvas, bool printing);
    void addBackKey(TCanvas& canvas, TPaintKey& key) const;
    void paintMid(TCanvas& canvas, int n, bool printing);
    void takeTurns(TCanvas& canvas, int n, bool printing, const std::function<void()>& flush);
    bool turnsInRows(TCanvas& canvas) const;
    bool paintInOneBatch(TCanvas& canvas, int n, bool printing);
    void paintFore(TCanvas& canvas, const TRect& rect, TPaintTarget target, int n, bool printing);
    void drawTrace(TCanvas& canvas, int k, const Trace& t);
    void drawOverlays(TCanvas& canvas, int k, bool printing);
    void drawZeroLine(TCanvas& canvas, int k);
    bool zeroLineRow(int k, int32_t& y);
    bool overlaysDraw() const;
    void drawTurns(TCanvas& canvas, const std::vector<PixelTurn>& turns);
    // Where the raw traces' columns are; their strokes in all.
    int64_t turnColumns(const std::vector<PixelTurn>& turns, TraceColumns& cols) const;
    bool stripesDraw(int64_t strokes) const;
    // The turns' pixels in the columns xa .. xb - 1, each trace's strokes
    // from the columns given for it (those its strokes there read).
    void drawStripe(const TDirectPixels& d, int32_t xa, int32_t xb, const std::vector<PixelTurn>& turns,
                    const TraceColumns& cols);
    // The columns of stripe i of the plot.
    void stripeColumns(int i, int32_t& xa, int32_t& xb) const;
    int32_t levelPercent(double v, int s) const;
    double percentValue(double p, int s) const;
    int32_t percentRow(double p) const;
    void label(TCanvas& c, int x, int y, const std::string& text, TColor background);
    bool mouseDownBody(TMouseButton button, TShiftState shift, int x, int y);
    void mouseMoveBody(TShiftState shift, int x, int y);
    TBVerLine& cursorLine(int cursor) const;
    double snapToSample(double t) const;
    int trigSourceNumber() const;
    bool validScale(int s) const;
};

} // namespace kv
