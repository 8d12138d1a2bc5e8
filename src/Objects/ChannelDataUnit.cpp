#include "Objects/ChannelDataUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "modules/records/DaqModuleTypes.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

template <class T> T LoadAt(const uint8_t* raw, int32_t i)
{
    T* p = reinterpret_cast<T*>(const_cast<uint8_t*>(raw)) + i;
    return std::atomic_ref<T>(*p).load(kRelaxed);
}

template <class T> void StoreAt(uint8_t* raw, int32_t i, T v)
{
    std::atomic_ref<T>(*(reinterpret_cast<T*>(raw) + i)).store(v, kRelaxed);
}

// Samples k .. k+n-1 of in (sizeof(T) bytes each) to ring positions p .. p+n-1.
// The samples go in with plain stores, whole samples each (the loop is kept
// a loop of samples, never a byte copy), which the compiler vectorises:
// atomic stores cannot be. Readers see them only once IncDBPos/PutSamples
// has published the position with release ordering; a reader that the
// writer laps reads each sample old or new, as aligned samples never tear
// in a wider store. The thread sanitizer is told that this race is
// intended.
template <class T>
[[gnu::optimize("O3", "no-tree-loop-distribute-patterns"), gnu::no_sanitize("thread")]] void StoreRun(
    uint8_t* raw, int32_t p, const uint8_t* in, int32_t k, int32_t n)
{
    T* dst = reinterpret_cast<T*>(raw) + p;
    const uint8_t* src = in + sizeof(T) * size_t(k);
    for (int32_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, src + sizeof(T) * size_t(i), sizeof(T));
        dst[i] = v;
    }
}

float LoadFloat(const float& f)
{
    return std::atomic_ref<float>(const_cast<float&>(f)).load(kRelaxed);
}

void StoreFloat(float& f, float v)
{
    std::atomic_ref<float>(f).store(v, kRelaxed);
}

TReducedRecord LoadRecord(const TReducedRecord& r)
{
    return {LoadFloat(r.Min), LoadFloat(r.Max), LoadFloat(r.Mean), LoadFloat(r.Rms)};
}

void StoreRecord(TReducedRecord& dst, const TReducedRecord& r)
{
    StoreFloat(dst.Min, r.Min);
    StoreFloat(dst.Max, r.Max);
    StoreFloat(dst.Mean, r.Mean);
    StoreFloat(dst.Rms, r.Rms);
}

// A ring's new length must fit the part of the buffer it lies in.
void CheckRingFit(const char* ring, int32_t n, int32_t fit, const char* unit)
{
    if (n < 0 || n > fit)
        throw ERangeError(Format("%s length %d outside the channel's buffer (%d %s)", {ring, n, fit, unit}));
}

// A ring made shorter than its positions reach starts over at 0, keeping
// as many entries as still fit (read is null for a ring nobody reads back).
void FitPositions(int32_t n, std::atomic<int32_t>& write, std::atomic<int32_t>& count, int32_t* read)
{
    if (write.load(kRelaxed) >= std::max(n, 1) || count.load(kRelaxed) > n || (read && *read >= std::max(n, 1))) {
        write.store(0, kRelease);
        count.store(std::min(count.load(kRelaxed), n), kRelease);
        if (read)
            *read = 0;
    }
}


template <class T> T ClampTo(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        if (std::isnan(v))
            return 0;
        const double r = std::nearbyint(v);
        if (r <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (r >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

// A run of 16-bit samples copied out of the ring, for a reader on another
// thread (the live-data server), into memory of any alignment. The run lies
// behind a write position read with acquire ordering, so its samples are
// published to the reader; only samples that the writer laps during the
// copy are read while being written (a client a whole ring behind), and
// such a sample may come out mixed from its old and new bytes: it is being
// overwritten, and the client's blocks are a lapped client's anyway.
// Atomic loads cannot be vectorised, so the run is read plainly and the
// thread sanitizer told that this race is intended: there the copy is a
// loop of its own (a call of memcpy would be checked all the same),
// elsewhere the system's memcpy, the fastest copy there is.
[[gnu::optimize("O3", "no-tree-loop-distribute-patterns"), gnu::no_sanitize("thread")]] void CopyRingWords(
    const uint16_t* from, size_t n, char* to)
{
#if defined(__SANITIZE_THREAD__)
    for (size_t i = 0; i < n; ++i) {
        const uint16_t w = from[i];
        std::memcpy(to + 2 * i, &w, 2);
    }
#else
    std::memcpy(to, from, n * 2);
#endif
}

// A tag unique to each running thread.
const void* ThisThreadTag()
{
    static thread_local char tag;
    return &tag;
}

// Folds i into 0 .. n-1 for any i; 0 for an empty ring.
int32_t Fold(int64_t i, int32_t n)
{
    if (n <= 0)
        return 0;
    int64_t r = i % n;
    if (r < 0)
        r += n;
    return static_cast<int32_t>(r);
}

// ---- block statistics --------------------------------------------------------
// Integer samples of 8 and 16 bits are summed exactly in 64-bit integers, the
// wider and floating-point types in double; the results are rounded to single
// only when they are stored.
struct TBlockStats {
    double Min = 0.0;
    double Max = 0.0;
    double Mean = 0.0;
    double Rms = 0.0;
    double Deviation = 0.0;
};

// The samples after the last whole step, one by one.
template <class T, bool Squares>
inline void ScanRest(const T* p, int32_t i, int32_t n, T& a, T& b, int64_t& s, int64_t& q)
{
    for (; i < n; ++i) {
        const T x = p[i];
        a = x < a ? x : a;
        b = x > b ? x : b;
        s += x;
        if constexpr (Squares)
            q += int64_t(x) * x;
    }
}

// The ring writer's own thread reads its samples with plain loads, which the
// compiler vectorises (fixed-size chunks); any other thread reads each sample
// atomically, since the writer may be overwriting the oldest ones. Squares
// are summed only when asked for.
template <class T, bool Squares>
void ScanOwn(const uint8_t* raw, int32_t from, int32_t n, T& mn, T& mx, int64_t& sum, int64_t& sq)
{
    constexpr int32_t kChunk = 128;
    const T* p = reinterpret_cast<const T*>(raw) + from;
    T a = mn, b = mx;
    int64_t s = 0, q = 0;
    int32_t i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        int32_t cs = 0;
        int64_t cq = 0;
        for (int32_t k = 0; k < kChunk; ++k) {
            const T x = p[i + k];
            a = x < a ? x : a;
            b = x > b ? x : b;
            cs += x;
            if constexpr (Squares)
                cq += int64_t(x) * int64_t(x);
        }
        s += cs;
        q += cq;
    }
    ScanRest<T, Squares>(p, i, n, a, b, s, q);
    mn = a;
    mx = b;
    sum += s;
    sq += q;
}

#ifdef __SSE2__
// The card's own type, 16 samples a step with SSE2 (every x86-64): minimum
// and maximum directly, sums of neighbour pairs through a multiply-add with
// ones in 32-bit lanes (emptied into 64 bits before they can overflow), and
// the squares of pairs through a multiply-add of the samples with
// themselves, read as unsigned (two squares of -32768 make 2^31) and
// widened to 64 bits at once. Exact, like the plain loop.
template <bool Squares>
void ScanOwnI16(const int16_t* p, int32_t n, int16_t& mn, int16_t& mx, int64_t& sum, int64_t& sq)
{
    // 32-bit pair sums lie within +-65536; this many steps of two vectors
    // stay below 2^31.
    constexpr int32_t kFlushSteps = 8192;
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i vmn = _mm_set1_epi16(mn), vmx = _mm_set1_epi16(mx);
    __m128i q0 = zero, q1 = zero;
    int64_t s = 0;
    int32_t i = 0;
    while (i + 16 <= n) {
        __m128i s32 = zero;
        const int32_t end = i + std::min((n - i) / 16, kFlushSteps) * 16;
        for (; i < end; i += 16) {
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
            vmn = _mm_min_epi16(vmn, _mm_min_epi16(x0, x1));
            vmx = _mm_max_epi16(vmx, _mm_max_epi16(x0, x1));
            s32 = _mm_add_epi32(s32, _mm_add_epi32(_mm_madd_epi16(x0, ones), _mm_madd_epi16(x1, ones)));
            if constexpr (Squares) {
                const __m128i w0 = _mm_madd_epi16(x0, x0);
                const __m128i w1 = _mm_madd_epi16(x1, x1);
                q0 = _mm_add_epi64(q0, _mm_add_epi64(_mm_unpacklo_epi32(w0, zero), _mm_unpackhi_epi32(w0, zero)));
                q1 = _mm_add_epi64(q1, _mm_add_epi64(_mm_unpacklo_epi32(w1, zero), _mm_unpackhi_epi32(w1, zero)));
            }
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), s32);
        s += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
    alignas(16) int16_t lo[8], hi[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lo), vmn);
    _mm_store_si128(reinterpret_cast<__m128i*>(hi), vmx);
    int16_t a = lo[0], b = hi[0];
    for (int k = 1; k < 8; ++k) {
        a = lo[k] < a ? lo[k] : a;
        b = hi[k] > b ? hi[k] : b;
    }
    alignas(16) int64_t w[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_add_epi64(q0, q1));
    int64_t q = w[0] + w[1];
    ScanRest<int16_t, Squares>(p, i, n, a, b, s, q);
    mn = a;
    mx = b;
    sum += s;
    sq += q;
}

template <> void ScanOwn<int16_t, true>(const uint8_t* raw, int32_t from, int32_t n, int16_t& mn, int16_t& mx,
                                        int64_t& sum, int64_t& sq)
{
    ScanOwnI16<true>(reinterpret_cast<const int16_t*>(raw) + from, n, mn, mx, sum, sq);
}

template <> void ScanOwn<int16_t, false>(const uint8_t* raw, int32_t from, int32_t n, int16_t& mn, int16_t& mx,
                                         int64_t& sum, int64_t& sq)
{
    ScanOwnI16<false>(reinterpret_cast<const int16_t*>(raw) + from, n, mn, mx, sum, sq);
}
#endif

template <class T>
void ScanShared(const uint8_t* raw, int32_t from, int32_t n, T& mn, T& mx, int64_t& sum, int64_t& sq)
{
    T a = mn, b = mx;
    int64_t s = 0, q = 0;
    for (int32_t i = 0; i < n; ++i) {
        const T x = LoadAt<T>(raw, from + i);
        a = x < a ? x : a;
        b = x > b ? x : b;
        s += x;
        q += int64_t(x) * x;
    }
    mn = a;
    mx = b;
    sum += s;
    sq += q;
}

template <class T>
TBlockStats StatsSmallInt(const uint8_t* raw, int32_t start, int32_t b, int32_t ring, bool own, bool withRms)
{
    T mn = LoadAt<T>(raw, start), mx = mn;
    int64_t sum = 0, sq = 0;
    const int32_t first = std::min(b, ring - start);
    const auto scan = !own ? ScanShared<T> : withRms ? ScanOwn<T, true> : ScanOwn<T, false>;
    scan(raw, start, first, mn, mx, sum, sq);
    if (first < b)
        scan(raw, 0, b - first, mn, mx, sum, sq);
    TBlockStats s;
    s.Min = mn;
    s.Max = mx;
    s.Mean = double(sum) / b;
    s.Rms = std::sqrt(double(sq) / b);
    // n * sum(x^2) - (sum x)^2 is exact in 128 bits.
    const __int128 var = __int128(b) * sq - __int128(sum) * sum;
    s.Deviation = std::sqrt(std::max(0.0, double(var) / (double(b) * double(b))));
    return s;
}

template <class T>
TBlockStats StatsWide(const uint8_t* raw, int32_t start, int32_t b, int32_t ring, bool withRms)
{
    auto at = [&](int32_t k) {
        int32_t i = start + k;
        if (i >= ring)
            i -= ring;
        return static_cast<double>(LoadAt<T>(raw, i));
    };
    TBlockStats s;
    double mn = at(0), mx = mn, sum = 0.0;
    for (int32_t k = 0; k < b; ++k) {
        const double x = at(k);
        if (x < mn)
            mn = x;
        if (x > mx)
            mx = x;
        sum += x;
    }
    s.Min = mn;
    s.Max = mx;
    s.Mean = sum / b;
    if (withRms) {
        double sq = 0.0, dev = 0.0;
        for (int32_t k = 0; k < b; ++k) {
            const double x = at(k);
            sq += x * x;
            dev += (x - s.Mean) * (x - s.Mean);
        }
        s.Rms = std::sqrt(sq / b);
        s.Deviation = std::sqrt(dev / b);
    }
    return s;
}

} // namespace

int32_t BytesOfType(uint8_t type)
{
    switch (type) {
    case dtByte: return 1;
    case dtSmallInt:
    case dtWord: return 2;
    case dtInteger:
    case dtSingle: return 4;
    default: return 0;
    }
}

// ---- chains ------------------------------------------------------------------

TVQModuleChain::TVQModuleChain(TChannelData* owner) : TInputChain(owner)
{
    Kind = 1;
    Module = std::make_unique<TVoskModule>(this);
}

TVQModuleChain::~TVQModuleChain() = default;

void TVQModuleChain::ReadSettings(TStream64& s)
{
    Guarded("ModuleChain.ReadSettings", [&] { ReadRecord(s); });
}

void TVQModuleChain::WriteSettings(TStream64& s)
{
    Guarded("VQModuleChain.WriteSettings", [&] { WriteRecord(s); });
}

void TVQModuleChain::ReadRecord(TStream64& s)
{
    if (!FindSectionStart(s, "InpCha"))
        throw EReadError("Module chain record missing in channel record");
    int32_t version = 0;
    s.ReadValue(version);   // carried, not interpreted
    Module->ReadToStrem(s);
    if (!FindSectionEnd(s, "InpCha"))
        throw EReadError("Module chain record truncated");
}

void TVQModuleChain::WriteRecord(TStream64& s)
{
    s.WriteValue<int32_t>(7);
    WriteSectionStart(s, "InpCha");
    s.WriteValue<int32_t>(1);
    Module->WriteToStream(s);
    s.WriteValue<int32_t>(7);
    WriteSectionEnd(s, "InpCha");
}

// ---- channel -----------------------------------------------------------------

TChannelData::TChannelData() : Chain(std::make_unique<TVQModuleChain>(this)) {}

TChannelData::~TChannelData()
{
    Buffer = nullptr;   // the buffer stays in the pool
}

void TChannelData::clearPositions()
{
    DBPos.store(0, kRelease);
    ValidCount.store(0, kRelease);
    SampleCounter.store(0, kRelease);
    BlockReadPos = 0;
    InfoReadPos = 0;
    InfoWrite.store(0, kRelease);
    InfoCount.store(0, kRelease);
    ReducedWrite.store(0, kRelease);
    ReducedCount.store(0, kRelease);
}

void TChannelData::Clear()
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    clearPositions();
    AbsMin = std::numeric_limits<float>::infinity();
    AbsMax = -std::numeric_limits<float>::infinity();
    ClearedValue1 = 0.0f;
    ClearedValue2 = 0.0f;
}

void TChannelData::ReserveMem(TBuffer* buffer)
{
    WithLogName("ChannelData.ReserveMem", [&] {
        KV_ASSERT(buffer != nullptr);
        std::lock_guard<std::mutex> lock(infoMutex_);
        Buffer = buffer;
        RingLength = BytesPerSample > 0 ? buffer->Bytes / BytesPerSample : 0;
        InfoCapacity = std::min<int32_t>(buffer->InfoLength, int32_t(buffer->Info.size()));
        ReducedCapacity = std::min<int32_t>(buffer->ReducedLength, int32_t(buffer->Reduced.size()));
        if (DBPos.load(kRelaxed) >= std::max(RingLength, 1) || ValidCount.load(kRelaxed) > RingLength ||
            BlockReadPos >= std::max(RingLength, 1) || InfoWrite.load(kRelaxed) >= std::max(InfoCapacity, 1) ||
            InfoCount.load(kRelaxed) > InfoCapacity || InfoReadPos >= std::max(InfoCapacity, 1) ||
            ReducedWrite.load(kRelaxed) >= std::max(ReducedCapacity, 1) ||
            ReducedCount.load(kRelaxed) > ReducedCapacity)
            clearPositions();
    });
}

void TChannelData::SetDataType(uint8_t type)
{
    const int32_t bytes = BytesOfType(type);
    if (bytes == 0)
        throw EConvertError(Format("Invalid sample data type %d", {int(type)}));
    if (type == DataType && bytes == BytesPerSample)
        return;
    std::lock_guard<std::mutex> lock(infoMutex_);
    DataType = type;
    if (bytes != BytesPerSample) {
        BytesPerSample = bytes;
        // The ring must stay inside its block in the new sample size.
        const int32_t fit = Buffer ? Buffer->Bytes / bytes : 0;
        if (RingLength > fit) {
            RingLength = fit;
            clearPositions();
        }
    }
}

void TChannelData::SetRingLength(int32_t n)
{
    CheckRingFit("Ring", n, Buffer && BytesPerSample > 0 ? Buffer->Bytes / BytesPerSample : 0, "samples");
    std::lock_guard<std::mutex> lock(infoMutex_);
    RingLength = n;
    FitPositions(n, DBPos, ValidCount, &BlockReadPos);
}

void TChannelData::SetInfoCapacity(int32_t n)
{
    CheckRingFit("Info ring", n, Buffer ? int32_t(Buffer->Info.size()) : 0, "records");
    std::lock_guard<std::mutex> lock(infoMutex_);
    InfoCapacity = n;
    FitPositions(n, InfoWrite, InfoCount, &InfoReadPos);
}

void TChannelData::SetReducedCapacity(int32_t n)
{
    CheckRingFit("Reduced ring", n, Buffer ? int32_t(Buffer->Reduced.size()) : 0, "records");
    std::lock_guard<std::mutex> lock(infoMutex_);
    ReducedCapacity = n;
    FitPositions(n, ReducedWrite, ReducedCount, nullptr);
}

void TChannelData::IncDBPos()
{
    // DBPos is published first: a reader that sees the new ValidCount or
    // SampleCounter also sees the sample behind DBPos.
    writer_.store(ThisThreadTag(), kRelaxed);
    const int32_t reach = DBPos.load(kRelaxed) + 1;
    DBPos.store(reach >= RingLength ? 0 : reach, kRelease);
    SampleCounter.store(SampleCounter.load(kRelaxed) + 1, kRelease);
    if (reach > ValidCount.load(kRelaxed))
        ValidCount.store(std::min(reach, RingLength), kRelease);
}

void TChannelData::PutWords(const int16_t* src, int32_t count)
{
    if (DataType == dtSmallInt) {
        PutSamples(src, count);
        return;
    }
    for (int32_t s = 0; s < count; ++s) {
        SetSampleValue(DBPos.load(), src[s]);
        IncDBPos();
    }
}

void TChannelData::PutSamples(const void* src, int32_t count)
{
    if (count <= 0 || RingLength <= 0 || !Buffer || !Buffer->RawBlock)
        return;
    writer_.store(ThisThreadTag(), kRelaxed);
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* raw = Buffer->RawBlock;
    if (DBPos.load(kRelaxed) < 0 || DBPos.load(kRelaxed) >= RingLength)
        DBPos.store(0, kRelease);
    int32_t p = DBPos.load(kRelaxed);
    // In runs up to the ring's end, one loop per sample size: the type test
    // and the wrap test stay out of the per-sample loop.
    for (int32_t k = 0; k < count;) {
        const int32_t n = std::min(count - k, RingLength - p);
        switch (BytesPerSample) {
        case 1: StoreRun<uint8_t>(raw, p, in, k, n); break;
        case 2: StoreRun<uint16_t>(raw, p, in, k, n); break;
        default: StoreRun<uint32_t>(raw, p, in, k, n); break;
        }
        k += n;
        p += n;
        if (p >= RingLength)
            p = 0;
    }
    const int64_t reach = int64_t(DBPos.load(kRelaxed)) + count;
    DBPos.store(p, kRelease);
    SampleCounter.store(SampleCounter.load(kRelaxed) + count, kRelease);
    if (reach > ValidCount.load(kRelaxed))
        ValidCount.store(int32_t(std::min<int64_t>(reach, RingLength)), kRelease);
}

void TChannelData::SetSampleValue(int32_t i, double value)
{
    KV_ASSERT(i >= 0 && i < RingLength && Buffer && Buffer->RawBlock);
    writer_.store(ThisThreadTag(), kRelaxed);
    uint8_t* raw = Buffer->RawBlock;
    switch (DataType) {
    case dtByte: StoreAt<uint8_t>(raw, i, ClampTo<uint8_t>(value)); break;
    case dtSmallInt: StoreAt<int16_t>(raw, i, ClampTo<int16_t>(value)); break;
    case dtWord: StoreAt<uint16_t>(raw, i, ClampTo<uint16_t>(value)); break;
    case dtInteger: StoreAt<int32_t>(raw, i, ClampTo<int32_t>(value)); break;
    case dtSingle: StoreAt<float>(raw, i, ClampTo<float>(value)); break;
    default: throw Exception("Wrong parameter");
    }
}

float TChannelData::GetSampleValue(int32_t i) const
{
    KV_ASSERT(i >= 0 && i < RingLength && Buffer && Buffer->RawBlock);
    const uint8_t* raw = Buffer->RawBlock;
    switch (DataType) {
    case dtByte: return LoadAt<uint8_t>(raw, i);
    case dtSmallInt: return LoadAt<int16_t>(raw, i);
    case dtWord: return LoadAt<uint16_t>(raw, i);
    case dtInteger: return static_cast<float>(LoadAt<int32_t>(raw, i));
    case dtSingle: return LoadAt<float>(raw, i);
    default: throw Exception("Wrong parameter");
    }
}

void TChannelData::GetRawWords(int32_t from, int32_t count, int16_t* out) const
{
    GetRawWordBytes(from, count, reinterpret_cast<char*>(out));
}

void TChannelData::GetRawWordBytes(int32_t from, int32_t count, char* out) const
{
    if (count <= 0) return;
    KV_ASSERT(from >= 0 && from + count <= RingLength && Buffer && Buffer->RawBlock);
    const uint8_t* raw = Buffer->RawBlock;
    if (DataType == dtSmallInt) {
        // The samples themselves, in one copy.
        CopyRingWords(reinterpret_cast<const uint16_t*>(raw) + from, size_t(count), out);
        return;
    }
    auto run = [&](auto pick) {
        for (int32_t i = 0; i < count; ++i) {
            const int16_t w = pick(from + i);
            std::memcpy(out + size_t(i) * 2, &w, 2);
        }
    };
    switch (DataType) {
    case dtByte: run([&](int32_t i) { return int16_t(LoadAt<uint8_t>(raw, i)); }); break;
    case dtWord: run([&](int32_t i) { return ClampTo<int16_t>(LoadAt<uint16_t>(raw, i)); }); break;
    case dtInteger: run([&](int32_t i) { return ClampTo<int16_t>(LoadAt<int32_t>(raw, i)); }); break;
    case dtSingle: run([&](int32_t i) { return ClampTo<int16_t>(LoadAt<float>(raw, i)); }); break;
    default: throw Exception("Wrong parameter");
    }
}

int16_t TChannelData::GetRawWord(int32_t i) const
{
    KV_ASSERT(i >= 0 && i < RingLength && Buffer && Buffer->RawBlock);
    const uint8_t* raw = Buffer->RawBlock;
    switch (DataType) {
    case dtByte: return LoadAt<uint8_t>(raw, i);
    case dtSmallInt: return LoadAt<int16_t>(raw, i);
    case dtWord: return ClampTo<int16_t>(LoadAt<uint16_t>(raw, i));
    case dtInteger: return ClampTo<int16_t>(LoadAt<int32_t>(raw, i));
    case dtSingle: return ClampTo<int16_t>(LoadAt<float>(raw, i));
    default: throw Exception("Wrong parameter");
    }
}

TReducedRecord TChannelData::GetInfoRecord(int32_t i) const
{
    KV_ASSERT(Buffer && i >= 0 && size_t(i) < Buffer->Info.size());
    return LoadRecord(Buffer->Info[size_t(i)]);
}

TReducedRecord TChannelData::GetReducedRecord(int32_t i) const
{
    KV_ASSERT(Buffer && i >= 0 && size_t(i) < Buffer->Reduced.size());
    return LoadRecord(Buffer->Reduced[size_t(i)]);
}

void TChannelData::SetInfoRecord(int32_t i, const TReducedRecord& r)
{
    KV_ASSERT(Buffer && i >= 0 && size_t(i) < Buffer->Info.size());
    StoreRecord(Buffer->Info[size_t(i)], r);
}

// ---- conversions -------------------------------------------------------------

double TChannelData::moduleAmpl() const
{
    return Chain->Module->ModuleAmpl();
}

double TChannelData::moduleOffset() const
{
    return Chain->Module->ModuleOffset();
}

namespace {
double CountsBelowFullScale(int32_t fullScale)
{
    if (fullScale == 1)
        throw EZeroDivide("Floating point division by zero");
    return double(fullScale) - 1.0;
}

double Divide(double a, double b)
{
    if (b == 0.0)
        throw EZeroDivide("Floating point division by zero");
    return a / b;
}
} // namespace

float TChannelData::valueOf(double x, double a, double m) const
{
    const double u = Divide((x / CountsBelowFullScale(FullScale) - RawZero) * 10.0, RangeDivisor);
    return static_cast<float>((a * (u - Offset) - m) * Scale);
}

float TChannelData::amplitudeOf(double x, double a) const
{
    return static_cast<float>(a * Scale * x / CountsBelowFullScale(FullScale) * 10.0);
}

float TChannelData::RawToValue(double x) const
{
    return valueOf(x, moduleAmpl(), moduleOffset());
}

float TChannelData::RawToAmplitude(double x) const
{
    return amplitudeOf(x, moduleAmpl());
}

float TChannelData::ValueToRaw(double v) const
{
    const double a = moduleAmpl(), m = moduleOffset();
    return static_cast<float>((Divide(m + Divide(v, Scale), a) + Offset) * RangeDivisor + RawZero * 10.0);
}

float TChannelData::GetRangeLimit(int which) const
{
    if (which != 0 && which != 1)
        return 0.0f;
    const double s = Scale >= 0 ? 1.0 : -1.0;
    const double k = which == 0 ? s / 2.0 : -s / 2.0;
    const double a = moduleAmpl(), m = moduleOffset();
    return static_cast<float>((a * (Divide((k - RawZero) * 10.0, RangeDivisor) - Offset) - m) * Scale);
}

float TChannelData::GetInfoMeanVolts() const
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    return static_cast<float>(RawMean / CountsBelowFullScale(FullScale) * 10.0);
}

float TChannelData::GetInfoMaxVolts() const
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    return static_cast<float>(RawMax / CountsBelowFullScale(FullScale) * 10.0);
}

float TChannelData::GetInfoMinVolts() const
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    return static_cast<float>(RawMin / CountsBelowFullScale(FullScale) * 10.0);
}

float TChannelData::GetLiveValue() const
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    return static_cast<float>(Divide(Divide(Deviation, Scale), moduleAmpl()) * RangeDivisor);
}

// ---- ring indexes ----------------------------------------------------------------

int32_t TChannelData::WrapIndex(int32_t i) const
{
    return i >= 0 && i < RingLength ? i : 0;
}

int32_t TChannelData::RingIndex(int32_t k) const
{
    return Fold(int64_t(DBPos.load(kAcquire)) - 1 + k, RingLength);
}

int32_t TChannelData::InfoRingIndex(int32_t k) const
{
    const int32_t count = InfoCount.load(kAcquire);
    return Fold(int64_t(InfoWrite.load(kAcquire)) - 1 + k, count);
}

int32_t TChannelData::ReducedRingIndex(int32_t k) const
{
    const int32_t count = ReducedCount.load(kAcquire);
    return Fold(int64_t(ReducedWrite.load(kAcquire)) - 1 + k, count);
}

// ---- module ------------------------------------------------------------------------

TVoskModule* TChannelData::GetModule() const
{
    return Chain->Module.get();
}

uint8_t TChannelData::HasModuleFlag() const
{
    return Chain->Module->NoAnswer != 0 ? 255 : 0;
}

std::string TChannelData::GetModuleTypeName() const
{
    return ModuleTypeName(Chain->Module->ModuleType);
}

std::string TChannelData::GetModuleShortText() const
{
    return Chain->Module->ShortCopyToString();
}

void TChannelData::SetdefaultDaqUnit(int16_t type)
{
    Quantity = ModuleQuantityText(type);
    Unit = ModuleChannelUnitText(type);
}

// ---- block summaries -----------------------------------------------------------

void TChannelData::CalcBlockInfo(bool fromRaw, bool withRms)
{
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (!DataSet || !Buffer)
        return;
    if (fromRaw)
        sumBlocks(DataSet->BlockSize, withRms);
    reduceInfo(DataSet->ReductionFactor, withRms);
}

void TChannelData::sumBlocks(int32_t b, bool withRms)
{
    const int32_t ring = RingLength;
    const uint8_t* raw = Buffer->RawBlock;
    const int32_t cap = std::min<int32_t>(InfoCapacity, int32_t(Buffer->Info.size()));
    if (b < 1 || b > ring || !raw || cap < 1 || int64_t(ring) * BytesPerSample > Buffer->Bytes)
        return;
    if (BlockReadPos < 0 || BlockReadPos >= ring)
        BlockReadPos = 0;
    const bool own = writer_.load(kRelaxed) == ThisThreadTag();
    const double a = moduleAmpl(), m = moduleOffset();   // once per call, not per block
    int32_t n = DBPos.load(kAcquire) - BlockReadPos;
    if (n < 0)
        n += ring;
    while (n >= b) {
        TBlockStats st;
        switch (DataType) {
        case dtByte: st = StatsSmallInt<uint8_t>(raw, BlockReadPos, b, ring, own, withRms); break;
        case dtSmallInt: st = StatsSmallInt<int16_t>(raw, BlockReadPos, b, ring, own, withRms); break;
        case dtWord: st = StatsSmallInt<uint16_t>(raw, BlockReadPos, b, ring, own, withRms); break;
        case dtInteger: st = StatsWide<int32_t>(raw, BlockReadPos, b, ring, withRms); break;
        case dtSingle: st = StatsWide<float>(raw, BlockReadPos, b, ring, withRms); break;
        default: throw Exception("Wrong parameter");
        }
        RawMin = static_cast<float>(st.Min);
        RawMax = static_cast<float>(st.Max);
        RawMean = static_cast<float>(st.Mean);
        RawRms = withRms ? static_cast<float>(st.Rms) : 0.0f;
        RawDeviation = withRms ? static_cast<float>(st.Deviation) : 0.0f;

        TReducedRecord r;
        r.Min = valueOf(st.Min, a, m);
        r.Max = valueOf(st.Max, a, m);
        r.Mean = valueOf(st.Mean, a, m);
        r.Rms = withRms ? amplitudeOf(st.Rms, a) : 0.0f;
        Min = r.Min;
        Max = r.Max;
        Mean = r.Mean;
        Rms = r.Rms;
        Deviation = withRms ? amplitudeOf(st.Deviation, a) : 0.0f;

        int32_t w = InfoWrite.load(kRelaxed);
        if (w < 0 || w >= cap)
            w = 0;
        StoreRecord(Buffer->Info[size_t(w)], r);
        ++w;
        if (InfoCount.load(kRelaxed) < cap)
            InfoCount.store(w, kRelease);
        if (w >= cap)
            w = 0;
        InfoWrite.store(w, kRelease);

        BlockReadPos += b;
        if (BlockReadPos >= ring)
            BlockReadPos -= ring;
        n -= b;
        CalcAbsMinMax();
    }
}

void TChannelData::reduceInfo(int32_t f, bool withRms)
{
    const int32_t cap = std::min<int32_t>(InfoCapacity, int32_t(Buffer->Info.size()));
    const int32_t rcap = std::min<int32_t>(ReducedCapacity, int32_t(Buffer->Reduced.size()));
    if (f < 1 || f > cap || rcap < 1)
        return;
    if (InfoReadPos < 0 || InfoReadPos >= cap)
        InfoReadPos = 0;
    int32_t n = InfoWrite.load(kAcquire) - InfoReadPos;
    if (n < 0)
        n += cap;
    while (n >= f) {
        TReducedSum sum;
        int32_t i = InfoReadPos;
        for (int32_t k = 0; k < f; ++k) {
            sum.Add(LoadRecord(Buffer->Info[size_t(i)]), withRms);
            if (++i >= cap)
                i = 0;
        }
        const TReducedRecord red = sum.Result(withRms);
        ReducedMin = red.Min;
        ReducedMax = red.Max;
        ReducedMean = red.Mean;
        ReducedRms = red.Rms;

        int32_t w = ReducedWrite.load(kRelaxed);
        if (w < 0 || w >= rcap)
            w = 0;
        StoreRecord(Buffer->Reduced[size_t(w)], red);
        ++w;
        if (ReducedCount.load(kRelaxed) < rcap)
            ReducedCount.store(w, kRelease);
        if (w >= rcap)
            w = 0;
        ReducedWrite.store(w, kRelease);

        InfoReadPos = i;
        n -= f;
    }
}

TReducedRecord TReducedSum::Result(bool withRms) const
{
    TReducedRecord red;
    red.Min = static_cast<float>(Min);
    red.Max = static_cast<float>(Max);
    red.Mean = static_cast<float>(Mean / Count);
    red.Rms = withRms ? static_cast<float>(std::sqrt(Squares / Count)) : 0.0f;
    return red;
}

// ---- summaries of a loaded record ----------------------------------------------

TChannelData::TInfoLoad::TInfoLoad(const std::vector<TChannelData*>& channels, int32_t blocks)
    : blocks_(std::max(blocks, 0))
{
    first_ = blocks_;
    if (blocks_ == 0)
        return;
    for (TChannelData* ch : channels) {
        TPlan p;
        p.ch = ch;
        // Appending a record asserts the buffer, as SetInfoRecord does.
        KV_ASSERT(ch->Buffer && ch->InfoCapacity > 0 && size_t(ch->InfoCapacity) <= ch->Buffer->Info.size());
        p.cap = ch->InfoCapacity;
        p.rcap = std::min<int32_t>(ch->ReducedCapacity, int32_t(ch->Buffer->Reduced.size()));
        p.factor = ch->DataSet ? ch->DataSet->ReductionFactor : 0;
        // CalcBlockInfo after each record makes one reduced record of every
        // factor records. With the factor equal to the ring's length the
        // read position meets the write position again and it makes none.
        p.reduces = ch->DataSet && p.factor >= 1 && p.factor < p.cap && p.rcap >= 1;
        p.keptFrom = std::max<int64_t>(0, int64_t(blocks_) - p.cap);
        p.reducedFrom = blocks_;
        if (p.reduces) {
            p.groups = blocks_ / p.factor;
            p.reducedFrom = std::max<int64_t>(0, p.groups - p.rcap) * p.factor;
            p.group = p.reducedFrom / p.factor;
        }
        first_ = int32_t(std::min({int64_t(first_), p.keptFrom, p.reducedFrom}));
        if (!plans_.empty()) {
            const TPlan& q = plans_.front();
            alike_ = alike_ && p.reduces == q.reduces && p.factor == q.factor && p.groups == q.groups &&
                     p.reducedFrom == q.reducedFrom;
        }
        plans_.push_back(p);
    }
}

int32_t TChannelData::TInfoLoad::Grain() const
{
    if (!alike_ || plans_.empty())
        return 0;
    return plans_.front().reduces ? plans_.front().factor : 1;
}

TChannelData::TInfoLoad TChannelData::TInfoLoad::Taker(int32_t b) const
{
    TInfoLoad part = *this;
    for (TPlan& p : part.plans_) {
        p.sum = TReducedSum{};
        p.made = false;
        if (p.reduces)
            p.group = std::max<int64_t>(b, p.reducedFrom) / p.factor;
    }
    return part;
}

void TChannelData::TInfoLoad::reduce(TPlan& p, const TReducedRecord& r)
{
    p.sum.Add(r, false);
    if (p.sum.Count < p.factor)
        return;
    p.made = true;
    p.last = p.sum.Result(false);
    StoreRecord(p.ch->Buffer->Reduced[size_t(p.group % p.rcap)], p.last);
    ++p.group;
    p.sum = TReducedSum{};
}

void TChannelData::TInfoLoad::Take(const TReducedRecord* records, int32_t b, int32_t n)
{
    const size_t stride = plans_.size();
    const int64_t end = int64_t(b) + n;
    for (size_t c = 0; c < stride; ++c) {
        TPlan& p = plans_[c];
        // The info ring: a block's record lies at its number modulo the ring.
        const int64_t k0 = std::max<int64_t>(b, p.keptFrom);
        int32_t slot = int32_t(k0 % p.cap);
        for (int64_t k = k0; k < end; ++k) {
            StoreRecord(p.ch->Buffer->Info[size_t(slot)], records[size_t(k - b) * stride + c]);
            if (++slot == p.cap)
                slot = 0;
        }
        if (!alike_ && p.reduces)
            for (int64_t k = std::max<int64_t>(b, p.reducedFrom); k < std::min(end, p.groups * p.factor); ++k)
                reduce(p, records[size_t(k - b) * stride + c]);
    }
    if (!alike_ || plans_.empty() || !plans_.front().reduces)
        return;
    // Block by block over the channels: each channel's sums are a chain of
    // additions in the block order, and the channels' chains run side by side.
    const TPlan& q = plans_.front();
    for (int64_t k = std::max<int64_t>(b, q.reducedFrom); k < std::min(end, q.groups * q.factor); ++k) {
        const TReducedRecord* block = records + size_t(k - b) * stride;
        for (size_t c = 0; c < stride; ++c)
            reduce(plans_[c], block[c]);
    }
}

void TChannelData::TInfoLoad::End()
{
    if (blocks_ == 0)
        return;
    for (TPlan& p : plans_) {
        TChannelData& ch = *p.ch;
        std::lock_guard<std::mutex> lock(ch.infoMutex_);
        ch.InfoCount.store(std::min(blocks_, p.cap), kRelease);
        ch.InfoWrite.store(blocks_ % p.cap, kRelease);
        if (!p.reduces)
            continue;
        ch.InfoReadPos = int32_t(p.groups * p.factor % p.cap);
        ch.ReducedCount.store(int32_t(std::min<int64_t>(p.groups, p.rcap)), kRelease);
        ch.ReducedWrite.store(int32_t(p.groups % p.rcap), kRelease);
        // The working values are the last group's, from its taker.
        if (p.made && p.group == p.groups) {
            ch.ReducedMin = p.last.Min;
            ch.ReducedMax = p.last.Max;
            ch.ReducedMean = p.last.Mean;
            ch.ReducedRms = p.last.Rms;
        }
    }
}

void TChannelData::CalcAbsMinMax()
{
    AbsMax = std::max(AbsMax, Max);
    AbsMin = std::min(AbsMin, Min);
}

// ---- record "Channl" -------------------------------------------------------------

void TChannelData::WriteToStream(TStream64& s)
{
    Guarded("ChannelData.WriteToStream", [&] { WriteRecord(s); });
}

void TChannelData::WriteRecord(TStream64& s)
{
    WriteSectionStart(s, "Channl");
    s.WriteValue<int32_t>(5);
    s.WriteValue(Used);
    s.WriteValue(DataType);
    s.WriteValue(Divider);
    s.WriteValue(Scale);
    s.WriteValue(Offset);
    s.WriteValue(FirstPointX);
    s.WriteValue(SecondPointX);
    s.WriteValue(RangeDivisor);
    s.WriteValue(Color);
    WriteStringToStream64(s, Name);
    WriteStringToStream64(s, Quantity);
    WriteStringToStream64(s, Unit);
    s.WriteValue(AbsMin);
    s.WriteValue(AbsMax);
    s.WriteValue<int32_t>(Chain->Kind);
    Chain->WriteRecord(s);
    s.WriteValue(FullScale);
    s.WriteValue(RawZero);
    WriteStringToStream64(s, Comment);
    s.WriteValue(DisplayLow);
    s.WriteValue(DisplayHigh);
    WriteSectionEnd(s, "Channl");
}

int64_t TChannelData::ReadRecord(TStream64& s)
{
    if (!FindSectionStart(s, "Channl"))
        throw EReadError("Channel record missing");
    int64_t chainAt = -1;
    int32_t v = 0;
    s.ReadValue(v);
    if (v > 0) {
        uint8_t type = DataType;
        int32_t divider = Divider;
        s.ReadValue(Used);
        s.ReadValue(type);
        s.ReadValue(divider);
        if (BytesOfType(type) == 0)
            throw EReadError(Format("Invalid sample data type %d in channel record", {int(type)}));
        if (divider < 1)
            throw EReadError(Format("Invalid sample-rate divider %d in channel record", {divider}));
        SetDataType(type);
        Divider = divider;
        FullScale = DefaultFullScale;
        s.ReadValue(Scale);
        s.ReadValue(Offset);
        s.ReadValue(FirstPointX);
        s.ReadValue(SecondPointX);
        double divisor = RangeDivisor;
        s.ReadValue(divisor);
        if (!std::isfinite(divisor) || divisor == 0.0)
            throw EReadError(Format("Invalid range divisor in channel record: RangeDivisor = %s is out of range "
                                    "(finite, not 0)",
                                    {std::to_string(divisor)}));
        RangeDivisor = divisor;
        s.ReadValue(Color);
        ReadStringFromStream64(s, Name);
        ReadStringFromStream64(s, Quantity);
        ReadStringFromStream64(s, Unit);
        s.ReadValue(AbsMin);
        s.ReadValue(AbsMax);
        int32_t kind = 0;
        s.ReadValue(kind);
        if (kind == 1) {
            chainAt = s.GetPosition();
            Chain->ReadRecord(s);
            if (v > 1) {
                int32_t fullScale = FullScale;
                s.ReadValue(fullScale);
                if (fullScale < 2)
                    throw EReadError(Format("Invalid full-scale count %d in channel record", {fullScale}));
                FullScale = fullScale;
            }
            RawZero = 0.0;
            if (v >= 3)
                s.ReadValue(RawZero);
            Comment.clear();
            if (v >= 4)
                ReadStringFromStream64(s, Comment);
            if (v > 4) {
                s.ReadValue(DisplayLow);
                s.ReadValue(DisplayHigh);
            }
        }
        // Another chain kind: its bytes and the rest are skipped below.
    }
    if (!FindSectionEnd(s, "Channl"))
        throw EReadError("Channel record truncated");
    return chainAt;
}

void TChannelData::AssignStored(const TChannelData& src)
{
    Used = src.Used;
    SetDataType(src.DataType);
    Divider = src.Divider;
    Scale = src.Scale;
    Offset = src.Offset;
    FirstPointX = src.FirstPointX;
    SecondPointX = src.SecondPointX;
    RangeDivisor = src.RangeDivisor;
    Color = src.Color;
    Name = src.Name;
    Quantity = src.Quantity;
    Unit = src.Unit;
    AbsMin = src.AbsMin;
    AbsMax = src.AbsMax;
    FullScale = src.FullScale;
    RawZero = src.RawZero;
    Comment = src.Comment;
    DisplayLow = src.DisplayLow;
    DisplayHigh = src.DisplayHigh;
}

void TChannelData::ReadChainAt(TStream64& s, int64_t chainAt)
{
    if (chainAt < 0)
        return;
    const int64_t end = s.GetPosition();
    s.SetPosition(chainAt);
    Chain->ReadRecord(s);
    s.SetPosition(end);
}

void TChannelData::readFromStream(TStream64& s)
{
    Guarded("ChannelData.readFromStream", [&] {
        // Parsed into a scratch channel first, so a bad record changes nothing.
        TChannelData scratch;
        scratch.AssignStored(*this);
        const int64_t chainAt = scratch.ReadRecord(s);
        AssignStored(scratch);
        // The module block read once more into this channel's own module,
        // which others may hold on to.
        ReadChainAt(s, chainAt);
    });
}

} // namespace kv
