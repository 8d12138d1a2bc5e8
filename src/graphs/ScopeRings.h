#pragma once
// Reading a channel's rings for drawing, and the column rule that turns a
// run of ring entries into pixel columns. No display is needed: the rule
// hands each finished column to a drawing callback.
//
// Positions count back from the newest entry (0 the newest, -1 the one
// before). A view only reaches the entries its ring holds; every read stays
// inside the ring, whatever the window asks for.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <climits>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"

namespace kv {

class TChannelData;

struct TRingView {
    int Level = 0;                       // 0 raw samples, 1 block summaries, 2 reduced summaries
    int DataType = dtSmallInt;           // level 0: the channel's (dtByte .. dtSingle)
    const uint8_t* Raw = nullptr;        // level 0
    const TReducedRecord* Recs = nullptr;   // levels 1 and 2
    int32_t Wrap = 0;                    // entries after which the ring index wraps
    int32_t Newest = 0;                  // ring index of position 0
    int32_t Held = 0;                    // positions 0 .. -(Held - 1) are held
    bool Swap = false;                   // negative scale: a summary's Max is the low end

    // Takes one snapshot of the channel's write positions. False when the
    // channel has no such ring or its counts do not fit its buffer.
    static bool Open(const TChannelData* ch, int level, TRingView& view);

    bool Holds(int64_t pos) const { return pos <= 0 && pos > -int64_t(Held); }
    int32_t IndexOf(int64_t pos) const
    {
        int64_t i = int64_t(Newest) + pos;
        if (i < 0)
            i += Wrap;
        return static_cast<int32_t>(i);
    }
    // The value pair at a position (raw value twice at level 0); false when
    // the position is not held.
    bool ValueAt(int64_t pos, float& hi, float& lo) const;
    float RawAt(int32_t index) const;
};

// The runs of entries that share a pixel column under one x mapping: run r
// holds the entries First(r) .. Runs[r].Last, all in column Runs[r].X. The
// runs depend only on the mapping and the entry range, so the channels of a
// paint that share both share one plan.
struct TColumnPlan {
    struct Run {
        int32_t X;
        int64_t Last;
    };
    std::vector<Run> Runs;
    int64_t JLo = 0, JHi = -1;
    double Xs = 0, Xo = 0;
    int32_t Left = 0, Right = 0;
    bool Built = false;

    int64_t First(size_t r) const { return r == 0 ? JLo : Runs[r - 1].Last + 1; }
    bool Fits(int64_t jLo, int64_t jHi, double xs, double xo, int32_t left, int32_t right) const
    {
        return Built && JLo == jLo && JHi == jHi && Xs == xs && Xo == xo && Left == left && Right == right;
    }
};

// The column rule: positions j = jLo .. jHi (ring position start + j) go to
// pixel column x(j) = LimitX(Round(j * xs + xo)); each column collects the
// smallest top row and the largest bottom row of its entries; when a new
// column begins, the finished one is handed to the callback together with
// the rows of the new column's first entry. The last column is collected
// but not drawn. Rows are LimitY(Trunc(ys * v + yo)); a value without a row
// (not finite, beyond any pixel) gets row 0.
class TColumnRule {
public:
    TColumnRule(const TRingView& ring, double xs, double xo, double ys, double yo,
                int32_t plotLeft, int32_t plotTop, int32_t plotRight, int32_t plotBottom)
        : ring_(ring), xs_(xs), xo_(xo), ys_(ys), yo_(yo),
          left_(plotLeft), top_(plotTop), right_(plotRight), bottom_(plotBottom) {}

    struct Column {
        int32_t top, bottom;            // smallest top row, largest bottom row
        int32_t firstHi, firstLo;       // rows of the first entry
    };

    // draw(xPrev, top, bottom, x, yHiFirst, yLoFirst)
    template <class Draw>
    void Run(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const;

    // The runs of jLo .. jHi under this rule's x mapping; a plan that
    // already fits the mapping is kept as it is.
    void Plan(int64_t jLo, int64_t jHi, TColumnPlan& plan) const;
    // Each run's column, read from the ring (positions start + j).
    void CollectAll(const TColumnPlan& plan, int64_t start, std::vector<Column>& cols) const;
    // The columns of runs r0 .. r1 - 1 only, run r0's into out[0].
    void CollectRange(const TColumnPlan& plan, int64_t start, size_t r0, size_t r1, Column* out) const;
    // The strokes of collected runs, in order.
    template <class Draw>
    static void Strokes(const TColumnPlan& plan, const std::vector<Column>& cols, Draw&& draw);
    // The strokes, in order, that reach into the columns xa .. xb - 1: a
    // stroke covers the columns from its finished column to the next one.
    // cols: the columns by run (a vector of all, or a TColumnsPart holding
    // those the strokes read).
    template <class Cols, class Draw>
    static void StrokesIn(const TColumnPlan& plan, const Cols& cols, int32_t xa, int32_t xb, Draw&& draw);
    // The pixels the raw-sample strokes in the columns xa .. xb - 1 set (as
    // TSolidPen::Stroke draws them), each pixel once: the strokes between
    // neighbour columns come as one or two row spans per column,
    // span(x, ya, yb) with ya <= yb; any other stroke as stroke(xPrev, top,
    // bottom, x, yHi). One colour: only the set of pixels matters.
    template <class Cols, class Span, class Stroke>
    static void RawSpansIn(const TColumnPlan& plan, const Cols& cols, int32_t xa, int32_t xb, Span&& span,
                           Stroke&& stroke);

    int32_t ColumnOf(int64_t j) const
    {
        double v = double(j) * xs_ + xo_;
        v = v < -2147483648.0 ? -2147483648.0 : (v > 2147483647.0 ? 2147483647.0 : v);
        // Round to nearest, halves to even (nearbyint in the default mode):
        // adding and taking away 1.5 x 2^52 leaves the rounded value for any
        // |v| below 2^51, without a library call per entry. (Without
        // fast-math the compiler keeps the two steps.)
        constexpr double kMagic = 6755399441055744.0;
        const int32_t x = static_cast<int32_t>((v + kMagic) - kMagic);
        return x <= left_ ? left_ + 1 : (x < right_ ? x : right_ - 1);
    }
    // False when the value has no row (not finite, or beyond any pixel).
    bool RowTry(double v, int32_t& r) const
    {
        const double y = ys_ * v + yo_;
        if (!(y > -9.2e18 && y < 9.2e18))
            return false;
        const int64_t t = static_cast<int64_t>(y);   // toward zero
        const int64_t c = t < top_ ? top_ : (t > bottom_ ? bottom_ : t);
        const int32_t q = static_cast<int32_t>(c);
        r = q <= top_ ? top_ + 1 : (q < bottom_ ? q : bottom_ - 1);
        return true;
    }
    int32_t RowOf(double v) const
    {
        int32_t r = 0;
        return RowTry(v, r) ? r : 0;
    }

    // Collects the entries j .. e (all in one column).
    Column Collect(int64_t j, int64_t e, int64_t start) const;
    // The last j' in j .. jHi that lies in column x (x = ColumnOf(j)); the
    // next entry's column in next when the search came upon it, else
    // next is left at INT32_MIN.
    int64_t LastInColumn(int64_t j, int64_t jHi, int32_t x, int32_t& next) const;

    Column collectSlow(int64_t j, int64_t e, int64_t start) const;

private:
    template <class T>
    void collectRaw(const TColumnPlan& plan, int64_t start, size_t r0, size_t r1, Column* out) const;

    const TRingView& ring_;
    double xs_, xo_, ys_, yo_;
    int32_t left_, top_, right_, bottom_;
};

template <class Draw>
void TColumnRule::Strokes(const TColumnPlan& plan, const std::vector<Column>& cols, Draw&& draw)
{
    const size_t n = std::min(plan.Runs.size(), cols.size());
    if (n == 0)
        return;
    int32_t xPrev = plan.Runs[0].X;
    int32_t top = std::min(10000, cols[0].top);
    int32_t bottom = std::max(-10000, cols[0].bottom);
    for (size_t r = 1; r < n; ++r) {
        const int32_t x = plan.Runs[r].X;
        const Column& col = cols[r];
        draw(xPrev, top, bottom, x, col.firstHi, col.firstLo);
        xPrev = x;
        top = col.top;
        bottom = col.bottom;
    }
}

// The columns of runs First .. First + Count - 1 of a plan of Runs runs,
// kept apart from the others (a stripe's), indexed by run as the vector of
// all runs is; only those runs may be read.
struct TColumnsPart {
    const TColumnRule::Column* Data = nullptr;
    size_t First = 0, Count = 0, Runs = 0;
    size_t size() const { return Runs; }
    const TColumnRule::Column& operator[](size_t r) const { return Data[r - First]; }
};

template <class Cols, class Draw>
void TColumnRule::StrokesIn(const TColumnPlan& plan, const Cols& cols, int32_t xa, int32_t xb, Draw&& draw)
{
    const size_t n = std::min(plan.Runs.size(), cols.size());
    if (n < 2)
        return;
    // The columns of a plan grow from run to run unless the mapping runs
    // backwards; then every stroke is looked at.
    const bool growing = plan.Runs[n - 1].X > plan.Runs[0].X;
    size_t r = 1;
    if (growing) {
        const auto it = std::lower_bound(plan.Runs.begin() + 1, plan.Runs.begin() + std::ptrdiff_t(n), xa,
                                         [](const TColumnPlan::Run& run, int32_t x) { return run.X < x; });
        r = size_t(it - plan.Runs.begin());
    }
    for (; r < n; ++r) {
        const int32_t xPrev = plan.Runs[r - 1].X, x = plan.Runs[r].X;
        if (growing && xPrev >= xb)
            break;
        if (std::max(xPrev, x) < xa || std::min(xPrev, x) >= xb)
            continue;
        const Column& prev = cols[r - 1];
        const int32_t top = r == 1 ? std::min(10000, prev.top) : prev.top;
        const int32_t bottom = r == 1 ? std::max(-10000, prev.bottom) : prev.bottom;
        draw(xPrev, top, bottom, x, cols[r].firstHi, cols[r].firstLo);
    }
}

template <class Cols, class Span, class Stroke>
void TColumnRule::RawSpansIn(const TColumnPlan& plan, const Cols& cols, int32_t xa, int32_t xb, Span&& span,
                             Stroke&& stroke)
{
    // The rows a stroke to the neighbour column puts into the column it
    // leaves (the column's range and the first half of the step, always one
    // run of rows) and into the column it reaches (the rest of the step),
    // as TSolidPen::Stroke and Line set them. Each column's two runs are
    // joined when they touch.
    bool carry = false;           // rows of the column cx reached by the last stroke
    int32_t cx = 0, ca = 0, cb = 0;
    const auto flushCarry = [&] {
        if (carry)
            span(cx, ca, cb);
        carry = false;
    };
    StrokesIn(plan, cols, xa, xb, [&](int32_t x0, int32_t top, int32_t bottom, int32_t x1, int32_t y1, int32_t) {
        const int32_t y0 = bottom > top ? bottom : top;
        const int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
        if (x1 - x0 != 1 && x0 - x1 != 1) {
            flushCarry();
            stroke(x0, top, bottom, x1, y1);
            return;
        }
        const int32_t h = dy / 2;
        int32_t a, b;                 // rows in x0
        int32_t na = 1, nb = 0;       // rows in x1 (none when na > nb)
        if (dy == 0) {
            a = b = y0;
        } else if (y1 > y0) {
            a = y0;
            b = y0 + h;
            if (h + 1 < dy) { na = y0 + h + 1; nb = y1 - 1; }
        } else {
            a = y0 - h;
            b = y0;
            if (h + 1 < dy) { na = y1 + 1; nb = y0 - h - 1; }
        }
        if (bottom > top) {
            a = a < top ? a : top;
            b = b > bottom - 1 ? b : bottom - 1;
        }
        if (carry && cx == x0) {
            if (ca <= b + 1 && cb + 1 >= a) {
                a = a < ca ? a : ca;
                b = b > cb ? b : cb;
            } else {
                span(cx, ca, cb);
            }
            carry = false;
        }
        flushCarry();
        span(x0, a, b);
        carry = na <= nb;
        cx = x1;
        ca = na;
        cb = nb;
    });
    flushCarry();
}

template <class Draw>
void TColumnRule::Run(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const
{
    TColumnPlan plan;
    Plan(jLo, jHi, plan);
    std::vector<Column> cols;
    CollectAll(plan, start, cols);
    Strokes(plan, cols, draw);
}

} // namespace kv
