#pragma once
// Channel names in the channel's own colour that stay readable on any
// background: the contrast rule (the relative-luminance ratio used for
// legible text) and a label that puts its text on a black or white plate,
// whichever stands out more from the text's colour.
#include <QColor>
#include <QLabel>

namespace kv {

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever contrasts more with text.
QColor ContrastingBacking(const QColor& text);
// preferred when text is legible on it (ratio 4.5 or more), otherwise
// ContrastingBacking(text).
QColor LegibleBase(const QColor& text, const QColor& preferred);

constexpr double kLegibleContrast = 4.5;

// A label whose text is drawn in its foreground colour (the palette's, or a
// style sheet's "color") on a plate of ContrastingBacking just behind it.
class TChannelNameLabel : public QLabel {
public:
    explicit TChannelNameLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kv
