#include "DaqObjects/ScopeTestDaq.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <cstring>

#include "DaqObjects/DaqGlobals.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

// Samples generated per piece before they go into a ring.
constexpr int32_t kPiece = 4096;

// Eight lanes of the sample kernel, in the compiler's vector types: one
// source compiled for SSE2 (every x86-64), AVX2 and AVX-512, the one the
// processor has chosen once at run time (by a plain test, not an indirect
// function: the sanitizers cannot run those).
typedef uint32_t TLanesU __attribute__((vector_size(32)));
typedef int32_t TLanesI __attribute__((vector_size(32)));
typedef float TLanesF __attribute__((vector_size(32)));
typedef double TLanesD __attribute__((vector_size(64)));
typedef int16_t TLanes16 __attribute__((vector_size(16)));

struct TKernelLanes {
    TLanesU x, y, z, w;
};

// One step: eight draws of the random term and the eight samples they go
// with (the sine read from p, none when p is null).
[[gnu::always_inline]] inline TLanes16 KernelStep(TKernelLanes& g, const float* p, double amp, double div,
                                                  bool divide, int32_t base)
{
    const TLanesU t = g.x ^ (g.x << 11);
    g.x = g.y;
    g.y = g.z;
    g.z = g.w;
    g.w = g.w ^ (g.w >> 19) ^ t ^ (t >> 8);
    TLanesI v = TLanesI((g.w >> 8) * 100u >> 24) + base;
    if (p) {
        TLanesF f;
        std::memcpy(&f, p, sizeof f);
        TLanesD d = __builtin_convertvector(f, TLanesD) * amp;
        if (divide)
            d = d / div;
        v += __builtin_convertvector(d, TLanesI);
    }
    v = v < -32768 ? -32768 : v;
    v = v > 32767 ? 32767 : v;
    return __builtin_convertvector(v, TLanes16);
}

// count samples: Trunc(amp x sine / div) + Random(100) - 50 + shift, summed
// in 32 bits and saturated to 16 once: the hot loop of the live view and of
// a recording, eight samples a step. The signal is computed in double:
// amp x sine is exact there (a whole number of at most 16 bits times a
// single), and the quotient's rounding never moves it across a whole
// number, so its Trunc is the exact one. The random term comes from the
// slot's eight generator lanes, one draw per sample: xorshift128, its top
// 24 bits scaled to 0..99.
[[gnu::always_inline]] inline void KernelBody(const float* sine, double amp, double div,
                                              TScopeTestDaq::TNoiseLanes& lanes, int32_t count, int32_t shift,
                                              int16_t* out)
{
    TKernelLanes g;
    std::memcpy(&g.x, lanes.x, sizeof g.x);
    std::memcpy(&g.y, lanes.y, sizeof g.y);
    std::memcpy(&g.z, lanes.z, sizeof g.z);
    std::memcpy(&g.w, lanes.w, sizeof g.w);
    const bool divide = div != 1.0;
    const int32_t base = shift - 50;
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const TLanes16 o = KernelStep(g, sine ? sine + i : nullptr, amp, div, divide, base);
        std::memcpy(out + i, &o, sizeof o);
    }
    if (i < count) {
        // The last few samples: one more step (the sine read only where it
        // exists), of which they take the first.
        float tail[8] = {};
        if (sine)
            for (int32_t k = i; k < count; ++k) tail[k - i] = sine[k];
        const TLanes16 o = KernelStep(g, sine ? tail : nullptr, amp, div, divide, base);
        std::memcpy(out + i, &o, size_t(count - i) * sizeof(int16_t));
    }
    std::memcpy(lanes.x, &g.x, sizeof g.x);
    std::memcpy(lanes.y, &g.y, sizeof g.y);
    std::memcpy(lanes.z, &g.z, sizeof g.z);
    std::memcpy(lanes.w, &g.w, sizeof g.w);
}

using TKernel = void (*)(const float*, double, double, TScopeTestDaq::TNoiseLanes&, int32_t, int32_t, int16_t*);

[[gnu::target("avx512f,avx512vl,avx512bw,avx512dq"), gnu::optimize("O3")]] void KernelAvx512(
    const float* sine, double amp, double div, TScopeTestDaq::TNoiseLanes& g, int32_t count, int32_t shift,
    int16_t* out)
{
    KernelBody(sine, amp, div, g, count, shift, out);
}

[[gnu::target("avx2"), gnu::optimize("O3")]] void KernelAvx2(const float* sine, double amp, double div,
                                                             TScopeTestDaq::TNoiseLanes& g, int32_t count,
                                                             int32_t shift, int16_t* out)
{
    KernelBody(sine, amp, div, g, count, shift, out);
}

[[gnu::optimize("O3")]] void KernelBase(const float* sine, double amp, double div, TScopeTestDaq::TNoiseLanes& g,
                                        int32_t count, int32_t shift, int16_t* out)
{
    KernelBody(sine, amp, div, g, count, shift, out);
}

TKernel PickKernel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
        return KernelAvx512;
    if (__builtin_cpu_supports("avx2"))
        return KernelAvx2;
    return KernelBase;
}

void SampleKernel(const float* sine, double amp, double div, TScopeTestDaq::TNoiseLanes& g, int32_t count,
                  int32_t shift, int16_t* out)
{
    static const TKernel kernel = PickKernel();
    kernel(sine, amp, div, g, count, shift, out);
}

// Asks for the ring lines the next count samples go to, so that they arrive
// while the samples are computed (a hint only: nothing is read or written).
void PrefetchRing(const TChannelData* ch, int32_t count)
{
    if (!ch->Buffer || !ch->Buffer->RawBlock || ch->RingLength <= 0) return;
    const uint8_t* raw = ch->Buffer->RawBlock;
    const int32_t pos = ch->DBPos.load(std::memory_order_relaxed);
    const int64_t from = int64_t(std::clamp(pos, int32_t(0), ch->RingLength)) * 2;
    const int64_t to = std::min<int64_t>(from + int64_t(count) * 2, int64_t(ch->RingLength) * 2);
    for (int64_t b = from; b < to; b += 64) __builtin_prefetch(raw + b, 1, 3);
}

} // namespace

// ---- TTestThread -----------------------------------------------------------

TTestThread::TTestThread(TScopeTestCard* card, TScopeTestDaq* daq) : Card(card), Daq(daq) {}

bool TTestThread::LockCards()
{
    // Polled rather than a timed wait: the thread notices at once when it
    // is told to end.
    while (!Terminated()) {
        if (Daq->CardLock.try_lock()) return true;
        Sleep(2);
    }
    return false;
}

void TTestThread::Execute()
{
    // However the thread ends (done, told to end, failed) it counts itself
    // off, so the main window always sees the recording end.
    struct CountOff {
        TTestThread* t;
        ~CountOff()
        {
            try {
                t->Synchronize([d = t->Daq] { d->CardStopped(); });
            } catch (...) {
                // Silent: the main window cannot be reached: the thread counts itself off directly.
                t->Daq->RunningCards.fetch_sub(1);
            }
        }
    } countOff{this};

    // A failure ends the recording here and goes to the reporter (with no
    // handler installed it comes back raised and the thread keeps it as its
    // fatal exception).
    Guarded("TestThread.Execute", [&] {
        TGData* data = Daq->DataSet;
        auto* group = dynamic_cast<TScopeChannelGroup*>(Card->Group);
        if (!data || !group) throw EDaqError("Card without data set or channel group");

        Card->SetCardState(csPreparing);
        const double maxPre = data->MaxPreTrigTime();
        const int64_t w = std::max<int64_t>(0, Round(maxPre - group->GetPreTrigTime() - 20.0));
        if (!Sleep(w)) return;
        Card->SetCardState(csPreTrigger);
        Card->StartStamp.store(PerfCounterNow());
        if (!Sleep(Round(maxPre - double(w)))) return;
        Card->SetCardState(csWaitTrigger);
        if (!Sleep(800)) return;
        Daq->TriggerStamp.store(PerfCounterNow());
        Card->SetCardState(csPostTrigger);
        if (!Sleep(Round(group->GetPostTrigTime()))) return;
        Card->SetCardState(csWaitRead);
        if (!LockCards()) return;
        std::lock_guard cards(Daq->CardLock, std::adopt_lock);
        Card->SetCardState(csReading);
        if (data->Mode == dmRecording) {
            WriteRecord();
            if (Terminated()) return;
        }
        Card->SetCardState(csDone);
    }, [&] { Card->SetCardState(csDone); });
}

// The record: passes of at most MaxBlocks blocks, each written into the rings,
// summarised and stored. The last pass writes only what is left of the
// record, so exactly TotalSamples samples are written.
void TTestThread::WriteRecord()
{
    TGData* data = Daq->DataSet;
    TChannelGroup* group = Card->Group;
    TStoreEngine* store = DaqStoreEngine();
    if (!store) throw EDaqError("No store engine for the recording");
    const int32_t blockSize = data->BlockSize;
    const int32_t total = Card->TotalSamples;
    const int32_t pre = Card->PreSamples;
    const int32_t passMax = Daq->MaxBlocks * blockSize;
    if (blockSize <= 0 || passMax <= 0) throw EDaqError(Format("Invalid block size (%d)", {blockSize}));
    std::vector<int16_t> piece(static_cast<size_t>(kPiece));
    int32_t done = 0;
    while (done < total) {
        const int32_t chunk = std::min(total - done, passMax);
        const int32_t n = std::min(data->UsedChannels.Count(), int32_t(TScopeTestDaq::SignalSlots));
        for (int32_t k = 0; k < n; ++k) {
            TChannelData* ch = data->UsedChannels[k];
            for (int32_t j0 = 0; j0 < chunk; j0 += kPiece) {
                const int32_t len = std::min(kPiece, chunk - j0);
                // The step of 2000 counts sits at the pre-trigger sample.
                Daq->MakeSamples(k, j0, len, 10.0, pre - done, -1000, 1000, piece.data());
                ch->PutSamples(piece.data(), len);
            }
            Daq->RampAmplitude(k);
            if (Terminated()) return;
        }
        done += chunk;
        Card->Progress.store(uint8_t(Round(double(done) / double(total) * 100.0)));
        group->UpdateInfo();
        store->StoreBlocks(group);
    }
    Card->Progress.store(100);
}

// ---- TScopeTestCard --------------------------------------------------------

TScopeTestCard::TScopeTestCard(TScopeTestDaq* Owner) : TScopeCard(Owner) {}

TScopeTestCard::~TScopeTestCard() = default;   // the driver ends the thread first

int32_t TScopeTestCard::GetActiveChannels()
{
    const int32_t n = Group ? Group->GetActiveCount() : 0;
    ActiveOnCard = n;
    return n;
}

void TScopeTestCard::Initiate()
{
    Guarded("ScpoeTestCard.Initiate", [&] {
        auto* daq = static_cast<TScopeTestDaq*>(Driver);
        if (Thread && !daq->StopCardThread(this))
            throw EDaqError("The previous card thread did not end");
        Thread = TThread::Create<TTestThread>(this, daq);
        Thread->SetPriority(TThreadPriority::tpHighest);
        Thread->Resume();
    });
}

// ---- TScopeTestDaq ---------------------------------------------------------

TScopeTestDaq::TScopeTestDaq()
{
    ChannelMode = 0;
    MaxTotalRate = 20000000;
    ChannelCount = 0;
    MaxBlocks = 16;
    FullScale = 65536;
    SeedNoise();
}

void TScopeTestDaq::SeedNoise()
{
    for (TNoiseLanes& g : NoiseLanes)
        for (int l = 0; l < 8; ++l) {
            // xorshift128 needs a state that is not all zero.
            do {
                const uint64_t a = Next(), b = Next();
                g.x[l] = uint32_t(a);
                g.y[l] = uint32_t(a >> 32);
                g.z[l] = uint32_t(b);
                g.w[l] = uint32_t(b >> 32);
            } while ((g.x[l] | g.y[l] | g.z[l] | g.w[l]) == 0);
        }
}

TScopeTestDaq::~TScopeTestDaq()
{
    // The threads use the driver: they end before any of it goes.
    for (int i = 0; i < MaxCards; ++i)
        if (auto* c = static_cast<TScopeTestCard*>(Cards[size_t(i)].get()); c && c->Thread) {
            c->Thread->TerminateAndWait();
            c->Thread.reset();
        }
}

void TScopeTestDaq::GetDeviceType()
{
    Guarded("TestDaq.GetDeviceType", [&] {
        DeviceCode = 1;
        Found = 1;
        CardCount = 1;
        ChannelCount = 0;
        auto card = std::make_unique<TScopeTestCard>(this);
        TScopeTestCard* c = card.get();
        if (auto* old = static_cast<TScopeTestCard*>(Cards[0].get())) StopCardThread(old);
        Cards[0] = std::move(card);
        c->Index = 0;
        c->CardNumber = 0;
        c->CardName = "Demo " + IntToStr(c->CardNumber);
        c->MemorySize = 16777216;
        c->MinCardRate = 1000;
        c->MaxCardRate = 1000000;
        c->ChannelsOnCard = 8;
        c->Bits = 16;
        c->BytesPerSample = 2;
        c->Group = CreateGroup(8);
        c->FirstChannel = ChannelCount;
        ChannelCount += 8;
        MaxTotalRate = 1000000;
        Found = CardCount > 0;
        GainCount = 8;
        const double gains[8] = {-1.0, 1.0, 2.0, 4.0, 8.0, 10.0, 100.0, 1000.0};
        std::copy(std::begin(gains), std::end(gains), Gains.begin());
    });
}

void TScopeTestDaq::GetCardName(std::string& Name)
{
    Name = MsgStrings().GetMsg("NoAD");
}

void TScopeTestDaq::Seed(uint64_t s) { RngState = s; }

uint64_t TScopeTestDaq::Next()
{
    // splitmix64
    uint64_t z = (RngState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t TScopeTestDaq::Random(int32_t n)
{
    if (n <= 0) return 0;
    return int32_t((uint64_t(uint32_t(Next() >> 32)) * uint64_t(n)) >> 32);
}

void TScopeTestDaq::MakeSamples(int k, int32_t j0, int32_t count, double div, int32_t split, int32_t low,
                                int32_t high, int16_t* out)
{
    const std::vector<float>& sig = Signals[size_t(k)];
    const int32_t L = int32_t(sig.size());
    const double amp = double(Amplitude[size_t(k)]);
    TNoiseLanes& g = NoiseLanes[size_t(k)];
    int32_t j = 0;
    while (j < count) {
        // Table position of sample j0 + j; the table repeats when a block is
        // longer than it.
        const int32_t pos = L > 0 ? (j0 + j) % L : 0;
        const int32_t run = std::min(L > 0 ? L - pos : count - j, count - j);
        const int32_t at = j0 + j;
        // The part before the split and the part from it on, each in one
        // straight loop.
        const int32_t before = std::clamp(split - at, int32_t(0), run);
        const float* sine = L > 0 ? sig.data() + pos : nullptr;
        SampleKernel(sine, amp, div, g, before, low, out + j);
        SampleKernel(sine ? sine + before : nullptr, amp, div, g, run - before, high, out + j + before);
        j += run;
    }
}

void TScopeTestDaq::RampAmplitude(int k)
{
    int32_t& a = Amplitude[size_t(k)];
    const int32_t b = BaseAmplitude[size_t(k)];
    a = a < 2 * b ? a + 20 : b;
}

void TScopeTestDaq::StopAllCardThreads()
{
    for (int i = 0; i < MaxCards; ++i)
        if (auto* c = static_cast<TScopeTestCard*>(Cards[size_t(i)].get()); c && c->Thread)
            if (!StopCardThread(c)) throw EDaqError("A card thread did not end");
}

void TScopeTestDaq::Initiate()
{
    Guarded("TestDaq.Initiate", [&] {
        // A thread of the previous start is ended before anything changes.
        StopAllCardThreads();
        TScopeDaq::Initiate();
        Seed(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
        SeedNoise();
        RunningCards.store(CardCount);
        ActiveCards.clear();
        const int32_t cards = std::clamp(int32_t(CardCount), int32_t(0), int32_t(MaxCards));
        for (int32_t i = 0; i < cards; ++i)
            if (TScopeCard* c = ScopeCard(i); c && c->GetActiveChannels() > 0) ActiveCards.push_back(c);
        if (!DataSet) throw EDaqError("No data set");

        const TDataMode mode = DataSet->Mode;
        for (int32_t i = 0; i < cards; ++i) {
            TScopeCard* c = ScopeCard(i);
            if (!c || !c->Group) continue;
            if (mode == dmIdle) {
                DataSet->BlockSize = DaqIdleSampleRate() / 10;
                c->PreSamples = 0;
                c->TotalSamples = c->Group->GetBlockSize();
            } else if (mode == dmLive) {
                c->PreSamples = c->Group->GetBlockSize() / 2;
                c->TotalSamples = c->Group->GetBlockSize();
            } else if (mode == dmRecording) {
                auto* g = dynamic_cast<TScopeChannelGroup*>(c->Group);
                if (!g) throw EDaqError("Card group without trigger times");
                const double r = g->GetSampleRate();
                const double pre = g->GetPreTrigTime();
                const double post = g->GetPostTrigTime();
                if (r <= 0.0) throw EDaqError(Format("Invalid sample rate (%d)", {g->GetSampleRate()}));
                if (pre < 0.0 || post < 0.0) throw EDaqError("Negative trigger time");
                // Trunc32 refuses a record too long for the counts.
                c->PreSamples = Trunc32(r * pre / 1000.0 + 0.01);
                c->TotalSamples = Trunc32(r * (pre + post) / 1000.0 + 0.01);
            }
        }

        const int32_t L = mode == 2 ? MaxBlocks * DataSet->BlockSize : Count;
        // Tables only for the slots that serve a channel; the draws are
        // made for all 64 so that the slots keep their order.
        const int32_t served = std::min(DataSet->UsedChannels.Count(), int32_t(SignalSlots));
        for (int k = 0; k < SignalSlots; ++k) {
            SignalCycles[size_t(k)] = Random(20) + 1;
            BaseAmplitude[size_t(k)] = Random(20000) + 10;
            Amplitude[size_t(k)] = BaseAmplitude[size_t(k)];
            std::vector<float>& s = Signals[size_t(k)];
            s.clear();
            if (k < served && L > 0) {
                s.resize(size_t(L));
                const double w = 2.0 * std::numbers::pi / double(L) * SignalCycles[size_t(k)];
                for (int32_t j = 0; j < L; ++j) s[size_t(j)] = float(std::sin(double(j) * w));
            }
            s.shrink_to_fit();
        }

        if (mode == 2)
            for (int32_t i = 0; i < cards; ++i)
                if (TScopeCard* c = ScopeCard(i)) c->Initiate();
        StartTick = GetTickCount();
        BlocksMade = 0;
    });
}

void TScopeTestDaq::GetMonitorData()
{
    Guarded("TestDaq.GetMonitorData", [&] {
        const uint32_t elapsed = GetTickCount() - StartTick;   // wraps safely
        const int64_t n = int64_t(std::trunc(double(elapsed) / 100.0 - double(BlocksMade + 1)));
        if (n > 10) {
            Status = 10;
            Overrun = 1;
        } else {
            Status = int16_t(n);
            Overrun = 0;
        }
        if (!DataSet) return;
        DataSet->NoNewData = Status > 0 ? 0 : 1;
        std::vector<int16_t> piece(size_t(std::clamp(Count, int32_t(0), kPiece)));
        for (int b = 0; b < Status; ++b) {
            const int32_t used = std::min(DataSet->UsedChannels.Count(), int32_t(SignalSlots));
            constexpr int32_t ahead = 2;
            for (int32_t k = 0; k < std::min(used, ahead); ++k)
                PrefetchRing(DataSet->UsedChannels[k], std::min(Count, kPiece));
            for (int32_t k = 0; k < used; ++k) {
                TChannelData* ch = DataSet->UsedChannels[k];
                if (ch->BytesPerSample != 2) throw EDaqError("The simulated card delivers 16-bit samples");
                // The ring lines of the channels after this one are on their
                // way while this one is made.
                if (k + ahead < used) PrefetchRing(DataSet->UsedChannels[k + ahead], std::min(Count, kPiece));
                for (int32_t j0 = 0; j0 < Count; j0 += kPiece) {
                    const int32_t len = std::min(kPiece, Count - j0);
                    if (j0 > 0) PrefetchRing(ch, len);
                    MakeSamples(int(k), j0, len, 1.0, 0, 0, 0, piece.data());
                    ch->PutSamples(piece.data(), len);
                }
                RampAmplitude(int(k));
            }
            DataSet->DoNewData();
            ++BlocksMade;
            LockData();
            if (!DataSet->NoNewData) DataSet->BlockDone();
        }
    });
}

void TScopeTestDaq::Clear()
{
    Guarded("TestDaq.Clear", [&] {
        TCommonDaq::Clear();
        // Whatever the mode: a card thread never outlives the acquisition.
        StopAllCardThreads();
    });
}

void TScopeTestDaq::CardStopped()
{
    RunningCards.fetch_sub(1);
}

bool TScopeTestDaq::StopCardThread(TScopeTestCard* Card)
{
    if (!Card || !Card->Thread) return true;
    Card->Thread->Terminate();
    // Bounded, and serving Synchronize meanwhile: the thread may be handing
    // its CardStopped to this very thread.
    if (!Card->Thread->WaitFor(StopWaitMs)) {
        Exception e("The card thread did not end in time");
        Guarded("TestDaq.StopCardThread", [&] { throw e; });
        return false;
    }
    Card->Thread.reset();
    return true;
}

THardwarePage SimulatedHardwarePage()
{
    THardwarePage p;
    p.Name = "NoHWPanel";
    p.Items = {HardwareText("No hardware found", {16, 14, 300, 20}, true),
               HardwareText("Test setup", {16, 50, 300, 17}, true),
               HardwareText("Running with test signals", {16, 72, 300}),
               HardwareText("No. of A/D channels", {16, 104, 150})};
    THardwareItem count;
    count.Kind = THardwareItemKind::Choice;
    count.Name = "TestChNoComboBox";
    count.Place = {170, 100, 80, 24};
    count.Section = "General";
    count.Key = "NoOfTestChannels";
    count.Values.assign(kTestChannelCounts.begin(), kTestChannelCounts.end());
    count.Index = 1;
    count.SimulatedChannels = true;
    p.Items.push_back(count);
    return p;
}

} // namespace kv
