// The scope graph's markers, crosshair, read-out and mouse and key handling.
#include <algorithm>
#include <cmath>
#include <limits>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "graphs/ScopeRings.h"
#include "graphs/ScopeVControl.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
// Draws a scope graph's trigger, cursor and measurement lines and its read-out, and turns mouse
// and key input into changes of them. Lines hold positions in percent of the plot, whole percents
// for levels and 0 to 100000 for cursors, and small converters go between these, pixels, values
// and times. Hovering marks lines as near, a press picks what to drag from those marks, and moves
// with the button down change the picked item. Painting recomputes the level positions from the
// trigger or measurement, and the same line objects serve several screens. Each cursor also keeps
// an exact sample time beside its line, because the line's position is too coarse to recover it.
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0x00000000;
constexpr TColor kSilver = 0x00C0C0C0;

// Casts only what fits an int32_t, since casting a larger double is undefined. The test is negated
// so that NaN, for which every comparison is false, also takes the fallback.
int32_t TruncOr(double v, int32_t fallback)
{
    if (!(std::fabs(v) < 2.1e9))
        return fallback;
    return static_cast<int32_t>(v);
}
} // namespace

// ---- unit conversions --------------------------------------------------------------

int32_t TScopeGraph::PercentY(int y) const
{
    // Rows grow downward, so the bottom edge is 0 and the top 100: with the plot from row 20 to
    // 220, y = 70 gives 150 * 100 / 200 = 75. Nothing is clamped, so a pointer outside the plot
    // gives a value below 0 or above 100, and callers that store it must bound it.
    const int h = PlotBottom - PlotTop;
    return h != 0 ? static_cast<int32_t>(Trunc(double(PlotBottom - y) * 100 / h)) : 0;
}

int32_t TScopeGraph::PercentX(int x) const
{
    // Gives whole percents, not the 0 to 100000 scale of the cursor lines.
    const int w = PlotRight - PlotLeft;
    return w != 0 ? static_cast<int32_t>(Trunc(double(x - PlotLeft) * 100 / w)) : 0;
}

int32_t TScopeGraph::CursorX(float p) const
{
    // Maps a cursor position of 0 to 100000 onto the plot's width: with the plot from 50 to 850,
    // position 25000 lies 200 pixels in, at x = 250. A position that is not finite falls back to
    // the left edge.
    return PlotLeft + TruncOr(double(PlotRight - PlotLeft) / 100000 * p, 0);
}

float TScopeGraph::ClampPercent(double v)
{
    // Plus infinity goes to the right edge; minus infinity and NaN go to the left one, as NaN > 0
    // is false.
    if (!std::isfinite(v))
        return v > 0 ? 100000.0f : 0.0f;
    // The result is a whole number up to 100000, which a float holds exactly. CursorTime relies on
    // this when it compares positions with !=.
    return static_cast<float>(std::clamp<double>(std::nearbyint(std::clamp(v, -1e9, 1e9)), 0, 100000));
}

bool TScopeGraph::validScale(int s) const
{
    // Channel numbers start at 1 here, and both the fixed array size and the current channel count
    // bound them. The -1 that trigSourceNumber gives for a missing source fails the first test.
    return s >= 1 && s <= kChannels && s <= ChannelCount();
}

int32_t TScopeGraph::levelPercent(double v, int s) const
{
    // With a range of -5 to 5, a level of 2.5 gives 7.5 * 100 / 10 = 75. Levels outside the range
    // give results below 0 or above 100; the clamp to 1e9 only keeps the cast defined.
    const double span = YAxis->Max[s] - YAxis->Min[s];
    if (span == 0)
        return 0;   // no range: the level sits at the range's minimum
    const double p = (v - YAxis->Min[s]) * 100 / span;
    return std::isfinite(p) ? static_cast<int32_t>(std::nearbyint(std::clamp(p, -1e9, 1e9))) : 0;
}

double TScopeGraph::percentValue(double p, int s) const
{
    // The reverse of levelPercent: 75 in a range of -5 to 5 gives 2.5. Dragged positions are whole
    // percents, so a drag sets levels in steps of a hundredth of the range.
    return p / 100 * (YAxis->Max[s] - YAxis->Min[s]) + YAxis->Min[s];
}

int32_t TScopeGraph::percentRow(double p) const
{
    // The counterpart of PercentY: with the plot from row 20 to 220, 75 percent is 150 rows above
    // the bottom, at row 70. An offset too large for an int32_t counts as 0 and gives the bottom
    // row.
    return PlotBottom - TruncOr(p / 100 * (PlotBottom - PlotTop), 0);
}

bool TScopeGraph::HasTwoLevels() const
{
    // Only Source 2 can have a second level, and Mode 1 rules it out.
    if (!Trigger || Trigger->Source != 2 || Trigger->Mode == 1)
        return false;
    // In Mode 5 the answer comes from the driver through the owner; without an owner there is one
    // level.
    if (Trigger->Mode == 5)
        return owner_ && owner_->GetDriverSecondLevel();
    return true;
}

bool TScopeGraph::IsChannelTrigger() const
{
    return Trigger && Trigger->Source == 2;
}

int TScopeGraph::trigSourceNumber() const
{
    // Finds the source by comparing pointers, so a channel that is not in this graph gives -1 even
    // if the trigger uses it.
    if (!Trigger || !Trigger->SourceChannel)
        return -1;
    for (int k = 1; k <= std::min(ChannelCount(), kChannels); ++k)
        if (Channels[k - 1] == Trigger->SourceChannel)
            return k;
    return -1;
}

void TScopeGraph::label(TCanvas& c, int x, int y, const std::string& text, TColor background)
{
    // The solid brush fills the text's background so that lines behind it do not show through. It
    // is set back to clear at the end, so shapes drawn afterwards are not filled; the black font
    // colour stays.
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = background;
    c.FontColor = kBlack;
    c.TextOut(x, y, text);
    c.BrushStyle = TBrushStyle::bsClear;
}

// ---- overlays ------------------------------------------------------------------

void TScopeGraph::drawOverlays(TCanvas& c, int k, bool printing)
{
    // k starts at 1 while the channel lists start at 0, hence the k - 1. The per-channel arrays
    // such as ValueOffset and XOffset take k itself.
    TChannelData* ch = Channels[k - 1];
    TScopeData* d = OwnerDataSet();
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    // channel mark beside a hidden value axis
    if (!YAxis->Visible) {
        const TColor col = static_cast<TColor>(ch->Color);
        c.PenColor = col;
        c.FontColor = col;
        c.BrushStyle = TBrushStyle::bsClear;
        if (!printing)
            c.FontSize = 7;
        const int y0 = TruncOr(ValueOffset[k], PlotBottom);
        c.MoveTo(PlotLeft - 5, y0);
        c.LineTo(PlotLeft, y0);
        // The data set's list of used channels can be shorter than k or the data set absent; then
        // only the tick is drawn, without text.
        if (d && k - 1 < d->UsedChannels.Count()) {
            TChannelData* used = d->UsedChannels[k - 1];
            // Both stay -1 for a channel without a group, so the text reads "Ch. -1/-1".
            int g = -1, i = -1;
            if (used->Group) {
                g = used->Group->GetGroupIndex();
                i = used->Group->IndexOf(used);
            }
            const std::string text = "Ch. " + std::to_string(g) + "/" + std::to_string(i);
            c.TextOut(PlotLeft - 10 - c.TextWidth(text), y0 - c.TextHeight(text) / 2, text);
        }
        c.FontColor = kBlack;
        if (!printing)
            c.FontSize = 6;
    }
    const bool trigger = Trigger && Trigger->Source > 0 && TrigSourceIndex >= 0 && validScale(TrigSourceIndex);
    // trigger target: a ring at time zero on the trigger level
    if (trigger) {
        const int s = TrigSourceIndex;
        // Positions are derived from the trigger's values at each paint, so the marks follow a
        // changed value range. A position from an earlier drag is overwritten here.
        Level1Line->Position = levelPercent(Trigger->Level1, s);
        Level2Line->Position = levelPercent(Trigger->Level2, s);
        c.PenColor = YAxis->Colors[s];
        c.BrushStyle = TBrushStyle::bsClear;
        const double span = XAxis->Span;
        // Time zero lies -Min / Span of the way across: with Min = -2, Span = 10 and a plot 800
        // wide, 160 pixels from the left edge. A zero span puts it on the left edge instead of
        // dividing by zero.
        const int x = LimitX(span != 0 ? TruncOr(-XAxis->Min * (PlotRight - PlotLeft) / span, 0) + PlotLeft : PlotLeft);
        const int y1 = percentRow(Level1Line->Position);
        const int y2 = percentRow(Level2Line->Position);
        // The radius comes from the width of a letter, so the ring scales with the canvas font.
        const int r = c.TextWidth("s");
        c.Ellipse(x - r, y1 - r, x + r, y1 + r);
        c.MoveTo(x - r, y1); c.LineTo(x - 2 * r, y1);
        c.MoveTo(x + r, y1); c.LineTo(x + 2 * r, y1);
        c.MoveTo(x, y1 - r); c.LineTo(x, y1 - 2 * r);
        c.MoveTo(x, y1 + r); c.LineTo(x, y1 + 2 * r);
        if (HasTwoLevels()) {
            // The stem to the second level starts at the side of the ring that faces it: a larger
            // y1 is lower on the canvas, so it then leaves from the ring's top.
            c.MoveTo(x, y1 >= y2 ? y1 - r : y1 + r);
            c.LineTo(x, y2);
            c.MoveTo(x - r, y2);
            c.LineTo(x + r, y2);
        }
        c.PenColor = kWhite;
    }
    // trigger screen: the time-zero line and the level lines
    if (ScreenKind == TScreenKind::Trigger && !printing && trigger) {
        const double span = XAxis->Span;
        int x = span != 0 ? TruncOr(-XAxis->Min / span * (PlotRight - PlotLeft) + XOffset[k], PlotLeft) : PlotLeft;
        // The line stays between the channel's own offset and the right edge. The upper bound is
        // raised to the offset when that lies beyond PlotRight, because std::clamp needs its low
        // bound not to exceed the high one.
        x = std::clamp(x, TruncOr(XOffset[k], PlotLeft), std::max(PlotRight, TruncOr(XOffset[k], PlotLeft)));
        c.PenColor = kWhite;
        c.MoveTo(x, PlotTop);
        c.LineTo(x, PlotBottom);
        label(c, x - c.TextWidth("P") / 2, PlotTop, "P", kSilver);
        const int s = TrigSourceIndex;
        if (HasTwoLevels()) {
            Level2Line->Position = levelPercent(Trigger->Level2, s);
            const int y = percentRow(Level2Line->Position);
            c.MoveTo(PlotLeft, y);
            // The line runs past the plot by the label's width, and the label is then drawn over
            // that part.
            c.LineTo(PlotRight + c.TextWidth("R"), y);
            label(c, PlotRight, y - c.TextHeight("R") / 2, "R", kSilver);
        }
        if (IsChannelTrigger()) {
            Level1Line->Position = levelPercent(Trigger->Level1, s);
            const int y = percentRow(Level1Line->Position);
            c.MoveTo(PlotLeft, y);
            c.LineTo(PlotRight + c.TextWidth("T"), y);
            label(c, PlotRight, y - c.TextHeight("T") / 2, "T", kSilver);
        }
    }
    // cursor screen: the two cursor lines
    auto cursorLines = [&](const char* a, const char* b) {
        // On paper the lines are black with white label backgrounds, as white lines would not show
        // there.
        c.PenColor = printing ? kBlack : kWhite;
        const TColor bg = printing ? kWhite : kSilver;
        for (int i = 0; i < 2; ++i) {
            const TBVerLine& line = i == 0 ? *C1Line : *C2Line;
            const std::string text = i == 0 ? a : b;
            const int x = CursorX(line.Position);
            c.MoveTo(x, PlotTop);
            c.LineTo(x, PlotBottom);
            label(c, x - c.TextWidth(text) / 2, PlotTop, text, bg);
        }
    };
    if (ScreenKind == TScreenKind::Cursors)
        cursorLines("C1", "C2");
    // measure screen: the edited measurement's start and end (and its level)
    if (ScreenKind == TScreenKind::Measure) {
        if (TScopeMathCalc* mc = EditedMeasurement()) {
            // The measurement's times are the source here and the lines are derived from them, so
            // painting this screen overwrites C1Line and C2Line. Times outside the window are
            // drawn at its nearest edge, and an empty window puts both lines at 0.
            const double w = XAxis->Max - XAxis->Min;
            auto pos = [&](double t) {
                const double p = w != 0 ? (t - XAxis->Min) / w * 100000 : 0;
                return static_cast<float>(std::isfinite(p) ? std::clamp(p, 0.0, 100000.0) : 0.0);
            };
            C1Line->Position = pos(mc->StartTime);
            C2Line->Position = pos(mc->EndTime);
            cursorLines("ST", "ET");
            // Only Kind 5 shows a level. It reuses Level1Line, which the trigger ring above may
            // have just set; this works because each use sets the position right before drawing
            // with it.
            if (MathSourceIndex >= 0 && validScale(MathSourceIndex) && mc->Kind == 5) {
                Level1Line->Position = levelPercent(mc->Level, MathSourceIndex);
                const int y = percentRow(Level1Line->Position);
                c.MoveTo(PlotLeft, y);
                c.LineTo(PlotRight, y);
                label(c, PlotRight, y - c.TextHeight("L") / 2, "L", kSilver);
            }
        }
    }
}

// ---- crosshair and read-out ---------------------------------------------------------

int32_t TScopeGraph::PixelToPos(int32_t k, double x, bool& clipped) const
{
    // Reports whether the position had to be pulled back into the data. Pulling x back into the
    // plot does not set it, so a pointer beside the plot counts as one on its edge.
    clipped = false;
    if (k < 1 || k > kChannels)
        return 0;
    const double xc = std::min(std::max(x - PlotLeft, 0.0), double(PlotRight - PlotLeft)) + PlotLeft;
    int64_t p = 0;
    if (XScale[k] > 0) {
        // Undoes the drawing rule x = p * XScale + XOffset: with an offset of 50 and a scale of 2,
        // x = 150 gives position 50. Values too large for the cast become the int32_t limits,
        // which the checks below then clip.
        const double v = (xc - double(XOffset[k])) / XScale[k];
        p = std::fabs(v) < 2e9 ? static_cast<int64_t>(std::nearbyint(v)) : (v > 0 ? INT32_MAX : INT32_MIN);
    }
    if (p < 0) {
        p = 0;
        clipped = true;
    }
    // The window holds positions 0 .. Count - 1.
    if (p > int64_t(Count[k]) - 1) {
        // With no data, Count is 0 and the result is -1 with clipped set, so a caller must not
        // take the result as an index unchecked.
        p = int64_t(Count[k]) - 1;
        clipped = true;
    }
    return static_cast<int32_t>(p);
}

// ---- cursor samples ---------------------------------------------------------------

TBVerLine& TScopeGraph::cursorLine(int cursor) const
{
    return cursor == 2 ? *C2Line : *C1Line;
}

double TScopeGraph::snapToSample(double t) const
{
    // The samples lie every 1000 / rate ms from the record's start.
    const TScopeData* d = OwnerDataSet();
    // Without a data set, a positive rate or a finite time there is no sample grid, and the time
    // is returned as it came.
    if (!d || !(d->SampleRate > 0) || !std::isfinite(t))
        return t;
    const double step = 1000.0 / d->SampleRate;
    // The grid starts at the record's first sample, before the trigger at time 0. With 2000
    // samples per second the step is 0.5 ms; from a start of -10, t = 3.3 is 26.6 steps, rounds to
    // 27 and gives 3.5.
    const double first = -double(d->MaxPreTrigTime());
    const double n = (t - first) / step;
    // Up to 9e15, just below 2 to the power 53, a double still holds every whole number, so
    // rounding the step count means something. The result is not limited to the record's end.
    return std::fabs(n) < 9e15 ? first + std::nearbyint(n) * step : t;
}

void TScopeGraph::SetCursorTime(int cursor, double t)
{
    TBVerLine& line = cursorLine(cursor);
    TCursorSample& s = cursorSamples_[cursor == 2 ? 1 : 0];
    s.Time = snapToSample(t);
    const double w = XAxis->Max - XAxis->Min;
    // With an empty window the line cannot be placed and stays where it is, but the time is still
    // stored.
    if (w > 0)
        line.Position = ClampPercent((s.Time - XAxis->Min) / w * 100000);
    // Remembers which line position the time belongs to. CursorTime compares against it, so code
    // that sets the line must leave this field alone for the move to be noticed.
    s.Position = line.Position;
}

double TScopeGraph::CursorTime(int cursor)
{
    const TBVerLine& line = cursorLine(cursor);
    const TCursorSample& s = cursorSamples_[cursor == 2 ? 1 : 0];
    // A difference means the line was moved directly, as a left drag does, so the time is worked
    // out anew from the line. Otherwise the stored time is returned: in a 100 ms window one
    // position step is 0.001 ms, and several faster samples can share it. The call can therefore
    // move the line slightly, onto its sample.
    if (line.Position != s.Position)
        SetCursorTime(cursor, (XAxis->Max - XAxis->Min) / 100000 * line.Position + XAxis->Min);
    return s.Time;
}

int32_t TScopeGraph::TimeToPos(int32_t k, double t, bool& clipped) const
{
    clipped = false;
    if (k < 1 || k > kChannels || k > ChannelCount() || !std::isfinite(t))
        return 0;
    // The cast gives null for a channel without a group or with another kind of group; such
    // channels take the pixel route below.
    const auto* g = dynamic_cast<const TScopeChannelGroup*>(Channels[k - 1]->Group);
    // At Level 0 the position is computed from time alone, so it is exact and may lie outside the
    // shown window. It can be negative or reach Count and more without clipped being set, so
    // callers must check it before indexing.
    if (Level[k] == 0 && g && SampleTime[k] > 0) {
        // The ring's newest entry (position 0) is the sample one step
        // before the end of what it holds; outside the record there is no
        // sample, though a live ring holds older sweeps there.
        if (t < -double(g->GetPreTrigTime()) || t > double(g->GetPostTrigTime())) {
            clipped = true;
            return 0;
        }
        const double step = SampleTime[k];
        // With LoadedDataEnd = 20 and a step of 0.5, the newest sample is at 19.5, so t = 18 is
        // ring position -3. Subtracting a StartPos of -100 turns that into window position 97.
        const double pos = (t - (double(g->LoadedDataEnd) - step)) / step;
        if (!(std::fabs(pos) < 2e9)) {
            clipped = true;
            return 0;
        }
        const int64_t p = static_cast<int64_t>(std::nearbyint(pos)) - StartPos[k];
        return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
    }
    const double w = XAxis->Max - XAxis->Min;
    if (!(w > 0)) {
        clipped = true;
        return 0;
    }
    // The other levels go through the plot's pixel scale, with x kept as a double so that no
    // rounding to whole pixels is added. PixelToPos holds x inside the plot, so a time outside the
    // window gives the position at the edge, not always with clipped set.
    const double x = PlotLeft + (t - XAxis->Min) / w * (PlotRight - PlotLeft);
    return PixelToPos(k, x, clipped);
}

void TScopeGraph::SnapCursor(int x, int y)
{
    // These values remain when no channel has a point to offer: CrossY = -1 and the first position
    // of channel 1. CursorValue is not reset.
    CrossY = -1;
    CursorChannel = 1;
    CursorPos = 0;
    const int n = std::min(ChannelCount(), kChannels);
    bool caught = false;
    bool clipped;
    for (int k = 1; k <= n; ++k) {
        // The first pass covers levels whose entries are high and low pairs drawn as bars. A
        // pointer inside a bar takes the bar itself; only if none is hit does the second pass look
        // for the nearest point.
        if (Level[k] != 1 && Level[k] != 2)
            continue;
        const int32_t p = PixelToPos(k, x, clipped);
        // The first and last positions are left out because PixelToPos also returns them for a
        // pointer beyond the data, which would then seem to be on the end bars.
        if (!(0 < p && p < Count[k] - 1))
            continue;
        float hi, lo;
        if (!GetVal(k - 1, StartPos[k] + p, hi, lo))
            continue;
        int32_t yHi, yLo;
        ValueToPixels(k - 1, hi, lo, yHi, yLo);
        // The high value has the smaller row. The strict comparison also means yHi and yLo differ,
        // so the division below cannot be by zero. The loop goes on after a hit, so among
        // overlapping bars the highest channel number wins.
        if (yHi < y && y < yLo) {
            // Interpolates along the bar: with hi = 3 at row 100 and lo = 1 at row 200, row 150
            // gives 0.5 * 2 + 1 = 2.
            CursorValue = static_cast<float>(double(y - yLo) / (yHi - yLo) * (double(hi) - lo) + lo);
            CrossY = y;
            CursorChannel = k;
            CursorPos = p;
            caught = true;
        }
    }
    if (!caught) {
        double best = 1e38;
        for (int k = 1; k <= n; ++k) {
            // The search spans 40 pixels to either side but has no vertical limit, so a distant
            // trace can still be taken. Distances are compared squared, and on a tie the point
            // found first stays.
            const int32_t p0 = PixelToPos(k, x - 40, clipped);
            const int32_t p1 = PixelToPos(k, x + 40, clipped);
            for (int32_t p = p0; p <= p1; ++p) {
                float hi, lo;
                if (!GetVal(k - 1, StartPos[k] + p, hi, lo))
                    continue;
                int32_t yHi, yLo;
                ValueToPixels(k - 1, hi, lo, yHi, yLo);
                const double xp = double(p) * XScale[k] + XOffset[k];
                // At Level 0 the high end is not tried; an entry counts as a single point, taken
                // from lo.
                if (Level[k] != 0) {
                    const double dd = (xp - x) * (xp - x) + double(yHi - y) * (yHi - y);
                    if (dd < best) {
                        CursorValue = hi;
                        CrossY = yHi;
                        CursorChannel = k;
                        CursorPos = p;
                        best = dd;
                    }
                }
                const double dd = (xp - x) * (xp - x) + double(yLo - y) * (yLo - y);
                if (dd < best) {
                    // Level 0 entries are raw and need converting to the channel's value; at the
                    // other levels lo already is one.
                    CursorValue = Level[k] == 0 ? Channels[k - 1]->RawToValue(lo) : lo;
                    CrossY = yLo;
                    CursorChannel = k;
                    CursorPos = p;
                    best = dd;
                }
            }
        }
    }
    const int kc = CursorChannel;
    // The vertical line goes to the sample's own column, not the pointer's, so it can stand some
    // pixels away from the mouse.
    CrossX = LimitX(TruncOr(double(CursorPos) * XScale[kc] + XOffset[kc], PlotLeft));
}

void TScopeGraph::UpdateCrosshair(bool draw)
{
    const TPoint m = MousePos();
    // Kept before SnapCursor overwrites them, as the old crosshair must be removed at the place
    // where it was drawn. Without a change nothing is redrawn, though the snapped fields are
    // updated even when draw is false.
    const int oldX = CrossX, oldY = CrossY;
    SnapCursor(m.X, m.Y);
    if (draw && (oldX != CrossX || oldY != CrossY)) {
        RemoveCursor({oldX, oldY});
        DrawCursor(ControlCanvas(), {CrossX, CrossY});
        DrawCursorValue(ControlCanvas());
        ScreenChanged();
    }
}

void TScopeGraph::DrawCursorValue(TCanvas& c)
{
    Guarded("TScopeGraph.DrawCursorValue", [&] {
        const int k = CursorChannel;
        // The snapped position may be stale, for example after channels or data have changed, so
        // it is checked against the present counts before it is used.
        if (ScreenKind != TScreenKind::Cursors || k <= 0 || k > ChannelCount() || k > kChannels || CursorPos < 0 ||
            CursorPos >= Count[k])
            return;
        TChannelData* ch = Channels[k - 1];
        c.FontName = Font.Name;
        c.FontSize = Font.Size;
        c.PenColor = CursorPenColor;
        c.PenMode = TPenMode::pmCopy;
        c.PenWidth = 1;
        c.BrushStyle = TBrushStyle::bsSolid;
        c.BrushColor = kBlack;
        // A fixed long number sets the width of the cleared area, so it stays the same from one
        // read-out to the next, whatever the length of the text.
        const std::string probe = "1000000000000000000";
        const int w = c.TextWidth(probe);
        const int h = c.TextHeight(probe);
        c.FillRect({TopPanel->Left + 10, 3, TopPanel->Left + 1 + w, h + 1});
        c.FontColor = static_cast<TColor>(ch->Color);
        // A time that cannot be written ends the read-out.
        const double t = double(CursorPos) * SampleTime[k] + DataOffset[k] + XAxis->Min;
        if (!std::isfinite(t))
            return;
        // Times below 100, negative ones included, get one more decimal: with a Precision of 2,
        // 12.345 shows three decimals and 123.4 shows two. The max below keeps a negative count
        // out of the format string.
        const int decimals = XAxis->Precision + (t >= 100 ? 0 : 1);
        const std::string time = Format("%1." + std::to_string(std::max(decimals, 0)) + "f", {t});
        CursorText = "t= " + time + " " + XAxis->Unit + "; " + ch->Name + "= " +
                     FloatToStrConst(CursorValue, YAxis->Digits[k] - 1) + " " + YAxis->Units[k] + "     ";
        c.TextOut(TopPanel->Left + 10, 3, CursorText);
    });
}

void TScopeGraph::RefreshCursorValues()
{
    if (ScreenKind == TScreenKind::Cursors && CursorPos != -1 && ChannelCount() > 0)
        DrawCursor(ControlCanvas(), {CrossX, CrossY});
}

// ---- mouse and keys ---------------------------------------------------------------

void TScopeGraph::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    Guarded("TScopeGraph.MouseDown", [&] { mouseDownBody(button, shift, x, y); });
}

bool TScopeGraph::mouseDownBody(TMouseButton button, TShiftState shift, int x, int y)
{
    // While the graph is inactive the click goes to the base class alone and Dragging stays unset,
    // so no drag begins.
    if (!Active) {
        TVisualControl::MouseDown(button, shift, x, y);
        return false;
    }
    lastMouse_ = {x, y};
    Dragging = 1;
    // Panning comes before the screen's own handling, so no line is picked while the pan cursor is
    // shown.
    if (cursor_ == crPan) {
        DragStartX = x;
        DragStartFraction = PosFraction;
        return true;
    }
    const int n = std::min(ChannelCount(), kChannels);
    const int w = PlotRight - PlotLeft;
    auto clickPercent = [&] { return ClampPercent(w != 0 ? double(x - PlotLeft) * 100000 / w : 0); };
    switch (ScreenKind) {
    case TScreenKind::Preview:
        // The loop does not stop at a hit, so if several zero lines are near, the lowest channel
        // number is selected.
        for (int k = n; k >= 1; --k)
            if (ZeroLines[k]->Near)
                SelectedChannel = k;
        if (OnChannelSelected)
            OnChannelSelected(this);
        break;
    case TScreenKind::Trigger:
        // Gives -1 when the source channel is not in this graph; the drag code then finds no valid
        // scale and leaves the levels alone.
        if (Level1Line->Near || Level2Line->Near)
            TrigSourceIndex = static_cast<int16_t>(trigSourceNumber());
        break;
    case TScreenKind::Cursors:
        // Anywhere in the graph, on the axes and the zoom zones too: a click
        // there also puts C1 down (at the plot's edge), and the panel takes
        // the click as well when the button comes up.
        if (button == TMouseButton::mbRight) {
            // A right drag moves both cursors together. Line positions and exact times are both
            // kept, since each move is computed from the press and not from the previous move, so
            // rounding does not add up.
            DragStartX = x;
            DragStartC1 = C1Line->Position;
            DragStartC2 = C2Line->Position;
            dragStartTime_[0] = CursorTime(1);
            dragStartTime_[1] = CursorTime(2);
        } else {
            SelectedLine = C1Line->Near ? C1Line.get() : (C2Line->Near ? C2Line.get() : nullptr);
            // C1 near enough to be taken, but C2 nearer: a press on C2 takes C2.
            if (SelectedLine == C1Line.get() &&
                std::fabs(clickPercent() - C2Line->Position) < std::fabs(clickPercent() - C1Line->Position))
                SelectedLine = C2Line.get();
            // A press away from both lines puts C1 there and hands C2 to the drag, so one press
            // and drag marks out a span.
            if (!SelectedLine) {
                C1Line->Position = clickPercent();
                SelectedLine = C2Line.get();
                if (OnCursorChanged)
                    OnCursorChanged(this);
            }
        }
        break;
    case TScreenKind::Measure:
        if (EditedMeasurement()) {
            SelectedLine = C1Line->Near ? C1Line.get() : (C2Line->Near ? C2Line.get() : nullptr);
            // Near the level line nothing is selected and C1 stays put, which leaves the drag to
            // the level.
            if (!SelectedLine && !Level1Line->Near) {
                C1Line->Position = clickPercent();
                SelectedLine = C2Line.get();
                if (OnCursorChanged)
                    OnCursorChanged(this);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

void TScopeGraph::MouseMove(TShiftState shift, int x, int y)
{
    Guarded("TScopeGraph.MouseMove", [&] { mouseMoveBody(shift, x, y); });
}

void TScopeGraph::mouseMoveBody(TShiftState shift, int x, int y)
{
    lastMouse_ = {x, y};
    const int w = PlotRight - PlotLeft;
    const int h = PlotBottom - PlotTop;
    // All conversions below divide by the plot's width or height.
    if (w == 0 || h == 0)
        return;
    const int n = std::min(ChannelCount(), kChannels);
    const bool scales = YAxis->ScaleCount > 0;
    // With no button down, moves only refresh the Near marks that the next press and drag go by.
    // Over the bottom axes the marks keep their last state.
    if (!Dragging) {
        if (!BottomAxes->Contains(x, y)) {
            if (ScreenKind == TScreenKind::Trigger && Trigger && Trigger->Source > 0) {
                // Level 1 is tested first and level 2 only if it is not near, the same order in
                // which the drag code below picks them.
                Level1Line->CheckNear(PercentY(y));
                if (!Level1Line->Near && HasTwoLevels())
                    Level2Line->CheckNear(PercentY(y));
            } else if (ScreenKind == TScreenKind::Preview && n > 0) {
                for (int k = n; k >= 1; --k) {
                    ZeroLines[k]->CheckNear(PercentY(y));
                    if (ZeroLines[k]->Near)
                        break;
                }
            } else if (ScreenKind == TScreenKind::Cursors && n > 0) {
                const int32_t p = static_cast<int32_t>(Trunc(double(x - PlotLeft) * 100000 / w));
                C1Line->CheckNear(p);
                if (!C1Line->Near)
                    C2Line->CheckNear(p);
                UpdateCrosshair(true);
            } else if (ScreenKind == TScreenKind::Measure && EditedMeasurement() && n > 0) {
                const int32_t p = static_cast<int32_t>(Trunc(double(x - PlotLeft) * 100000 / w));
                C1Line->CheckNear(p);
                if (!C1Line->Near) {
                    C2Line->CheckNear(p);
                    if (!C2Line->Near)
                        Level1Line->CheckNear(PercentY(y));
                }
                UpdateCrosshair(true);
            }
        }
    } else if (cursor_ == crPan) {
        // Dragging left moves forward in the record, and a larger zoom makes the steps finer: 100
        // pixels left on a plot 800 wide at Zoom 6 adds 0.125 * 3 / 6 = 0.0625 to the fraction.
        const double f = double(DragStartX - x) / w * 3.0 / std::max(Zoom, 1) + DragStartFraction;
        PosFraction = static_cast<float>(std::min(std::max(f, 0.0), 1.0));
        ChangeTimeScale(this);
        Paint();
        return;
    } else if (ScreenKind == TScreenKind::Preview) {
        const int k = SelectedChannel;
        if (k > 0 && k <= n) {
            // Measured from the top here, unlike PercentY. The next line turns it into an offset
            // from 5 at the top to -5 at the bottom, so a quarter of the way down gives 25 and
            // 2.5.
            ZeroLines[k]->Position = static_cast<int32_t>(Trunc(double(y - PlotTop) * 100 / h));
            ZeroPos[k] = static_cast<float>(5 - ZeroLines[k]->Position / 10.0);
            SetChannelRange(k);
            if (OnOffsetChanged)
                OnOffsetChanged(this);
            if (!(owner_ && owner_->IsTickRunning()))
                Paint();
        }
    } else if (ScreenKind == TScreenKind::Trigger) {
        // Levels are values of the trigger's source channel: without that
        // channel in this graph there is nothing to drag.
        const int s = TrigSourceIndex;
        const bool source = Trigger && validScale(s);
        if (source && Level1Line->Near && scales) {
            const int32_t p = PercentY(y);
            Level1Line->Position = p;
            if (HasTwoLevels()) {
                // Direction 0 keeps level 2 at or below level 1 and Direction 1 keeps it at or
                // above, so the dragged level pushes the other along: with level 2 at 40, pulling
                // level 1 down to 35 takes level 2 to 35 as well.
                if (Trigger->Direction == 0 && p < Level2Line->Position)
                    Level2Line->Position = std::max(0, p);
                else if (Trigger->Direction == 1 && p > Level2Line->Position)
                    Level2Line->Position = std::min(100, p);
                Trigger->SetLevel2(static_cast<float>(percentValue(Level2Line->Position, s)));
            }
            Level1Line->Position = std::clamp(p, 0, 100);
            Trigger->SetLevel1(static_cast<float>(percentValue(Level1Line->Position, s)));
        } else if (source && HasTwoLevels() && Level2Line->Near && scales) {
            Level2Line->Position = std::clamp(PercentY(y), 0, 100);
            if (Trigger->Direction == 0 && Level1Line->Position - 2 < Level2Line->Position) {
                Level1Line->Position = std::min(100, Level2Line->Position);
                Trigger->SetLevel1(static_cast<float>(percentValue(Level1Line->Position, s)));
            } else if (Trigger->Direction == 1 && Level1Line->Position + 2 > Level2Line->Position) {
                Level1Line->Position = std::max(0, Level2Line->Position);
                Trigger->SetLevel1(static_cast<float>(percentValue(Level1Line->Position, s)));
            }
            Trigger->SetLevel2(static_cast<float>(percentValue(Level2Line->Position, s)));
        } else if (Zoom == 1 && TrigPosLine->Near) {
            TrigPosLine->Position = static_cast<float>(std::clamp(PercentX(x), 0, 90));
            // With HWTrig set, only the line moves during the drag; MouseUp then applies the new
            // position once. Otherwise each move applies it at once.
            if (!(Trigger && Trigger->HWTrig)) {
                ChangeTimeScale(this);
                if (OnTrigPosChanged)
                    OnTrigPosChanged(this);
            }
        }
    } else if (ScreenKind == TScreenKind::Cursors || ScreenKind == TScreenKind::Measure) {
        TScopeMathCalc* mc = ScreenKind == TScreenKind::Measure ? EditedMeasurement() : nullptr;
        // The level comes before the cursor lines, matching the press, which selects no line when
        // only the level is near.
        if (mc && mc->Kind == 5 && Level1Line->Near && scales) {
            // The level is a value of the measurement's input channel.
            if (validScale(MathSourceIndex)) {
                Level1Line->Position = std::clamp(PercentY(y), 0, 100);
                mc->Level = static_cast<float>(percentValue(Level1Line->Position, MathSourceIndex));
                if (OnCursorChanged)
                    OnCursorChanged(this);
            }
        } else if (!(shift & ssRight)) {
            if (SelectedLine) {
                SelectedLine->Position = ClampPercent(double(x - PlotLeft) * 100000 / w);
                if (GraphMode == 10)
                    Paint();
                if (OnCursorChanged)
                    OnCursorChanged(this);
            }
        } else {
            C1Line->Position = ClampPercent(double(x - DragStartX) * 100000 / w + DragStartC1);
            C2Line->Position = ClampPercent(double(x - DragStartX) * 100000 / w + DragStartC2);
            // Each line stops at the window's edges on its own. The cursors'
            // samples follow by the mouse's way in time: one beyond the
            // window moves from the edge its line is drawn at, and keeps its
            // sample while its line does not move.
            const double lo = XAxis->Min, hi = XAxis->Max;
            // The mouse's way as time: 80 pixels on a plot 800 wide showing 100 ms is 10 ms.
            const double moved = double(x - DragStartX) / w * (hi - lo);
            // The screen test in the loop condition skips this for the measure screen, whose lines
            // have no stored samples to carry along.
            for (int c = 1; c <= 2 && ScreenKind == TScreenKind::Cursors; ++c) {
                const double start = dragStartTime_[c - 1];
                // An unmoved line gets its time from the press back, so a cursor beyond the window
                // is not pulled to the edge by a drag that leaves its line there.
                if (cursorLine(c).Position == (c == 1 ? DragStartC1 : DragStartC2))
                    SetCursorTime(c, start);
                else
                    SetCursorTime(c, std::clamp(std::clamp(start, lo, hi) + moved, lo, hi));
            }
            if (GraphMode == 10)
                Paint();
            if (OnCursorChanged)
                OnCursorChanged(this);
        }
    }
    if (cursor_ == crDefault || cursor_ == crScaleEnd)
        TDataGraph::MouseMove(shift, x, y);
}

void TScopeGraph::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    Guarded("TScopeGraph.MouseUp", [&] {
        lastMouse_ = {x, y};
        // Cleared before the callbacks below run, so they already see the drag as ended.
        Dragging = 0;
        if (TrigPosLine->Near) {
            // The counterpart of the HWTrig test in mouseMoveBody: the position that was only
            // drawn during the drag takes effect here.
            if (Trigger && Trigger->HWTrig) {
                ChangeTimeScale(this);
                if (OnTrigPosChanged)
                    OnTrigPosChanged(this);
            }
            if (XAxis->OnChange)
                XAxis->OnChange(this);
        } else {
            TDataGraph::MouseUp(button, shift, x, y);
        }
    });
}

void TScopeGraph::KeyUp(uint16_t& key, TShiftState shift)
{
    if (key == VK_LEFT || key == VK_RIGHT) {
        const double z = std::max(Zoom, 1);
        // One key press shifts by half of 1 / Zoom: at Zoom 4 the fraction changes by 0.125, held
        // within 0 to 1.
        const double f = PosFraction + (key == VK_LEFT ? -0.5 : 0.5) / z;
        PosFraction = static_cast<float>(std::max(std::min(f, 1.0), 0.0));
        ChangeTimeScale(this);
        // Marks the key as used; the base class is still called, but with key 0.
        key = 0;
        Paint();
    }
    TDataGraph::KeyUp(key, shift);
}

} // namespace kv
