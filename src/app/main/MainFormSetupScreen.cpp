// The channel setup screen: one row per channel under its card's frame,
// the module check while the screen is shown, the 100 ms refresh of the
// value bars and row editing (the storing settings above the rows are in
// MainFormSetupScreenStoring.cpp).
#include <QBoxLayout>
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
#include "app/main/MainFormSetupScreen.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "app/settings/MainSettings.h"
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
#include "recall/MultiFileUnit.h"

namespace kv {

// Runs the channel rows and the live view around them. CreateChannelPanels ties clicks and paint
// events to the row methods, which edit the channel at the same index in session_.Data->Channels.
// SetupFrameInitiate fills the display and then starts the module check thread together with
// ShowTimer, whose ticks fetch monitor data and redraw the bars; CloseSetup ends both. BuildTimers
// and BuildChannelSetupForm have to run before the screen is shown, because the later methods use
// their objects without a test. SetChannel stops the check around its dialog, since dialog and
// thread work with the same modules.
TMainFormSetupScreen::TMainFormSetupScreen(TMainSession& Session, TSetupScreenHost& Host)
    : session_(Session), host_(Host), events_(std::make_unique<TEventHook>(nullptr)),
      context_(std::make_unique<QObject>())
{
    // The module check serves the driver that goes; the rows went with its
    // card frames.
    QObject::connect(&session_, &TMainSession::DriverGoing, context_.get(), [this] {
        // The check thread asks for the driver through a callback, so it has to end before the
        // driver does.
        StopModuleCheck();
        // The next CreateChannelPanels numbers its rows from 0 again. ForgetRows empties
        // ChannelRows, and the two belong together: a count of 0 with old rows still listed would
        // shift the new rows' indexes.
        ChannelPanelCount = 0;
    });
}

// Defined here because the header just forward-declares TShowTimer and TEventHook, and unique_ptr
// needs the complete types to delete them.
TMainFormSetupScreen::~TMainFormSetupScreen() = default;

// The lock is tested before the range, so a locked setup gives its message even for a row without
// a channel. With 8 channels, rows 0 to 7 return a channel and row 8 returns null without a
// message; callers simply return on null.
TChannelData* TMainFormSetupScreen::EditableRow(int32_t row)
{
    if (!session_.SetupEditable) {
        ShowSetupLockedMessage();
        return nullptr;
    }
    return row >= 0 && row < session_.Data->Channels.Count() ? session_.Data->Channels[row] : nullptr;
}

// ---- building ---------------------------------------------------------------------

void TMainFormSetupScreen::BuildTimers(QObject* owner)
{
    // The timers are made here but not started: StartModuleCheck starts ShowTimer and
    // SetupFrameSetScreen(2) starts RS232Timer. They belong to owner, while their connections hang
    // on context_, so the callbacks end with this part even if the timers live longer.
    ui_.ShowTimer = new QTimer(owner);
    ui_.ShowTimer->setInterval(100);
    QObject::connect(ui_.ShowTimer, &QTimer::timeout, context_.get(), [this] { Safe([&] { ShowTimerTimer(); }); });
    ui_.RS232Timer = new QTimer(owner);
    ui_.RS232Timer->setInterval(100);
    QObject::connect(ui_.RS232Timer, &QTimer::timeout, context_.get(), [this] { Safe([&] { RS232TimerTimer(); }); });
}

void TMainFormSetupScreen::BuildChannelSetupForm(QWidget* window)
{
    ui_.ChannelSetupForm = new TChannelSetupForm(window);
    // A callable instead of a pointer: the form gets the session's driver of the moment it asks,
    // also after a driver change.
    ui_.ChannelSetupForm->SetDriverSource([this] { return session_.Driver(); });
}

// ---- the rows -----------------------------------------------------------------------

void TMainFormSetupScreen::CreateChannelPanels(QWidget* parent, TChannelGroup* group)
{
    if (!group)
        return;
    TEventHook* hook = events_.get();
    for (int k = 1; k <= group->Count(); ++k) {
        // The limit counts the rows of all groups together. Channels beyond it get no row, so a
        // valid channel index can still lack a row, and methods that touch both have to test both.
        if (ChannelPanelCount >= kMaxChannelRows)
            break;
        // k counts within this group and places the row in its parent, while row runs on from one
        // call to the next. After a first group of 8 channels, the second group's first row has k
        // = 1, top 0 and label 0, but row 8.
        const int row = ChannelPanelCount++;
        auto* p = new TChannelPanel(parent);
        p->setGeometry(0, (k - 1) * 32, 676, 32);
        p->ChannelPanel->setText(QString::number(k - 1));
        // The parts carry their row as a property too; the handlers below capture row instead of
        // reading it.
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
            // Screen coordinates, so the position does not depend on which widget was clicked.
            const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            Guarded("MainForm.ChannelLabelMouseUp", [&] { host_.ShowChannelMenu(row, g); });
            return true;
        });
        hook->Watch(p->UsePanel, QEvent::MouseButtonPress, [this, row](QEvent*) {
            Guarded("SetupFrame.UseKeyPressed", [&] { UseKeyPressed(row); });
            return true;
        });
        // textEdited comes from the user's typing and not from setText(). Filling the rows
        // therefore never runs SetAName, which in a locked setup would show its message.
        QObject::connect(p->NameEdit, &QLineEdit::textEdited, context_.get(),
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
        // An update() or repaint() of MPanel arrives here as a paint event; the timer and the
        // module check redraw the bars that way and do not call PrintChannels themselves.
        hook->Watch(p->MPanel, QEvent::Paint, [this, row, box = p->MPanel](QEvent*) {
            Guarded("SetupFrame.PrintChannels", [&] { PrintChannels(row, box); });
            return true;
        });
        hook->Watch(p->MPanel, QEvent::MouseButtonDblClick, [this, row](QEvent*) {
            Guarded("SetupFrame.SetChannel", [&] { SetChannel(row); });
            return true;
        });
        hook->Watch(p->ZeroPanel, QEvent::MouseButtonPress, [this, row](QEvent* e) {
            // Just the left button is told apart; a press of another button arrives as left =
            // false.
            const bool left = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            Guarded("SetupFrame.SetZero", [&] { SetZero(row, left); });
            return true;
        });
        hook->Watch(p->SetupPanel, QEvent::MouseButtonRelease, [this, row](QEvent*) {
            Guarded("SetupFrame.SetChannel", [&] { SetChannel(row); });
            return true;
        });
        p->show();
        // The row's place in this list has to equal row, since the other methods use one index for
        // the list and for the channels.
        ui_.ChannelRows.push_back(p);
    }
}

void TMainFormSetupScreen::SetupFrameInitiate()
{
    Guarded("SetupFrame.Initiate", [&] {
        if (!session_.SetupEditable) {
            // Only the picture: no driver start and no module check.
            ShowSetupLockedMessage();
            // While the flag is up FileNameEditChange returns at once, so filling the display
            // neither changes the data file name nor shows the network message a second time.
            Rebuilding = true;
            SetupFrameSetDisplay();
            Rebuilding = false;
            // This path does not start ShowTimer, whose ticks otherwise redraw the bars, so they
            // are drawn once here.
            for (TChannelPanel* p : ui_.ChannelRows)
                p->MPanel->repaint();
            return;
        }
        // The screen works with its own block settings and idle mode. They overwrite what the data
        // set held and have to be in place before the driver's Initiate() below.
        session_.Data->BlockSize = 1000;
        session_.Data->ReductionFactor = 10;
        session_.Data->Mode = dmIdle;
        session_.Data->BlocksPerRecord = 10;
        session_.Trigger()->RunMode = 0;
        session_.Data->UpdateUsedChannels(true);
        SetupFrameSetDisplay();
        // A running ShowTimer means the screen is already live: a repeated call then refreshes the
        // display but does not initiate the driver or start the check again. Sibling mode never
        // starts the timer here, so there the driver is initiated on each call.
        if (!ui_.ShowTimer->isActive()) {
            if (session_.Driver())
                session_.Driver()->Initiate();
            SetupFrameSetScreen(1);
        }
    });
}

void TMainFormSetupScreen::SetupFrameSetDisplay()
{
    // Each step reports its own failure, so one bad row leaves the others
    // filled.
    SetupFrameCopyFileName();
    FileNameEditChange();
    SetupFrameSetStoreButtons();
    if (!session_.SiblingMode) {
        // The old value is put back instead of false, because SetupFrameInitiate may have raised
        // the flag already.
        const bool was = Rebuilding;
        Rebuilding = true;
        // The loop runs over the largest possible number of rows; SetupFrameSetDisplayLine returns
        // at once for numbers without a channel or row.
        for (int k = 1; k <= kMaxChannelRows; ++k)
            SetupFrameSetDisplayLine(k);
        Rebuilding = was;
    }
}

void TMainFormSetupScreen::SetupFrameSetDisplayLine(int32_t k)
{
    Guarded("SetupFrame.SetDisplayLine", [&] {
        // k counts from 1, unlike the row indexes elsewhere: k = 1 is Channels[0] and
        // ChannelRows[0].
        if (k < 1 || k > session_.Data->Channels.Count() || k > int32_t(ui_.ChannelRows.size()))
            return;
        TChannelData* ch = session_.Data->Channels[k - 1];
        TChannelPanel* p = ui_.ChannelRows[size_t(k - 1)];
        const bool used = ch->Used != 0;
        p->UsePanel->setText(QString::fromStdString(MsgStrings().GetMsg(used ? "ChannelUsed" : "ChannelUnused")));
        p->UsePanel->setFrameShadow(used ? QFrame::Sunken : QFrame::Raised);
        // The palette is changed as a copy, which has no effect on the widget until setPalette().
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

// Refreshes the module cell alone. ModuleChecked can thus show a result without rewriting the name
// edit, where the user may be typing.
void TMainFormSetupScreen::SetupFrameSetModuleName(int32_t row)
{
    Guarded("SetupFrame.SetModuleName", [&] {
        if (row < 0 || row >= session_.Data->Channels.Count() || row >= int32_t(ui_.ChannelRows.size()))
            return;
        TChannelData* ch = session_.Data->Channels[row];
        TChannelPanel* p = ui_.ChannelRows[size_t(row)];
        p->ModuleNameLabel->setText(QString::fromStdString(ch->GetModuleTypeName()));
        SetTextColor(p->ModuleNameLabel, ch->HasModuleFlag() ? Qt::red : Qt::black);
        p->ModuleSetLabel->setText(QString::fromStdString(ch->GetModuleShortText()));
    });
}

void TMainFormSetupScreen::ShowZeroState(int32_t row)
{
    if (row < 0 || row >= session_.Data->Channels.Count() || row >= int32_t(ui_.ChannelRows.size()))
        return;
    TVoskModule* m = session_.Data->Channels[row]->GetModule();
    // The sunken frame marks an applied zero; a channel without a module is shown raised.
    ui_.ChannelRows[size_t(row)]->ZeroPanel->setFrameShadow(m && m->ZeroApplied ? QFrame::Sunken : QFrame::Raised);
}

// Switches between the module check (1) and the serial poll (2). Each branch stops the other's
// worker before starting its own, so the two do not compete for the modules. Another number starts
// and stops nothing but is still recorded.
void TMainFormSetupScreen::SetupFrameSetScreen(int32_t n)
{
    Guarded("SetupFrame.SetScreen", [&] {
        if (!session_.SiblingMode) {
            if (n == 1) {
                host_.Modules()->SendComand("");
                ui_.RS232Timer->stop();
                StartModuleCheck();
            } else if (n == 2) {
                // This waits for the thread to end, so the poll cannot start while a check is
                // still under way.
                StopModuleCheck();
                host_.Modules()->SendComand("");
                ui_.RS232Timer->start();
                rs232Counter_ = 0;
            }
        }
        // Done in sibling mode too, where the branches above are skipped.
        host_.ForgetCopiedChannel();
        SetupSubScreen = n;
    });
}

void TMainFormSetupScreen::CloseSetup()
{
    Guarded("SetupFrame.CloseSetup", [&] {
        // The same two cases in which SetupFrameInitiate starts no module check.
        if (session_.SiblingMode || !session_.SetupEditable)
            return;
        // Thread and poll stop before the driver is cleared, because the thread may still be
        // asking for the driver.
        StopModuleCheck();
        ui_.RS232Timer->stop();
        if (host_.Modules())
            host_.Modules()->SendComand("");
        if (session_.Driver()) {
            session_.Driver()->Clear();
            // Set after Clear(), so the driver leaves the setup with the session's data set
            // whatever Clear() did to that field.
            session_.Driver()->DataSet = session_.Data;
        }
    });
}

void TMainFormSetupScreen::StartModuleCheck()
{
    // A second start while a thread exists does nothing, so repeated calls cannot put two threads
    // on the modules.
    if (session_.SiblingMode || ModuleCheckThread)
        return;
    TModuleCheckHost host;
    host.Bus = host_.Modules();
    // Data set and driver are looked up at the time of the call, while the settings below are
    // copied now. A changed setting reaches the check only after StopModuleCheck and a new start.
    host.DataSet = [this]() -> TGData* { return session_.Data; };
    host.Driver = [this] { return session_.Driver(); };
    host.ModuleLock = host_.BusLock();
    host.Settings.UseVyrp = host_.Settings().UseVyrp;
    host.Settings.UseRmx = host_.Settings().UseRmx;
    host.Settings.UseAlgodue = host_.Settings().UseAlgodue;
    host.Settings.EnableAlgoDue = host_.Settings().EnableAlgoDue;
    host.Settings.RmxSleep = host_.Settings().RmxSleep;
    ModuleCheckThread = TThread::Create<TShowTimer>(host);
    // Both handlers are set before Resume(), so the first check already finds them. They touch
    // widgets, which Qt allows only on the window's thread.
    ModuleCheckThread->OnBeforeCheck = [this](TShowTimer*, int32_t row) { ModuleChecking(row); };
    ModuleCheckThread->OnAfterCheck = [this](TShowTimer*, int32_t row) { ModuleChecked(row); };
    ModuleCheckThread->Resume();
    ui_.ShowTimer->start();
}

// On return no check is running, which SetChannel and CloseSetup rely on before they use the
// modules or the driver. A call with no thread running does no harm.
void TMainFormSetupScreen::StopModuleCheck()
{
    if (session_.SiblingMode)
        return;
    // DriverGoing is connected in the constructor and may arrive before BuildTimers has made the
    // timer.
    if (ui_.ShowTimer)
        ui_.ShowTimer->stop();
    // Freeing ends the thread and waits for it (serving its Synchronize).
    ModuleCheckThread.reset();
}

void TMainFormSetupScreen::ModuleChecking(int32_t row)
{
    // The check can name a channel beyond the last row, which has no mark to show.
    if (row >= 0 && row < int32_t(ui_.ChannelRows.size())) {
        ui_.ChannelRows[size_t(row)]->ModuleCheck->show();
        // Draws the mark at once, without waiting for the event loop.
        ui_.ChannelRows[size_t(row)]->ModuleCheck->repaint();
    }
}

void TMainFormSetupScreen::ModuleChecked(int32_t row)
{
    if (row < 0 || row >= int32_t(ui_.ChannelRows.size()))
        return;
    ui_.ChannelRows[size_t(row)]->ModuleCheck->hide();
    ui_.ChannelRows[size_t(row)]->ModuleCheck->repaint();
    SetupFrameSetModuleName(row);
    for (TChannelPanel* p : ui_.ChannelRows)
        p->MPanel->update();
}

void TMainFormSetupScreen::ShowTimerTimer()
{
    Guarded("SetupFrame.ShowTimerTimer", [&] {
        // The order matters: fetch the new samples, compute the block values from them, then ask
        // for the redraw. Without a driver the values are computed from the data already there.
        if (session_.Driver())
            session_.Driver()->GetMonitorData();
        for (TChannelData* ch : session_.Data->Channels)
            ch->CalcBlockInfo(true, true);
        // update() just queues a paint event; PrintChannels runs later and reads the values
        // computed above.
        for (TChannelPanel* p : ui_.ChannelRows)
            p->MPanel->update();
    });
}

void TMainFormSetupScreen::PrintChannels(int32_t row, QWidget* box)
{
    if (row < 0 || row >= session_.Data->Channels.Count() || row >= int32_t(ui_.ChannelRows.size()))
        return;
    TChannelPanel* p = ui_.ChannelRows[size_t(row)];
    // The image is kept with the row and made anew only when the box changes size. A new QImage
    // has undefined pixels, so PaintChannelBar has to fill it completely.
    if (p->Bitmap.size() != box->size())
        p->Bitmap = QImage(box->size(), QImage::Format_RGB32);
    const TChannelBar bar = ComputeChannelBar(*session_.Data->Channels[row], box->width(), box->height());
    PaintChannelBar(p->Bitmap, bar, ui_.ShowTimer->isActive());
    // Qt allows a painter on a widget only during that widget's paint event, so this method must
    // be called from box's own event.
    QPainter painter(box);
    painter.drawImage(0, 0, p->Bitmap);
}

void TMainFormSetupScreen::RS232TimerTimer()
{
    Guarded("SetupFrame.RmxTimerTimer", [&] {
        // An Rmx module is polled on each 100 ms tick. AlgoDue waits for the counter to pass 15:
        // starting from 0, the 17th tick sees 16 and reads, about 1.7 s in. The counter then
        // leaves the tick as 1, so later reads come every 16 ticks, about 1.6 s.
        if (host_.Modules()->CurrentRmx) {
            rs232Counter_ = 0;
            host_.Modules()->RmxPoll();
        } else if (host_.Modules()->CurrentAlgoDue && rs232Counter_ > 15) {
            host_.Modules()->AlgoDueGetData();
            rs232Counter_ = 0;
        }
        ++rs232Counter_;
    });
}

bool TMainFormSetupScreen::NetworkClient() const
{
    const TCommonDaq* daq = session_.Driver();
    return daq && daq->NetworkClient();
}

void TMainFormSetupScreen::ShowSetupLockedMessage()
{
    // Analyse mode is named first, even with a network driver. A lock with neither cause shows no
    // box.
    if (session_.MainMode == TMainMode::Analyse)
        QMessageBox::information(host_.Window(), QStringLiteral("Kestrovan"),
                                 QString::fromStdString(MsgStrings().GetMsg("AnalyseMode")));
    else if (NetworkClient())
        QMessageBox::information(host_.Window(), QStringLiteral("Kestrovan"), QStringLiteral("Cannot change setup for TCP/IP transfer"));
}

// ---- row editing ----------------------------------------------------------------

void TMainFormSetupScreen::UseKeyPressed(int32_t row)
{
    TChannelData* ch = EditableRow(row);
    if (!ch)
        return;
    ch->Used = ch->Used ? 0 : 1;
    SetupFrameSetDisplayLine(row + 1);
    // The data set's used channels are brought up to date before the card frames are told, so what
    // they ask of it is current.
    session_.Data->UpdateUsedChannels(false);
    for (TCardSetupFrame* f : host_.CardSetupFrames())
        if (f->Group == ch->Group) {
            host_.CardRateChanged(f);
            f->SetActiveChannels();
        }
}

void TMainFormSetupScreen::SetAName(int32_t row)
{
    // Text typed while locked is not stored, and the next refresh of the row puts the channel's
    // old name back.
    if (!session_.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    if (row >= 0 && row < session_.Data->Channels.Count() && row < int32_t(ui_.ChannelRows.size()))
        session_.Data->Channels[row]->Name = ui_.ChannelRows[size_t(row)]->NameEdit->text().toStdString();
}

void TMainFormSetupScreen::SetText(int32_t row)
{
    if (Rebuilding || row < 0 || row >= int32_t(ui_.ChannelRows.size()))
        return;
    if (!session_.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    QLineEdit* edit = ui_.ChannelRows[size_t(row)]->NameEdit;
    std::string text = edit->text().toStdString();
    if (EditOnKeyboard(text, host_.Window())) {
        edit->setText(QString::fromStdString(text));
        // setText() emits no textEdited, so the new name has to be stored by hand.
        SetAName(row);
    }
}

void TMainFormSetupScreen::SetModule(int32_t row)
{
    // A remote recording ends the call silently, before the lock could show its message.
    if (session_.Road.RemoteRecord)
        return;
    if (!session_.SetupEditable) {
        ShowSetupLockedMessage();
        return;
    }
    // The wizard for the row's module alone, the module check stopped around it.
    host_.OpenFillRack(row);
}

void TMainFormSetupScreen::SetZero(int32_t row, bool left)
{
    TChannelData* ch = EditableRow(row);
    if (!ch)
        return;
    if (left)
        BeepTone(200, 5);
    ZeroChannel(*ch, left);
    // The frame is set from the module's own ZeroApplied, not from the button pressed, so it shows
    // what ZeroChannel really left behind.
    ShowZeroState(row);
}

void TMainFormSetupScreen::SetChannel(int32_t row)
{
    TChannelData* ch = EditableRow(row);
    if (!ch)
        return;
    // Stopped only after EditableRow has agreed, so a refused call leaves the check running.
    StopModuleCheck();
    TChannelSetupForm& form = *ui_.ChannelSetupForm;
    form.SetModules(host_.Modules());
    form.SetChannel(ch);
    // The form is reused, so modules, channel and environment are handed over afresh each time and
    // before Initiate(). The values are copies; the tick state is a callable, because it can
    // change while the dialog is open.
    TChannelSetupEnvironment env;
    env.UseVyrp = host_.Settings().UseVyrp;
    env.ShowDegF = host_.Settings().ShowDegF;
    env.DemoIntegration = host_.Settings().Integration;
    env.TestMinVoltage = float(host_.Settings().TestMinVoltage);
    env.TestMaxVoltage = float(host_.Settings().TestMaxVoltage);
    env.AcquisitionTickRunning = [this] { return host_.TickRunning(); };
    form.SetEnvironment(env);
    form.setWindowTitle(QString::fromStdString(MsgStrings().GetMsg("ChanSetupName") + " " + IntToStr(ch->ID.V[1])));
    const TCommonDaq* daq = session_.Driver();
    // The test panel needs the setting, a driver and that driver's test output together.
    form.ShowTestPanel(host_.Settings().ShowTest && daq && daq->TestOutput());
    form.Initiate();
    ui_.ExecChannelSetupForm ? ui_.ExecChannelSetupForm(form) : form.exec();
    // The dialog's result is not looked at: display and check are restored however it was closed.
    SetupFrameSetDisplay();
    StartModuleCheck();
}

} // namespace kv
