#pragma once
// Two-part step buttons: a grey pill with a minus and a plus half; a press
// on either half fires its own event once (no repeat while held). From the
// keyboard (a tab stop): minus and plus, or the arrows along the pill.
#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

namespace kv {

class TScopeButtonBase : public QWidget {
public:
    using TNotify = std::function<void(QWidget* Sender)>;

    QImage Bitmap;   // transparent colour teal 0x808000

protected:
    TScopeButtonBase(QWidget* Parent, bool Vertical);
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(class QMouseEvent* e) override;
    void mouseReleaseEvent(class QMouseEvent* e) override;
    void keyPressEvent(class QKeyEvent* e) override;
    void keyReleaseEvent(class QKeyEvent* e) override;
    void PaintBitmap();
    void Press(bool second);

    bool Vertical;
    uint8_t FirstDown = 0;    // left / top half pressed
    uint8_t SecondDown = 0;   // right / bottom half pressed
    TNotify OnFirst, OnSecond;
};

class THScopeButton : public TScopeButtonBase {
public:
    explicit THScopeButton(QWidget* Parent = nullptr);
    uint8_t LeftDown() const { return FirstDown; }
    uint8_t RightDown() const { return SecondDown; }
    TNotify& OnLeftMouseDown = OnFirst;
    TNotify& OnRightMouseDown = OnSecond;
};

class TVScopeButton : public TScopeButtonBase {
public:
    explicit TVScopeButton(QWidget* Parent = nullptr);
    uint8_t TopDown() const { return FirstDown; }
    uint8_t BottomDown() const { return SecondDown; }
    TNotify& OnTopMouseDown = OnFirst;
    TNotify& OnBottomMouseDown = OnSecond;
};

} // namespace kv
