#pragma once
// Shared pieces of the tuner tests: the application, a scratch folder, the
// independent ini reader, and helpers that drive the window with real events.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/SysUtils.h"
#include "tuners/marlowin/MainUnit.h"
#include "tuners/marlowin/TunerControls.h"
#include "support/ScratchDir.h"
#include "support/Python.h"
#include "support/Files.h"
#include "support/TestSupport.h"

namespace kv::marlowin::test {

inline void EnsureApp() { kvtest::WidgetApp(); }

using kvtest::ReadAll;

inline void WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

using kvtest::ScratchDir;

inline QJsonDocument RunReader(const std::string& args, const std::string& out)
{
    EXPECT_EQ(kvtest::RunPython("tuners/marlowin/ini_reader.py", args + " " + out), 0) << args;
    const std::string json = ReadAll(out);
    return QJsonDocument::fromJson(QByteArray::fromStdString(json));
}

// The file as the independent reader sees it: section -> key -> value, both
// names in lower case.
using IniView = std::map<std::string, std::map<std::string, std::string>>;
inline IniView ReadIni(const std::string& ini)
{
    const QJsonObject o = RunReader("dump " + ini, ini + ".json").object();
    IniView v;
    for (auto s = o.begin(); s != o.end(); ++s) {
        const QJsonObject keys = s.value().toObject();
        for (auto k = keys.begin(); k != keys.end(); ++k)
            v[s.key().toStdString()][k.key().toStdString()] = k.value().toString().toStdString();
    }
    return v;
}

inline std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of a key, or "<missing>".
inline std::string Value(const IniView& v, const std::string& section, const std::string& key)
{
    const auto s = v.find(Lower(section));
    if (s == v.end()) return "<missing>";
    const auto k = s->second.find(Lower(key));
    return k == s->second.end() ? "<missing>" : k->second;
}

struct MissingLine {
    std::string line, section, key;
};
// The lines of the old file that the new one no longer holds, in order.
inline std::vector<MissingLine> LostLines(const std::string& orig, const std::string& now)
{
    const QJsonArray a = RunReader("kept " + orig + " " + now, now + ".kept.json").array();
    std::vector<MissingLine> r;
    for (const auto& e : a) {
        const QJsonObject o = e.toObject();
        r.push_back({o["line"].toString().toStdString(), o["section"].toString().toStdString(),
                     o["key"].toString().toStdString()});
    }
    return r;
}

// ---- driving the window ----

template <class W>
W* Find(TForm1& form, const char* name)
{
    W* w = form.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Shows the window and waits until it is active (which loads it).
inline void ShowActive(TForm1& form)
{
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

// Clicks the tab of the page that holds the widget.
inline void ShowPageOf(TForm1& form, QWidget* w)
{
    TPageControl* pc = form.PageControl1;
    for (int i = 0; i < pc->count(); ++i)
        if (pc->page(i)->isAncestorOf(w)) {
            QTest::mouseClick(pc, Qt::LeftButton, {}, pc->tabRect(i).center());
            ASSERT_EQ(pc->currentIndex(), i);
            return;
        }
    FAIL() << "no page holds " << w->objectName().toStdString();
}

inline void ClickCheck(TForm1& form, QCheckBox* c)
{
    ShowPageOf(form, c);
    QStyleOptionButton opt;
    opt.initFrom(c);
    const QRect r = c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, c);
    QTest::mouseClick(c, Qt::LeftButton, {}, r.center());
}

inline void ClickButton(TForm1& form, QAbstractButton* b)
{
    ShowPageOf(form, b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// Replaces the text of a line edit, spin field or editable list by typing.
inline void TypeInto(TForm1& form, QWidget* w, const QString& text)
{
    ShowPageOf(form, w);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClicks(w, text);
}

// Moves the selection of a list one entry down by keyboard.
inline void ListDown(TForm1& form, QComboBox* c)
{
    ShowPageOf(form, c);
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Down);
}

inline void PressOk(TForm1& form) { QTest::mouseClick(form.Button1, Qt::LeftButton, {}, form.Button1->rect().center()); }
inline void PressCancel(TForm1& form) { QTest::mouseClick(form.Button2, Qt::LeftButton, {}, form.Button2->rect().center()); }

} // namespace kv::marlowin::test
