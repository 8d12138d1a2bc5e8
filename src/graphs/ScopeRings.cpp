#include "graphs/ScopeRings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Objects/ChannelDataUnit.h"

namespace kv {

namespace {

// Single entries are read as relaxed atomics, as the card threads write
// them (a lapped entry reads old or new, never torn).
template <class T> inline T Load(const T* p)
{
    return std::atomic_ref<T>(*const_cast<T*>(p)).load(std::memory_order_relaxed);
}

// Minimum and maximum of a contiguous run of raw samples: the bulk of a
// long window's drawing. Atomic loads cannot be vectorised and cost three
// to four times as much here, so this scan reads the samples plainly. The
// samples behind the write position snapshot are published to this thread
// by that position's acquire load; only entries the writer laps during the
// paint are read while being written, and the graph tolerates those (the
// next paint shows them), as aligned loads of these sizes never tear. The
// thread sanitizer is told that this one race is intended.
#define KV_MINMAX(Name, T)                                                           \
    [[gnu::optimize("O3"), gnu::no_sanitize("thread")]] void Name(const T* p, int32_t n, T& mn, T& mx) \
    {                                                                                \
        T a = mn, b = mx;                                                            \
        for (int32_t i = 0; i < n; ++i) {                                            \
            const T v = p[i];                                                        \
            a = v < a ? v : a;                                                       \
            b = v > b ? v : b;                                                       \
        }                                                                            \
        mn = a;                                                                      \
        mx = b;                                                                      \
    }
KV_MINMAX(MinMaxU8, uint8_t)
KV_MINMAX(MinMaxI16, int16_t)
KV_MINMAX(MinMaxU16, uint16_t)
KV_MINMAX(MinMaxI32, int32_t)
#undef KV_MINMAX

[[gnu::optimize("O3"), gnu::no_sanitize("thread")]] bool MinMaxF32(const float* p, int32_t n, float& mn, float& mx)
{
    float a = mn, b = mx;
    int nan = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float v = p[i];
        nan |= v != v;
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    mn = a;
    mx = b;
    return nan == 0;
}

// Minimum, maximum and first sample of each run of a column plan, read
// from the ring index idx on: the bulk of a long window's drawing, read
// plainly as above. One function for all runs, so the loops stay
// vectorised and nothing is called per run.
template <class T> struct RawRun {
    T mn, mx, first;
    uint8_t ok;   // no NaN in the run
};

template <class T>
[[gnu::optimize("O3"), gnu::no_sanitize("thread"), gnu::always_inline]] inline void FoldRun(
    const T* p, int32_t n, T& mn, T& mx, int& nan)
{
    T a = mn, b = mx;
    int bad = 0;
    for (int32_t i = 0; i < n; ++i) {
        const T v = p[i];
        if constexpr (std::is_floating_point_v<T>)
            bad |= v != v;
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    mn = a;
    mx = b;
    nan |= bad;
}

template <class T>
[[gnu::always_inline]] inline void ScanRunsBody(const T* base, int32_t wrap, int32_t idx,
                                                const TColumnPlan::Run* runs, size_t nRuns, int64_t j, RawRun<T>* out)
{
    for (size_t r = 0; r < nRuns; ++r) {
        // A run holds at most the ring's length, so it wraps at most once.
        const int32_t n = static_cast<int32_t>(runs[r].Last - j + 1);
        j = runs[r].Last + 1;
        const T v0 = base[idx];
        T mn = v0, mx = v0;
        int nan = 0;
        const int32_t n1 = n < wrap - idx ? n : wrap - idx;
        FoldRun(base + idx, n1, mn, mx, nan);
        if (n1 < n)
            FoldRun(base, n - n1, mn, mx, nan);
        idx += n;
        if (idx >= wrap)
            idx -= wrap;
        out[r] = RawRun<T>{mn, mx, v0, static_cast<uint8_t>(nan == 0)};
    }
}

// The scan in the widest vectors the processor has (AVX-512 measured no
// faster than AVX2 on runs of a few hundred samples).
template <class T>
[[gnu::target("avx2"), gnu::optimize("O3"), gnu::no_sanitize("thread")]] void ScanRunsAvx2(
    const T* base, int32_t wrap, int32_t idx, const TColumnPlan::Run* runs, size_t nRuns, int64_t j, RawRun<T>* out)
{
    ScanRunsBody(base, wrap, idx, runs, nRuns, j, out);
}

template <class T>
[[gnu::optimize("O3"), gnu::no_sanitize("thread")]] void ScanRunsBase(
    const T* base, int32_t wrap, int32_t idx, const TColumnPlan::Run* runs, size_t nRuns, int64_t j, RawRun<T>* out)
{
    ScanRunsBody(base, wrap, idx, runs, nRuns, j, out);
}

// The rows of each run's extremes and first sample where every value of the
// type has a row that fits 32 bits: RowTry's rows without its checks, in a
// loop without branches that the compiler vectorises.
template <class T>
[[gnu::always_inline]] inline void RunRowsBody(const RawRun<T>* runs, size_t n, double ys, double yo, int32_t top,
                                               int32_t bottom, TColumnRule::Column* out)
{
    const auto row = [=](T v) {
        const auto t = static_cast<int32_t>(ys * double(static_cast<float>(v)) + yo);   // toward zero
        const int32_t c = t < top ? top : (t > bottom ? bottom : t);
        return c <= top ? top + 1 : (c < bottom ? c : bottom - 1);
    };
    for (size_t i = 0; i < n; ++i) {
        const int32_t a = row(runs[i].mn), b = row(runs[i].mx), f = row(runs[i].first);
        out[i] = TColumnRule::Column{a < b ? a : b, a < b ? b : a, f, f};
    }
}

template <class T>
[[gnu::target("avx2"), gnu::optimize("O3")]] void RunRowsAvx2(const RawRun<T>* runs, size_t n, double ys, double yo,
                                                               int32_t top, int32_t bottom, TColumnRule::Column* out)
{
    RunRowsBody(runs, n, ys, yo, top, bottom, out);
}

template <class T>
[[gnu::optimize("O3")]] void RunRowsBase(const RawRun<T>* runs, size_t n, double ys, double yo, int32_t top,
                                         int32_t bottom, TColumnRule::Column* out)
{
    RunRowsBody(runs, n, ys, yo, top, bottom, out);
}

// The AVX2 form of a routine where the processor has it (asked once per
// routine, at its first call).
template <class F>
F PickAvx2(F avx2, F base)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? avx2 : base;
}

template <class T>
void RunRows(const RawRun<T>* runs, size_t n, double ys, double yo, int32_t top, int32_t bottom,
             TColumnRule::Column* out)
{
    static const auto rows = PickAvx2(&RunRowsAvx2<T>, &RunRowsBase<T>);
    rows(runs, n, ys, yo, top, bottom, out);
}

template <class T>
void ScanRuns(const T* base, int32_t wrap, int32_t idx, const TColumnPlan::Run* runs, size_t nRuns, int64_t j,
              RawRun<T>* out)
{
    static const auto scan = PickAvx2(&ScanRunsAvx2<T>, &ScanRunsBase<T>);
    scan(base, wrap, idx, runs, nRuns, j, out);
}

template <class T>
bool ScanRaw(const uint8_t* raw, int32_t idx, int32_t n, float& mn, float& mx)
{
    const T* p = reinterpret_cast<const T*>(raw) + idx;
    if constexpr (std::is_same_v<T, float>) {
        return MinMaxF32(p, n, mn, mx);
    } else {
        T a = Load(p), b = a;
        if constexpr (std::is_same_v<T, uint8_t>) MinMaxU8(p, n, a, b);
        else if constexpr (std::is_same_v<T, int16_t>) MinMaxI16(p, n, a, b);
        else if constexpr (std::is_same_v<T, uint16_t>) MinMaxU16(p, n, a, b);
        else MinMaxI32(p, n, a, b);
        mn = std::min(mn, static_cast<float>(a));
        mx = std::max(mx, static_cast<float>(b));
        return true;
    }
}

// Scans n entries from ring index idx (no wrap inside).
bool ScanRawRun(int type, const uint8_t* raw, int32_t idx, int32_t n, float& mn, float& mx)
{
    switch (type) {
    case dtByte: return ScanRaw<uint8_t>(raw, idx, n, mn, mx);
    case dtSmallInt: return ScanRaw<int16_t>(raw, idx, n, mn, mx);
    case dtWord: return ScanRaw<uint16_t>(raw, idx, n, mn, mx);
    case dtInteger: return ScanRaw<int32_t>(raw, idx, n, mn, mx);
    default: return ScanRaw<float>(raw, idx, n, mn, mx);
    }
}

struct BandScan {
    float minHi = std::numeric_limits<float>::infinity();
    float maxHi = -std::numeric_limits<float>::infinity();
    float minLo = std::numeric_limits<float>::infinity();
    float maxLo = -std::numeric_limits<float>::infinity();
    bool ok = true;
};

void ScanRecs(const TReducedRecord* r, int32_t n, bool swap, BandScan& s)
{
    for (int32_t i = 0; i < n; ++i) {
        const float rmin = Load(&r[i].Min), rmax = Load(&r[i].Max);
        const float hi = swap ? rmin : rmax;
        const float lo = swap ? rmax : rmin;
        if (hi != hi || lo != lo)
            s.ok = false;
        s.minHi = std::min(s.minHi, hi);
        s.maxHi = std::max(s.maxHi, hi);
        s.minLo = std::min(s.minLo, lo);
        s.maxLo = std::max(s.maxLo, lo);
    }
}

} // namespace

// ---- ring view -------------------------------------------------------------------

bool TRingView::Open(const TChannelData* ch, int level, TRingView& v)
{
    v = TRingView{};
    if (!ch || !ch->Buffer)
        return false;
    const TBuffer& b = *ch->Buffer;
    v.Level = level;
    v.Swap = ch->Scale < 0;
    if (level == 0) {
        const int type = ch->DataType;
        const int32_t bytes = BytesOfType(ch->DataType);
        if (bytes == 0 || !b.RawBlock)
            return false;
        const int32_t len = ch->RingLength;
        // The ring must fit the block in the channel's own sample size.
        if (len <= 0 || int64_t(len) * bytes > int64_t(b.Bytes))
            return false;
        const int32_t pos = ch->DBPos.load(std::memory_order_acquire);
        if (pos < 0 || pos > len)
            return false;
        v.DataType = type;
        v.Raw = b.RawBlock;
        v.Wrap = len;
        v.Newest = pos - 1 < 0 ? pos - 1 + len : pos - 1;
        v.Held = std::clamp(ch->ValidCount.load(std::memory_order_acquire), 0, len);
        return v.Held > 0;
    }
    const bool info = level == 1;
    const auto& recs = info ? b.Info : b.Reduced;
    const int32_t count = (info ? ch->InfoCount : ch->ReducedCount).load(std::memory_order_acquire);
    const int32_t write = (info ? ch->InfoWrite : ch->ReducedWrite).load(std::memory_order_acquire);
    if (count <= 0 || size_t(count) > recs.size() || write < 0 || write > count)
        return false;
    v.Recs = recs.data();
    v.Wrap = count;
    v.Newest = write - 1 < 0 ? write - 1 + count : write - 1;
    v.Held = count;
    return true;
}

float TRingView::RawAt(int32_t i) const
{
    switch (DataType) {
    case dtByte: return static_cast<float>(Load(Raw + i));
    case dtSmallInt: return static_cast<float>(Load(reinterpret_cast<const int16_t*>(Raw) + i));
    case dtWord: return static_cast<float>(Load(reinterpret_cast<const uint16_t*>(Raw) + i));
    case dtInteger: return static_cast<float>(Load(reinterpret_cast<const int32_t*>(Raw) + i));
    default: return Load(reinterpret_cast<const float*>(Raw) + i);
    }
}

bool TRingView::ValueAt(int64_t pos, float& hi, float& lo) const
{
    if (!Holds(pos))
        return false;
    const int32_t i = IndexOf(pos);
    if (Level == 0) {
        hi = lo = RawAt(i);
    } else {
        const float rmin = Load(&Recs[i].Min), rmax = Load(&Recs[i].Max);
        hi = Swap ? rmin : rmax;
        lo = Swap ? rmax : rmin;
    }
    return true;
}

// ---- column rule -----------------------------------------------------------------

int64_t TColumnRule::LastInColumn(int64_t j, int64_t jHi, int32_t x, int32_t& next) const
{
    // The columns grow (or shrink) steadily with j, so the entries of one
    // column are one run. Inside the plot its end follows from the mapping;
    // a few exact evaluations settle the rounding.
    if (xs_ > 0 && x > left_ + 1 && x < right_ - 1) {
        const double e = std::floor((x + 0.5 - xo_) / xs_);
        if (std::fabs(e) < 4e18) {
            int64_t k = std::clamp<int64_t>(static_cast<int64_t>(e), j, jHi);
            // Step back into the column, then forward to its last entry.
            bool in = k == j;
            for (int guard = 0; !in && guard < 4; ++guard) {
                if (ColumnOf(k) == x)
                    in = true;
                else if (--k == j)
                    in = true;
            }
            for (int guard = 0; in && guard < 4; ++guard) {
                if (k == jHi)
                    return k;
                const int32_t c = ColumnOf(k + 1);
                if (c != x) {
                    next = c;
                    return k;
                }
                ++k;
            }
        }
    }
    int64_t lo = j;   // known in column x
    int64_t step = 1;
    if (std::fabs(xs_) > 0 && std::fabs(xs_) < 1)
        step = std::max<int64_t>(1, static_cast<int64_t>(0.9 / std::fabs(xs_)));
    else if (xs_ == 0)
        step = jHi - j + 1;
    int64_t hi = jHi + 1;   // first entry known outside, or past the end
    for (;;) {
        const int64_t probe = lo + step;
        if (probe > jHi)
            break;
        if (ColumnOf(probe) != x) {
            hi = probe;
            break;
        }
        lo = probe;
        step *= 2;
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (ColumnOf(mid) == x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void TColumnRule::Plan(int64_t jLo, int64_t jHi, TColumnPlan& plan) const
{
    if (plan.Fits(jLo, jHi, xs_, xo_, left_, right_))
        return;
    plan.Runs.clear();
    int32_t next = INT32_MIN;
    for (int64_t j = jLo; j <= jHi;) {
        const int32_t x = next != INT32_MIN ? next : ColumnOf(j);
        next = INT32_MIN;
        const int64_t e = LastInColumn(j, jHi, x, next);
        plan.Runs.push_back({x, e});
        j = e + 1;
    }
    plan.JLo = jLo;
    plan.JHi = jHi;
    plan.Xs = xs_;
    plan.Xo = xo_;
    plan.Left = left_;
    plan.Right = right_;
    plan.Built = true;
}

template <class T>
void TColumnRule::collectRaw(const TColumnPlan& plan, int64_t start, size_t r0, size_t r1, Column* out) const
{
    const size_t n = r1 - r0;
    std::vector<RawRun<T>> runs(n);
    ScanRuns(reinterpret_cast<const T*>(ring_.Raw), ring_.Wrap, ring_.IndexOf(start + plan.First(r0)),
             plan.Runs.data() + r0, n, plan.First(r0), runs.data());
    if constexpr (std::is_integral_v<T>) {
        const double yMin = ys_ * double(static_cast<float>(std::numeric_limits<T>::min())) + yo_;
        const double yMax = ys_ * double(static_cast<float>(std::numeric_limits<T>::max())) + yo_;
        if (std::fabs(yMin) < 2e9 && std::fabs(yMax) < 2e9) {
            RunRows(runs.data(), n, ys_, yo_, top_, bottom_, out);
            return;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const RawRun<T>& s = runs[i];
        // Rows change steadily with the value: a column's extreme rows are
        // those of its extreme values, unless a value has no row.
        Column& col = out[i];
        int32_t a, b;
        if (s.ok && RowTry(double(static_cast<float>(s.mn)), a) && RowTry(double(static_cast<float>(s.mx)), b)) {
            col.top = std::min(a, b);
            col.bottom = std::max(a, b);
            col.firstHi = col.firstLo = RowOf(double(static_cast<float>(s.first)));
        } else {
            col = collectSlow(plan.First(r0 + i), plan.Runs[r0 + i].Last, start);
        }
    }
}

void TColumnRule::CollectAll(const TColumnPlan& plan, int64_t start, std::vector<Column>& cols) const
{
    cols.resize(plan.Runs.size());
    CollectRange(plan, start, 0, plan.Runs.size(), cols.data());
}

void TColumnRule::CollectRange(const TColumnPlan& plan, int64_t start, size_t r0, size_t r1, Column* out) const
{
    r1 = std::min(r1, plan.Runs.size());
    if (r0 >= r1)
        return;
    if (ring_.Level == 0) {
        switch (ring_.DataType) {
        case dtByte: collectRaw<uint8_t>(plan, start, r0, r1, out); break;
        case dtSmallInt: collectRaw<int16_t>(plan, start, r0, r1, out); break;
        case dtWord: collectRaw<uint16_t>(plan, start, r0, r1, out); break;
        case dtInteger: collectRaw<int32_t>(plan, start, r0, r1, out); break;
        default: collectRaw<float>(plan, start, r0, r1, out); break;
        }
        return;
    }
    for (size_t r = r0; r < r1; ++r)
        out[r - r0] = Collect(plan.First(r), plan.Runs[r].Last, start);
}

TColumnRule::Column TColumnRule::collectSlow(int64_t j, int64_t e, int64_t start) const
{
    Column c{10000, -10000, 0, 0};
    for (int64_t q = j; q <= e; ++q) {
        float hi = 0, lo = 0;
        ring_.ValueAt(start + q, hi, lo);
        const int32_t yHi = RowOf(hi);
        const int32_t yLo = RowOf(lo);
        if (q == j) {
            c.firstHi = yHi;
            c.firstLo = yLo;
        }
        c.top = std::min(c.top, yHi);
        c.bottom = std::max(c.bottom, yLo);
    }
    return c;
}

TColumnRule::Column TColumnRule::Collect(int64_t j, int64_t e, int64_t start) const
{
    const int64_t n = e - j + 1;
    const int32_t idx = ring_.IndexOf(start + j);
    const int32_t n1 = static_cast<int32_t>(std::min<int64_t>(n, int64_t(ring_.Wrap) - idx));
    const int32_t n2 = static_cast<int32_t>(n - n1);
    // Rows change steadily with the value, so a column's extreme rows are
    // those of its extreme values, unless a value has no row.
    auto rowOk = [&](double v, int32_t& r) { return RowTry(v, r); };
    Column c{};
    float hi0 = 0, lo0 = 0;
    ring_.ValueAt(start + j, hi0, lo0);
    c.firstHi = RowOf(hi0);
    c.firstLo = ring_.Level == 0 ? c.firstHi : RowOf(lo0);
    if (ring_.Level == 0) {
        float mn = std::numeric_limits<float>::infinity();
        float mx = -std::numeric_limits<float>::infinity();
        bool ok = ScanRawRun(ring_.DataType, ring_.Raw, idx, n1, mn, mx);
        if (n2 > 0)
            ok = ScanRawRun(ring_.DataType, ring_.Raw, 0, n2, mn, mx) && ok;
        int32_t a, b;
        if (!ok || !rowOk(mn, a) || !rowOk(mx, b))
            return collectSlow(j, e, start);
        c.top = std::min(a, b);
        c.bottom = std::max(a, b);
    } else {
        BandScan s;
        ScanRecs(ring_.Recs + idx, n1, ring_.Swap, s);
        if (n2 > 0)
            ScanRecs(ring_.Recs, n2, ring_.Swap, s);
        int32_t a, b, p, q;
        if (!s.ok || !rowOk(s.minHi, a) || !rowOk(s.maxHi, b) || !rowOk(s.minLo, p) || !rowOk(s.maxLo, q))
            return collectSlow(j, e, start);
        c.top = std::min(a, b);
        c.bottom = std::max(p, q);
    }
    return c;
}

} // namespace kv
