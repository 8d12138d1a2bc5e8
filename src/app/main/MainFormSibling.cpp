// The link to the sibling product in sibling mode: its start, its error
// event, its docked setup window, the System menu item, and the sibling
// branches the other areas of the window call.
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "app/main/MainFormParts.h"
#include "app/settings/ProgramPlaces.h"
#include "app/sibling/SiblingCommands.h"
#include "platform/IniFile.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

// VQSetupPanel's OnResize.
class TResizeHook : public QObject {
public:
    TResizeHook(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize) {
            try {
                onResize_();
            } catch (...) {
                HandleUncaughtException();
            }
        }
        return false;
    }

private:
    std::function<void()> onResize_;
};

} // namespace

void TMainForm::StartSiblingLink()
{
    SiblingMode = Settings.UseMarlowinSetup;
    if (!SiblingMode) return;
    const std::string unavailable = MarlowinSystem().Unavailable();
    if (!unavailable.empty()) {
        // Said once; the program then runs in its own mode.
        SiblingMode = false;
        std::fprintf(stderr, "Kestrovan: sibling mode is off: %s\n", unavailable.c_str());
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(unavailable));
        return;
    }
    // The application's handler comes later: what the link reports now is
    // kept and handed to it then.
    const bool ownHandler = !HasApplicationExceptionHandler();
    if (ownHandler)
        SetApplicationExceptionHandler([this](const Exception& e) { siblingProblems_.push_back(e.Message); });
    Guarded("MainForm.FormCreate", [&] {
        TIniFile sibling(Session.SiblingIniFileName);
        sibling.WriteBool("Spectrum", "CardHandlesCloseAlways", true);
    });
    TControllerEnv env;
    env.ProgramFolder = Session.ProgramFolder;
    env.ShowWarning = [this](const std::string& text) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(text));
    };
    env.Terminate = [this] { TerminateApplication(); };
    env.OnSiblingError = [this](const std::string& text) { SiblingErrorEvent(text); };
    SiblingLink = std::make_unique<TController>(std::move(env));
    try {
        MarlowinSystem().SetCardUsageCheck(false);
    } catch (...) {
        // The sibling runs with the driver's check on as well.
    }
    if (ownHandler) SetApplicationExceptionHandler(nullptr);
    if (!vqResizeHook_) {
        vqResizeHook_ = new TResizeHook(this, [this] { VQSetupPanelResize(); });
        VQSetupPanel->installEventFilter(vqResizeHook_);
    }
}

void TMainForm::TerminateApplication()
{
    std::fprintf(stderr, "Kestrovan: ending: the sibling product cannot be used\n");
    // Queued: the application's loop may not run yet.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

TMarlowinApp* TMainForm::SiblingApp() const
{
    return SiblingMode ? MarlowinApp.get() : nullptr;
}

TWindowHandle TMainForm::VQSetupPanelHandle() const
{
    return TWindowHandle(reinterpret_cast<uintptr_t>(VQSetupPanel));
}

void TMainForm::SiblingErrorEvent(const std::string& text)
{
    // The log is checked first: a protected log or folder only shows why.
    const TLogResult r = AppendErrorLog(Session.ProgramFolder, text, Now());
    setWindowTitle(QString::fromStdString(r == TLogResult::Written ? "Marlowin !!ERROR!!: " + text
                                                                  : ErrorLogProblemText(r)));
}

void TMainForm::VQSetupPanelResize()
{
    TMarlowinApp* app = SiblingApp();
    if (!app) return;
    TMarlowinDock dock;
    dock.Panel = VQSetupPanelHandle();
    for (TCardSetupFrame* f : CardSetupFrames)
        if (f && f->parentWidget() == VQSetupPanel) dock.FramesBottom = std::max(dock.FramesBottom, f->y() + f->height());
    dock.PanelWidth = VQSetupPanel->width();
    dock.PanelHeight = VQSetupPanel->height();
    dock.PixelsPerInch = ScreenPixelsPerInch();
    PlaceMarlowinSetup(*app, dock);
}

void TMainForm::Marlowinsetup1Click()
{
    ChangeMainMenu(DisplaySetup2, TMainMode::Empty);
    if (TMarlowinApp* app = SiblingApp()) app->ShowSetup(0);
}

void TMainForm::PlaceSiblingCardFrame(TCardSetupFrame* frame, int32_t index)
{
    // Only the frame's header: the sibling's own window shows the channels.
    auto* v = qobject_cast<QVBoxLayout*>(VQSetupPanel->layout());
    if (!v) {
        v = new QVBoxLayout(VQSetupPanel);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addStretch(1);
    }
    frame->setParent(VQSetupPanel);
    frame->setFixedHeight(frame->NamesPanel->height());
    v->insertWidget(index, frame);
}

void TMainForm::SiblingDriverSelected()
{
    TMarlowinApp* app = SiblingApp();
    if (!app) return;
    SwitchOnMarlowinChannels(*app);
    app->SetDisplayOption2(false);
    app->SetDisplayOption3(false);
    app->SetSetupParent(VQSetupPanelHandle());
    VQSetupPanelResize();
}

void TMainForm::SiblingEnterSetup()
{
    // The storing settings, which the setup screen fills outside sibling
    // mode: a recording takes its folder from them.
    SetupFrameSetDisplay();
    if (TMarlowinApp* app = SiblingApp()) {
        app->PrepareSetup();
        app->SetSetupActive(true);
    }
}

void TMainForm::SiblingLeaveSetup()
{
    if (TMarlowinApp* app = SiblingApp()) {
        app->SetSetupActive(false);
        app->StopAcquisition();
    }
}

void TMainForm::SiblingReadBack()
{
    if (TMarlowinApp* app = SiblingApp())
        ReadBackMarlowinChannels(*app, *Data, Daq ? Daq->FullScale : 0, NewerMarlowin);
}

void TMainForm::SiblingNewSetup()
{
    if (TMarlowinApp* app = SiblingApp()) {
        app->NewSetup();
        SwitchOnMarlowinAnalogChannels(*app);
    }
}

void TMainForm::SiblingChannelsUsed(int32_t first, int32_t count, bool used)
{
    if (TMarlowinApp* app = SiblingApp()) SetMarlowinChannelsUsed(*app, first, count, used);
}

std::string TMainForm::SiblingVersionText()
{
    TMarlowinApp* app = SiblingApp();
    return app ? app->GetVersionText() : std::string();
}

void TMainForm::CloseSiblingLink()
{
    if (MarlowinApp) MarlowinApp->SetSetupParent(0);
    SiblingLink.reset();
}

} // namespace kv
