#pragma once
// What the card setup and acquisition frames compute and draw, without
// their controls: the longest record a card holds, the limits of the typed
// rate, pre-trigger time and record length, the common time axis of all
// cards, the card state texts, and the shaded bars. The frames
// (DaqObjects/forms) apply these to their edits and paint boxes.
#include <cstdint>
#include <string>

#include "platform/Canvas.h"

namespace kv {

// A horizontal bar shaded from Color to white two fifths down and back, one
// line per pixel row (rows from Rect.Top + 2). Nothing when it has no height.
// Reports and returns.
void DrawBarline(TCanvas& Canvas, TColor Color, const TRect& Rect);

// n pixels designed at 120 dots per inch at ppi dots per inch (truncated).
int32_t ScaledAt(int32_t n, int32_t ppi);

// The longest record (pre- plus post-trigger time, ms) a card of memoryBytes
// holds with activeFactor channel slots at rate Hz, two bytes per sample,
// rounded down to 1000 above 10000 ms, to 100 above 1000, to 10 above 100.
// Worked out in 64 bits and held within the int32 range; 0 without active
// slots or rate.
int32_t MaxRecordLengthMs(int64_t memoryBytes, int32_t activeFactor, int32_t rate);

// The rate the card setup asks for when the user types v Hz: one past the
// card's range when outside it, so the adjusted rate shows.
int32_t RequestedRateFor(double v, int32_t maxRate, int32_t minRate);

// "Adj. to " + the rate in kHz, with one decimal when it has a fraction.
std::string AdjustedRateText(int32_t rate);

// A typed number of the frames (point or comma); false when it is none.
bool ReadFrameNumber(const std::string& text, double& value);

// One card's record on the common time axis of all cards, from -Pre to
// +Post ms around the trigger, over Width pixels.
struct TCardAxis {
    double Pre = 0.0;     // the longest pre-trigger time of the data set
    double Post = 0.0;    // the longest post-trigger time
    double GP = 0.0;      // this card's pre-trigger time
    double GQ = 0.0;      // this card's post-trigger time
    int32_t Width = 0;
    // Pre + Post, never below 0.001 ms (an empty axis has no width to split).
    double Span() const;
    // x of t ms after the axis start (-Pre), held near the picture.
    int32_t X(double t) const;
    int32_t Start() const;     // the card's record starts here
    int32_t End() const;       // and ends here
    int32_t Trigger() const;   // the trigger instant
};

// The limits a change of the setup frame's edits gives (UpdateLimits).
struct TCardLimits {
    bool Valid = false;           // false: a text was no number; nothing changes
    bool PreTextBad = false;      // which edit to show red then
    bool LengthTextBad = false;
    float Pre = 0.0f;             // the group's new pre- and post-trigger time
    float Post = 0.0f;
    std::string PostText;         // PostTimeEdit
    bool RealSRVisible = false;
    std::string RealSRText;
    bool RealPreVisible = false;
    std::string RealPreText;
    bool LengthRed = false;       // RecLengthTimeEdit's font
    bool MaxRLVisible = false;
    bool MaxRLRed = false;        // red "Adj. to", else yellow "Max."
    std::string MaxRLText;
};

TCardLimits CardLimits(const std::string& preText, const std::string& lengthText, int32_t maxRecordLength,
                       bool useMaxRecordLength, int32_t groupRate, int32_t requestedRate);

// The state line of the acquisition frame and the part of the record done.
struct TCardProgress {
    bool Known = false;       // false for a state above 6: nothing changes
    std::string Text;
    TColor Color = 0;
    int32_t ElapsedMs = 0;
};

// For the card state (0..6), the clock now and the driver's arm and trigger
// stamps in counter ticks of frequency per second. prevState and
// prevElapsed are what the frame showed: within one record (the state does
// not fall) the part done never shrinks, even when a stamp is not yet set
// for this record.
TCardProgress CardProgress(int32_t state, int64_t now, int64_t armStamp, int64_t triggerStamp, int64_t frequency,
                           double gp, double gq, int32_t prevState, int32_t prevElapsed);
// The state text of the acquisition frame on one line ("Waiting for
// trigger"), for the status line; empty for a state above 6.
std::string CardStateLine(int32_t state);

// The setup frame's strip: the longest record (black), the card's record
// (green), outline and trigger line, and the sample counts. The picture's
// size is the strip's; ppi scales sizes laid out at 120 dpi.
// Reports and returns.
void PaintCardSetupStrip(TCanvas& Canvas, int32_t Width, int32_t Height, const TCardAxis& Axis,
                         int32_t MaxRecordLength, int32_t Rate, int32_t ppi);
// The acquisition frame's strip: the record (grey), the part done (red)
// and, once the card is read (state above 4), the part read (green).
// Reports and returns.
void PaintCardAcqStrip(TCanvas& Canvas, int32_t Width, int32_t Height, const TCardAxis& Axis, int32_t ElapsedMs,
                       int32_t State, int32_t Progress, int32_t ppi);

// The pre/post bar above the card frames: the longest pre- and
// post-trigger times (ms) with the trigger mark "TP" between; rightLabel is
// "MAX" on the setup screen and "POST" on the storing page.
void PaintPrePostScale(TCanvas& Canvas, int32_t Width, int32_t Height, double Pre, double Post,
                       const std::string& RightLabel);

} // namespace kv
