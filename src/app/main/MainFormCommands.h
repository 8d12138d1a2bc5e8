#pragma once
// The main window's channel, scaling and sampling commands: the channel
// popups of the setup screen, the display channels and the active channel's
// scale, the sample rate, trace length and time axis, averaging, review and
// zoom, and the cursor read-out. The part builds and owns the left column's
// sampling and zoom panels, the scaling and cursor columns with their
// channel panels, the averaging and review controls and the channel popup;
// what it needs of the window is TCommandsHost.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPoint;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSpinBox;
class QToolButton;
class QWidget;

namespace kv {

class TCardSetupFrame;
class TChannelCursorPanel;
class TChannelData;
class TChannelSetupPanel;
class TCommonDaq;
class TDisplayFrame;
class TEventHook;
class THScopeButton;
class TMainSession;
class TOverviewGraph;
class TScopeGraph;
class TVScopeButton;
class TVisualControl;
class TVoskModules;

// What the commands use of the window.
class TCommandsHost {
public:
    virtual ~TCommandsHost() = default;
    // The window, for the part's boxes and its popup menu.
    virtual QWidget* Window() = 0;
    virtual TVoskModules* Modules() = 0;
    // Serialises the module check thread's bus work with the window's own.
    virtual std::mutex* BusLock() = 0;
    virtual TDisplayFrame* CurrentFrame() = 0;
    virtual TOverviewGraph* OverviewGraph() = 0;
    // The acquisition tick: running, stopped and started again.
    virtual bool TickRunning() = 0;
    virtual void StopTick() = 0;
    virtual void StartTick() = 0;
    // The graph made active on the display (the panels follow it).
    virtual void ActivateGraph(TVisualControl* Graph) = 0;
    // The card frame whose channel menu is open, none.
    virtual TCardSetupFrame* PopupCardFrame() = 0;
    // The setup screen's row K (1-based) shown again; the locked setup's
    // message.
    virtual void ShowSetupRow(int32_t K) = 0;
    virtual void ShowSetupLockedMessage() = 0;
    // Sibling mode's channels switched on or off there.
    virtual void SiblingChannelsUsed(int32_t First, int32_t Count, bool Used) = 0;
    virtual std::string SiblingVersionText() = 0;
    virtual std::string VersionText() = 0;
    // The status line's refresh panel.
    virtual void SetRefreshText(const std::string& Text) = 0;
    // The print and export buttons of the tool bar hidden.
    virtual void HidePrintAndExport() = 0;
    // The display page is the one shown.
    virtual bool DisplayPageShown() = 0;
    // The measurement frame's time window on the active graph.
    virtual void ShowMeasureTimeWindow() = 0;
};

// The part's controls.
struct TCommandsControls {
    // The left column: sampling, zoom, averaging and review.
    QFrame* PreviewTimePanel = nullptr;
    QLabel* SampleRateLabel = nullptr;
    QComboBox* SamplingTypeComboBox = nullptr;
    QComboBox* LiveSampleRateComboBox = nullptr;
    QComboBox* LiveTraceSizeComboBox = nullptr;
    QComboBox* PreviewTimeComboBox = nullptr;
    THScopeButton* SampleRateScopeButton = nullptr;
    THScopeButton* SamplesScopeButton = nullptr;
    THScopeButton* HScopeButton1 = nullptr;
    QFrame* TimeZoomPanel = nullptr;
    QLineEdit* ScopeZoomEdit = nullptr;
    THScopeButton* ZoomScopeButton = nullptr;
    QFrame* AveragePanel = nullptr;
    QComboBox* AverageComboBox = nullptr;
    QPushButton* SAveResetButton = nullptr;
    QSpinBox* BlocksSpinEdit = nullptr;
    QLabel* MaxAveCountLabel = nullptr;
    QFrame* ReviewPanel = nullptr;
    QToolButton* ReviewButton = nullptr;
    QScrollBar* ReviewScrollBar = nullptr;
    // The measure notebook's scaling column: one panel per displayed
    // channel, the active channel's scale below.
    QFrame* ChannelRangesPanel = nullptr;
    QScrollArea* ChannelsScrollBox = nullptr;
    QWidget* ChannelsScrollContent = nullptr;
    QFrame* ChanelScalePanel = nullptr;
    TVScopeButton* ScopeScaleButton = nullptr;
    TVScopeButton* VScopeButton1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* ScaleSetZeroButton = nullptr;
    QCheckBox* SRealYScalingCheckBox = nullptr;
    std::array<TChannelSetupPanel*, 64> ChannelSetupPanels{};
    // The cursor column: the channels' values, the cursor interval.
    QFrame* ScopeCursorPanel = nullptr;
    QFrame* ScopeCursorTPanel = nullptr;
    QScrollArea* ScopeCursorScrollBox = nullptr;
    QWidget* ScopeCursorContent = nullptr;
    QFrame* Panel16 = nullptr;
    QFrame* Panel32 = nullptr;
    QLabel* SDeltaTLabel = nullptr;
    QLabel* SDeltaFLabel = nullptr;
    std::array<TChannelCursorPanel*, 64> ChannelCursorPanels{};
    // The setup screen row number's menu.
    QMenu* CopyChannelSetupPopupMenu = nullptr;
    QAction* CopyChannelSetupMenuItem = nullptr;
    QAction* PasteChannelSetupMenuItem = nullptr;
    QAction* ZeroallAUTOchannels1 = nullptr;
    QAction* ResetallAUTOchannels1 = nullptr;
};

class TMainFormCommands {
public:
    TMainFormCommands(TMainSession& Session, TCommandsHost& Host);
    ~TMainFormCommands();
    TMainFormCommands(const TMainFormCommands&) = delete;
    TMainFormCommands& operator=(const TMainFormCommands&) = delete;

    // ---- building (in the window's order of creation) ------------------------
    // The left column's sampling lists and its zoom panel.
    void BuildSamplingPanel(QWidget* Column, QBoxLayout* Layout);
    void BuildZoomPanel(QWidget* Column, QBoxLayout* Layout);
    // The measure notebook's scaling and cursor pages.
    void BuildScalingColumn(QWidget* Page, QBoxLayout* Layout);
    void BuildCursorColumn(QWidget* Page, QBoxLayout* Layout);
    // The averaging's spin box (placed with the averaging).
    void BuildBlocksEdit(QWidget* Parent);
    // The step buttons, averaging and review, the zoom button, the scale
    // panel's buttons and the setup screen's row menu; the card frames'
    // channel menu items (AllChannels, NoChannels) bound.
    void BuildControls(QAction* AllChannels, QAction* NoChannels);
    // The 64 panels of the scaling and cursor columns.
    void BuildChannelPanels();
    // The scaling column's panels bound.
    void BindChannelPanels();

    // ---- what the window asks ---------------------------------------------------
    // The sampling lists shown (measure mode), or the zoom panel in their
    // place (analyse mode); the sampling panel's height collapsed to a line
    // or free again.
    void ShowSamplingPanel();
    void ShowZoomPanel();
    void CollapseSamplingPanel();
    void FreeSamplingPanelHeight();
    int SamplingType() const;
    void SetSamplingType(int Index);
    // The averaging's block count and its limit, the history's depth.
    void ShowAveragingBlocks(int32_t Blocks);
    void ShowAveragingLimit();
    // The trace length box shows the live block size.
    void ShowLiveBlockSize();
    // Channel cursor panel k (1..64) or none; what follows the cursor
    // panels' column.
    TChannelCursorPanel* ChannelCursorPanel(int K) const;
    QWidget* CursorPanelFollower() const;
    // The scaling column's panels: which channels graph shows (none: all
    // raised), their texts and ranges, their width.
    void MarkDisplayedChannels(TVisualControl* Graph);
    void ShowDisplayChannels();
    void FitChannelSetupPanels();

    void SamplingTypeComboBoxChange();
    int32_t ApplyLiveSampleRate(int32_t Rate);
    void UpdateTimeAxis();
    void UpdateChannelPanels(TScopeGraph* Graph);
    void ShowChannelDivisions();
    void ArrangeCursorPanels();
    void ShowSamplingInfo();
    // MayPaint false: the graph is not painted for the read-out (the state
    // machine resets the zoom).
    void ShowZoomFactor(bool MayPaint = true);
    void RefreshReviewState();
    void RestartTest();
    void ClipToolButtonClick();
    void About1Click();
    // Channel popups of the setup screen.
    void SelectAllChMenuItemClick(int32_t Tag);
    void ChannelLabelContextPopup(int32_t Tag);
    void ChannelLabelMouseUp(int32_t Tag, const QPoint& GlobalPos);
    void CopyChannelSetupMenuItemClick();
    void PasteChannelSetupMenuItemClick();
    void CopyChannelSetup(TChannelData* Target);
    void ZeroallAUTOchannels1Click();
    void ResetallAUTOchannels1Click();
    // Display channels and the active channel's scale.
    void ChannelRangeChange(int32_t Tag);
    void SetOnOffClick(int32_t Tag);
    void ChannelPanelClick(int32_t Tag);
    void ScaleActiveChannel(double Factor);
    void ShiftActiveChannel(double Delta);
    void Button2Click();
    void ScaleSetZeroButtonClick();
    void SRealYScalingCheckBoxClick();
    // Sampling.
    void LiveSampleRateComboBoxChange();
    void SampleRateScopeButtonMouseDown(int32_t Delta);
    void LiveTraceSizeComboBoxChange();
    void SamplesScopeButtonMouseDown(int32_t Delta);
    void PreviewTimeComboBoxChange();
    void HScopeButton1MouseDown(int32_t Delta);
    // Averaging, review, zoom.
    void AverageComboBoxChange();
    void SAveResetButtonClick();
    void BlocksSpinEditChange();
    void ReviewButtonClick();
    void ReviewScrollBarChange();
    void ShowReviewState();
    void ZoomScopeButtonRightMouseDown();
    void ZoomScopeButtonLeftMouseDown();

    TChannelData* CopiedChannel = nullptr;
    int32_t MenuChannelIndex = 0;

private:
    friend struct TMainFormTestAccess;
    // Graph 1 of the current frame takes a zoom step (when it changes
    // anything).
    template <class Step>
    void ZoomGraphOne(Step step);

    TMainSession& session_;
    TCommandsHost& host_;
    TCommandsControls ui_;
    // The panels' events and the controls' signal connections end with the
    // part, before its controls go with the window.
    std::unique_ptr<TEventHook> events_;
    std::unique_ptr<QObject> context_;
};

} // namespace kv
