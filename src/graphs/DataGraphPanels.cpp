/*
 * Measures, draws and handles clicks for the panels around a plot. A graph first calls CalcSize,
 * which derives the thickness of a panel from the canvas font, then sets the rectangles, and then
 * Paint fills them. Painting also leaves state behind: the multi-scale axis records its column
 * edges there, and a later click uses them to find the scale. Clicks change axis limits or the
 * time span and then ask the owning graph to refresh. The paint keys collect the values the
 * pictures depend on, so a new field that affects drawing belongs there as well.
 */
#include "graphs/DataGraphPanels.h"

#include <cmath>
#include <cstdlib>

#include "Objects/Utils.h"
#include "graphs/DataGraph.h"
#include "graphs/GraphResources.h"
#include "graphs/ValueInputUnit.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
constexpr TColor kBlack = 0;
constexpr int kRotated = 900;

// The precision becomes part of the format: 2 gives "%1.2f", which turns 3.14159 into 3.14.
std::string FixedText(double v, int precision)
{
    return Format("%1." + std::to_string(precision) + "f", {v});
}
} // namespace

int PanelTick(const TCanvas& c)
{
    // The font height may be negative, hence the absolute value: -13 gives 3.25 + 0.1, cut to 3.
    return static_cast<int>(Trunc(std::fabs(c.FontHeight() / 4.0) + 0.1));
}

TLogFont MakeVerticalFont(const TCanvas& c)
{
    TLogFont f;
    f.Height = c.FontHeight();
    f.Width = 0;
    f.Escapement = kRotated;
    f.Orientation = 0;
    f.Weight = c.FontBold ? 700 : 400;
    f.CharSet = 1;
    f.FaceName = c.FontName;
    f.PitchAndFamily = 2;   // variable pitch
    return f;
}

// ---- paint keys -----------------------------------------------------------------

void TGraphPanel::AddPaintKey(TPaintKey& key) const
{
    key.Add(Visible);
    key.Add(TextColor);
    key.Add(FillColor);
}

void TAxes::AddPaintKey(TPaintKey& key) const
{
    TGraphPanel::AddPaintKey(key);
    // The count and the member pointers are added too, so adding, removing or reordering axes
    // changes the key.
    key.Add(Axes.size());
    for (const TGraphPanel* a : Axes) {
        key.Add(a);
        a->AddPaintKey(key);
    }
}

void TAxis::AddPaintKey(TPaintKey& key) const
{
    // LabelHeight is left out because painting derives it from the font.
    TGraphPanel::AddPaintKey(key);
    key.Add(Span);
    key.Add(Min);
    key.Add(Max);
    key.Add(Divisions);
    key.Add(Caption);
    key.Add(Unit);
    key.Add(Logarithmic);
    key.Add(AxisColor);
    key.Add(Precision);
}

void TMultiYAxis::AddPaintKey(TPaintKey& key) const
{
    TAxis::AddPaintKey(key);
    key.Add(ScaleCount);
    key.Add(Colors);
    // Min and Max are the per-scale arrays here; they hide the single values of TAxis, which the
    // base call has already added. The column edges are results of Paint and stay out.
    key.Add(Min);
    key.Add(Max);
    key.Add(Digits);
    for (int k = 0; k <= kMaxScales; ++k) {
        key.Add(Captions[k]);
        key.Add(Units[k]);
    }
}

void TTopPanel::AddPaintKey(TPaintKey& key) const
{
    TGraphPanel::AddPaintKey(key);
    key.Add(Title);
}

void TRightPanel::AddPaintKey(TPaintKey& key) const
{
    TGraphPanel::AddPaintKey(key);
    key.Add(Text);
    key.Add(ShowZoomButtons);
}

void TTicks::AddPaintKey(TPaintKey& key) const
{
    TGraphPanel::AddPaintKey(key);
    key.Add(HorDivisions);
    key.Add(VerDivisions);
}

// ---- TAxes -------------------------------------------------------------------

void TAxes::CalcSize(TCanvas& canvas)
{
    // Cleared first, so a hidden group takes no room in the layout.
    Width = 0;
    Height = 0;
    if (!Visible)
        return;
    for (TGraphPanel* a : Axes) {
        a->CalcSize(canvas);
        // Both directions are summed, but the graph reads only the width of the left group and the
        // height of the bottom group.
        Width += a->Width;
        Height += a->Height;
    }
}

void TAxes::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    // The loop does not stop at the first hit: members that overlap at the point all get the
    // click.
    for (TGraphPanel* a : Axes)
        if (a->Contains(x, y))
            a->MouseUp(b, s, x, y);
}

TGraphPanel* TAxes::GetAxis(int i) const
{
    return i >= 0 && i < static_cast<int>(Axes.size()) ? Axes[i] : nullptr;
}

// The setters hand the same value to each member, so the members lie on top of one another and are
// not placed side by side. Width and Height replace the sums from CalcSize.
void TAxes::SetLeft(int32_t v)
{
    Left = v;
    for (TGraphPanel* a : Axes) a->SetLeft(v);
}
void TAxes::SetTop(int32_t v)
{
    Top = v;
    for (TGraphPanel* a : Axes) a->SetTop(v);
}
void TAxes::SetWidth(int32_t v)
{
    Width = v;
    for (TGraphPanel* a : Axes) a->SetWidth(v);
}
void TAxes::SetHeight(int32_t v)
{
    Height = v;
    for (TGraphPanel* a : Axes) a->SetHeight(v);
}

// ---- TXAxis --------------------------------------------------------------------

TXAxis::TXAxis(TDataGraph* owner) : TAxis(owner)
{
    Width = 50;
    Height = 50;
    Span = 999.0;
    Min = 1.0;
    Max = 1000.0;
    Divisions = 4;
    Caption = "X axis";
    Logarithmic = 1;
}

void TXAxis::CalcSize(TCanvas& canvas)
{
    // Leaves room for the ticks and one label line: a font height of 12 gives 20 pixels, while the
    // labels start 6 down and end at 18.
    Height = Visible ? static_cast<int32_t>(Trunc(std::abs(canvas.FontHeight()) * 1.7)) : 0;
}

void TXAxis::Paint(TCanvas& c, bool printing)
{
    if (!Visible)
        return;
    const int tick = PanelTick(c);
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenColor = printing ? kBlack : AxisColor;
    c.FontColor = printing ? kBlack : TextColor;
    c.BrushStyle = TBrushStyle::bsClear;
    LabelHeight = std::abs(c.FontHeight());

    c.MoveTo(Left, Top);
    c.LineTo(Left + Width, Top);
    // Zero divisions must leave here, since the steps below divide by n.
    const int n = Divisions;
    if (n == 0)
        return;
    for (int i = 0; i <= n; ++i) {
        // Each position is computed from the full width, so rounding does not add up: 330 pixels
        // in 4 divisions give 0, 82, 165, 247 and 330.
        const int x = Left + static_cast<int>(Trunc(static_cast<double>(Width) / n * i));
        c.MoveTo(x, Top);
        c.LineTo(x, Top + 2 * tick);
    }
    for (int i = 0; i < n; ++i) {
        if (!Logarithmic) {
            for (int j = 1; j <= 9; ++j) {
                // Nine short ticks split a division into tenths: at width 400 with 4 divisions, i
                // = 1 and j = 5 land at 150.
                const int x = Left + static_cast<int>(Trunc(static_cast<double>(Width) / n / 10 * (10 * i + j)));
                c.MoveTo(x, Top);
                c.LineTo(x, Top + tick);
            }
        } else {
            for (int j = 2; j <= 10; ++j) {
                // Each division is ticked as one decade. At width 400 with 4 divisions, j = 2 in
                // the first one lands at 30, and j = 10 falls on the next main tick.
                const int x = Left + static_cast<int>(Trunc((10.0 * i + 10.0 * std::log10(double(j))) * Width / n / 10));
                c.MoveTo(x, Top);
                c.LineTo(x, Top + tick);
            }
        }
    }
    const int y = Top + 2 * tick;
    for (int i = 0; i <= n; ++i) {
        std::string text;
        if (!Logarithmic) {
            text = FixedText((Max - Min) / n * i + Min, Precision);
        } else if (Min > 0 && Max > 0) {
            // Equal steps in the logarithm: 1 to 1000 over 4 divisions gives 1, 5.62, 31.6, 178
            // and 1000, which precision 0 shows as 1, 6, 32, 178 and 1000. The logarithm needs
            // both limits positive, hence the test before it.
            text = FixedText(Min * std::pow(10.0, std::log10(Max / Min) / n * i), Precision);
        } else {
            text = "0";
        }
        const int xi = Left + static_cast<int>(Trunc(static_cast<double>(Width) / n * i));
        const int tw = c.TextWidth(text);
        int x;
        // The last label ends at the axis end so that it does not run past the panel. A linear
        // axis starts its first label at the left edge; the other labels are centred on their
        // tick.
        if (i == n)
            x = xi - tw;
        else if (i == 0 && !Logarithmic)
            x = xi;
        else
            x = xi - tw / 2;
        c.TextOut(x, y, text);
    }
}

// ---- TMultiYAxis -------------------------------------------------------------

TMultiYAxis::TMultiYAxis(TDataGraph* owner) : TAxis(owner)
{
    Width = 50;
    Height = 50;
    Divisions = 4;
    Logarithmic = 0;
    // Only scale 1 gets a range and a caption here. Scales 2 to 16 stay at 0 to 0 until they are
    // set.
    Min[1] = 1.0;
    Max[1] = 1000.0;
    Captions[1] = "Y axis";
}

void TMultiYAxis::CalcSize(TCanvas& canvas)
{
    const int fh = canvas.FontHeight();
    // At font height 12, six scales give 93 pixels and up to four give 60. A hidden axis also
    // keeps the width of five font heights.
    if (Visible && ScaleCount >= 5)
        Width = static_cast<int32_t>(Trunc(std::fabs(fh * double(ScaleCount) * 1.3)));
    else
        Width = std::abs(fh * 5);
    // Five font heights are too few for the columns of four scales: the
    // last one would begin left of the panel, where the graph's frame cut
    // its labels. The axis takes the room its columns need (Paint's rule).
    if (Visible) {
        // Must follow the column formula in Paint. Four scales at font height 12 need 48 + 6 + 8 =
        // 62 pixels, more than the 60 from above, and the fourth column then begins exactly at
        // Left.
        const int n = Scales();
        const int cw = n < 3 ? 2 : 1;
        Width = std::max<int32_t>(Width, std::abs(fh) * n * cw + 2 * PanelTick(canvas) + 2 * n);
    }
}

int32_t TMultiYAxis::ScaleAt(int x) const
{
    // The edges are those of the last Paint, so before the first one no column matches.
    // Neighbouring columns lie two pixels apart, and the pixel between them yields 0.
    for (int k = Scales(); k >= 1; --k)
        if (ColumnLeft[k] <= x && x <= ColumnRight[k])
            return k;
    return 0;
}

void TMultiYAxis::Paint(TCanvas& c, bool printing)
{
    if (!Visible)
        return;
    const int tick = PanelTick(c);
    const int W = Width, H = Height;
    const std::string savedName = c.FontName;
    const int savedSize = c.FontSize;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    const TColor axis = printing ? kBlack : AxisColor;
    c.PenColor = axis;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = axis;
    c.FontColor = printing ? kBlack : TextColor;
    const int th = std::abs(c.FontHeight());

    // Arrowhead above the top and the axis line down to the bottom.
    const int ax = Left + W;
    c.Polygon({{ax, Top - tick - th}, {ax + tick, Top - tick}, {ax - tick, Top - tick},
               {ax, Top - tick - th}, {ax, Top + H}});
    c.BrushStyle = TBrushStyle::bsClear;

    int captionWidth[kMaxScales + 1] = {};
    for (int k = 1; k <= kMaxScales; ++k)
        captionWidth[k] = c.TextWidth(Captions[k] + " [" + Units[k] + "]");
    (void)MakeVerticalFont(c);   // the labels below are drawn rotated

    const int n = Divisions;
    if (n > 0) {
        for (int i = 0; i <= n; ++i) {
            // Counts up from the bottom edge, because screen y grows downwards while the scale
            // grows upwards.
            const int yi = Top + H - static_cast<int>(Trunc(static_cast<double>(H) / n * i));
            c.MoveTo(ax, yi);
            c.LineTo(ax - 2 * tick, yi);
            if (i < n) {
                for (int j = 1; j <= 9; ++j) {
                    const int y = Top + H - static_cast<int>(Trunc(static_cast<double>(H) / n / 10 * (10 * i + j)));
                    c.MoveTo(ax, y);
                    c.LineTo(ax - tick, y);
                }
            }
        }
    }
    const int scales = Scales();
    const int cw = scales < 3 ? 2 : 1;
    for (int k = 1; k <= scales; ++k) {
        // Columns are stacked leftwards from the axis line. At font height 12, a single scale
        // spans ax - 32 to ax - 8, with the labels starting at ax - 20 and the caption at ax - 32.
        // From three scales on, cw is 1 and x equals ColumnLeft, so labels and caption share one
        // column.
        ColumnLeft[k] = ax - th * k * cw - 2 * tick - 2 * k;
        ColumnRight[k] = ax - (k - 1) * th * cw - 2 * tick - 2 * k;
        c.FontColor = printing ? kBlack : Colors[k];
        const int x = ax - ((k - 1) * cw + 1) * th - 2 * tick - 2 * k;
        for (int i = 0; n > 0 && i <= n; ++i) {
            // Middle labels need the double column and a height of at least 201. With three or
            // more scales they would run into the caption, so only the two end values are drawn.
            if (i > 0 && i < n && !(scales < 3 && H >= 201))
                continue;
            std::string text;
            if (!Logarithmic) {
                text = FloatToStrConst((Max[k] - Min[k]) / n * i + Min[k], Digits[k] - 1);
            } else if (Min[k] > 0 && Max[k] > 0) {
                text = FloatToStrConst(Min[k] * std::pow(10.0, std::log10(Max[k] / Min[k]) / n * i), Digits[k] - 1);
            } else {
                text = "NA";
            }
            const int tw = c.TextWidth(text);
            int y;
            // Rotated text runs upwards from y. The lowest label therefore starts at the bottom
            // edge, the highest starts its own length below the top, and the others are centred on
            // their tick.
            if (i == 0)
                y = Top + H;
            else if (i == n)
                y = Top + tw;
            else
                y = Top + H - static_cast<int>(Trunc(static_cast<double>(H) / n * i)) + tw / 2;
            c.TextOutRotated(x, y, text, kRotated);
        }
        // The caption text "none" suppresses the caption but keeps the labels.
        if (Captions[k] != "none") {
            // Centres the caption along the axis: with height 300 and text length 100 it starts at
            // Top + 200 and ends at Top + 100.
            const int y = Top + H - static_cast<int>(Trunc(H / 2.0 - captionWidth[k] / 2.0));
            c.TextOutRotated(ColumnLeft[k], y, Captions[k] + " [" + Units[k] + "]", kRotated);
        }
    }
    c.FontName = savedName;
    c.FontSize = savedSize;
}

void TMultiYAxis::MouseUp(TMouseButton, TShiftState, int x, int y)
{
    // Only the outer 20 pixels react, the upper zone for the maximum and the lower for the
    // minimum. On an axis so short that both apply, the upper one wins.
    const bool top = y < Top + 20;
    const bool bottom = y > Top + Height - 20;
    if (!top && !bottom)
        return;
    const int k = ScaleAt(x);
    if (k == 0)
        return;
    // A reference into the array, so the assignment after the input changes the scale itself.
    double& end = top ? Max[k] : Min[k];
    std::string text = FloatToStrConst(end, Digits[k] - 1);
    QWidget* parent = Owner && Owner->View() ? Owner->View()->ViewWidget() : nullptr;
    const TPoint screen = Owner ? Owner->ClientToScreen({x, y}) : TPoint{x, y};
    if (ExecuteValueInput(parent, screen, text)) {
        // A bad text raises the conversion error and leaves the scale as it
        // was.
        double v = 0;
        if (!ReadTypedNumber(text, v))
            throw EConvertError("'" + text + "' is not a valid floating point value");
        end = v;
        if (Owner)
            Owner->Paint();
    }
}

// ---- title and right panel -------------------------------------------------------

void TTopPanel::CalcSize(TCanvas& canvas)
{
    Height = Visible ? std::abs(2 * canvas.FontHeight()) : 0;
}

void TTopPanel::Paint(TCanvas& c, bool printing)
{
    if (!Visible)
        return;
    const int tick = PanelTick(c);
    TextHeight = std::abs(c.FontHeight());
    c.FontColor = printing ? kBlack : TextColor;
    c.BrushStyle = TBrushStyle::bsClear;
    const int tw = c.TextWidth(Title);
    // Centred, one tick above the lower edge. A title wider than the panel starts left of it:
    // width 100 and text 120 give an offset of -10.
    c.TextOut(Left + static_cast<int>(Trunc((Width - tw) / 2.0)), Top + Height - TextHeight - tick, Title);
}

TRightPanel::TRightPanel(TDataGraph* owner) : TGraphPanel(owner)
{
    ZoomPlus = ZoomPlusResource();
    ZoomMinus = ZoomMinusResource();
}

void TRightPanel::CalcSize(TCanvas& canvas)
{
    Width = Visible ? std::abs(2 * canvas.FontHeight()) : 0;
}

void TRightPanel::Paint(TCanvas& c, bool printing)
{
    if (!Visible)
        return;
    const int tick = PanelTick(c);
    const std::string savedName = c.FontName;
    const int savedSize = c.FontSize;
    c.FontColor = printing ? kBlack : TextColor;
    c.BrushStyle = TBrushStyle::bsClear;
    (void)MakeVerticalFont(c);
    // An empty caption also hides the zoom pictures on screen, in line with MouseUp, which ignores
    // clicks then. In print the pictures are dropped and the text starts at the bottom edge.
    if (!Text.empty() && !printing) {
        if (ShowZoomButtons) {
            // Starts 50 pixels up, just clear of the two zoom zones of 24 pixels each.
            c.TextOutRotated(Left + tick, Top + Height - 50, Text, kRotated);
            const TCopyMode mode = c.CopyMode;
            c.CopyMode = TCopyMode::cmSrcCopy;
            c.Draw(Left + 2, Top + Height - 24, ZoomMinus);
            c.Draw(Left + 2, Top + Height - 48, ZoomPlus);
            c.CopyMode = mode;
        } else {
            c.TextOutRotated(Left + tick, Top + Height - 25, Text, kRotated);
        }
    } else if (printing) {
        c.TextOutRotated(Left + tick, Top + Height, Text, kRotated);
    }
    c.FontName = savedName;
    c.FontSize = savedSize;
}

void TRightPanel::MouseUp(TMouseButton, TShiftState, int, int y)
{
    if (Text.empty() || !Owner || !Owner->XAxis)
        return;
    // The lower zone is tested first because its points would pass the second test too. With the
    // bottom edge at 500, y from 477 doubles the span and 453 to 476 halves it. ChangeTimeScale
    // does nothing in TDataGraph, so a derived graph has to act on the new span.
    if (y > Top + Height - 24) {
        Owner->XAxis->Span = Owner->XAxis->Span * 2;
        Owner->ChangeTimeScale(this);
    } else if (y > Top + Height - 48) {
        Owner->XAxis->Span = Owner->XAxis->Span / 2;
        Owner->ChangeTimeScale(this);
    }
}

// ---- grid ------------------------------------------------------------------------

void TScopeTicks::Paint(TCanvas& c, bool printing)
{
    // Both counts are divisors below, so either one being zero means no grid.
    if (!Visible || HorDivisions == 0 || VerDivisions == 0)
        return;
    const TColor dot = printing ? kBlack : 0x00808080;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    const int hd = HorDivisions, vd = VerDivisions;
    for (int i = 0; i <= hd; ++i) {
        const int x = Left + static_cast<int>(Trunc(static_cast<double>(Width) / hd * i));
        // Five dots per division: a height of 200 with 4 divisions puts one every 10 pixels, both
        // ends included.
        for (int j = 0; j <= vd * 5; ++j)
            c.SetPixel(x, Top + static_cast<int>(Trunc(static_cast<double>(Height) * j / (vd * 5))), dot);
    }
    for (int i = 0; i <= vd; ++i) {
        const int y = Top + static_cast<int>(Trunc(static_cast<double>(Height) / vd * i));
        for (int j = 0; j <= hd * 5; ++j)
            c.SetPixel(Left + static_cast<int>(Trunc(static_cast<double>(Width) * j / (hd * 5))), y, dot);
    }
}

// ---- marker catch zones ------------------------------------------------------------

void TBHorLine::CheckNear(int32_t v)
{
    // The comparison is strict, so a tolerance of 0, the default here, never matches. With
    // position 50 and tolerance 2, the values 49 to 51 are near.
    Near = std::abs(static_cast<double>(v) - Position) < Tolerance ? 1 : 0;
    if (Owner)
        Owner->SetCursor(Near ? CursorShape : crDefault);
}

void TBVerLine::CheckNear(int32_t v)
{
    Near = std::fabs(static_cast<double>(v) - Position) < Tolerance ? 1 : 0;
    // The shape is set on a miss as well, so when several lines are checked for one mouse move the
    // last call decides.
    if (Owner)
        Owner->SetCursor(Near ? CursorShape : crDefault);
}

} // namespace kv
