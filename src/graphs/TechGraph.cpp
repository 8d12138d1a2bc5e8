/*
 * Draws a line diagram with two axes, a dotted grid, curves, point markers and a cursor that snaps
 * to the nearest data point. Callers append values to two flat lists, and each graph descriptor
 * takes the next PointCount of them, in the order of the AddGraph calls. A paint builds the
 * picture in an off-screen frame, copies it to the screen image and lays the cursor on top. Within
 * it, graph() fills the point table and marker coordinates that the marker and mouse code read
 * later. Setters ask for a repaint, which is held back while AllowRepaint is false.
 */
#include "graphs/TechGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>

#include "Objects/Utils.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// Guards gWarning alone; the handler itself runs outside the lock.
std::mutex gWarningMutex;
TGraphWarning gWarning;

// Replaces a limit of zero or below on a log axis, since log10 has no finite value there.
constexpr double kLogFloor = 0.001;
const char* const kLogMessage = "Only positive values in log scale";

// Runs one drawing step under its log name; false when it failed, so that
// the paint stops there.
template <class F>
bool Step(const char* logName, F&& body)
{
    // A body that returns early still counts as success, so a step with nothing to draw does not
    // stop the paint.
    return GuardedOr(logName, false, [&] {
        body();
        return true;
    });
}

std::string FixedText(double v, int32_t precision)
{
    // The precision becomes part of the format string: 3.14159 with precision 2 is formatted by
    // "%1.2f" and gives "3.14".
    return Format("%1." + std::to_string(precision) + "f", {v});
}

// The cursor picture: a cross with a ring, white on black, so that the
// inverting copy shows it on any background and a second copy removes it.
QImage CursorPicture()
{
    // An odd size gives the picture a true centre pixel, 7 of 0..14, which drawCursor() lays on
    // the data point.
    constexpr int n = 15, c = n / 2;
    QImage img(n, n, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    for (int i = 0; i < n; ++i) {
        // Leaves pixels 6 to 8 of both arms black, so the data point under the centre stays
        // visible.
        if (std::abs(i - c) > 1) {
            img.setPixel(i, c, 0xFFFFFFFFu);
            img.setPixel(c, i, 0xFFFFFFFFu);
        }
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The ring is one pixel wide at a radius of about 5: (12, 7) lies 5.0 from the centre
            // and is set, (11, 7) lies 4.0 from it and is not.
            const double r = std::hypot(x - c, y - c);
            if (r > 4.5 && r < 5.5)
                img.setPixel(x, y, 0xFFFFFFFFu);
        }
    return img;
}

} // namespace

void SetGraphWarningHandler(TGraphWarning handler)
{
    std::lock_guard<std::mutex> lock(gWarningMutex);
    gWarning = std::move(handler);
}

void ShowGraphWarning(const std::string& text)
{
    TGraphWarning h;
    {
        // The handler is copied under the lock and called after it is released. A handler that
        // installs another one would otherwise lock the same non-recursive mutex twice.
        std::lock_guard<std::mutex> lock(gWarningMutex);
        h = gWarning;
    }
    if (h)
        h(text);
    else
        std::cerr << text << '\n';
}

// ---- TGraphAxis -------------------------------------------------------------

void TGraphAxis::SetMin(double v)
{
    // The limit is corrected only in log mode; a linear axis takes zero and negative limits as
    // they are.
    if (log_ && v <= 0) {
        ShowGraphWarning(kLogMessage);
        v = kLogFloor;
    }
    min_ = v;
    Changed();
}

void TGraphAxis::SetMax(double v)
{
    if (log_ && v <= 0) {
        ShowGraphWarning(kLogMessage);
        v = kLogFloor;
    }
    max_ = v;
    Changed();
}

void TGraphAxis::SetTicks(int32_t v)
{
    // At least one tick, because label and grid positions divide by this number.
    ticks_ = std::max(v, 1);
    Changed();
}

void TGraphAxis::SetName(const std::string& v)
{
    name_ = v;
    Changed();
}

void TGraphAxis::SetAUnit(const std::string& v)
{
    unit_ = v;
    Changed();
}

void TGraphAxis::SetLog(bool v)
{
    // Switching to log lifts limits of zero or below without a warning, unlike SetMin() and
    // SetMax(). If both were lifted they are equal, a case GetPosition() handles before it
    // divides.
    log_ = v;
    if (log_) {
        if (min_ <= 0)
            min_ = kLogFloor;
        if (max_ <= 0)
            max_ = kLogFloor;
    }
    Changed();
}

void TGraphAxis::SetDates(bool v)
{
    dates_ = v;
    Changed();
}

void TGraphAxis::SetPrecision(int32_t v)
{
    precision_ = std::max(v, 0);
    Changed();
}

void TGraphAxis::Assign(const TGraphAxis& src)
{
    // Goes through the setters where a value has to be checked. Several of them call Changed(), so
    // one Assign can ask for several repaints unless AllowRepaint is off.
    SetMin(src.min_);
    SetMax(src.max_);
    SetTicks(src.ticks_);
    name_ = src.name_;
    unit_ = src.unit_;
    SetLog(src.log_);
    dates_ = src.dates_;
    SetPrecision(src.precision_);
}

// ---- TGraphAnalysis -----------------------------------------------------------

void TGraphAnalysis::SetShown(bool v)
{
    shown_ = v;
    Changed();
}

void TGraphAnalysis::SetTolerance(int32_t v)
{
    // Values below 2, negative ones included, become 1. No Changed() here: the new tolerance takes
    // effect with the next marker or paint.
    tolerance_ = v < 2 ? 1 : v;
}

void TGraphAnalysis::SetAType(int32_t v)
{
    // Same lower bound as the tolerance. Type 1 ties a marker to one exact point, while type 2
    // lets it move to a peak nearby; see graph().
    atype_ = v < 2 ? 1 : v;
}

void TGraphAnalysis::SetColor(TColor v)
{
    color_ = v;
    Changed();
}

void TGraphAnalysis::Assign(const TGraphAnalysis& src)
{
    SetShown(src.shown_);
    SetTolerance(src.tolerance_);
    SetAType(src.atype_);
    SetColor(src.color_);
}

// Works as a toggle: a click near an existing marker removes it, any other click adds one. Markers
// stay sorted by PointNo, which graph() relies on for type 1. The new marker's X and Y are filled
// in by the next paint.
void TGraphAnalysis::AddAnalysis(int32_t PointNo, const std::string& Tag)
{
    Step("TechGraph.AddAnalysis", [&] {
        TAnalysisMarker m;
        m.PointNo = PointNo;
        // Cut or padded to exactly three characters, so that analysisAdded() can recognise an
        // empty tag by comparing it with three blanks.
        m.Tag = Tag.substr(0, 3);
        m.Tag.resize(3, ' ');
        // Type 2 with tolerance 3 gives a window of 6. With markers at 10 and 30, a click on point
        // 15 removes marker 10, as it is 5 away, while a click on 20 is inserted between the two.
        const int32_t window = atype_ == 2 ? 2 * tolerance_ : 0;
        if (Markers.empty()) {
            Markers.push_back(m);
            return;
        }
        size_t i = 0;
        // Stops at the first marker not below the window, or at the last marker, so index i is
        // valid for the tests that follow.
        while (i + 1 < Markers.size() && Markers[i].PointNo < PointNo - window)
            ++i;
        if (std::abs(Markers[i].PointNo - PointNo) <= window) {
            Markers.erase(Markers.begin() + static_cast<std::ptrdiff_t>(i));   // the click takes it away
            return;
        }
        // The loop may have stopped at the last marker although it lies below the new point; then
        // the new one belongs behind it, not before it.
        if (i + 1 == Markers.size() && Markers[i].PointNo < PointNo)
            Markers.push_back(m);
        else
            Markers.insert(Markers.begin() + static_cast<std::ptrdiff_t>(i), m);
    });
}

// ---- TGraphPositioning ----------------------------------------------------------

TGraphPositioning::TGraphPositioning()
    : PointPixels(kMaxPoints), PointX(kMaxPoints), PointY(kMaxPoints)
{
    // The three point tables already have their full size here, so graph() writes into them by
    // index and keeps its index below kMaxPoints.
    Icon = CursorPicture();
}

void TGraphPositioning::SetAllowPositioning(bool v)
{
    // Drops the current selection even when the value does not change, so the cursor disappears
    // with the next full paint.
    allow_ = v;
    Selected = -1;
    Candidate = -1;
    Changed();
}

void TGraphPositioning::Assign(const TGraphPositioning& src)
{
    // Copies the settings, not the point tables or the selection; the selection is reset by this
    // call.
    SetAllowPositioning(src.allow_);
    PrintValues = src.PrintValues;
    XPosName = src.XPosName;
    YPosName = src.YPosName;
    GraphForPositioning = src.GraphForPositioning;
    Icon = src.Icon;
}

// ---- TTechGraph ------------------------------------------------------------------

TTechGraph::TTechGraph()
{
    points_.reserve(kMaxPoints + 3);
    // The callbacks capture this object's address, so they hold only as long as the object stays
    // where it is.
    const auto repaint = [this] { RepaintIfAllowed(); };
    Positioning.OnChange = repaint;
    Analysis.OnChange = repaint;
    XAxis.OnChange = repaint;
    YAxis.OnChange = repaint;
    Color = ColorToRGB(clBtnFace);
    XAxis.SetMin(0);
    XAxis.SetMax(1000);
    XAxis.SetPrecision(1);
    YAxis.SetMin(0);
    YAxis.SetMax(10);
    YAxis.SetPrecision(1);
    YAxis.SetTicks(2);
    // The default drawing routine reports success, so solidLine() needs a single pass. A
    // replacement may return false to get shorter pieces.
    PolylineRoutine = [](TCanvas& c, const std::vector<TPoint>& pts) {
        c.Polyline(pts);
        return true;
    };
    // A sample graph, so that a new control shows something.
    uint32_t seed = 12345;
    // Six points at X = 0, 200 .. 1000 span the axis set above. The fixed seed gives the same
    // curve in each new control, with Y from 0 to just under 10.
    for (int i = 0; i <= 5; ++i) {
        AddXPoint(200.0 * i);
        seed = seed * 1103515245u + 12345u;
        AddYPoint(10.0 * ((seed >> 8) & 0xFFFF) / 65536.0);
    }
    AddGraph(6, 0x000000FF, TBrushStyle::bsClear, 0x0000FFFF, TPenMode::pmCopy, 1, TPenStyle::psSolid);
    ensureScreen();
    // Set last, once axes, points and screen image exist; from here on a setter repaints by
    // itself.
    AllowRepaint = true;
}

TTechGraph::~TTechGraph()
{
    // The canvases let go of their images before the members are destroyed.
    frameCanvas_.SetTarget(nullptr);
    screenCanvas_.SetTarget(nullptr);
}

void TTechGraph::SetSize(int w, int h)
{
    // A new size leaves a blank picture in the background colour until the next paint; this method
    // does not repaint.
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    ensureScreen();
}

void TTechGraph::ensureScreen()
{
    // At least one pixel each way, so a control of size zero still has a valid image to draw on.
    const int w = std::max(width_, 1), h = std::max(height_, 1);
    if (screen_.width() == w && screen_.height() == h)
        return;
    // The canvas is detached before the image it draws on is replaced; screenCanvas() attaches it
    // again when needed.
    screenCanvas_.SetTarget(nullptr);
    screen_ = QImage(w, h, QImage::Format_RGB32);
    screen_.fill(ToQColor(ColorToRGB(Color)));
}

TCanvas& TTechGraph::screenCanvas()
{
    ensureScreen();
    // Attaches on demand, because copyFrame(), screenChanged() and others detach the canvas after
    // or before their work.
    if (screenCanvas_.Target() != &screen_)
        screenCanvas_.SetTarget(&screen_);
    return screenCanvas_;
}

void TTechGraph::screenChanged()
{
    // Drawing on the image ends before the view is asked to show it. Without a view the picture is
    // just kept.
    screenCanvas_.SetTarget(nullptr);
    if (view_)
        view_->ViewUpdate();
}

void TTechGraph::SetPositioning(const TGraphPositioning& v)
{
    // Assign() sets most of its fields after its one Changed() call, so the repaint below is the
    // one that shows them.
    Positioning.Assign(v);
    RepaintIfAllowed();
}

void TTechGraph::SetAnalysis(const TGraphAnalysis& v)
{
    Analysis.Assign(v);
    RepaintIfAllowed();
}

void TTechGraph::SetXAxis(const TGraphAxis& v)
{
    XAxis.Assign(v);
    RepaintIfAllowed();
}

void TTechGraph::SetYAxis(const TGraphAxis& v)
{
    YAxis.Assign(v);
    RepaintIfAllowed();
}

void TTechGraph::SetColorAxis(TColor v)
{
    colorAxis_ = v;
    RepaintIfAllowed();
}

void TTechGraph::SetColorTicks(TColor v)
{
    colorTicks_ = v;
    RepaintIfAllowed();
}

void TTechGraph::SetTitle(const std::string& v)
{
    title_ = v;
    RepaintIfAllowed();
}

void TTechGraph::RepaintIfAllowed()
{
    if (AllowRepaint)
        Paint();
}

// ---- points and graphs ------------------------------------------------------------

void TTechGraph::AddXPoint(double X)
{
    // X and Y go into separate lists that may differ in length for a while; graph() copes with
    // that. Adding points does not repaint.
    Step("TechGraph.AddXPoint", [&] { xs_.push_back(X); });
}

void TTechGraph::AddYPoint(double Y)
{
    Step("TechGraph.AddYPoint", [&] { ys_.push_back(Y); });
}

void TTechGraph::ClearPoints()
{
    // The graph descriptors stay, so new points can be filled in under the same curves.
    Step("TechGraph.ClearPoints", [&] {
        xs_.clear();
        ys_.clear();
    });
}

void TTechGraph::AddGraph(int32_t PointCount, TColor PenColor, TBrushStyle BrushStyle, TColor BrushColor,
                          TPenMode PenMode, int32_t PenWidth, TPenStyle PenStyle)
{
    Step("TechGraph.AddGraph", [&] {
        TGraphDescriptor d;
        // A count below 1 gives a graph that takes no values from the lists, so the next graph
        // starts at the same place.
        d.PointCount = PointCount < 1 ? 0 : PointCount;
        d.PenColor = PenColor;
        d.PenStyle = PenStyle;
        d.PenWidth = PenWidth;
        d.PenMode = PenMode;
        d.BrushColor = BrushColor;
        d.BrushStyle = BrushStyle;
        d.GraphType = GraphType;
        graphs_.push_back(d);
    });
}

void TTechGraph::ClearGraph()
{
    Step("TechGraph.ClearGraph", [&] {
        // Markers name their points by number within a graph, so they are reset together with the
        // graphs.
        Analysis.ResetAnalysis();
        graphs_.clear();
    });
}

// ---- layout and values --------------------------------------------------------------

int TTechGraph::fontPixels() const
{
    // Font.Height() is negative for a pixel height, hence the sign. The margins, captions and
    // read-out are all laid out in this unit.
    return -Font.Height();
}

// Size of the arrow heads and tick marks, about a quarter of the font height. For 9 pixels: -9 / 4
// + 0.1 = -2.15, cut to -2, gives 2. The 0.1 pushes exact multiples of four down by one, so 8
// pixels give 1.
int TTechGraph::arrow() const
{
    return -static_cast<int>(Trunc(Font.Height() / 4.0 + 0.1));
}

// Turns a data value into a pixel of the current plot rectangle. With X from 0 to 1000, L = 27 and
// R = 227, the value 500 lands on 127. The result is relative to the frame, so PaintGraph() has to
// pass an offset for screen positions.
void TTechGraph::GetPosition(double X, double Y, int32_t& PX, int32_t& PY) const
{
    const int L = PlotLeft, T = PlotTop, R = PlotRight, B = PlotBottom;
    const double xmin = XAxis.Min(), xmax = XAxis.Max();
    // Values outside the axis are drawn one pixel inside the border instead of being dropped, so a
    // curve runs along the edge there. The tests for equal limits and for logs of zero or below
    // come before the formulas that they would break.
    if (X < xmin)
        PX = L + 1;
    else if (X > xmax)
        PX = R - 1;
    else if (xmax == xmin)
        PX = L;
    else if (XAxis.Log() && X <= 0)
        PX = L;
    else if (XAxis.Log())
        PX = L + Trunc32((std::log10(X) - std::log10(xmin)) * (R - L) / (std::log10(xmax) - std::log10(xmin)));
    else
        PX = L + Trunc32((X - xmin) * (R - L) / (xmax - xmin));

    // Rows count downwards, so Y is measured up from the bottom: the minimum lands on B, the
    // maximum on T.
    const double ymin = YAxis.Min(), ymax = YAxis.Max();
    if (Y > ymax)
        PY = T + 1;
    else if (Y < ymin)
        PY = B - 1;
    else if (ymax == ymin)
        PY = B;
    else if (YAxis.Log() && Y <= 0)
        PY = B;
    else if (YAxis.Log())
        PY = B - Trunc32((std::log10(Y) - std::log10(ymin)) * (B - T) / (std::log10(ymax) - std::log10(ymin)));
    else
        PY = B - Trunc32((Y - ymin) * (B - T) / (ymax - ymin));
}

// On a date axis the unit chooses the form: "hms" shows the time of day, any other unit the date.
// Used for the read-out and the marker texts.
std::string TTechGraph::XValueText(double x) const
{
    if (XAxis.Dates())
        return XAxis.AUnit() == "hms" ? TimeToStr(x) : DateToStr(x);
    return FixedText(x, XAxis.Precision());
}

namespace {
// Text of tick i, counted from 0 at the axis minimum. Log ticks are evenly spaced in the exponent:
// 1 to 1000 with 3 ticks gives 1, 10, 100, 1000. Linear ticks are spaced by value: 0 to 400 with 4
// ticks gives 300 for i = 3. The dates flag is passed as true only for the X axis.
std::string AxisLabel(const TGraphAxis& axis, int32_t i, bool dates)
{
    const int32_t ticks = axis.Ticks();
    if (axis.Log()) {
        if (axis.Min() <= 0 || axis.Max() <= 0)
            return "0";
        const double v = axis.Min() * std::pow(10.0, i * std::log10(axis.Max() / axis.Min()) / ticks);
        return FloatToStrConst(v, axis.Precision());
    }
    const double v = axis.Min() + (axis.Max() - axis.Min()) / ticks * i;
    if (dates && axis.Dates())
        return axis.AUnit() == "hms" ? TimeToStr(v) : DateToStr(v);
    return FixedText(v, axis.Precision());
}
} // namespace

std::string TTechGraph::XLabel(int32_t i) const
{
    return AxisLabel(XAxis, i, true);
}

std::string TTechGraph::YLabel(int32_t i) const
{
    return AxisLabel(YAxis, i, false);
}

std::string TTechGraph::ReadOutText() const
{
    const double y = Positioning.PosY;
    std::string yText = FloatToStrConst(y, YAxis.Precision());
    // With precision 1, a value of 0.05 has a log10 of about -1.3, which is below -1, so it shows
    // as "0". The added 1e-23 keeps the logarithm finite when y is 0.
    if (std::log10(std::fabs(y) + 1e-23) < -YAxis.Precision())
        yText = "0";   // too small for the precision
    return Positioning.XPosName + XValueText(Positioning.PosX) + " " + XAxis.AUnit() + "; " +
           Positioning.YPosName + yText + " " + YAxis.AUnit();
}

// Appends to both lists without clearing them. Major gets exactly Ticks() + 1 entries in order,
// since axis() looks up the position of label i as major[i].
void TTechGraph::xTickPositions(std::vector<int>& major, std::vector<int>& minor) const
{
    const int L = PlotLeft, R = PlotRight;
    const int32_t n = XAxis.Ticks();
    for (int i = 0; i <= n; ++i) {
        major.push_back(L + Trunc32(double(R - L) / n * i));
        if (i == n)
            break;
        // Each tick interval is divided like one decade. With 2 ticks over 200 pixels, j = 5 falls
        // at 69 pixels, where a linear axis has its fifth mark at 50. j = 10 coincides with the
        // next major tick.
        if (XAxis.Log())
            for (int j = 2; j <= 10; ++j)
                minor.push_back(L + Trunc32((10.0 * i + 10.0 * std::log10(double(j))) * (R - L) / n / 10.0));
        else
            for (int j = 1; j <= 9; ++j)
                minor.push_back(L + Trunc32(double(R - L) / n / 10.0 * (10 * i + j)));
    }
}

// The same division as for X, measured upwards from the bottom edge.
void TTechGraph::yTickPositions(std::vector<int>& major, std::vector<int>& minor) const
{
    const int T = PlotTop, B = PlotBottom;
    const int32_t n = YAxis.Ticks();
    for (int i = 0; i <= n; ++i) {
        major.push_back(B - Trunc32(double(B - T) / n * i));
        if (i == n)
            break;
        if (YAxis.Log())
            for (int j = 2; j <= 10; ++j)
                minor.push_back(B - Trunc32((10.0 * i + 10.0 * std::log10(double(j))) * (B - T) / n / 10.0));
        else
            for (int j = 1; j <= 9; ++j)
                minor.push_back(B - Trunc32(double(B - T) / n / 10.0 * (10 * i + j)));
    }
}

// ---- drawing ------------------------------------------------------------------------

void TTechGraph::prepareCanvas(TCanvas& c)
{
    // Puts the canvas into a known state, because the pen, brush and copy mode keep whatever the
    // last drawing step left.
    c.FontName = Font.Name;
    c.FontSize = Font.Size;
    c.FontBold = Font.Bold;
    c.FontColor = Font.Color;
    c.PixelsPerInch = 96;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenWidth = 1;
    c.CopyMode = TCopyMode::cmSrcCopy;
}

void TTechGraph::fillFrame(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    // The frame is allocated anew only when its size changes; otherwise its storage is reused and
    // just filled again.
    if (frame_.width() != w || frame_.height() != h) {
        frameCanvas_.SetTarget(nullptr);
        frame_ = QImage(w, h, QImage::Format_RGB32);
    }
    frameCanvas_.SetTarget(nullptr);
    frame_.fill(ToQColor(ColorToRGB(Color)));
    frameCanvas_.SetTarget(&frame_);
    prepareCanvas(frameCanvas_);
}

void TTechGraph::copyFrame(int x, int y)
{
    // Both canvases are detached first, because the rows are read and written directly in memory
    // below.
    frameCanvas_.SetTarget(nullptr);
    ensureScreen();
    screenCanvas_.SetTarget(nullptr);
    for (int j = 0; j < frame_.height(); ++j) {
        const int yy = y + j;
        if (yy < 0 || yy >= screen_.height())
            continue;
        // Clips the row to the screen. For a negative x the source starts x0 - x pixels in, so the
        // visible part keeps its place.
        const int x0 = std::max(x, 0), x1 = std::min(x + frame_.width(), screen_.width());
        if (x1 <= x0)
            continue;
        const auto* src = reinterpret_cast<const uint32_t*>(frame_.constScanLine(j)) + (x0 - x);
        // Four bytes a pixel, as both images are Format_RGB32.
        std::memcpy(reinterpret_cast<uint32_t*>(screen_.scanLine(yy)) + x0, src, size_t(x1 - x0) * 4);
    }
}

// Draws dashes with a period of 11 pen widths, of which 70 percent is drawn. Dash and gap grow
// with the pen, so the pattern keeps its look on wide lines.
void TTechGraph::dottedLine(TCanvas& c, int x1, int y1, int x2, int y2)
{
    Step("TechGraph.DottedLine", [&] {
        const double dx = x2 - x1, dy = y2 - y1;
        // At least 1, so that a line with equal ends does not divide by zero.
        const double D = std::max(1.0, std::sqrt(dx * dx + dy * dy));
        const double w = std::max(c.PenWidth, 1);
        const double ux = w * dx / D, uy = w * dy / D;
        // A line of 110 pixels with pen width 1 gives last = 9: dashes start at 0, 11 .. 99 and
        // the tenth ends at 106.
        const int64_t last = Trunc(D / (11 * w) - 1);
        for (int64_t k = 0; k <= last; ++k) {
            c.MoveTo(x1 + Trunc32(11 * ux * k), y1 + Trunc32(11 * uy * k));
            c.LineTo(x1 + Trunc32(11 * ux * (k + 0.7)), y1 + Trunc32(11 * uy * (k + 0.7)));
        }
        // Continues from the end of the last dash, so the line reaches its exact end point.
        c.LineTo(x2, y2);
    });
}

void TTechGraph::solidLine(TCanvas& c, const std::vector<TPoint>& pts)
{
    Step("TechGraph.SolidLine", [&] {
        if (pts.size() < 2)
            return;
        // Long curves are handed over in pieces, shorter ones for wide pens. When a piece fails,
        // the whole curve is drawn again with pieces half as long.
        size_t chunk = c.PenWidth == 1 ? 10000 : 2000;
        std::vector<TPoint> part;
        // Halving ends below two points a pass, where a chunk could draw nothing.
        while (chunk >= 2) {
            bool ok = true;
            // Neighbouring pieces share one point, otherwise a gap would show between them. 25000
            // points in pieces of 10000 become 0..9999, 9999..19998 and 19998..24999.
            for (size_t s = 0; s + 1 < pts.size(); s += chunk - 1) {
                const size_t e = std::min(s + chunk - 1, pts.size() - 1);
                part.assign(pts.begin() + static_cast<std::ptrdiff_t>(s),
                            pts.begin() + static_cast<std::ptrdiff_t>(e) + 1);
                if (!PolylineRoutine(c, part))
                    ok = false;
            }
            if (ok)
                return;
            ShowGraphWarning("PolyLine resulted false");
            chunk /= 2;
        }
    });
}

// Draws both axes with title, ticks, labels and captions. The arrow heads reach a + e pixels
// beyond the plot, into the margins that Paint() leaves.
void TTechGraph::axis(TCanvas& c)
{
    const int e = fontPixels(), a = arrow();
    const int L = PlotLeft, T = PlotTop, R = PlotRight, B = PlotBottom;
    c.PenColor = colorAxis_;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenWidth = LineWidth;
    c.BrushColor = colorAxis_;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.FontColor = colorAxis_;
    // Arrow head and axis line in one polygon: after the triangle returns to its tip, the last
    // point runs down to the origin.
    c.Polygon({{L, T - a - e}, {L + a, T - a}, {L - a, T - a}, {L, T - a - e}, {L, B}});
    c.Polygon({{L, B}, {R + a + e, B}, {R + a, B - a}, {R + a, B + a}, {R + a + e, B}});
    c.BrushStyle = TBrushStyle::bsClear;
    c.TextOut(L + ((R - L) - c.TextWidth(title_)) / 2, T - e - a, title_);

    // X axis: ticks, labels, caption.
    std::vector<int> major, minor;
    xTickPositions(major, minor);
    for (int x : major) {
        c.MoveTo(x, B);
        c.LineTo(x, B + 2 * a);
    }
    for (int x : minor) {
        c.MoveTo(x, B);
        c.LineTo(x, B + a);
    }
    const int32_t nx = XAxis.Ticks();
    for (int i = 0; i <= nx; ++i) {
        const std::string s = XLabel(i);
        const int w = c.TextWidth(s);
        int x;
        // The last label ends at its tick and so stays within the axis. The first one starts at
        // its tick on a linear axis; the others are centred.
        if (i == nx)
            x = major[size_t(i)] - w;
        else if (i == 0 && !XAxis.Log())
            x = major[size_t(i)];
        else
            x = major[size_t(i)] - w / 2;
        c.TextOut(x, B + 2 * a, s);
    }
    // The name "none" suppresses the caption together with its unit.
    if (XAxis.Name() != "none") {
        const std::string cap = XAxis.Name() + " [" + XAxis.AUnit() + "]";
        c.TextOut(L + ((R - L) - c.TextWidth(cap)) / 2, B + 2 * e + 2 * a, cap);
    }

    // Y axis, its texts reading upwards.
    major.clear();
    minor.clear();
    yTickPositions(major, minor);
    for (int y : major) {
        c.MoveTo(L, y);
        c.LineTo(L - 2 * a, y);
    }
    for (int y : minor) {
        c.MoveTo(L, y);
        c.LineTo(L - a, y);
    }
    const int32_t ny = YAxis.Ticks();
    for (int i = 0; i <= ny; ++i) {
        const std::string s = YLabel(i);
        const int w = c.TextWidth(s);
        int y;
        // The text runs upwards from y, so adding its width makes the last label end at the top
        // tick.
        if (i == ny)
            y = major[size_t(i)] + w;
        else if (i == 0 && !YAxis.Log())
            y = major[size_t(i)];
        else
            y = major[size_t(i)] + w / 2;
        c.TextOutRotated(L - e - 2 * a, y, s, 900);
    }
    if (YAxis.Name() != "none") {
        const std::string cap = YAxis.Name() + " [" + YAxis.AUnit() + "]";
        c.TextOutRotated(L - 2 * e - 2 * a, T + ((B - T) + c.TextWidth(cap)) / 2, cap, 900);
    }
}

void TTechGraph::ticks(TCanvas& c)
{
    const int L = PlotLeft, T = PlotTop, R = PlotRight, B = PlotBottom;
    c.PenColor = colorTicks_;
    c.PenWidth = LineWidth;
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    const int32_t nx = XAxis.Ticks(), ny = YAxis.Ticks();
    // On a log axis the grid lines stand at 2, 4, 6, 8 and 10 of each interval; the last one falls
    // on the next major tick.
    if (XAxis.Log()) {
        for (int i = 0; i < nx; ++i)
            for (int k = 1; k <= 5; ++k) {
                const int x = L + Trunc32((10.0 * i + 10.0 * std::log10(2.0 * k)) * (R - L) / nx / 10.0);
                dottedLine(c, x, B, x, T);
            }
    } else {
        // Starts at 1 because the axis itself already marks position 0.
        for (int i = 1; i <= nx; ++i) {
            const int x = L + Trunc32(double(R - L) / nx * i);
            dottedLine(c, x, B, x, T);
        }
    }
    if (YAxis.Log()) {
        for (int i = 0; i < ny; ++i)
            for (int k = 1; k <= 5; ++k) {
                const int y = B - Trunc32((10.0 * i + 10.0 * std::log10(2.0 * k)) * (B - T) / ny / 10.0);
                dottedLine(c, L, y, R, y);
            }
    } else {
        for (int i = 1; i <= ny; ++i) {
            const int y = B - Trunc32(double(B - T) / ny * i);
            dottedLine(c, L, y, R, y);
        }
    }
}

// Returns the point number counted from 1, or -1 when the table is empty. Of several points at the
// same distance the first wins. The squared distance is summed in 64 bits, and no root is needed
// to compare.
int32_t TTechGraph::nearestPoint(int x, int y) const
{
    int32_t best = -1;
    int64_t bestD = 0;
    for (int32_t i = 0; i < Positioning.PointCount; ++i) {
        const TPoint& p = Positioning.PointPixels[size_t(i)];
        const int64_t dx = p.X - x, dy = p.Y - y;
        const int64_t d = dx * dx + dy * dy;
        if (best < 0 || d < bestD) {
            best = i + 1;
            bestD = d;
        }
    }
    return best;
}

// Draws the curves and, on the way, fills the point table and the marker coordinates. The offset
// is where the frame will lie on the screen; it goes into the table but not into the drawing.
void TTechGraph::graph(TCanvas& c, TPoint offset)
{
    auto& markers = Analysis.Markers;
    const bool typeOne = Analysis.AType() == 1;
    size_t current = 0;
    // Type 2 looks for the largest value anew in each paint; a peak left from earlier data would
    // keep smaller new ones out.
    if (!typeOne)
        for (auto& m : markers)
            m.X = m.Y = 0.0;
    if (xs_.empty() || ys_.empty())
        return;

    // Where the cursor was, so that it stays on the data when the points change.
    const bool follow = Positioning.AllowPositioning() && Positioning.Selected != -1;
    int32_t oldX = 0, oldY = 0;
    if (follow) {
        // The old data position is converted with the current axes, then the nearest new point is
        // taken after the curves are drawn.
        GetPosition(Positioning.PosX, Positioning.PosY, oldX, oldY);
        oldX += offset.X;
        oldY += offset.Y;
    }

    size_t xi = 0, yi = 0;
    const int32_t posGraph = Positioning.GraphForPositioning;
    const int32_t tolerance = Analysis.Tolerance();
    for (size_t g = 0; g < graphs_.size(); ++g) {
        const TGraphDescriptor& d = graphs_[g];
        const bool isPos = static_cast<int32_t>(g) + 1 == posGraph;
        if (isPos)
            Positioning.PointCount = 0;
        points_.clear();
        for (int32_t p = 0; p < d.PointCount; ++p) {
            const double X = xs_[xi], Y = ys_[yi];
            // At the end of a list its last value is used again, so a PointCount larger than the
            // stored data does not read past the end.
            if (xi + 1 < xs_.size())
                ++xi;
            if (yi + 1 < ys_.size())
                ++yi;
            if (p >= kMaxPoints)
                continue;   // the lists still advance past the rest
            int32_t px = 0, py = 0;
            GetPosition(X, Y, px, py);
            points_.push_back({px, py});
            if (!isPos)
                continue;
            Positioning.PointPixels[size_t(p)] = {px + offset.X, py + offset.Y};
            Positioning.PointX[size_t(p)] = X;
            Positioning.PointY[size_t(p)] = Y;
            Positioning.PointCount = p + 1;
            const int32_t no = p + 1;
            // Markers are sorted and the points come in rising order, so one index walks through
            // both in a single pass.
            if (typeOne) {
                if (current < markers.size() && markers[current].PointNo == no) {
                    markers[current].X = X;
                    markers[current].Y = Y;
                    ++current;
                }
            } else {
                for (auto& m : markers)
                    if (std::abs(m.PointNo - no) <= tolerance && std::fabs(m.Y) - 1e-25 < std::fabs(Y)) {
                        m.X = X;
                        m.Y = Y;
                    }
            }
        }

        c.PenColor = d.PenColor;
        c.PenStyle = d.PenStyle;
        c.PenWidth = d.PenWidth;
        c.PenMode = d.PenMode;
        c.BrushColor = d.BrushColor;
        c.BrushStyle = d.BrushStyle;
        if (d.BrushStyle != TBrushStyle::bsClear && points_.size() >= 2) {
            std::vector<TPoint> area(points_);
            // Two corners on the bottom edge close the area under the curve. It is filled before
            // the line is drawn, so the line stays on top.
            area.push_back({points_.back().X, PlotBottom});
            area.push_back({points_.front().X, PlotBottom});
            c.PenWidth = 0;
            c.Polygon(area);
            c.PenWidth = d.PenWidth;
        }
        c.BrushStyle = TBrushStyle::bsClear;
        solidLine(c, points_);
    }

    if (follow && Positioning.PointCount > 0) {
        const int32_t sel = nearestPoint(oldX, oldY);
        // nearestPoint() gives at least 1 here, as the table is not empty; the tables count from
        // 0, hence the - 1.
        Positioning.Selected = sel;
        Positioning.PosX = Positioning.PointX[size_t(sel - 1)];
        Positioning.PosY = Positioning.PointY[size_t(sel - 1)];
    }
}

// Type 1 draws a dash-dotted line from the axis up to the point, a filled dot, and the tag, X and
// Y as text. Type 2 draws a plain line over the full plot height. The coordinates come from
// graph(), so this step has to follow it.
void TTechGraph::analysisAdded(TCanvas& c)
{
    if (!Analysis.Shown())
        return;
    const int e = fontPixels(), a = arrow();
    const int T = PlotTop, B = PlotBottom;
    prepareCanvas(c);
    const TColor col = Analysis.Color();
    c.PenColor = col;
    c.BrushColor = col;
    c.FontColor = col;
    c.PenMode = TPenMode::pmCopy;
    c.PenWidth = LineWidth;
    const auto centred = [&](int px, int y, const std::string& s) {
        c.BrushStyle = TBrushStyle::bsClear;
        c.TextOut(px + 1 - c.TextWidth(s) / 2, y, s);
    };
    for (const auto& m : Analysis.Markers) {
        int32_t px = 0, py = 0;
        GetPosition(m.X, m.Y, px, py);
        if (Analysis.AType() == 1) {
            c.PenStyle = TPenStyle::psDashDot;
            c.MoveTo(px, B);
            c.LineTo(px, py);
            c.PenStyle = TPenStyle::psSolid;
            c.BrushStyle = TBrushStyle::bsSolid;
            const int k = Trunc32(Font.Height() / 3.0);
            c.Ellipse(px - k, py - k, px + 1 + k, py + 1 + k);
            if (m.Tag != "   ")
                centred(px, B - e - 2 * a, m.Tag);
            centred(px, B + e + 2 * a, XValueText(m.X));
            centred(px, py - e - 2 * a, FloatToStrConst(m.Y, YAxis.Precision()));
        } else {
            c.PenStyle = TPenStyle::psSolid;
            c.MoveTo(px, B);
            c.LineTo(px, T);
        }
    }
}

// Redraws everything. The margins are multiples of the font height: a control of 400 by 300 with a
// 9 pixel font has its plot from (27, 18) to (380, 262).
void TTechGraph::Paint()
{
    Step("TechGraph.Paint", [&] {
        const int e = fontPixels();
        PlotLeft = 3 * e;
        PlotTop = 2 * e;
        PlotRight = width_ - 2 - 2 * e;
        PlotBottom = height_ - 2 - 4 * e;
        fillFrame(width_ - 2, height_ - 2);
        TCanvas& c = frameCanvas_;
        // The chain stops at the first step that fails; the screen then keeps its previous
        // picture.
        const bool drawn = Step("TechGraph.Axis", [&] { axis(c); }) &&
                           Step("TechGraph.Ticks", [&] { ticks(c); }) &&
                           Step("TechGraph.Graph", [&] { graph(c, {0, 0}); }) &&
                           Step("TechGraph.AnalysisAdded", [&] { analysisAdded(c); });
        frameCanvas_.SetTarget(nullptr);
        if (!drawn)
            return;
        if (Visible)
            copyFrame(0, 0);
        // Comes after the copy, because drawCursor() saves the pixels it covers and must find the
        // fresh picture without an old cursor in it.
        if (Positioning.AllowPositioning() && Positioning.Selected != -1)
            drawCursor();
        screenChanged();
        if (OnPaint)
            OnPaint();
    });
}

// Redraws just the plot area for new data and leaves the axes and texts on the screen as they
// were. Markers and the cursor reach outside this area or need the full layout, so with either of
// them it does a full paint.
void TTechGraph::PaintGraph()
{
    Step("TechGraph.PaintGraph", [&] {
        const bool markersShown = Analysis.Shown() && !Analysis.Markers.empty();
        if (markersShown || Positioning.AllowPositioning()) {
            Paint();
            return;
        }
        const int e = fontPixels();
        // The frame holds the plot alone, starting at its corner. Adding the offset of 3e and 2e
        // gives the same screen rectangle as in Paint(): for a width of 400 and e = 9, 353 + 27 =
        // 380.
        PlotLeft = 0;
        PlotTop = 0;
        PlotRight = width_ - 2 - 5 * e;
        PlotBottom = height_ - 2 - 6 * e;
        fillFrame(width_ - 1 - 5 * e, height_ - 1 - 6 * e);
        TCanvas& c = frameCanvas_;
        c.PenColor = colorAxis_;
        c.PenWidth = LineWidth;
        c.MoveTo(0, 0);
        c.LineTo(0, PlotBottom);
        c.LineTo(PlotRight + 1, PlotBottom);
        const TPoint offset{3 * e, 2 * e};
        const bool drawn = Step("TechGraph.Ticks", [&] { ticks(c); }) &&
                           Step("TechGraph.Graph", [&] { graph(c, offset); });
        frameCanvas_.SetTarget(nullptr);
        if (!drawn)
            return;
        if (Visible)
            copyFrame(offset.X, offset.Y);
        screenChanged();
        if (OnPaint)
            OnPaint();
    });
}

// ---- cursor and mouse ---------------------------------------------------------------

void TTechGraph::drawCursor()
{
    Step("TechGraph.DrawCursor", [&] {
        const int32_t sel = Positioning.Selected;
        // The selection may exceed the table when the data have become shorter; then no cursor is
        // drawn.
        if (sel < 1 || sel > Positioning.PointCount)
            return;
        const TPoint p = Positioning.PointPixels[size_t(sel - 1)];
        const QImage& icon = Positioning.Icon;
        const int x0 = p.X - icon.width() / 2, y0 = p.Y - icon.height() / 2;
        ensureScreen();
        screenCanvas_.SetTarget(nullptr);
        // Saved before the icon is drawn; removeCursor() puts exactly these pixels back.
        Positioning.Background = screen_.copy(x0, y0, icon.width(), icon.height());
        Positioning.BackgroundAt = {x0, y0};
        TCanvas& c = screenCanvas();
        prepareCanvas(c);
        // Inverting copy: black leaves a pixel as it is, white turns it into its opposite.
        c.CopyMode = TCopyMode::cmSrcInvert;
        c.Draw(x0, y0, icon);
        c.CopyMode = TCopyMode::cmSrcCopy;
        if (Positioning.PrintValues) {
            const int e = fontPixels(), a = arrow();
            const int x = 3 * e, y = height_ - 2 * e - 2 + 2 * a;
            c.BrushStyle = TBrushStyle::bsSolid;
            c.BrushColor = ColorToRGB(Color);
            // Clears the area of the previous read-out, so it has to run before ReadOut gets its
            // new text.
            c.FillRect({x, y, x + c.TextWidth(Positioning.ReadOut), y + c.TextHeight(Positioning.ReadOut)});
            Positioning.ReadOut = ReadOutText();
            c.FontColor = colorAxis_;
            c.TextOut(x, y, Positioning.ReadOut);
        }
        screenChanged();
    });
}

void TTechGraph::removeCursor()
{
    Step("TechGraph.RemoveCursor", [&] {
        // Nothing has been saved yet, so there is nothing to restore. The read-out text is left
        // alone; the next drawCursor() clears it.
        if (Positioning.Background.isNull())
            return;
        TCanvas& c = screenCanvas();
        c.CopyMode = TCopyMode::cmSrcCopy;
        const TPoint at = Positioning.BackgroundAt;
        // Only the part that lay on the picture was saved.
        const QImage& bg = Positioning.Background;
        for (int j = 0; j < bg.height(); ++j)
            for (int i = 0; i < bg.width(); ++i) {
                const int x = at.X + i, y = at.Y + j;
                if (x >= 0 && y >= 0 && x < screen_.width() && y < screen_.height())
                    c.SetPixel(x, y, FromQColor(QColor(bg.pixel(i, j))));
            }
        screenChanged();
    });
}

void TTechGraph::MouseMove(int x, int y)
{
    Step("TechGraph.MouseMove", [&] {
        if (graphs_.empty() || !Positioning.AllowPositioning())
            return;
        const int32_t cand = nearestPoint(x, y);
        if (cand < 1)
            return;
        // Candidate and position follow the mouse even when the selected point stays the same; in
        // that case nothing is redrawn.
        Positioning.Candidate = cand;
        Positioning.PosX = Positioning.PointX[size_t(cand - 1)];
        Positioning.PosY = Positioning.PointY[size_t(cand - 1)];
        if (cand == Positioning.Selected)
            return;
        // With a cursor on the screen, putting its background back is enough. For the first one a
        // full paint brings the point table and picture up to date; it draws no cursor itself,
        // since Selected is still -1.
        if (Positioning.Selected != -1) {
            removeCursor();
        } else {
            Paint();
            // The paint may have moved the points under the mouse.
            if (cand > Positioning.PointCount)
                return;
        }
        Positioning.Selected = cand;
        drawCursor();
    });
}

void TTechGraph::Click()
{
    Step("TechGraph.Click", [&] {
        // A click counts only when a point is selected and markers are shown.
        if (!Positioning.AllowPositioning() || Positioning.Selected == -1 || !Analysis.Shown() || graphs_.empty())
            return;
        Analysis.AddAnalysis(Positioning.Selected, Analysis.Label);
        // The paint gives the new marker its X and Y, so OnAddAnalysis already finds them filled
        // in.
        Paint();
        DoAddAnalysis();
    });
}

void TTechGraph::DoAddAnalysis()
{
    if (OnAddAnalysis)
        OnAddAnalysis();
}

void ConfigureTrendDiagram(TTechGraph& g)
{
    // Repaints are held back while the settings change one by one, and the caller's setting is
    // restored at the end. There is no repaint here; the caller starts one when data are in.
    const bool allow = g.AllowRepaint;
    g.AllowRepaint = false;
    TGraphPositioning pos;
    pos.SetAllowPositioning(false);
    pos.PrintValues = true;
    pos.XPosName = "X= ";
    pos.YPosName = "Y= ";
    pos.GraphForPositioning = 1;
    g.SetPositioning(pos);
    g.Analysis.SetShown(true);
    g.Analysis.SetTolerance(1);
    g.Analysis.SetAType(1);
    g.Analysis.SetColor(0);
    // Just the upper limits are set; the lower ones keep the values the diagram already has.
    g.XAxis.SetMax(400);
    g.XAxis.SetTicks(4);
    g.XAxis.SetName("Points");
    g.XAxis.SetAUnit("-");
    g.XAxis.SetPrecision(0);
    g.YAxis.SetMax(100);
    g.YAxis.SetTicks(4);
    g.YAxis.SetName("Values");
    g.YAxis.SetAUnit("%");
    g.YAxis.SetPrecision(0);
    g.SetColorAxis(0x00C0C0C0);   // silver
    g.SetColorTicks(0x00808080);  // grey
    g.SetTitle("Trend diagram");
    g.Color = 0;
    g.Font.Name = "Arial";
    g.Font.Size = 7;   // 9 pixels
    // Removes the curves and points the diagram held, such as the sample graph of a new control.
    g.ClearGraph();
    g.ClearPoints();
    g.AllowRepaint = allow;
}

} // namespace kv
