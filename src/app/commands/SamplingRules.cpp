/*
 * Plain functions turn a present setting and a user's input into the next setting or into display
 * texts, and keep no state of their own between calls. A chosen rate goes from its table entry
 * through the driver's SetSR, and the rate the driver returns, not the one asked for, goes back to
 * the caller. List and zoom steps stop at their ends without raising, while a missing driver or a
 * zero rate raises. ChooseLiveRate catches such exceptions and hands them on as a text with a rate
 * to fall back on.
 */
#include "app/commands/SamplingRules.h"

#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/DataUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

// The ascending order matters: LiveRateItems leaves out rates above the maximum, and as those all
// lie at the end, a list position still equals the entry number that ChooseLiveRate takes.
const std::array<TLiveRate, 16> kLiveRates = {{
    {1000, "1 k", "1 m"},         {2000, "2 k", "0.5 m"},      {5000, "5 k", "0.2 m"},
    {10000, "10 k", "0.1 m"},     {20000, "20 k", "50 u"},     {50000, "50 k", "20 u"},
    {80000, "80 k", "12.5 u"},    {100000, "100 k", "10 u"},   {200000, "200 k", "5 u"},
    {400000, "400 k", "2.5 u"},   {500000, "500 k", "2 u"},    {800000, "800 k", "1.25 u"},
    {1000000, "1 M", "1 u"},      {2000000, "2 M", "500 n"},   {5000000, "5 M", "200 n"},
    {10000000, "10 M", "100 n"},
}};

// Must stay ascending, because StepSweepIndex takes the first item not below the block size. The
// leading blanks are trimmed in TraceSize before the conversion.
const std::array<const char*, 14> kTraceSizes = {
    " 500", " 1000", " 2000", " 3000", " 4000", " 5000", " 8000",
    " 10000", " 20000", " 30000", " 40000", " 50000", " 80000", " 100000",
};

namespace {

// The precision counts significant digits, not decimals.
std::string Digits(double v, int precision)
{
    return FloatToStrF(v, TFloatFormat::ffGeneral, precision, 0);
}

int32_t TraceSize(size_t i)
{
    return StrToInt(Trim(kTraceSizes[i]));
}

} // namespace

int32_t ApplyLiveSampleRate(TCommonDaq* daq, const TGData& data, int32_t rate)
{
    rate = std::max(rate, int32_t(10));
    if (!daq)
        throw EDaqError("No acquisition driver");
    std::array<uint8_t, 65> used{};
    if (daq->ChannelCount > int32_t(used.size()))
        throw ERangeError(Format("Range check error: the driver has %d channels", {daq->ChannelCount}));
    int32_t count = 0;
    for (int32_t i = 0; i < daq->ChannelCount; ++i) {
        used[size_t(i)] = data.Channels.GetChannel(i)->Used;
        count += used[size_t(i)] != 0;
    }
    // With no channel in use the driver is asked for one channel, the first, so that SetSR never
    // gets a count of 0.
    if (count == 0) {
        count = 1;
        used[0] = 1;
    }
    return daq->SetSR(rate, count, used);
}

TRateChoice ChooseLiveRate(TCommonDaq* daq, const TGData& data, int32_t entry)
{
    TRateChoice r;
    // Entry 0 ("Custom") and entries beyond the table give 0, which raises inside the try block
    // and so ends as a failed choice, not as an exception to the caller.
    const int32_t wanted = entry >= 1 && entry <= int32_t(kLiveRates.size()) ? kLiveRates[size_t(entry - 1)].Rate : 0;
    try {
        if (wanted == 0)
            throw EListError(Format("List index out of bounds (%d)", {entry}));
        r.Rate = std::max(ApplyLiveSampleRate(daq, data, wanted), int32_t(10));
    } catch (const std::exception& e) {
        // The data set keeps the rate the driver runs at.
        r.Failed = true;
        r.Error = Format("The sample rate %d Hz cannot be set: %s", {wanted, e.what()});
        // Without a driver, or with one that reports no rate, the data set's own rate is returned,
        // so the caller has a rate to keep.
        r.Rate = daq && daq->ActualRate > 0 ? daq->ActualRate : data.SampleRate;
    }
    return r;
}

int32_t StepRateIndex(int32_t index, int32_t count, int32_t delta)
{
    // With fewer than two items the upper bound would fall below 1, and std::clamp requires
    // ordered bounds.
    if (count < 2)
        return index;
    return std::clamp(index + delta, int32_t(1), count - 1);
}

std::string SamplingTypeCaption(int32_t type)
{
    switch (type) {
    case 1: return "Sample time";
    case 2: return "Time base";
    default: return "Sample rate";
    }
}

TListFill LiveRateItems(int32_t type, int32_t maxRate, int32_t samplesPerSweep, int32_t currentRate)
{
    TListFill f;
    f.Items.push_back("Custom");
    f.Rates.push_back(0);
    f.Selected = 0;
    for (const auto& e : kLiveRates) {
        if (e.Rate > maxRate)
            continue;
        // Type 2 divides the sweep into ten divisions: 2000 samples at 100000 Hz last 20 ms, and
        // 2000 * 100 / 100000 gives 2 ms per division.
        if (type == 1)
            f.Items.push_back(e.IntervalText);
        else if (type == 2)
            f.Items.push_back(Digits(double(samplesPerSweep) * 100.0 / e.Rate, 3));
        else
            f.Items.push_back(e.RateText);
        f.Rates.push_back(e.Rate);
        if (e.Rate == currentRate)
            f.Selected = static_cast<int32_t>(f.Items.size()) - 1;
    }
    return f;
}

TListFill PreviewTimeItems(int32_t rate, int32_t liveBlockSize)
{
    if (rate <= 0)
        throw EZeroDivide("Floating point division by zero");
    TListFill f;
    for (size_t i = 0; i < kTraceSizes.size(); ++i) {
        const int32_t n = TraceSize(i);
        f.Items.push_back(Digits(double(n) / rate * 1000.0, 5));
        if (n == liveBlockSize)
            f.Selected = static_cast<int32_t>(i);
    }
    return f;
}

TSweepChoice ParseSweep(const std::string& text, int32_t blockSize)
{
    TSweepChoice c;
    if (!TryStrToInt(Trim(text), c.Samples))
        return c;
    // Samples holds the parsed number even when it is refused, so callers must look at Accepted
    // first.
    c.Accepted = c.Samples != blockSize && c.Samples >= 100 && c.Samples <= 100000;
    return c;
}

int32_t StepSweepIndex(int32_t index, int32_t blockSize, int32_t delta)
{
    const int32_t count = static_cast<int32_t>(kTraceSizes.size());
    // For a block size of 2500 the search stops at index 3 (3000); delta 1 then gives 4000 and
    // delta -1 gives 2000. A size above the largest item starts from the last one.
    if (index < 0) {
        index = count - 1;
        for (int32_t i = 0; i < count; ++i)
            if (TraceSize(size_t(i)) >= blockSize) {
                index = i;
                break;
            }
    }
    return std::clamp(index + delta, int32_t(0), count - 1);
}

TTimeAxis LiveTimeAxis(int32_t liveBlockSize, int32_t sampleRate)
{
    // Checked by hand because a floating point division by zero would normally yield infinity
    // instead of raising.
    if (sampleRate == 0)
        throw EZeroDivide("Floating point division by zero");
    return {double(liveBlockSize) * 1000.0 / sampleRate, 50.0};
}

TTimeAxis AnalyseTimeAxis(double maxPre, double maxPost)
{
    TTimeAxis t;
    t.Span = maxPre + maxPost;
    // An empty record gets a span of 1000 ms, which also keeps the marker's division valid.
    // Otherwise 200 ms before and 800 ms after the trigger put the marker at 20 per cent.
    if (t.Span <= 0)
        t.Span = 1000.0;
    t.Marker = maxPre / t.Span * 100.0;
    return t;
}

TZoom ZoomIn(TZoom z, int64_t shownAtDouble, bool cursorScreen, double cursor1, double cursor2)
{
    if (z.Factor >= kMaxZoom || shownAtDouble < 100) {
        z.Changed = false;
        return z;
    }
    const int32_t next = z.Factor * 2;
    // Dividing by 100000 makes the cursors fractions of the graph, and dividing by Factor makes
    // those fractions of the record. At factor 1 and start 0, cursors at 40000 and 80000 have
    // their middle at 0.6; less half the new width, 0.25, the start becomes 0.35.
    if (cursorScreen)
        z.Start += std::max((cursor1 + cursor2) / 100000.0 / 2.0 / z.Factor - 0.5 / next, 0.0);
    else
        z.Start += 0.5 / z.Factor - 0.5 / next;   // the centre stays
    z.Factor = next;
    z.Changed = true;
    return z;
}

TZoom ZoomOut(TZoom z)
{
    if (z.Factor <= 1) {
        z.Changed = false;
        return z;
    }
    const int32_t next = z.Factor / 2;
    // Widening about the centre can reach before the record: factor 4 with start 0.1 gives 0.1 +
    // 0.125 - 0.25 = -0.025, which becomes 0.
    z.Start = std::max(z.Start + 0.5 / z.Factor - 0.5 / next, 0.0);
    z.Factor = next;
    z.Changed = true;
    return z;
}

std::string ZoomFactorText(int32_t factor)
{
    return IntToStr(factor) + " x";
}

TSamplingInfo CursorInterval(double t)
{
    TSamplingInfo s;
    if (t > 1000)
        s.DeltaT = Digits(t / 1000.0, 4) + " s";
    else if (t >= 1)
        s.DeltaT = Digits(t, 3) + " ms";
    else
        s.DeltaT = Digits(t * 1000.0, 3) + " us";
    // The lower limit keeps zero and negative intervals out of the division. An interval of 0.25
    // ms reads "250 us" and "4000 Hz".
    s.DeltaF = t >= 0.000001 ? Digits(1000.0 / t, 4) + " Hz" : "- Hz";
    return s;
}

int32_t ReviewIndexOf(int32_t position, int32_t newestBlock, int32_t maximum, int32_t filledBlocks)
{
    // The history is a ring and the position maximum shows the newest block. With newest 2,
    // maximum 7 and 8 filled blocks, position 4 gives -1, which wraps to block 7.
    int32_t i = position + newestBlock - maximum;
    if (i < 0)
        i += filledBlocks;
    return i;
}

int32_t ReviewBlockNumber(int32_t newestBlock, int32_t reviewIndex, int32_t filledBlocks)
{
    // Counts back from the newest block, which is number 1. With newest 2 and 8 filled blocks,
    // block 7 gives -5 + 8 + 1 = 4.
    int32_t n = newestBlock - reviewIndex;
    if (n < 0)
        n += filledBlocks;
    return n + 1;
}

} // namespace kv
