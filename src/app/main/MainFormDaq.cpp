// Driver selection, the window's side: what it lets go of before the
// session replaces the driver, and the card frames it builds for the new one.
#include <QMessageBox>
#include <QAction>
#include <QScrollArea>
#include <QCheckBox>
#include <QVBoxLayout>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "ExportObjects/CommObject.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/VoskModules.h"
#include "recall/RecallFrame.h"
#include "platform/SysUtils.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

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
}

void TMainForm::ChangeDaq()
{
    Guarded("MainForm.ChangeDaq", [&] { Session.ReplaceDriver(DaqType); });
}

void TMainForm::ConnectDriverSignals()
{
    connect(&Session, &TMainSession::DriverGoing, this, [this] { DriverGoing(); });
    connect(&Session, &TMainSession::DriverChanged, this, [this] { DriverChanged(); });
}

void TMainForm::PlaceDrivers()
{
    Session.Place.Pool = GlobalBufferManager;
    Session.Place.Link = LiveData;
    Session.Place.LiveBlockSize = &LiveBlockSize;
    Session.Place.Settings = &Settings;
    Session.Place.ShowMessage = [this](const std::string& t) {
        QMessageBox::information(this, "Kestrovan", QString::fromStdString(t));
    };
}

void TMainForm::DriverGoing()
{
    Guarded("MainForm.ChangeDaq", [&] {
        // The tick serves the driver that goes now.
        if (ControllerThread && !ControllerThread->Stopped) ControllerThread->StopTest();
        // The card frames name the old driver's cards and groups.
        FreeCardFrames();
        // Nothing may keep a pointer to the channels freed with the driver.
        ClearDisplayChannelLists();
    });
}

void TMainForm::DriverChanged()
{
    Guarded("MainForm.ChangeDaq", [&] {
        // Again: DriverGoing may have failed before it freed them.
        FreeCardFrames();
        if (!Session.DriverReady()) return;
        Session.Trigger()->OnChannelChange = [this](TTrigger*) { AssignTriggerChannel(); };
        BuildCardFrames();
        ui_.SetupScroll->setVisible(!Session.SiblingMode);
        Session.Driver()->OnDaqEvent = [](TExtEvent*) {};
        InitDio();
    });
}

void TMainForm::BuildCardFrames()
{
    // One acquisition and one setup frame per group of triggered channels,
    // each with the driver's card of its index (none past its cards).
    const int32_t groups = std::min(Session.Data->Groups.Count(), int32_t(TCommonDaq::MaxCards));
    for (int32_t i = 0; i < groups; ++i) {
        auto* group = dynamic_cast<TScopeChannelGroup*>(Session.Data->Groups[i]);
        if (!group) continue;
        TScopeCard* card = Session.Driver()->ScopeCard(i);

        auto* acq = Named(new TCardAcqFrame(ui_.CardAcqPanel), "CardAcqFrame" + IntToStr(i));
        acq->Group = group;
        acq->Card = card;
        acq->Initiate();
        acq->setFixedHeight(std::max(1, ScaledPixels(40)));
        static_cast<QVBoxLayout*>(ui_.CardAcqPanel->layout())->insertWidget(i, acq);
        CardAcqFrames.push_back(acq);

        auto* setup = Named(new TCardSetupFrame(ui_.SetupFrame1), "CardSetupFrame" + IntToStr(i));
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
}

void TMainForm::InitDio()
{
    TCommonDaq* daq = Session.Driver();
    if (!daq) return;
    daq->ExtEventCount = 0;
    for (int n = 0; n < 6; ++n)
        if (ExtEvents[size_t(n)]->Used && daq->ExtEventCount < TCommonDaq::MaxEvents)
            daq->ExtEvents[size_t(daq->ExtEventCount++)] = ExtEvents[size_t(n)].get();
    daq->OutputEventCount = 0;
    for (int n = 6; n < 8; ++n)
        if (ExtEvents[size_t(n)]->Used && daq->OutputEventCount < TCommonDaq::MaxEvents)
            daq->OutputEvents[size_t(daq->OutputEventCount++)] = ExtEvents[size_t(n)].get();
    daq->SetDigLines();
    for (int n = 6; n < 8; ++n)
        if (ExtEvents[size_t(n)]->Used) daq->SetDigLine(ExtEvents[size_t(n)]->Line, false);
}

void TMainForm::InitChannelFormats()
{
    kv::InitChannelFormats(*Session.Data, Session.Driver());
}

void TMainForm::SelectDataSet(bool live)
{
    // What shows or exports the current set follows it (DataSetShown).
    Session.SelectDataSet(live);
}

void TMainForm::DataSetShown()
{
    // With the live set, the first graph draws nothing until it is
    // initiated again.
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame); f && Session.Data == Session.LiveData()) {
        f->Graph(1)->Channels.clear();
        f->Fresh = 1;
    }
    if (Session.Data == Session.AnalysedData() && Overview) Overview->DataSet = Session.AnalysedData();
    if (TDisplayFrames* set = DisplayFramesList.empty() ? nullptr : DisplayFramesList.front().get())
        for (TDisplayFrame* f : set->Frames) f->DataSet = Session.Data;
    // The exports describe the file by the data set that is current now.
    BindExportDataSet(Session.Data);
    if (ui_.RecallFrame1) ui_.RecallFrame1->SetDataSet(Session.Data);
}

} // namespace kv
