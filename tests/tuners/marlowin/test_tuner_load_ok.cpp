// The tuner window against real files: what it shows for a file, what Ok
// writes, and that everything else in the file survives.
#include "TunerTestUtil.h"

#include <QSpinBox>

#include <set>
#include <vector>

namespace kv::marlowin::test {
namespace {

// The kind of a row picks two things: how Shown reads the control back, and how the Ok test works
// it. A Bool is clicked, an Index gets one Down key, and Text, Spin and EditList are typed into. A
// new kind needs a branch in both places.
enum class Kind { Bool, Text, Spin, Index, EditList };

// One setting: the control, its key, what a missing key shows, a stored
// value and what it shows, what the test types and what Ok then writes.
struct Binding {
    // The object name for findChild, then the section and key as Ok is expected to spell them.
    // Lookups in tests go through Lower, so a different case here still matches.
    std::string control, section, key;
    Kind kind;
    // Every value is held as text, so one comparison serves all kinds: a tick is "1" or "0" and a
    // list position is its index in digits.
    std::string def, stored, shown, input, written;
    bool canBeMalformed = true;   // an unreadable text gives the default
};

// The stored state is the opposite of the default and the click returns to the default. For
// EnableVoice, default false: the file holds 1, the box shows ticked, and after the click Ok
// writes 0. The word "click" is a mark and is not typed anywhere.
Binding B(const char* c, const char* s, const char* k, bool def)
{
    const std::string d = def ? "1" : "0", n = def ? "0" : "1";
    return {c, s, k, Kind::Bool, d, n, n, "click", d};
}
// Text passes through unchanged, so what is stored is shown and what is typed is written. Pass
// false for parsed where any text is a valid value, such as a filter name; the row is then left
// out of the unreadable value test.
Binding T(const char* c, const char* s, const char* k, const std::string& def, const std::string& stored,
          const std::string& input, bool parsed = true)
{
    return {c, s, k, Kind::Text, def, stored, stored, input, input, parsed};
}
// The numbers become plain decimal digits, so a spin field must show its value without grouping
// for the comparison to hold.
Binding N(const char* c, const char* s, const char* k, int def, int stored, int input)
{
    return {c, s, k, Kind::Spin, std::to_string(def), std::to_string(stored), std::to_string(stored),
            std::to_string(input), std::to_string(input)};
}
// The input is one Down key, hence the written value of stored + 1: ThreadPriority is stored as 1
// and written as 2. The stored index must therefore not be the last entry of the list, or the key
// would have nowhere to go.
Binding I(const char* c, const char* s, const char* k, int def, int stored)
{
    return {c, s, k, Kind::Index, std::to_string(def), std::to_string(stored), std::to_string(stored), "down",
            std::to_string(stored + 1)};
}
// For lists that also accept typing. The file holds the number itself and not its position, so the
// row is compared by text: DefaultCpuLimit shows 85 and is written as 95.
Binding L(const char* c, const char* s, const char* k, int def, int stored, int input)
{
    return {c, s, k, Kind::EditList, std::to_string(def), std::to_string(stored), std::to_string(stored),
            std::to_string(input), std::to_string(input)};
}

// Every plainly bound setting of the window (the delay pairs, the character
// set and the hardware reset have tests of their own).
std::vector<Binding> Bindings()
{
    // The order of rows matters, because the Ok test works the controls in this order and Fixture
    // lists sections by first appearance. The buffer sizes all differ (1001, 1002 and on, then
    // 2001, 2002 and on), so a control tied to a neighbour's key shows up as a wrong value.
    std::vector<Binding> b = {
        B("VoiceEventsCheckBox", "General", "EnableVoice", false),
        B("ShowPinInfosCheckBox", "General", "ShowPinInfos", false),
        B("AllowScreenSaverCheckBox", "General", "AllowScreenSaver", false),
        T("SetupSampleRateEdit", "General", "SetupSampleRate", "5000", "2500", "7500"),
        B("MultiInstCheckBox", "General", "AllowMultiInst", false),
        T("AcquisitionRateEdit", "General", "AcquisitionRate", "33", "40", "55", false),
        I("ThreadPriorityComboBox", "General", "ThreadPriority", 0, 1),
        I("CPUCoresComboBox", "Math", "ThreadCount", 1, 3),
        L("CpuLimitComboBox", "General", "DefaultCpuLimit", 70, 85, 95),
        B("InterpAsyncCB", "Trigger", "InterpolateAsync", true),

        T("DBAIEdit", "Memory", "DBAISize", "400000", "1001", "2001"),
        T("DBDIEdit", "Memory", "DBDISize", "200000", "1002", "2002"),
        T("DBRmxEdit", "Memory", "DBRmxSize", "10000", "1003", "2003"),
        T("DBCntEdit", "Memory", "DBCntSize", "400000", "1004", "2004"),
        T("DBCanEdit", "Memory", "DBCanSize", "300000", "1005", "2005"),
        T("DBGPSEdit", "Memory", "DBGPSSize", "100000", "1006", "2006"),
        T("DBMathEdit", "Memory", "DBMathSize", "800000", "1007", "2007"),
        T("DBPowerEdit", "Memory", "DBPowerSize", "10000", "1008", "2008"),
        T("DBNETEdit", "Memory", "DBNETSize", "400000", "1009", "2009"),
        T("NBAIEdit", "Memory", "NBAISize", "200000", "1011", "2011"),
        T("NBDIEdit", "Memory", "NBDISize", "100000", "1012", "2012"),
        T("NBRMXEdit", "Memory", "NBRmxSize", "5000", "1013", "2013"),
        T("NBCntEdit", "Memory", "NBCntSize", "200000", "1014", "2014"),
        T("NBCanEdit", "Memory", "NBCanSize", "150000", "1015", "2015"),
        T("NBGPSEdit", "Memory", "NBGPSSize", "50000", "1016", "2016"),
        T("NBMathEdit", "Memory", "NBMathSize", "400000", "1017", "2017"),
        T("NBPowerEdit", "Memory", "NBPowerSize", "2000", "1018", "2018"),
        T("NBNETEdit", "Memory", "NBNETSize", "200000", "1019", "2019"),
        T("IBEdit", "Memory", "IBSize", "20000", "1021", "2021"),
        T("RBEdit", "Memory", "RBSize", "20000", "1022", "2022"),
        N("VideoMemEdit", "Video", "Memory", 64, 128, 200),
        T("ScopeBufSizeEdit", "ScopeTrig", "MemorySize", "100000", "1031", "2031"),
        T("ScopeMaxPicEdit", "ScopeTrig", "MaxPicSize", "20000", "1032", "2032"),
        T("FFTHistorySize", "FFTHistory", "MemorySize", "500000", "1033", "2033"),

        B("UseTarvoClockOut2ForCANCheckBox", "RtDaq", "UseTarvoClockOut2ForCAN", true),
        N("TarvoClockOutCardNrSpinEdit", "RtDaq", "OutCanTrgOnCardNr", 0, 3, 6),
        I("TarvoClockOutPinComboBox", "RtDaq", "OutCanTrgOnPinNr", 2, 0),
        N("TarvoBuffTimeSpinEdit", "Tarvo", "BufSizeTimeMs", 3000, 4500, 8000),
    };
    // The default of each board field is its own number. Field 3 shows 3 for a missing key, b3
    // from the file, and x3 once typed. Any text is valid here, hence the false at the end.
    for (int n = 0; n < 8; ++n) {
        const std::string nr = std::to_string(n);
        b.push_back({"SpecEdit" + nr, "Spectrum", "BoardID" + nr, Kind::Text, nr, "b" + nr, "b" + nr, "x" + nr,
                     "x" + nr, false});
    }
    // These boxes are ticked by default, so the file stores 0 and the click brings back 1.
    for (int n = 0; n < 8; ++n) {
        const std::string nr = std::to_string(n);
        b.push_back({"SpectrumM2iEnable" + nr + "CheckBox", "Spectrum", "M2iCard" + nr + "Used", Kind::Bool, "1",
                     "0", "0", "click", "1"});
    }
    // KVDaq is stored with MultiCardSupport=1, so the spin field is enabled on load and can take
    // its 4; the click on the box afterwards turns the support off and writes 0.
    const std::vector<Binding> rest = {
        I("SpectrumExtClockComboBox", "Spectrum", "ExtRange", 0, 3),
        I("SpectrumM2iExtClockComboBox", "Spectrum", "M2iExtRange", 0, 0),
        B("SpectrumM2iActiveCheckBox", "Spectrum", "M2iEnabled", true),
        B("M2iShowDebugCheckBox", "Spectrum", "ShowDebugWindow", false),

        // The spin field before its box: it can be typed into only while the box is ticked.
        N("KVSpinEdit", "KVDaq", "MasterCardID", 0, 2, 4),
        B("KVCheckBox", "KVDaq", "MultiCardSupport", false),

        B("ForgetRMXCB", "ModulesGeneral", "ForgetRMX", true),
        B("ForgetSNXCheckBox", "ModulesGeneral", "ForgetSNX", true),
        B("UseAlterDaqFiltersCheckBox", "ModulesGeneral", "UseAlternateDaqFilters", false),
        B("QWLEnableCheckBox", "QWL", "QWLSupport", false),
        B("PowerResampleCheckBox", "Math", "PowerResampleAlways", false),
        B("PowerOhneSidebandsCheckBox", "Math", "PowerWithoutSideBands", false),
        T("AAFName0Edit", "ModulesGeneral", "AAFRange0", "ByPass", "F0", "G0", false),
        T("AAFName1Edit", "ModulesGeneral", "AAFRange1", "1000 Hz", "F1", "G1", false),
        T("AAFName2Edit", "ModulesGeneral", "AAFRange2", "120 Hz", "F2", "G2", false),
        T("AAFName3Edit", "ModulesGeneral", "AAFRange3", "50 Hz", "F3", "G3", false),
        T("AAFName4Edit", "ModulesGeneral", "AAFRange4", "10 Hz", "F4", "G4", false),
        T("AAFRangeCodeEdit", "ModulesGeneral", "AAFRangeCode", "0", "3", "4"),
        B("DebugRS232CheckBox", "ModulesGeneral", "DebugRS232", false),
        B("UseVYRP10VOutCheckBox", "ModulesGeneral", "UseVYRP10VOut", false),
        B("EnableLiveChResetCheckBox", "General", "EnableLiveChReset", true),
        B("ScanOnlyOnceCheckBox", "ModulesGeneral", "ScanOnlyOnce", false),
        N("ModuleScanTimeoutSpinEdit", "ModulesGeneral", "ScanTimeOut", 60, 120, 250),
        N("ModuleScanDelayAfterReadSpinEdit", "ModulesGeneral", "ScanDelayAfterRead", 4, 9, 17),

        B("NMEALogCheckBox", "GPS", "LogNMEA", false),
        B("NMEAPPSSyncCheckBox", "GPS", "UsePPSSync", true),

        B("DBCExportCheckBox", "Can", "UseDBCExport", false),
        B("StoreOnlyUsedCanChannelsCheckBox", "CAN", "StoreOnlyUsedChannels", false),
    };
    b.insert(b.end(), rest.begin(), rest.end());
    // Control and key both carry the channel number, so they are filled in after the call. The
    // rates differ by channel too: channel 3 stores 125003 and gets 250003, which would expose two
    // channels being swapped.
    for (int n = 0; n < 8; ++n) {
        Binding r = L("", "Can", "", 500000, 125000 + n, 250000 + n);
        r.control = "BaudRate" + std::to_string(n) + "ComboBox";
        r.key = "BaudRate_CAN" + std::to_string(n);
        b.push_back(r);
    }
    // Typed values may lie below the stored ones as well as above: CommandTimeout goes from 20
    // down to 5, with a default of 10.
    const std::vector<Binding> tail = {
        L("DiskSpaceCombo", "Storing", "DiskSpaceLeft", 100, 10, 42),
        N("FillBufEdit", "AO", "FillPercentBuf", 50, 80, 65),
        B("IgnoreFormSizeCheckBox", "FormSize", "Ignore", false),
        B("SMonCheckBox", "FormSize", "SecondaryMonitor", false),
        B("SMonControlsCheckBox", "FormSize", "SecondaryMonitorControls", false),
        B("RecDotsCheckBox", "General", "DrawRecDots", true),
        N("ConnectTimeoutEdit", "NET", "ConnectTimeout", 12, 30, 45),
        N("CommandTimeoutEdit", "NET", "CommandTimeout", 10, 20, 5),
    };
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// What the control shows, in the table's terms.
std::string Shown(TForm1& form, const Binding& b)
{
    // The lookup is by object name. A missing control gives a text that equals no expected value,
    // so the comparison fails and names the control instead of using a null pointer.
    QWidget* w = form.findChild<QWidget*>(QString::fromStdString(b.control));
    if (!w) return "<no control " + b.control + ">";
    // The casts are unchecked, so the kind of a row must match the real class of its control.
    switch (b.kind) {
    case Kind::Bool: return static_cast<QCheckBox*>(w)->isChecked() ? "1" : "0";
    case Kind::Text: return static_cast<QLineEdit*>(w)->text().toStdString();
    case Kind::Spin: return static_cast<TSpinEdit*>(w)->text().toStdString();
    case Kind::Index: return std::to_string(static_cast<QComboBox*>(w)->currentIndex());
    case Kind::EditList: return static_cast<QComboBox*>(w)->currentText().toStdString();
    }
    return {};
}

// A file in the shape the sibling product leaves it: CRLF lines, comments,
// keys and sections the tuner does not know, names in other cases.
std::string Fixture(const std::vector<Binding>& bindings, std::string (*value)(const Binding&))
{
    // The map sorts its names, so order keeps the sequence in which sections first appear.
    // Grouping by lower case puts the rows for Can and CAN under one header; otherwise the file
    // would hold the section twice.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> lines;
    for (const Binding& b : bindings) {
        const std::string s = Lower(b.section);
        if (!lines.count(s)) order.push_back(s);
        lines[s].push_back(b.key + "=" + value(b));
    }
    // DaqType=3 is more than filler: it changes the default of the sample rate, which the
    // unreadable value test relies on.
    std::string out = "; Marlowin settings\r\n[Hardware]\r\nDaqType=3\r\nCanType=2\r\nUseRMX=1\r\n\r\n";
    for (const std::string& s : order) {
        // Sections in upper case: names compare without regard to case.
        out += "[" + (s == "general" || s == "modulesgeneral" ? UpperCase(s) : s) + "]\r\n";
        // The comment line and the unknown key in each section are there to be missed: LostLines
        // reports them if Ok drops or alters them.
        out += "; kept comment of " + s + "\r\n";
        for (const std::string& l : lines[s]) out += l + "\r\n";
        out += "NotTunedHere=" + s + " value\r\n\r\n";
    }
    out += "[Microstar naming]\r\nName0=first\r\n";
    return out;
}

// Each test gets its own folder and file name, and the file does not exist until the test writes
// it. The ini path is built from dir, so dir has to stay declared first. SetUp provides the
// application before a test body creates a window.
class TunerFile : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    ScratchDir dir;
    std::string ini = dir.File("Setup6.ini");
};

// Checks the defaults of the table and, beyond it, the state of dependent fields: with their boxes
// unticked, the delay fields and the card number start disabled.
TEST_F(TunerFile, MissingFileShowsEveryDefault)
{
    TForm1 form(ini);
    ShowActive(form);
    for (const Binding& b : Bindings()) EXPECT_EQ(Shown(form, b), b.def) << b.control;
    EXPECT_EQ(form.CharacterSetComboBox->currentText().toStdString(), "Standard  character set  (DEFAULT)");
    // Ties the default index 2 from the table to its caption, so a reordered list is noticed even
    // though the index stays the same.
    EXPECT_EQ(form.TarvoClockOutPinComboBox->currentText().toStdString(), "Int. ClockOut1");
    EXPECT_FALSE(form.EnableDelayCB->isChecked());
    EXPECT_FALSE(form.DelayEdit->isEnabled());
    EXPECT_FALSE(form.RS232ReadDelaySpinEdit->isEnabled());
    EXPECT_FALSE(form.KVSpinEdit->isEnabled());
    EXPECT_FALSE(form.KVLabel->isEnabled());
    EXPECT_FALSE(form.ADNilCheck->isChecked());
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_FALSE(std::filesystem::exists(ini)) << "loading creates nothing";
}

TEST_F(TunerFile, StoredValuesShowInTheirControls)
{
    // A stored value that differs from its default, such as 85 against 70 for the CPU limit,
    // proves that the file was read and not merely the default shown.
    const auto bindings = Bindings();
    WriteAll(ini, Fixture(bindings, [](const Binding& b) { return b.stored; }));
    TForm1 form(ini);
    ShowActive(form);
    for (const Binding& b : bindings) EXPECT_EQ(Shown(form, b), b.shown) << b.control;
}

TEST_F(TunerFile, UnreadableValuesShowTheDefaults)
{
    auto bindings = Bindings();
    // Removes the rows where x12 would be a perfectly good value, such as board names. Their keys
    // are then absent from the fixture as well, since it is built from the same list.
    std::erase_if(bindings, [](const Binding& b) { return !b.canBeMalformed; });
    WriteAll(ini, Fixture(bindings, [](const Binding&) { return std::string("x12"); }));
    TForm1 form(ini);
    ShowActive(form);
    // Three outcomes are possible for x12: DBAISize shows x12 itself, AAFRangeCode falls back to
    // its 0, and SetupSampleRate falls back to 10000 instead of the 5000 in the table.
    for (const Binding& b : bindings) {
        // Sizes are texts on load: shown as they stand, judged only on Ok.
        const bool textOnLoad = b.kind == Kind::Text && b.control != "SetupSampleRateEdit" &&
                                b.control != "AAFRangeCodeEdit";
        // The fixture's DaqType 3 makes the sample rate default 10000.
        const std::string def = b.control == "SetupSampleRateEdit" ? "10000" : b.def;
        EXPECT_EQ(Shown(form, b), textOnLoad ? "x12" : def) << b.control;
    }
}

TEST_F(TunerFile, OkWritesEveryControlAndKeepsTheRestOfTheFile)
{
    const auto bindings = Bindings();
    // Ok rewrites ini in place, so a copy is taken before the window opens to compare against
    // later.
    const std::string orig = dir.File("orig.ini");
    WriteAll(ini, Fixture(bindings, [](const Binding& b) { return b.stored; }));
    WriteAll(orig, ReadAll(ini));
    TForm1 form(ini);
    ShowActive(form);
    for (const Binding& b : bindings) {
        QWidget* w = form.findChild<QWidget*>(QString::fromStdString(b.control));
        ASSERT_NE(w, nullptr) << b.control;
        if (b.kind == Kind::Bool) ClickCheck(form, static_cast<QCheckBox*>(w));
        else if (b.kind == Kind::Index) ListDown(form, static_cast<QComboBox*>(w));
        else TypeInto(form, w, QString::fromStdString(b.input));
    }
    // A second pass after all the input, so an edit that disturbs an earlier control is caught as
    // well. It stops the test before Ok, which keeps a failed key press apart from a failed write.
    for (const Binding& b : bindings) ASSERT_EQ(Shown(form, b), b.written) << "typed into " << b.control;
    PressOk(form);
    EXPECT_FALSE(form.isVisible()) << "Ok closes the window";

    const IniView v = ReadIni(ini);
    // The keys whose old lines are allowed to vanish, in lower case because the fixture spells
    // some sections differently from the table.
    std::set<std::pair<std::string, std::string>> written;
    for (const Binding& b : bindings) {
        EXPECT_EQ(Value(v, b.section, b.key), b.written) << b.section << "/" << b.key;
        written.insert({Lower(b.section), Lower(b.key)});
    }
    // Keys of other sections and keys the tuner does not know are untouched.
    EXPECT_EQ(Value(v, "Hardware", "DaqType"), "3");
    EXPECT_EQ(Value(v, "Hardware", "CanType"), "2");
    EXPECT_EQ(Value(v, "Microstar naming", "Name0"), "first");
    EXPECT_EQ(Value(v, "General", "NotTunedHere"), "general value");
    // A changed value makes its old line disappear: DBAISize=1001 is lost because 2001 replaced
    // it, and that key is in the set. A lost comment or unknown key is not in it and fails the
    // test.
    for (const MissingLine& m : LostLines(orig, ini))
        EXPECT_TRUE(written.count({Lower(m.section), Lower(m.key)})) << "lost line: " << m.line;
    // Updated in place: still CRLF, no section added twice.
    EXPECT_EQ(ReadAll(ini).find("\n\n"), std::string::npos);
}

TEST_F(TunerFile, OkOnAFirstStartCreatesTheFileInWriteOrder)
{
    TForm1 form(ini);
    ShowActive(form);
    PressOk(form);
    ASSERT_TRUE(std::filesystem::exists(ini));
    const IniView v = ReadIni(ini);
    // Ok writes every setting, including those the user never touched, so a new file holds all the
    // defaults.
    for (const Binding& b : Bindings()) EXPECT_EQ(Value(v, b.section, b.key), b.def) << b.key;
    // With the delays left off, both keys are still written, with -1 as their value.
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleep"), "-1");
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleepOnRead"), "-1");
    EXPECT_EQ(Value(v, "ModulesGeneral", "UseAD10VforVYRP"), "0");
    EXPECT_EQ(Value(v, "General", "CharSetCode"), "1");
    EXPECT_EQ(v.count("hardware"), 0u) << "the hardware keys are written only on request";

    // Sections appear in the order Ok first writes into them.
    std::vector<std::string> sections;
    // Reads the raw text because IniView sorts its sections and lowers their names. Cutting at the
    // closing bracket also drops the carriage return that getline leaves on the line.
    std::istringstream in(ReadAll(ini));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[') sections.push_back(line.substr(1, line.find(']') - 1));
    // This is the order of writing in Ok and not that of the table. The comparison respects case,
    // so it also fixes the spelling of a new section; moving a write in Ok can change this list.
    const std::vector<std::string> expected = {
        "General", "Memory", "Spectrum", "ModulesGeneral", "Video", "GPS", "QWL", "Math", "ScopeTrig",
        "FFTHistory", "RtDaq", "Tarvo", "Storing", "FormSize", "AO", "KVDaq", "Can", "Trigger", "NET"};
    EXPECT_EQ(sections, expected);
}

TEST_F(TunerFile, CancelAndClosingWriteNothing)
{
    const auto bindings = Bindings();
    WriteAll(ini, Fixture(bindings, [](const Binding& b) { return b.stored; }));
    const std::string before = ReadAll(ini);
    // Each way of leaving gets a fresh window on the same file. The first pass must leave the file
    // unchanged for the second to start from the stored values.
    for (bool byFrame : {false, true}) {
        TForm1 form(ini);
        ShowActive(form);
        // One change of each sort: a typed size, a ticked setting, the hardware reset and a button
        // that acts at once. None may reach the file before Ok.
        TypeInto(form, form.DBAIEdit, "999");
        ClickCheck(form, form.VoiceEventsCheckBox);
        ClickCheck(form, form.ADNilCheck);
        ClickButton(form, form.HighSpeedAD_MemoryFitButton);
        if (byFrame) form.close();
        else PressCancel(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ReadAll(ini), before) << (byFrame ? "closed by frame" : "Cancel");
    }
}

TEST_F(TunerFile, HardwareResetWritesTheNineKeysAsZero)
{
    // Two of the nine keys exist with nonzero values and the other seven are absent, so the test
    // covers both overwriting and adding. Other=7 shows that the section is not simply cleared.
    WriteAll(ini, "[Hardware]\r\nDaqType=3\r\nCamType=1\r\nOther=7\r\n[General]\r\nEnableVoice=1\r\n");
    TForm1 form(ini);
    ShowActive(form);
    ClickCheck(form, form.ADNilCheck);
    PressOk(form);
    const IniView v = ReadIni(ini);
    for (const char* k : {"DaqType", "CanType", "GPSType", "CamType", "TimingType", "AdditionalChannels", "UseVYRP",
                          "UseVYRN", "UseRMX"})
        EXPECT_EQ(Value(v, "Hardware", k), "0") << k;
    EXPECT_EQ(Value(v, "Hardware", "Other"), "7");
    EXPECT_EQ(Value(v, "General", "EnableVoice"), "1");
    EXPECT_EQ(Value(v, "NET", "CommandTimeout"), "10") << "the other keys as usual";
}

TEST_F(TunerFile, AFailedWriteStopsOkWithTheMessageAndKeepsTheWindow)
{
    // The parent folder does not exist, so the file cannot be created.
    const std::string bad = dir.File("no such folder/Setup6.ini");
    TForm1 form(bad);
    std::vector<std::string> shown;
    // Set before the window is shown, so the message lands in the list where the test can count
    // it.
    form.ShowError = [&](const std::string& m) { shown.push_back(m); };
    ShowActive(form);
    PressOk(form);
    // Exactly one message, although Ok has many keys to write: it gives up at the first failure,
    // and loading from the missing path reports nothing. The assertion also guards the access to
    // shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Unable to write to " + bad);
    EXPECT_TRUE(form.isVisible());
    // A failed write must not create the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.File("no such folder")));
}

} // namespace
} // namespace kv::marlowin::test
