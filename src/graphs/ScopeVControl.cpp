#include "graphs/ScopeVControl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Workers.h"
#include "graphs/ScopeRings.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
constexpr TColor kWhite = 0x00FFFFFF;
// Column stripes of a parallel trace drawing: more than the workers, so a
// stripe with many strokes does not hold the others up.
constexpr int kStripes = 8;
const std::string kVersion1 = "Dsco001";
const std::string kVersion2 = "Dsco002";
const std::string kVersion3 = "Dsco003";

// Round and Trunc of a value that may not be finite: false instead of the
// conversion error, so a drawing step can fall back.
inline bool SafeRound(double v, int64_t& r)
{
    if (!(std::fabs(v) < 9.2e18))
        return false;
    r = static_cast<int64_t>(std::nearbyint(v));
    return true;
}
// What a canvas draws with, as the back layer leaves it: a paint that
// restores the back layer hands the layers above the same canvas.
struct TCanvasState {
    TColor PenColor = 0, BrushColor = 0, FontColor = 0;
    int PenWidth = 1, FontSize = 8, PixelsPerInch = 96;
    TPenStyle PenStyle = TPenStyle::psSolid;
    TPenMode PenMode = TPenMode::pmCopy;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    TCopyMode CopyMode = TCopyMode::cmSrcCopy;
    bool FontBold = false;
    std::string FontName;
    TPoint PenPos;

    static TCanvasState Of(const TCanvas& c)
    {
        return {c.PenColor, c.BrushColor, c.FontColor, c.PenWidth, c.FontSize, c.PixelsPerInch, c.PenStyle,
                c.PenMode, c.BrushStyle, c.CopyMode, c.FontBold, c.FontName, c.PenPos()};
    }
    // Everything but the pen's place, which no drawing of the back layer
    // starts from.
    void AddTo(TPaintKey& key) const
    {
        key.Add(PenColor);
        key.Add(BrushColor);
        key.Add(FontColor);
        key.Add(PenWidth);
        key.Add(FontSize);
        key.Add(PixelsPerInch);
        key.Add(PenStyle);
        key.Add(PenMode);
        key.Add(BrushStyle);
        key.Add(CopyMode);
        key.Add(FontBold);
        key.Add(FontName);
    }
    void To(TCanvas& c) const
    {
        c.PenColor = PenColor;
        c.BrushColor = BrushColor;
        c.FontColor = FontColor;
        c.PenWidth = PenWidth;
        c.FontSize = FontSize;
        c.PixelsPerInch = PixelsPerInch;
        c.PenStyle = PenStyle;
        c.PenMode = PenMode;
        c.BrushStyle = BrushStyle;
        c.CopyMode = CopyMode;
        c.FontBold = FontBold;
        c.FontName = FontName;
        c.MoveTo(PenPos.X, PenPos.Y);
    }
};

// This thread's place among the threads that run paint items: each thread
// keeps its own from its first item on.
int ThreadPlace()
{
    static std::atomic<int> next{0};
    thread_local const int place = next.fetch_add(1, std::memory_order_relaxed);
    return place;
}

// Runs take(i) for each item i of 0 .. count - 1 not yet taken, those of
// this thread's place first (i * places / count == me): a channel's samples
// and a stripe's rows then stay mostly in the caches of the thread that
// had them at the paint before (taken as they came, the scans and stripes
// cost a third more CPU on four threads than on one).
template <class Take>
void TakePlaced(int count, int places, int me, std::atomic<bool>* taken, Take&& take)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i)
            if ((pass == 1 || i * places / count == me) && !taken[i].exchange(true, std::memory_order_relaxed))
                take(i);
}

// item(i) for i = 0 .. count - 1 (at most kMaxPlaced) on the workers and
// this thread while this thread does between(), each thread taking the
// items of its place first.
constexpr int kMaxPlaced = 16;
void WithPlacedWorkers(int count, const std::function<void(int)>& item, const std::function<void()>& between)
{
    KV_ASSERT(count <= kMaxPlaced);
    const int places = std::min(TWorkers::Shared().Threads() + 1, count);
    std::atomic<bool> taken[kMaxPlaced];
    for (int i = 0; i < count; ++i)
        taken[i].store(false, std::memory_order_relaxed);
    const std::function<void(int)> part = [&](int) { TakePlaced(count, places, ThreadPlace() % places, taken, item); };
    WithWorkers(places, part, between);
}

inline int32_t Clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
} // namespace

// The drawing state of one channel at one paint, resolved from its rings.
struct TScopeGraph::Trace {
    bool valid = false;
    TRingView ring;
    int64_t jLo = 0, jHi = -1;   // positions the ring holds, within 0 .. Count - 1
    double xs = 0, xo = 0;       // pixel x of position j: xs * j + xo
    double ys = 0, yo = 0;       // pixel row of a value: ys * v + yo
    int64_t start = 0;           // ring position of entry 0
    const TColumnPlan* plan = nullptr;          // the runs of jLo .. jHi
    std::vector<TColumnRule::Column>* cols = nullptr;   // their columns, once collected
    TColumnRule rule() const
    {
        return TColumnRule(ring, xs, xo, ys, yo, plotLeft, plotTop, plotRight, plotBottom);
    }
    int32_t plotLeft = 0, plotTop = 0, plotRight = 0, plotBottom = 0;
};

// A channel's zero line and raw trace, drawn straight into the picture's
// rows once every drawing before them is done.
struct TScopeGraph::PixelTurn {
    int k = 0;
    bool zero = false;
    int32_t zeroY = 0;
    uint32_t zeroRgb = 0;
    bool trace = false;
    uint32_t traceRgb = 0;
};

// Where each trace's collected columns are, by channel number.
struct TScopeGraph::TraceColumns {
    TColumnsPart of[kChannels + 1];
};

struct TScopeGraph::PaintState {
    Trace traces[kChannels + 1];
    std::vector<PixelTurn> turns;
    std::vector<TColumnRule::Column> cols[kChannels + 1];
    // The marker sources known after each channel's setup.
    int16_t trigSource[kChannels + 1] = {};
    int16_t mathSource[kChannels + 1] = {};
    // Column plans by mapping; a plan is rebuilt only when no channel of
    // the paint before has left one that fits.
    std::vector<std::unique_ptr<TColumnPlan>> plans;
    size_t plansUsed = 0;
    // The channels whose columns the paint collects, and their entries.
    int collect[kChannels] = {};
    int toCollect = 0;
    int64_t entries = 0;

    // The back layer of the last screen paint: the key it was drawn from
    // and, once two paints in a row drew it alike, its pixels other than
    // black, as runs of the picture's words (a short black gap between two
    // runs is kept in them). A paint whose key is the same restores it
    // instead of drawing it: black, then the runs.
    TPaintKey backKey;
    bool backDrawn = false;   // backKey is that of the last paint's back layer
    bool backKept = false;    // and backRuns hold its pixels
    struct BackRun {
        size_t at, n, from;   // n words from 'at', held from backPixels[from]
    };
    std::vector<BackRun> backRuns;
    std::vector<uint32_t> backPixels;
    TCanvasState backCanvas;   // the canvas after the back layer

    void keepBack(const uint32_t* p, size_t n)
    {
        constexpr uint32_t kBlack = 0xFF000000u;
        constexpr size_t kGap = 16;
        backRuns.clear();
        backPixels.clear();
        size_t a = 0, last = 0;   // the open run: a .. last
        bool open = false;
        const auto close = [&] {
            backRuns.push_back({a, last + 1 - a, backPixels.size()});
            backPixels.insert(backPixels.end(), p + a, p + last + 1);
        };
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == kBlack)
                continue;
            if (open && i - last > kGap)
                close();
            if (!open || i - last > kGap)
                a = i;
            open = true;
            last = i;
        }
        if (open)
            close();
        backKept = true;
    }
    void restoreBack(uint32_t* p, size_t n) const
    {
        constexpr uint32_t kBlack = 0xFF000000u;
        size_t at = 0;
        for (const BackRun& r : backRuns) {
            FillPixels(p + at, r.at - at, kBlack);
            std::memcpy(p + r.at, backPixels.data() + r.from, r.n * sizeof(uint32_t));
            at = r.at + r.n;
        }
        FillPixels(p + at, n - at, kBlack);
    }

    const TColumnPlan* planFor(const TColumnRule& rule, int64_t jLo, int64_t jHi, double xs, double xo,
                               int32_t left, int32_t right)
    {
        // Plans used in this paint come first, then those the last paint left.
        for (size_t i = 0; i < plans.size(); ++i) {
            if (!plans[i]->Fits(jLo, jHi, xs, xo, left, right))
                continue;
            if (i > plansUsed)
                std::swap(plans[i], plans[plansUsed]);
            if (i >= plansUsed)
                return plans[plansUsed++].get();
            return plans[i].get();
        }
        if (plansUsed == plans.size())
            plans.push_back(std::make_unique<TColumnPlan>());
        TColumnPlan& p = *plans[plansUsed++];
        rule.Plan(jLo, jHi, p);
        return &p;
    }
};

TScopeGraph::TScopeGraph(TGraphOwner* owner) : TDataGraph(owner)
{
    MaxChannels = kChannels;
    XAxis->Divisions = 10;
    Font.Name = "Liberation Sans";   // Arial's metrics
    auto ticks = std::make_unique<TScopeTicks>(this);
    ticks->HorDivisions = 10;
    ticks->VerDivisions = 10;
    Ticks = std::move(ticks);
    auto y = std::make_unique<TMultiYAxis>(this);
    y->Divisions = 10;
    YAxis = y.get();
    LeftAxes->Axes.push_back(YAxis);
    ownedAxes_.push_back(std::move(y));
    TopPanel->Title = "Scope";
    RightPanel->ShowZoomButtons = 0;

    Level1Line = std::make_unique<TBHorLine>(this);
    Level1Line->Position = 50;
    Level1Line->Tolerance = 2.0f;
    Level1Line->CursorShape = crSizeNS;
    Level2Line = std::make_unique<TBHorLine>(this);
    Level2Line->Position = 40;
    Level2Line->Tolerance = 2.0f;
    Level2Line->CursorShape = crSizeNS;
    TrigPosLine = std::make_unique<TBVerLine>(this);
    TrigPosLine->Position = 50.0f;
    TrigPosLine->CursorShape = crSizeWE;
    C1Line = std::make_unique<TBVerLine>(this);
    C1Line->Position = 25000.0f;
    C1Line->Tolerance = 2000.0f;
    C1Line->CursorShape = crSizeWE;
    C2Line = std::make_unique<TBVerLine>(this);
    C2Line->Position = 75000.0f;
    C2Line->Tolerance = 2000.0f;
    C2Line->CursorShape = crSizeWE;
    SelectedLine = C1Line.get();
    StoredTrigger = std::make_unique<TTrigger>(nullptr);
    for (int k = 1; k <= kChannels; ++k) {
        ZeroLines[k] = std::make_unique<TBHorLine>(this);
        ZeroLines[k]->Position = 50;
        ZeroLines[k]->Tolerance = 2.0f;
        ZeroLines[k]->CursorShape = crSizeNS;
    }
    Guarded("TScopeGraph.ClearData", [&] { ClearData(); });
}

TScopeGraph::~TScopeGraph() = default;

TScopeMathCalc* TScopeGraph::EditedMeasurement() const
{
    return owner_ ? dynamic_cast<TScopeMathCalc*>(owner_->GetEditedMathItem()) : nullptr;
}

// ---- scaling and time window ---------------------------------------------------

void TScopeGraph::Initiate()
{
    Guarded("TScopeGraph.Initiate", [&] {
        TScopeData* d = OwnerDataSet();
        if (!d)
            return;
        XAxis->Precision = 1;
        XAxis->Logarithmic = 0;
        if (d->SampleAxis) {
            XAxis->Span = d->GetSampleCount();
            XAxis->Caption = "Samples";
            XAxis->Unit = "-";
        } else {
            XAxis->Span = d->SampleRate != 0 ? double(d->BlockSize) * 1000.0 / d->SampleRate : 0.0;
            XAxis->Caption = "Time";
            XAxis->Unit = "ms";
        }
        ChangeTimeScale(this);
    });
}

void TScopeGraph::SetupNoCh(int32_t n)
{
    YAxis->ScaleCount = static_cast<uint16_t>(std::clamp(n, 0, kChannels));
}

void TScopeGraph::SetupChannel(int32_t index)
{
    Guarded("TScopeGraph.SetupChannel", [&] {
        if (index < 0 || index >= ChannelCount() || index >= kChannels)
            return;
        TChannelData* ch = Channels[index];
        const int k = index + 1;
        double u, l;
        if (ch->DisplayLow == -9999.0 && ch->DisplayHigh == -9999.0) {
            u = ch->GetRangeLimit(0);
            l = ch->GetRangeLimit(1);
        } else {
            u = ch->DisplayHigh;
            l = ch->DisplayLow;
        }
        PerDiv[k] = static_cast<float>((u - l) / 10);
        ZeroPos[k] = l != u ? static_cast<float>(10 * (u + l) / 2 / (l - u)) : 0.0f;
        SetChannelRange(k);
        YAxis->Captions[k] = ch->Name + "; " + ch->Quantity;
        YAxis->Units[k] = ch->Unit;
        YAxis->Colors[k] = static_cast<TColor>(ch->Color);
        // A full scale of 0 or below has no logarithm: one digit then.
        YAxis->Digits[k] = ch->FullScale > 0 ? static_cast<int32_t>(Trunc(std::log10(double(ch->FullScale)))) : 1;
        SelectedChannel = k;
        if (!Loading)
            Paint();
    });
}

void TScopeGraph::SetChannelRange(int32_t k)
{
    if (k < 1 || k > kChannels)
        return;
    YAxis->Max[k] = (5.0 - ZeroPos[k]) * PerDiv[k];
    YAxis->Min[k] = (-5.0 - ZeroPos[k]) * PerDiv[k];
}

void TScopeGraph::ClearData()
{
    Channels.clear();
    StoredTrigger->RunMode = 0;
    StoredTrigger->SourceChannel = nullptr;
    Trigger = owner_ ? owner_->GetGlobalTrigger() : nullptr;
    CrossX = 0;
    CrossY = 0;
    CursorPos = -1;
    CursorChannel = -1;
}

bool TScopeGraph::LimitTimeSpan()
{
    TScopeData* d = OwnerDataSet();
    if (!d || d->SampleRate == 0)
        return false;
    const double seconds = double(RecordSamples) / d->SampleRate;
    if (XAxis->Span / 1000 > seconds) {
        XAxis->Span = seconds * 1000;
        return true;
    }
    return false;
}

int64_t TScopeGraph::GetShownSamples(int32_t zoom)
{
    int64_t result = 0;
    Guarded("TScopeGraph.GetShownSamples", [&] {
        TScopeData* d = OwnerDataSet();
        if (!d)
            return;
        if (zoom == 0)
            throw EZeroDivide("Floating point division by zero");
        result = Trunc((double(d->MaxPostTrigTime()) + d->MaxPreTrigTime()) / zoom / 1000 * d->SampleRate);
    });
    return result;
}

void TScopeGraph::ChangeTimeScale(void* sender)
{
    Guarded("TScopeGraph.ChangeTimeScale", [&] {
        TScopeData* d = OwnerDataSet();
        if (!d)
            return;
        const double pre = d->MaxPreTrigTime();
        const double post = d->MaxPostTrigTime();
        const double total = pre + post;
        RecordSamples = Clamp32(Trunc(total / 1000 * d->SampleRate));
        const int32_t zoomBefore = Zoom;
        if (sender == RightPanel.get() && XAxis->Span > 0) {
            // The zoom zones set a span; this graph's span follows its zoom
            // factor, so the zones change the factor instead.
            const int64_t shown = GetShownSamples(Zoom * 2);
            if (XAxis->Span < total / Zoom) {
                if (Zoom < 16777215 && shown >= 100)
                    Zoom *= 2;
            } else {
                Zoom = std::max(1, Zoom / 2);
            }
        }
        if (Zoom < 1)
            Zoom = 1;
        XAxis->Span = total / Zoom;
        LimitTimeSpan();
        PosFraction = static_cast<float>(std::min(double(Zoom - 1) / Zoom, double(PosFraction)));
        // The cursors keep their samples (times in the old window).
        const double t1 = CursorTime(1);
        const double t2 = CursorTime(2);
        XAxis->Min = total * PosFraction - pre;
        XAxis->Max = XAxis->Min + XAxis->Span;
        if (XAxis->Max > XAxis->Min) {
            SetCursorTime(1, t1);
            SetCursorTime(2, t2);
        }
        if (UpdateTriggerRange && Trigger) {
            Trigger->RangeLow = static_cast<float>(-pre);
            Trigger->RangeHigh = static_cast<float>(post);
        }
        if (XAxis->OnChange)
            XAxis->OnChange(this);
        if (Zoom != zoomBefore && sender == RightPanel.get() && OnZoomChanged)
            OnZoomChanged(this);
    });
}

// ---- values and pixels ------------------------------------------------------------

bool TScopeGraph::GetVal(int32_t i, int32_t pos, float& hi, float& lo)
{
    bool ok = false;
    Guarded("ScopGraph.GetVal", [&] {
        if (i < 0 || i >= ChannelCount() || i >= kChannels)
            return;
        TRingView ring;
        if (!TRingView::Open(Channels[i], Level[i + 1], ring))
            return;
        ok = ring.ValueAt(pos, hi, lo);
    });
    return ok;
}

void TScopeGraph::ValueToPixels(int32_t i, float hi, float lo, int32_t& yHi, int32_t& yLo) const
{
    const int k = i + 1;
    if (k < 1 || k > kChannels) {
        yHi = yLo = 0;
        return;
    }
    const bool raw = Level[k] == 0;
    const double s = raw ? RawScale[k] : ValueScale[k];
    const double o = raw ? RawOffset[k] : ValueOffset[k];
    auto row = [&](float v) {
        const double y = s * double(v) + o;
        if (!(std::fabs(y) < 9.2e18))
            return 0;
        return LimitY(Clamp32(static_cast<int64_t>(y)));
    };
    yHi = row(hi);
    yLo = row(lo);
}

// ---- painting --------------------------------------------------------------------

void TScopeGraph::setupTrace(int k, Trace& t)
{
    TChannelData* ch = Channels[k - 1];
    TScopeData* d = OwnerDataSet();
    auto* g = dynamic_cast<TScopeChannelGroup*>(ch->Group);
    TGData* cd = ch->DataSet ? ch->DataSet : d;
    const double pre = g ? g->GetPreTrigTime() : 0.0;
    const double post = g ? g->GetPostTrigTime() : 0.0;
    const double rate = d->SampleRate;
    // A divider, block size or reduction factor below 1 (a damaged record)
    // would divide by zero: such a channel is not drawn.
    const int32_t divider = ch->Divider;
    const int32_t block = d->BlockSize;
    const int32_t factor = cd->ReductionFactor;
    const bool drawable = g && divider >= 1 && block >= 1 && factor >= 1;

    // a. level
    const double t0 = std::max(-pre, XAxis->Min);
    const double t1 = std::min(post, XAxis->Max);
    int64_t m = 0;
    if (drawable && SafeRound((t1 - t0) / 1000 * rate / divider, m)) {
        Level[k] = 0;
        Count[k] = Clamp32(std::max<int64_t>(m, 0));
        if (m > ch->RingLength) {
            Level[k] = 1;
            int64_t n = m / block;
            if (n > ch->InfoCapacity) {
                Level[k] = 2;
                // The reduced ring holds at most its capacity.
                n = std::min<int64_t>(n / factor, ch->ReducedCapacity);
            }
            Count[k] = Clamp32(std::max<int64_t>(n, 0));
        }
    } else {
        Level[k] = 0;
        Count[k] = 0;
    }
    // b. start position
    int64_t e = 0;
    bool eOk = false;
    if (drawable) {
        switch (Level[k]) {
        case 0: eOk = SafeRound((g->LoadedDataEnd - t0) / 1000 * rate / divider, e); break;
        case 1: eOk = SafeRound((g->LoadedInfoEnd - t0) / 1000 * rate / divider / block, e); break;
        default: {
            const double v = (post - t0) / 1000 * rate / divider / block / factor;
            eOk = std::fabs(v) < 9.2e18;
            if (eOk) e = static_cast<int64_t>(v);
        }
        }
    }
    StartPos[k] = Clamp32(1 - e);
    // c. x mapping
    if (XAxis->Max == XAxis->Min) {
        XScale[k] = 0;
        XOffset[k] = static_cast<float>(PlotLeft);
    } else {
        const double cr = cd->SampleRate;
        const double base = cr != 0 ? 1000.0 / cr * std::max(divider, 1) : 0.0;
        switch (Level[k]) {
        case 0: SampleTime[k] = static_cast<float>(base); break;
        case 1: SampleTime[k] = static_cast<float>(base * block); break;
        default: SampleTime[k] = static_cast<float>(base * block * factor); break;
        }
        DataOffset[k] = static_cast<float>(std::max(-pre - XAxis->Min, 0.0));
        const double px = double(PlotRight - PlotLeft) / (XAxis->Max - XAxis->Min);
        XOffset[k] = static_cast<float>(px * DataOffset[k] + PlotLeft);
        XScale[k] = static_cast<float>(px * SampleTime[k]);
    }
    // d. marker sources
    if (TScopeMathCalc* mc = EditedMeasurement(); mc && mc->Channel == ch)
        MathSourceIndex = static_cast<int16_t>(k);
    if (Trigger && Trigger->SourceChannel == ch)
        TrigSourceIndex = static_cast<int16_t>(k);
    // e. y mapping
    const double r0 = ch->RawToValue(0);
    const double r100 = ch->RawToValue(100);
    const double slope = (r100 - r0) / 100;
    const double a = YAxis->Min[k], b = YAxis->Max[k];
    const double h = PlotBottom - PlotTop;
    if (b - a != 0) {
        ValueScale[k] = static_cast<float>(-h / (b - a));
        ValueOffset[k] = static_cast<float>(h / (b - a) * a + PlotBottom);
    } else {
        ValueScale[k] = 0;
        ValueOffset[k] = static_cast<float>(PlotBottom);
    }
    RawScale[k] = static_cast<float>(slope * ValueScale[k]);
    RawOffset[k] = static_cast<float>(ValueScale[k] * r0 + ValueOffset[k]);

    // The positions the ring holds (0 the newest, back to its oldest entry).
    t = Trace{};
    if (!drawable || !eOk || Count[k] <= 0 || !TRingView::Open(ch, Level[k], t.ring))
        return;
    const int64_t start = StartPos[k];
    t.jLo = std::max<int64_t>(0, 1 - int64_t(t.ring.Held) - start);
    t.jHi = std::min<int64_t>(int64_t(Count[k]) - 1, -start);
    t.xs = XScale[k];
    t.xo = XOffset[k];
    t.ys = Level[k] == 0 ? RawScale[k] : ValueScale[k];
    t.yo = Level[k] == 0 ? RawOffset[k] : ValueOffset[k];
    t.start = start;
    t.plotLeft = PlotLeft;
    t.plotTop = PlotTop;
    t.plotRight = PlotRight;
    t.plotBottom = PlotBottom;
    t.valid = t.jLo <= t.jHi && std::isfinite(t.xs) && std::isfinite(t.xo);
}

void TScopeGraph::collectTrace(Trace& t) const
{
    // Reads the ring and the trace only: runs on a paint worker.
    if (t.valid && t.plan && t.cols)
        t.rule().CollectAll(*t.plan, t.start, *t.cols);
}

void TScopeGraph::drawTrace(TCanvas& c, int k, const Trace& t)
{
    if (!t.valid || !t.plan || !t.cols)
        return;
    const TColumnPlan& plan = *t.plan;
    const std::vector<TColumnRule::Column>& cols = *t.cols;
    if (Level[k] != 0) {
        TColumnRule::Strokes(plan, cols, [&](int32_t xPrev, int32_t top, int32_t bottom, int32_t x, int32_t yHi, int32_t yLo) {
            ThickYLine(c, xPrev, top, bottom, x, yHi, yLo);
        });
        return;
    }
    // Raw samples: a stroke down the finished column and on to the next
    // column's first sample. The solid pen writes the canvas' own pixels.
    TDirectPixels d;
    if (c.PenWidth <= 1 && c.PenMode == TPenMode::pmCopy && c.PenStyle == TPenStyle::psSolid && c.DirectPixels(d)) {
        TSolidPen pen(d, c.PenPixel());
        TColumnRule::Strokes(plan, cols, [&](int32_t xPrev, int32_t top, int32_t bottom, int32_t x, int32_t yHi, int32_t) {
            pen.Stroke(xPrev, top, bottom, x, yHi);
        });
        return;
    }
    TColumnRule::Strokes(plan, cols, [&](int32_t xPrev, int32_t top, int32_t bottom, int32_t x, int32_t yHi, int32_t) {
        c.MoveTo(xPrev, top);
        if (bottom > top)
            c.LineTo(xPrev, bottom);
        c.LineTo(x, yHi);
    });
}

bool TScopeGraph::zeroLineRow(int k, int32_t& row)
{
    TChannelData* ch = Channels[k - 1];
    const double a = YAxis->Min[k], b = YAxis->Max[k];
    // A channel without a range has no zero line position.
    ZeroLines[k]->Position = b != a ? Clamp32(Round((0 - a) * 100 / (b - a))) : 0;
    const double r0 = ch->RawToValue(0);
    int64_t z = 0;
    if (!SafeRound(-r0 / (double(ch->RawToValue(1)) - r0), z))
        z = 0;
    int64_t y = 0;
    if (!SafeRound(double(z) * RawScale[k] + RawOffset[k], y))
        return false;
    row = Clamp32(y);
    return true;
}

void TScopeGraph::drawZeroLine(TCanvas& c, int k)
{
    int32_t y = 0;
    if (!zeroLineRow(k, y))
        return;
    c.PenStyle = TPenStyle::psDot;
    c.PenMode = TPenMode::pmCopy;
    c.PenColor = k == SelectedChannel ? kWhite : static_cast<TColor>(Channels[k - 1]->Color);
    c.BrushStyle = TBrushStyle::bsClear;   // the gaps show what lies below
    c.MoveTo(PlotLeft, y);
    c.LineTo(PlotRight, y);
    c.PenStyle = TPenStyle::psSolid;
}

// Whether drawOverlays puts anything into the picture (with the marker
// sources as they are at the channel's turn).
bool TScopeGraph::overlaysDraw() const
{
    if (!YAxis->Visible)
        return true;
    if (Trigger && Trigger->Source > 0 && TrigSourceIndex >= 0 && validScale(TrigSourceIndex))
        return true;
    return ScreenKind == TScreenKind::Cursors || (ScreenKind == TScreenKind::Measure && EditedMeasurement());
}

void TScopeGraph::stripeColumns(int i, int32_t& xa, int32_t& xb) const
{
    // The outer stripes reach the picture's edges.
    const int32_t w = PlotRight - PlotLeft;
    xa = i == 0 ? INT32_MIN : PlotLeft + int32_t(int64_t(w) * i / kStripes);
    xb = i == kStripes - 1 ? INT32_MAX : PlotLeft + int32_t(int64_t(w) * (i + 1) / kStripes);
}

void TScopeGraph::drawStripe(const TDirectPixels& d, int32_t xa, int32_t xb, const std::vector<PixelTurn>& turns,
                             const TraceColumns& cols)
{
    TDirectPixels s = d;
    s.ClipLeft = xa;
    s.ClipRight = xb;
    const PaintState& ps = *paint_;
    for (const PixelTurn& t : turns) {
        if (t.zero)
            StyledRow(s, PlotLeft, PlotRight, t.zeroY, TPenStyle::psDot, t.zeroRgb);
        if (t.trace) {
            TSolidPen pen(s, t.traceRgb);
            const uint32_t px = 0xFF000000u | t.traceRgb;
            TColumnRule::RawSpansIn(
                *ps.traces[t.k].plan, cols.of[t.k], xa, xb,
                [&](int32_t x, int32_t ya, int32_t yb) { TSolidPen::Column(s, x, ya, yb, px); },
                [&](int32_t xPrev, int32_t top, int32_t bottom, int32_t x, int32_t yHi) {
                    pen.Stroke(xPrev, top, bottom, x, yHi);
                });
        }
    }
}

int64_t TScopeGraph::turnColumns(const std::vector<PixelTurn>& turns, TraceColumns& cols) const
{
    const PaintState& ps = *paint_;
    int64_t strokes = 0;
    for (const PixelTurn& t : turns)
        if (t.trace) {
            const std::vector<TColumnRule::Column>& all = *ps.traces[t.k].cols;
            cols.of[t.k] = TColumnsPart{all.data(), 0, all.size(), all.size()};
            strokes += int64_t(ps.traces[t.k].plan->Runs.size());
        }
    return strokes;
}

bool TScopeGraph::stripesDraw(int64_t strokes) const
{
    return strokes >= ParallelStrokes && PlotRight - PlotLeft >= 2 * kStripes;
}

void TScopeGraph::drawTurns(TCanvas& c, const std::vector<PixelTurn>& turns)
{
    TDirectPixels d;
    if (turns.empty() || !c.DirectPixels(d))
        return;
    TraceColumns cols;
    if (!stripesDraw(turnColumns(turns, cols))) {
        drawStripe(d, INT32_MIN, INT32_MAX, turns, cols);
        return;
    }
    const std::function<void(int)> item = [&](int i) {
        int32_t xa = 0, xb = 0;
        stripeColumns(i, xa, xb);
        drawStripe(d, xa, xb, turns, cols);
    };
    WithPlacedWorkers(kStripes, item, [] {});
}

// ---- the paint: back, mid and fore layers -------------------------------------------
//
// A paint sets up every channel's mapping first, then draws three layers:
// the back layer (background, frame, grid, axes, labels), drawn while the
// workers scan the channels; the mid layer, each channel's turn in order
// (its markers, its zero line, its trace: a later channel's trace lies over
// an earlier channel's markers); and the fore layer (the cursor read-out,
// the focus frame).

void TScopeGraph::PaintTo(TCanvas& c, const TRect& rect, TPaintTarget target)
{
    if (!OwnerDataSet()) {
        takeClear(c, true);
        return;
    }
    const bool printing = target == TPaintTarget::Export;
    ArrangePanels(c, rect);
    if (!paint_)
        paint_ = std::make_unique<PaintState>();
    const int n = setupTraces();
    if (!paintInOneBatch(c, n, printing)) {
        collectTraces([&] { paintBack(c, printing); });
        paintMid(c, n, printing);
    }
    paintFore(c, rect, target, n, printing);
}

int TScopeGraph::setupTraces()
{
    PaintState& ps = *paint_;
    // Every channel's mapping and ring snapshot come first; each channel's
    // overlays see the marker sources as they were known after its own
    // setup.
    TrigSourceIndex = -1;
    MathSourceIndex = -1;
    // A cursor just put down by the mouse is drawn on its sample.
    if (ScreenKind == TScreenKind::Cursors) {
        CursorTime(1);
        CursorTime(2);
    }
    const int n = std::min(ChannelCount(), kChannels);
    ps.plansUsed = 0;
    ps.toCollect = 0;
    ps.entries = 0;
    for (int k = 1; k <= n; ++k) {
        Trace& t = ps.traces[k];
        setupTrace(k, t);
        ps.trigSource[k] = TrigSourceIndex;
        ps.mathSource[k] = MathSourceIndex;
        if (!t.valid)
            continue;
        t.plan = ps.planFor(t.rule(), t.jLo, t.jHi, t.xs, t.xo, PlotLeft, PlotRight);
        t.cols = &ps.cols[k];
        ps.collect[ps.toCollect++] = k;
        ps.entries += t.jHi - t.jLo + 1;
    }
    return n;
}

void TScopeGraph::collectTraces(const std::function<void()>& back)
{
    // The columns of long windows are collected on the workers, channel by
    // channel, while this thread draws the back layer: the scans only read
    // the rings. (Scanned stripe by stripe instead, in one batch with the
    // drawing, the scans cost a third more CPU, on one thread as on four,
    // for no shorter paint.)
    PaintState& ps = *paint_;
    const auto item = [&](int i) { collectTrace(ps.traces[ps.collect[i]]); };
    if (ps.toCollect >= 2 && ps.entries >= ParallelEntries) {
        WithPlacedWorkers(ps.toCollect, item, back);
        return;
    }
    back();
    for (int i = 0; i < ps.toCollect; ++i)
        item(i);
}

void TScopeGraph::paintBack(TCanvas& c, bool printing)
{
    PaintState& ps = *paint_;
    // Only the screen picture's own paint keeps its back layer, from the
    // clear on (not a printout's canvas).
    TDirectPixels d;
    const bool keep = !printing && clearPending_ && c.Target() == &Bitmap && c.DirectPixels(d) && d.Stride == d.Width;
    TPaintKey key;
    if (keep)
        addBackKey(c, key);
    if (keep && ps.backKept && key == ps.backKey) {
        ps.restoreBack(d.Base, size_t(d.Width) * size_t(d.Height));
        ps.backCanvas.To(c);
        clearPending_ = false;
    } else {
        // Drawn anew: also a printout's panels set their places again (the
        // value scales' columns the mouse finds), so a back layer kept from
        // before no longer holds.
        const bool twice = ps.backDrawn && keep && key == ps.backKey;
        ps.backDrawn = ps.backKept = false;
        // The clear of a screen paint is done here, while the workers scan.
        takeClear(c, false);
        DrawPanels(c, printing);
        if (Ticks)
            Ticks->Paint(c, printing);
        if (keep) {
            // Kept once two paints in a row drew it alike: a view that
            // changes at every paint (a drag, a zoom) does not pay for it.
            if (twice && c.DirectPixels(d)) {
                ps.keepBack(d.Base, size_t(d.Width) * size_t(d.Height));
                ps.backCanvas = TCanvasState::Of(c);
            }
            ps.backKey = std::move(key);
            ps.backDrawn = true;
        }
    }
    const double w = XAxis->Max - XAxis->Min;
    XAxis->Precision = w >= 10 ? 1 : (w >= 1 ? 2 : 3);
}

void TScopeGraph::addBackKey(TCanvas& c, TPaintKey& key) const
{
    // The picture, the canvas as the paint hands it over, and every panel
    // with its place; each panel's key holds what its paint reads.
    key.Add(Bitmap.width());
    key.Add(Bitmap.height());
    key.Add(Bitmap.format());
    TCanvasState::Of(c).AddTo(key);
    key.Add(bool(c.TextSink));
    const auto place = [&](const TGraphPanel* p) {
        key.Add(p);
        if (!p)
            return;
        key.Add(typeid(*p).hash_code());
        key.Add(p->Left);
        key.Add(p->Top);
        key.Add(p->Width);
        key.Add(p->Height);
        p->AddPaintKey(key);
    };
    for (const TAxes* axes : {LeftAxes.get(), BottomAxes.get()}) {
        place(axes);
        for (const TGraphPanel* a : axes->Axes)
            place(a);
    }
    place(TopPanel.get());
    place(RightPanel.get());
    if (RightPanel) {
        key.Add(RightPanel->ZoomPlus.cacheKey());
        key.Add(RightPanel->ZoomMinus.cacheKey());
    }
    place(Ticks.get());
}

void TScopeGraph::paintMid(TCanvas& c, int n, bool printing)
{
    std::vector<PixelTurn>& turns = paint_->turns;
    const auto flush = [&] {
        drawTurns(c, turns);
        turns.clear();
    };
    takeTurns(c, n, printing, flush);
    flush();
}

void TScopeGraph::takeTurns(TCanvas& c, int n, bool printing, const std::function<void()>& flush)
{
    // Each channel's turn: overlays, zero line, trace. Zero lines and raw
    // traces are gathered and drawn straight into the rows, on the workers
    // in stripes when they are many, before anything the canvas draws
    // (flush draws those gathered so far). A wide pen, as a printout's
    // canvas may hold, goes through the canvas.
    PaintState& ps = *paint_;
    const bool rows = turnsInRows(c);
    std::vector<PixelTurn>& turns = ps.turns;
    turns.clear();
    for (int k = 1; k <= n; ++k) {
        const Trace& t = ps.traces[k];
        TrigSourceIndex = ps.trigSource[k];
        MathSourceIndex = ps.mathSource[k];
        if (overlaysDraw())
            flush();
        drawOverlays(c, k, printing);
        PixelTurn turn;
        turn.k = k;
        if (ScreenKind == TScreenKind::Preview) {
            if (rows) {
                turn.zero = zeroLineRow(k, turn.zeroY);
                c.PenColor = k == SelectedChannel ? kWhite : static_cast<TColor>(Channels[k - 1]->Color);
                turn.zeroRgb = c.PenPixel();
            } else {
                drawZeroLine(c, k);
            }
        }
        const TColor col = static_cast<TColor>(Channels[k - 1]->Color);
        c.PenColor = col;
        c.BrushColor = col;
        c.BrushStyle = TBrushStyle::bsSolid;
        c.PenStyle = TPenStyle::psSolid;
        c.PenMode = TPenMode::pmCopy;
        if (rows && Level[k] == 0 && t.valid && t.plan && t.cols) {
            turn.trace = true;
            turn.traceRgb = c.PenPixel();
        }
        if (turn.zero || turn.trace)
            turns.push_back(turn);
        if (!turn.trace && t.valid && t.plan && t.cols) {
            flush();
            drawTrace(c, k, t);
        }
    }
}

bool TScopeGraph::turnsInRows(TCanvas& c) const
{
    TDirectPixels d;
    return c.DirectPixels(d) && c.PenWidth <= 1;
}

bool TScopeGraph::paintInOneBatch(TCanvas& c, int n, bool printing)
{
    // A long window whose every turn goes into the rows (no marker, no
    // summary trace: nothing for the canvas between the turns) is scanned
    // and drawn in one batch of the workers: each thread scans channels,
    // then draws stripes once every scan is done and this thread has drawn
    // the back layer and gathered the turns. The workers are woken once
    // per paint instead of twice (about 30 us of CPU each time a worker is
    // woken, on this machine).
    PaintState& ps = *paint_;
    if (printing || ps.toCollect < 2 || ps.entries < ParallelEntries || !turnsInRows(c))
        return false;
    int64_t strokes = 0;
    for (int k = 1; k <= n; ++k) {
        const Trace& t = ps.traces[k];
        TrigSourceIndex = ps.trigSource[k];
        MathSourceIndex = ps.mathSource[k];
        if (overlaysDraw())
            return false;
        if (t.valid && t.plan && t.cols) {
            if (Level[k] != 0)
                return false;
            strokes += int64_t(t.plan->Runs.size());
        }
    }
    if (!stripesDraw(strokes))
        return false;

    // ready counts the scans done and the turns gathered (or the back
    // layer failed): the stripes wait for all of them.
    std::atomic<int> ready{0};
    std::atomic<bool> backFailed{false};
    std::atomic<bool> scanTaken[kChannels], stripeTaken[kStripes];
    for (auto& a : scanTaken)
        a.store(false, std::memory_order_relaxed);
    for (auto& a : stripeTaken)
        a.store(false, std::memory_order_relaxed);
    std::mutex errorLock;
    std::exception_ptr scanError;
    TDirectPixels d;
    const int all = ps.toCollect + 1;
    const auto done = [&] {
        ready.fetch_add(1, std::memory_order_acq_rel);
        ready.notify_all();
    };
    const int places = std::min(TWorkers::Shared().Threads() + 1, kStripes);
    const std::function<void(int)> part = [&](int) {
        const int me = ThreadPlace() % places;
        // A scan's error is raised after the batch: the others still wait
        // for every scan.
        TakePlaced(ps.toCollect, places, me, scanTaken, [&](int i) {
            try {
                collectTrace(ps.traces[ps.collect[i]]);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorLock);
                if (!scanError)
                    scanError = std::current_exception();
            }
            done();
        });
        for (int v = ready.load(std::memory_order_acquire); v < all; v = ready.load(std::memory_order_acquire))
            ready.wait(v, std::memory_order_acquire);
        if (backFailed.load(std::memory_order_acquire))
            return;
        TraceColumns cols;
        turnColumns(ps.turns, cols);
        TakePlaced(kStripes, places, me, stripeTaken, [&](int i) {
            int32_t xa = 0, xb = 0;
            stripeColumns(i, xa, xb);
            drawStripe(d, xa, xb, ps.turns, cols);
        });
    };
    const auto between = [&] {
        try {
            paintBack(c, printing);
            takeTurns(c, n, printing, [] { KV_ASSERT(false); });
            c.DirectPixels(d);
        } catch (...) {
            backFailed.store(true, std::memory_order_release);
            done();
            throw;
        }
        done();
    };
    WithWorkers(places, part, between);
    if (scanError)
        std::rethrow_exception(scanError);
    return true;
}

void TScopeGraph::paintFore(TCanvas& c, const TRect& rect, TPaintTarget target, int n, bool printing)
{
    if (ScreenKind == TScreenKind::Cursors && !printing && !Dragging && n > 0) {
        UpdateCrosshair(false);
        DrawCursorValue(c);
        if (OnCursorChanged)
            OnCursorChanged(this);
    }
    TDataGraph::PaintTo(c, rect, target);
}

// ---- what a paint reads ----------------------------------------------------------

void TScopeGraph::AddPaintKey(TPaintKey& key)
{
    TDataGraph::AddPaintKey(key);
    key.Add(ScreenKind);
    key.Add(SelectedChannel);
    key.Add(Zoom);
    key.Add(PosFraction);
    key.Add(Dragging);
    const TBHorLine* hor[] = {Level1Line.get(), Level2Line.get()};
    for (const TBHorLine* l : hor)
        key.Add(l->Position);
    const TBVerLine* ver[] = {TrigPosLine.get(), C1Line.get(), C2Line.get()};
    for (const TBVerLine* l : ver)
        key.Add(l->Position);
    // The crosshair follows the mouse on the cursor screen.
    if (ScreenKind == TScreenKind::Cursors)
        key.Add(lastMouse_);
    key.Add(Trigger);
    if (Trigger) {
        key.Add(Trigger->Source);
        key.Add(Trigger->Mode);
        key.Add(Trigger->Direction);
        key.Add(Trigger->Level1);
        key.Add(Trigger->Level2);
        key.Add(Trigger->SourceChannel);
    }
    key.Add(owner_ && owner_->GetDriverSecondLevel());
    TScopeMathCalc* mc = EditedMeasurement();
    key.Add(mc);
    if (mc) {
        key.Add(mc->Channel);
        key.Add(mc->Kind);
        key.Add(mc->StartTime);
        key.Add(mc->EndTime);
        key.Add(mc->Level);
    }
    TScopeData* d = OwnerDataSet();
    if (!d)
        return;
    key.Add(d->SampleRate);
    key.Add(d->BlockSize);
    key.Add(d->ReductionFactor);
    const int n = std::min(ChannelCount(), kChannels);
    for (int k = 1; k <= n; ++k) {
        const TChannelData* ch = Channels[k - 1];
        key.Add(ch->Color);
        key.Add(ch->Name);
        key.Add(ch->Divider);
        key.Add(ch->DataType);
        key.Add(ch->Scale);
        key.Add(ch->RingLength);
        key.Add(ch->InfoCapacity);
        key.Add(ch->ReducedCapacity);
        // The channel's scaling as the paint applies it.
        key.Add(ch->RawToValue(0));
        key.Add(ch->RawToValue(1));
        key.Add(ch->RawToValue(100));
        key.Add(ch->Group);
        if (auto* g = dynamic_cast<const TScopeChannelGroup*>(ch->Group)) {
            key.Add(g->GetPreTrigTime());
            key.Add(g->GetPostTrigTime());
            key.Add(g->LoadedDataEnd);
            key.Add(g->LoadedInfoEnd);
        }
        key.Add(ch->DataSet);
        if (ch->DataSet) {
            key.Add(ch->DataSet->SampleRate);
            key.Add(ch->DataSet->ReductionFactor);
        }
        // The rings: where they are and how far they are written. Every
        // writer of live data counts its samples, so new samples change the
        // key even when the write position comes round to the same place.
        key.Add(ch->Buffer);
        if (ch->Buffer) {
            key.Add(ch->Buffer->RawBlock);
            key.Add(ch->Buffer->Bytes);
            key.Add(ch->Buffer->Info.data());
            key.Add(ch->Buffer->Info.size());
            key.Add(ch->Buffer->Reduced.data());
            key.Add(ch->Buffer->Reduced.size());
        }
        key.Add(ch->SampleCounter.load(std::memory_order_acquire));
        key.Add(ch->DBPos.load(std::memory_order_acquire));
        key.Add(ch->ValidCount.load(std::memory_order_acquire));
        key.Add(ch->InfoWrite.load(std::memory_order_acquire));
        key.Add(ch->InfoCount.load(std::memory_order_acquire));
        key.Add(ch->ReducedWrite.load(std::memory_order_acquire));
        key.Add(ch->ReducedCount.load(std::memory_order_acquire));
        // A hidden value axis writes each channel's group and place.
        if (!YAxis->Visible && k - 1 < d->UsedChannels.Count()) {
            const TChannelData* used = d->UsedChannels[k - 1];
            key.Add(used);
            key.Add(used->Group ? used->Group->GetGroupIndex() : -1);
            key.Add(used->Group ? used->Group->IndexOf(used) : -1);
        }
    }
}

// ---- stream record ---------------------------------------------------------------

void TScopeGraph::WriteToStream(TStream64& s)
{
    Guarded("TScopeGraph.WriteToStream", [&] {
        TDataGraph::WriteToStream(s);
        WriteStringToStream64(s, kVersion3);
        TTrigger* trig = owner_ ? owner_->GetGlobalTrigger() : nullptr;
        if (!trig)
            trig = Trigger ? Trigger : StoredTrigger.get();
        trig->WriteToStream(&s);
        int32_t level = Level1Line->Position;
        s.WriteValue(level);
        float pos = TrigPosLine->Position;
        s.WriteValue(pos);
        double span = XAxis->Span;
        s.WriteValue(span);
        int32_t n = ChannelCount();
        s.WriteValue(n);
        for (int k = 1; k <= std::min(n, kChannels); ++k) {
            s.WriteValue(YAxis->Min[k]);
            s.WriteValue(YAxis->Max[k]);
        }
    });
}

void TScopeGraph::ReadFromStream(TStream64& s)
{
    Guarded("TScopeGraph.ReadFromStream", [&] {
        TDataGraph::ReadFromStream(s);
        std::string version;
        ReadStringFromStream64(s, version);
        const bool v1 = version == kVersion1;
        const bool v23 = version == kVersion2 || version == kVersion3;
        if (v1 || v23) {
            if (v1) {
                uint8_t b[3];
                s.ReadBuffer(b, 3);
                StoredTrigger->Direction = b[0];
                StoredTrigger->RunMode = b[1];
                StoredTrigger->OldDisplayByte = b[2];
            } else {
                StoredTrigger->ReadFromStream(&s);
                const TChannelID& id = StoredTrigger->ChannelID;
                if (id.Count == 2) {
                    // The stored source must be a channel of the data set.
                    TScopeData* d = OwnerDataSet();
                    const int idx = id.V[1];
                    StoredTrigger->SourceChannel =
                        d && idx < d->Channels.Count() ? d->Channels[idx] : nullptr;
                }
            }
            int32_t level = 0;
            s.ReadBuffer(&level, 4);
            float pos = 0;
            s.ReadBuffer(&pos, 4);
            double span = 0;
            s.ReadBuffer(&span, 8);
            Level1Line->Position = level;
            TrigPosLine->Position = std::isfinite(pos) ? pos : 50.0f;
            if (version == kVersion3) {
                int32_t n = 0;
                s.ReadBuffer(&n, 4);
                if (n < 0 || int64_t(n) * 16 > s.Remaining())
                    throw EReadError(Format("Invalid range count %d in graph record", {n}));
                for (int32_t k = 1; k <= n; ++k) {
                    double mn = 0, mx = 0;
                    s.ReadBuffer(&mn, 8);
                    s.ReadBuffer(&mx, 8);
                    // Room for 16 ranges: the rest are read over; ranges that
                    // are not finite keep the channel's own.
                    if (k > kChannels || !std::isfinite(mn) || !std::isfinite(mx))
                        continue;
                    PerDiv[k] = static_cast<float>((mx - mn) / 10);
                    ZeroPos[k] = mn != mx ? static_cast<float>((mx + mn) * 10 / 2 / (mn - mx)) : 0.0f;
                    SetChannelRange(k);
                }
            }
            // A span below 10 ms (or none at all) becomes 10 ms.
            if (!(span >= 10))
                span = 10;
            XAxis->Span = span;
        }
        ChangeTimeScale(this);
        Trigger = owner_ ? owner_->GetGlobalTrigger() : nullptr;
    });
}

} // namespace kv
