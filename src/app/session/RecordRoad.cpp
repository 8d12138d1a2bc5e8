#include "app/session/RecordRoad.h"

#include <filesystem>

#include "DaqObjects/CommonDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/SysUtils.h"
#include "recall/FileNameData.h"

namespace kv {
namespace fs = std::filesystem;

void TRecordRoad::BeginStart(TStoreEngine& store, const std::string& fileName)
{
    startName_ = fileName;
    startExisted_ = PathExists(fileName);
    created_ = false;
    LastRecordFailure.clear();
    store.TakeFailure();
    RecordError.clear();
}

void TRecordRoad::OpenStore(TStoreEngine& store, TScopeData& data, TFileNameData& naming)
{
    data.Mode = dmRecording;
    // The name the user confirmed in the dialogs is the one stored into; a
    // new one is made only when none was given.
    if (data.FileName.empty()) data.FileName = naming.MakeFileName();
    store.FileName = data.FileName;
    store.DataSet = &data;
    store.StartStoring();
    created_ = true;
    data.Storing = 1;
}

void TRecordRoad::WriteHeaderStreams(TStoreEngine& store, TScopeData& data, TTrigger& trigger)
{
    data.BlockSize = 400;
    // Every sample asked for is stored, and the file's times say what was.
    asked_.clear();
    for (int32_t g = 0; g < data.Groups.Count(); ++g) {
        auto* sg = dynamic_cast<TScopeChannelGroup*>(data.Groups[g]);
        if (!sg || sg->GetActiveCount() == 0) continue;
        const float post = sg->PostTrigTime;
        if (sg->CoverWholeBlocks()) asked_.push_back({g, post, sg->PostTrigTime});
    }
    data.WriteSetup(*store.GetStoreStream("CHSETUP"));
    trigger.WriteToStream(*store.GetStoreStream("TRIGGER"));
    if (WriteViewStreams) WriteViewStreams(store);
    store.FlushStore();
}

void TRecordRoad::StartDriver(TCommonDaq& daq, TScopeData& data)
{
    daq.DataSet = &data;
    daq.Initiate();
}

void TRecordRoad::UndoStart(TStoreEngine& store, TScopeData& data, TCommonDaq* daq, const std::string& why)
{
    LastRecordFailure = why;
    try {
        if (daq) daq->Clear();
    } catch (...) {
        // Silent: the start's own failure is the one told; a driver that
        // cannot even be cleared is cleared again by the next start.
    }
    // A file that has not got its name yet never gets it: the name keeps
    // what it had (an older recording the new one was to replace).
    if (store.IsStoring()) {
        try {
            store.DiscardStoring();
        } catch (...) {
            // Silent: the file is deleted next; the start's failure is told.
        }
    }
    std::error_code ec;
    if ((created_ && store.Published()) || (!startExisted_ && PathExists(startName_)))
        fs::remove(store.FileName.empty() ? startName_ : store.FileName, ec);
    restoreAskedTimes(data);
    data.Mode = dmIdle;
    data.Storing = 0;
    AcqState = TAcqState::Idle;
    Recording = false;
}

void TRecordRoad::restoreAskedTimes(TScopeData& data)
{
    for (const TAskedTime& a : asked_)
        if (auto* sg = a.Group < data.Groups.Count() ? dynamic_cast<TScopeChannelGroup*>(data.Groups[a.Group]) : nullptr;
            sg && sg->PostTrigTime == a.Covered)
            sg->PostTrigTime = a.Asked;
    asked_.clear();
}

bool TRecordRoad::TakeEndFailure(TStoreEngine& store, TScopeData& data, TCommonDaq* daq)
{
    // A record cut short (a full disk, a file-size limit) is not shown as if
    // it were whole; so is one where a card did not bring its whole record,
    // whatever stopped it (judged before the driver is cleared).
    LastRecordFailure = store.TakeFailure();
    std::string incomplete;
    if (LastRecordFailure.empty() && daq && daq->RecordIncomplete(incomplete))
        CutShort(incomplete, RecordFile(&store, &data));
    // Samples that went into a file no name leads to are lost all the same.
    const std::string lost = LastRecordFailure.empty() ? store.NameLost() : std::string();
    if (!lost.empty()) CutShort(lost, RecordFile(&store, &data));
    return !LastRecordFailure.empty();
}

void TRecordRoad::FinishStore(TStoreEngine& store, TScopeData& data, TCommonDaq* daq, std::exception_ptr& failure)
{
    if (!failure) {
        try {
            if (TVirtualStream64* s = store.GetStoreStream("CHSETUP")) {
                s->SetPosition(0);
                data.WriteSetup(*s);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Whatever failed above, the file is closed and the driver stopped.
    try {
        if (store.IsStoring()) store.StopStoring();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    LastStoredFile = store.FileName;
    if (MarkStoring) MarkStoring(2);
    data.Storing = 0;
    HeaderAnswered = false;
    try {
        if (daq) daq->Clear();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    restoreAskedTimes(data);
}

void TRecordRoad::AbortStore(TStoreEngine& store, TScopeData& data, TCommonDaq* daq)
{
    if (daq) daq->Clear();
    if (store.IsStoring()) {
        const bool named = store.Published();
        try {
            store.DiscardStoring();
        } catch (...) {
            // Silent: the file goes anyway.
        }
        std::error_code ec;
        if (named) fs::remove(store.FileName, ec);
    }
    restoreAskedTimes(data);
    if (MarkStoring) MarkStoring(2);
    data.Storing = 0;
    data.Mode = dmIdle;
}

TAfterRecording TRecordRoad::AfterRecording(bool cut) const
{
    if (RemoteRecord || cut) return TAfterRecording::Measure;
    return AutoRearm ? TAfterRecording::Rearm : TAfterRecording::Analyse;
}

void TRecordRoad::CutShort(const std::string& why, const std::string& file)
{
    if (!LastRecordFailure.empty()) return;
    // An error reported during the recording is the reason, and the log has
    // its line already.
    if (!RecordError.empty()) {
        LastRecordFailure = why + ": " + RecordError;
        return;
    }
    LastRecordFailure = why;
    if (LogError) LogError("Recording " + file + " cut short: " + why);
}

void TRecordRoad::NoteError(const std::string& message)
{
    if (Busy() && RecordError.empty()) RecordError = message;
}

std::string TRecordRoad::RecordFile(const TStoreEngine* store, const TScopeData* data)
{
    if (store && !store->FileName.empty()) return store->FileName;
    return data ? data->FileName : std::string();
}

std::string TRecordRoad::CardModeRefusal(const std::vector<TCardMode>& cards)
{
    bool interlaced = false, plain = false;
    for (const TCardMode& c : cards) {
        if (c.SampleRate > 100000000) {
            interlaced = true;
            if (c.OddChannelUsed)
                return "Only channel 0 and 2 are allowed in interlaced (>100 Mhz) mode. "
                       "Lower the sample rates or deselect the channels/";
        } else {
            plain = true;
        }
    }
    if (interlaced && plain)
        return "Some of the cards are running in interlaced (>100 Mhz) and some in non "
               "interlace mode. Please use only one mode.";
    return {};
}

} // namespace kv
