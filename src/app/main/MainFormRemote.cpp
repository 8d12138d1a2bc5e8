// What remote control asks of the main window (the commands themselves and
// their per-connection state live in app/remote).
#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/StringUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "recall/FileNameData.h"

namespace kv {

// Remote control reads the card states through GetDriverState.
static_assert(remote::kDriverTriggered == csPostTrigger && remote::kDriverDone == csDone);

void TMainForm::SetupCommand(remote::TRemoteSetupCommand command)
{
    switch (command) {
    case remote::TRemoteSetupCommand::Save: SavesetupClick(); break;
    case remote::TRemoteSetupCommand::SaveAs: SavesetupasClick(); break;
    case remote::TRemoteSetupCommand::Load: LoadsetupMenuItemClick(); break;
    }
}

void TMainForm::SetMaxRecordLength(bool on)
{
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->UseMaxRecordLength = on ? 1 : 0;
        f->SetMaxRL(false);
    }
}

std::string TMainForm::GetSetupName()
{
    return LiveScopeData ? LiveScopeData->SetupName : std::string();
}

void TMainForm::EnterMeasureMode()
{
    ChangeMainMenu(MeasureToolButton, 1);
}

void TMainForm::EnterEmptyMode()
{
    ChangeMainMenu(nullptr, 0);
}

int32_t TMainForm::GetDriverState()
{
    // A driver without cards of its own (NI boards) has no card states.
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    return sd ? sd->GetState() : csDone;
}

std::string TMainForm::StartRemoteRecording()
{
    // The record button's checks, answered to the peer instead of in boxes,
    // before anything changes.
    std::string refusal;
    if (!CheckCardSettings(&refusal)) throw Exception(refusal);
    Data->UpdateUsedChannels(false);
    if (Data->UsedChannels.Count() == 0) throw Exception(MsgStrings().GetMsg("NoChannelSelected"));
    // Remote control has set the naming to the one file name.
    Data->FileName = kv::GlobalFileNameData->MakeFileName();
    kv::GlobalStoreEngine->FileName = Data->FileName;
    ChangeMainMenu(nullptr, 0);
    {
        struct Starting {
            bool& flag;
            explicit Starting(bool& f) : flag(f) { flag = true; }
            ~Starting() { flag = false; }
        } starting(RemoteStarting);
        ChangeMainMenu(RecordToolButton, 2);
    }
    if (!Recording) throw Exception(LastRecordFailure.empty() ? "Recording did not start" : LastRecordFailure);
    if (!RemoteRecordWatch) {
        RemoteRecordWatch = new QTimer(this);
        RemoteRecordWatch->setInterval(50);
        connect(RemoteRecordWatch, &QTimer::timeout, this, [this] {
            if (Recording) return;
            RemoteRecordWatch->stop();
            if (RemoteControl) RemoteControl->RecordingEnded();
        });
    }
    RemoteRecordWatch->start();
    return kv::GlobalStoreEngine->FileName;
}

std::string TMainForm::LastRecordingFailure()
{
    return LastRecordFailure;
}

void TMainForm::AbortRecording()
{
    // What the Abort button of the storing page does.
    AbortButton->click();
}

} // namespace kv
