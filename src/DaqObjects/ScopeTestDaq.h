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

#include "DaqObjects/HardwarePage.h"
#include "DaqObjects/ScopeDaq.h"
#include "platform/Thread.h"

namespace kv {

class TScopeTestDaq;
class TScopeTestCard;

// The counts of simulated channels the hardware setup offers, by the item
// index [General] NoOfTestChannels stores.
constexpr std::array<int32_t, 6> kTestChannelCounts{4, 8, 16, 32, 48, 64};

// The hardware setup's page of the simulated card: the test setup and the
// count of simulated channels.
THardwarePage SimulatedHardwarePage();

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
    // Reports and returns.
    bool StopCardThread(TScopeTestCard* Card);

    // A uniform integer from 0 to n-1.
    int32_t Random(int32_t n);

    // Samples j0 .. j0+count-1 of slot k's signal into out:
    // Trunc(Amplitude[k] x sine / div) (in double, as exact as the rule is
    // written), plus Random(100) - 50 drawn for every sample, plus low before
    // sample split and high from it on; saturated to 16 bits. Virtual, so
    // that a test's card can deliver an input of its own through the
    // driver's delivery.
    virtual void MakeSamples(int k, int32_t j0, int32_t count, double div, int32_t split, int32_t low,
                             int32_t high, int16_t* out);
    // A sine whose amplitude ramps from A to 2A in steps of 20 counts per
    // block and falls back.
    void RampAmplitude(int k);

    // Each slot's own generator of the per-sample random term: eight
    // xorshift128 streams side by side, one per lane of a vector step, seeded
    // from the driver's generator (so from the clock) at Initiate. A slot's
    // samples need nothing of another slot's: slots can be made in parallel.
    struct TNoiseLanes {
        alignas(16) uint32_t x[8], y[8], z[8], w[8];
    };

private:
    void Seed(uint64_t s);
    void SeedNoise();
    uint64_t Next();
    void StopAllCardThreads();

    uint64_t RngState = 0x9E3779B97F4A7C15ull;
    std::array<TNoiseLanes, SignalSlots> NoiseLanes{};
};

} // namespace kv
