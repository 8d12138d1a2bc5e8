#pragma once
// The simulated card: one card of eight channels that produces test signals.
// In the live view the tick pulls a generated block every 100 ms; a recording
// runs one card thread per card through the card states and hands the record
// to the store engine.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "DaqObjects/ScopeDaq.h"
#include "platform/Thread.h"

namespace kv {

class TScopeTestDaq;
class TScopeTestCard;

class TTestThread : public TThread {
public:
    TTestThread(TScopeTestCard* Card, TScopeTestDaq* Daq);

protected:
    void Execute() override;

private:
    // Takes the driver's card lock unless the thread is told to end first.
    bool LockCards();
    void WriteRecord();

    TScopeTestCard* Card;
    TScopeTestDaq* Daq;
};

class TScopeTestCard : public TScopeCard {
public:
    explicit TScopeTestCard(TScopeTestDaq* Owner);
    ~TScopeTestCard() override;

    std::unique_ptr<TTestThread> Thread;

    int32_t GetActiveChannels() override;
    void Initiate() override;
};

class TScopeTestDaq : public TScopeDaq {
public:
    static constexpr int SignalSlots = 64;
    // How long the main thread waits for a card thread told to end before
    // it reports it and keeps the thread for a later attempt.
    static constexpr int StopWaitMs = 5000;

    TScopeTestDaq();
    ~TScopeTestDaq() override;

    std::array<std::vector<float>, SignalSlots> Signals;
    std::array<int32_t, SignalSlots> SignalCycles{};
    std::array<int32_t, SignalSlots> BaseAmplitude{};
    std::array<int32_t, SignalSlots> Amplitude{};
    uint32_t StartTick = 0;
    int32_t BlocksMade = 0;
    // Card threads still running; each thread counts itself off at its end,
    // however it ends.
    std::atomic<int32_t> RunningCards{0};

    void GetDeviceType() override;
    void GetCardName(std::string& Name) override;
    void Initiate() override;
    void GetMonitorData() override;
    void Clear() override;
    // Every card thread has counted itself off.
    bool RecordingFinished() override { return RunningCards.load() <= 0; }
    bool RecordIncomplete(std::string& Why) override { return CardShortOfItsRecord(Why); }

    void CardStopped();
    // Ends the card's thread; false when it did not end in time (it is kept
    // and a later call tries again).
    bool StopCardThread(TScopeTestCard* Card);

    // A uniform integer from 0 to n-1.
    int32_t Random(int32_t n);
    // Noise values -50..49 drawn at Initiate; each piece of samples takes a
    // window of them at a random place, so a block's noise costs one load
    // per sample.
    static constexpr int32_t kNoiseLength = 16384;
    std::vector<int16_t> Noise;

    // Samples j0 .. j0+count-1 of slot k's signal into out: the sine scaled
    // by Amplitude[k] / div, noise of -50..49 counts, and low added before
    // sample split, high from it on; saturated to 16 bits.
    void MakeSamples(int k, int32_t j0, int32_t count, float div, int32_t split, int32_t low, int32_t high,
                     int16_t* out);
    // A sine whose amplitude ramps from A to 2A in steps of 20 counts per
    // block and falls back.
    void RampAmplitude(int k);

private:
    void Seed(uint64_t s);
    void FillNoise();
    uint64_t Next();
    void StopAllCardThreads();

    uint64_t RngState = 0x9E3779B97F4A7C15ull;
};

} // namespace kv
