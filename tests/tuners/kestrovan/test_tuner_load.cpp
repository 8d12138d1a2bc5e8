// Loading Setup.ini into the tuner's controls: every key with its kind and
// default, and when the load runs.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "TunerTestUtil.h"
#include "platform/SysUtils.h"

namespace kv::test {
namespace {

using State = std::function<std::string(TForm1&)>;

struct LoadCase {
    std::string section, key;
    std::string stored, shows;     // a value of the key's kind and what it shows
    std::string bad, badShows;     // a text that is not of the kind
    std::string missing;           // what shows without the key
    State state;
};

std::string OnOff(const QWidget* w) { return w->isEnabled() ? "on" : "off"; }

std::string Radio(std::initializer_list<const QRadioButton*> group)
{
    int i = 0;
    for (const QRadioButton* b : group) {
        if (b->isChecked()) return IntToStr(i);
        ++i;
    }
    return "-1";
}

std::string DateShown(const TForm1& f) { return f.TextExpEdit->dateTime().toString("dd.MM.yyyy HH:mm:ss").toStdString(); }

std::string BoolState(QCheckBox* TForm1::*box, TForm1& f) { return Checked(f.*box); }

std::vector<LoadCase> Cases()
{
    std::vector<LoadCase> c;
    auto boolCase = [&c](const char* sec, const char* key, bool def, QCheckBox* TForm1::*box) {
        c.push_back({sec, key, def ? "0" : "2", def ? "0" : "1", "yes", def ? "1" : "0", def ? "1" : "0",
                     [box](TForm1& f) { return BoolState(box, f); }});
    };
    c.push_back({"General", "StopCode", "halt here", "halt here", "  spaced  ", "spaced", "",
                 [](TForm1& f) { return Text(f.StopCodeEdit); }});
    c.push_back({"MemManager", "DBSize", "123456", "123456", "12a", "12a", "800000",
                 [](TForm1& f) { return Text(f.DBEdit); }});
    c.push_back({"MemManager", "IBSize", "4000", "4000", "zz", "zz", "50000",
                 [](TForm1& f) { return Text(f.IBEdit); }});
    c.push_back({"MemManager", "RBSize", "7000", "7000", "", "", "50000",
                 [](TForm1& f) { return Text(f.RBEdit); }});
    c.push_back({"General", "MemReloadSize", "64", "1:64:on", "6x", "0:0:off", "0:0:off", [](TForm1& f) {
                     return Checked(f.MemReloadUsedCheckBox) + ":" + Text(f.MemReloadEdit) + ":" +
                            OnOff(f.MemReloadEdit);
                 }});
    boolCase("General", "Remember store filename", false, &TForm1::RememberFilenameCheckBox);
    boolCase("Demo features", "Database storing", false, &TForm1::DbStoringCheckBox);
    for (int n = 0; n < 8; ++n)
        c.push_back({"Spectrum", "BoardID" + IntToStr(n), "1" + IntToStr(n), "1" + IntToStr(n), "x" + IntToStr(n),
                     "x" + IntToStr(n), IntToStr(n), [n](TForm1& f) { return Text(f.SpecEdit[size_t(n)]); }});
    boolCase("Spectrum", "MakeLog", false, &TForm1::SpectrumMakeLogCheckBox);
    boolCase("Spectrum", "TryM2iCompMode", false, &TForm1::TryM2iCompModeCheckBox);
    c.push_back({"Spectrum", "M2iEnabled", "0", "0:shown", "no", "1:hidden", "1:hidden", [](TForm1& f) {
                     return Checked(f.EnableM2iDriverCheckBox) + ":" +
                            (f.TryM2iCompModeCheckBox->isHidden() ? "hidden" : "shown");
                 }});
    c.push_back({"Spectrum", "DirectStreamSize", "8000", "8000", "8k", "5000", "5000",
                 [](TForm1& f) { return Text(f.SpecStreamEdit); }});
    c.push_back({"Export", "Text export since", "24.12.2003 18:30:05", "24.12.2003 18:30:05", "yesterday",
                 "01.01.1900 00:00:00", "01.01.1900 00:00:00", [](TForm1& f) { return DateShown(f); }});
    c.push_back({"Export", "Text export use seconds", "1", "since:on", "x", "fixed:off", "fixed:off",
                 [](TForm1& f) {
                     return std::string(f.TextExpSince->isChecked() ? "since" : "fixed") +
                            (f.TextExpFixed->isChecked() == f.TextExpSince->isChecked() ? "!" : "") + ":" +
                            OnOff(f.TextExpEdit);
                 }});
    c.push_back({"RS485", "RmxSleep", "40", "1:40:on", "x", "0:0:off", "0:0:off", [](TForm1& f) {
                     return Checked(f.EnableDelayCB) + ":" + IntToStr(f.DelayEdit->value()) + ":" +
                            OnOff(f.DelayEdit);
                 }});
    boolCase("RS485", "ForgetRMX", true, &TForm1::ForgetRMXCB);
    c.push_back({"RS485", "UseRmxNames", "2", "2", "q", "0", "0",
                 [](TForm1& f) { return Radio({f.RMXNameCB1, f.RMXNameCB2, f.RMXNameCB3}); }});
    boolCase("RS485", "UseAlternateDaqFilters", false, &TForm1::UseAlterDaqFiltersCheckBox);
    c.push_back({"General", "SetupSampleRate", "2000", "2000", "fast", "1000", "1000",
                 [](TForm1& f) { return Text(f.SetupSampleRateEdit); }});
    boolCase("General", "StopOnClose", false, &TForm1::StopStoreBox);
    const char* const aaf[5] = {"ByPass", "1000 Hz", "120 Hz", "50 Hz", "10 Hz"};
    for (int n = 0; n < 5; ++n)
        c.push_back({"RS485", "AAFRange" + IntToStr(n), "F" + IntToStr(n), "F" + IntToStr(n), "", "", aaf[n],
                     [n](TForm1& f) { return Text(f.AAFNameEdit[size_t(n)]); }});
    c.push_back({"RS485", "AAFRangeCode", "3", "3", "3b", "0", "0",
                 [](TForm1& f) { return Text(f.AAFRangeCodeEdit); }});
    boolCase("RS485", "VYRPAdvanced", false, &TForm1::VYRPAdvancedCheckBox);
    boolCase("RS485", "UseVYRP10VOut", false, &TForm1::UseVYRP10VOutCheckBox);
    boolCase("RS485", "UseAD10VforVYRP", false, &TForm1::UseAD10VforVYRPCheckBox);
    boolCase("General", "UseMarlowinSetup", false, &TForm1::UseMarlowinSetup);
    c.push_back({"National Instruments", "Board0ID", "2", "2", "two", "two", "1",
                 [](TForm1& f) { return Text(f.NIBoard0Edit); }});
    c.push_back({"National Instruments", "Board0Conn", "0", "0", "DIFF", "1", "1",
                 [](TForm1& f) { return Radio({f.NI_DIFFOpt, f.NI_RSEOpt, f.NI_NRSEOpt}); }});
    // Never loaded: the box starts unticked whatever the file holds.
    c.push_back({"General", "DaqType", "0", "0", "x", "0", "0", [](TForm1& f) { return Checked(f.ADNilCheck); }});
    return c;
}

enum class Fill { Stored, Bad };

// One section header per section, in first-use order; every other key in
// upper case and one header in lower case, since names compare without case.
std::string Fixture(const std::vector<LoadCase>& cases, Fill fill)
{
    std::vector<std::string> sections;
    for (const auto& c : cases) {
        bool seen = false;
        for (const auto& s : sections) seen = seen || s == c.section;
        if (!seen) sections.push_back(c.section);
    }
    std::string out = "; settings of the main program\r\n";
    for (const auto& s : sections) {
        out += "[" + (s == "RS485" ? std::string("rs485") : s) + "]\r\n";
        int i = 0;
        for (const auto& c : cases) {
            if (c.section != s) continue;
            const std::string key = (i++ % 2) ? UpperCase(c.key) : c.key;
            out += key + "=" + (fill == Fill::Stored ? c.stored : c.bad) + "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

class TunerLoad : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    TunerFolder folder;
};

TEST_F(TunerLoad, EveryKeyReadsItsKindAndFallsBackToItsDefault)
{
    const auto cases = Cases();
    struct Run {
        const char* name;
        bool file;
        Fill fill;
        std::string LoadCase::*expected;
    };
    for (const Run& run : {Run{"no Setup.ini", false, Fill::Stored, &LoadCase::missing},
                           Run{"stored values", true, Fill::Stored, &LoadCase::shows},
                           Run{"unreadable values", true, Fill::Bad, &LoadCase::badShows}}) {
        SCOPED_TRACE(run.name);
        QFile::remove(QString::fromStdString(folder.Ini()));
        if (run.file) WriteFile(folder.Ini(), Fixture(cases, run.fill));
        TForm1 form(folder.Ini());
        Activate(form);
        for (const auto& c : cases)
            EXPECT_EQ(c.state(form), c.*run.expected) << "[" << c.section << "] " << c.key;
        EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    }
}

TEST_F(TunerLoad, FirstStartShowsTheDefaults)
{
    TForm1 form(folder.Ini());
    Activate(form);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.Ini())));
    EXPECT_EQ(Text(form.DBEdit), "800000");
    EXPECT_EQ(Text(form.IBEdit), "50000");
    EXPECT_EQ(Text(form.RBEdit), "50000");
    EXPECT_EQ(Text(form.SetupSampleRateEdit), "1000");
    EXPECT_EQ(Text(form.SpecStreamEdit), "5000");
    for (int n = 0; n < 8; ++n) EXPECT_EQ(Text(form.SpecEdit[size_t(n)]), IntToStr(n));
    EXPECT_FALSE(form.NI_DIFFOpt->isChecked());
    EXPECT_TRUE(form.NI_RSEOpt->isChecked());
    EXPECT_TRUE(form.ForgetRMXCB->isChecked());
    EXPECT_TRUE(form.EnableM2iDriverCheckBox->isChecked());
    EXPECT_TRUE(form.TryM2iCompModeCheckBox->isHidden());
    EXPECT_FALSE(form.EnableDelayCB->isChecked());
    EXPECT_FALSE(form.DelayEdit->isEnabled());
    EXPECT_TRUE(form.TextExpFixed->isChecked());
    EXPECT_FALSE(form.TextExpEdit->isEnabled());
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
}

TEST_F(TunerLoad, WindowHasItsPagesCaptionsHintsAndHiddenControls)
{
    TForm1 form(folder.Ini());
    EXPECT_EQ(form.windowTitle(), "Kestrovan tuner utility V6.5.1");
    const QStringList pages = {"Add-on options", "Memory management", "Export", "Storing",
                               "National Instruments", "Spectrum", "Modules"};
    ASSERT_EQ(form.PageControl1->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);
    EXPECT_EQ(form.Button1->text(), "Ok");
    EXPECT_EQ(form.Button2->text(), "Cancel");
    EXPECT_EQ(form.ADNilCheck->text(), "Set AD hardware to \"No hardware\"");
    EXPECT_EQ(form.MemorySettingsResetButton->text(), "Reset all settings on this page to default");
    EXPECT_EQ(form.WarningPanel1->text(), "!          WARNING          !");
    EXPECT_EQ(form.WarningPanel2->text(), "Changes to memory settings can cause severe software malfunction.");

    // Every control is found by its name, with the labels around it.
    auto labels = [&form](const char* page) {
        QStringList texts;
        for (const QLabel* l : form.findChild<QWidget*>(page)->findChildren<QLabel*>()) texts << l->text();
        return texts;
    };
    for (const char* t : {"Sample rate", "s/s/ch"}) EXPECT_TRUE(labels("AddOnSheet").contains(t)) << t;
    for (const char* t : {"Direct buffer size", "Middle buffer size", "Long buffer size", "Norm buffer size",
                          "Buffered reload data size", "MB"})
        EXPECT_TRUE(labels("MemorySheet").contains(t)) << t;
    for (const char* t : {"Code for stop of storing"}) EXPECT_TRUE(labels("StoringSheet").contains(t)) << t;
    for (const char* t : {"Board 0"}) EXPECT_TRUE(labels("NISheet").contains(t)) << t;
    for (const char* t : {"Board 0", "Board 7", ">", "kB/s"}) EXPECT_TRUE(labels("SpectrumSheet").contains(t)) << t;
    for (const char* t : {"Delay time", "ms", "Filter 00Hex", "Filter 04Hex", "actual FilterRangeCode"})
        EXPECT_TRUE(labels("ModulesSheet").contains(t)) << t;
    for (const char* name : {"ADNilCheck", "SetupSampleRateEdit", "UseMarlowinSetup", "DBEdit", "IBEdit", "RBEdit",
                             "NBEdit", "MemReloadUsedCheckBox", "MemReloadEdit", "TextExpFixed", "TextExpSince",
                             "TextExpEdit", "StopCodeEdit", "StopStoreBox", "DbStoringCheckBox",
                             "RememberFilenameCheckBox", "NIBoard0Edit", "NI_DIFFOpt", "NI_RSEOpt", "NI_NRSEOpt",
                             "SpecEdit0", "SpecEdit7", "SpectrumMakeLogCheckBox", "SpecStreamEdit",
                             "EnableM2iDriverCheckBox", "TryM2iCompModeCheckBox", "EnableDelayCB", "DelayEdit",
                             "ForgetRMXCB", "RMXNameCB1", "RMXNameCB2", "RMXNameCB3", "UseAlterDaqFiltersCheckBox",
                             "AAFName0Edit", "AAFName4Edit", "AAFRangeCodeEdit", "VYRPAdvancedCheckBox",
                             "UseVYRP10VOutCheckBox", "UseAD10VforVYRPCheckBox", "MemorySettingsResetButton",
                             "PageControl1", "Button1", "Button2"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form.findChild<QGroupBox*>("SpecStreamGroupBox")->title(), " Sampling rate for direct streaming ");
    EXPECT_EQ(form.findChild<QGroupBox*>("VYRPOptionsGroupBox")->title(), "VYRP options ( Kalu .. big time )");

    for (QWidget* w : {static_cast<QWidget*>(form.NBEdit), static_cast<QWidget*>(form.NBLabel),
                       static_cast<QWidget*>(form.MemReloadUsedCheckBox), static_cast<QWidget*>(form.MemReloadEdit)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(form.UseVYRP10VOutCheckBox->isEnabled());
    EXPECT_TRUE(form.UseAD10VforVYRPCheckBox->isEnabled());
    for (QCheckBox* b : {form.UseVYRP10VOutCheckBox, form.UseAD10VforVYRPCheckBox})
        EXPECT_EQ(b->toolTip(), "if possible Marlowin will try to set AD-Card Range to 10V.");
    EXPECT_EQ(form.DelayEdit->minimum(), 0);
    EXPECT_EQ(form.DelayEdit->maximum(), 100);
}

TEST_F(TunerLoad, ValuesThatSelectNothingKeepWhatTheControlShowed)
{
    WriteFile(folder.Ini(), "[RS485]\nRmxSleep=250\nUseRmxNames=5\n[National Instruments]\nBoard0Conn=7\n");
    TForm1 form(folder.Ini());
    Activate(form);
    // The spin field pulls the delay into its range; unknown indexes select nothing.
    EXPECT_TRUE(form.EnableDelayCB->isChecked());
    EXPECT_EQ(form.DelayEdit->value(), 100);
    EXPECT_EQ(Radio({form.RMXNameCB1, form.RMXNameCB2, form.RMXNameCB3}), "-1");
    EXPECT_EQ(Radio({form.NI_DIFFOpt, form.NI_RSEOpt, form.NI_NRSEOpt}), "-1");

    // Chosen by hand, then loaded anew: the delay is off but the field keeps
    // its number, and the unknown indexes leave the user's buttons.
    Click(form, form.RMXNameCB2);
    Click(form, form.NI_NRSEOpt);
    ASSERT_TRUE(form.RMXNameCB2->isChecked());
    ASSERT_TRUE(form.NI_NRSEOpt->isChecked());
    WriteFile(folder.Ini(), "[RS485]\nRmxSleep=-2\nUseRmxNames=3\n[National Instruments]\nBoard0Conn=-1\n");
    QWidget other;
    Activate(other);
    Activate(form);
    EXPECT_FALSE(form.EnableDelayCB->isChecked());
    EXPECT_FALSE(form.DelayEdit->isEnabled());
    EXPECT_EQ(form.DelayEdit->value(), 100);
    EXPECT_TRUE(form.RMXNameCB2->isChecked());
    EXPECT_TRUE(form.NI_NRSEOpt->isChecked());
}

TEST_F(TunerLoad, EachActivationReloadsAndShowsTheFirstPage)
{
    WriteFile(folder.Ini(), "[General]\nStopCode=first\n");
    TForm1 form(folder.Ini());
    Activate(form);
    EXPECT_EQ(Text(form.StopCodeEdit), "first");

    Click(form, form.ADNilCheck);
    TypeInto(form, form.StopCodeEdit, "typed but not confirmed");
    EXPECT_NE(form.PageControl1->currentIndex(), 0);
    WriteFile(folder.Ini(), "[General]\nStopCode=second\n");
    QWidget other;
    Activate(other);
    Activate(form);
    EXPECT_EQ(Text(form.StopCodeEdit), "second");
    // The hardware box is never loaded: it keeps its state while the program runs.
    EXPECT_TRUE(form.ADNilCheck->isChecked());
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
}

TEST_F(TunerLoad, AnActivationWithTheFileUnchangedKeepsTheEdits)
{
    // A switch to another window and back, and the error box of a failed Ok
    // (a folder in the file's place fails even for root), reload nothing.
    WriteFile(folder.Ini(), "[General]\nStopCode=first\n");
    const std::string blocked = folder.Path("blocked");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    for (const std::string& ini : {folder.Ini(), blocked}) {
        SCOPED_TRACE(ini);
        TForm1 form(ini);
        int errors = 0;
        form.SetErrorHandler([&](const std::string&) { ++errors; });
        Activate(form);
        TypeInto(form, form.StopCodeEdit, "typed");
        Click(form, form.EnableDelayCB);
        const int page = form.PageControl1->currentIndex();
        if (ini == blocked) {
            Click(form, form.Button1);
            ASSERT_EQ(errors, 1);
        }
        QWidget other;
        Activate(other);
        Activate(form);
        EXPECT_EQ(Text(form.StopCodeEdit), "typed");
        EXPECT_TRUE(form.EnableDelayCB->isChecked());
        EXPECT_EQ(form.PageControl1->currentIndex(), page);
    }
}

TEST_F(TunerLoad, TheDatePickersCalendarIsNoNewActivation)
{
    WriteFile(folder.Ini(), "[Export]\nText export use seconds=1\nText export since=10.05.2020 08:00:00\n");
    TForm1 form(folder.Ini());
    Activate(form);
    TypeInto(form, form.StopCodeEdit, "edited");
    ShowPageOf(form, form.TextExpEdit);
    QTest::mouseClick(form.TextExpEdit, Qt::LeftButton, {},
                      QPoint(form.TextExpEdit->width() - 4, form.TextExpEdit->height() / 2));
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    auto* calendar = popup->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    calendar->setSelectedDate(QDate(2020, 5, 20));
    emit calendar->activated(QDate(2020, 5, 20));
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(DateShown(form), "20.05.2020 08:00:00");
    EXPECT_EQ(Text(form.StopCodeEdit), "edited");
}

} // namespace
} // namespace kv::test
