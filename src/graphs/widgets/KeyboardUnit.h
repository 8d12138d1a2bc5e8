#pragma once
// A modal on-screen keyboard with a large text box, for touch screens.
#include <string>
#include <vector>

#include <QDialog>

class QLineEdit;
class QFrame;

namespace kv {

class TKeyButton;

class TKeyboardForm : public QDialog {
public:
    explicit TKeyboardForm(QWidget* Parent = nullptr);

    void KeyButtonClearClick();
    void KeyButtonBackspaceClick();
    void KeyButtonESCClick();
    void KeyButtonEnterClick();
    void KeyButtonLShiftMouseDown();
    void KeyButtonCapsLockClick();
    void KeyButton55Click();
    void KeyButton3MouseDown(TKeyButton* Sender);
    void KeyButton49MouseDown(TKeyButton* Sender);

    bool ShiftEngaged() const;
    bool CapsEngaged() const;

    QLineEdit* TextEdit;
    QFrame *Panel1, *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8;
    TKeyButton *KeyButtonESC, *KeyButtonBackspace, *KeyButtonCapsLock, *KeyButtonRShift, *KeyButtonLShift,
        *KeyButtonClear, *KeyButtonEnter, *KeyButton55;
    // Every key, by its name ("KeyButton3" ...).
    std::vector<TKeyButton*> Keys;
    TKeyButton* Key(const std::string& Name) const;

private:
    void Append(QChar c);
    void ReleaseShift();
};

// Opens the keyboard on Text; true with the new text after OK, false (Text
// unchanged) after Escape or the close box.
bool EditOnKeyboard(std::string& Text, QWidget* Parent = nullptr);

} // namespace kv
