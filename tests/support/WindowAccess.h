/*
 * Gives tests direct access to the live members of a TMainForm, in two layers. The static
 * functions of the struct in kv do the reaching, because friendship is granted to that struct
 * alone; the free functions in kvtest::window forward to them, so a test can write a short call.
 * Apart from the driver state, what comes back is a reference to the window's or part's own
 * member, so a write through it changes the window itself, and it must not be used after its owner
 * is destroyed.
 */
#pragma once
// How the main window's tests and benchmarks reach inside the window: its
// controls (the window's own and each part's), its state and its parts.
// TMainFormTestAccess is a friend of the window and of each part, declared
// there and defined here alone; nothing in src/ uses it. Tests write
// `Ui(f).MeasureToolButton`, `MathUi(f).MathListBox`, `Session(f).MainMode`,
// `Data(f)->Channels` (using namespace kvtest::window).
#include "app/main/MainUnit.h"

namespace kv {

// Has to stay in namespace kv under this name, since a friend declaration names one exact type. It
// holds no data; the functions are static and work on the form passed in.
struct TMainFormTestAccess {
    // The controls: the window's own and those each part builds and owns.
    static TMainFormControls& Ui(TMainForm& f) { return f.ui_; }
    // Follows the window's Math handle and then reads the part's own ui_. This needs friendship
    // with both classes, as friendship with the window does not extend to its parts. The part must
    // already exist when this is called; the same holds for the other part controls below.
    static TMathControls& MathUi(TMainForm& f) { return f.Math->ui_; }
    static TCommandsControls& CommandsUi(TMainForm& f) { return f.Commands->ui_; }
    static TSetupScreenControls& SetupUi(TMainForm& f) { return f.SetupScreen->ui_; }
    static TAnalyseControls& AnalyseUi(TMainForm& f) { return f.Analyse->ui_; }
    static TSiblingControls& SiblingUi(TMainForm& f) { return f.Sibling->ui_; }

    // The state, as the window holds it.
    static auto& Session(TMainForm& f) { return f.Session; }
    // Names the same object as Session(f).Data, so a later change of that member shows through a
    // reference taken earlier.
    static auto& Data(TMainForm& f) { return f.Session.Data; }
    static auto& Settings(TMainForm& f) { return f.Settings; }
    static auto& Daq(TMainForm& f) { return f.Daq; }
    static auto& DaqType(TMainForm& f) { return f.DaqType; }
    // Calls the window's getter and returns the result by value, so it is a snapshot: ask again
    // after an action that may change the state.
    static TCardState DriverState(TMainForm& f) { return f.GetDriverState(); }
    static auto& Modules(TMainForm& f) { return f.Modules; }
    static auto& ControllerThread(TMainForm& f) { return f.ControllerThread; }
    static auto& LoadEngine2(TMainForm& f) { return f.LoadEngine2; }
    static auto& Overview(TMainForm& f) { return f.Overview; }
    static auto& CurrentFrame(TMainForm& f) { return f.CurrentFrame; }
    static auto& CardAcqFrames(TMainForm& f) { return f.CardAcqFrames; }
    static auto& CardSetupFrames(TMainForm& f) { return f.CardSetupFrames; }
    static auto& PopupCardFrame(TMainForm& f) { return f.PopupCardFrame; }
    static auto& ExtEvents(TMainForm& f) { return f.ExtEvents; }
    static auto& RecentFiles(TMainForm& f) { return f.RecentFiles; }
    static auto& RemoteControl(TMainForm& f) { return f.RemoteControl; }
    static auto& TcpIpServer(TMainForm& f) { return f.TcpIpServer; }
    static auto& OnStoringInfo(TMainForm& f) { return f.OnStoringInfo; }
    static auto& FirstActivation(TMainForm& f) { return f.FirstActivation; }
    static auto& FullScreen(TMainForm& f) { return f.FullScreen; }
    // Lives in the session, not in the window itself; writing here also changes
    // Session(f).SiblingMode.
    static auto& SiblingMode(TMainForm& f) { return f.Session.SiblingMode; }

    // The parts.
    static auto& Analyse(TMainForm& f) { return f.Analyse; }
    // Yields the window's handle to the part, not the part, so tests go on with ->.
    static auto& Commands(TMainForm& f) { return f.Commands; }
    static auto& SetupScreen(TMainForm& f) { return f.SetupScreen; }
    static auto& Math(TMainForm& f) { return f.Math; }
    static auto& Sibling(TMainForm& f) { return f.Sibling; }
};

} // namespace kv

namespace kvtest::window {

using A = kv::TMainFormTestAccess;

// The & in the return type matters: plain auto would copy, and a test's changes would miss the
// window. The A:: is needed too, as an unqualified Ui(f) would name this very function.
inline auto& Ui(kv::TMainForm& f) { return A::Ui(f); }
inline auto& MathUi(kv::TMainForm& f) { return A::MathUi(f); }
inline auto& CommandsUi(kv::TMainForm& f) { return A::CommandsUi(f); }
inline auto& SetupUi(kv::TMainForm& f) { return A::SetupUi(f); }
inline auto& AnalyseUi(kv::TMainForm& f) { return A::AnalyseUi(f); }
inline auto& SiblingUi(kv::TMainForm& f) { return A::SiblingUi(f); }

inline auto& Session(kv::TMainForm& f) { return A::Session(f); }
inline auto& Data(kv::TMainForm& f) { return A::Data(f); }
inline auto& Settings(kv::TMainForm& f) { return A::Settings(f); }
inline auto& Daq(kv::TMainForm& f) { return A::Daq(f); }
inline auto& DaqType(kv::TMainForm& f) { return A::DaqType(f); }
// By value, because the result beneath is a temporary that auto& could not bind to.
inline kv::TCardState DriverState(kv::TMainForm& f) { return A::DriverState(f); }
inline auto& Modules(kv::TMainForm& f) { return A::Modules(f); }
inline auto& ControllerThread(kv::TMainForm& f) { return A::ControllerThread(f); }
inline auto& LoadEngine2(kv::TMainForm& f) { return A::LoadEngine2(f); }
inline auto& Overview(kv::TMainForm& f) { return A::Overview(f); }
inline auto& CurrentFrame(kv::TMainForm& f) { return A::CurrentFrame(f); }
inline auto& CardAcqFrames(kv::TMainForm& f) { return A::CardAcqFrames(f); }
inline auto& CardSetupFrames(kv::TMainForm& f) { return A::CardSetupFrames(f); }
inline auto& PopupCardFrame(kv::TMainForm& f) { return A::PopupCardFrame(f); }
inline auto& ExtEvents(kv::TMainForm& f) { return A::ExtEvents(f); }
inline auto& RecentFiles(kv::TMainForm& f) { return A::RecentFiles(f); }
inline auto& RemoteControl(kv::TMainForm& f) { return A::RemoteControl(f); }
inline auto& TcpIpServer(kv::TMainForm& f) { return A::TcpIpServer(f); }
inline auto& OnStoringInfo(kv::TMainForm& f) { return A::OnStoringInfo(f); }
inline auto& FirstActivation(kv::TMainForm& f) { return A::FirstActivation(f); }
inline auto& FullScreen(kv::TMainForm& f) { return A::FullScreen(f); }
inline auto& SiblingMode(kv::TMainForm& f) { return A::SiblingMode(f); }

// A further accessor needs both a static function in the struct and a forwarder here.
inline auto& Analyse(kv::TMainForm& f) { return A::Analyse(f); }
inline auto& Commands(kv::TMainForm& f) { return A::Commands(f); }
inline auto& SetupScreen(kv::TMainForm& f) { return A::SetupScreen(f); }
inline auto& Math(kv::TMainForm& f) { return A::Math(f); }
inline auto& Sibling(kv::TMainForm& f) { return A::Sibling(f); }

} // namespace kvtest::window
