// The main window's custom widgets: step buttons, the record button, the
// channel panels and the on-screen keyboard, driven with real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "graphs/widgets/ChannelPanel.h"
#include "graphs/widgets/KeyButton.h"
#include "graphs/widgets/KeyboardUnit.h"
#include "graphs/widgets/RecButton.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "support/TestSupport.h"

using namespace kv;

namespace {

QApplication* App() { return kvtest::WidgetApp(); }

void Shot(QWidget& w, const char* name)
{
    if (const char* dir = std::getenv("KV_PNG_DIR")) w.grab().save(QString(dir) + "/" + name + ".png");
}

TEST(ScopeButtons, HalvesFireOncePerPress)
{
    App();
    THScopeButton h;
    int left = 0, right = 0;
    h.OnLeftMouseDown = [&](QWidget*) { ++left; };
    h.OnRightMouseDown = [&](QWidget*) { ++right; };
    EXPECT_EQ(h.size(), QSize(76, 25));
    QTest::mousePress(&h, Qt::LeftButton, {}, QPoint(h.width() / 2, 10));   // the middle: right half
    EXPECT_EQ(right, 1);
    EXPECT_EQ(h.RightDown(), 1);
    QTest::mouseMove(&h, QPoint(h.width() / 2 + 5, 10));   // held: no repeat
    EXPECT_EQ(right, 1);
    QTest::mouseRelease(&h, Qt::LeftButton, {}, QPoint(h.width() / 2, 10));
    EXPECT_EQ(h.RightDown(), 0);
    QTest::mouseClick(&h, Qt::LeftButton, {}, QPoint(h.width() / 2 - 1, 10));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);

    TVScopeButton v;
    int top = 0, bottom = 0;
    v.OnTopMouseDown = [&](QWidget*) { ++top; };
    v.OnBottomMouseDown = [&](QWidget*) { ++bottom; };
    EXPECT_EQ(v.size(), QSize(25, 76));
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(10, v.height() / 2));
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(10, 3));
    EXPECT_EQ(bottom, 1);
    EXPECT_EQ(top, 1);
    Shot(h, "hscope_button");
    Shot(v, "vscope_button");
}

TEST(RecButton, GradientBevelAndDisabledColours)
{
    App();
    EXPECT_EQ(TRecButton::Lighten(0x00FF80F0, 20), 0x00FF94FF);
    EXPECT_EQ(TRecButton::Lighten(0x00050A10, -8), 0x00000208);
    TRecButton b;
    b.setText("Record");
    b.Color = 16761281;
    b.resize(75, 60);
    QImage up = b.grab().toImage();
    // Row 20 in the middle: the colour darkened by 20 steps.
    const int32_t want = TRecButton::Lighten(16761281, -20);
    EXPECT_EQ(up.pixelColor(10, 20), QColor(want & 0xFF, (want >> 8) & 0xFF, (want >> 16) & 0xFF));
    EXPECT_EQ(up.pixelColor(10, 0), QColor(Qt::white));   // up: a white top line
    b.setChecked(true);
    QImage down = b.grab().toImage();
    EXPECT_EQ(down.pixelColor(10, 0), QColor(0, 0, 0));
    b.setChecked(false);
    b.setEnabled(false);
    QImage off = b.grab().toImage();
    const int32_t grey = TRecButton::Lighten(0x00808080, -20);
    EXPECT_EQ(off.pixelColor(10, 20), QColor(grey & 0xFF, (grey >> 8) & 0xFF, (grey >> 16) & 0xFF));
    // The caption is silver: light text pixels, none of them white.
    int white = 0, silver = 0;
    for (int y = 3; y < off.height() - 5; ++y)
        for (int x = 3; x < off.width() - 3; ++x) {
            white += off.pixelColor(x, y) == QColor(Qt::white);
            silver += off.pixelColor(x, y).lightness() > 150;
        }
    EXPECT_EQ(white, 0);
    EXPECT_GT(silver, 5);
    b.setEnabled(true);
    Shot(b, "rec_button");
}

TEST(ChannelPanels, NewRowsShowTheirDefaults)
{
    App();
    TChannelPanel row;
    EXPECT_EQ(row.UsePanel->text(), "Unused");
    EXPECT_EQ(row.NameEdit->text(), "Channel 0");
    EXPECT_EQ(row.ModuleNameLabel->text(), "No module");
    EXPECT_EQ(row.ModuleSetLabel->text(), "-5 V .. 5 V");
    EXPECT_EQ(row.ZeroPanel->text(), "Zero");
    EXPECT_EQ(row.SetupPanel->text(), "Setup");
    EXPECT_TRUE(row.ModuleCheck->isHidden());
    EXPECT_EQ(row.Bitmap.size(), QSize(172, 32));
    EXPECT_EQ(row.height(), 32);
    Shot(row, "channel_panel");

    TChannelSetupPanel setup;
    EXPECT_EQ(setup.NumberPanel->text(), " 0");
    EXPECT_EQ(setup.Header->text(), "Channel name");

    // An empty cursor panel paints only its fixed labels: the places of the
    // three values stay clear until texts are set.
    TChannelCursorPanel cursor;
    auto dark = [&](const QImage& img) {
        int n = 0;
        for (int y = 14; y < 24; ++y)
            for (int x = 20; x < 80; ++x) n += img.pixelColor(x, y).lightness() < 80;
        return n;
    };
    const int empty = dark(cursor.grab().toImage());
    cursor.SetTexts("1.234 V", "2.5 V", "1.266 V");
    EXPECT_GT(dark(cursor.grab().toImage()), empty + 10);
    Shot(cursor, "cursor_panel");
}

// A channel name in its colour stands on a black or white plate, whether
// the colour comes from the palette (scaling column) or from a style sheet
// (the cursor column's headers).
TEST(ChannelPanels, NamesStandOnAPlateThatKeepsTheirContrast)
{
    App();
    TChannelCursorPanel cursor;
    cursor.resize(145, 40);
    cursor.Header->setText("  AI 4 [V]");
    const auto plate = [](QLabel* l) {
        const QImage img = l->grab().toImage();
        // Just left of the first letter, on the text's line: the plate.
        return img.pixelColor(l->fontMetrics().horizontalAdvance("  ") - 1, img.height() / 2);
    };
    cursor.Header->setStyleSheet("color: #0000ff");
    EXPECT_EQ(plate(cursor.Header), QColor(Qt::white));
    EXPECT_EQ(cursor.Header->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    cursor.Header->setStyleSheet("color: #00ff00");
    EXPECT_EQ(plate(cursor.Header), QColor(Qt::black));
    TChannelSetupPanel setup;
    setup.resize(170, 35);
    setup.Header->setText("  AI 1");
    QPalette p = setup.Header->palette();
    p.setColor(QPalette::WindowText, QColor(0, 255, 255));
    setup.Header->setPalette(p);
    EXPECT_EQ(plate(setup.Header), QColor(Qt::black));
    // Left of the name the header keeps its grey.
    EXPECT_EQ(setup.Header->grab().toImage().pixelColor(1, 5).rgb(), setup.Header->palette().color(QPalette::Window).rgb());
    // The row's name box: black where the colour reads on it, else white.
    TChannelPanel row;
    row.SetNameColor(QColor(0, 255, 0));
    EXPECT_EQ(row.NameEdit->palette().color(QPalette::Base), QColor(Qt::black));
    row.SetNameColor(QColor(0, 0, 255));
    EXPECT_EQ(row.NameEdit->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(row.NameEdit->palette().color(QPalette::Text), QColor(0, 0, 255));
    Shot(*cursor.Header, "cursor_panel_header");
}

struct Keyboard {
    QApplication* app = App();
    TKeyboardForm form;
    void Press(const char* name)
    {
        TKeyButton* k = form.Key(name);
        ASSERT_NE(k, nullptr) << name;
        QTest::mouseClick(k, Qt::LeftButton, {}, QPoint(20, 20));
    }
    QString Text() const { return form.TextEdit->text(); }
};

TEST(OnScreenKeyboard, ShiftCapsAndEditing)
{
    Keyboard kb;
    EXPECT_EQ(kb.form.windowTitle(), "OnScreenKeyboard");
    EXPECT_EQ(kb.form.size(), QSize(718, 300));
    // Shift gives one capital, then small letters again.
    kb.Press("KeyButtonLShift");
    EXPECT_TRUE(kb.form.ShiftEngaged());
    EXPECT_EQ(kb.form.KeyButtonRShift->ForeColor, 0x00808080);   // both keys show it
    kb.Press("KeyButton29");   // A
    kb.Press("KeyButton29");
    EXPECT_EQ(kb.Text(), "Aa");
    EXPECT_FALSE(kb.form.ShiftEngaged());
    // Other keys: the shifted character with Shift.
    kb.Press("KeyButton3");
    kb.Press("KeyButtonRShift");
    kb.Press("KeyButton3");
    EXPECT_EQ(kb.Text(), "Aa1!");
    // Caps Lock: capitals stay; Shift cannot engage meanwhile.
    kb.Press("KeyButtonCapsLock");
    EXPECT_TRUE(kb.form.CapsEngaged());
    kb.Press("KeyButtonLShift");
    EXPECT_FALSE(kb.form.ShiftEngaged());
    kb.Press("KeyButton42");   // Z
    kb.Press("KeyButton42");
    EXPECT_EQ(kb.Text(), "Aa1!ZZ");
    kb.Press("KeyButtonCapsLock");
    EXPECT_FALSE(kb.form.CapsEngaged());
    // Caps Lock cannot change while Shift is engaged.
    kb.Press("KeyButtonLShift");
    kb.Press("KeyButtonCapsLock");
    EXPECT_FALSE(kb.form.CapsEngaged());
    kb.Press("KeyButtonLShift");   // released again
    EXPECT_FALSE(kb.form.ShiftEngaged());
    kb.Press("KeyButton55");
    EXPECT_EQ(kb.Text(), "Aa1!ZZ ");
    // Backspace deletes before the caret; at the start it does nothing.
    kb.form.TextEdit->setCursorPosition(2);
    kb.Press("KeyButtonBackspace");
    EXPECT_EQ(kb.Text(), "A1!ZZ ");
    EXPECT_EQ(kb.form.TextEdit->cursorPosition(), 1);
    kb.form.TextEdit->setCursorPosition(0);
    kb.Press("KeyButtonBackspace");
    EXPECT_EQ(kb.Text(), "A1!ZZ ");
    kb.Press("KeyButtonClear");
    EXPECT_EQ(kb.Text(), "");
    Shot(kb.form, "keyboard");
}

TEST(OnScreenKeyboard, OkEscapeAndCloseBox)
{
    App();
    auto run = [](std::function<void(TKeyboardForm&)> act, std::string& text) {
        QTimer::singleShot(50, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = dynamic_cast<TKeyboardForm*>(w); f && f->isVisible()) act(*f);
        });
        return EditOnKeyboard(text);
    };
    std::string text = "Old";
    EXPECT_TRUE(run([](TKeyboardForm& f) {
        f.TextEdit->setText("New");
        QTest::mouseClick(f.KeyButtonEnter, Qt::LeftButton, {}, QPoint(20, 20));
    }, text));
    EXPECT_EQ(text, "New");
    EXPECT_FALSE(run([](TKeyboardForm& f) {
        f.TextEdit->setText("Lost");
        QTest::mouseClick(f.KeyButtonESC, Qt::LeftButton, {}, QPoint(20, 20));
    }, text));
    EXPECT_EQ(text, "New");
    EXPECT_FALSE(run([](TKeyboardForm& f) {
        f.TextEdit->setText("Lost");
        f.close();
    }, text));
    EXPECT_EQ(text, "New");
}

} // namespace
