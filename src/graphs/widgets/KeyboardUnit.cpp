#include "graphs/widgets/KeyboardUnit.h"

#include <QFrame>
#include <QLineEdit>

#include "graphs/widgets/KeyButton.h"
#include "platform/Named.h"

namespace kv {

namespace {

constexpr int32_t kSilver = 0x00C0C0C0;
constexpr int32_t kGrey = 0x00808080;
constexpr int kKey = 50;

QFrame* RowPanel(QWidget* parent, int y, int h, int w)
{
    auto* p = new QFrame(parent);
    p->setGeometry(0, y, w, h);
    return p;
}

} // namespace

TKeyboardForm::TKeyboardForm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle("OnScreenKeyboard");
    // The keys keep their pixel sizes (laid out at 120 dpi) on every screen.
    setFixedSize(718, 300);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xB9, 0xBD, 0xCB));   // 13352377
    setPalette(pal);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);

    Panel1 = RowPanel(this, 0, 50, 718);
    TextEdit = new QLineEdit(Panel1);
    TextEdit->setGeometry(9, 7, 633, 33);
    QPalette tp = TextEdit->palette();
    tp.setColor(QPalette::Base, QColor(0x5B, 0x74, 0xBB));   // 12285019
    tp.setColor(QPalette::Text, QColor(0xF7, 0xFE, 0x9E));   // 10419959
    TextEdit->setPalette(tp);
    QFont tf = TextEdit->font();
    tf.setPixelSize(25);
    TextEdit->setFont(tf);
    Panel2 = RowPanel(this, 50, 50, 718);
    Panel3 = RowPanel(this, 100, 50, 718);
    Panel4 = RowPanel(this, 150, 50, 718);
    Panel5 = RowPanel(this, 200, 50, 718);
    Panel6 = RowPanel(this, 250, 50, 718);
    Panel8 = RowPanel(Panel6, 0, 50, 119);
    Panel7 = RowPanel(Panel6, 0, 50, 119);

    auto key = [&](QWidget* row, const char* name, int x, int w, int32_t normal, int32_t shift, const char* special,
                   int32_t altGr = 0) {
        auto* k = Named(new TKeyButton(row), name);
        k->setGeometry(x, 0, w, kKey);
        k->KeyCodeNormal = normal;
        k->KeyCodeShift = shift;
        k->KeyCodeAltGr = altGr;
        if (special) k->SpecialChar = special;
        Keys.push_back(k);
        return k;
    };
    auto letter = [&](QWidget* row, const std::string& name, int x, char c, int32_t altGr = 0) {
        TKeyButton* k = key(row, name.c_str(), x, kKey, c, 0, nullptr, altGr);
        k->OnMouseDown = [this](TKeyButton* s) { KeyButton3MouseDown(s); };
    };
    auto other = [&](QWidget* row, const std::string& name, int x, char c, char shift) {
        TKeyButton* k = key(row, name.c_str(), x, kKey, c, shift, nullptr);
        k->OnMouseDown = [this](TKeyButton* s) { KeyButton49MouseDown(s); };
    };

    KeyButtonClear = key(Panel1, "KeyButtonClear", 650, 60, 0, 0, "Clear");
    KeyButtonClear->OnClick = [this](TKeyButton*) { KeyButtonClearClick(); };

    KeyButtonESC = key(Panel2, "KeyButtonESC", 0, kKey, 0, 0, "Esc");
    KeyButtonESC->OnClick = [this](TKeyButton*) { KeyButtonESCClick(); };
    const char digits[] = "1234567890-", shifted[] = "!@#$%^&*()_";
    for (int i = 0; i < 11; ++i) other(Panel2, "KeyButton" + std::to_string(3 + i), kKey * (i + 1), digits[i], shifted[i]);
    KeyButtonBackspace = key(Panel2, "KeyButtonBackspace", kKey * 12, 80, 0, 0, "Back");
    KeyButtonBackspace->OnClick = [this](TKeyButton*) { KeyButtonBackspaceClick(); };

    const char row3[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        letter(Panel3, "KeyButton" + std::to_string(15 + i), 25 + kKey * i, row3[i], row3[i] == 'E' ? 0x20AC : 0);
    other(Panel3, "KeyButton25", 25 + kKey * 10, '[', '{');
    other(Panel3, "KeyButton26", 25 + kKey * 11, ']', '}');
    other(Panel3, "KeyButton27", 25 + kKey * 12, '\\', '|');

    KeyButtonCapsLock = key(Panel4, "KeyButtonCapsLock", 0, 75, 0, 0, "Caps");
    KeyButtonCapsLock->OnClick = [this](TKeyButton*) { KeyButtonCapsLockClick(); };
    const char row4[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i) letter(Panel4, "KeyButton" + std::to_string(29 + i), 75 + kKey * i, row4[i]);

    KeyButtonRShift = key(Panel5, "KeyButtonRShift", 0, 100, 0, 0, "Shift");
    KeyButtonRShift->OnMouseDown = [this](TKeyButton*) { KeyButtonLShiftMouseDown(); };
    const char row5[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i) letter(Panel5, "KeyButton" + std::to_string(42 + i), 100 + kKey * i, row5[i]);
    other(Panel5, "KeyButton49", 100 + kKey * 7, ',', '<');
    other(Panel5, "KeyButton50", 100 + kKey * 8, '.', '>');
    other(Panel5, "KeyButton51", 100 + kKey * 9, '/', '?');
    KeyButtonLShift = key(Panel5, "KeyButtonLShift", 100 + kKey * 10, 100, 0, 0, "Shift");
    KeyButtonLShift->OnMouseDown = [this](TKeyButton*) { KeyButtonLShiftMouseDown(); };

    // Bottom row: two keys, the space bar, one key, two keys, Enter and one.
    Panel8->move(0, 0);
    other(Panel8, "KeyButton54", 9, ';', ':');
    other(Panel8, "KeyButton56", 59, '\'', '"');
    KeyButton55 = key(Panel6, "KeyButton55", 119, 250, 0, 0, "Space");
    KeyButton55->OnClick = [this](TKeyButton*) { KeyButton55Click(); };
    other(Panel6, "KeyButton64", 369, '=', '+');
    Panel7->move(419, 0);
    other(Panel7, "KeyButton28", 9, '`', '~');
    other(Panel7, "KeyButton38", 59, '<', '>');
    KeyButtonEnter = key(Panel6, "KeyButtonEnter", 538, 100, 0, 0, "Enter");
    KeyButtonEnter->OnClick = [this](TKeyButton*) { KeyButtonEnterClick(); };
    other(Panel6, "KeyButton41", 638, '*', '#');
}

TKeyButton* TKeyboardForm::Key(const std::string& name) const
{
    for (TKeyButton* k : Keys)
        if (k->objectName().toStdString() == name) return k;
    return nullptr;
}

bool TKeyboardForm::ShiftEngaged() const { return KeyButtonRShift->ForeColor == kGrey; }
bool TKeyboardForm::CapsEngaged() const { return KeyButtonCapsLock->ForeColor == kGrey; }

void TKeyboardForm::Append(QChar c)
{
    TextEdit->setText(TextEdit->text() + c);
    TextEdit->setCursorPosition(int(TextEdit->text().size()));
}

void TKeyboardForm::ReleaseShift()
{
    KeyButtonRShift->SetForeColor(kSilver);
    KeyButtonLShift->SetForeColor(kSilver);
}

void TKeyboardForm::KeyButtonClearClick() { TextEdit->clear(); }

void TKeyboardForm::KeyButtonBackspaceClick()
{
    const int p = TextEdit->cursorPosition();
    if (p <= 0) return;
    QString t = TextEdit->text();
    t.remove(p - 1, 1);
    TextEdit->setText(t);
    TextEdit->setCursorPosition(p - 1);
}

void TKeyboardForm::KeyButtonESCClick() { done(2); }
void TKeyboardForm::KeyButtonEnterClick() { done(1); }

void TKeyboardForm::KeyButtonLShiftMouseDown()
{
    if (CapsEngaged()) return;
    const int32_t c = ShiftEngaged() ? kSilver : kGrey;
    KeyButtonRShift->SetForeColor(c);
    KeyButtonLShift->SetForeColor(c);
}

void TKeyboardForm::KeyButtonCapsLockClick()
{
    if (ShiftEngaged()) return;
    KeyButtonCapsLock->SetForeColor(CapsEngaged() ? kSilver : kGrey);
}

void TKeyboardForm::KeyButton55Click() { Append(QChar(' ')); }

void TKeyboardForm::KeyButton3MouseDown(TKeyButton* Sender)
{
    const bool shift = ShiftEngaged();
    Append(QChar(char16_t(shift || CapsEngaged() ? Sender->KeyCodeNormal : Sender->KeyCodeNormal + 32)));
    if (shift) ReleaseShift();
}

void TKeyboardForm::KeyButton49MouseDown(TKeyButton* Sender)
{
    const bool shift = ShiftEngaged();
    Append(QChar(char16_t(shift ? Sender->KeyCodeShift : Sender->KeyCodeNormal)));
    if (shift) ReleaseShift();
}

bool EditOnKeyboard(std::string& Text, QWidget* Parent)
{
    TKeyboardForm f(Parent);
    f.TextEdit->setText(QString::fromStdString(Text));
    if (f.exec() != 1) return false;
    Text = f.TextEdit->text().toStdString();
    return true;
}

} // namespace kv
