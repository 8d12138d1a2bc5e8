/*
 * Turns calls made on separate host interfaces into work on one main window, so that the callers
 * depend on their interface and not on the window's type. Each call arrives through an interface
 * pointer, lands in an override and goes on through the single window reference, which is the only
 * state kept here. Remote recording is where order matters most: StartRemoteRecording checks the
 * settings first, switches modes, and then leaves a timer polling the same recording flag that
 * IsRecording reads.
 */
#pragma once
// What the units the main window conducts see of it: the acquisition tick
// and the status line it colours, the display frames, the overview graph,
// the live-data link and remote control each take a host interface, and so
// does each part of the window (its header names what the part uses); one
// object the window owns answers them all from the window (the window's own
// routines where it has one of that name).
#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/LiveDataUnit.h"
#include "app/main/MainFormAnalyse.h"
#include "app/main/MainFormCommands.h"
#include "app/main/MainFormMath.h"
#include "app/main/MainFormSetupScreen.h"
#include "app/main/MainFormSibling.h"
#include "app/remote/ScopeServerProto.h"
#include "graphs/MainDisplayUnit.h"
#include "graphs/OverviewControl.h"

namespace kv {

// A forward declaration is enough for the reference below; the bodies that reach into the window
// need its full type.
class TMainForm;

// Where several interfaces declare the same signature, as with Window and EnterEmptyMode, one
// override answers them all. Change such a signature in all those interfaces together, or the
// override no longer matches one of them.
class TMainFormHosts : public TControllerHost,
                       public TAcqStatusDisplay,
                       public TDisplayHost,
                       public TOverviewHost,
                       public TLiveDataHost,
                       public remote::TScopeServerHost,
                       public TMathHost,
                       public TSiblingHost,
                       public TAnalyseHost,
                       public TSetupScreenHost,
                       public TCommandsHost {
public:
    // Only binds the reference, so the object can be made while the window is still under
    // construction.
    explicit TMainFormHosts(TMainForm& Form) : f_(Form) {}

    // ---- TControllerHost, TAcqStatusDisplay ------------------------------------
    TCommonDaq* CurrentDaq() override;
    bool DrawCurrentFrame() override;
    void PrepareMathItems() override;
    // Deliberately empty: a stop asked for through this interface changes nothing in the window.
    void StopRemoteAcquisition() override {}
    void SetStatusColor(uint32_t Color) override;
    void RepaintStatus() override;
    void SetRefreshText(const std::string& Text) override;

    // ---- TDisplayHost ---------------------------------------------------------------
    TScopeData* CurrentDataSet() override;
    TTrigger* GlobalTrigger() override;
    TScopeCalc* EditedMathItem() override;
    bool IsTickRunning() override;
    bool DriverSecondLevel() override;
    bool InRecordMode() override;
    bool InMeasureMode() override;
    void SetActiveDisplay(TDisplayFrame* Frame) override;
    void ShowSamplingInfo() override;
    void UpdateProgress() override;
    void UpdateChannelPanels(TScopeGraph* Graph) override;
    void DriverSetPreTrigTime() override;
    void RefreshReviewState() override;
    TOverviewGraph* OverviewGraph() override;
    bool OverviewVisible() override;
    TChannelCursorPanel* ChannelCursorPanel(int K) override;
    QWidget* CursorPanelFollower() override;
    QWidget* MainPanel() override;
    void SetFrameOfKind(int Kind, TDisplayFrame* Frame) override;
    void ScreenChanged(int N) override;
    void ZoomChanged(TScopeGraph* Graph) override;
    void ShowDisplaysMenu(const QPoint& At) override;

    // ---- TOverviewHost -----------------------------------------------------------
    void OverviewMoved() override;
    void SetActiveInCurrentFrame(TVisualControl* Graph) override;

    // ---- TLiveDataHost ---------------------------------------------------------------
    std::string VersionText() override;
    bool TickRunning() override;
    TCommonDaq* Driver() override;
    TGData* DataSet() override;
    void FullControl(bool Start) override;

    // ---- remote::TScopeServerHost (MainFormHostsRemote.cpp) -----------------------
    void SetremonteMode(bool On) override;
    // Only sets the flag in the session's recording state; it starts and stops nothing.
    void SetRemoteRecordFlag(bool On) override;
    void SetFullScreenMode(bool On) override;
    void SetupCommand(remote::TRemoteSetupCommand Command) override;
    // Writes the flag into each card frame before calling its SetMaxRL, one card after the other.
    void SetMaxRecordLength(bool On) override;
    // Gives an empty string while the session has no live data.
    std::string GetSetupName() override;
    void EnterMeasureMode() override;
    void EnterEmptyMode() override;
    void SetScreenButton(int32_t Tag) override;
    std::string GetDataFolder() override;
    bool IsRecording() override;
    // Without a driver the answer is dsDone. Otherwise the card state is cast by number, which the
    // static_assert beside the implementation keeps valid.
    remote::TDriverState GetDriverState() override;
    // Throws with the reason if the card settings are refused, no channel is used, or recording is
    // not running after the switch to record mode. On success it returns the store engine's file
    // name and starts a 50 ms timer that tells remote control when recording has ended.
    std::string StartRemoteRecording() override;
    // Clicks the window's button in code, so a disabled button makes this do nothing.
    void AbortRecording() override;
    // StartRemoteRecording throws this same text, or a general one if it is empty.
    std::string LastRecordingFailure() override;

    // ---- TMathHost ---------------------------------------------------------------------
    QWidget* Window() override;
    std::string ManualReader() override;
    // TMainFormMath takes an empty result as no choice and keeps its old file name.
    std::string SaveFileDialog(const std::string& Caption, const std::string& Filter, const std::string& Start,
                               const std::string& Extension) override;

    // ---- TSiblingHost (and Window, EnterEmptyMode above) --------------------------------
    const std::vector<TCardSetupFrame*>& CardSetupFrames() override;
    void ShowStoringSettings() override;

    // ---- TAnalyseHost (and Window, OverviewGraph above) ----------------------------------
    TLoadEngine2& FileReader() override;
    TDisplayFrames* FrameSet() override;
    TDisplayFrame* CurrentFrame() override;
    void SetCurrentFrame(TDisplayFrame* Frame) override;
    void SetLoadingGroup(int32_t Index) override;
    void ResetLoadProgress() override;
    void ShowRecord() override;
    void ShowResetZoom() override;
    void ShowCursorsPage() override;
    void ShowStoringFileName(const std::string& Name) override;

    // ---- TSetupScreenHost (and the members of that name above) --------------------------
    const TMainSettings& Settings() override;
    TVoskModules* Modules() override;
    std::mutex* BusLock() override;
    void CardRateChanged(TCardSetupFrame* Frame) override;
    void ShowChannelMenu(int32_t Row, const QPoint& Position) override;
    void ForgetCopiedChannel() override;
    void OpenFillRack(int32_t Row) override;
    void ChangeStoringInfo() override;
    void ShowFileDetails() override;
    TMultiFileFrm* MultiFileDialog() override;

    // ---- TCommandsHost (and the members of that name above) ----------------------------
    void StopTick() override;
    void StartTick() override;
    void ActivateGraph(TVisualControl* Graph) override;
    TCardSetupFrame* PopupCardFrame() override;
    void ShowSetupRow(int32_t K) override;
    void ShowSetupLockedMessage() override;
    void SiblingChannelsUsed(int32_t First, int32_t Count, bool Used) override;
    std::string SiblingVersionText() override;
    void HidePrintAndExport() override;
    bool DisplayPageShown() override;
    void ShowMeasureTimeWindow() override;

private:
    // Not owned: the window must outlive this object and whatever still calls its interfaces.
    TMainForm& f_;
};

} // namespace kv
