#include "MathObjects/ScopeMathUnit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

#include "MathObjects/ConnObjects.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr const char* kSection = "ScpMth";

} // namespace

// ---- TScopeCalc -------------------------------------------------------------

TScopeCalc::TScopeCalc() = default;
TScopeCalc::~TScopeCalc() = default;

void TScopeCalc::AppendHistory()
{
    int32_t i = HistoryIndex + 1;
    if (i < 0 || i >= kHistorySize)
        i = 0;
    HistoryIndex = i;
    History[static_cast<size_t>(i)] = Value;
    if (HistoryCount < kHistorySize)
        ++HistoryCount;
}

bool TScopeCalc::Calculate()
{
    AppendHistory();
    return true;
}

void TScopeCalc::ClearHistory()
{
    HistoryIndex = 0;
    HistoryCount = 0;
}

float TScopeCalc::HistoryValue(int32_t k) const
{
    if (k < 0 || k >= HistoryCount || HistoryIndex < 0 || HistoryIndex >= kHistorySize)
        return 0.0f;
    int32_t i = (HistoryIndex - k) % kHistorySize;
    if (i < 0)
        i += kHistorySize;
    return History[static_cast<size_t>(i)];
}

void TScopeCalc::WriteCommon(TStream64& s) const
{
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, Name);
    WriteStringToStream64(s, Unit);
    s.WriteValue<int32_t>(Kind);
    s.WriteValue<uint8_t>(Shown ? 1 : 0);
    s.WriteValue<int32_t>(Color);
    s.WriteValue<float>(ScaleMin);
    s.WriteValue<float>(ScaleMax);
}

bool TScopeCalc::ReadCommon(TStream64& s)
{
    int32_t version = 0;
    s.ReadValue(version);
    if (version < 1)
        return false;
    ReadStringFromStream64(s, Name);
    ReadStringFromStream64(s, Unit);
    s.ReadValue(Kind);
    uint8_t shown = Shown ? 1 : 0;
    s.ReadValue(shown);
    Shown = shown != 0;
    s.ReadValue(Color);
    s.ReadValue(ScaleMin);
    s.ReadValue(ScaleMax);
    return true;
}

void TScopeCalc::SaveToStream(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    WriteCommon(s);
    WriteSectionEnd(s, kSection);
}

void TScopeCalc::LoadFromStream(TStream64& s)
{
    if (!FindSectionStart(s, kSection))
        return;
    ReadCommon(s);
    FindSectionEnd(s, kSection);
}

// ---- TScopeMathCalc ----------------------------------------------------------

namespace {

struct TTrigTimes {
    long double Pre = 0;
    long double Post = 0;
    long double Rate = 0;
};

TTrigTimes GroupTimes(const TChannelData& ch)
{
    TTrigTimes t;
    if (auto* g = dynamic_cast<TScopeChannelGroup*>(ch.Group)) {
        t.Pre = g->GetPreTrigTime();
        t.Post = g->GetPostTrigTime();
        t.Rate = g->GetSampleRate();
    }
    return t;
}

// Trunc(n x (time + pre) / span), kept within -1 .. n so that any stored
// time (also one that is not a number) gives an index.
int32_t TimeToIndex(long double time, const TTrigTimes& t, int32_t n)
{
    const long double x = static_cast<long double>(n) * (time + t.Pre) / (t.Pre + t.Post);
    if (std::isnan(x))
        return 0;
    if (x <= -1)
        return -1;
    if (x >= n)
        return n;
    return static_cast<int32_t>(std::trunc(x));
}

// Rounded to single; beyond its range an infinity, as the conversion would
// give, instead of an undefined conversion.
float SingleOf(long double x)
{
    if (x > FLT_MAX)
        return INFINITY;
    if (x < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(x);
}

// The first index of p[0..n-1] whose value passes, or n: checked 16 values
// a step, which the compiler vectorises. The edge counter of Frequency and
// Period jumps along the window with it.
template <class Pass>
[[gnu::always_inline]] inline int32_t FirstPassing(const float* p, int32_t n, Pass pass)
{
    constexpr int32_t kStep = 16;
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        bool any = false;
        for (int32_t k = 0; k < kStep; ++k)
            any |= pass(p[i + k]);
        if (any)
            break;
    }
    for (; i < n; ++i)
        if (pass(p[i]))
            return i;
    return n;
}

[[gnu::optimize("O3")]] int32_t FirstAbove(const float* p, int32_t n, float t)
{
    return FirstPassing(p, n, [t](float v) { return v > t; });
}

[[gnu::optimize("O3")]] int32_t FirstBelow(const float* p, int32_t n, float t)
{
    return FirstPassing(p, n, [t](float v) { return v < t; });
}

// Smallest and largest of p[0..n-1] folded into mn and mx, as the plain
// "v < mn" / "v > mx" loop gives them (a NaN is passed over). The compiler
// keeps such a loop scalar; SSE's minimum and maximum are that very test per
// lane.
void MinMaxOf(const float* p, int32_t n, float& mn, float& mx)
{
    float a = mn, b = mx;
    int32_t i = 0;
#ifdef __SSE2__
    if (n >= 16) {
        __m128 a0 = _mm_set1_ps(a), a1 = a0, b0 = _mm_set1_ps(b), b1 = b0;
        for (; i + 16 <= n; i += 16) {
            const __m128 v0 = _mm_loadu_ps(p + i), v1 = _mm_loadu_ps(p + i + 4);
            const __m128 v2 = _mm_loadu_ps(p + i + 8), v3 = _mm_loadu_ps(p + i + 12);
            a0 = _mm_min_ps(v0, a0);
            a1 = _mm_min_ps(v1, a1);
            b0 = _mm_max_ps(v0, b0);
            b1 = _mm_max_ps(v1, b1);
            a0 = _mm_min_ps(v2, a0);
            a1 = _mm_min_ps(v3, a1);
            b0 = _mm_max_ps(v2, b0);
            b1 = _mm_max_ps(v3, b1);
        }
        alignas(16) float lo[8], hi[8];
        _mm_store_ps(lo, a0);
        _mm_store_ps(lo + 4, a1);
        _mm_store_ps(hi, b0);
        _mm_store_ps(hi + 4, b1);
        for (int k = 0; k < 8; ++k) {
            a = lo[k] < a ? lo[k] : a;
            b = hi[k] > b ? hi[k] : b;
        }
    }
#endif
    for (; i < n; ++i) {
        const float v = p[i];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    mn = a;
    mx = b;
}

[[gnu::optimize("O3")]] int32_t FirstZero(const float* p, int32_t n)
{
    return FirstPassing(p, n, [](float v) { return v == 0.0f; });
}

// The window's extremes. The vectorised scan finds the same values as the
// loop over the values one by one, and the same bits: that loop keeps the
// first of equal values it sees, and equal values differ in their bits only
// as the two zeros do. So an extreme that is a zero takes the bits of the
// window's first zero (or stays the starting value, when that is a zero).
void WindowMinMax(const TPumpView& view, int32_t first, int32_t last, float& mn, float& mx)
{
    const float mn0 = mn, mx0 = mx;
    TChannelConnection::ForEachChunk(view, first, last, [&](const float* p, int32_t n) {
        MinMaxOf(p, n, mn, mx);
        return true;
    });
    const bool lowZero = mn == 0.0f && mn0 != 0.0f, highZero = mx == 0.0f && mx0 != 0.0f;
    if (!lowZero && !highZero)
        return;
    float zero = 0.0f;
    TChannelConnection::ForEachChunk(view, first, last, [&](const float* p, int32_t n) {
        const int32_t k = FirstZero(p, n);
        if (k == n)
            return true;
        zero = p[k];
        return false;
    });
    if (lowZero)
        mn = zero;
    if (highZero)
        mx = zero;
}

} // namespace

TScopeMathCalc::TScopeMathCalc()
{
    HistoryIndex = kHistorySize - 1;  // the first value lands at 0
    HistoryCount = 0;
    Kind = mkFrequency;
    ItemType = 1;
}

TScopeMathCalc::~TScopeMathCalc() = default;

std::string TScopeMathCalc::KindName(int32_t kind)
{
    static const char* const kNames[] = {"Min", "Max", "Peak-peak", "Ave", "RMS",
                                         "Cross. time", "Frequency", "Period", "Raise time"};
    return kind >= 0 && kind <= mkRaiseTime ? kNames[kind] : "";
}

void TScopeMathCalc::SetChannel(TChannelData* Ch)
{
    Connection.reset();
    auto c = std::make_unique<TChannelConnection>();
    c->Mode = cmNewest;
    Channel = Ch;
    Connection = std::move(c);
    Connection->Connect(Ch);
    Prepare();
}

bool TScopeMathCalc::Prepare()
{
    Value = 0.0f;
    if (Channel == nullptr || !Connection)
        return true;
    const TTrigTimes t = GroupTimes(*Channel);
    const long double samples = (t.Post + t.Pre) * t.Rate / 1000.0L;
    int32_t n = 0;
    if (std::isfinite(samples) && samples > 0)
        n = static_cast<int32_t>(std::min<long double>(std::nearbyint(samples), INT32_MAX));
    Connection->SetPumpCount(n);
    Connection->StartDataPump();
    Connection->Reset();
    return true;
}

bool TScopeMathCalc::Calculate()
{
    if (Channel == nullptr || !Connection)
        return false;
    Value = 0.0f;
    const TTrigTimes t = GroupTimes(*Channel);
    const TPumpView view = Connection->View();
    const int32_t n = view.Count;
    const long double span = t.Pre + t.Post;
    if (n <= 0 || !(span > 0))
        return false;

    // One sample before the start time up to the end time; at least two
    // samples, all inside the record.
    int32_t first = std::clamp(TimeToIndex(StartTime, t, n) - 1, 0, n - 1);
    int32_t last = std::clamp(TimeToIndex(EndTime, t, n), 0, n - 1);
    if (first >= last) {
        last = first + 1;
        if (last > n - 1) {
            last = n - 1;
            first = std::max(n - 2, 0);
        }
    }

    using Conn = TChannelConnection;
    switch (Kind) {
    case mkMin:
    case mkMax:
    case mkPeakPeak: {
        float mn = INFINITY, mx = -INFINITY;
        WindowMinMax(view, first, last, mn, mx);
        Value = Kind == mkMin ? mn : (Kind == mkMax ? mx : mx - mn);
        break;
    }
    case mkAve:
    case mkRms: {
        // Sums in double, so that long windows keep their precision; one
        // value after the other, in the window's order, so that the sum is
        // rounded the same way on every run.
        const double count = static_cast<double>(last - first + 1);
        double sum = 0;
        if (Kind == mkAve) {
            Conn::ForEachChunk(view, first, last, [&](const float* p, int32_t pieceLen) {
                for (int32_t k = 0; k < pieceLen; ++k)
                    sum += p[k];
                return true;
            });
            Value = static_cast<float>(sum / count);
        } else {
            Conn::ForEachChunk(view, first, last, [&](const float* p, int32_t pieceLen) {
                for (int32_t k = 0; k < pieceLen; ++k)
                    sum += static_cast<double>(p[k]) * p[k];
                return true;
            });
            Value = static_cast<float>(std::sqrt(sum / count));
        }
        break;
    }
    case mkCrossTime: {
        int32_t idx = 0;
        int32_t i = first;
        float prev = 0.0f;
        const float level = Level;
        const bool rising = Direction == 0;
        Conn::ForEachChunk(view, first, last, [&](const float* p, int32_t pieceLen) {
            for (int32_t k = 0; k < pieceLen; ++k, ++i) {
                const float v = p[k];
                if (i > first) {
                    const bool hit = rising ? (prev < level && v >= level) : (prev > level && v <= level);
                    if (hit) {
                        idx = i;
                        return false;
                    }
                }
                prev = v;
            }
            return true;
        });
        Value = SingleOf(static_cast<long double>(idx) / n * span - t.Pre);
        break;
    }
    case mkFrequency:
    case mkPeriod: {
        float mn = INFINITY, mx = -INFINITY;
        float start = 0.0f;
        Conn::ForEachChunk(view, first, first, [&](const float* p, int32_t) {
            start = p[0];
            return false;
        });
        WindowMinMax(view, first, last, mn, mx);
        const float mid = (mn + mx) / 2;
        const float upper = (mid + mx) / 2;
        const float lower = (mid + mn) / 2;
        int state = start >= mid ? 2 : 0;
        const bool startHigh = state == 2;
        int32_t count = -1, firstEdge = -1, lastEdge = 0;
        int32_t at = first;   // window index of the piece's first value
        auto edge = [&](int32_t i) {
            if (firstEdge == -1)
                firstEdge = i;
            lastEdge = i;
            ++count;
        };
        Conn::ForEachChunk(view, first, last, [&](const float* p, int32_t pieceLen) {
            int32_t k = 0;
            while (k < pieceLen) {
                // Until the test of the present state passes, no test
                // passes: jump to the value where it does.
                switch (state) {
                case 0: k += FirstAbove(p + k, pieceLen - k, mid); break;
                case 1: k += FirstAbove(p + k, pieceLen - k, upper); break;
                case 2: k += FirstBelow(p + k, pieceLen - k, mid); break;
                default: k += FirstBelow(p + k, pieceLen - k, lower); break;
                }
                if (k >= pieceLen)
                    break;
                // There the four tests in their order, as for every value.
                const float v = p[k];
                if (state == 0 && v > mid) {
                    if (!startHigh)
                        edge(at + k);
                    state = 1;
                }
                if (state == 1 && v > upper)
                    state = 2;
                if (state == 2 && v < mid) {
                    if (startHigh)
                        edge(at + k);
                    state = 3;
                }
                if (state == 3 && v < lower)
                    state = 0;
                ++k;
            }
            at += pieceLen;
            return true;
        });
        if (count > 0) {
            const long double period = static_cast<long double>(lastEdge - firstEdge) / count / n * span;
            Value = SingleOf(Kind == mkPeriod ? period : 1.0L / period);
        }
        break;
    }
    default:  // "Raise time" and unknown kinds compute nothing
        break;
    }
    Connection->Advance();
    AppendHistory();
    return true;
}

std::string TScopeMathCalc::GetName() const
{
    if (Name != "AutoName")
        return Name;
    if (Channel == nullptr)
        return "";
    return Channel->Name + " " + KindName(Kind);
}

std::string TScopeMathCalc::GetUnit() const
{
    if (Unit != "AutoUnit")
        return Unit;
    if (Kind == mkCrossTime || Kind == mkPeriod)
        return "ms";
    if (Kind == mkFrequency)
        return "kHz";
    return Channel ? Channel->Unit : "";
}

bool TScopeMathCalc::IsValid() const
{
    return Channel != nullptr && Channel->Used != 0;
}

void TScopeMathCalc::SaveToStream(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    WriteCommon(s);
    s.WriteValue<int32_t>(1);
    TChannelID id;
    if (Channel != nullptr)
        id = Channel->ID;
    WriteWordsToStream64(&s, id);
    s.WriteValue<uint8_t>(Direction);
    s.WriteValue<float>(StartTime);
    s.WriteValue<float>(EndTime);
    s.WriteValue<float>(Level);
    WriteSectionEnd(s, kSection);
}

void TScopeMathCalc::LoadFromStream(TStream64& s)
{
    if (!FindSectionStart(s, kSection))
        return;
    ReadCommon(s);
    int32_t version = 0;
    if (s.ReadValue(version) == 4 && version >= 1) {
        ReadWordsFromStream64(&s, ChannelId);
        s.ReadValue(Direction);
        s.ReadValue(StartTime);
        s.ReadValue(EndTime);
        s.ReadValue(Level);
    }
    FindSectionEnd(s, kSection);
}

// ---- TScopeFormulaCalc --------------------------------------------------------

TScopeFormulaCalc::TScopeFormulaCalc()
{
    Kind = 1;
    Unit.assign(1, '-');  // (a plain assignment trips a false -Wrestrict in g++ 12)
    ItemType = 2;
    Calc.OnFindVariable = [this](TFormulaVar& entry, const std::string& name) {
        FormulaFindVariable(entry, name);
    };
}

const TScopeCalc* TScopeFormulaCalc::FindItem(int32_t id) const
{
    if (AllItems == nullptr)
        return nullptr;
    for (const auto& item : *AllItems)
        if (item && item->Id == id)
            return item.get();
    return nullptr;
}

void TScopeFormulaCalc::FormulaFindVariable(TFormulaVar& entry, const std::string& name)
{
    if (name.size() < 2 || name[0] != '\'' || AllItems == nullptr)
        return;
    const std::string inner = name.substr(1, name.size() - 2);
    for (const auto& item : *AllItems) {
        if (item && item->GetName() == inner) {
            entry.Id = item->Id;
            Inputs.push_back(item->Id);
            return;
        }
    }
}

bool TScopeFormulaCalc::Prepare()
{
    Value = 0.0f;
    Inputs.clear();
    Compiled = false;
    Compiled = Calc.Compile(Formula);
    return Compiled;
}

bool TScopeFormulaCalc::Calculate()
{
    Value = 0.0f;
    if (!Compiled)
        return false;
    float result = 0.0f;
    try {
        if (Inputs.size() != Calc.VarPlaces.size())
            return false;
        for (size_t k = 0; k < Inputs.size(); ++k) {
            // A channel removed since compiling is never read.
            const TScopeCalc* input = FindItem(Inputs[k]);
            if (input == nullptr)
                return false;
            *Calc.VarPlaces[k] = input->Value;
        }
        const long double r = Calc.Calculate();
        // Storing into single precision traps like any overflow.
        if (!(std::fabs(r) <= static_cast<long double>(FLT_MAX)))
            return false;
        result = static_cast<float>(r);
    } catch (const Exception&) {
        return false;
    }
    Value = result;
    AppendHistory();
    return true;
}

std::string TScopeFormulaCalc::GetName() const
{
    std::string s = Name == "AutoName" ? Formula : Name;
    for (char& c : s)
        if (c == '\'')
            c = '"';
    return s;
}

void TScopeFormulaCalc::SaveToStream(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    WriteCommon(s);
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, Formula);
    WriteSectionEnd(s, kSection);
}

void TScopeFormulaCalc::LoadFromStream(TStream64& s)
{
    if (!FindSectionStart(s, kSection))
        return;
    ReadCommon(s);
    int32_t version = 0;
    if (s.ReadValue(version) == 4 && version < 2)
        ReadStringFromStream64(s, Formula);
    FindSectionEnd(s, kSection);
}

} // namespace kv
