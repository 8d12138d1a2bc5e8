#include "graphs/OverviewControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QTimer>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "graphs/ScopeRings.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0;

inline int32_t Clamp32(double v)
{
    if (!(v > -2147483648.0))
        return std::numeric_limits<int32_t>::min();
    if (!(v < 2147483647.0))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}
inline int32_t Round32(double v) { return Clamp32(std::nearbyint(v)); }
} // namespace

TOverviewGraph::TOverviewGraph(TOverviewHost* host) : TVisualControl(nullptr), host_(host)
{
    Font.Name = "Arial";
    MoveTimer = std::make_unique<QTimer>();
    MoveTimer->setInterval(100);
    MoveTimer->setSingleShot(false);
    QObject::connect(MoveTimer.get(), &QTimer::timeout, [this] { fireMove(); });
}

TOverviewGraph::~TOverviewGraph() = default;

void TOverviewGraph::fireMove()
{
    if (OnMove)
        OnMove(this);
}

void TOverviewGraph::Initiate()
{
    Guarded("TOverviewGraph.Initiate", [&] {
        Channels.clear();
        if (DataSet && DataSet->UsedChannels.Count() > 0)
            Channels.push_back(DataSet->UsedChannels[0]);
        SetupChannel(0);
        SetupNoCh(1);
    });
}

void TOverviewGraph::SetupChannel(int32_t)
{
    Guarded("TOverviewGraph.SetupChannel", [&] { Paint(); });
}

void TOverviewGraph::GetDims(TCanvas& canvas)
{
    const int fh = canvas.FontHeight();
    PlotLeft = std::abs(5 * fh);
    PlotRight = Width() - std::abs(2 * fh);
    PlotTop = 2;
    PlotBottom = Height() - 2;
}

int32_t TOverviewGraph::LimitX(int32_t x) const
{
    if (x <= PlotLeft)
        return PlotLeft + 1;
    return x < PlotRight ? x : PlotRight - 1;
}

int32_t TOverviewGraph::LimitY(int32_t y) const
{
    if (y <= PlotTop)
        return PlotTop + 1;
    return y < PlotBottom ? y : PlotBottom - 1;
}

void TOverviewGraph::PaintTo(TCanvas& canvas, const TRect& rect, TPaintTarget target)
{
    if (DataSet && !Channels.empty())
        paintBody(canvas, rect, target);
    TVisualControl::PaintTo(canvas, rect, target);
}

void TOverviewGraph::drawTrace(TCanvas& c, double pre, double post)
{
    const double total = pre + post;
    TChannelData* ch = Channels[0];
    auto* g = dynamic_cast<TScopeChannelGroup*>(ch->Group);
    TGData* cd = ch->DataSet ? ch->DataSet : DataSet;
    const double chPre = g ? g->GetPreTrigTime() : 0.0;
    const double chPost = g ? g->GetPostTrigTime() : 0.0;
    const double U = ch->GetRangeLimit(0);
    const double L = ch->GetRangeLimit(1);
    const int32_t divider = ch->Divider;
    const int32_t block = DataSet->BlockSize;
    const int32_t factor = cd->ReductionFactor;
    // A damaged record (divider, block size or factor below 1) would divide
    // by zero: its trace is not drawn.
    const bool drawable = g && divider >= 1 && block >= 1 && factor >= 1;

    // Level and count: the overview never draws raw samples.
    if (g && g->InfoComplete) {
        Level = 1;
        Count = ch->InfoCount.load();
    } else {
        Level = 2;
        Count = ch->ReducedCount.load();
    }
    // Start position, from the start of the record.
    const double rate = DataSet->SampleRate;
    const double t0 = -chPre;
    double e = 0;
    if (drawable) {
        if (Level == 1)
            e = std::nearbyint((g->LoadedInfoEnd - t0) / 1000 * rate / divider / block);
        else
            e = std::trunc((chPost - t0) / 1000 * rate / divider / block / factor);
    }
    StartPos = Clamp32(1 - e);
    // X mapping: the last summary's start falls on PlotRight.
    const double cr = cd->SampleRate;
    const double base = cr != 0 ? 1000.0 / cr * std::max(divider, 1) : 0.0;
    SampleTime = static_cast<float>(Level == 1 ? base * block : base * block * factor);
    DataOffset = static_cast<float>(std::max(-chPre + pre, 0.0));
    if (total != 0 && total - SampleTime != 0) {
        const double px = double(PlotRight - PlotLeft) / (total - SampleTime);
        XOffset = static_cast<float>(px * DataOffset + PlotLeft);
        XScale = static_cast<float>(px * SampleTime);
    } else {
        XScale = 0;
        XOffset = static_cast<float>(PlotLeft);
    }
    // Y mapping over the whole input range.
    const double r0 = ch->RawToValue(0);
    const double slope = (double(ch->RawToValue(100)) - r0) / 100;
    const double h = PlotBottom - PlotTop;
    if (U - L != 0) {
        ValueScale = static_cast<float>(-h / (U - L));
        ValueOffset = static_cast<float>(h / (U - L) * L + PlotBottom);
    } else {
        ValueScale = 0;
        ValueOffset = static_cast<float>(PlotBottom);
    }
    RawScale = static_cast<float>(slope * ValueScale);
    RawOffset = static_cast<float>(ValueScale * r0 + ValueOffset);

    const TColor col = static_cast<TColor>(ch->Color);
    c.PenStyle = TPenStyle::psSolid;
    c.PenMode = TPenMode::pmCopy;
    c.PenWidth = 1;
    c.PenColor = col;
    c.BrushColor = col;
    c.BrushStyle = TBrushStyle::bsSolid;

    TRingView ring;
    if (!drawable || Count <= 0 || !TRingView::Open(ch, Level, ring))
        return;
    const int64_t start = StartPos;
    const int64_t jLo = std::max<int64_t>(0, 1 - int64_t(ring.Held) - start);
    const int64_t jHi = std::min<int64_t>(int64_t(Count) - 1, -start);
    if (jLo > jHi || !std::isfinite(XScale) || !std::isfinite(XOffset))
        return;
    TColumnRule rule(ring, XScale, XOffset, ValueScale, ValueOffset, PlotLeft, PlotTop, PlotRight, PlotBottom);
    TColumnPlan plan;
    rule.Plan(jLo, jHi, plan);
    std::vector<TColumnRule::Column> cols;
    rule.CollectAll(plan, start, cols);
    TColumnRule::Strokes(plan, cols, [&](int32_t xPrev, int32_t top, int32_t bottom, int32_t x, int32_t yHi, int32_t yLo) {
        ThickYLine(c, xPrev, top, bottom, x, yHi, yLo);
    });
}

void TOverviewGraph::paintBody(TCanvas& c, const TRect&, TPaintTarget target)
{
    const double pre = DataSet->MaxPreTrigTime();
    const double post = DataSet->MaxPostTrigTime();
    const double total = post + pre;
    GetDims(c);
    if (target != TPaintTarget::Export)
        c.FontSize = 8;
    drawTrace(c, pre, post);
    // Without a record (no pre- and no post-trigger time) there is no
    // instant and no window to mark: only the trace area stays.
    if (total == 0)
        return;

    // Trigger instant, truncated (the bracket below rounds).
    const int xt = PlotLeft + Clamp32(std::trunc((PlotRight - PlotLeft) * (pre / total)));
    c.PenColor = kWhite;
    c.PenStyle = TPenStyle::psDot;
    c.PenWidth = 1;
    c.BrushColor = kBlack;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.MoveTo(xt, PlotTop);
    c.LineTo(xt, PlotBottom);

    // Bracket of the shown window.
    const double span = PlotRight - PlotLeft - 1;
    const int x1 = PlotLeft + std::max(Round32((WindowStart + pre) * span / total), -1);
    const int x2 = std::min(PlotLeft + Round32((WindowEnd + pre) * span / total), PlotRight + 1);
    const int H = Height();
    const auto line = [&](int ax, int ay, int bx, int by) {
        c.MoveTo(ax, ay);
        c.LineTo(bx, by);
    };
    c.PenStyle = TPenStyle::psSolid;
    c.PenColor = kWhite;
    line(x1, 2, x2 + 2, 2);
    line(x1, 3, x2 + 2, 3);
    line(x1, 2, x1, H - 3);
    line(x1 + 1, 2, x1 + 1, H - 3);
    line(x1, H - 3, x2 + 2, H - 3);
    line(x1, H - 4, x2 + 2, H - 4);
    line(x2, 2, x2, H - 3);
    line(x2 + 1, 2, x2 + 1, H - 3);
    c.PenColor = kBlack;
    line(x1 + 2, H - 5, x2 + 1, H - 5);
    line(x2 + 2, 4, x2 + 2, H - 2);
    tint(c, x1, x2);
}

void TOverviewGraph::tint(TCanvas& c, int x1, int x2)
{
    // Straight on the picture's rows: background (black) and grid grey
    // (0x60 in every component) turn dark blue inside the window.
    TDirectPixels d;
    if (!c.DirectPixels(d))
        return;
    const int yEnd = std::min(Height() - 5, d.Height - 1);
    const int xa = std::max(x1 + 2, 0);
    const int xb = std::min(x2, d.Width - 1);
    for (int y = 3; y <= yEnd; ++y) {
        uint32_t* row = d.Base + size_t(y) * size_t(d.Stride);
        for (int x = xa; x <= xb; ++x) {
            const uint32_t p = row[x] & 0xFFFFFFu;
            if (p == 0 || p == 0x606060u)
                row[x] = (row[x] & 0xFFFFFF00u) | ((p & 0xFFu) + 100u);
        }
    }
}

void TOverviewGraph::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button != TMouseButton::mbLeft)
        return;
    Guarded("OverviewPanel.MoveTimerTimer", [&] {
        if (!Active) {
            TVisualControl::MouseDown(button, shift, x, y);
            if (host_)
                host_->SetActiveInCurrentFrame(this);
            Paint();
        } else {
            lastMouse_ = {x, y};
        }
        const int left = std::abs(5 * Font.Height());
        if (x >= left - 1) {
            Dragging = 1;
            DragX = x;
            DragStart = WindowStart;
            DragEnd = WindowEnd;
        }
    });
}

void TOverviewGraph::MouseMove(TShiftState shift, int x, int y)
{
    if (!(Dragging && (shift & (ssLeft | ssRight)))) {
        TVisualControl::MouseMove(shift, x, y);
        return;
    }
    Guarded("OverviewPanel.MouseMove", [&] {
        lastMouse_ = {x, y};
        if (!DataSet || PlotRight == PlotLeft)
            return;
        const double pre = DataSet->MaxPreTrigTime();
        const double post = DataSet->MaxPostTrigTime();
        const double total = pre + post;
        const float width = WindowEnd - WindowStart;
        const double s = total * (x - DragX) / (PlotRight - PlotLeft) + DragStart;
        WindowStart = static_cast<float>(std::min(std::max(s, -pre), post - width));
        WindowEnd = WindowStart + width;
        DragX = x;
        DragStart = WindowStart;
        DragEnd = WindowEnd;
        Paint();
        MoveTimer->stop();
        MoveTimer->start();
    });
}

void TOverviewGraph::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    Guarded("OverviewPanel.MOuseUp", [&] {
        if (button == TMouseButton::mbLeft) {
            Dragging = 0;
            if (MoveTimer->isActive()) {
                MoveTimer->stop();
                fireMove();
            }
        }
        TVisualControl::MouseUp(button, shift, x, y);
    });
}

void TOverviewGraph::KeyDown(uint16_t& key, TShiftState shift)
{
    Guarded("OverviewGraph.KeyDown", [&] {
        if ((key == VK_LEFT || key == VK_RIGHT) && DataSet) {
            const double pre = DataSet->MaxPreTrigTime();
            const double post = DataSet->MaxPostTrigTime();
            const double half = (WindowEnd - WindowStart) / 2.0;
            const double sgn = key == VK_LEFT ? -1.0 : 1.0;
            // The two ends are limited separately: at the ends of the
            // record the window gets narrower.
            WindowStart = static_cast<float>(std::max(WindowStart + sgn * half, -pre));
            WindowEnd = static_cast<float>(std::min(WindowEnd + sgn * half, post));
            Paint();
            if (host_)
                host_->OverviewMoved();
        }
        TVisualControl::KeyDown(key, shift);
    });
}

} // namespace kv
