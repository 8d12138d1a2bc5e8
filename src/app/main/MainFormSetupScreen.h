#pragma once
// The main window's channel setup screen: one row per channel under its
// card's frame, the module check while the screen is shown, the 100 ms
// refresh of the value bars, row editing and the storing settings. The
// window builds the pages and binds their controls to this part.
#include <cstdint>
#include <memory>

class QWidget;

namespace kv {

class TChannelGroup;
class TMainForm;
class TShowTimer;

class TMainFormSetupScreen {
public:
    explicit TMainFormSetupScreen(TMainForm& Form);
    // The module check thread goes with this object.
    ~TMainFormSetupScreen();
    TMainFormSetupScreen(const TMainFormSetupScreen&) = delete;
    TMainFormSetupScreen& operator=(const TMainFormSetupScreen&) = delete;

    void CreateChannelPanels(QWidget* Parent, TChannelGroup* Group);
    void SetupFrameInitiate();
    void SetupFrameSetDisplay();
    void SetupFrameSetDisplayLine(int32_t K);
    void SetupFrameSetModuleName(int32_t Row);
    void SetupFrameSetScreen(int32_t N);
    void CloseSetup();
    void StartModuleCheck();
    void StopModuleCheck();
    void ModuleChecking(int32_t Row);
    void ModuleChecked(int32_t Row);
    void ShowTimerTimer();
    void RS232TimerTimer();
    void ShowSetupLockedMessage();
    void ShowZeroState(int32_t K);
    // Row events (Row: the row's index, that is the channel's in the data set).
    void PrintChannels(int32_t Row, QWidget* Box);
    void UseKeyPressed(int32_t Row);
    void SetAName(int32_t Row);
    void SetText(int32_t Row);
    void SetModule(int32_t Row);
    void SetZero(int32_t Row, bool Left);
    void SetChannel(int32_t Row);
    // Storing settings.
    void SetupFrameCopyFileName();
    void FileNameButtonClick();
    void FileNameEditChange();
    void SetupFrameSetStoreButtons();

    int32_t ChannelPanelCount = 0;
    bool Rebuilding = false;
    int32_t SetupSubScreen = 1;
    std::unique_ptr<TShowTimer> ModuleCheckThread;

private:
    TMainForm& f_;
};

} // namespace kv
