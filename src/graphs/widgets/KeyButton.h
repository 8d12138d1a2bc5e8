#pragma once
// A painted keycap of the on-screen keyboard: it types a character (normal,
// with Shift, and shows an AltGr character) or carries a special caption.
#include <cstdint>
#include <functional>
#include <string>

#include <QFrame>
#include <QImage>

namespace kv {

class TKeyButton : public QFrame {
public:
    explicit TKeyButton(QWidget* Parent = nullptr);

    void SetForeColor(int32_t Colour);
    void SetSpecialChar(const std::string& Text);
    void SetKeyCodeNormal(int32_t Code);
    void SetKeyCodeShift(int32_t Code);
    void SetKeyCodeAltGr(int32_t Code);

    int32_t KeyCodeNormal = 0;
    int32_t KeyCodeShift = 0;
    int32_t KeyCodeAltGr = 0;
    int32_t ForeColor = 0x00C0C0C0;
    std::string SpecialChar;
    uint8_t Down = 0;
    QImage Bitmap;

    std::function<void(TKeyButton* Sender)> OnMouseDown;
    std::function<void(TKeyButton* Sender)> OnClick;

    // Adds d to red, green and blue of a 0x00BBGGRR colour, each kept in 0..255.
    static int32_t Shifted(int32_t Colour, int d);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void PaintBitmap();
};

} // namespace kv
