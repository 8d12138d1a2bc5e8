/*
 * Leaves typing free but keeps the result within the limits: validate lets a number outside them
 * stand as Intermediate, and fixup later replaces the text through ValueOf, the same conversion by
 * which Value reads a text still being typed.
 */
#include "platform/widgets/SpinEdit.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace kv {

TSpinEdit::TSpinEdit(int minValue, int maxValue, int step, QWidget* parent) : QSpinBox(parent)
{
    setRange(minValue, maxValue);
    setSingleStep(step);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// With limits 0 and 100, "250" gives 100, "-5" gives 0 and "abc" gives 0.
int TSpinEdit::ValueOf(const QString& text) const
{
    int32_t v;
    if (!TryStrToInt(text.trimmed().toStdString(), v)) return minimum();
    return std::clamp<int>(v, minimum(), maximum());
}

int TSpinEdit::Value() const { return ValueOf(cleanText()); }

void TSpinEdit::SetValue(int v) { setValue(std::clamp(v, minimum(), maximum())); }

QValidator::State TSpinEdit::validate(QString& text, int& /*pos*/) const
{
    const QString t = text.trimmed();
    // Refusing these would keep the user from emptying the field or starting a negative number.
    if (t.isEmpty() || t == "-" || t == "+") return QValidator::Intermediate;
    for (int i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && !(i == 0 && (t[i] == '-' || t[i] == '+'))) return QValidator::Invalid;
    int32_t v;
    if (!TryStrToInt(t.toStdString(), v)) return QValidator::Invalid;   // beyond 32 bits
    // Out of range is only a stage of typing: leaving the field pulls it in.
    return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& text) const { text = QString::number(ValueOf(text)); }

} // namespace kv
