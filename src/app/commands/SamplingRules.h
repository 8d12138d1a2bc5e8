#pragma once
// The rules of the live display's sampling commands without the window:
// the live rate table and what the driver makes of a chosen rate, the
// sampling-type lists, the samples per sweep and the preview time, the
// time axis, the zoom steps, the cursor read-out and the review position.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TCommonDaq;
class TGData;

struct TLiveRate {
    int32_t Rate;             // Hz
    const char* RateText;     // "pts/sec"
    const char* IntervalText; // "sec/pt"
};
// Entries 1..16 of the rate list (entry 0 is "Custom").
extern const std::array<TLiveRate, 16> kLiveRates;
// The items of the samples-per-sweep and preview-time lists.
extern const std::array<const char*, 14> kTraceSizes;

// The rate the driver really runs at Rate (at least 10) with the data set's
// used channels (one when none is used). Raises for no driver, a data set
// with fewer channels than the driver, or a driver of more than 64 channels.
int32_t ApplyLiveSampleRate(TCommonDaq* daq, const TGData& data, int32_t rate);

// A choice from the rate list (entry 1..16). A rate that cannot be taken
// keeps the driver's present rate and says why.
struct TRateChoice {
    int32_t Rate = 0;
    bool Failed = false;
    std::string Error;
};
TRateChoice ChooseLiveRate(TCommonDaq* daq, const TGData& data, int32_t entry);

// The steps of the rate list's buttons: within 1 .. count - 1.
int32_t StepRateIndex(int32_t index, int32_t count, int32_t delta);

// The label over the rate list for a sampling type 0..2.
std::string SamplingTypeCaption(int32_t type);
// The rate list: "Custom", then every entry up to maxRate as rate (type 0),
// interval (1) or milliseconds per division of the sweep (2); Selected is
// the entry at currentRate, 0 ("Custom") when none.
struct TListFill {
    std::vector<std::string> Items;
    std::vector<int32_t> Rates;   // the rate list's rate per item, 0 for "Custom"
    int32_t Selected = -1;
};
TListFill LiveRateItems(int32_t type, int32_t maxRate, int32_t samplesPerSweep, int32_t currentRate);
// The preview times of the sweep list's items at rate, in milliseconds;
// Selected the item equal to liveBlockSize (-1 when none).
TListFill PreviewTimeItems(int32_t rate, int32_t liveBlockSize);

// A typed number of samples per sweep: taken only when it is a number in
// 100 .. 100000 that differs from the present block size.
struct TSweepChoice {
    bool Accepted = false;
    int32_t Samples = 0;
};
TSweepChoice ParseSweep(const std::string& text, int32_t blockSize);
// The sweep list's buttons: from a typed value (index -1) first to the
// first item not below blockSize, then one item on, within the list.
int32_t StepSweepIndex(int32_t index, int32_t blockSize, int32_t delta);

// The scope graph's time span (ms) and trigger marker (per cent).
struct TTimeAxis {
    double Span = 0.0;
    double Marker = 50.0;
};
TTimeAxis LiveTimeAxis(int32_t liveBlockSize, int32_t sampleRate);
TTimeAxis AnalyseTimeAxis(double maxPre, double maxPost);

// Zoom: factor Z and the start fraction S of the record shown.
struct TZoom {
    int32_t Factor = 1;
    double Start = 0.0;
    bool Changed = false;
};
constexpr int32_t kMaxZoom = 16777215;
// In: only below the largest factor and while the graph would still show
// at least 100 samples at twice the factor. The cursor screen keeps the
// middle of the two cursors (per cent x 1000) in view.
TZoom ZoomIn(TZoom z, int64_t shownAtDouble, bool cursorScreen, double cursor1, double cursor2);
// Out: only above 1; the start never before the record start.
TZoom ZoomOut(TZoom z);
std::string ZoomFactorText(int32_t factor);

// The read-out of a cursor interval of t milliseconds and its frequency.
struct TSamplingInfo {
    std::string DeltaT;
    std::string DeltaF;
};
TSamplingInfo CursorInterval(double t);

// The averaging history's review: the block shown for a scroll position,
// and the number a user sees ("history block no: n + 1").
int32_t ReviewIndexOf(int32_t position, int32_t newestBlock, int32_t maximum, int32_t filledBlocks);
int32_t ReviewBlockNumber(int32_t newestBlock, int32_t reviewIndex, int32_t filledBlocks);

} // namespace kv
