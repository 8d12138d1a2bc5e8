// The M2i card thread and the data transfer: the thread starts the cards,
// follows their status and moves each record from the card into its
// transfer buffer (live view) or, chunk by chunk, into the channel rings and
// the data file (recording); the acquisition tick's GetData hands the newest
// live block to the rings.
#include "DaqObjects/SpectrumM2iScopeDaq.h"

#include <algorithm>
#include <cstring>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumM2iRegs.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace kv {

using namespace m2i;

namespace {

// A null group, or one that is not a scope group, fails the cast and counts as having no
// pre-trigger time, so callers can pass on the group of a missing trigger card.
float groupPreTrig(const TChannelGroup* g)
{
    auto* sg = dynamic_cast<const TScopeChannelGroup*>(g);
    return sg ? sg->GetPreTrigTime() : 0.0f;
}

} // namespace

void TSpectrumM2iDaq::StartThread()
{
    Thread = TThread::Create<TSpecThread>(this);
    // The priority is set before Resume, so the first pass already runs with it.
    Thread->SetPriority(TThreadPriority::tpHighest);
    Thread->Resume();
}

void TSpectrumM2iDaq::EndThread()
{
    // Without a thread nothing is sent to the cards, so a second call does nothing. The thread is
    // joined before the stop and the resets, because a Pass still running could start the cards
    // again after them.
    if (!Thread) return;
    Thread->Terminate();
    Thread->WaitFor(-1);
    Thread.reset();
    if (TSpcmHandle t = CommandTarget()) Err(SpcmSetParam32(t, regCommand, cmdStop), t, true);
    for (TScopeCard* c : ActiveCards)
        if (TSpcmHandle h = static_cast<TSpectrumM2iCard*>(c)->Handle) Err(SpcmSetParam32(h, regCommand, cmdReset), h, true);
}

uint32_t TSpectrumM2iDaq::StartCards(TSpecThread* Caller)
{
    uint32_t r = 0;
    Guarded("SpectrumM2iDaq.StartCards", [&] {
        // With a longest pre-trigger time of 500 and 100 for the trigger card's group the wait is
        // 401; it is never shorter than 20. A sleep that is cut short returns 0 without sending
        // the start command, which is why Pass tests Terminated() right after a zero result.
        if (DataSet && DataSet->Mode == dmRecording && Caller) {
            const double wait = DataSet->MaxPreTrigTime() - groupPreTrig(TriggerCard ? TriggerCard->Group : nullptr) + 1.0;
            if (!Caller->SleepFor(std::max<int64_t>(20, Trunc(wait)))) return;
        }
        TSpcmHandle t = CommandTarget();
        r = SpcmSetParam32(t, regCommand, cmdStartTrigger);
        Err(r, t, true);
    });
    return r;
}

uint32_t TSpectrumM2iDaq::StopCards()
{
    uint32_t r = 0;
    Guarded("SpectrumM2iDaq.StopCards", [&] {
        TSpcmHandle t = CommandTarget();
        r = SpcmSetParam32(t, regCommand, cmdStop);
        Err(r, t, true);
    });
    return r;
}

// Moves the slot to write on by one, under the lock that the reading side also takes. With 64 ring
// blocks the count goes from 63 back to 0. Pass calls it after the cards have been read, so the
// count does not move past a block that is still being filled.
void TSpectrumM2iDaq::IncTransferCount()
{
    std::lock_guard lock(CountLock);
    if (++TransferCount >= RingBlocks) TransferCount = 0;
}

int32_t TSpectrumM2iDaq::ReadTransferCount()
{
    std::lock_guard lock(CountLock);
    return TransferCount;
}

// Offset counts samples per channel on the board, and Slot counts runs of SampleCount in
// DataBuffer. Each sample step holds one value for each of the ActiveOnCard channels: with 2
// bytes, 4 channels, 1000 samples and slot 2 the copy starts at byte 16000 and is 8000 bytes long.
void TSpectrumM2iDaq::CopyDataFromBoard(TSpectrumM2iCard* C, int64_t Offset, int32_t SampleCount, int32_t Slot)
{
    Guarded("SpecThread.Execute.CopyDataFromBoard", [&] {
        const int64_t f = C->ActiveOnCard;
        const int64_t b = C->BytesPerSample;
        const int64_t at = b * Slot * SampleCount * f;
        const int64_t len = b * SampleCount * f;
        // The library gets a bare pointer and a length, so the range has to be tested here, before
        // the transfer is defined.
        if (SampleCount < 0 || Slot < 0 || Offset < 0 || at + len > int64_t(C->DataBuffer.size()))
            throw EDaqError(Format("Transfer outside the card's buffer (slot %d, %d samples)", {Slot, SampleCount}));
        uint8_t* dst = C->DataBuffer.data() + at;
        // The order matters: the target and the board range are defined first, and the bytes may
        // be used only after the wait command has returned.
        auto move = [&](void* to, int64_t boardOffset, int64_t bytes) {
            Err(SpcmDefTransfer(C->Handle, kBufferData, kCardToPc, 0, to, uint64_t(boardOffset), uint64_t(bytes)),
                C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regBufferAvail, int32_t(kBufferData)), C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regCommand, cmdTransferWait), C->Handle, false);
            Err(SpcmSetParam32(C->Handle, regCommand, cmdTransferStop), C->Handle, false);
        };
        if (!C->UseWorkAround) {
            move(dst, b * Offset * f, len);
            return;
        }
        if (C->StagingSamples <= 0 || !C->StagingBuffer) throw EDaqError("No staging buffer for the transfer");
        // The last piece may be shorter: 2500 samples with a staging size of 1000 go as 1000, 1000
        // and 500. Each piece overwrites the staging buffer, so it is copied out before the next
        // one.
        for (int64_t p = 0; p < SampleCount;) {
            const int64_t n = std::min<int64_t>(C->StagingSamples, SampleCount - p);
            move(C->StagingBuffer, b * (Offset + p) * f, b * n * f);
            std::memcpy(dst + b * p * f, C->StagingBuffer, size_t(b * n * f));
            p += n;
        }
    });
}

void TSpectrumM2iDaq::DemuxData(TSpectrumM2iCard* C, int32_t& I, int32_t N, int32_t SampleCount)
{
    if (!DataSet) throw EDaqError("No data set");
    const int64_t f = C->ActiveOnCard;
    const int64_t b = C->BytesPerSample;
    const int64_t total = int64_t(C->DataBuffer.size()) / std::max<int64_t>(b, 1);
    // The live ring of RingBlocks slots; the block before slot 0 is the last.
    const int64_t ring = int64_t(RingBlocks) * C->RecordSamples * f;
    std::vector<int16_t> samples(size_t(std::max(SampleCount, 0)));
    for (int32_t k = 0; k < C->UsedOnCard; ++k, ++I) {
        if (I < 0 || I >= ActiveCount || I >= MaxChannels) throw EDaqError(Format("No active channel %d", {I}));
        const int32_t chIndex = ActiveList[size_t(I)];
        if (chIndex < 0 || chIndex >= DataSet->Channels.Count())
            throw EDaqError(Format("No data-set channel %d", {chIndex}));
        TChannelData* ch = DataSet->Channels[chIndex];
        for (int32_t j = 0; j < SampleCount; ++j) {
            // Start of slot N, then the channel's place in the frame, then f values per sample.
            // With f = 4, 1000 samples per record, slot 2 and offset 1, the first sample is at
            // index 8001 and the second at 8005.
            int64_t index = f * C->RecordSamples * N + C->FrameOffset[size_t(k)] + f * j;
            if (index < 0) index += ring;
            if (index < 0 || index >= total) throw EDaqError(Format("Sample outside the card's buffer (%d)", {index}));
            // A one-byte sample is sign-extended, 0xFF giving -1. A two-byte sample is put
            // together low byte first, 0x34 and 0x12 giving 0x1234.
            samples[size_t(j)] = b == 1 ? int16_t(int8_t(C->DataBuffer[size_t(index)]))
                                        : int16_t(uint16_t(C->DataBuffer[size_t(2 * index)]) |
                                                  uint16_t(C->DataBuffer[size_t(2 * index + 1)]) << 8);
        }
        if (ch->DataType == dtSmallInt) {
            ch->PutSamples(samples.data(), SampleCount);
        } else {
            // Other data types are written value by value at DBPos, which has to move on after
            // each one.
            for (int32_t j = 0; j < SampleCount; ++j) {
                ch->SetSampleValue(ch->DBPos.load(std::memory_order_relaxed), samples[size_t(j)]);
                ch->IncDBPos();
            }
        }
    }
}

void TSpectrumM2iDaq::GetMonitorData() { GetData(); }

void TSpectrumM2iDaq::GetData()
{
    Guarded("SpectrumM2iDaq.GetData", [&] {
        // The channel counter starts at 0 again for each block and runs on across the cards, as
        // DemuxData expects. The length is limited to RecordSamples because a slot holds no more
        // than that.
        CatchUpLiveBlocks(ReadTransferCount(), [&](int32_t Block) {
            int32_t I = 0;
            for (TScopeCard* sc : ActiveCards) {
                auto* c = static_cast<TSpectrumM2iCard*>(sc);
                DemuxData(c, I, Block, std::min(LiveBlockSamples(c), c->RecordSamples));
            }
        });
    });
}

// A missing thread counts as finished, so the answer is also true before a start and after
// EndThread.
bool TSpectrumM2iDaq::RecordingFinished() { return !Thread || Thread->Finished(); }

void TSpectrumM2iDaq::Clear()
{
    Guarded("SpectrumM2iDaq.Clear", [&] {
        // The thread has to end first, because it uses the handles that are closed next.
        EndThread();
        SharedExtTrigger = 0;
        CloseHandles();
        TCommonDaq::Clear();
    });
}

// ---- TSpecThread -----------------------------------------------------------

TSpectrumM2iDaq::TSpecThread::TSpecThread(TSpectrumM2iDaq* driver) : Driver(driver) {}

void TSpectrumM2iDaq::TSpecThread::Execute()
{
    try {
        // The mode is read once, so a change of mode takes effect only with a new thread.
        const bool recording = Driver->DataSet && Driver->DataSet->Mode == dmRecording;
        while (!Terminated() && Pass(recording)) {
        }
    } catch (...) {
        // Silent: the thread ends, and the main window sees it has.
    }
}

// The status is read before the sleep and tested after it, so even a bit that is already set costs
// one Wait. A sleep that is cut short gives false, whatever the status was.
bool TSpectrumM2iDaq::TSpecThread::PollStatus(TSpectrumM2iCard* Card, int32_t Bit, int64_t Wait)
{
    for (;;) {
        const int32_t st = Card->Get32(regStatus);
        if (!Sleep(Wait)) return false;
        if (st & Bit) return true;
    }
}

// Runs one acquisition from start to read-out. True asks Execute for another pass, which is also
// how a failed start is retried; false ends the thread.
bool TSpectrumM2iDaq::TSpecThread::Pass(bool Recording)
{
    TSpectrumM2iDaq* d = Driver;
    std::vector<TSpectrumM2iCard*> active;
    for (TScopeCard* c : d->ActiveCards) active.push_back(static_cast<TSpectrumM2iCard*>(c));
    if (active.empty()) return false;
    auto setAll = [&](uint8_t s) {
        for (TSpectrumM2iCard* c : active) c->SetCardState(s);
    };
    // The card frames time the pre-trigger phase from this stamp.
    d->ArmStamp.store(PerfCounterNow());
    setAll(csPreparing);
    Result = int32_t(d->StartCards(this));
    const int64_t w = Recording ? 15 : 0;
    if (Result != 0) {
        // A failed start is tried again, after one poll interval.
        return Sleep(w + 5);
    }
    if (Terminated()) return false;
    // The pre-trigger memory is full once the card with the longest
    // pre-trigger time has filled it; then wait for the trigger.
    setAll(csPreTrigger);
    TSpectrumM2iCard* p = active.front();
    for (TSpectrumM2iCard* c : active)
        if (groupPreTrig(c->Group) > groupPreTrig(p->Group)) p = c;
    if (!PollStatus(p, stPreFilled, w + 5)) return false;
    setAll(csWaitTrigger);
    if (!PollStatus(active.front(), stTriggered, w + 5)) return false;
    // A recording's start time is the moment the trigger is seen.
    d->TriggerStamp.store(PerfCounterNow());
    if (Recording) d->DataSet->StartTime = Now();
    setAll(csPostTrigger);
    // Each card is read as soon as it is ready; an error on any card
    // abandons the pass.
    d->PendingCards = active;
    while (!d->PendingCards.empty()) {
        // Counting down lets erase remove entry i without skipping one still to be looked at. On
        // an error the list is emptied, which also ends the outer loop, and the -2 keeps the slot
        // from being counted.
        for (size_t i = d->PendingCards.size(); i-- > 0;) {
            TSpectrumM2iCard* c = d->PendingCards[i];
            const int32_t st = c->Get32(regStatus);
            if ((st & stReady) && !(st & stError)) {
                TransferData(c, Recording);
                if (Terminated()) return false;
                d->PendingCards.erase(d->PendingCards.begin() + std::ptrdiff_t(i));
            } else if (st & stError) {
                d->PendingCards.clear();
                Result = -2;
                break;
            }
        }
        if (!Sleep(w + 5)) return false;
    }
    // A recording takes one record, then the thread ends.
    if (Recording) return false;
    // A pass that failed hands over no block: its slot holds old data.
    if (Result == 0) d->IncTransferCount();
    // The next pass starts the cards again; a stop that failed ends the thread.
    return d->StopCards() == 0;
}

void TSpectrumM2iDaq::TSpecThread::TransferData(TSpectrumM2iCard* C, bool Recording)
{
    Guarded("SpecThread.Execute.TransferData", [&] {
        TSpectrumM2iDaq* d = Driver;
        if (!Recording) {
            C->SetCardState(csReading);
            if (Result == 0) {
                int32_t slot = 0;
                {
                    // The slot number is copied out so that the lock is not held during the long
                    // transfer. This thread alone advances the count, so the number stays valid.
                    std::lock_guard lock(d->CountLock);
                    slot = d->TransferCount;
                }
                d->CopyDataFromBoard(C, C->AlignedPre - C->CardPreSamples, C->RecordSamples, slot);
            }
            C->SetCardState(csDone);
            return;
        }
        TGData* data = d->DataSet;
        TStoreEngine* store = DaqStoreEngine();
        if (!store) throw EDaqError("No store engine for the recording");
        // Finds the card's first position in the active channel list by adding up the used
        // channels of the cards with a lower index. If cards 0 and 1 use 4 and 2 channels, card 2
        // starts at 6.
        int32_t k = 0;
        for (int32_t j = 0; j < d->CardCount && j < MaxCards; ++j)
            if (TSpectrumM2iCard* c = d->M2iCard(j); c && c != C && c->Index < C->Index) k += c->UsedOnCard;
        C->SetCardState(csReading);
        const int32_t block = data->BlockSize;
        if (block <= 0) throw EDaqError(Format("Invalid block size (%d)", {block}));
        // A chunk is at most one ring long: with blocks of 1000 and 64 ring blocks, a record of
        // 130500 goes as 64000, 64000 and 2500. Each chunk reuses slot 0, so it has to be
        // demultiplexed and stored before the next is read.
        const int32_t chunkMax = block * d->RingBlocks;
        int32_t done = 0;
        if (C->RecordSamples > 0) {
            do {
                const int32_t chunk = std::min(C->RecordSamples - done, chunkMax);
                d->CopyDataFromBoard(C, C->AlignedPre - C->CardPreSamples + done, chunk, 0);
                done += chunk;
                int32_t i = k;
                d->DemuxData(C, i, 0, chunk);
                if (C->Group) {
                    C->Group->UpdateInfo();
                    store->StoreBlocks(C->Group);
                }
                C->Progress.store(uint8_t(Round(double(done) / double(C->RecordSamples) * 100.0)));
                if (Terminated()) return;
            } while (C->RecordSamples - block >= done);
        }
        C->Progress.store(100);
        C->SetCardState(csDone);
    });
}

} // namespace kv
