#pragma once
// The main window's channel setup screen: one row per channel under its
// card's frame, the module check while the screen is shown, the 100 ms
// refresh of the value bars, row editing, and the storing settings above
// the rows (folder, file name, record length, multi-file naming, rearm).
// The part builds and owns the rows, the storing settings' panel, its
// timers and the channel setup form; what it needs of the window is
// TSetupScreenHost.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QObject;
class QPoint;
class QPushButton;
class QTimer;
class QWidget;

namespace kv {

class TCardSetupFrame;
class TChannelData;
class TChannelGroup;
class TChannelPanel;
class TChannelSetupForm;
class TCommonDaq;
class TEventHook;
class TMainSession;
class TMainSettings;
class TMultiFileFrm;
class TShowTimer;
class TVoskModules;

// What the setup screen uses of the window.
class TSetupScreenHost {
public:
    virtual ~TSetupScreenHost() = default;
    // The window, for the part's boxes and dialogs.
    virtual QWidget* Window() = 0;
    virtual const TMainSettings& Settings() = 0;
    virtual TCommonDaq* Driver() = 0;
    // [General] DaqType of the driver.
    virtual int32_t DriverType() = 0;
    virtual TVoskModules* Modules() = 0;
    // Serialises the module check thread's bus work with the window's own.
    virtual std::mutex* BusLock() = 0;
    virtual bool TickRunning() = 0;
    virtual const std::vector<TCardSetupFrame*>& CardSetupFrames() = 0;
    virtual void CardRateChanged(TCardSetupFrame* Frame) = 0;
    // The row number's menu (copy, paste, zero) for row Row at Position.
    virtual void ShowChannelMenu(int32_t Row, const QPoint& Position) = 0;
    // The copied channel setup forgotten (the screen's rows change).
    virtual void ForgetCopiedChannel() = 0;
    // The fill-rack wizard for the module of row Row.
    virtual void OpenFillRack(int32_t Row) = 0;
    // The storing line after a change of the storing settings.
    virtual void ChangeStoringInfo() = 0;
    // Remote control's record-length switch, which the check box does too.
    virtual void SetMaxRecordLength(bool On) = 0;
    virtual void ShowFileDetails() = 0;
    // The program's multi-file dialog (none: the part makes one for the run).
    virtual TMultiFileFrm* MultiFileDialog() = 0;
    // The window's save-file dialog (empty when cancelled).
    virtual std::string SaveFileDialog(const std::string& Caption, const std::string& Filter,
                                       const std::string& Start, const std::string& Extension) = 0;
};

// The part's controls.
struct TSetupScreenControls {
    // The storing settings.
    QFrame* SettingsPanel = nullptr;
    QLabel* FileDirLabel = nullptr;
    QLineEdit* FileNameEdit = nullptr;
    QPushButton* FileNameButton = nullptr;
    QPushButton* FileDetailsButton = nullptr;
    QCheckBox* MaxRecordLengthCheckBox = nullptr;
    QCheckBox* MultiFileCheckBox = nullptr;
    QPushButton* MFSettingsButton = nullptr;
    QCheckBox* AutoRearmCB = nullptr;
    // One row per channel, in the card frames' channel panels.
    std::vector<TChannelPanel*> ChannelRows;
    // The value bars' refresh and the serial modules' poll (disabled until
    // the screen shows).
    QTimer* ShowTimer = nullptr;
    QTimer* RS232Timer = nullptr;
    // The channel setup dialog, made once and reused; tests may show it
    // their own way (ExecChannelSetupForm).
    TChannelSetupForm* ChannelSetupForm = nullptr;
    std::function<int(TChannelSetupForm&)> ExecChannelSetupForm;
    // The multi-file dialog's modal run; tests answer it.
    std::function<int(TMultiFileFrm& Form)> ExecMultiFileDialog;
};

class TMainFormSetupScreen {
public:
    TMainFormSetupScreen(TMainSession& Session, TSetupScreenHost& Host);
    // The module check thread goes with this object.
    ~TMainFormSetupScreen();
    TMainFormSetupScreen(const TMainFormSetupScreen&) = delete;
    TMainFormSetupScreen& operator=(const TMainFormSetupScreen&) = delete;

    // ---- building (in the window's order of creation) ------------------------
    // The storing settings' panel at the top of the channel page.
    void BuildStoringSettings(QWidget* Page, QBoxLayout* Column);
    // The timers (parented to Owner, the window) and the setup form.
    void BuildTimers(QObject* Owner);
    void BuildChannelSetupForm(QWidget* Window);
    // The storing settings' buttons the record road brings.
    void ConnectStoringSettings();

    // ---- the storing settings, as the window reads and sets them -------------------
    // The folder the next file goes to (the label's text).
    std::string StoringFolder() const;
    void ShowStoringFolder(const std::string& Folder);
    void ShowStoringFileName(const std::string& Name);
    bool MaxRecordLength() const;
    // New Setup: no longest record, no rearm.
    void ClearStoringChoices();
    // Folded away while remote control has the window.
    void FoldStoringSettings(bool Folded);
    int StoringSettingsHeight() const;
    void SetStoringSettingsHeight(int Height);
    // The rows gone with their card frames (a driver change).
    void ForgetRows();

    void CreateChannelPanels(QWidget* Parent, TChannelGroup* Group);
    // Reports and returns.
    void SetupFrameInitiate();
    void SetupFrameSetDisplay();
    // Reports and returns.
    void SetupFrameSetDisplayLine(int32_t K);
    // Reports and returns.
    void SetupFrameSetModuleName(int32_t Row);
    // Reports and returns.
    void SetupFrameSetScreen(int32_t N);
    // Reports and returns.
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
    // Reports and returns.
    void SetupFrameCopyFileName();
    void FileNameButtonClick();
    // Reports and returns.
    void FileNameEditChange();
    // Reports and returns.
    void SetupFrameSetStoreButtons();
    void UpdateStoringControls();
    void ShowNextFileName();
    void MultiFileCheckBoxClick();
    void MFSettingsButtonClick();
    void MaxRecordLengthCheckBoxClick();
    void AutoRearmCBClick();

    int32_t ChannelPanelCount = 0;
    bool Rebuilding = false;
    int32_t SetupSubScreen = 1;
    std::unique_ptr<TShowTimer> ModuleCheckThread;

private:
    friend struct TMainFormTestAccess;
    // The channel of a row that may be edited now; none (and the reason
    // said) while the setup is locked, none for a row without a channel.
    TChannelData* EditableRow(int32_t Row);

    TMainSession& session_;
    TSetupScreenHost& host_;
    TSetupScreenControls ui_;
    int32_t rs232Counter_ = 0;
    // The rows' events and the controls' signal connections end with the
    // part, before its controls go with the window.
    std::unique_ptr<TEventHook> events_;
    std::unique_ptr<QObject> context_;
};

} // namespace kv
