// What remote control asks of the main window (the commands themselves and
// their per-connection state live in app/remote).
#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/StringUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormHosts.h"
#include "app/main/MainFormParts.h"
#include "recall/FileNameData.h"

namespace kv {

// Remote control reads the card states through GetDriverState, number for
// number.
static_assert(+remote::dsPreparing == +csPreparing && +remote::dsPreTrigger == +csPreTrigger &&
              +remote::dsWaitTrigger == +csWaitTrigger && +remote::dsPostTrigger == +csPostTrigger &&
              +remote::dsWaitRead == +csWaitRead && +remote::dsReading == +csReading && +remote::dsDone == +csDone);

void TMainFormHosts::SetremonteMode(bool on)
{
    f_.SetremonteMode(on);
}

void TMainFormHosts::SetRemoteRecordFlag(bool on)
{
    f_.Session.Road.RemoteRecord = on;
}

void TMainFormHosts::SetFullScreenMode(bool on)
{
    f_.SetFullScreenMode(on);
}

void TMainFormHosts::SetupCommand(remote::TRemoteSetupCommand command)
{
    switch (command) {
    case remote::TRemoteSetupCommand::Save: f_.SavesetupClick(); break;
    case remote::TRemoteSetupCommand::SaveAs: f_.SavesetupasClick(); break;
    case remote::TRemoteSetupCommand::Load: f_.LoadsetupMenuItemClick(); break;
    }
}

void TMainFormHosts::SetMaxRecordLength(bool on)
{
    for (TCardSetupFrame* f : f_.CardSetupFrames) {
        f->UseMaxRecordLength = on ? 1 : 0;
        f->SetMaxRL(false);
    }
}

std::string TMainFormHosts::GetSetupName()
{
    return f_.Session.LiveData() ? f_.Session.LiveData()->SetupName : std::string();
}

void TMainFormHosts::EnterMeasureMode()
{
    f_.ChangeMainMenu(f_.ui_.MeasureToolButton, TMainMode::Measure);
}

void TMainFormHosts::EnterEmptyMode()
{
    f_.ChangeMainMenu(nullptr, TMainMode::Empty);
}

void TMainFormHosts::SetScreenButton(int32_t tag)
{
    f_.SetScreenClick(tag);
}

std::string TMainFormHosts::GetDataFolder()
{
    return f_.DataFolder();
}

bool TMainFormHosts::IsRecording()
{
    return f_.Session.Road.Recording;
}

remote::TDriverState TMainFormHosts::GetDriverState()
{
    return remote::TDriverState(f_.GetDriverState());
}

TCardState TMainForm::GetDriverState()
{
    // A driver without triggered cards has no card states: it is done.
    TCommonDaq* daq = Session.Driver();
    return daq ? daq->GetState() : csDone;
}

std::string TMainFormHosts::StartRemoteRecording()
{
    // The record button's checks, answered to the peer instead of in boxes,
    // before anything changes.
    std::string refusal;
    if (!f_.CheckCardSettings(&refusal)) throw Exception(refusal);
    TScopeData* data = f_.Session.Data;
    data->UpdateUsedChannels(false);
    if (data->UsedChannels.Count() == 0) throw Exception(MsgStrings().GetMsg("NoChannelSelected"));
    // Remote control has set the naming to the one file name.
    data->FileName = kv::GlobalFileNameData->MakeFileName();
    kv::GlobalStoreEngine->FileName = data->FileName;
    f_.ChangeMainMenu(nullptr, TMainMode::Empty);
    {
        struct Starting {
            bool& flag;
            explicit Starting(bool& f) : flag(f) { flag = true; }
            ~Starting() { flag = false; }
        } starting(f_.Session.Road.RemoteStarting);
        f_.ChangeMainMenu(f_.ui_.RecordToolButton, TMainMode::Record);
    }
    const TRecordRoad& road = f_.Session.Road;
    if (!road.Recording) throw Exception(road.LastRecordFailure.empty() ? "Recording did not start" : road.LastRecordFailure);
    QTimer*& watch = f_.ui_.RemoteRecordWatch;
    if (!watch) {
        watch = new QTimer(&f_);
        watch->setInterval(50);
        QObject::connect(watch, &QTimer::timeout, &f_, [this] {
            if (f_.Session.Road.Recording) return;
            f_.ui_.RemoteRecordWatch->stop();
            if (f_.RemoteControl) f_.RemoteControl->RecordingEnded();
        });
    }
    watch->start();
    return kv::GlobalStoreEngine->FileName;
}

std::string TMainFormHosts::LastRecordingFailure()
{
    return f_.Session.Road.LastRecordFailure;
}

void TMainFormHosts::AbortRecording()
{
    // What the Abort button of the storing page does.
    f_.ui_.AbortButton->click();
}

} // namespace kv
