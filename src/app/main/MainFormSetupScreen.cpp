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
#include "platform/widgets/TabOrder.h"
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

// The channel of a row that may be edited now; none (and the reason said)
// while the setup is locked, none for a row without a channel.
TChannelData* EditableRow(TMainForm& w, int32_t row)
{
    if (!w.Session.SetupEditable) {
        w.SetupScreen->ShowSetupLockedMessage();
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

TMainFormSetupScreen::TMainFormSetupScreen(TMainForm& Form) : f_(Form) {}

TMainFormSetupScreen::~TMainFormSetupScreen() = default;

void TMainFormSetupScreen::CreateChannelPanels(QWidget* parent, TChannelGroup* group)
{
    if (!group)
        return;
    if (!f_.RowEvents)
        f_.RowEvents = new TEventHook(&f_);
    TEventHook* hook = Hook(f_.RowEvents);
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
        for (QWidget* w : {static_cast<QWidget*>(p->UsePanel), static_cast<QWidget*>(p->ZeroPanel),
                           static_cast<QWidget*>(p->SetupPanel)})
            KeyClickable(w);

        // The number: the copy and paste menu on either button.
        hook->Watch(p->ChannelPanel, QEvent::ContextMenu, [](QEvent*) { return true; });
        hook->Watch(p->ChannelPanel, QEvent::MouseButtonRelease, [this, row](QEvent* e) {
            const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            Guarded("MainForm.ChannelLabelMouseUp", [&] { f_.Commands->ChannelLabelMouseUp(row, g); });
            return true;
        });
        hook->Watch(p->UsePanel, QEvent::MouseButtonPress, [this, row](QEvent*) {
            Guarded("SetupFrame.UseKeyPressed", [&] { UseKeyPressed(row); });
            return true;
        });
        QObject::connect(p->NameEdit, &QLineEdit::textEdited, &f_,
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
        f_.ChannelRows.push_back(p);
    }
}

void TMainFormSetupScreen::SetupFrameInitiate()
{
    Guarded("SetupFrame.Initiate", [&] {
        if (!f_.Session.SetupEditable) {
            // Only the picture: no driver start and no module check.
            ShowSetupLockedMessage();
            Rebuilding = true;
            SetupFrameSetDisplay();
            Rebuilding = false;
            for (TChannelPanel* p : f_.ChannelRows)
                p->MPanel->repaint();
            return;
        }
        f_.Data->BlockSize = 1000;
        f_.Data->ReductionFactor = 10;
        f_.Data->Mode = dmIdle;
        f_.Data->BlocksPerRecord = 10;
        kv::GlobalTrigger->RunMode = 0;
        f_.Data->UpdateUsedChannels(true);
        SetupFrameSetDisplay();
        if (!f_.ShowTimer->isActive()) {
            if (f_.Daq)
                f_.Daq->Initiate();
            SetupFrameSetScreen(1);
        }
    });
}

void TMainFormSetupScreen::SetupFrameSetDisplay()
{
    Guarded("SetupFrame.SetDisplay", [&] {
        SetupFrameCopyFileName();
        FileNameEditChange();
        SetupFrameSetStoreButtons();
        if (!f_.SiblingMode) {
            const bool was = Rebuilding;
            Rebuilding = true;
            for (int k = 1; k <= kMaxChannelRows; ++k)
                SetupFrameSetDisplayLine(k);
            Rebuilding = was;
        }
    });
}

void TMainFormSetupScreen::SetupFrameSetDisplayLine(int32_t k)
{
    Guarded("SetupFrame.SetDisplayLine", [&] {
        if (k < 1 || k > f_.Data->Channels.Count() || k > int32_t(f_.ChannelRows.size()))
            return;
        TChannelData* ch = f_.Data->Channels[k - 1];
        TChannelPanel* p = f_.ChannelRows[size_t(k - 1)];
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

void TMainFormSetupScreen::SetupFrameSetModuleName(int32_t row)
{
    Guarded("SetupFrame.SetModuleName", [&] {
        if (row < 0 || row >= f_.Data->Channels.Count() || row >= int32_t(f_.ChannelRows.size()))
            return;
        TChannelData* ch = f_.Data->Channels[row];
        TChannelPanel* p = f_.ChannelRows[size_t(row)];
        p->ModuleNameLabel->setText(QString::fromStdString(ch->GetModuleTypeName()));
        SetTextColor(p->ModuleNameLabel, ch->HasModuleFlag() ? Qt::red : Qt::black);
        p->ModuleSetLabel->setText(QString::fromStdString(ch->GetModuleShortText()));
    });
}

void TMainFormSetupScreen::ShowZeroState(int32_t row)
{
    if (row < 0 || row >= f_.Data->Channels.Count() || row >= int32_t(f_.ChannelRows.size()))
        return;
    TVoskModule* m = f_.Data->Channels[row]->GetModule();
    f_.ChannelRows[size_t(row)]->ZeroPanel->setFrameShadow(m && m->ZeroApplied ? QFrame::Sunken : QFrame::Raised);
}

void TMainFormSetupScreen::SetupFrameSetScreen(int32_t n)
{
    Guarded("SetupFrame.SetScreen", [&] {
        if (!f_.SiblingMode) {
            if (n == 1) {
                f_.Modules->SendComand("");
                f_.RS232Timer->stop();
                StartModuleCheck();
            } else if (n == 2) {
                StopModuleCheck();
                f_.Modules->SendComand("");
                f_.RS232Timer->start();
                f_.RS232Counter = 0;
            }
        }
        f_.Commands->CopiedChannel = nullptr;
        SetupSubScreen = n;
    });
}

void TMainFormSetupScreen::CloseSetup()
{
    Guarded("SetupFrame.CloseSetup", [&] {
        if (f_.SiblingMode || !f_.Session.SetupEditable)
            return;
        StopModuleCheck();
        f_.RS232Timer->stop();
        if (f_.Modules)
            f_.Modules->SendComand("");
        if (f_.Daq) {
            f_.Daq->Clear();
            f_.Daq->DataSet = f_.Data;
        }
    });
}

void TMainFormSetupScreen::StartModuleCheck()
{
    if (f_.SiblingMode || ModuleCheckThread)
        return;
    TModuleCheckHost host;
    host.Bus = f_.Modules.get();
    host.DataSet = [this]() -> TGData* { return f_.Data; };
    host.ModuleLock = ModuleLock;
    host.Settings.UseVyrp = f_.Settings.UseVyrp;
    host.Settings.UseRmx = f_.Settings.UseRmx;
    host.Settings.UseAlgodue = f_.Settings.UseAlgodue;
    host.Settings.EnableAlgoDue = f_.Settings.EnableAlgoDue;
    host.Settings.RmxSleep = f_.Settings.RmxSleep;
    ModuleCheckThread = TThread::Create<TShowTimer>(host);
    ModuleCheckThread->Driver = f_.Daq;
    ModuleCheckThread->OnBeforeCheck = [this](TShowTimer*, int32_t row) { ModuleChecking(row); };
    ModuleCheckThread->OnAfterCheck = [this](TShowTimer*, int32_t row) { ModuleChecked(row); };
    ModuleCheckThread->Resume();
    f_.ShowTimer->start();
}

void TMainFormSetupScreen::StopModuleCheck()
{
    if (f_.SiblingMode)
        return;
    if (f_.ShowTimer)
        f_.ShowTimer->stop();
    // Freeing ends the thread and waits for it (serving its Synchronize).
    ModuleCheckThread.reset();
}

void TMainFormSetupScreen::ModuleChecking(int32_t row)
{
    if (row >= 0 && row < int32_t(f_.ChannelRows.size())) {
        f_.ChannelRows[size_t(row)]->ModuleCheck->show();
        f_.ChannelRows[size_t(row)]->ModuleCheck->repaint();
    }
}

void TMainFormSetupScreen::ModuleChecked(int32_t row)
{
    if (row < 0 || row >= int32_t(f_.ChannelRows.size()))
        return;
    f_.ChannelRows[size_t(row)]->ModuleCheck->hide();
    f_.ChannelRows[size_t(row)]->ModuleCheck->repaint();
    SetupFrameSetModuleName(row);
    for (TChannelPanel* p : f_.ChannelRows)
        p->MPanel->update();
}

void TMainFormSetupScreen::ShowTimerTimer()
{
    Guarded("SetupFrame.ShowTimerTimer", [&] {
        if (f_.Daq)
            f_.Daq->GetMonitorData();
        for (TChannelData* ch : f_.Data->Channels)
            ch->CalcBlockInfo(true, true);
        for (TChannelPanel* p : f_.ChannelRows)
            p->MPanel->update();
    });
}

void TMainFormSetupScreen::PrintChannels(int32_t row, QWidget* box)
{
    if (row < 0 || row >= f_.Data->Channels.Count() || row >= int32_t(f_.ChannelRows.size()))
        return;
    TChannelPanel* p = f_.ChannelRows[size_t(row)];
    if (p->Bitmap.size() != box->size())
        p->Bitmap = QImage(box->size(), QImage::Format_RGB32);
    const TChannelBar bar = ComputeChannelBar(*f_.Data->Channels[row], box->width(), box->height());
    PaintChannelBar(p->Bitmap, bar, f_.ShowTimer->isActive());
    QPainter painter(box);
    painter.drawImage(0, 0, p->Bitmap);
}

void TMainFormSetupScreen::RS232TimerTimer()
{
    Guarded("SetupFrame.RmxTimerTimer", [&] {
        if (f_.Modules->CurrentRmx) {
            f_.RS232Counter = 0;
            f_.Modules->RmxPoll();
        } else if (f_.Modules->CurrentAlgoDue && f_.RS232Counter > 15) {
            f_.Modules->AlgoDueGetData();
            f_.RS232Counter = 0;
        }
        ++f_.RS232Counter;
    });
}

void TMainFormSetupScreen::ShowSetupLockedMessage()
{
    if (f_.Session.MainMode == TMainMode::Analyse)
        QMessageBox::information(&f_, QStringLiteral("Kestrovan"),
                                 QString::fromStdString(MsgStrings().GetMsg("AnalyseMode")));
    else if (f_.DaqType == kDaqNetwork)
        QMessageBox::information(&f_, QStringLiteral("Kestrovan"), QStringLiteral("Cannot change setup for TCP/IP transfer"));
}

// ---- row editing ----------------------------------------------------------------

void TMainFormSetupScreen::UseKeyPressed(int32_t row)
{
    TChannelData* ch = EditableRow(f_, row);
    if (!ch)
        return;
    ch->Used = ch->Used ? 0 : 1;
    SetupFrameSetDisplayLine(row + 1);
    f_.Data->UpdateUsedChannels(false);
    for (TCardSetupFrame* f : f_.CardSetupFrames)
        if (f->Group == ch->Group) {
            f_.CardRateChanged(f);
            f->SetActiveChannels();
        }
}

void TMainFormSetupScreen::SetAName(int32_t row)
{
    if (!f_.Session.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    if (row >= 0 && row < f_.Data->Channels.Count() && row < int32_t(f_.ChannelRows.size()))
        f_.Data->Channels[row]->Name = f_.ChannelRows[size_t(row)]->NameEdit->text().toStdString();
}

void TMainFormSetupScreen::SetText(int32_t row)
{
    if (Rebuilding || row < 0 || row >= int32_t(f_.ChannelRows.size()))
        return;
    if (!f_.Session.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    QLineEdit* edit = f_.ChannelRows[size_t(row)]->NameEdit;
    std::string text = edit->text().toStdString();
    if (EditOnKeyboard(text, &f_)) {
        edit->setText(QString::fromStdString(text));
        SetAName(row);
    }
}

void TMainFormSetupScreen::SetModule(int32_t row)
{
    if (f_.Session.Road.RemoteRecord)
        return;
    if (!f_.Session.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    // The wizard for the row's module alone, the module check stopped around it.
    OpenFillRackForm(f_, 2, row);
}

void TMainFormSetupScreen::SetZero(int32_t row, bool left)
{
    TChannelData* ch = EditableRow(f_, row);
    if (!ch)
        return;
    if (left)
        BeepTone(200, 5);
    ZeroChannel(*ch, left);
    ShowZeroState(row);
}

void TMainFormSetupScreen::SetChannel(int32_t row)
{
    TChannelData* ch = EditableRow(f_, row);
    if (!ch)
        return;
    StopModuleCheck();
    TChannelSetupForm& form = *f_.ChannelSetupForm;
    form.SetModules(f_.Modules.get());
    form.SetDriver(f_.Daq);
    form.SetChannel(ch);
    TChannelSetupEnvironment env;
    env.DaqType = f_.DaqType;
    env.UseVyrp = f_.Settings.UseVyrp;
    env.ShowDegF = f_.Settings.ShowDegF;
    env.DemoIntegration = f_.Settings.Integration;
    env.TestMinVoltage = float(f_.Settings.TestMinVoltage);
    env.TestMaxVoltage = float(f_.Settings.TestMaxVoltage);
    env.AcquisitionTickRunning = [this] { return f_.IsTickRunning(); };
    form.SetEnvironment(env);
    form.setWindowTitle(QString::fromStdString(MsgStrings().GetMsg("ChanSetupName") + " " + IntToStr(ch->ID.V[1])));
    form.ShowTestPanel(f_.Settings.ShowTest && f_.DaqType == kDaqNational);
    form.Initiate();
    f_.ExecChannelSetupForm ? f_.ExecChannelSetupForm(form) : form.exec();
    SetupFrameSetDisplay();
    StartModuleCheck();
}

// ---- storing settings ---------------------------------------------------------------

void TMainFormSetupScreen::SetupFrameCopyFileName()
{
    Guarded("SetupFrame.CopyFileName", [&] {
        const bool was = Rebuilding;
        Rebuilding = true;
        // The label is where the next file goes, and the naming settings
        // take their folder from it, never the other way round: a folder
        // they lost would stay lost. A name without a folder would land in
        // the working folder; the data folder is what the window means.
        std::string folder = FileFolder(f_.Data->FileName);
        if (folder.empty()) {
            folder = f_.Session.DataDir;
            if (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
        }
        f_.FileDirLabel->setText(QString::fromStdString(folder));
        // A long folder is cut by a narrow window: the tip shows it whole.
        f_.FileDirLabel->setToolTip(f_.FileDirLabel->text());
        if (GlobalFileNameData->MultiFile) {
            GlobalFileNameData->Folder = folder;
            f_.FileNameEdit->setText(QString::fromStdString(FileStem(GlobalFileNameData->MakeFileName())));
        } else {
            f_.FileNameEdit->setText(QString::fromStdString(FileStem(f_.Data->FileName)));
        }
        Rebuilding = was;
        FileNameEditChange();
    });
}

void TMainFormSetupScreen::FileNameButtonClick()
{
    Guarded("SetupFrame.FileNameButtonClick", [&] {
        if (Rebuilding)
            return;
        if (!f_.Session.SetupEditable || f_.DaqType == kDaqNetwork) {
            ShowSetupLockedMessage();
            return;
        }
        const std::string start = f_.Session.DataDir + FileNameWithoutFolder(f_.Data->FileName);
        const std::string chosen = f_.SaveFileDialog("Save data file name", "Data files (*.KVd)", start, "KVd");
        if (chosen.empty())
            return;
        f_.Data->FileName = chosen;
        SetupFrameCopyFileName();
    });
}

void TMainFormSetupScreen::FileNameEditChange()
{
    Guarded("SetupFrame.FileNameEditChange", [&] {
        if (Rebuilding)
            return;
        if (f_.DaqType == kDaqNetwork) {
            ShowSetupLockedMessage();
            return;
        }
        const std::string name =
            DataFileName(f_.FileDirLabel->text().toStdString(), f_.FileNameEdit->text().toStdString());
        f_.Data->FileName = name;
        SetTextColor(f_.FileNameEdit, FileExists(name) ? Qt::red : Qt::black);
        // In multi-file mode the edit shows the next generated name: the
        // user's own fixed name stays for a return to single files.
        if (!GlobalFileNameData->MultiFile)
            GlobalFileNameData->FixedName = name;
    });
}

void TMainFormSetupScreen::SetupFrameSetStoreButtons()
{
    Guarded("SetupFrame.SetStoreButtons", [&] {
        f_.UpdateStoringControls();
        f_.ChangeStoringInfo();
    });
}

} // namespace kv
