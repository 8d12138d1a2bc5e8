#pragma once
// The main window's channel, scaling and sampling commands: the channel
// popups of the setup screen, the display channels and the active channel's
// scale, the sample rate, trace length and time axis, averaging, review and
// zoom. The window builds the controls and binds them to this part.
#include <cstdint>

class QPoint;

namespace kv {

class TChannelData;
class TMainForm;
class TScopeGraph;

class TMainFormCommands {
public:
    explicit TMainFormCommands(TMainForm& Form) : f_(Form) {}
    TMainFormCommands(const TMainFormCommands&) = delete;
    TMainFormCommands& operator=(const TMainFormCommands&) = delete;

    void SamplingTypeComboBoxChange();
    int32_t ApplyLiveSampleRate(int32_t Rate);
    void UpdateTimeAxis();
    void UpdateChannelPanels(TScopeGraph* Graph);
    void ShowChannelDivisions();
    void ArrangeCursorPanels();
    void ShowSamplingInfo();
    void ShowZoomFactor();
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
    TMainForm& f_;
};

} // namespace kv
