#pragma once
// Shared pieces of the tuner tests: the GUI application, a folder with a
// Setup.ini, the Python reader, and helpers that drive the form's controls
// with real mouse and key events.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tuners/kestrovan/MainUnit.h"
#include "support/Files.h"
#include "support/TestSupport.h"

namespace kv::test {

inline void EnsureApp() { kvtest::WidgetApp(); }

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

using kvtest::ReadAll;

// A folder of its own for each test, holding the tuner's Setup.ini.
struct TunerFolder {
    QTemporaryDir dir;
    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string Ini() const { return Path("Setup.ini"); }
};

// Runs the independent reader over the file (and the file before, for the
// line check); gives its JSON answer.
inline QJsonObject CheckIni(const TunerFolder& folder, const std::string& newFile, const std::string& oldFile = "")
{
    const std::string out = folder.Path("check.json");
    std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/tuners/kestrovan/setup_ini_check.py '" + newFile +
                      "' '" + out + "'";
    if (!oldFile.empty()) cmd += " '" + oldFile + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(out))).object();
}

inline std::string IniValue(const QJsonObject& check, const std::string& section, const std::string& key)
{
    const QJsonObject sec = check["values"].toObject()[QString::fromStdString(section).toLower()].toObject();
    const QString k = QString::fromStdString(key).toLower();
    return sec.contains(k) ? sec[k].toString().toStdString() : "<missing>";
}

// Shows the form and waits until it is the active window (which loads it).
inline void Activate(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Brings the page holding the control to the front, as a user would.
inline void ShowPageOf(TForm1& form, QWidget* control)
{
    for (QWidget* w = control; w; w = w->parentWidget()) {
        const int i = form.PageControl1->indexOf(w);
        if (i >= 0) {
            form.PageControl1->setCurrentIndex(i);
            break;
        }
    }
    QApplication::processEvents();
}

// Clicks a button where a user would: a check box or radio button on its
// indicator at the left, which the layout never stretches away.
inline void Click(TForm1& form, QAbstractButton* b)
{
    ShowPageOf(form, b);
    const bool indicator = b->inherits("QCheckBox") || b->inherits("QRadioButton");
    const QPoint at = indicator ? QPoint(7, b->height() / 2) : b->rect().center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
}

// Replaces the field's text by typing, as a user would.
inline void TypeInto(TForm1& form, QWidget* edit, const QString& text)
{
    ShowPageOf(form, edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

inline std::string Checked(const QAbstractButton* b) { return b->isChecked() ? "1" : "0"; }
inline std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

} // namespace kv::test
