#pragma once
// One card's header row on the setup screen: the card's name and highest
// rate, the sample rate, record length, pre- and post-trigger time, and a
// strip that shows where the card's record sits on the common time axis of
// all cards. The channel rows of the card go into ChannelsPanel.
#include <cstdint>
#include <functional>
#include <string>

#include <QFrame>
#include <QImage>

class QLabel;
class QLineEdit;

namespace kv {

class TPaintBox;
class TScopeCard;
class TScopeChannelGroup;

class TCardSetupFrame : public QFrame {
public:
    explicit TCardSetupFrame(QWidget* Owner = nullptr);

    void Initiate();
    void SetActiveChannels();
    // Reports and returns.
    void SetMaxRL(bool SkipLimits);
    void UpdateLimits();
    void ChannelPaintBoxPaint();
    void DoRateChange();
    void SampleRateEditChange();
    void PreTimeEditChange();
    void DataPanelResize();
    void BoardNameButtonClick();

    uint8_t Updating = 0;
    std::function<void(TCardSetupFrame*)> OnRateChange;
    std::function<void(TCardSetupFrame*)> OnBoardClick;
    TScopeChannelGroup* Group = nullptr;
    TScopeCard* Card = nullptr;
    int32_t MaxRate = 0;
    int32_t ActiveFactor = 0;
    int32_t MinRate = 0;
    int64_t MemorySize = 0;
    int32_t MaxRecordLength = 0;
    uint8_t UseMaxRecordLength = 0;
    std::string Caption;
    QImage Bitmap;

    // What the frame takes from the main window: the longest post-trigger
    // time any card holds (the common axis) and the refresh of all card
    // frames after a rate change. Without them the frame uses its own group.
    std::function<float()> GetMaxPostTime;
    std::function<void()> RefreshCardFrames;

    QFrame* NamesPanel;
    QFrame* Panel1;
    QFrame* DataPanel;
    TPaintBox* ChannelPaintBox;
    QFrame* ChannelsPanel;
    QFrame* BoardNameButton;
    QLabel* BoardNameLabel;
    QLabel* MaxSampleRateLabel;
    QLineEdit* SampleRateEdit;
    QLineEdit* RecLengthTimeEdit;
    QLineEdit* PreTimeEdit;
    QLineEdit* PostTimeEdit;
    QLabel* RealSRLabel;
    QLabel* MaxRLLabel;
    QLabel* RealPreLabel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setFontColor(QWidget* w, uint32_t rgb);
    void paintStrip();
    void layoutPanels();
};

} // namespace kv
