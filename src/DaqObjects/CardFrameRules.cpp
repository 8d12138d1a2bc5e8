/*
 * Works out and paints the timing of a card's recording. CardLimits turns typed times into a pre
 * and post time that fit the longest record, and CardProgress turns a state number and clock
 * stamps into a text, a colour and an elapsed time. TCardAxis maps milliseconds to pixels for the
 * two strip painters, which layer shaded bars over a grey ground. Nothing is remembered between
 * calls: the caller passes in the previous state and elapsed time.
 */
#include "DaqObjects/CardFrameRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

// Colours are 0x00BBGGRR, with red in the lowest byte.
constexpr TColor kGrey = 0x808080;
constexpr TColor kLightGrey = 0xC0C0C0;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kWhite = 0xFFFFFF;

// Typed values beyond this are not taken as times or rates.
constexpr double kMaxTyped = 2147483647.0;

// A pixel position worked out in doubles, held one pixel outside the
// picture at most, so that a huge record length draws to the edge instead
// of overflowing.
int32_t Pixel(double v, int32_t width)
{
    // NaN fails the comparison and so lands at -1 together with negative infinity; positive
    // infinity goes past the right edge.
    if (!std::isfinite(v)) return v > 0 ? width + 1 : -1;
    // Clamped before the cast, as a double outside the int32_t range must not be converted. With a
    // width of 400, 1e12 gives 401 and -50 gives -1.
    return int32_t(Trunc(std::clamp(v, -1.0, double(width) + 1.0)));
}

void Outline(TCanvas& c, int32_t w, int32_t bottom, int32_t trigger)
{
    c.PenColor = kLightGrey;
    c.Polyline({{0, 0}, {w - 1, 0}, {w - 1, bottom}, {0, bottom}, {0, 0}});
    c.MoveTo(trigger, 0);
    c.LineTo(trigger, bottom);
}

} // namespace

// Paints a bar that looks round: each row mixes the colour with white, from the plain colour at
// the top to white at two fifths of the height and back towards the colour below.
void DrawBarline(TCanvas& Canvas, TColor Color, const TRect& Rect)
{
    Guarded("DrawBarline", [&] {
        const int r0 = int(Color & 0xFF), g0 = int((Color >> 8) & 0xFF), b0 = int((Color >> 16) & 0xFF);
        const int h = Rect.Bottom - Rect.Top;
        // An empty bar draws nothing, and shade never divides by a zero height.
        if (h < 1) return;
        const int64_t top = Trunc(2.0 * h / 5.0);
        auto shade = [&](int c0, int i) -> int {
            // For black and h = 15 the peak is at row 6: row 3 gives 127, row 6 gives 255, and row
            // 12, by the other branch, gives 85.
            if (i <= top) return int(Trunc(c0 + (255.0 - c0) * 5.0 * i / (2.0 * h)));
            return int(Trunc(c0 + (255.0 - c0) * 5.0 * (h - i) / (3.0 * h)));
        };
        for (int i = 0; i < h; ++i) {
            const int r = std::clamp(shade(r0, i), 0, 255);
            const int g = std::clamp(shade(g0, i), 0, 255);
            const int b = std::clamp(shade(b0, i), 0, 255);
            Canvas.PenColor = TColor(r) | TColor(g) << 8 | TColor(b) << 16;
            // The rows lie two pixels below Rect, from Top + 2 to Bottom + 1, so callers leave
            // room under the bar for the outline.
            Canvas.MoveTo(Rect.Left, Rect.Top + i + 2);
            Canvas.LineTo(Rect.Right, Rect.Top + i + 2);
        }
    });
}

// Sizes are given for 120 pixels per inch and cut to whole pixels: 15 at 96 ppi becomes 12, and 4
// becomes 3.
int32_t ScaledAt(int32_t n, int32_t ppi)
{
    return int32_t(Trunc(static_cast<long double>(n) / 120.0L * ppi));
}

// With 1000000 bytes, a factor of 4 and a rate of 10000 the result is 12500 ms, shortened to
// 12000. A zero or negative argument gives 0, which also avoids dividing by zero.
int32_t MaxRecordLengthMs(int64_t memoryBytes, int32_t activeFactor, int32_t rate)
{
    if (activeFactor <= 0 || rate <= 0 || memoryBytes <= 0) return 0;
    const long double ms = static_cast<long double>(memoryBytes) / activeFactor / 2.0L / rate * 1000.0L;
    // Limited before the conversion, since a low rate with much memory can exceed int32_t.
    int64_t l = ms >= static_cast<long double>(std::numeric_limits<int32_t>::max())
                    ? std::numeric_limits<int32_t>::max()
                    : Trunc(ms);
    // Rounds down, never up, so the length still fits the memory: 1234 becomes 1200 and 987
    // becomes 980. Values up to 100 stay exact.
    if (l > 10000)
        l -= l % 1000;
    else if (l > 1000)
        l -= l % 100;
    else if (l > 100)
        l -= l % 10;
    return int32_t(l);
}

// A request out of range comes back one step beyond the limit, so it still differs from every
// allowed rate. For 1000 to 100000, 250000 gives 100001 and 10 gives 999. The comparisons come
// before the cast, which keeps it in range.
int32_t RequestedRateFor(double v, int32_t maxRate, int32_t minRate)
{
    if (v > maxRate) return maxRate + 1;
    if (v < minRate) return minRate - 1;
    return int32_t(Trunc(v));
}

// Shows thousands with one decimal, cut and not rounded: 12500 gives 12.5, 12050 gives 12.0 and
// 12000 gives 12.
std::string AdjustedRateText(int32_t rate)
{
    const long double k = rate / 1000.0L;
    std::string s = "Adj. to " + IntToStr(Trunc(k));
    const long double frac = k - std::trunc(k);
    if (frac != 0.0L) s += "." + IntToStr(Trunc(std::fabs(frac) * 10.0L));
    return s;
}

// On failure value keeps what the caller had in it.
bool ReadFrameNumber(const std::string& text, double& value)
{
    double v = 0;
    if (!ReadTypedNumber(text, v) || std::fabs(v) > kMaxTyped) return false;
    value = v;
    return true;
}

// Never zero, because the position methods divide by it.
double TCardAxis::Span() const { return std::max(Pre + Post, 0.001); }

int32_t TCardAxis::X(double t) const { return Pixel(t / Span() * Width, Width); }

// The group's own pre time ends at the trigger: with Pre 200, GP 50, Post 800 and a width of 500
// it starts at 150 ms, pixel 75.
int32_t TCardAxis::Start() const { return X(Pre - GP); }

// Measured from the right edge: with the same axis and GQ 600, the 200 ms left over are 100
// pixels, so the bar ends at 400.
int32_t TCardAxis::End() const { return Width - Pixel((Post - GQ) / Span() * Width, Width); }

int32_t TCardAxis::Trigger() const { return Pixel(Width * Pre / Span(), Width); }

// Fits the typed times to the card. Pre 300 and length 1000 with a maximum of 800 give 300 and
// 500, and the length is marked red. A pre time of 900 would be cut to 800, leaving no post time.
TCardLimits CardLimits(const std::string& preText, const std::string& lengthText, int32_t maxRecordLength,
                       bool useMaxRecordLength, int32_t groupRate, int32_t requestedRate)
{
    TCardLimits r;
    double pre = 0, len = 0;
    r.PreTextBad = !ReadFrameNumber(preText, pre);
    r.LengthTextBad = !ReadFrameNumber(lengthText, len);
    // Unless both texts are numbers, only the two bad-text flags are set.
    if (r.PreTextBad || r.LengthTextBad) return r;
    r.Valid = true;
    r.RealSRVisible = groupRate != requestedRate;
    if (r.RealSRVisible) r.RealSRText = AdjustedRateText(groupRate);
    // The group keeps its times as singles: the tests below see what it holds.
    float gp = float(pre);
    const float l = std::max(1.0f, float(len));
    const float lc = std::min(l, float(maxRecordLength));
    float gq = lc - gp;
    if (gp > lc || gq < 0) {
        gp = lc;
        gq = 0;
    }
    if (gp + gq > lc) gq = lc - gp;
    // A post-trigger time is never negative.
    gq = std::max(gq, 0.0f);
    r.Pre = gp;
    r.Post = gq;
    r.PostText = IntToStr(Trunc(gq));
    // Compared as floats, so a value that merely lost digits in the conversion is not reported as
    // adjusted.
    r.RealPreVisible = float(pre) != gp;
    if (r.RealPreVisible) r.RealPreText = "Adj. to " + IntToStr(Trunc(gp));
    // The sum misses the wanted length when the maximum cut it short.
    if (gp + gq != l) {
        r.LengthRed = true;
        r.MaxRLVisible = true;
        r.MaxRLRed = true;
        r.MaxRLText = "Adj. to " + IntToStr(maxRecordLength);
    } else {
        r.MaxRLVisible = !useMaxRecordLength;
        r.MaxRLText = "Max. " + IntToStr(maxRecordLength);
    }
    return r;
}

// Elapsed time counts from the start of the pretrigger: in state 3 with gp 200, gq 800 and a
// trigger 300 ms ago it is 500. Each phase is capped at its own length, so a late trigger does not
// push the bar on.
TCardProgress CardProgress(int32_t state, int64_t now, int64_t armStamp, int64_t triggerStamp, int64_t frequency,
                           double gp, double gq, int32_t prevState, int32_t prevElapsed)
{
    TCardProgress p;
    // A state below the one shown before is the start of the next record.
    if (state < prevState) prevElapsed = 0;
    // Stamps are in ticks and frequency in ticks per second. A frequency of zero or less becomes 1
    // to keep the division valid.
    const double f = frequency > 0 ? double(frequency) : 1.0;
    // A stamp of this record not yet set (or one ahead of the clock) counts
    // as no time passed.
    const double sinceArm = std::max(0.0, double(now - armStamp) / f * 1000.0);
    const double sinceTrigger = std::max(0.0, double(now - triggerStamp) / f * 1000.0);
    p.Known = true;
    switch (state) {
    // Returns at once, past the comparison with prevElapsed, so the bar goes back to 0.
    case 0: p = {true, "Preparing\r\nsystem", kRed, 0}; return p;
    case 1: p = {true, "Acquiring\r\npretrigger", kYellow, int32_t(Round(std::min(sinceArm, gp)))}; break;
    case 2: p = {true, "Waiting\r\nfor trigger", kRed, int32_t(Round(gp))}; break;
    case 3: p = {true, "Acquiring\r\nposttrigger", kYellow, int32_t(Round(gp + std::min(sinceTrigger, gq)))}; break;
    case 4: p = {true, "Waiting to\r\nread data", kRed, int32_t(Round(gp + gq))}; break;
    case 5: p = {true, "Reading data\r\nfrom the card", kYellow, int32_t(Round(gp + gq))}; break;
    case 6: p = {true, "Acquisition\r\ndone", kGreen, int32_t(Round(gp + gq))}; break;
    // An unknown state keeps the elapsed time last shown.
    default: p.Known = false; p.ElapsedMs = prevElapsed; return p;
    }
    // Within one record the bar never moves back: 430 after 450 stays at 450.
    p.ElapsedMs = std::max(p.ElapsedMs, prevElapsed);
    return p;
}

// Takes its wording from CardProgress, with zero times because only Text is used, and joins the
// two lines with a space.
std::string CardStateLine(int32_t state)
{
    std::string text = CardProgress(state, 0, 0, 0, 1, 0.0, 0.0, 0, 0).Text;
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, " ");
    return text;
}

void PaintCardSetupStrip(TCanvas& c, int32_t w, int32_t h, const TCardAxis& axis, int32_t maxRecordLength,
                         int32_t rate, int32_t ppi)
{
    Guarded("CardSetupFrame.ChannelPaintBoxPaint", [&] {
        const int32_t bar = ScaledAt(15, ppi);
        c.BrushStyle = TBrushStyle::bsSolid;
        c.BrushColor = kGrey;
        c.FillRect({0, 0, w, h});
        c.BrushStyle = TBrushStyle::bsClear;
        const double t = axis.Span();
        // The black bar shows how far the longest record would reach from the group's start. The
        // green one with the times in use is painted over it, so it must come second.
        DrawBarline(c, 0, {Pixel(w * (axis.Pre - axis.GP) / t, w), 0,
                           Pixel(w * (axis.Pre - axis.GP + maxRecordLength) / t, w), bar});
        DrawBarline(c, kGreen, {axis.Start(), 0, axis.End(), bar});
        Outline(c, w, ScaledAt(4, ppi) + bar, axis.Trigger());
        c.FontColor = kWhite;
        const double r = rate;
        c.TextOut(0, ScaledAt(6, ppi) + bar,
                  Format("Record length: %10.0n, Pre time: %10.0n, Post time: %10.0n    [samples]",
                         {Trunc(r * (axis.GP + axis.GQ) / 1000), Trunc(axis.GP * r / 1000),
                          Trunc(axis.GQ * r / 1000)}));
    });
}

void PaintCardAcqStrip(TCanvas& c, int32_t w, int32_t h, const TCardAxis& axis, int32_t elapsedMs, int32_t state,
                       int32_t progress, int32_t ppi)
{
    Guarded("CardAcqFrame.ChannelPaintBoxPaint", [&] {
        const int32_t bar = ScaledAt(30, ppi);
        const int32_t top = ScaledAt(5, ppi);
        c.BrushStyle = TBrushStyle::bsSolid;
        c.BrushColor = kGrey;
        c.FillRect({0, 0, w, h});
        c.BrushStyle = TBrushStyle::bsClear;
        const double t = axis.Span();
        const int32_t x0 = axis.Start();
        DrawBarline(c, kGrey, {x0, top, axis.End(), bar});
        // Elapsed time starts where the group's bar starts, hence the offset Pre - GP.
        DrawBarline(c, kRed, {x0, top, Pixel((axis.Pre - axis.GP + elapsedMs) / t * w, w), bar});
        // Only from state 5 on, when data is being read or is done, does green cover the red. At
        // 50 percent of an 800 ms record starting at 150 ms it reaches 550 ms.
        if (state > 4)
            DrawBarline(c, kGreen,
                        {x0, top, Pixel(((axis.GP + axis.GQ) * progress / 100.0 + axis.Pre - axis.GP) / t * w, w),
                         bar});
        Outline(c, w, ScaledAt(10, ppi) + bar, axis.Trigger());
    });
}

void PaintPrePostScale(TCanvas& c, int32_t w, int32_t h, double preMs, double postMs, const std::string& rightLabel)
{
    // Rounded first, so the marker agrees with the printed numbers: 0.3 and 0.4 both count as 0.
    const int64_t pre = Round(preMs);
    const int64_t post = Round(postMs);
    c.FontName = "Arial";
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = kGrey;
    c.PenColor = kLightGrey;
    c.Rectangle(0, 0, w, h);
    c.BrushStyle = TBrushStyle::bsClear;
    c.FontColor = kWhite;
    c.FontBold = false;
    c.FontSize = 7;
    c.TextOut(2, 18, "PRE");
    // TextWidth depends on the font in force, so the size is set before the text is measured for
    // right alignment.
    c.TextOut(w - 3 - c.TextWidth(rightLabel), 18, rightLabel);
    c.FontBold = true;
    c.FontSize = 9;
    const std::string preText = IntToStr(pre), postText = IntToStr(post);
    c.TextOut(2, 32, preText);
    c.TextOut(w - 3 - c.TextWidth(postText), 32, postText);
    // Two zero times have no ratio, so the marker goes to the middle. Otherwise 200 and 800 on a
    // width of 300 put it at 60.
    const int32_t x = pre + post == 0 ? int32_t(Trunc(w / 2.0)) : Pixel(double(pre) / double(pre + post) * w, w);
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = kLightGrey;
    c.PenColor = kRed;
    c.MoveTo(x, 18);
    c.LineTo(x, h);
    c.FontBold = false;
    c.FontSize = 7;
    c.FontColor = kRed;
    // Centred on the marker, but held at 1 or more so that a short pre time does not push it off
    // the left edge.
    c.TextOut(std::max(1, x - c.TextWidth("TP") / 2), 2, "TP");
}

} // namespace kv
