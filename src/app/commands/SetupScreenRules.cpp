/*
 * Computes and paints a channel's level bar, zeroes channels, copies setups, applies ranges and
 * builds data file names. ComputeChannelBar does all the scaling and PaintChannelBar draws from
 * its result, so the two must be given the same width. The setup functions work on the channel's
 * raw Offset and, where the channel has a chain, on its module, whose ZeroApplied flag is kept in
 * step with the offset. Module settings are written first and then passed to the optional send
 * callback.
 */
#include "app/commands/SetupScreenRules.h"

#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// Red is in the lowest byte and blue in the third, the reverse of the usual RGB notation.
constexpr TColor kWhite = 0x00FFFFFF;
constexpr TColor kBlack = 0;
constexpr TColor kRed = 0x000000FF;
constexpr TColor kLightRed = 0x00AEACF0;   // RGB 240, 172, 174
constexpr TColor kGreen = 0x0000FF00;
constexpr TColor kDarkGreen = 0x00008000;

// Round to the nearest pixel, kept to a range any picture can take.
int32_t Pixel(double v)
{
    // The negated comparison also catches NaN, which fails every ordered comparison. Converting
    // NaN or a value beyond the int32_t range would be undefined.
    if (!(v > -1e6))
        return -1000000;
    if (!(v < 1e6))
        return 1000000;
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

int32_t ChannelRowCount(int32_t channels)
{
    return std::clamp(channels, int32_t(0), kMaxChannelRows);
}

TChannelBar ComputeChannelBar(TChannelData& ch, int32_t W, int32_t H)
{
    (void)H;
    // Example for W = 102 and ends of -5 and 5: K is 10, so values from -2 to 3 give X1 = 30 and
    // X2 = 81, with the zero mark at 50.
    TChannelBar b;
    const int32_t half = ch.FullScale / 2;
    b.Lo = ch.RawToValue(-half);
    b.Hi = ch.RawToValue(half);
    // A mapping that falls with rising raw values puts Lo above Hi. The ends are swapped and Min
    // and Max change roles with them, so that the scale still rises from left to right.
    const bool swapped = b.Lo > b.Hi;
    if (swapped)
        std::swap(b.Lo, b.Hi);
    b.Low = swapped ? ch.Max : ch.Min;
    b.High = swapped ? ch.Min : ch.Max;
    // The ordered limits are also stored in the channel, which is why it is not passed as const.
    ch.DisplayLow = b.Low;
    ch.DisplayHigh = b.High;
    const double range = b.Hi - b.Lo;
    // A channel without a range (scale 0) shows no bar and no overload.
    b.K = range != 0 ? (W - 2) / range : 0.0;
    // Overload means that a limit lies closer than one per cent of the range to its end: on a
    // scale from -5 to 5, a High of 4.95 is 0.05 away and counts.
    b.Overload = range != 0 && (std::fabs(b.Hi - b.High) / range < 0.01 || std::fabs(b.Low - b.Lo) / range < 0.01);
    b.X1 = Pixel((b.Low - b.Lo) * b.K);
    b.X2 = Pixel((b.High - b.Lo) * b.K + 1);
    b.ZeroX = Pixel((0 - b.Lo) * b.K);
    b.LoText = FloatToStrF(b.Lo, TFloatFormat::ffGeneral, 4, 0);
    b.HiText = FloatToStrF(b.Hi, TFloatFormat::ffGeneral, 4, 0);
    b.Title = ch.Quantity + " [" + ch.Unit + "]";
    return b;
}

void PaintChannelBar(QImage& picture, const TChannelBar& b, bool running)
{
    const int W = picture.width(), H = picture.height();
    TCanvas c(&picture);
    c.PenMode = TPenMode::pmCopy;
    c.PenStyle = TPenStyle::psSolid;
    c.PenWidth = 1;
    c.BrushStyle = TBrushStyle::bsSolid;
    c.BrushColor = ColorToRGB(clBtnFace);
    c.FillRect({0, 0, W, H});
    c.FontName = "Arial";
    c.FontSize = 7;
    // 3D frame: light top-left, shadow bottom-right.
    c.PenColor = ColorToRGB(clBtnHighlight);
    c.MoveTo(0, H - 1);
    c.LineTo(0, 0);
    c.LineTo(W - 1, 0);
    c.PenColor = ColorToRGB(clBtnShadow);
    c.LineTo(W - 1, H - 1);
    c.LineTo(-1, H - 1);

    const TColor fill = b.Overload ? kRed : kGreen;
    const TColor outline = b.Overload ? kBlack : kDarkGreen;
    // The light red strip depends on the overload alone, so it is also painted while not running;
    // the bar itself needs running.
    if (b.Overload) {
        c.BrushColor = kLightRed;
        c.FillRect({1, H - 14, W - 1, H - 1});
    }
    if (running) {
        // Pixel can return values up to a million either way, so the edges are held to just
        // outside the picture.
        const int x1 = std::clamp(b.X1, -1, W + 1), x2 = std::clamp(b.X2, -1, W + 1);
        c.BrushColor = fill;
        c.FillRect({x1, H - 13, x2, H - 1});
        c.PenColor = outline;
        c.MoveTo(x2 - 1, H - 13);
        c.LineTo(x2 - 1, H - 2);
        c.LineTo(x1 - 1, H - 2);
        c.PenColor = kWhite;
        c.MoveTo(x1, H - 2);
        c.LineTo(x1, H - 13);
        c.LineTo(x2 - 1, H - 13);
    }
    c.PenColor = ColorToRGB(clBtnShadow);
    c.MoveTo(1, H - 10);
    c.LineTo(1, H - 14);
    c.LineTo(W - 2, H - 14);
    c.LineTo(W - 2, H - 9);
    c.PenColor = kBlack;
    const int zx = std::clamp(b.ZeroX, -1, W + 1);
    c.MoveTo(zx, H - 10);
    c.LineTo(zx, H - 15);

    // The clear brush lets the bar show through behind the texts.
    c.BrushStyle = TBrushStyle::bsClear;
    c.FontColor = kBlack;
    const int th = c.TextHeight("0");
    c.TextOut(5, H - th - 1, b.LoText);
    c.TextOut(W - 5 - c.TextWidth(b.HiText), H - th - 1, b.HiText);
    c.FontBold = true;
    c.TextOut((W - c.TextWidth(b.Title)) / 2, 1, b.Title);
    if (b.Overload) {
        c.FontSize = 9;
        c.FontColor = kRed;
        c.TextOut(3, 1, "OVL");
    }
    c.SetTarget(nullptr);
}

void ZeroChannel(TChannelData& ch, bool left)
{
    TVoskModule* m = ch.Chain ? ch.GetModule() : nullptr;
    if (left) {
        // Offset is held in raw units, so the mean of the last block is converted before it is
        // stored.
        ch.Offset = ch.ValueToRaw(ch.LastBlockMean);
        if (m)
            m->ZeroApplied = 1;
    } else {
        ch.Offset = 0.0f;
        if (m)
            m->ZeroApplied = 0;
    }
}

std::vector<int32_t> ZeroAutoChannels(TGData& data, bool reset)
{
    std::vector<int32_t> changed;
    for (int32_t i = 0; i < data.Channels.Count(); ++i) {
        TChannelData* ch = data.Channels[i];
        TVoskModule* m = ch->Chain ? ch->GetModule() : nullptr;
        // Channels without a module or without AutoZero keep their offset and are left out of the
        // returned indexes.
        if (!m || !m->AutoZero)
            continue;
        ch->Offset = reset ? 0.0f : ch->ValueToRaw(ch->LastBlockMean);
        m->ZeroApplied = reset ? 0 : 1;
        changed.push_back(i);
    }
    return changed;
}

void CopyChannelSetup(const TChannelData& copied, TChannelData& target,
                      const std::function<void(TVoskModule& module)>& send)
{
    // These four are copied whatever the modules are, even when the module part below is skipped.
    target.Quantity = copied.Quantity;
    target.Unit = copied.Unit;
    target.Scale = copied.Scale;
    target.Offset = copied.Offset;
    TVoskModule* from = copied.Chain ? copied.GetModule() : nullptr;
    TVoskModule* to = target.Chain ? target.GetModule() : nullptr;
    if (!from || !to)
        return;
    // From type 0 up, range and filter are taken over between modules of the same type, and both
    // are set before send sees the module. A negative type is itself copied with its range,
    // without filter or send.
    if (from->ModuleType >= 0) {
        if (from->ModuleType != to->ModuleType)
            return;
        to->Range = from->Range;
        to->Filter = from->Filter;
        if (send)
            send(*to);
    } else {
        to->ModuleType = from->ModuleType;
        to->Range = from->Range;
    }
}

bool ApplyChannelRange(TChannelData& ch, const TCommonDaq* daq, int32_t index,
                       const std::function<void(TVoskModule& module)>& send)
{
    TVoskModule* m = ch.Chain ? ch.GetModule() : nullptr;
    // Without a module, or with a negative module type, the index selects one of the driver's
    // gains and is checked before Gains is read. False tells the caller that no module was
    // changed.
    if (!m || m->ModuleType < 0) {
        if (!daq || index < 0 || index >= TCommonDaq::MaxGains)
            throw EListError(Format("List index out of bounds (%d)", {index}));
        const double g = daq->Gains[size_t(index)];
        // A gain of -1 is an exception in the table and means a divisor of 0.5; other gains are
        // used as they are.
        ch.RangeDivisor = g == -1.0 ? 0.5 : g;
        return false;
    }
    // Has to be read before Range changes, since the offset is rescaled by the ratio of the old to
    // the new value.
    const double before = m->ModuleAmpl();
    m->Range = static_cast<uint8_t>(index);
    if (send)
        send(*m);
    const double after = m->ModuleAmpl();
    if (after == 0)
        throw EZeroDivide("Floating point division by zero");
    // Keeps the zero point across the change of range: an offset of 200 becomes 400 when the
    // amplification goes from 10 to 5.
    ch.Offset = static_cast<float>(ch.Offset * before / after);
    return true;
}

std::string AddTrailingBackslash(const std::string& text)
{
    // An empty text stays empty, so that DataFileName gives a plain relative name and not one at
    // the root.
    if (text.empty() || text.back() == '/' || text.back() == '\\')
        return text;
    return text + "/";
}

std::string FileFolder(const std::string& fileName)
{
    const size_t p = fileName.find_last_of("/\\");
    return p == std::string::npos ? std::string() : fileName.substr(0, p);
}

std::string FileStem(const std::string& fileName)
{
    const size_t p = fileName.find_last_of("/\\");
    std::string name = p == std::string::npos ? fileName : fileName.substr(p + 1);
    // Cuts four characters without looking for a dot, which fits the ending DataFileName adds:
    // "run1.KVd" gives "run1". Names of four characters or fewer give an empty stem.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return name;
}

std::string DataFileName(const std::string& folder, const std::string& name)
{
    // "data" and "run1" give "data/run1.KVd", which FileFolder and FileStem take apart again.
    return AddTrailingBackslash(folder) + name + ".KVd";
}

} // namespace kv
