// The channel setup screen: one row per channel under its card's frame,
// the module check while the screen is shown, the 100 ms refresh of the
// value bars, row editing and the storing settings.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <filesystem>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormModuleForms.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "graphs/widgets/ChannelPanel.h"
#include "graphs/widgets/KeyboardUnit.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Canvas.h"
#include "recall/FileNameData.h"

namespace kv {

namespace {

TEventHook* Hook(QObject* o)
{
    return static_cast<TEventHook*>(o);
}

bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The channel of a row that may be edited now; none (and the reason said)
// while the setup is locked, none for a row without a channel.
TChannelData* EditableRow(TMainForm& w, int32_t row)
{
    if (!w.SetupEditable) {
        w.ShowSetupLockedMessage();
        return nullptr;
    }
    return row >= 0 && row < w.Data->Channels.Count() ? w.Data->Channels[row] : nullptr;
}

void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

} // namespace

void TMainForm::CreateChannelPanels(QWidget* parent, TChannelGroup* group)
{
    if (!group)
        return;
    if (!RowEvents)
        RowEvents = new TEventHook(this);
    TEventHook* hook = Hook(RowEvents);
    for (int k = 1; k <= group->Count(); ++k) {
        if (ChannelPanelCount >= kMaxChannelRows)
            break;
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

        // The number: the copy and paste menu on either button.
        hook->Watch(p->ChannelPanel, QEvent::ContextMenu, [](QEvent*) { return true; });
        hook->Watch(p->ChannelPanel, QEvent::MouseButtonRelease, [this, row](QEvent* e) {
            const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            Guarded("MainForm.ChannelLabelMouseUp", [&] { ChannelLabelMouseUp(row, g); });
            return true;
        });
        hook->Watch(p->UsePanel, QEvent::MouseButtonPress, [this, row](QEvent*) {
            Guarded("SetupFrame.UseKeyPressed", [&] { UseKeyPressed(row); });
            return true;
        });
        QObject::connect(p->NameEdit, &QLineEdit::textEdited, this,
                         [this, row] { Guarded("SetupFrame.SetAName", [&] { SetAName(row); }); });
        hook->Watch(p->NameEdit, QEvent::MouseButtonDblClick, [this, row](QEvent*) {
            Guarded("SetupFrame.SetText", [&] { SetText(row); });
            return true;
        });
        for (QObject* m : {static_cast<QObject*>(p->ModulePanel), static_cast<QObject*>(p->ModuleNameLabel),
                           static_cast<QObject*>(p->ModuleSetLabel)})
            hook->Watch(m, QEvent::MouseButtonDblClick, [this, row](QEvent*) {
                Guarded("SetupFrame.SetModule", [&] { SetModule(row); });
                return true;
            });
        hook->Watch(p->MPanel, QEvent::Paint, [this, row, box = p->MPanel](QEvent*) {
            Guarded("SetupFrame.PrintChannels", [&] { PrintChannels(row, box); });
            return true;
        });
        hook->Watch(p->MPanel, QEvent::MouseButtonDblClick, [this, row](QEvent*) {
            Guarded("SetupFrame.SetChannel", [&] { SetChannel(row); });
            return true;
        });
        hook->Watch(p->ZeroPanel, QEvent::MouseButtonPress, [this, row](QEvent* e) {
            const bool left = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            Guarded("SetupFrame.SetZero", [&] { SetZero(row, left); });
            return true;
        });
        hook->Watch(p->SetupPanel, QEvent::MouseButtonRelease, [this, row](QEvent*) {
            Guarded("SetupFrame.SetChannel", [&] { SetChannel(row); });
            return true;
        });
        p->show();
        ChannelRows.push_back(p);
    }
}

void TMainForm::SetupFrameInitiate()
{
    Guarded("SetupFrame.Initiate", [&] {
        if (!SetupEditable) {
            // Only the picture: no driver start and no module check.
            ShowSetupLockedMessage();
            Rebuilding = true;
            SetupFrameSetDisplay();
            Rebuilding = false;
            for (TChannelPanel* p : ChannelRows)
                p->MPanel->repaint();
            return;
        }
        Data->BlockSize = 1000;
        Data->ReductionFactor = 10;
        Data->Mode = 0;
        Data->BlocksPerRecord = 10;
        kv::GlobalTrigger->RunMode = 0;
        Data->UpdateUsedChannels(true);
        SetupFrameSetDisplay();
        if (!ShowTimer->isActive()) {
            if (Daq)
                Daq->Initiate();
            SetupFrameSetScreen(1);
        }
    });
}

void TMainForm::SetupFrameSetDisplay()
{
    Guarded("SetupFrame.SetDisplay", [&] {
        SetupFrameCopyFileName();
        FileNameEditChange();
        SetupFrameSetStoreButtons();
        if (!SiblingMode) {
            const bool was = Rebuilding;
            Rebuilding = true;
            for (int k = 1; k <= kMaxChannelRows; ++k)
                SetupFrameSetDisplayLine(k);
            Rebuilding = was;
        }
    });
}

void TMainForm::SetupFrameSetDisplayLine(int32_t k)
{
    Guarded("SetupFrame.SetDisplayLine", [&] {
        if (k < 1 || k > Data->Channels.Count() || k > int32_t(ChannelRows.size()))
            return;
        TChannelData* ch = Data->Channels[k - 1];
        TChannelPanel* p = ChannelRows[size_t(k - 1)];
        const bool used = ch->Used != 0;
        p->UsePanel->setText(QString::fromStdString(MsgStrings().GetMsg(used ? "ChannelUsed" : "ChannelUnused")));
        p->UsePanel->setFrameShadow(used ? QFrame::Sunken : QFrame::Raised);
        QPalette up = p->UsePanel->palette();
        up.setColor(QPalette::Window, ToQColor(ColorToRGB(used ? 0xFF000003u /* inactive caption */ : clBtnFace)));
        p->UsePanel->setPalette(up);
        SetupFrameSetModuleName(k - 1);
        ShowZeroState(k - 1);
        p->NameEdit->setText(QString::fromStdString(ch->Name));
        p->SetNameColor(ToQColor(ColorToRGB(TColor(ch->Color))));
        p->MPanel->update();
    });
}

void TMainForm::SetupFrameSetModuleName(int32_t row)
{
    Guarded("SetupFrame.SetModuleName", [&] {
        if (row < 0 || row >= Data->Channels.Count() || row >= int32_t(ChannelRows.size()))
            return;
        TChannelData* ch = Data->Channels[row];
        TChannelPanel* p = ChannelRows[size_t(row)];
        p->ModuleNameLabel->setText(QString::fromStdString(ch->GetModuleTypeName()));
        SetTextColor(p->ModuleNameLabel, ch->HasModuleFlag() ? Qt::red : Qt::black);
        p->ModuleSetLabel->setText(QString::fromStdString(ch->GetModuleShortText()));
    });
}

void TMainForm::ShowZeroState(int32_t row)
{
    if (row < 0 || row >= Data->Channels.Count() || row >= int32_t(ChannelRows.size()))
        return;
    TVoskModule* m = Data->Channels[row]->GetModule();
    ChannelRows[size_t(row)]->ZeroPanel->setFrameShadow(m && m->ZeroApplied ? QFrame::Sunken : QFrame::Raised);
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
        if (SiblingMode || !SetupEditable)
            return;
        StopModuleCheck();
        RS232Timer->stop();
        if (Modules)
            Modules->SendComand("");
        if (Daq) {
            Daq->Clear();
            Daq->DataSet = Data;
        }
    });
}

void TMainForm::StartModuleCheck()
{
    if (SiblingMode || ModuleCheckThread)
        return;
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
    if (SiblingMode)
        return;
    if (ShowTimer)
        ShowTimer->stop();
    // Freeing ends the thread and waits for it (serving its Synchronize).
    ModuleCheckThread.reset();
}

void TMainForm::ModuleChecking(int32_t row)
{
    if (row >= 0 && row < int32_t(ChannelRows.size())) {
        ChannelRows[size_t(row)]->ModuleCheck->show();
        ChannelRows[size_t(row)]->ModuleCheck->repaint();
    }
}

void TMainForm::ModuleChecked(int32_t row)
{
    if (row < 0 || row >= int32_t(ChannelRows.size()))
        return;
    ChannelRows[size_t(row)]->ModuleCheck->hide();
    ChannelRows[size_t(row)]->ModuleCheck->repaint();
    SetupFrameSetModuleName(row);
    for (TChannelPanel* p : ChannelRows)
        p->MPanel->update();
}

void TMainForm::ShowTimerTimer()
{
    Guarded("SetupFrame.ShowTimerTimer", [&] {
        if (Daq)
            Daq->GetMonitorData();
        for (TChannelData* ch : Data->Channels)
            ch->CalcBlockInfo(true, true);
        for (TChannelPanel* p : ChannelRows)
            p->MPanel->update();
    });
}

void TMainForm::PrintChannels(int32_t row, QWidget* box)
{
    if (row < 0 || row >= Data->Channels.Count() || row >= int32_t(ChannelRows.size()))
        return;
    TChannelPanel* p = ChannelRows[size_t(row)];
    if (p->Bitmap.size() != box->size())
        p->Bitmap = QImage(box->size(), QImage::Format_RGB32);
    const TChannelBar bar = ComputeChannelBar(*Data->Channels[row], box->width(), box->height());
    PaintChannelBar(p->Bitmap, bar, ShowTimer->isActive());
    QPainter painter(box);
    painter.drawImage(0, 0, p->Bitmap);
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
    else if (DaqType == kDaqNetwork)
        QMessageBox::information(this, QStringLiteral("Kestrovan"), QStringLiteral("Cannot change setup for TCP/IP transfer"));
}

// ---- row editing ----------------------------------------------------------------

void TMainForm::UseKeyPressed(int32_t row)
{
    TChannelData* ch = EditableRow(*this, row);
    if (!ch)
        return;
    ch->Used = ch->Used ? 0 : 1;
    SetupFrameSetDisplayLine(row + 1);
    Data->UpdateUsedChannels(false);
    for (TCardSetupFrame* f : CardSetupFrames)
        if (f->Group == ch->Group) {
            CardRateChanged(f);
            f->SetActiveChannels();
        }
}

void TMainForm::SetAName(int32_t row)
{
    if (!SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    if (row >= 0 && row < Data->Channels.Count() && row < int32_t(ChannelRows.size()))
        Data->Channels[row]->Name = ChannelRows[size_t(row)]->NameEdit->text().toStdString();
}

void TMainForm::SetText(int32_t row)
{
    if (Rebuilding || row < 0 || row >= int32_t(ChannelRows.size()))
        return;
    if (!SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    QLineEdit* edit = ChannelRows[size_t(row)]->NameEdit;
    std::string text = edit->text().toStdString();
    if (EditOnKeyboard(text, this)) {
        edit->setText(QString::fromStdString(text));
        SetAName(row);
    }
}

void TMainForm::SetModule(int32_t row)
{
    if (RemoteRecord)
        return;
    if (!SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    // The wizard for the row's module alone, the module check stopped around it.
    OpenFillRackForm(*this, 2, row);
}

void TMainForm::SetZero(int32_t row, bool left)
{
    TChannelData* ch = EditableRow(*this, row);
    if (!ch)
        return;
    if (left)
        BeepTone(200, 5);
    ZeroChannel(*ch, left);
    ShowZeroState(row);
}

void TMainForm::SetChannel(int32_t row)
{
    TChannelData* ch = EditableRow(*this, row);
    if (!ch)
        return;
    StopModuleCheck();
    TChannelSetupForm& form = *ChannelSetupForm;
    form.SetModules(Modules.get());
    form.SetDriver(Daq);
    form.SetChannel(ch);
    TChannelSetupEnvironment env;
    env.DaqType = DaqType;
    env.UseVyrp = Settings.UseVyrp;
    env.ShowDegF = Settings.ShowDegF;
    env.DemoIntegration = Settings.Integration;
    env.TestMinVoltage = float(Settings.TestMinVoltage);
    env.TestMaxVoltage = float(Settings.TestMaxVoltage);
    env.AcquisitionTickRunning = [this] { return IsTickRunning(); };
    form.SetEnvironment(env);
    form.setWindowTitle(QString::fromStdString(MsgStrings().GetMsg("ChanSetupName") + " " + IntToStr(ch->ID.V[1])));
    form.ShowTestPanel(Settings.ShowTest && DaqType == kDaqNational);
    form.Initiate();
    ExecChannelSetupForm ? ExecChannelSetupForm(form) : form.exec();
    SetupFrameSetDisplay();
    StartModuleCheck();
}

// ---- storing settings ---------------------------------------------------------------

void TMainForm::SetupFrameCopyFileName()
{
    Guarded("SetupFrame.CopyFileName", [&] {
        const bool was = Rebuilding;
        Rebuilding = true;
        FileDirLabel->setText(QString::fromStdString(FileFolder(Data->FileName)));
        if (GlobalFileNameData->MultiFile) {
            FileDirLabel->setText(QString::fromStdString(GlobalFileNameData->Folder));
            FileNameEdit->setText(QString::fromStdString(FileStem(GlobalFileNameData->MakeFileName())));
        } else {
            FileNameEdit->setText(QString::fromStdString(FileStem(Data->FileName)));
        }
        Rebuilding = was;
        FileNameEditChange();
    });
}

void TMainForm::FileNameButtonClick()
{
    Guarded("SetupFrame.FileNameButtonClick", [&] {
        if (Rebuilding)
            return;
        if (!SetupEditable || DaqType == kDaqNetwork) {
            ShowSetupLockedMessage();
            return;
        }
        const std::string start = DataDir + FileNameWithoutFolder(Data->FileName);
        const std::string chosen = SaveFileDialog("Save data file name", "Data files (*.KVd)", start, "KVd");
        if (chosen.empty())
            return;
        Data->FileName = chosen;
        SetupFrameCopyFileName();
    });
}

void TMainForm::FileNameEditChange()
{
    Guarded("SetupFrame.FileNameEditChange", [&] {
        if (Rebuilding)
            return;
        if (DaqType == kDaqNetwork) {
            ShowSetupLockedMessage();
            return;
        }
        const std::string name =
            DataFileName(FileDirLabel->text().toStdString(), FileNameEdit->text().toStdString());
        Data->FileName = name;
        SetTextColor(FileNameEdit, FileExists(name) ? Qt::red : Qt::black);
        // In multi-file mode the edit shows the next generated name: the
        // user's own fixed name stays for a return to single files.
        if (!GlobalFileNameData->MultiFile)
            GlobalFileNameData->FixedName = name;
    });
}

void TMainForm::SetupFrameSetStoreButtons()
{
    Guarded("SetupFrame.SetStoreButtons", [&] {
        UpdateStoringControls();
        ChangeStoringInfo();
    });
}

} // namespace kv
