// Driver selection: the one current driver, its channels and card frames.
#include <QMessageBox>
#include <QAction>
#include <QScrollArea>
#include <QCheckBox>
#include <QVBoxLayout>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "ExportObjects/CommObject.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "recall/RecallFrame.h"
#include "platform/SysUtils.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {
namespace {

// The driver and the data set the live-data server threads read change
// only under the write side of the link's binding guard.
struct BindingWrite {
    BindingWrite()
    {
        if (LiveData) LiveData->BindingSync.BeginWrite();
    }
    ~BindingWrite()
    {
        if (LiveData) LiveData->BindingSync.EndWrite();
    }
};

} // namespace

void TMainForm::FreeCardFrames()
{
    for (auto it = CardAcqFrames.rbegin(); it != CardAcqFrames.rend(); ++it) delete *it;
    CardAcqFrames.clear();
    for (auto it = CardSetupFrames.rbegin(); it != CardSetupFrames.rend(); ++it) delete *it;
    CardSetupFrames.clear();
    SetupScreen->ForgetRows();
    PopupCardFrame = nullptr;
}

void TMainForm::ClearDisplayChannelLists()
{
    for (auto& set : DisplayFramesList)
        for (TDisplayFrame* f : set->Frames)
            for (TVisualControl* g : f->Graphs) g->Channels.clear();
    if (Overview) Overview->Channels.clear();
    if (kv::GlobalTrigger) kv::GlobalTrigger->SourceChannel = nullptr;
    Commands->CopiedChannel = nullptr;
    // The measurements name the channels too: the math list starts anew.
    if (Math->HasModel()) Math->ResetMathList();
}

void TMainForm::ChangeDaq()
{
    Guarded("MainForm.ChangeDaq", [&] {
        // The tick and the module check serve the driver that goes now.
        if (ControllerThread && !ControllerThread->Stopped) ControllerThread->StopTest();
        SetupScreen->StopModuleCheck();
        {
            BindingWrite guard;
            if (Modules) Modules->Daq = nullptr;
            if (ui_.TrigSetupFrame1) ui_.TrigSetupFrame1->Driver = nullptr;
            Math->SetDriver(nullptr);
            Daq = nullptr;
            // The card frames name the old driver's cards and groups.
            FreeCardFrames();
            OwnedDaq.reset();
            // Nothing may keep a pointer to the channels freed here.
            ClearDisplayChannelLists();
            Session.Data->Groups.Clear();
            Session.Data->UsedChannels.Clear();
            Session.Data->Channels.ClearAndFree();
            SetupScreen->ChannelPanelCount = 0;

            TDaqContext context;
            context.DataSet = Session.Data;
            context.SettingsFileName = Session.IniFileName;
            context.M2iEnabled = Settings.M2iEnabled;
            context.ShowMessage = [this](const std::string& t) {
                QMessageBox::information(this, "Kestrovan", QString::fromStdString(t));
            };
            OwnedDaq = SelectDaq(DaqType, context);
            Daq = OwnedDaq.get();
        }

        if (!Daq || !Daq->Found) {
            FreeCardFrames();
            if (Modules) Modules->Daq = Daq;
            return;
        }

        GlobalBufferManager->ResetBuffers();
        if (!Daq->HardwareTrigger) kv::GlobalTrigger->HWTrig = false;
        // The rings take their lengths from the pool's buffers.
        InitChannelFormats();
        // Every ring at once or none: a reservation that fails gives back
        // what it took and is tried once more with the default sizes.
        TBufferManager& pool = *GlobalBufferManager;
        const bool reserved = GuardedOr("MainForm.ChangeDaq", false, [&] {
            try {
                pool.Reserve(Session.Data->Channels.Count());
            } catch (const std::exception& e) {
                throw Exception(Format("Cannot reserve the sample rings of %d channels with [MemManager] DBSize = %d, "
                                       "IBSize = %d, RBSize = %d (%s); the default sizes are used",
                                       {Session.Data->Channels.Count(), pool.BlockSize, pool.InfoLength, pool.ReducedLength,
                                        std::string(e.what())}));
            }
            return true;
        });
        if (!reserved) {
            const TMainSettings d;
            pool.SetBlockSize(d.DBSize);
            pool.SetInfoLength(d.IBSize);
            pool.SetReducedLength(d.RBSize);
            pool.Reserve(Session.Data->Channels.Count());
        }
        for (int g = 0; g < Session.Data->Groups.Count(); ++g) Session.Data->Groups[g]->ReserveBuffers(*GlobalBufferManager);
        for (int i = 0; i < Session.Data->Channels.Count(); ++i) {
            TChannelData* ch = Session.Data->Channels[i];
            ch->Used = 1;
            ch->ID.Count = 2;
            ch->ID.V[0] = 0;
            ch->ID.V[1] = uint16_t(i);
            ch->Index = int16_t(i);
            if (TVoskModule* m = ch->GetModule()) m->ChannelNumber = int16_t(i);
        }

        const int32_t rate = Daq->MinRate > 10000 ? Daq->MinRate : 10000;
        Session.Data->SampleRate = rate;
        Daq->SetSampleRate(rate);
        Session.Data->BlockSize = rate / 10;
        Daq->SetCount(rate / 10);
        LiveBlockSize = Daq->Count;

        kv::GlobalTrigger->SourceChannel = Session.Data->Channels.Count() > 0 ? Session.Data->Channels[0] : nullptr;
        kv::GlobalTrigger->OnChannelChange = [this](TTrigger*) { AssignTriggerChannel(); };
        kv::GlobalTrigger->Source = 0;

        FreeCardFrames();
        auto* sd = dynamic_cast<TScopeDaq*>(Daq);
        const int32_t groups = std::min(Session.Data->Groups.Count(), int32_t(TCommonDaq::MaxCards));
        for (int32_t i = 0; i < groups; ++i) {
            auto* group = dynamic_cast<TScopeChannelGroup*>(Session.Data->Groups[i]);
            TScopeCard* card = sd ? sd->ScopeCard(i) : nullptr;
            if (!group) continue;
            group->SetPreTrigTime(500.0f);
            group->SetPostTrigTime(500.0f);

            auto* acq = new TCardAcqFrame(ui_.CardAcqPanel);
            acq->setObjectName(QString::fromStdString("CardAcqFrame" + IntToStr(i)));
            acq->Group = group;
            acq->Card = card;
            acq->Initiate();
            acq->setFixedHeight(std::max(1, ScaledPixels(40)));
            static_cast<QVBoxLayout*>(ui_.CardAcqPanel->layout())->insertWidget(i, acq);
            CardAcqFrames.push_back(acq);

            auto* setup = new TCardSetupFrame(ui_.SetupFrame1);
            setup->setObjectName(QString::fromStdString("CardSetupFrame" + IntToStr(i)));
            setup->Group = group;
            setup->Card = card;
            setup->MaxRate = card ? card->MaxCardRate : 0;
            setup->MinRate = card ? card->MinCardRate : 0;
            setup->MemorySize = card ? card->MemorySize : 0;
            setup->Caption = IntToStr(i) + ": " + (card ? card->CardName : std::string());
            setup->OnRateChange = [this](TCardSetupFrame* f) { CardRateChanged(f); };
            setup->OnBoardClick = [this](TCardSetupFrame* f) { BoardClick(f); };
            setup->GetMaxPostTime = [this] { return GetMaxPostTime(); };
            setup->RefreshCardFrames = [this] { RefreshCardFrames(); };
            setup->UseMaxRecordLength = SetupScreen->MaxRecordLength() ? 1 : 0;
            if (Session.SiblingMode) {
                Sibling->PlaceSiblingCardFrame(setup, i);
            } else {
                SetupScreen->CreateChannelPanels(setup->ChannelsPanel, group);
                setup->setFixedHeight(32 * group->Count() + setup->NamesPanel->height());
                static_cast<QVBoxLayout*>(ui_.SetupFrame1->layout())->insertWidget(i, setup);
            }
            CardSetupFrames.push_back(setup);
        }
        Sibling->ShowSiblingControls(Session.SiblingMode);
        ui_.SetupScroll->setVisible(!Session.SiblingMode);
        Sibling->SiblingDriverSelected();

        Daq->OnRestart = [this](TCommonDaq*) { Commands->RestartTest(); };
        Daq->OnDaqEvent = [](TExtEvent*) {};
        InitDio();
        Commands->SamplingTypeComboBoxChange();
        ui_.TrigSetupFrame1->Driver = sd;
        Math->SetDriver(sd);
        SelectDataSet(true);
        if (Modules) Modules->Daq = Daq;
    });
    // The driver selection ends with the bus master holding the driver, or none.
    if (Modules) Modules->Daq = Daq;
}

void TMainForm::InitDio()
{
    if (!Daq) return;
    Daq->ExtEventCount = 0;
    for (int n = 0; n < 6; ++n)
        if (ExtEvents[size_t(n)]->Used && Daq->ExtEventCount < TCommonDaq::MaxEvents)
            Daq->ExtEvents[size_t(Daq->ExtEventCount++)] = ExtEvents[size_t(n)].get();
    Daq->OutputEventCount = 0;
    for (int n = 6; n < 8; ++n)
        if (ExtEvents[size_t(n)]->Used && Daq->OutputEventCount < TCommonDaq::MaxEvents)
            Daq->OutputEvents[size_t(Daq->OutputEventCount++)] = ExtEvents[size_t(n)].get();
    Daq->SetDigLines();
    for (int n = 6; n < 8; ++n)
        if (ExtEvents[size_t(n)]->Used) Daq->SetDigLine(ExtEvents[size_t(n)]->Line, false);
}

void TMainForm::InitChannelFormats()
{
    for (int g = 0; g < Session.Data->Groups.Count(); ++g) {
        if (!Daq) throw EDaqError("No driver for the channel formats");
        const int32_t fs = Daq->GetMaxADCValue(g);
        TChannelGroup* group = Session.Data->Groups[g];
        for (TChannelData* ch : *group) {
            ch->SetDataType(dtSmallInt);
            ch->FullScale = fs;
        }
    }
}

void TMainForm::SelectDataSet(bool live)
{
    BindingWrite guard;
    if (live) {
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame)) {
            f->Graph(1)->Channels.clear();
            f->Fresh = 1;
        }
        CurrentScopeData = LiveScopeData;
    } else {
        CurrentScopeData = AnalyseScopeData;
    }
    // What shows or exports the current set follows it (DataSetShown).
    Session.SelectDataSet(live);
}

void TMainForm::DataSetShown()
{
    if (Session.Data == AnalyseScopeData && Overview) Overview->DataSet = AnalyseScopeData;
    if (TDisplayFrames* set = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front().get())
        for (TDisplayFrame* f : set->Frames) f->DataSet = Session.Data;
    // The exports describe the file by the data set that is current now.
    BindExportDataSet(Session.Data);
    if (ui_.RecallFrame1) ui_.RecallFrame1->SetDataSet(Session.Data);
}

} // namespace kv
