#pragma once
// The big "Record" tool button: a vertical colour gradient, a bevel, its
// caption and one of two pictures (up and down).
#include <cstdint>

#include <QAbstractButton>
#include <QImage>

namespace kv {

class TRecButton : public QAbstractButton {
public:
    explicit TRecButton(QWidget* Parent = nullptr);

    void SetPicture(const QImage& Image);
    void SetDownPicture(const QImage& Image);
    // Red, green and blue of a 0x00BBGGRR colour each + Delta, at most 255
    // (and at least 0).
    static int32_t Lighten(int32_t Colour, int Delta);

    int32_t Color = 0x00975951;
    QImage Picture, DownPicture;
    QSize sizeHint() const override { return {75, 60}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace kv
