#pragma once
// A whole-number spin field that reads typed text as the spin fields of
// Windows dialogs do: any whole number can be typed, and a value
// outside the limits is pulled to the nearest limit when it is set, when the
// field is left or when Enter commits it; a text that does not read as a
// number counts as the minimum. (QSpinBox refuses the keystroke that leaves
// its range, so "250" typed into 0..100 would stay "25".)
#include <QSpinBox>

namespace kv {

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(int minValue, int maxValue, int step = 1, QWidget* parent = nullptr);
    // The value as the text stands now (not only after the field is left).
    int Value() const;
    void SetValue(int v);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    int ValueOf(const QString& text) const;
};

} // namespace kv
