#pragma once
// Per-channel traces for averaging and review, and their history. One
// program-wide instance (GlobalCalcArray) serves the main window's averaging
// and review commands.
#include <array>
#include <cstdint>
#include <vector>

namespace kv {

class TCalcArray {
public:
    static constexpr int32_t kMaxChannels = 64;

    TCalcArray() = default;
    TCalcArray(const TCalcArray&) = delete;
    TCalcArray& operator=(const TCalcArray&) = delete;

    void Reset();
    // Sizes the traces of the channels in use (and, with WithHistory, their
    // history) when Active. A history is allocated only when it is first
    // asked for (HistoryTrace), so an idle program holds none.
    void SetArrays(bool WithHistory);
    // What the data set's SetAverageCount does after sizing the arrays.
    void StartAveraging(int32_t startPos);

    // The history of channel i, allocated (zero-filled) on first use; null
    // for a channel outside the arrays or while no history is sized.
    float* HistoryTrace(int32_t i);
    bool HasHistoryTrace(int32_t i) const;
    // Values per channel the history holds once allocated.
    int64_t HistoryLength() const { return historyLength_; }

    int32_t StartPos = 0;
    int32_t Filled = 0;
    int32_t AverageCount = 0;
    bool Active = false;
    int32_t ChannelCount = 0;
    int32_t TraceLength = 512;
    int32_t Reserved = 0;
    std::array<std::vector<float>, kMaxChannels> Traces;
    int32_t HistoryBlocks = 0;
    int32_t FilledBlocks = 0;
    int32_t NewestBlock = 0;
    int32_t HistorySize = 0;   // millions of values per channel
    int32_t Blocks = 30;
    int32_t ReviewIndex = -1;

private:
    int32_t UsedChannels() const;
    std::array<std::vector<float>, kMaxChannels> historyTraces_;
    int64_t historyLength_ = 0;
};

} // namespace kv
