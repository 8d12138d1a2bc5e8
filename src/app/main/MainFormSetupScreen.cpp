// The channel setup screen: one row per channel under its card's frame,
// the module check while the screen is shown and the 100 ms refresh.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "DaqObjects/CommonDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/widgets/ChannelPanel.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/Canvas.h"

namespace kv {

void TMainForm::CreateChannelPanels(QWidget* parent, TChannelGroup* group)
{
    if (!group) return;
    for (int k = 1; k <= group->Count(); ++k) {
        if (ChannelPanelCount >= 64) break;
        const int row = ChannelPanelCount++;
        auto* p = new TChannelPanel(parent);
        p->setGeometry(0, (k - 1) * 32, 676, 32);
        p->ChannelPanel->setText(QString::number(k - 1));
        for (QWidget* w : {static_cast<QWidget*>(p->ChannelPanel), static_cast<QWidget*>(p->UsePanel),
                           static_cast<QWidget*>(p->NameEdit), static_cast<QWidget*>(p->ModulePanel),
                           static_cast<QWidget*>(p->ModuleNameLabel), static_cast<QWidget*>(p->ModuleSetLabel),
                           static_cast<QWidget*>(p->MPanel), static_cast<QWidget*>(p->ZeroPanel),
                           static_cast<QWidget*>(p->SetupPanel)})
            w->setProperty("Tag", row);
        p->show();
        ChannelRows.push_back(p);
    }
}

void TMainForm::SetupFrameInitiate()
{
    Guarded("SetupFrame.Initiate", [&] {
        Data->BlockSize = 1000;
        Data->ReductionFactor = 10;
        Data->Mode = 0;
        Data->BlocksPerRecord = 10;
        kv::GlobalTrigger->RunMode = 0;
        Data->UpdateUsedChannels(true);
        SetupFrameSetDisplay();
        if (!ShowTimer->isActive()) {
            if (Daq) Daq->Initiate();
            SetupFrameSetScreen(1);
        }
    });
}

void TMainForm::SetupFrameSetDisplay()
{
    Guarded("SetupFrame.SetDisplay", [&] {
        Rebuilding = true;
        FileDirLabel->setText(QString::fromStdString(DataDir));
        FileNameEdit->setText(QString::fromStdString(CutFileExtension(
            Data->FileName.substr(Data->FileName.find_last_of("/\\") == std::string::npos
                                      ? 0
                                      : Data->FileName.find_last_of("/\\") + 1))));
        Rebuilding = false;
        if (!SiblingMode)
            for (int k = 1; k <= 64; ++k) SetupFrameSetDisplayLine(k);
    });
}

void TMainForm::SetupFrameSetDisplayLine(int32_t k)
{
    Guarded("SetupFrame.SetDisplayLine", [&] {
        if (k < 1 || k > Data->Channels.Count() || k > int32_t(ChannelRows.size())) return;
        TChannelData* ch = Data->Channels[k - 1];
        TChannelPanel* p = ChannelRows[size_t(k - 1)];
        const bool used = ch->Used != 0;
        p->UsePanel->setText(QString::fromStdString(MsgStrings().GetMsg(used ? "ChannelUsed" : "ChannelUnused")));
        p->UsePanel->setFrameShadow(used ? QFrame::Sunken : QFrame::Raised);
        SetupFrameSetModuleName(k - 1);
        p->NameEdit->setText(QString::fromStdString(ch->Name));
        QPalette pal = p->NameEdit->palette();
        pal.setColor(QPalette::Text, ToQColor(TColor(ch->Color)));
        p->NameEdit->setPalette(pal);
        p->MPanel->update();
    });
}

void TMainForm::SetupFrameSetModuleName(int32_t row)
{
    Guarded("SetupFrame.SetModuleName", [&] {
        if (row < 0 || row >= Data->Channels.Count() || row >= int32_t(ChannelRows.size())) return;
        TChannelData* ch = Data->Channels[row];
        TChannelPanel* p = ChannelRows[size_t(row)];
        p->ModuleNameLabel->setText(QString::fromStdString(ch->GetModuleTypeName()));
        QPalette pal = p->ModuleNameLabel->palette();
        pal.setColor(QPalette::WindowText, ch->HasModuleFlag() ? Qt::red : Qt::black);
        p->ModuleNameLabel->setPalette(pal);
        p->ModuleSetLabel->setText(QString::fromStdString(ch->GetModuleShortText()));
    });
}

void TMainForm::SetupFrameSetScreen(int32_t n)
{
    Guarded("SetupFrame.SetScreen", [&] {
        if (!SiblingMode) {
            if (n == 1) {
                Modules->SendComand("");
                RS232Timer->stop();
                StartModuleCheck();
            } else if (n == 2) {
                StopModuleCheck();
                Modules->SendComand("");
                RS232Timer->start();
                RS232Counter = 0;
            }
        }
        CopiedChannel = nullptr;
        SetupSubScreen = n;
    });
}

void TMainForm::CloseSetup()
{
    Guarded("SetupFrame.CloseSetup", [&] {
        if (SiblingMode) return;
        StopModuleCheck();
        RS232Timer->stop();
        if (Modules) Modules->SendComand("");
        if (Daq) {
            Daq->Clear();
            Daq->DataSet = Data;
        }
    });
}

void TMainForm::StartModuleCheck()
{
    if (SiblingMode || ModuleCheckThread) return;
    TModuleCheckHost host;
    host.Bus = Modules.get();
    host.DataSet = [this]() -> TGData* { return Data; };
    host.ModuleLock = ModuleLock;
    host.Settings.UseVyrp = Settings.UseVyrp;
    host.Settings.UseRmx = Settings.UseRmx;
    host.Settings.UseAlgodue = Settings.UseAlgodue;
    host.Settings.EnableAlgoDue = Settings.EnableAlgoDue;
    host.Settings.RmxSleep = Settings.RmxSleep;
    ModuleCheckThread = TThread::Create<TShowTimer>(host);
    ModuleCheckThread->Driver = Daq;
    ModuleCheckThread->OnBeforeCheck = [this](TShowTimer*, int32_t row) { ModuleChecking(row); };
    ModuleCheckThread->OnAfterCheck = [this](TShowTimer*, int32_t row) { ModuleChecked(row); };
    ModuleCheckThread->Resume();
    ShowTimer->start();
}

void TMainForm::StopModuleCheck()
{
    if (SiblingMode) return;
    if (ShowTimer) ShowTimer->stop();
    // Freeing ends the thread and waits for it (serving its Synchronize).
    ModuleCheckThread.reset();
}

void TMainForm::ModuleChecking(int32_t row)
{
    if (row >= 0 && row < 64 && row < int32_t(ChannelRows.size())) ChannelRows[size_t(row)]->ModuleCheck->show();
}

void TMainForm::ModuleChecked(int32_t row)
{
    if (row < 0 || row >= 64 || row >= int32_t(ChannelRows.size())) return;
    ChannelRows[size_t(row)]->ModuleCheck->hide();
    SetupFrameSetModuleName(row);
    for (TChannelPanel* p : ChannelRows) p->MPanel->update();
}

void TMainForm::ShowTimerTimer()
{
    Guarded("SetupFrame.ShowTimerTimer", [&] {
        if (Daq) Daq->GetMonitorData();
        for (TChannelData* ch : Data->Channels) ch->CalcBlockInfo(true, true);
        for (TChannelPanel* p : ChannelRows) p->MPanel->update();
    });
}

void TMainForm::RS232TimerTimer()
{
    Guarded("SetupFrame.RmxTimerTimer", [&] {
        if (Modules->CurrentRmx) {
            RS232Counter = 0;
            Modules->RmxPoll();
        } else if (Modules->CurrentAlgoDue && RS232Counter > 15) {
            Modules->AlgoDueGetData();
            RS232Counter = 0;
        }
        ++RS232Counter;
    });
}

void TMainForm::ShowSetupLockedMessage()
{
    if (MainMode_ == 10)
        QMessageBox::information(this, QStringLiteral("Kestrovan"),
                                 QString::fromStdString(MsgStrings().GetMsg("AnalyseMode")));
    else if (DaqType == 3323)
        QMessageBox::information(this, QStringLiteral("Kestrovan"), QStringLiteral("Cannot change setup for TCP/IP transfer"));
}

} // namespace kv
