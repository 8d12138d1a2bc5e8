// The acquisition state machine, the card frames' events and the measure
// snapshots (the record road).
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>

#include <cstring>

#include "DaqObjects/CardFrameRules.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "GlobalHeader/GHDesigner.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/remote/TcpIpUnit.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "platform/widgets/PaintBox.h"

namespace kv {

void TMainForm::SetAcqState(int32_t newState)
{
    if (newState == AcqState) return;
    switch (AcqState) {
    case 1: CloseSetup(); break;
    case 2: ControllerThread->StopTest(); break;
    default: break;
    }
    AcqState = newState;
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    switch (newState) {
    case 1:
        Data->Mode = 0;
        for (TCardSetupFrame* f : CardSetupFrames) f->Initiate();
        SysTimePanel->setText(QString());
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        QApplication::processEvents();
        SetupFrame1->update();
        if (sd) sd->SetupChanged = 0;
        SetupFrameInitiate();
        break;
    case 2: {
        if (Daq) Daq->DataSet = Data;
        for (TChannelData* ch : Data->Channels) {
            ch->ValidCount = 0;
            if (ch->Buffer && ch->Buffer->RawBlock) std::memset(ch->Buffer->RawBlock, 0, size_t(ch->Buffer->Bytes));
        }
        SamplingTypeComboBoxChange();
        for (auto& set : DisplayFramesList) set->SetFramesMode(0);
        if (auto* g = CurrentFrame ? dynamic_cast<TScopeGraph*>(CurrentFrame->ActiveGraph) : nullptr) {
            g->Zoom = 1;
            ZoomGuard = true;
            ShowZoomFactor();
            ZoomGuard = false;
        }
        LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
        Data->DisplayBlocked = 0;
        SetDisplayChannels();
        LockActiveModules(true);
        kv::GlobalCalcArray->ReviewIndex = -1;
        UpdateTimeAxis();
        ControllerThread->StartTest();
        TrigSetupFrame1->Initiate();
        MathSetupFrame1->Initiate();
        if (MathSetupFrame1->MathItem) MathSetupFrame1->MathItem->Prepare();
        break;
    }
    default:
        // Storing (3) starts with the record road.
        break;
    }
}

void TMainForm::SaveMeasureSnapshot()
{
    TriggerSnapshot->Clear();
    kv::GlobalTrigger->WriteToStream(*TriggerSnapshot);
    FrameSnapshot->Clear();
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    if (f) f->WriteToStream(*FrameSnapshot);
}

void TMainForm::RestoreMeasureSnapshot()
{
    TriggerSnapshot->SetPosition(0);
    FrameSnapshot->SetPosition(0);
    if (TriggerSnapshot->GetSize() > 0) kv::GlobalTrigger->ReadFromStream(*TriggerSnapshot);
    TDisplayFrame* f = CurrentFrame ? CurrentFrame
                                    : (DisplayFramesList.empty() ? nullptr : DisplayFramesList.front()->Current);
    if (f && FrameSnapshot->GetSize() > 0) {
        f->ReadFromStream(*FrameSnapshot);
        if (auto* sf = dynamic_cast<TDisplayMScopeFrame*>(f)) {
            sf->Graph(1)->C1Line->Position = 2500.0f;
            sf->Graph(1)->C2Line->Position = 7500.0f;
        }
    }
}

bool TMainForm::CheckCardSettings(std::string* refusal)
{
    Data->UpdateUsedChannels(false);
    bool interlaced = false, plain = false, ok = true;
    const auto refuse = [&](const char* text) {
        if (refusal)
            *refusal = text;
        else
            QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromLatin1(text));
        ok = false;
    };
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    for (int i = 0; sd && ok && i < sd->CardCount && i < TCommonDaq::MaxCards; ++i) {
        TScopeCard* card = sd->ScopeCard(i);
        if (!card || !card->Group || card->Group->GetActiveCount() < 1) continue;
        if (card->Group->GetSampleRate() > 100000000) {
            interlaced = true;
            if (card->ChannelsOnCard == 4 && card->Group->Count() >= 4 &&
                ((*card->Group)[1]->Used || (*card->Group)[3]->Used))
                refuse("Only channel 0 and 2 are allowed in interlaced (>100 Mhz) mode. "
                       "Lower the sample rates or deselect the channels/");
        } else {
            plain = true;
        }
    }
    if (ok && interlaced && plain)
        refuse("Some of the cards are running in interlaced (>100 Mhz) and some in non "
               "interlace mode. Please use only one mode.");
    Data->UpdateUsedChannels(true);
    return ok;
}

void TMainForm::CardRateChanged(TCardSetupFrame* sender)
{
    if (auto* sd = dynamic_cast<TScopeDaq*>(Daq); sd && sender) sd->SetCardRate(sender->Card);
    RefreshCardFrames();
}

void TMainForm::RefreshCardFrames()
{
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->SetMaxRL(false);
        f->ChannelPaintBoxPaint();
    }
    ScalePaintBox->Repaint();
}

float TMainForm::GetMaxPostTime()
{
    float m = Data->MaxPostTrigTime();
    for (TCardSetupFrame* f : CardSetupFrames)
        if (f->Group) m = std::max(m, float(f->MaxRecordLength) - f->Group->GetPreTrigTime());
    return m;
}

void TMainForm::MaxRecordLengthCheckBoxClick()
{
    for (TCardSetupFrame* f : CardSetupFrames) {
        f->UseMaxRecordLength = MaxRecordLengthCheckBox->isChecked() ? 1 : 0;
        f->SetMaxRL(false);
    }
}

void TMainForm::AutoRearmCBClick()
{
    AutoRearm = AutoRearmCB->isChecked() ? 1 : 0;
}

void TMainForm::AcqScalePaintBoxPaint(TPaintBox* sender, TCanvas& canvas)
{
    const bool setup = sender == ScalePaintBox;
    const double post = setup ? GetMaxPostTime() : Data->MaxPostTrigTime();
    PaintPrePostScale(canvas, sender->width(), sender->height(), Data->MaxPreTrigTime(), post, setup ? "MAX" : "POST");
}

void TMainForm::BoardClick(TCardSetupFrame* sender)
{
    Guarded("MainForm.BoardClick", [&] {
        PopupCardFrame = sender;
        ChOnOffPopupMenu->popup(QCursor::pos());
    });
}

void TMainForm::AssignTriggerChannel()
{
    try {
        kv::GlobalTrigger->SourceChannel = LiveScopeData->Channels.GetChannel(kv::GlobalTrigger->ChannelID.V[1]);
    } catch (...) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Trigger channel can't be assigned"));
    }
}

void TMainForm::SetremonteMode(bool on)
{
    Guarded("MainForm.SetremonteMode", [&] {
        RemoteMode = on;
        SettingsPanel->setFixedHeight(on ? 2 : 63);
    });
}

void TMainForm::MainNotebookPageChanged()
{
    Guarded("MainForm.MainNotebookPageChanged", [&] {
        if (!OverviewView) return;
        OverviewView->setVisible(MainPageName() == "Display" && MainMode_ == 10);
    });
}

void TMainForm::GrtProtocol(std::unique_ptr<remote::TProtocol>& protocol)
{
    Guarded("MainForm.GrtProtocol", [&] {
        if (RemoteControl) protocol = std::make_unique<remote::TScopeServerProto>(*RemoteControl);
    });
}

TGHDesignerHost TMainForm::HeaderDesignerHost()
{
    return {GlobalHeaderData, HeaderSnapshot.get(), GlobalHeaderDesignFile};
}

void TMainForm::LoadProgress(int32_t progress)
{
    const int32_t groups = std::max(1, Data->Groups.Count());
    const int32_t pos = int32_t(Round(double(progress) / groups + double(CurrentGroupIndex) / groups * 100.0));
    if (pos == LoadProgressBar->value()) return;
    if (QApplication::overrideCursor() && LoadProgressBar->value() > 0 && progress == 0)
        QApplication::restoreOverrideCursor();
    else if (!QApplication::overrideCursor() && LoadProgressBar->value() == 0 && progress >= 1)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadProgressBar->setValue(pos);
}

} // namespace kv
