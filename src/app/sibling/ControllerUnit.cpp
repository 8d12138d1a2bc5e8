/*
 * Builds and ends the link to the Marlowin automation server, kept in the global MarlowinApp. The
 * constructor goes in strict order: end a running copy, register the executable, create the server
 * object, check the version, set options, and last connect the event sink. Events then arrive
 * through the sink as FireChangeEvent and OnSiblingError calls, and the destructor undoes the
 * connection by the stored Cookie.
 */
#include "app/sibling/ControllerUnit.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "Objects/Utils.h"
#include "app/sibling/ProcessServices.h"
#include "platform/SysUtils.h"

namespace kv {

std::shared_ptr<TMarlowinApp> MarlowinApp;
bool NewerMarlowin = false;

std::string MarlowinVersionText(int32_t major, int32_t minor, int32_t revision)
{
    if (minor == 0) return IntToStr(major) + ".x";
    return IntToStr(major) + "." + IntToStr(minor) + " REV. " + IntToStr(revision);
}

void TController::pause(int32_t ms)
{
    if (env_.Pause)
        env_.Pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TController::TController(TControllerEnv env) : env_(std::move(env))
{
    NewerMarlowin = false;
    Guarded("Controller.Create", [&] {
        if (const int32_t pid = FindProcessByName(kMarlowinExe)) KillProcess(pid);

        const std::string exe = env_.ProgramFolder + "/" + kMarlowinExe;
        std::error_code ec;
        if (std::filesystem::is_regular_file(exe, ec)) {
            try {
                MarlowinSystem().RegisterLocalServer(exe);
            } catch (...) {
                // Silent: an older registration serves as well.
            }
        }

        // Has its own handler so that a missing server gives a box and not a Guarded report. The
        // return leaves only the lambda: the controller still exists, with MarlowinApp empty and
        // no sink.
        try {
            MarlowinApp = CoApp::Create();
            pause(200);
        } catch (...) {
            MarlowinApp.reset();
            if (env_.ShowWarning) env_.ShowWarning(kMarlowinNotFound);
            if (env_.Terminate) env_.Terminate();
            return;
        }

        int32_t major = 0, minor = 0, revision = 0;
        MarlowinApp->GetVersion(major, minor, revision);
        // 6.3.7 gives 60000 + 300 + 7 = 60307, just the oldest accepted.
        Version = major * 10000 + minor * 100 + revision;
        if (Version < kMinMarlowinVersion) {
            if (env_.ShowWarning)
                env_.ShowWarning("Version of Marlowin is too old (" + MarlowinVersionText(major, minor, revision) +
                                 "). Please install new version.");
            if (env_.Terminate) env_.Terminate();
        }

        NewerMarlowin = MarlowinApp->GetVersionText().substr(0, 3) == "6.3";

        MarlowinApp->SetProgramFolder(env_.ProgramFolder + "/");
        MarlowinApp->Initialize();
        MarlowinApp->SetDisplayOption1(false);
        MarlowinApp->SetDisplayOption2(false);
        MarlowinApp->SetDisplayOption3(false);

        // The sink's callbacks hold this, and Advise gets a reference to the sink, so both must
        // stay in place until Unadvise.
        EventSink = std::make_unique<TEventSink>([this] { FireChangeEvent(); },
                                                 [this](const std::string& text) {
                                                     if (env_.OnSiblingError) env_.OnSiblingError(text);
                                                 });
        Cookie = MarlowinApp->Advise(*EventSink);
    });
}

namespace {

template <class F>
void DestroyStep(F&& step)
{
    try {
        Guarded("Controller.Destroy", step);
    } catch (...) {
        // Silent: nothing may leave a destructor, and without a handler the report raises.
    }
}

} // namespace

TController::~TController()
{
    // Empty when the constructor couldn't create the server; there is then nothing to stop or
    // disconnect.
    if (MarlowinApp) {
        DestroyStep([] { MarlowinApp->StopAcquisition(); });
        // Disconnected even when the stop failed: the sink goes now.
        if (EventSink) DestroyStep([this] { MarlowinApp->Unadvise(Cookie); });
    }
    // The server object is let go before the sink it may still refer to.
    MarlowinApp.reset();
    EventSink.reset();
}

void TController::FireChangeEvent()
{
    if (OnChange) OnChange();
}

} // namespace kv
