// The card thread of the older Spectrum cards and the hand-over of its blocks
// to the channel rings (live, on the tick) or to the store engine (recording).
#include <algorithm>
#include <cstring>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumRegs.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace kv {

using namespace spc;

namespace {

// A null data set counts as live, and so does each mode below dmRecording.
bool Recording(const TGData* d) { return d && d->Mode >= dmRecording; }

} // namespace

// ---- driver side -----------------------------------------------------------------------

void TSpectrumDaq::StartThread()
{
    Guarded("SpectrumCrad.StartThread", [&] {
        // Thread must be set before Resume, because StartCards runs on the new thread and takes
        // its stop token from this member.
        Thread = TThread::Create<TSpecThread>(this);
        Thread->SetPriority(TThreadPriority::tpHighest);
        Thread->Resume();
    });
}

void TSpectrumDaq::EndThread()
{
    Guarded("SpectrumCrad.Endthread", [&] {
        if (!Thread) return;
        Thread->Terminate();
        // The wait comes before the stop and reset commands so that the card thread no longer
        // polls, reads or restarts a board while they go out. Thread is cleared last, since
        // StartCards may use it until the thread has ended.
        Thread->WaitFor(-1);
        for (TScopeCard* c : ActiveCards) {
            Write(c->CardNumber, regCommand, cmdStop);
            Write(c->CardNumber, regCommand, cmdReset);
        }
        Thread.reset();
    });
}

// Having no thread also counts as finished. A live thread keeps cycling until it is told to end,
// so in practice this reports the end of a recording.
bool TSpectrumDaq::RecordingFinished() { return !Thread || Thread->Finished(); }

void TSpectrumDaq::StartCards()
{
    Guarded("SpectrumCrad.StartCards", [&] {
        if (!MasterCard || !TriggerCard) throw EDaqError("No master or trigger card");
        // A single card skips this whole sequence and gets just the start at the end of the
        // method.
        if (ActiveCards.size() > 1) {
            Write(MasterCard->CardNumber, regCommand, 140);
            Write(TriggerCard->CardNumber, regCommand, 101);
            for (TScopeCard* c : ActiveCards)
                if (c != TriggerCard) Write(c->CardNumber, regCommand, 111);
            Write(MasterCard->CardNumber, regCommand, 100);
            for (TScopeCard* c : ActiveCards)
                if (c != MasterCard) Write(c->CardNumber, regCommand, 110);
            Write(MasterCard->CardNumber, regCommand, 130);
            // The trigger card is left out here and started last, when the other boards are
            // already running.
            for (TScopeCard* c : ActiveCards)
                if (c != TriggerCard) Write(c->CardNumber, regCommand, cmdStart);
        }
        if (DataSet && DataSet->Mode == dmRecording) {
            // The other cards' pre-trigger time gets a head start before
            // the trigger card arms.
            const auto* g = dynamic_cast<const TScopeChannelGroup*>(TriggerCard->Group);
            const double p = g ? g->GetPreTrigTime() : 0.0;
            // The wait is the longest pre-trigger time less that of the trigger card, plus 1 ms,
            // and at least 20 ms. With 500 ms and 100 ms it is 401 ms; with equal times the floor
            // of 20 ms applies.
            const int64_t ms = std::max<int64_t>(20, Trunc(double(DataSet->MaxPreTrigTime()) - p + 1.0));
            // A request to end during the pause leaves the trigger card unstarted; Execute tests
            // for it right after this call.
            if (Thread && !InterruptibleSleep(Thread->StopToken(), ms)) return;
        }
        Write(TriggerCard->CardNumber, regCommand, cmdStart);
    });
}

void TSpectrumDaq::SetTriggerTime()
{
    // Execute calls this once polling has seen the trigger, so the time trails the real trigger by
    // the polling delay.
    if (DataSet) DataSet->StartTime = Now();
}

void TSpectrumDaq::GetMonitorData()
{
    Guarded("SpectrumDaq.GetMonitorData", [&] {
        int32_t written = 0;
        {
            // The lock covers only the copy of the counter, so the card thread is not held up
            // while the samples are sorted into the rings.
            std::lock_guard lock(BlockLock);
            written = WrittenBlocks;
        }
        const bool withData = CatchUpLiveBlocks(written, [&](int32_t Block) {
            // DemuxData advances chan past each card's channels, so the order of ActiveCards must
            // match ActiveList. With two channels on the first card, the second card starts at
            // entry 2.
            int32_t chan = 0;
            for (TScopeCard* sc : ActiveCards) {
                int32_t block = Block;
                static_cast<TSpectrumCard*>(sc)->DemuxData(chan, block, LiveBlockSamples(sc));
            }
        });
        if (!withData) throw EDaqError("No data set for the card data");
    });
}

// ---- card side -------------------------------------------------------------------------

void TSpectrumCard::DemuxData(int32_t& Chan, int32_t& Block, int32_t Count)
{
    Guarded("SpectrumCrad.DemuxData", [&] {
        TGData* data = Spc->DataSet;
        if (!data) throw EDaqError("No data set for the card data");
        // A slot holds all of module 0's interleaved samples, then all of module 1's, as
        // FetchBlock lays them out. Count must equal the Length fetched, because module 1 begins
        // at m0 * Count. With m0 = 2, m1 = 1 and Count = 1000, a channel at position 1 of module 0
        // uses samples 1, 3, 5 and so on, and module 1 starts at sample 2000.
        const int64_t m0 = Modules[0].Slots, m1 = Modules[1].Slots;
        const int64_t slot = int64_t(ActiveOnCard) * RecordSamples;
        // A block before the first wraps to the end of the ring of slots.
        const int64_t ring = slot * Spc->RingBlocks;
        const int64_t base = slot * Block;
        const int64_t size = int64_t(TransferBuffer.size()) / std::max(BytesPerSample, int32_t(1));
        std::vector<int16_t> samples(size_t(std::max(Count, int32_t(0))));
        for (int32_t u = 0; u < UsedOnCard; ++u) {
            if (Chan < 0 || Chan >= int32_t(Spc->ActiveList.size()))
                throw EDaqError(Format("Channel index out of range (%d)", {Chan}));
            const int32_t idx = Spc->ActiveList[size_t(Chan)];
            if (idx < 0 || idx >= data->Channels.Count())
                throw EDaqError(Format("Channel index out of range (%d)", {idx}));
            TChannelData* x = data->Channels[idx];
            const int64_t first = base + Position[size_t(u)] + (Module[size_t(u)] == 0 ? 0 : m0 * Count);
            const int64_t step = Module[size_t(u)] == 0 ? m0 : m1;
            for (int32_t s = 0; s < Count; ++s) {
                int64_t i = first + step * s;
                // With slots of 2000 samples and four ring blocks, the first sample of block -1 is
                // -2000 + 8000 = 6000, the start of the last slot.
                if (i < 0) i += ring;
                if (i < 0 || i >= size || i >= BufferSamples)
                    throw EDaqError(Format("Sample outside the transfer buffer (%d)", {i}));
                if (BytesPerSample == 1) {
                    // The byte is sign-extended, not scaled, so 8-bit cards deliver values from
                    // -128 to 127.
                    samples[size_t(s)] = int16_t(int8_t(TransferBuffer[size_t(i)]));
                } else {
                    int16_t w;
                    std::memcpy(&w, TransferBuffer.data() + 2 * size_t(i), 2);
                    samples[size_t(s)] = w;
                }
            }
            // A channel is handed over only after all its samples passed the range check. A
            // failure leaves the channels before it already delivered.
            x->PutWords(samples.data(), Count);
            ++Chan;
        }
    });
}

// ---- TSpecThread -----------------------------------------------------------------------

TSpectrumDaq::TSpecThread::TSpecThread(TSpectrumDaq* driver) : Driver(driver) {}

bool TSpectrumDaq::TSpecThread::Wait(double Ms)
{
    bool r = true;
    Guarded("SpectrumCrad.Wait", [&] {
        // The target is in counter ticks: 250 ms at 10,000,000 ticks per second gives 2,500,000.
        // The 10 ms sleeps can overshoot it slightly.
        const int64_t target = PerfCounterNow() + Round(Ms / 1000.0 * double(Driver->CounterFrequency));
        while (PerfCounterNow() < target && !Terminated()) Sleep(10);
        r = !Terminated();
    });
    return r;
}

void TSpectrumDaq::TSpecThread::SetAllStates(uint8_t S)
{
    for (TScopeCard* c : Driver->ActiveCards) c->SetCardState(S);
}

bool TSpectrumDaq::TSpecThread::PollStatus(TSpectrumCard* C, int32_t Above)
{
    int32_t st = 0;
    do {
        st = Driver->Read(C->CardNumber, regStatus);
        // The status is tested after the pause, so even a card that is already done costs 5 ms,
        // and a request to end wins over a reached status.
        if (!Sleep(5)) return false;
    } while (st <= Above);
    return true;
}

void TSpectrumDaq::TSpecThread::Execute()
{
    TSpectrumDaq* d = Driver;
    if (d->ActiveCards.empty() || !d->MasterCard || !d->TriggerCard || !d->DataSet) return;
    auto* first = static_cast<TSpectrumCard*>(d->ActiveCards[0]);
    while (!Terminated()) {
        const bool rec = Recording(d->DataSet);
        d->ArmStamp.store(PerfCounterNow());
        SetAllStates(csPreparing);
        d->StartCards();
        // StartCards may have returned early on a request to end, with the trigger card not
        // started.
        if (Terminated()) return;
        if (rec) {
            double w = 0.0;
            for (TScopeCard* c : d->ActiveCards) {
                const auto* g = dynamic_cast<const TScopeChannelGroup*>(c->Group);
                const double r = c->Group ? c->Group->GetSampleRate() : 0;
                if (!g || r <= 0 || c->ActiveOnCard <= 0) continue;
                const double t = double(g->GetPreTrigTime()) + g->GetPostTrigTime();
                // h is half the time in ms that the card's memory lasts, with two memory units
                // counted per sample. With 8,000,000 units, two channels and 1,000,000 samples per
                // second, the memory lasts 2000 ms and h is 1000. A record of 1500 ms exceeds that
                // and asks for a wait of 750 ms; one of 800 ms asks for none. The longest wait of
                // all cards counts.
                const double h = double(c->MemorySize) / c->ActiveOnCard / 2.0 / r * 1000.0 / 2.0;
                if (h < t) w = std::max(w, t / 2.0);
            }
            if (!Wait(double(Round(w)))) return;
        }
        SetAllStates(csPreTrigger);
        if (TransferError.load() != 0) {
            // The boards are restarted without being read until the thread
            // is ended; a short pause keeps this from spinning.
            if (!Sleep(10)) return;
            continue;
        }
        if (rec) {
            const auto* g = dynamic_cast<const TScopeChannelGroup*>(d->TriggerCard->Group);
            if (!Wait(double(Round(g ? g->GetPreTrigTime() : 0.0)))) return;
        }
        SetAllStates(csWaitTrigger);
        if (!PollStatus(first, stTriggered)) return;
        d->TriggerStamp.store(PerfCounterNow());
        if (rec) d->SetTriggerTime();
        SetAllStates(csPostTrigger);
        d->PendingCards.clear();
        for (TScopeCard* c : d->ActiveCards) {
            auto* sc = static_cast<TSpectrumCard*>(c);
            // The master is kept out because it is read after all the others; other star-only
            // cards are not read.
            if (sc != d->MasterCard && !sc->StarOnly) d->PendingCards.push_back(sc);
        }
        do {
            // Cards are read as they become ready, not in list order. Counting down lets the erase
            // below leave the indexes still to be visited unchanged.
            for (size_t i = d->PendingCards.size(); i-- > 0;) {
                TSpectrumCard* c = d->PendingCards[i];
                if (d->Read(c->CardNumber, regStatus) > stReady) {
                    TransferData(c);
                    d->PendingCards.erase(d->PendingCards.begin() + std::ptrdiff_t(i));
                }
            }
            if (!Sleep(5)) return;
        } while (!d->PendingCards.empty());
        if (!PollStatus(d->MasterCard, stReady)) return;
        TransferData(d->MasterCard);
        if (rec) return;   // one record, then the thread ends
        // The counter moves on only after the last card's transfer, so the tick does not take a
        // slot that is still being filled. With four ring blocks it runs 0, 1, 2, 3 and back to 0.
        std::lock_guard lock(d->BlockLock);
        if (++d->WrittenBlocks >= d->RingBlocks) d->WrittenBlocks = 0;
    }
}

void TSpectrumDaq::TSpecThread::TransferData(TSpectrumCard* C)
{
    Guarded("TransferData", [&] {
        TGData* data = Driver->DataSet;
        if (!Recording(data)) {
            C->SetCardState(csReading);
            // An error code is not cleared within a live thread, so after the first failure no
            // card is read again until a new thread starts.
            if (TransferError.load() == 0) {
                int32_t slot;
                {
                    std::lock_guard lock(Driver->BlockLock);
                    slot = Driver->WrittenBlocks;
                }
                // The board's rounded pre-trigger part can be longer than the one wanted, and the
                // surplus is skipped: 1024 rounded and 1000 wanted start the read at sample 24.
                FetchBlock(C, C->PreTrigRounded - C->PreTrigSamples, C->RecordSamples, slot);
            }
            C->SetCardState(csDone);
            return;
        }
        TStoreEngine* store = DaqStoreEngine();
        if (!store) throw EDaqError("No store engine for the recording");
        if (!C->Group) throw EDaqError("Card without channel group");
        // Cards finish in varying order, so the first channel is counted from the cards with a
        // lower index. After cards with 4 and 2 active channels, this card starts at entry 6 of
        // ActiveList.
        int32_t chan0 = 0;
        for (int32_t i = 0; i < C->Index && i < MaxCards; ++i)
            if (const TCommonCard* c = Driver->Cards[size_t(i)].get(); c && c->Group) chan0 += c->Group->GetActiveCount();
        C->SetCardState(csReading);
        const int32_t blockSize = data->BlockSize;
        if (blockSize <= 0) throw EDaqError(Format("Invalid block size (%d)", {blockSize}));
        const int32_t chunk = blockSize * Driver->RingBlocks;
        int32_t pos = 0;
        // Each piece goes through slot 0 and must be in the rings and passed to the store before
        // the next one overwrites it. A record of 10000 samples with a block size of 1000 and four
        // ring blocks is read as 4000, 4000 and 2000.
        do {
            const int32_t n = std::min(C->RecordSamples - pos, chunk);
            FetchBlock(C, C->PreTrigRounded - C->PreTrigSamples + pos, n, 0);
            pos += n;
            int32_t chan = chan0, block = 0;
            C->DemuxData(chan, block, n);
            C->Group->UpdateInfo();
            store->StoreBlocks(C->Group);
            if (C->RecordSamples > 0) C->Progress.store(uint8_t(Round(double(pos) / C->RecordSamples * 100.0)));
            // A request to end between pieces leaves the card in csReading, with the progress
            // reached so far.
            if (Terminated()) return;
        } while (!(C->RecordSamples - blockSize < pos) && pos > 0);
        C->Progress.store(100);
        C->SetCardState(csDone);
    });
}

void TSpectrumDaq::TSpecThread::FetchBlock(TSpectrumCard* C, int32_t Start, int32_t Length, int32_t Slot)
{
    Guarded("SpectrumCrad.Execute", [&] {
        const int64_t m0 = C->Modules[0].Slots, m1 = C->Modules[1].Slots;
        const int64_t bps = C->BytesPerSample;
        // This is the slot's byte offset. With three values per sample time, 2 bytes each, slot 3
        // and Length 1000 it is 18000. It depends on Length, so all live reads of a card must use
        // the same one.
        const int64_t at = (m0 + m1) * bps * Slot * Length;
        // The library writes through a bare pointer, so the whole range is checked first, in
        // 64-bit arithmetic.
        if (Start < 0 || Length < 0 || Slot < 0 || at + (m0 + m1) * bps * Length > int64_t(C->TransferBuffer.size()))
            throw EDaqError(Format("Transfer outside the card's buffer (slot %d, %d samples)", {Slot, Length}));
        uint8_t* b = C->TransferBuffer.data() + at;
        // The library counts single values of a module, so start and length are multiplied by its
        // slots: with two slots, start 24 and length 1000 become 48 and 2000.
        int16_t code = Driver->ReadCardData(C->CardNumber, 0, int32_t(m0 * Start), int32_t(m0 * Length), b);
        if (m1 > 0) {
            const int16_t code1 =
                Driver->ReadCardData(C->CardNumber, 1, int32_t(m1 * Start), int32_t(m1 * Length), b + bps * Length * m0);
            // A failed first module stays failed.
            if (code == 0) code = code1;
        }
        TransferError.store(code);
    });
}

} // namespace kv
