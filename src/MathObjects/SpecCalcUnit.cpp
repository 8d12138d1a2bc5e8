#include "MathObjects/SpecCalcUnit.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/Exception.h"

namespace kv {

namespace {

void Resize(std::vector<float>& v, int64_t n)
{
    try {
        v.resize(static_cast<size_t>(n), 0.0f);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    } catch (const std::length_error&) {
        throw EOutOfMemory("Out of memory");
    }
}

} // namespace

void TCalcArray::Reset()
{
    ReviewIndex = -1;
    StartPos = 0;
    Filled = 0;
    FilledBlocks = 0;
    NewestBlock = HistoryBlocks;
}

int32_t TCalcArray::UsedChannels() const
{
    return std::clamp(ChannelCount, 0, kMaxChannels);
}

void TCalcArray::SetArrays(bool WithHistory)
{
    if (!Active)
        return;
    const int32_t n = UsedChannels();
    const int64_t traceLength = std::max(TraceLength, 0);
    for (int32_t i = 0; i < n; ++i)
        Resize(Traces[static_cast<size_t>(i)], traceLength);
    if (WithHistory) {
        historyLength_ = static_cast<int64_t>(std::max(HistorySize, 0)) * 1000000;
        // Histories already in use follow the new length at once, keeping
        // their values; the others wait until they are needed.
        for (int32_t i = 0; i < kMaxChannels; ++i) {
            std::vector<float>& h = historyTraces_[static_cast<size_t>(i)];
            if (!h.empty())
                Resize(h, i < n ? historyLength_ : 0);
        }
    }
    const int64_t blocks = TraceLength > 0 ? static_cast<int64_t>(std::max(HistorySize, 0)) * 1000000 / TraceLength : 0;
    HistoryBlocks = static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX));
}

void TCalcArray::StartAveraging(int32_t startPos)
{
    StartPos = startPos;
    Filled = 0;
}

float* TCalcArray::HistoryTrace(int32_t i)
{
    if (i < 0 || i >= UsedChannels() || historyLength_ <= 0)
        return nullptr;
    std::vector<float>& h = historyTraces_[static_cast<size_t>(i)];
    if (static_cast<int64_t>(h.size()) != historyLength_)
        Resize(h, historyLength_);
    return h.data();
}

bool TCalcArray::HasHistoryTrace(int32_t i) const
{
    return i >= 0 && i < kMaxChannels && !historyTraces_[static_cast<size_t>(i)].empty();
}

} // namespace kv
