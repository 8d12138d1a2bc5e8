// Ok, Cancel and the reset button: what reaches Setup.ini, read back by an
// independent reader, and that every other line of the file stays as it was.
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>
#include <sys/stat.h>
#include <vector>

#include "TunerTestUtil.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "tuners/kestrovan/TunerValues.h"

namespace kv::test {
namespace {

// Every key the tuner touches with a value that is not its default, among
// lines it must leave alone: comments, blank lines, foreign keys and
// sections, names in other cases, blanks around "=".
const char* const kFixture =
    "; Kestrovan settings\r\n"
    "[General]\r\n"
    "ComPort=3\r\n"
    "DaqType=3\r\n"
    "stopcode = old code\r\n"
    "MemReloadSize=64\r\n"
    "Remember store filename=0\r\n"
    "SetupSampleRate=2000\r\n"
    "StopOnClose=0\r\n"
    "UseMarlowinSetup=0\r\n"
    "DataDir=/srv/data\r\n"
    "\r\n"
    "[MemManager]\r\n"
    "DBSize=123456\r\n"
    "IBSize=4000\r\n"
    "RBSize=7000\r\n"
    "NBSize=9999\r\n"
    "\r\n"
    "[Microstar naming]\r\n"
    "Board0=MS-A\r\n"
    "DBSize=1\r\n"
    "\r\n"
    "[Demo features]\r\n"
    "Database storing=0\r\n"
    "[Spectrum]\r\n"
    "BoardID0=10\r\nBoardID1=11\r\nBoardID2=12\r\nBoardID3=13\r\n"
    "BoardID4=14\r\nBoardID5=15\r\nBoardID6=16\r\nBoardID7=17\r\n"
    "MakeLog=0\r\n"
    "TryM2iCompMode=0\r\n"
    "M2iEnabled=0\r\n"
    "DirectStreamSize=8000\r\n"
    "CardHandlesCloseAlways=1\r\n"
    "[Export]\r\n"
    "Text export since=24.12.2003 18:30:05\r\n"
    "Text export use seconds=1\r\n"
    "; the section of the module bus\r\n"
    "[rs485]\r\n"
    "UseVyrp=1\r\n"
    "RmxSleep=40\r\n"
    "FORGETRMX=1\r\n"
    "UseRmxNames=2\r\n"
    "UseAlternateDaqFilters=0\r\n"
    "AAFRange0=ByPass\r\nAAFRange1=1000 Hz\r\nAAFRange2=120 Hz\r\nAAFRange3=50 Hz\r\nAAFRange4=10 Hz\r\n"
    "AAFRangeCode=3\r\n"
    "VYRPAdvanced=0\r\n"
    "UseVYRP10VOut=1\r\n"
    "UseAD10VforVYRP=0\r\n"
    "[National Instruments]\r\n"
    "Board0ID=2\r\n"
    "Board0Conn=0\r\n"
    "[Recent file list]\r\n"
    "File0=/srv/data/a.KVd\r\n";

using Action = std::function<void(TForm1&)>;

struct WriteCase {
    std::string section, key;
    Action change;          // what the user does, nothing for an untouched control
    std::string written;    // the value Ok leaves in the file
};

Action Type(QLineEdit* TForm1::*edit, const char* text)
{
    return [edit, text](TForm1& f) { TypeInto(f, f.*edit, text); };
}

template <class B>
Action Press(B* TForm1::*button)
{
    return [button](TForm1& f) { Click(f, f.*button); };
}

std::vector<WriteCase> WriteCases()
{
    std::vector<WriteCase> c = {
        {"General", "DaqType", Press(&TForm1::ADNilCheck), "0"},
        {"General", "StopCode", Type(&TForm1::StopCodeEdit, "new code"), "new code"},
        {"MemManager", "DBSize", Type(&TForm1::DBEdit, "900000"), "900000"},
        {"MemManager", "IBSize", Type(&TForm1::IBEdit, "$100"), "256"},
        {"MemManager", "RBSize", Type(&TForm1::RBEdit, "-5"), "-5"},
        {"General", "MemReloadSize", nullptr, "64"},
        {"Demo features", "Database storing", Press(&TForm1::DbStoringCheckBox), "1"},
        {"General", "Remember store filename", Press(&TForm1::RememberFilenameCheckBox), "1"},
        {"Spectrum", "MakeLog", Press(&TForm1::SpectrumMakeLogCheckBox), "1"},
        {"Spectrum", "TryM2iCompMode", Press(&TForm1::TryM2iCompModeCheckBox), "1"},
        {"Spectrum", "M2iEnabled", Press(&TForm1::EnableM2iDriverCheckBox), "1"},
        {"Spectrum", "DirectStreamSize", Type(&TForm1::SpecStreamEdit, "6000"), "6000"},
        {"Export", "Text export since",
         [](TForm1& f) {
             ShowPageOf(f, f.TextExpEdit);
             f.TextExpEdit->setFocus();
             f.TextExpEdit->setCurrentSection(QDateTimeEdit::DaySection);
             QTest::keyClick(f.TextExpEdit, Qt::Key_Up);
         },
         "25.12.2003 18:30:05"},
        {"Export", "Text export use seconds", Press(&TForm1::TextExpFixed), "0"},
        {"RS485", "RmxSleep",
         [](TForm1& f) {
             ShowPageOf(f, f.DelayEdit);
             f.DelayEdit->setFocus();
             QTest::keyClick(f.DelayEdit, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(f.DelayEdit, "77");
         },
         "77"},
        {"RS485", "ForgetRMX", Press(&TForm1::ForgetRMXCB), "0"},
        {"RS485", "UseRmxNames", Press(&TForm1::RMXNameCB1), "0"},
        {"RS485", "UseAlternateDaqFilters", Press(&TForm1::UseAlterDaqFiltersCheckBox), "1"},
        {"General", "SetupSampleRate", Type(&TForm1::SetupSampleRateEdit, "2500"), "2500"},
        {"General", "StopOnClose", Press(&TForm1::StopStoreBox), "1"},
        {"National Instruments", "Board0ID", Type(&TForm1::NIBoard0Edit, "03"), "3"},
        {"National Instruments", "Board0Conn", Press(&TForm1::NI_NRSEOpt), "2"},
        {"RS485", "AAFRangeCode", Type(&TForm1::AAFRangeCodeEdit, "4"), "4"},
        {"RS485", "VYRPAdvanced", Press(&TForm1::VYRPAdvancedCheckBox), "1"},
        // Disabled: it cannot be clicked and writes what was loaded.
        {"RS485", "UseVYRP10VOut", Press(&TForm1::UseVYRP10VOutCheckBox), "1"},
        {"RS485", "UseAD10VforVYRP", Press(&TForm1::UseAD10VforVYRPCheckBox), "1"},
        {"General", "UseMarlowinSetup", Press(&TForm1::UseMarlowinSetup), "1"},
    };
    // Board indexes and filter names are written as typed, not parsed.
    for (int n = 0; n < 8; ++n) {
        const std::string text = n == 3 ? "x3" : n == 5 ? "" : "2" + IntToStr(n);
        c.push_back({"Spectrum", "BoardID" + IntToStr(n),
                     [n, text](TForm1& f) { TypeInto(f, f.SpecEdit[size_t(n)], QString::fromStdString(text)); },
                     text});
    }
    for (int n = 0; n < 5; ++n) {
        const std::string text = "Filter " + IntToStr(n) + " Hz";
        c.push_back({"RS485", "AAFRange" + IntToStr(n),
                     [n, text](TForm1& f) { TypeInto(f, f.AAFNameEdit[size_t(n)], QString::fromStdString(text)); },
                     text});
    }
    return c;
}

class TunerOk : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        WriteFile(folder.Ini(), kFixture);
        WriteFile(folder.Path("before.ini"), kFixture);
    }

    // The form with the fixture loaded and its errors collected.
    std::unique_ptr<TForm1> OpenForm()
    {
        auto form = std::make_unique<TForm1>(folder.Ini());
        form->SetErrorHandler([this](const std::string& text) { errors.push_back(text); });
        Activate(*form);
        return form;
    }

    void ExpectOtherLinesKept(const QJsonObject& check)
    {
        EXPECT_TRUE(check["kept"].toBool()) << "before: "
                                            << QJsonDocument(check["old_rest"].toArray()).toJson().toStdString()
                                            << "after: "
                                            << QJsonDocument(check["new_rest"].toArray()).toJson().toStdString();
    }

    TunerFolder folder;
    std::vector<std::string> errors;
};

TEST_F(TunerOk, WritesEveryControlAndKeepsEveryOtherLine)
{
    const auto cases = WriteCases();
    auto form = OpenForm();
    for (const auto& c : cases)
        if (c.change) c.change(*form);
    Click(*form, form->Button1);

    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(form->isVisible());
    const QJsonObject check = CheckIni(folder, folder.Ini(), folder.Path("before.ini"));
    for (const auto& c : cases) EXPECT_EQ(IniValue(check, c.section, c.key), c.written) << "[" << c.section << "] " << c.key;
    ExpectOtherLinesKept(check);
    // The key that had another case keeps its name; the file keeps its line ends.
    const std::string after = ReadAll(folder.Ini());
    EXPECT_NE(after.find("\r\nstopcode = new code\r\n"), std::string::npos);
    EXPECT_NE(after.find("\r\nFORGETRMX=0\r\n"), std::string::npos);
    EXPECT_EQ(after.find("\n\n"), std::string::npos);
    // No key went into the section the tuner leaves alone.
    EXPECT_EQ(IniValue(check, "Microstar naming", "DBSize"), "1");
}

// A field that holds no whole number is red while it does; Ok writes every
// other key, keeps the field's key as it was, says which fields were not
// saved and stays open on the first of them, so nothing typed is lost.
TEST_F(TunerOk, FieldsThatAreNoWholeNumberKeepTheirKeysAndTheRestIsWritten)
{
    auto form = OpenForm();
    const auto red = [](const QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); };
    EXPECT_FALSE(red(form->DBEdit));
    TypeInto(*form, form->DBEdit, "12");
    QTest::keyClicks(form->DBEdit, "a");
    EXPECT_EQ(Text(form->DBEdit), "12a");   // the letter is kept, not dropped
    EXPECT_TRUE(red(form->DBEdit));
    QTest::keyClick(form->DBEdit, Qt::Key_Backspace);
    EXPECT_FALSE(red(form->DBEdit));
    QTest::keyClicks(form->DBEdit, "a");
    form->DBEdit->grab().save(QString::fromStdString(kvtest::PngPath("kestrovan_tuner_bad_number.png")));
    TypeInto(*form, form->IBEdit, "");
    TypeInto(*form, form->RBEdit, "99999999999");
    TypeInto(*form, form->SpecStreamEdit, "6 000");
    TypeInto(*form, form->SetupSampleRateEdit, "1e3");
    TypeInto(*form, form->NIBoard0Edit, "board");
    TypeInto(*form, form->AAFRangeCodeEdit, "0x");
    TypeInto(*form, form->AAFNameEdit[2], "written anyway");
    form->MemReloadEdit->setText("lots");   // hidden: only its text can be set
    TypeInto(*form, form->StopCodeEdit, "still written");
    Click(*form, form->StopStoreBox);
    for (QLineEdit* e : {form->DBEdit, form->IBEdit, form->RBEdit, form->SpecStreamEdit, form->SetupSampleRateEdit,
                         form->NIBoard0Edit, form->AAFRangeCodeEdit, form->MemReloadEdit})
        EXPECT_TRUE(red(e)) << e->objectName().toStdString();
    EXPECT_FALSE(red(form->AAFNameEdit[2]));
    Click(*form, form->Button1);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "These fields do not hold a whole number and were not saved:\n"
                         "Direct buffer size: \"12a\"\n"
                         "Middle buffer size: \"\"\n"
                         "Long buffer size: \"99999999999\"\n"
                         "Buffered reload data size: \"lots\"\n"
                         "Sampling rate for direct streaming: \"6 000\"\n"
                         "Sample rate: \"1e3\"\n"
                         "Board ID (Board 0): \"board\"\n"
                         "actual FilterRangeCode: \"0x\"\n"
                         "The other settings were saved.");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->PageControl1->currentWidget()->objectName().toStdString(), "MemorySheet");
    EXPECT_EQ(QApplication::focusWidget(), form->DBEdit);
    EXPECT_EQ(Text(form->DBEdit), "12a");
    const QJsonObject check = CheckIni(folder, folder.Ini(), folder.Path("before.ini"));
    for (const auto& [sec, key, value] : std::vector<std::array<std::string, 3>>{
             {"MemManager", "DBSize", "123456"},
             {"MemManager", "IBSize", "4000"},
             {"MemManager", "RBSize", "7000"},
             {"General", "MemReloadSize", "64"},
             {"Spectrum", "DirectStreamSize", "8000"},
             {"General", "SetupSampleRate", "2000"},
             {"National Instruments", "Board0ID", "2"},
             {"RS485", "AAFRangeCode", "3"},
             {"RS485", "AAFRange2", "written anyway"},
             {"General", "StopCode", "still written"},
             {"General", "StopOnClose", "1"},
             // Unticked, the hardware box leaves the key alone.
             {"General", "DaqType", "3"},
             {"Export", "Text export since", "24.12.2003 18:30:05"},
         })
        EXPECT_EQ(IniValue(check, sec, key), value) << "[" << sec << "] " << key;
    ExpectOtherLinesKept(check);
}

TEST_F(TunerOk, ADelayBeyondTheSpinRangeIsWrittenAsShownAndUnknownNamesStayAsTheyWere)
{
    WriteFile(folder.Ini(), "[RS485]\r\nRmxSleep=250\r\nUseRmxNames=5\r\n[National Instruments]\r\nBoard0Conn=9\r\n");
    auto form = OpenForm();
    Click(*form, form->Button1);
    const QJsonObject check = CheckIni(folder, folder.Ini());
    EXPECT_EQ(IniValue(check, "RS485", "RmxSleep"), "100");
    EXPECT_EQ(IniValue(check, "RS485", "UseRmxNames"), "5");
    EXPECT_EQ(IniValue(check, "National Instruments", "Board0Conn"), "9");
}

TEST_F(TunerOk, ADelayTypedBeyondTheSpinRangeIsWrittenAsItsNearestLimit)
{
    struct Case {
        const char* typed;
        bool leaveField;   // Tab out of the field before Ok, or Ok at once
        const char* shownAfterLeaving;
        const char* written;
    };
    const Case cases[] = {
        {"250", false, "250", "100"},
        {"250", true, "100", "100"},
        {"-7", true, "0", "0"},
        {"42", false, "42", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.leaveField ? " then Tab" : ""));
        WriteFile(folder.Ini(), "[RS485]\r\nRmxSleep=5\r\n");
        auto form = OpenForm();
        TypeInto(*form, form->DelayEdit, c.typed);
        EXPECT_EQ(form->DelayEdit->text().toStdString(), c.typed) << "every keystroke is taken";
        if (c.leaveField) QTest::keyClick(form->DelayEdit, Qt::Key_Tab);
        EXPECT_EQ(form->DelayEdit->text().toStdString(), c.shownAfterLeaving);
        Click(*form, form->Button1);
        EXPECT_EQ(IniValue(CheckIni(folder, folder.Ini()), "RS485", "RmxSleep"), c.written);
    }
}

TEST_F(TunerOk, ReturnConfirmsAndEscapeCancelsWhereverTheFocusIs)
{
    // Return (or the keypad's Enter) in a text field or in the spin field is Ok.
    struct Case {
        const char* name;
        std::function<QWidget*(TForm1&)> field;
        Qt::Key key;
        const char *section, *keyName, *written;
    };
    const Case cases[] = {
        {"text field", [](TForm1& f) -> QWidget* { return f.StopCodeEdit; }, Qt::Key_Return, "General", "StopCode",
         "by key"},
        {"spin field", [](TForm1& f) -> QWidget* { return f.DelayEdit; }, Qt::Key_Enter, "RS485", "RmxSleep", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder.Ini(), kFixture);
        auto form = OpenForm();
        TypeInto(*form, c.field(*form), c.key == Qt::Key_Return ? "by key" : "250");
        QTest::keyClick(QApplication::focusWidget(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(IniValue(CheckIni(folder, folder.Ini()), c.section, c.keyName), c.written);
    }

    // Return on the focused Cancel button is that button; Escape is Cancel
    // anywhere: the file stays byte for byte.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Return on Cancel");
        WriteFile(folder.Ini(), kFixture);
        auto form = OpenForm();
        TypeInto(*form, form->DBEdit, "4242");
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            form->Button2->setFocus();
            QTest::keyClick(form->Button2, Qt::Key_Return);
        }
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(ReadAll(folder.Ini()), kFixture);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TunerOk, ADelayThatIsOffIsWrittenAsMinusOne)
{
    auto form = OpenForm();
    Click(*form, form->EnableDelayCB);
    EXPECT_FALSE(form->DelayEdit->isEnabled());
    Click(*form, form->Button1);
    EXPECT_EQ(IniValue(CheckIni(folder, folder.Ini()), "RS485", "RmxSleep"), "-1");
}

TEST_F(TunerOk, CancelAndClosingTheWindowWriteNothing)
{
    for (bool byFrame : {false, true}) {
        SCOPED_TRACE(byFrame ? "frame" : "Cancel");
        auto form = OpenForm();
        TypeInto(*form, form->StopCodeEdit, "edited");
        Click(*form, form->ADNilCheck);
        Click(*form, form->MemorySettingsResetButton);
        if (byFrame)
            form->close();
        else
            Click(*form, form->Button2);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(ReadAll(folder.Ini()), kFixture);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(TunerOk, ResetButtonRestoresTheMemoryPageAndOkWritesIt)
{
    auto form = OpenForm();
    ASSERT_TRUE(form->MemReloadUsedCheckBox->isChecked());   // MemReloadSize=64
    form->NBEdit->setText("1234");
    Click(*form, form->MemorySettingsResetButton);
    EXPECT_EQ(Text(form->DBEdit), "800000");
    EXPECT_EQ(Text(form->IBEdit), "50000");
    EXPECT_EQ(Text(form->RBEdit), "50000");
    EXPECT_EQ(Text(form->NBEdit), "50000");
    EXPECT_FALSE(form->MemReloadUsedCheckBox->isChecked());
    EXPECT_FALSE(form->MemReloadEdit->isEnabled());
    EXPECT_EQ(Text(form->MemReloadEdit), "0");
    // Other pages are left alone and nothing is written yet.
    EXPECT_EQ(Text(form->SpecStreamEdit), "8000");
    EXPECT_EQ(ReadAll(folder.Ini()), kFixture);

    Click(*form, form->Button1);
    const QJsonObject check = CheckIni(folder, folder.Ini(), folder.Path("before.ini"));
    EXPECT_EQ(IniValue(check, "MemManager", "DBSize"), "800000");
    EXPECT_EQ(IniValue(check, "MemManager", "IBSize"), "50000");
    EXPECT_EQ(IniValue(check, "MemManager", "RBSize"), "50000");
    EXPECT_EQ(IniValue(check, "General", "MemReloadSize"), "0");
    // The hidden norm buffer field is bound to no key.
    EXPECT_EQ(IniValue(check, "MemManager", "NBSize"), "9999");
    ExpectOtherLinesKept(check);
}

TEST_F(TunerOk, WithoutSetupIniOkCreatesItWithTheDefaults)
{
    QFile::remove(QString::fromStdString(folder.Ini()));
    auto form = OpenForm();
    Click(*form, form->Button1);
    EXPECT_TRUE(errors.empty());
    const QJsonObject check = CheckIni(folder, folder.Ini());
    for (const auto& [sec, key, value] : std::vector<std::array<std::string, 3>>{
             {"General", "DaqType", "<missing>"},
             {"General", "StopCode", ""},
             {"MemManager", "DBSize", "800000"},
             {"MemManager", "IBSize", "50000"},
             {"MemManager", "RBSize", "50000"},
             {"General", "MemReloadSize", "0"},
             {"Demo features", "Database storing", "0"},
             {"General", "Remember store filename", "0"},
             {"Spectrum", "BoardID0", "0"},
             {"Spectrum", "BoardID7", "7"},
             {"Spectrum", "MakeLog", "0"},
             {"Spectrum", "TryM2iCompMode", "0"},
             {"Spectrum", "M2iEnabled", "1"},
             {"Spectrum", "DirectStreamSize", "5000"},
             {"Export", "Text export since", "01.01.1900"},
             {"Export", "Text export use seconds", "0"},
             {"RS485", "RmxSleep", "-1"},
             {"RS485", "ForgetRMX", "1"},
             {"RS485", "UseRmxNames", "0"},
             {"RS485", "UseAlternateDaqFilters", "0"},
             {"General", "SetupSampleRate", "1000"},
             {"General", "StopOnClose", "0"},
             {"National Instruments", "Board0ID", "1"},
             {"National Instruments", "Board0Conn", "1"},
             {"RS485", "AAFRange0", "ByPass"},
             {"RS485", "AAFRange4", "10 Hz"},
             {"RS485", "AAFRangeCode", "0"},
             {"RS485", "VYRPAdvanced", "0"},
             {"RS485", "UseVYRP10VOut", "0"},
             {"RS485", "UseAD10VforVYRP", "0"},
             {"General", "UseMarlowinSetup", "0"},
         })
        EXPECT_EQ(IniValue(check, sec, key), value) << "[" << sec << "] " << key;
}

TEST_F(TunerOk, AFileThatCannotBeWrittenEndsOkWithTheErrorAndTheWindowStaysOpen)
{
    // A folder in place of the file fails even for root.
    const std::string blocked = folder.Path("blocked") + "/Setup.ini";
    ASSERT_EQ(::mkdir(folder.Path("blocked").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    for (bool hardwareBox : {false, true}) {
        errors.clear();
        TForm1 form(blocked);
        form.SetErrorHandler([this](const std::string& text) { errors.push_back(text); });
        Activate(form);
        if (hardwareBox) Click(form, form.ADNilCheck);
        Click(form, form.Button1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Unable to write to " + blocked);
        EXPECT_TRUE(form.isVisible());
    }
}

TEST(TunerWholeNumber, ABadNumberIsSkippedButAFailedWriteIsNot)
{
    TunerFolder folder;
    TIniFile good(folder.Ini());
    EXPECT_TRUE(WriteWholeNumber(good, "S", "K", "12"));
    EXPECT_FALSE(WriteWholeNumber(good, "S", "L", "12a"));
    EXPECT_EQ(good.ReadString("S", "K", "?"), "12");
    EXPECT_FALSE(good.ValueExists("S", "L"));

    // A write that fails is an error the user must see, never a silent skip.
    TIniFile bad(folder.Path("none") + "/Setup.ini");
    EXPECT_FALSE(WriteWholeNumber(bad, "S", "K", "x"));
    EXPECT_THROW(WriteWholeNumber(bad, "S", "K", "12"), EIniFileException);
}

TEST(TunerRules, ClicksEnableShowAndHideTheirControls)
{
    EnsureApp();
    TunerFolder folder;
    TForm1 form(folder.Ini());
    Activate(form);

    Click(form, form.EnableDelayCB);
    EXPECT_TRUE(form.DelayEdit->isEnabled());
    Click(form, form.UseAlterDaqFiltersCheckBox);
    EXPECT_TRUE(form.DelayEdit->isEnabled());
    Click(form, form.EnableDelayCB);
    EXPECT_FALSE(form.DelayEdit->isEnabled());
    Click(form, form.UseAlterDaqFiltersCheckBox);
    EXPECT_FALSE(form.DelayEdit->isEnabled());

    Click(form, form.TextExpSince);
    EXPECT_TRUE(form.TextExpEdit->isEnabled());
    Click(form, form.TextExpFixed);
    EXPECT_FALSE(form.TextExpEdit->isEnabled());

    Click(form, form.EnableM2iDriverCheckBox);
    EXPECT_FALSE(form.TryM2iCompModeCheckBox->isHidden());
    EXPECT_TRUE(form.TryM2iCompModeCheckBox->isVisible());
    Click(form, form.EnableM2iDriverCheckBox);
    EXPECT_TRUE(form.TryM2iCompModeCheckBox->isHidden());

    // The hidden reload box: ticking enables its field, unticking clears it.
    form.MemReloadUsedCheckBox->setChecked(true);
    EXPECT_TRUE(form.MemReloadEdit->isEnabled());
    form.MemReloadEdit->setText("32");
    form.MemReloadUsedCheckBox->setChecked(false);
    EXPECT_FALSE(form.MemReloadEdit->isEnabled());
    EXPECT_EQ(Text(form.MemReloadEdit), "0");
}

} // namespace
} // namespace kv::test
