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
#include "app/main/MainFormSibling.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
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
        if (e->type() == QEvent::Resize) RunUncaught(onResize_);
        return false;
    }

private:
    std::function<void()> onResize_;
};

} // namespace

TMainFormSibling::TMainFormSibling(TMainSession& Session, TSiblingHost& Host)
    : session_(Session), host_(Host), context_(std::make_unique<QObject>())
{
    // A driver with its card frames: the docking panel shows in sibling
    // mode, and the sibling's setup window docks below the frames.
    QObject::connect(&session_, &TMainSession::DriverChanged, context_.get(), [this] {
        if (!session_.DriverReady()) return;
        Guarded("MainForm.ChangeDaq", [&] {
            ShowSiblingControls(session_.SiblingMode);
            SiblingDriverSelected();
        });
    });
}

TMainFormSibling::~TMainFormSibling() = default;

void TMainFormSibling::BuildMenuItem(QMenu* menu)
{
    ui_.Marlowinsetup1 = Named(menu->addAction(QStringLiteral("Marlowin setup")), "Marlowinsetup1");
    ui_.Marlowinsetup1->setData(0);
    QObject::connect(ui_.Marlowinsetup1, &QAction::triggered, context_.get(), [this] { Safe([&] { Marlowinsetup1Click(); }); });
    ui_.Marlowinsetup1->setVisible(false);
}

void TMainFormSibling::BuildSetupPanel(QWidget* page, QBoxLayout* column)
{
    ui_.VQSetupPanel = Named(new QFrame(page), "VQSetupPanel");
    ui_.VQSetupPanel->hide();
    column->addWidget(ui_.VQSetupPanel);
}

void TMainFormSibling::ShowSiblingControls(bool shown)
{
    ui_.VQSetupPanel->setVisible(shown);
    ui_.Marlowinsetup1->setVisible(shown);
}

void TMainFormSibling::StartSiblingLink(bool wanted)
{
    session_.SiblingMode = wanted;
    if (!session_.SiblingMode) return;
    const std::string unavailable = MarlowinSystem().Unavailable();
    if (!unavailable.empty()) {
        // Said once; the program then runs in its own mode.
        session_.SiblingMode = false;
        std::fprintf(stderr, "Kestrovan: sibling mode is off: %s\n", unavailable.c_str());
        QMessageBox::warning(host_.Window(), QStringLiteral("Warning"), QString::fromStdString(unavailable));
        return;
    }
    // The application's handler comes later: what the link reports now is
    // kept and handed to it then.
    const bool ownHandler = !HasApplicationExceptionHandler();
    if (ownHandler)
        SetApplicationExceptionHandler([this](const Exception& e) { Problems.push_back(e.Message); });
    Guarded("MainForm.FormCreate", [&] {
        TIniFile sibling(session_.SiblingIniFileName);
        sibling.WriteBool("Spectrum", "CardHandlesCloseAlways", true);
    });
    TControllerEnv env;
    env.ProgramFolder = session_.ProgramFolder;
    env.ShowWarning = [this](const std::string& text) {
        QMessageBox::warning(host_.Window(), QStringLiteral("Warning"), QString::fromStdString(text));
    };
    env.Terminate = [this] { TerminateApplication(); };
    env.OnSiblingError = [this](const std::string& text) { SiblingErrorEvent(text); };
    SiblingLink = std::make_unique<TController>(std::move(env));
    try {
        MarlowinSystem().SetCardUsageCheck(false);
    } catch (...) {
        // Silent: the sibling runs with the driver's check on as well.
    }
    if (ownHandler) SetApplicationExceptionHandler(nullptr);
    if (!vqResizeHook_) {
        vqResizeHook_ = std::make_unique<TResizeHook>(nullptr, [this] { VQSetupPanelResize(); });
        ui_.VQSetupPanel->installEventFilter(vqResizeHook_.get());
    }
}

void TMainFormSibling::TerminateApplication()
{
    std::fprintf(stderr, "Kestrovan: ending: the sibling product cannot be used\n");
    // Queued: the application's loop may not run yet.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

TMarlowinApp* TMainFormSibling::SiblingApp() const
{
    return session_.SiblingMode ? MarlowinApp.get() : nullptr;
}

TWindowHandle TMainFormSibling::VQSetupPanelHandle() const
{
    return TWindowHandle(reinterpret_cast<uintptr_t>(ui_.VQSetupPanel));
}

void TMainFormSibling::SiblingErrorEvent(const std::string& text)
{
    // The log is checked first: a protected log or folder only shows why.
    const TLogResult r = AppendErrorLog(session_.ProgramFolder, text, Now());
    host_.Window()->setWindowTitle(QString::fromStdString(r == TLogResult::Written ? "Marlowin !!ERROR!!: " + text
                                                                  : ErrorLogProblemText(r)));
}

void TMainFormSibling::VQSetupPanelResize()
{
    TMarlowinApp* app = SiblingApp();
    if (!app) return;
    TMarlowinDock dock;
    dock.Panel = VQSetupPanelHandle();
    for (TCardSetupFrame* f : host_.CardSetupFrames())
        if (f && f->parentWidget() == ui_.VQSetupPanel) dock.FramesBottom = std::max(dock.FramesBottom, f->y() + f->height());
    dock.PanelWidth = ui_.VQSetupPanel->width();
    dock.PanelHeight = ui_.VQSetupPanel->height();
    dock.PixelsPerInch = ScreenPixelsPerInch();
    PlaceMarlowinSetup(*app, dock);
}

void TMainFormSibling::Marlowinsetup1Click()
{
    host_.EnterEmptyMode();
    if (TMarlowinApp* app = SiblingApp()) app->ShowSetup(0);
}

void TMainFormSibling::PlaceSiblingCardFrame(TCardSetupFrame* frame, int32_t index)
{
    // Only the frame's header: the sibling's own window shows the channels.
    auto* v = qobject_cast<QVBoxLayout*>(ui_.VQSetupPanel->layout());
    if (!v) {
        v = BareLayout<QVBoxLayout>(ui_.VQSetupPanel, 0);
        v->addStretch(1);
    }
    frame->setParent(ui_.VQSetupPanel);
    frame->setFixedHeight(frame->NamesPanel->height());
    v->insertWidget(index, frame);
}

void TMainFormSibling::SiblingDriverSelected()
{
    TMarlowinApp* app = SiblingApp();
    if (!app) return;
    SwitchOnMarlowinChannels(*app);
    app->SetDisplayOption2(false);
    app->SetDisplayOption3(false);
    app->SetSetupParent(VQSetupPanelHandle());
    VQSetupPanelResize();
}

void TMainFormSibling::SiblingEnterSetup()
{
    // The storing settings, which the setup screen fills outside sibling
    // mode: a recording takes its folder from them.
    host_.ShowStoringSettings();
    if (TMarlowinApp* app = SiblingApp()) {
        app->PrepareSetup();
        app->SetSetupActive(true);
    }
}

void TMainFormSibling::SiblingLeaveSetup()
{
    if (TMarlowinApp* app = SiblingApp()) {
        app->SetSetupActive(false);
        app->StopAcquisition();
    }
}

void TMainFormSibling::SiblingReadBack()
{
    if (TMarlowinApp* app = SiblingApp())
        ReadBackMarlowinChannels(*app, *session_.Data, session_.Driver() ? session_.Driver()->FullScale : 0, NewerMarlowin);
}

void TMainFormSibling::SiblingNewSetup()
{
    if (TMarlowinApp* app = SiblingApp()) {
        app->NewSetup();
        SwitchOnMarlowinAnalogChannels(*app);
    }
}

void TMainFormSibling::SiblingChannelsUsed(int32_t first, int32_t count, bool used)
{
    if (TMarlowinApp* app = SiblingApp()) SetMarlowinChannelsUsed(*app, first, count, used);
}

std::string TMainFormSibling::SiblingVersionText()
{
    TMarlowinApp* app = SiblingApp();
    return app ? app->GetVersionText() : std::string();
}

void TMainFormSibling::CloseSiblingLink()
{
    if (MarlowinApp) MarlowinApp->SetSetupParent(0);
    SiblingLink.reset();
}

} // namespace kv
