#pragma once
// One card's row on the storing page while a recording runs: the card's
// state in words and a strip that grows as the card records and is read.
#include <cstdint>

#include <QFrame>
#include <QImage>

class QLabel;

namespace kv {

class TPaintBox;
class TScopeCard;
class TScopeChannelGroup;

class TCardAcqFrame : public QFrame {
public:
    explicit TCardAcqFrame(QWidget* Owner = nullptr);

    void Initiate();
    // The main window's poll during a recording.
    // Reports and returns.
    void UpdateInfo();
    void ChannelPaintBoxPaint();
    void DataPanelResize();

    TScopeChannelGroup* Group = nullptr;
    TScopeCard* Card = nullptr;
    int64_t Frequency = 1;
    int32_t ElapsedMs = 0;
    // The card state shown last; a lower one starts the next record.
    int32_t ShownState = 0;
    QImage Bitmap;

    QFrame* NamesPanel;
    QFrame* MessagePanel;
    QLabel* ProgressLabel;
    QLabel* BoardNameButton;
    QFrame* DataPanel;
    TPaintBox* ChannelPaintBox;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void paintStrip();
};

} // namespace kv
