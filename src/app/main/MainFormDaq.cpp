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
    ChannelRows.clear();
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
    if (Math->MathModel) Math->ResetMathList();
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
            if (TrigSetupFrame1) TrigSetupFrame1->Driver = nullptr;
            if (MathSetupFrame1) MathSetupFrame1->Daq = nullptr;
            Daq = nullptr;
            // The card frames name the old driver's cards and groups.
            FreeCardFrames();
            OwnedDaq.reset();
            // Nothing may keep a pointer to the channels freed here.
            ClearDisplayChannelLists();
            Data->Groups.Clear();
            Data->UsedChannels.Clear();
            Data->Channels.ClearAndFree();
            SetupScreen->ChannelPanelCount = 0;

            TDaqContext context;
            context.DataSet = Data;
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
                pool.Reserve(Data->Channels.Count());
            } catch (const std::exception& e) {
                throw Exception(Format("Cannot reserve the sample rings of %d channels with [MemManager] DBSize = %d, "
                                       "IBSize = %d, RBSize = %d (%s); the default sizes are used",
                                       {Data->Channels.Count(), pool.BlockSize, pool.InfoLength, pool.ReducedLength,
                                        std::string(e.what())}));
            }
            return true;
        });
        if (!reserved) {
            const TMainSettings d;
            pool.SetBlockSize(d.DBSize);
            pool.SetInfoLength(d.IBSize);
            pool.SetReducedLength(d.RBSize);
            pool.Reserve(Data->Channels.Count());
        }
        for (int g = 0; g < Data->Groups.Count(); ++g) Data->Groups[g]->ReserveBuffers(*GlobalBufferManager);
        for (int i = 0; i < Data->Channels.Count(); ++i) {
            TChannelData* ch = Data->Channels[i];
            ch->Used = 1;
            ch->ID.Count = 2;
            ch->ID.V[0] = 0;
            ch->ID.V[1] = uint16_t(i);
            ch->Index = int16_t(i);
            if (TVoskModule* m = ch->GetModule()) m->ChannelNumber = int16_t(i);
        }

        const int32_t rate = Daq->MinRate > 10000 ? Daq->MinRate : 10000;
        Data->SampleRate = rate;
        Daq->SetSampleRate(rate);
        Data->BlockSize = rate / 10;
        Daq->SetCount(rate / 10);
        LiveBlockSize = Daq->Count;

        kv::GlobalTrigger->SourceChannel = Data->Channels.Count() > 0 ? Data->Channels[0] : nullptr;
        kv::GlobalTrigger->OnChannelChange = [this](TTrigger*) { AssignTriggerChannel(); };
        kv::GlobalTrigger->Source = 0;

        FreeCardFrames();
        const int32_t groups = std::min(Data->Groups.Count(), int32_t(TCommonDaq::MaxCards));
        for (int32_t i = 0; i < groups; ++i) {
            auto* group = dynamic_cast<TScopeChannelGroup*>(Data->Groups[i]);
            TScopeCard* card = Daq->ScopeCard(i);
            if (!group) continue;
            group->SetPreTrigTime(500.0f);
            group->SetPostTrigTime(500.0f);

            auto* acq = new TCardAcqFrame(CardAcqPanel);
            acq->setObjectName(QString::fromStdString("CardAcqFrame" + IntToStr(i)));
            acq->Group = group;
            acq->Card = card;
            acq->Initiate();
            acq->setFixedHeight(std::max(1, ScaledPixels(40)));
            static_cast<QVBoxLayout*>(CardAcqPanel->layout())->insertWidget(i, acq);
            CardAcqFrames.push_back(acq);

            auto* setup = new TCardSetupFrame(SetupFrame1);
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
            setup->UseMaxRecordLength = MaxRecordLengthCheckBox->isChecked() ? 1 : 0;
            if (SiblingMode) {
                Sibling->PlaceSiblingCardFrame(setup, i);
            } else {
                SetupScreen->CreateChannelPanels(setup->ChannelsPanel, group);
                setup->setFixedHeight(32 * group->Count() + setup->NamesPanel->height());
                static_cast<QVBoxLayout*>(SetupFrame1->layout())->insertWidget(i, setup);
            }
            CardSetupFrames.push_back(setup);
        }
        VQSetupPanel->setVisible(SiblingMode);
        SetupScroll->setVisible(!SiblingMode);
        Marlowinsetup1->setVisible(SiblingMode);
        Sibling->SiblingDriverSelected();

        Daq->OnRestart = [this](TCommonDaq*) { Commands->RestartTest(); };
        Daq->OnDaqEvent = [](TExtEvent*) {};
        InitDio();
        Commands->SamplingTypeComboBoxChange();
        TrigSetupFrame1->Driver = Daq;
        MathSetupFrame1->Daq = Daq;
        SelectDataSet(true);
        if (Modules) Modules->Daq = Daq;
    });
    // The driver selection ends with the bus master holding the driver, or none.
    if (Modules) Modules->Daq = Daq;
}

void TMainForm::InitDio()
{
    Guarded("MainForm.InitDio", [&] {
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
    });
}

void TMainForm::InitChannelFormats()
{
    for (int g = 0; g < Data->Groups.Count(); ++g) {
        if (!Daq) throw EDaqError("No driver for the channel formats");
        const int32_t fs = Daq->GetMaxADCValue(g);
        TChannelGroup* group = Data->Groups[g];
        for (TChannelData* ch : *group) {
            ch->SetDataType(dtSmallInt);
            ch->FullScale = fs;
        }
    }
}

void TMainForm::SelectDataSet(bool live)
{
    BindingWrite guard;
    TDisplayFrames* set = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front().get();
    if (live) {
        if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame)) {
            f->Graph(1)->Channels.clear();
            f->Fresh = 1;
        }
        CurrentScopeData = LiveScopeData;
        Data = LiveScopeData;
    } else {
        CurrentScopeData = AnalyseScopeData;
        Data = AnalyseScopeData;
        if (Overview) Overview->DataSet = AnalyseScopeData;
    }
    if (set)
        for (TDisplayFrame* f : set->Frames) f->DataSet = Data;
    // The exports describe the file by the data set that is current now.
    BindExportDataSet(Data);
    if (RecallFrame1) RecallFrame1->SetDataSet(Data);
}

} // namespace kv
