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

#include "Objects/BufferUnit.h"

namespace kv {

class TChannelData;

struct TRingView {
    int Level = 0;                       // 0 raw samples, 1 block summaries, 2 reduced summaries
    int DataType = 2;                    // level 0: 1 u8, 2 i16, 3 u16, 4 i32, 5 single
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

    // draw(xPrev, top, bottom, x, yHiFirst, yLoFirst)
    template <class Draw>
    void Run(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const;
    // The same for raw samples of type T (level 0), with the scan inlined:
    // the path of long windows.
    template <class T, class Draw>
    void RunRaw(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const;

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

    struct Column {
        int32_t top, bottom;            // smallest top row, largest bottom row
        int32_t firstHi, firstLo;       // rows of the first entry
    };
    // Collects the entries j .. e (all in one column).
    Column Collect(int64_t j, int64_t e, int64_t start) const;
    // The last j' in j .. jHi that lies in column x (x = ColumnOf(j)); the
    // next entry's column in next when the search came upon it, else
    // next is left at INT32_MIN.
    int64_t LastInColumn(int64_t j, int64_t jHi, int32_t x, int32_t& next) const;

    Column collectSlow(int64_t j, int64_t e, int64_t start) const;

private:
    // The column walk both runs share: collect(j, e) gives the column of
    // the entries j .. e, which all lie in one column.
    template <class Collector, class Draw>
    void walk(int64_t jLo, int64_t jHi, Collector&& collect, Draw&& draw) const;

    const TRingView& ring_;
    double xs_, xo_, ys_, yo_;
    int32_t left_, top_, right_, bottom_;
};

// Minimum and maximum of a contiguous run of raw samples, folded into mn
// and mx; false when a single-precision run holds a NaN.
bool ScanMinMax(const uint8_t* p, int32_t n, uint8_t& mn, uint8_t& mx);
bool ScanMinMax(const int16_t* p, int32_t n, int16_t& mn, int16_t& mx);
bool ScanMinMax(const uint16_t* p, int32_t n, uint16_t& mn, uint16_t& mx);
bool ScanMinMax(const int32_t* p, int32_t n, int32_t& mn, int32_t& mx);
bool ScanMinMax(const float* p, int32_t n, float& mn, float& mx);
// One sample, read as the card threads write it (relaxed atomic).
template <class T> inline T LoadSample(const T* p)
{
    return std::atomic_ref<T>(*const_cast<T*>(p)).load(std::memory_order_relaxed);
}

template <class Collector, class Draw>
void TColumnRule::walk(int64_t jLo, int64_t jHi, Collector&& collect, Draw&& draw) const
{
    int32_t xPrev = left_ + 1;
    int32_t top = 10000, bottom = -10000;
    bool first = true;
    int32_t next = INT32_MIN;
    for (int64_t j = jLo; j <= jHi;) {
        const int32_t x = next != INT32_MIN ? next : ColumnOf(j);
        next = INT32_MIN;
        const int64_t e = LastInColumn(j, jHi, x, next);
        const Column col = collect(j, e);
        if (first) {
            xPrev = x;
            top = std::min(top, col.top);
            bottom = std::max(bottom, col.bottom);
            first = false;
        } else {
            draw(xPrev, top, bottom, x, col.firstHi, col.firstLo);
            xPrev = x;
            top = col.top;
            bottom = col.bottom;
        }
        j = e + 1;
    }
}

template <class T, class Draw>
void TColumnRule::RunRaw(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const
{
    const T* base = reinterpret_cast<const T*>(ring_.Raw);
    const int32_t wrap = ring_.Wrap;
    int32_t idx = ring_.IndexOf(start + jLo);
    walk(jLo, jHi, [&](int64_t j, int64_t e) {
        const int32_t n = static_cast<int32_t>(e - j + 1);   // at most the ring's length
        const T v0 = LoadSample(base + idx);
        T mn = v0, mx = v0;
        const int32_t n1 = std::min(n, wrap - idx);
        bool ok = ScanMinMax(base + idx, n1, mn, mx);
        if (n1 < n)
            ok = ScanMinMax(base, n - n1, mn, mx) && ok;
        idx += n;
        if (idx >= wrap)
            idx -= wrap;
        // Rows change steadily with the value: a column's extreme rows are
        // those of its extreme values, unless a value has no row.
        Column col;
        int32_t a, b;
        if (ok && RowTry(double(static_cast<float>(mn)), a) && RowTry(double(static_cast<float>(mx)), b)) {
            col.top = std::min(a, b);
            col.bottom = std::max(a, b);
            col.firstHi = col.firstLo = RowOf(double(static_cast<float>(v0)));
        } else {
            col = collectSlow(j, e, start);
        }
        return col;
    }, draw);
}

template <class Draw>
void TColumnRule::Run(int64_t jLo, int64_t jHi, int64_t start, Draw&& draw) const
{
    walk(jLo, jHi, [&](int64_t j, int64_t e) { return Collect(j, e, start); }, draw);
}

} // namespace kv
