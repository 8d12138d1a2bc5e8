#include "MathObjects/ConnObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Objects/ChannelDataUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

std::function<bool()>& MeasureModeQuery()
{
    static std::function<bool()> q;
    return q;
}

// The ring's length as far as the channel's block holds it in the channel's
// own sample size; 0 when there is no usable ring.
int32_t UsableRingLength(const TChannelData& ch)
{
    const int32_t len = ch.RingLength;
    const int32_t bytes = BytesOfType(ch.DataType);
    if (len <= 0 || bytes == 0 || ch.Buffer == nullptr || ch.Buffer->RawBlock == nullptr)
        return 0;
    if (static_cast<int64_t>(len) * bytes > static_cast<int64_t>(ch.Buffer->Bytes))
        return 0;
    return len;
}

int32_t Mod(int64_t a, int32_t m)
{
    int64_t r = a % m;
    if (r < 0)
        r += m;
    return static_cast<int32_t>(r);
}

// Raw x gain + offset for a stretch of the ring. The window a measurement
// reads lies behind the write position, which View read with acquire
// ordering, so its samples are published to this thread; only samples the
// card thread laps while the measurement runs are read as they are being
// written, and the measurement tolerates those (it mixes two refreshes, as
// with single atomic loads), as aligned loads of these sizes never tear.
// Atomic loads cannot be vectorised, so the stretch is read plainly and the
// thread sanitizer told that this race is intended.
template <class T>
[[gnu::optimize("O3"), gnu::no_sanitize("thread")]] void ConvertPlain(const T* d, int32_t n, float g, float o,
                                                                      float* out)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(d[i]) * g + o;
}

} // namespace

namespace detail {

void ConvertStretch(const TPumpView& v, int64_t p, int32_t count, float* out)
{
    switch (v.DataType) {
    case dtByte: ConvertPlain(reinterpret_cast<const uint8_t*>(v.Data) + p, count, v.Gain, v.Offset, out); break;
    case dtSmallInt: ConvertPlain(reinterpret_cast<const int16_t*>(v.Data) + p, count, v.Gain, v.Offset, out); break;
    case dtWord: ConvertPlain(reinterpret_cast<const uint16_t*>(v.Data) + p, count, v.Gain, v.Offset, out); break;
    case dtInteger: ConvertPlain(reinterpret_cast<const int32_t*>(v.Data) + p, count, v.Gain, v.Offset, out); break;
    case dtSingle: ConvertPlain(reinterpret_cast<const float*>(v.Data) + p, count, v.Gain, v.Offset, out); break;
    default: std::fill(out, out + count, 0.0f); break;
    }
}

} // namespace detail

void BindMeasureModeQuery(std::function<bool()> query)
{
    MeasureModeQuery() = std::move(query);
}

bool InMeasureMode()
{
    const auto& q = MeasureModeQuery();
    return q && q();
}

// ---- TConnection ----------------------------------------------------------------

void TConnection::Connect(TChannelData* Source)
{
    if (!SetSource(Source))
        throw Exception("Connection could not connect to source");
    Reset();
}

float TConnection::GetValue(int32_t)
{
    throw Exception("Not implemented");
}

// ---- TChannelConnection -----------------------------------------------------------

TChannelConnection::TChannelConnection()
{
    KindByte = 1;
    KindCode = 2;
}

bool TChannelConnection::SetSource(TChannelData* src)
{
    if (src == nullptr)
        return false;
    Source = src;
    return true;
}

int32_t TChannelConnection::EffectivePumpCount() const
{
    if (Source == nullptr)
        return 0;
    return std::clamp(PumpCount, 0, UsableRingLength(*Source));
}

void TChannelConnection::SetPumpCount(int32_t N)
{
    const int32_t len = Source ? UsableRingLength(*Source) : 0;
    PumpCount = std::clamp(N, 0, std::max(len, 0));
}

int32_t TChannelConnection::AvailableCount()
{
    if (Source == nullptr)
        return 0;
    const int32_t len = UsableRingLength(*Source);
    switch (Mode) {
    case cmAll:
        return std::clamp(static_cast<int32_t>(Source->ValidCount), 0, len);
    case cmNewest:
        return EffectivePumpCount();
    case cmStepping: {
        const int32_t pump = EffectivePumpCount();
        if (len <= 0 || pump <= 0)
            return 0;
        const int32_t fresh = Mod(static_cast<int64_t>(Source->DBPos) - ReadPos, len);
        return fresh > pump ? pump : 0;
    }
    default:
        return 0;
    }
}

void TChannelConnection::StartDataPump()
{
    if (Mode != cmStepping || Source == nullptr)
        return;
    const int32_t len = UsableRingLength(*Source);
    if (!InMeasureMode()) {
        ReadPos = 0;
        return;
    }
    const int32_t pump = EffectivePumpCount();
    const int32_t pos = Source->DBPos;
    ReadPos = pump > 0 ? (pos / pump - 1) * pump : -1;
    if (ReadPos < 0)
        ReadPos = (len > 0 && len <= Source->ValidCount) ? ReadPos + len : 0;
    if (ReadPos < 0 || ReadPos >= len)
        ReadPos = 0;
}

void TChannelConnection::Advance()
{
    if (Mode != cmStepping || Source == nullptr)
        return;
    const int32_t len = UsableRingLength(*Source);
    if (len <= 0) {
        ReadPos = 0;
        return;
    }
    const int32_t overlap = std::min<int32_t>(Overlap, 100);
    const int64_t step = Round(static_cast<long double>(100 - overlap) * PumpCount / 100.0L);
    ReadPos = Mod(static_cast<int64_t>(ReadPos) + step, len);
}

void TChannelConnection::PrepareScaling()
{
    if (Prepared || Source == nullptr)
        return;
    ValueOffset = Source->RawToValue(0.0f);
    ValueGain = Source->RawToValue(1.0f) - ValueOffset;
    Prepared = true;
}

bool TChannelConnection::Position(int32_t index, int32_t& p)
{
    const int32_t len = UsableRingLength(*Source);
    if (len <= 0 || index < 0)
        return false;
    int64_t q = 0;
    switch (Mode) {
    case cmAll: {
        const int32_t valid = std::min<int32_t>(Source->ValidCount, len);
        if (index >= valid)
            return false;
        q = valid >= len ? Mod(static_cast<int64_t>(Source->DBPos) + index, valid) : index;
        break;
    }
    case cmNewest: {
        const int32_t pump = EffectivePumpCount();
        if (index >= pump)
            return false;
        q = Mod(static_cast<int64_t>(Source->DBPos) - pump + index, len);
        break;
    }
    case cmStepping:
        q = Mod(static_cast<int64_t>(ReadPos) + index, len);
        break;
    default:
        return false;
    }
    p = static_cast<int32_t>(q);
    return p >= 0 && p < len;
}

float TChannelConnection::GetValue(int32_t Index)
{
    if (Source == nullptr)
        return 0.0f;
    PrepareScaling();
    int32_t p = 0;
    if (!Position(Index, p))
        return 0.0f;
    return Source->GetSampleValue(p) * ValueGain + ValueOffset;
}

TPumpView TChannelConnection::View()
{
    TPumpView v;
    if (Source == nullptr)
        return v;
    PrepareScaling();
    const int32_t len = UsableRingLength(*Source);
    if (len <= 0)
        return v;
    v.Data = static_cast<const uint8_t*>(Source->Buffer->RawBlock);
    v.DataType = Source->DataType;
    v.Length = len;
    v.Gain = ValueGain;
    v.Offset = ValueOffset;
    const int32_t pos = Mod(Source->DBPos, len);  // read once
    switch (Mode) {
    case cmAll: {
        const int32_t valid = std::clamp(static_cast<int32_t>(Source->ValidCount), 0, len);
        v.Count = valid;
        v.Base = valid >= len ? pos : 0;
        break;
    }
    case cmNewest:
        v.Count = EffectivePumpCount();
        v.Base = Mod(static_cast<int64_t>(pos) - v.Count, len);
        break;
    case cmStepping: {
        const int32_t pump = EffectivePumpCount();
        const int32_t fresh = Mod(static_cast<int64_t>(pos) - ReadPos, len);
        v.Count = fresh > pump ? pump : 0;
        v.Base = Mod(ReadPos, len);
        break;
    }
    default:
        v.Count = 0;
        break;
    }
    return v;
}

} // namespace kv
