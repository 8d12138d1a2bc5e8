#pragma once
// Data pumps: a connection hands its consumer the values of a source one
// index at a time; a channel connection does so for a channel's sample ring
// in physical units.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "Objects/ChannelDataUnit.h"

namespace kv {

class TChannelData;

// Whether the main window is in its measure mode, which the stepping window
// reads when it starts (it follows the live ring only there). The main
// window binds it at start-up; false while unbound.
void BindMeasureModeQuery(std::function<bool()> query);
bool InMeasureMode();

class TConnection {
public:
    TConnection() = default;
    virtual ~TConnection() = default;
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // SetSource, then Reset; raises "Connection could not connect to
    // source" when the source is refused.
    void Connect(TChannelData* Source);

    virtual int32_t AvailableCount() { return 0; }
    virtual bool SetSource(TChannelData* Source) = 0;
    virtual void Reset() {}
    virtual void StartDataPump() {}
    virtual void Advance() {}
    virtual float GetValue(int32_t Index);
    virtual TChannelData* GetSource() const { return nullptr; }

    uint8_t KindByte = 0;
    int32_t KindCode = 1;
};

// A snapshot of the ring positions that one pass over the values reads:
// value I lies at ring position (Base + I) mod Length, in the channel's own
// data type, and is Raw x Gain + Offset.
struct TPumpView {
    const uint8_t* Data = nullptr;
    uint8_t DataType = 0;  // the channel's (dtByte .. dtSingle)
    int32_t Length = 0;
    int32_t Base = 0;
    int32_t Count = 0;
    float Gain = 1.0f;
    float Offset = 0.0f;
};

enum : int32_t {
    cmAll = 1,       // all valid samples, oldest first
    cmNewest = 2,    // the newest PumpCount samples
    cmStepping = 4,  // windows of PumpCount samples stepping through new samples
};

class TChannelConnection : public TConnection {
public:
    TChannelConnection();

    int32_t AvailableCount() override;
    bool SetSource(TChannelData* Source) override;
    void Reset() override { Prepared = false; }
    void StartDataPump() override;
    void Advance() override;
    float GetValue(int32_t Index) override;
    TChannelData* GetSource() const override { return Source; }
    // Kept within 0 .. the ring's length.
    void SetPumpCount(int32_t N);

    // The values 0 .. AvailableCount() - 1 as one consistent snapshot (the
    // write position is read once). Takes the channel's scaling on the first
    // use after Reset.
    TPumpView View();

    // Calls f(value) for the values first..last of a view (0 <= first <=
    // last < view.Count) in order, while f returns true.
    template <class F>
    static void ForEachValue(const TPumpView& v, int32_t first, int32_t last, F&& f);

    // The same values in pieces: f(values, count) for consecutive pieces of
    // at most ChunkValues values, in order, while f returns true. The bulk
    // readers (the measurements) use it: a piece is converted in one
    // vectorised pass.
    static constexpr int32_t ChunkValues = 2048;
    template <class F>
    static void ForEachChunk(const TPumpView& v, int32_t first, int32_t last, F&& f);

    TChannelData* Source = nullptr;
    float ValueOffset = 0.0f;
    float ValueGain = 1.0f;
    int32_t Mode = cmNewest;
    int32_t PumpCount = 1;
    int32_t ReadPos = 0;
    bool Prepared = false;
    uint8_t Overlap = 0;

private:
    void PrepareScaling();
    int32_t EffectivePumpCount() const;
    bool Position(int32_t index, int32_t& p);
};

namespace detail {

// One contiguous stretch of the ring; false when f asked to stop.
template <class T, class F>
inline bool RunStretch(const uint8_t* data, int64_t p, int64_t e, float g, float o, F& f)
{
    // The card thread may be writing the ring: samples are read as relaxed
    // atomics, as every reader of the ring does.
    T* d = reinterpret_cast<T*>(const_cast<uint8_t*>(data));
    auto at = [d](int64_t i) { return std::atomic_ref<T>(d[i]).load(std::memory_order_relaxed); };
    if constexpr (std::is_void_v<std::invoke_result_t<F&, float>>) {
        for (int64_t i = p; i < e; ++i)
            f(static_cast<float>(at(i)) * g + o);
        return true;
    } else {
        for (int64_t i = p; i < e; ++i)
            if (!f(static_cast<float>(at(i)) * g + o))
                return false;
        return true;
    }
}

// count values of a stretch (no wrap) from ring index p on into out, as
// RunStretch computes them, in one vectorised loop with plain loads.
void ConvertStretch(const TPumpView& v, int64_t p, int32_t count, float* out);

} // namespace detail

template <class F>
void TChannelConnection::ForEachChunk(const TPumpView& v, int32_t first, int32_t last, F&& f)
{
    if (v.Data == nullptr || v.Length <= 0 || first < 0 || last >= v.Count || first > last)
        return;
    if (v.DataType < dtByte || v.DataType > dtSingle)
        return;   // as ForEachValue: no values of an unknown type
    float piece[ChunkValues];
    int64_t p = (static_cast<int64_t>(v.Base) + first) % v.Length;
    int64_t left = static_cast<int64_t>(last) - first + 1;
    while (left > 0) {
        const int64_t room = v.Length - p;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>({left, room, ChunkValues}));
        detail::ConvertStretch(v, p, n, piece);
        if (!f(static_cast<const float*>(piece), n))
            return;
        left -= n;
        p += n;
        if (p >= v.Length)
            p = 0;
    }
}

template <class F>
void TChannelConnection::ForEachValue(const TPumpView& v, int32_t first, int32_t last, F&& f)
{
    if (v.Data == nullptr || v.Length <= 0 || first < 0 || last >= v.Count || first > last)
        return;
    int64_t p = (static_cast<int64_t>(v.Base) + first) % v.Length;
    int64_t left = static_cast<int64_t>(last) - first + 1;
    while (left > 0) {
        const int64_t n = left < v.Length - p ? left : v.Length - p;
        const int64_t e = p + n;
        bool more = false;
        switch (v.DataType) {
        case dtByte: more = detail::RunStretch<uint8_t>(v.Data, p, e, v.Gain, v.Offset, f); break;
        case dtSmallInt: more = detail::RunStretch<int16_t>(v.Data, p, e, v.Gain, v.Offset, f); break;
        case dtWord: more = detail::RunStretch<uint16_t>(v.Data, p, e, v.Gain, v.Offset, f); break;
        case dtInteger: more = detail::RunStretch<int32_t>(v.Data, p, e, v.Gain, v.Offset, f); break;
        case dtSingle: more = detail::RunStretch<float>(v.Data, p, e, v.Gain, v.Offset, f); break;
        default: break;
        }
        if (!more)
            return;
        left -= n;
        p = 0;
    }
}

} // namespace kv
