// The window's rules: defaults that depend on other keys, limits, lists, the
// enable and exclusion rules, the preset buttons, the reload on activation
// and the keyboard.
#include "TunerTestUtil.h"

#include "tuners/marlowin/TunerRules.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>

namespace kv::marlowin::test {
namespace {

// Each test gets its own scratch directory, one ini path inside it and a window built on that
// path. A typical test writes the file, lets the window load it, works the controls, presses Ok
// and reads the file back from disk, so loading and saving are both checked from the outside.
class TunerRulesTest : public ::testing::Test {
protected:
    // Qt allows no widget before the application object exists. The members are built before SetUp
    // runs, which is why the window is held by pointer and made later in Open.
    void SetUp() override { EnsureApp(); }
    // Writes the file, shows the window (which loads it).
    void Open(const std::string& content)
    {
        WriteAll(ini, content);
        // A test may call Open many times. The assignment destroys the former window once the new
        // one is built, so control pointers taken before this call must not be used after it.
        form = std::make_unique<TForm1>(ini);
        ShowActive(*form);
    }
    // The value comes from a fresh read of the file, not from the control, so it proves what Ok
    // stored. Ok is pressed on each call; to check several keys, press it once and keep one
    // ReadIni result.
    std::string OkAndRead(const std::string& section, const std::string& key)
    {
        PressOk(*form);
        return Value(ReadIni(ini), section, key);
    }
    // The order of these members matters: ini is computed from dir, so dir has to be built first.
    // Destruction runs backwards, so the window goes before the directory it works on.
    ScratchDir dir;
    std::string ini = dir.File("Setup6.ini");
    std::unique_ptr<TForm1> form;
};

TEST_F(TunerRulesTest, SampleRateDefaultFollowsTheCardFamily)
{
    // Types 0, 1, 4 and 7 give 5000, types 2, 3, 5 and 8 give 10000, and the other numbers here
    // give 1000. A missing key and an unreadable one both show 5000 like type 0, while -1 is a
    // readable number and therefore gives 1000.
    const std::pair<const char*, const char*> cases[] = {
        {"", "5000"},          {"DaqType=0", "5000"},  {"DaqType=1", "5000"},  {"DaqType=4", "5000"},
        {"DaqType=7", "5000"}, {"DaqType=2", "10000"}, {"DaqType=3", "10000"}, {"DaqType=5", "10000"},
        {"DaqType=8", "10000"}, {"DaqType=6", "1000"}, {"DaqType=9", "1000"},  {"DaqType=-1", "1000"},
        {"DaqType=abc", "5000"},
    };
    for (const auto& [line, shown] : cases) {
        // The section is written in lower case here and with a capital below. It has to be found
        // in this spelling, because a section that is not found would leave DaqType=2 at 5000
        // instead of 10000.
        Open(std::string("[hardware]\n") + line + "\n");
        EXPECT_EQ(form->SetupSampleRateEdit->text().toStdString(), shown) << line;
    }
    // A stored rate wins over the family default.
    Open("[Hardware]\nDaqType=3\n[General]\nSetupSampleRate=123\n");
    EXPECT_EQ(form->SetupSampleRateEdit->text().toStdString(), "123");
}

TEST_F(TunerRulesTest, StoredValuesArePulledIntoTheControlsLimits)
{
    struct Case {
        const char *section, *key, *stored, *control, *shown;
    };
    // Each row stores a number outside its control's range and names the limit it must land on.
    // ScanTimeOut has a row for both ends: 5 rises to 20 and 900 falls to 500. MasterCardID=-3
    // shows that a negative number is read as a number and then raised to 0.
    const Case cases[] = {
        {"ModulesGeneral", "ScanTimeOut", "5", "ModuleScanTimeoutSpinEdit", "20"},
        {"ModulesGeneral", "ScanTimeOut", "900", "ModuleScanTimeoutSpinEdit", "500"},
        {"ModulesGeneral", "ScanDelayAfterRead", "300", "ModuleScanDelayAfterReadSpinEdit", "100"},
        {"Video", "Memory", "5", "VideoMemEdit", "10"},
        {"Video", "Memory", "1000", "VideoMemEdit", "300"},
        {"Tarvo", "BufSizeTimeMs", "50", "TarvoBuffTimeSpinEdit", "1000"},
        {"RtDaq", "OutCanTrgOnCardNr", "9", "TarvoClockOutCardNrSpinEdit", "7"},
        {"KVDaq", "MasterCardID", "-3", "KVSpinEdit", "0"},
        {"AO", "FillPercentBuf", "0", "FillBufEdit", "10"},
        {"NET", "ConnectTimeout", "61", "ConnectTimeoutEdit", "60"},
        {"NET", "CommandTimeout", "1", "CommandTimeoutEdit", "2"},
    };
    for (const Case& c : cases) {
        Open(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
        // The table holds control names rather than pointers because every round builds a new
        // window, and a pointer into the previous one would be dead by now.
        auto* s = Find<TSpinEdit>(*form, c.control);
        EXPECT_EQ(s->text().toStdString(), c.shown) << c.key << "=" << c.stored;
        // Ok writes the pulled value.
        EXPECT_EQ(OkAndRead(c.section, c.key), c.shown) << c.key;
    }
}

TEST_F(TunerRulesTest, CpuLimitIsPulledIntoSeventyToHundred)
{
    Open("[General]\nDefaultCpuLimit=150\n");
    EXPECT_EQ(form->CpuLimitComboBox->currentText().toStdString(), "100");
    Open("[General]\nDefaultCpuLimit=10\n");
    EXPECT_EQ(form->CpuLimitComboBox->currentText().toStdString(), "70");
    // Text that is no number counts as the lower limit, 70. A leading $ marks a hexadecimal
    // number: $50 is 5 * 16 = 80, which lies in the range and is written as decimal 80, whereas a
    // plain 50 is raised to 70.
    const std::pair<const char*, const char*> typed[] = {
        {"50", "70"}, {"abc", "70"}, {"", "70"}, {"95", "95"}, {"200", "100"}, {"$50", "80"}};
    for (const auto& [text, written] : typed) {
        // The stored 90 is not among the expected results, so a key that Ok failed to write would
        // show up in every row.
        Open("[General]\nDefaultCpuLimit=90\n");
        TypeInto(*form, form->CpuLimitComboBox, text);
        EXPECT_EQ(OkAndRead("General", "DefaultCpuLimit"), written) << "typed " << text;
    }
    // A choice from the list counts as well.
    Open("");
    ListDown(*form, form->CpuLimitComboBox);
    EXPECT_EQ(OkAndRead("General", "DefaultCpuLimit"), "80");
}

TEST_F(TunerRulesTest, BadNumbersSkipTheirKeyOrWriteTheFallback)
{
    // The stored numbers differ from what Ok writes for an absent key or as a fallback. That makes
    // it possible to tell a skipped key, which keeps its stored number, from one that was
    // overwritten.
    const std::string file = "[Memory]\nDBAISize=1234\n[General]\nAcquisitionRate=40\nSetupSampleRate=800\n"
                             "[Storing]\nDiskSpaceLeft=10\n[Can]\nBaudRate_CAN3=125000\n"
                             "[ModulesGeneral]\nAAFRangeCode=2\n";
    Open(file);
    TypeInto(*form, form->DBAIEdit, "fast");
    TypeInto(*form, form->AcquisitionRateEdit, "fast");
    // A number followed by a letter is unreadable as a whole. It must not be taken as 12, and the
    // stored 800 has to survive.
    TypeInto(*form, form->SetupSampleRateEdit, "12a");
    TypeInto(*form, form->DiskSpaceCombo, "lots");
    TypeInto(*form, form->BaudRateComboBox[3], "1M");
    TypeInto(*form, form->AAFRangeCodeEdit, "x");
    TypeInto(*form, form->AAFNameEdit[2], "new name");
    TypeInto(*form, form->NBAIEdit, "$10");
    PressOk(*form);
    const IniView v = ReadIni(ini);
    EXPECT_EQ(Value(v, "Memory", "DBAISize"), "1234");
    // This key is the exception: unreadable text replaces the stored 40 with the fixed fallback
    // 33, while the other bad numbers leave their keys alone.
    EXPECT_EQ(Value(v, "General", "AcquisitionRate"), "33");
    EXPECT_EQ(Value(v, "General", "SetupSampleRate"), "800");
    EXPECT_EQ(Value(v, "Storing", "DiskSpaceLeft"), "10");
    EXPECT_EQ(Value(v, "Can", "BaudRate_CAN3"), "125000");
    EXPECT_EQ(Value(v, "ModulesGeneral", "AAFRangeCode"), "2");
    // The rest is written as usual, numbers in decimal.
    EXPECT_EQ(Value(v, "ModulesGeneral", "AAFRange2"), "new name");
    // $10 is hexadecimal, so 16 is written. The two keys checked after it are absent from the file
    // and were not touched in the window; Ok still adds them with their defaults.
    EXPECT_EQ(Value(v, "Memory", "NBAISize"), "16");
    EXPECT_EQ(Value(v, "Memory", "DBDISize"), "200000");
    EXPECT_EQ(Value(v, "Can", "BaudRate_CAN4"), "500000");
}

TEST_F(TunerRulesTest, ListPositionsTheListDoesNotHaveShowNoSelection)
{
    // Each number lies outside its list, with ThreadCount below the first position and the others
    // beyond the last one.
    Open("[General]\nThreadPriority=7\n[Math]\nThreadCount=-2\n[RtDaq]\nOutCanTrgOnPinNr=3\n"
         "[Spectrum]\nExtRange=5\nM2iExtRange=2\n");
    for (QComboBox* c : {form->ThreadPriorityComboBox, form->CPUCoresComboBox, form->TarvoClockOutPinComboBox,
                         form->SpectrumExtClockComboBox, form->SpectrumM2iExtClockComboBox})
        EXPECT_EQ(c->currentIndex(), -1) << c->objectName().toStdString();
    PressOk(*form);
    const IniView v = ReadIni(ini);
    // No selection is index -1 in Qt, and that index is what gets written. Opening such a file and
    // pressing Ok therefore replaces the stored 7 with -1, even though the user changed nothing.
    EXPECT_EQ(Value(v, "General", "ThreadPriority"), "-1");
    EXPECT_EQ(Value(v, "Math", "ThreadCount"), "-1");
    EXPECT_EQ(Value(v, "RtDaq", "OutCanTrgOnPinNr"), "-1");
    EXPECT_EQ(Value(v, "Spectrum", "ExtRange"), "-1");
    EXPECT_EQ(Value(v, "Spectrum", "M2iExtRange"), "-1");
}

TEST_F(TunerRulesTest, CharacterSetMapsPositionsToWindowsCodes)
{
    // The pairs run from stored code to list position. The codes have gaps and do not follow the
    // order of the list, so position and code must go through the mapping in both directions: 134
    // shows entry 5, and entry 5 writes 134 again.
    const std::pair<int, int> codes[] = {{1, 0}, {255, 1}, {128, 2}, {129, 3}, {130, 4}, {134, 5}, {136, 6}};
    for (const auto& [code, entry] : codes) {
        Open("[General]\nCharSetCode=" + std::to_string(code) + "\n");
        EXPECT_EQ(form->CharacterSetComboBox->currentIndex(), entry) << code;
        EXPECT_EQ(OkAndRead("General", "CharSetCode"), std::to_string(code));
    }
    // A code without an entry falls back to the first one. The 77 is not kept: Ok writes 1, the
    // code of entry 0.
    Open("[General]\nCharSetCode=77\n");
    EXPECT_EQ(form->CharacterSetComboBox->currentIndex(), 0);
    EXPECT_EQ(OkAndRead("General", "CharSetCode"), "1");
    // Chosen by keyboard: the second entry is the OEM set.
    Open("");
    ListDown(*form, form->CharacterSetComboBox);
    EXPECT_EQ(OkAndRead("General", "CharSetCode"), "255");
    // The positions run from 0 to 6. Both -1, which a list reports when nothing is selected, and
    // 7, one past the end, must give the code of the first entry.
    EXPECT_EQ(CharSetCodeOfEntry(-1), 1);
    EXPECT_EQ(CharSetCodeOfEntry(7), 1);
}

TEST_F(TunerRulesTest, DelayBoxesTickFromTheStoredDelayAndGuardTheirFields)
{
    // A stored delay that is not negative ticks the box and enables the field. The number is still
    // pulled into the field's range, so 250 shows as 100 and is written as 100.
    Open("[ModulesGeneral]\nRmxSleep=250\nRmxSleepOnRead=7\n");
    EXPECT_TRUE(form->EnableDelayCB->isChecked());
    EXPECT_TRUE(form->DelayEdit->isEnabled());
    EXPECT_EQ(form->DelayEdit->text().toStdString(), "100");
    EXPECT_TRUE(form->RS232ReadDelayCheckBox->isChecked());
    EXPECT_EQ(form->RS232ReadDelaySpinEdit->text().toStdString(), "7");
    PressOk(*form);
    IniView v = ReadIni(ini);
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleep"), "100");
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleepOnRead"), "7");

    // Unticked by the user: Ok writes -1 whatever the field holds.
    Open("[ModulesGeneral]\nRmxSleep=30\nRmxSleepOnRead=0\n");
    EXPECT_EQ(form->RS232ReadDelaySpinEdit->text().toStdString(), "0");
    ClickCheck(*form, form->EnableDelayCB);
    EXPECT_FALSE(form->DelayEdit->isEnabled());
    ClickCheck(*form, form->RS232ReadDelayCheckBox);
    EXPECT_FALSE(form->RS232ReadDelaySpinEdit->isEnabled());
    PressOk(*form);
    v = ReadIni(ini);
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleep"), "-1");
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleepOnRead"), "-1");

    // Ticked by the user with an emptied field: the field counts as its minimum.
    Open("");
    // With an empty file both boxes start unticked, so this click ticks the box and opens the
    // field for typing.
    ClickCheck(*form, form->EnableDelayCB);
    ASSERT_TRUE(form->DelayEdit->isEnabled());
    TypeInto(*form, form->DelayEdit, "");
    ClickCheck(*form, form->RS232ReadDelayCheckBox);
    TypeInto(*form, form->RS232ReadDelaySpinEdit, "42");
    PressOk(*form);
    v = ReadIni(ini);
    // The emptied field gives its minimum, 0. It must not give -1, because that would store the
    // delay as off although the box is ticked.
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleep"), "0");
    EXPECT_EQ(Value(v, "ModulesGeneral", "RmxSleepOnRead"), "42");
}

TEST_F(TunerRulesTest, AnOffDelayLeavesTheFieldAsItWasOnReload)
{
    Open("[ModulesGeneral]\nRmxSleep=30\n");
    EXPECT_EQ(form->DelayEdit->text().toStdString(), "30");
    // The file has to differ from the one that was loaded, otherwise the activation below would
    // not read it again.
    WriteAll(ini, "[ModulesGeneral]\nRmxSleep=-1\n");
    form->FormActivate();
    EXPECT_FALSE(form->EnableDelayCB->isChecked());
    EXPECT_FALSE(form->DelayEdit->isEnabled());
    // -1 only says that the delay is off and is no number for the field. The 30 stays, so ticking
    // the box again offers the former delay.
    EXPECT_EQ(form->DelayEdit->text().toStdString(), "30");
}

TEST_F(TunerRulesTest, EnableRulesFollowTheirBoxes)
{
    Open("");
    // Boxes that share the delay handler change nothing else.
    ClickCheck(*form, form->UseAlterDaqFiltersCheckBox);
    // Neither click may enable the delay field. The clicks further down repeat the check the other
    // way round: with the delay on, another box must not disable the field.
    ClickCheck(*form, form->QWLEnableCheckBox);
    EXPECT_FALSE(form->DelayEdit->isEnabled());
    ClickCheck(*form, form->EnableDelayCB);
    EXPECT_TRUE(form->DelayEdit->isEnabled());
    ClickCheck(*form, form->UseAlterDaqFiltersCheckBox);
    EXPECT_TRUE(form->DelayEdit->isEnabled());

    ClickCheck(*form, form->KVCheckBox);
    EXPECT_TRUE(form->KVSpinEdit->isEnabled());
    EXPECT_TRUE(form->KVLabel->isEnabled());
    ClickCheck(*form, form->KVCheckBox);
    EXPECT_FALSE(form->KVSpinEdit->isEnabled());
    EXPECT_FALSE(form->KVLabel->isEnabled());

    // The rule also has to hold on loading. Here no click happens, and the stored 1 alone must
    // enable the field.
    Open("[KVDaq]\nMultiCardSupport=1\nMasterCardID=3\n");
    EXPECT_TRUE(form->KVSpinEdit->isEnabled());
    EXPECT_EQ(form->KVSpinEdit->text().toStdString(), "3");
}

TEST_F(TunerRulesTest, TheTenVoltBoxesExcludeEachOther)
{
    // The file may hold both boxes as ticked, a state the window never shows. On loading,
    // UseAD10VforVYRP wins and the other box is unticked.
    Open("[ModulesGeneral]\nUseVYRP10VOut=1\nUseAD10VforVYRP=1\n");
    EXPECT_FALSE(form->UseVYRP10VOutCheckBox->isChecked());
    EXPECT_TRUE(form->UseAD10VforVYRPCheckBox->isChecked());
    ClickCheck(*form, form->UseVYRP10VOutCheckBox);
    EXPECT_TRUE(form->UseVYRP10VOutCheckBox->isChecked());
    EXPECT_FALSE(form->UseAD10VforVYRPCheckBox->isChecked());
    ClickCheck(*form, form->UseAD10VforVYRPCheckBox);
    EXPECT_FALSE(form->UseVYRP10VOutCheckBox->isChecked());
    EXPECT_TRUE(form->UseAD10VforVYRPCheckBox->isChecked());
    PressOk(*form);
    const IniView v = ReadIni(ini);
    // The file asked for both. After Ok it holds one of them, so the contradiction is gone from
    // the file as well.
    EXPECT_EQ(Value(v, "ModulesGeneral", "UseVYRP10VOut"), "0");
    EXPECT_EQ(Value(v, "ModulesGeneral", "UseAD10VforVYRP"), "1");
}

TEST_F(TunerRulesTest, MemoryPresetsFillTheFieldsOnly)
{
    std::string file = "[Memory]\n";
    const char* const fields[] = {"DBAISize", "DBDISize", "DBRmxSize", "DBCntSize", "DBCanSize", "DBGPSSize",
                                  "DBMathSize", "DBPowerSize", "DBNETSize", "NBAISize", "NBDISize", "NBRmxSize",
                                  "NBCntSize", "NBCanSize", "NBGPSSize", "NBMathSize", "NBPowerSize", "NBNETSize",
                                  "IBSize", "RBSize"};
    // No preset uses 7, so a field that still shows 7 was not touched. The video memory starts at
    // 200 instead, because its range begins at 10 and a stored 7 would show as 10.
    for (const char* k : fields) file += std::string(k) + "=7\n";
    file += "[Video]\nMemory=200\n[ScopeTrig]\nMemorySize=7\nMaxPicSize=7\n[FFTHistory]\nMemorySize=7\n";
    Open(file);
    const std::string before = ReadAll(ini);

    ClickButton(*form, form->HighSpeedAD_MemoryFitButton);
    // The rows that expect 7 are as important as the others: they prove that this preset leaves
    // those fields alone.
    const std::pair<QLineEdit*, const char*> fast[] = {
        {form->DBAIEdit, "2000000"}, {form->DBDIEdit, "1000000"}, {form->DBCntEdit, "4000000"},
        {form->DBMathEdit, "8000000"}, {form->DBRmxEdit, "7"}, {form->NBAIEdit, "7"}, {form->IBEdit, "7"}};
    for (const auto& [e, text] : fast) EXPECT_EQ(e->text().toStdString(), text) << e->objectName().toStdString();

    // The presets add up. This one sets its own fields, and the 2000000 from the previous button
    // must still be there.
    ClickButton(*form, form->Power_MemoryFitButton);
    EXPECT_EQ(form->IBEdit->text().toStdString(), "2000");
    EXPECT_EQ(form->RBEdit->text().toStdString(), "2000");
    EXPECT_EQ(form->DBAIEdit->text().toStdString(), "2000000");
    EXPECT_EQ(ReadAll(ini), before) << "nothing is written until Ok";

    ClickButton(*form, form->MemoryResetButton);
    const std::pair<QLineEdit*, const char*> reset[] = {
        {form->DBAIEdit, "400000"}, {form->DBDIEdit, "200000"}, {form->DBRmxEdit, "10000"},
        {form->DBCntEdit, "400000"}, {form->DBCanEdit, "300000"}, {form->DBGPSEdit, "100000"},
        {form->DBMathEdit, "800000"}, {form->DBPowerEdit, "10000"}, {form->DBNETEdit, "400000"},
        {form->NBAIEdit, "200000"}, {form->NBDIEdit, "100000"}, {form->NBRMXEdit, "5000"},
        {form->NBCntEdit, "200000"}, {form->NBCanEdit, "150000"}, {form->NBGPSEdit, "50000"},
        {form->NBMathEdit, "400000"}, {form->NBPowerEdit, "2000"}, {form->NBNETEdit, "200000"},
        {form->IBEdit, "20000"}, {form->RBEdit, "20000"}, {form->ScopeBufSizeEdit, "100000"},
        {form->ScopeMaxPicEdit, "20000"}, {form->FFTHistorySize, "500000"}};
    for (const auto& [e, text] : reset) EXPECT_EQ(e->text().toStdString(), text) << e->objectName().toStdString();
    // This is a spin field and not a QLineEdit, so it cannot stand in the table above and is
    // checked by itself.
    EXPECT_EQ(form->VideoMemEdit->text().toStdString(), "64");

    PressCancel(*form);
    EXPECT_EQ(ReadAll(ini), before);
}

// Activates another window, then the tuner again.
void SwitchAwayAndBack(TForm1& form)
{
    // This window lives only inside the helper. It is destroyed on return, after the tuner has
    // become active again.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    // Activation arrives later through the window system. Without the wait the tuner might never
    // lose it, and the test would pass without a switch. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

TEST_F(TunerRulesTest, AnActivationReloadsOnlyWhenTheFileChanged)
{
    Open("[General]\nEnableVoice=1\n[Memory]\nIBSize=555\n");
    ClickCheck(*form, form->ADNilCheck);
    ClickCheck(*form, form->VoiceEventsCheckBox);
    TypeInto(*form, form->IBEdit, "999");
    const int page = form->PageControl1->currentIndex();
    // The first page must not be the current one. Otherwise the later checks, that the page stays
    // and that a reload returns to page 0, would prove nothing.
    ASSERT_NE(page, 0);

    // The file as it was loaded: the edits and the page stay, also after a
    // failed Ok (its error box is a window of its own) and a second switch.
    SwitchAwayAndBack(*form);
    EXPECT_FALSE(form->VoiceEventsCheckBox->isChecked());
    EXPECT_EQ(form->IBEdit->text().toStdString(), "999");
    EXPECT_EQ(form->PageControl1->currentIndex(), page);
    const std::string blocked = dir.File("blocked");
    // A directory at the ini path cannot be opened as a file for writing, so Ok is certain to
    // fail.
    std::filesystem::create_directory(blocked);
    TForm1 failing(blocked);
    // The empty handler takes the place of the error box, which would wait for a click. The switch
    // below then takes the activation away and gives it back, as the box would.
    failing.ShowError = [](const std::string&) {};
    ShowActive(failing);
    TypeInto(failing, failing.IBEdit, "777");
    PressOk(failing);
    SwitchAwayAndBack(failing);
    EXPECT_EQ(failing.IBEdit->text().toStdString(), "777");
    failing.close();

    // Changed on disk by someone else: the next activation loads it anew and
    // shows the first page.
    WriteAll(ini, "[General]\nEnableVoice=1\n[Memory]\nIBSize=556\n");
    SwitchAwayAndBack(*form);
    EXPECT_TRUE(form->VoiceEventsCheckBox->isChecked());
    EXPECT_EQ(form->IBEdit->text().toStdString(), "556");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    // The hardware reset box is never loaded: it keeps its state.
    EXPECT_TRUE(form->ADNilCheck->isChecked());
    EXPECT_EQ(form->VoiceEventsCheckBox->toolTipDuration(), 5000);
}

TEST_F(TunerRulesTest, AListsPopupIsNoActivationThatReloads)
{
    Open("");
    // This edit is the probe: a reload would replace the 77 with the default.
    TypeInto(*form, form->AcquisitionRateEdit, "77");
    ShowPageOf(*form, form->ThreadPriorityComboBox);
    form->ThreadPriorityComboBox->showPopup();
    QAbstractItemView* view = form->ThreadPriorityComboBox->view();
    // The list opens in a window of its own. The keys go to its view, not to the box, and have to
    // wait until that window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    // Closing the list hands the activation back to the tuner. The short wait lets those events
    // arrive, so that a wrong reload would happen before the checks.
    QTest::qWait(20);
    EXPECT_EQ(form->ThreadPriorityComboBox->currentIndex(), 1);
    EXPECT_EQ(form->AcquisitionRateEdit->text().toStdString(), "77");
    EXPECT_EQ(OkAndRead("General", "ThreadPriority"), "1");
}

TEST(TunerRulesPath, TheFileLiesInTheProgramFolder)
{
    // With or without a closing slash the folder gives the same path, and no double slash appears.
    EXPECT_EQ(IniPathIn("/opt/marlowin"), "/opt/marlowin/Setup6.ini");
    EXPECT_EQ(IniPathIn("/opt/marlowin/"), "/opt/marlowin/Setup6.ini");
}

TEST_F(TunerRulesTest, SpinFieldsReadTheirTextForgivingly)
{
    // The range is 20 to 500 with a step of 10. The field stands alone here, outside any window.
    TSpinEdit s(20, 500, 10);
    s.setValue(60);
    EXPECT_EQ(s.Value(), 60);
    // Setting the text of the inner editor skips the keyboard path, so Value() meets raw text.
    // Empty text cannot be read and a 7 lies below the range; both must come back as 20.
    s.findChild<QLineEdit*>()->setText("");
    EXPECT_EQ(s.Value(), 20) << "an unreadable text counts as the minimum";
    s.findChild<QLineEdit*>()->setText("7");
    EXPECT_EQ(s.Value(), 20);
    s.SetValue(9999);
    EXPECT_EQ(s.Value(), 500);
    EXPECT_EQ(s.singleStep(), 10);
}

TEST_F(TunerRulesTest, CaptionsAndHints)
{
    Open("");
    EXPECT_EQ(form->windowTitle().toStdString(), "Marlowin tuner utility V6.6");
    const char* const pages[] = {"Add-on options", "Memory management", "Tarvo", "Spectrum", "KV", "Modules",
                                 "GPS", "CAN", "Storing", "AO", "Visuals", "NET"};
    // The count is asserted before the loop, so that the loop asks for existing tabs only.
    ASSERT_EQ(form->PageControl1->count(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(form->PageControl1->tabText(i).toStdString(), pages[i]);
    EXPECT_EQ(form->Button1->text().toStdString(), "Ok");
    EXPECT_EQ(form->Button2->text().toStdString(), "Cancel");

    const std::pair<QAbstractButton*, const char*> captions[] = {
        {form->ADNilCheck, "Set Hardware to \"No hardware\""},
        {form->MemoryResetButton, "Reset to default memory settings"},
        {form->HighSpeedAD_MemoryFitButton, "Set best for AD cards >= 200kHz"},
        {form->Power_MemoryFitButton, "Set best for Option POWER"},
        {form->SpectrumM2iEnableCheckBox[5], "enable Board 5"},
        {form->UseVYRP10VOutCheckBox,
         "VYRPs output 10V not standard 5V, so AD-Card will be set to 10V input range."},
        {form->KVCheckBox, "Allow multiple cards with external clocking connection"},
    };
    for (const auto& [b, text] : captions) EXPECT_EQ(b->text().toStdString(), text);

    std::vector<std::string> titles;
    for (QGroupBox* g : form->findChildren<QGroupBox*>()) titles.push_back(g->title().toStdString());
    // The titles are compared as set. In Qt a doubled ampersand displays as a single one, and the
    // blanks around the baud rate title belong to its text.
    for (const char* t : {"Triggers && alarms", " CAN default baud rates ", "Delay next RMX Read",
                          "ClockOut options for Tarvo K24E (only driver versions < 3.0)", "Note about board order with M2i series"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), t), titles.end()) << t;

    std::vector<std::string> labels;
    for (QLabel* l : form->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    for (const char* t : {"!          WARNING          !", "Changes can cause software malfunction.",
                          "Fill samples when  buffer is", "% full.", "Log file VQNMEAlog.txt is located in Marlowin directory",
                          "Warning : Ext. ClockOut0 on card nr = 0 only available, if no Video sync is used !"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), t), labels.end()) << t;
    EXPECT_EQ(form->findChildren<QLabel*>().size() > 0, true);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "!          WARNING          !"), 3)
        << "memory, Tarvo and Modules pages carry the warning";

    EXPECT_EQ(form->Power_MemoryFitButton->toolTip().toStdString(),
              "This will optimize Marlowin memory settings\nto work best with the option POWER");
    const std::string fastHint = form->HighSpeedAD_MemoryFitButton->toolTip().toStdString();
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the hint begins with this text.
    EXPECT_EQ(fastHint.rfind("This will optimize Marlowin memory settings to work best with AD cards\n"
                             "that have SampleRates >= 200 kHz per channel.\n\nTarvo-Series:\n", 0),
              0u);
    EXPECT_NE(fastHint.find("\n\nSpectrum-Series:\nMi, M2i"), std::string::npos);
    EXPECT_EQ(form->DebugRS232CheckBox->toolTip().toStdString(),
              "this will log to the file \"RS232Log.txt\" in the Marlowin root-directory !");
    EXPECT_EQ(form->UseAD10VforVYRPCheckBox->toolTip().toStdString(),
              "if possible Marlowin will try to set AD-Card Range to 10V.");

    ASSERT_EQ(form->BaudRateComboBox[7]->count(), 25);
    EXPECT_EQ(form->BaudRateComboBox[7]->itemText(0).toStdString(), "1000000");
    EXPECT_EQ(form->BaudRateComboBox[7]->itemText(22).toStdString(), "7813");
    EXPECT_EQ(form->CharacterSetComboBox->itemText(6).toStdString(),
              "Traditional Chinese+Taiwanese character set  (CHINESEBIG5)");
}

TEST_F(TunerRulesTest, EveryPageRendersAndItsTabCanBeClicked)
{
    Open("");
    // When this variable names a folder, every page is saved there as a picture. Without it the
    // test only checks and writes no pictures.
    const char* shots = std::getenv("KV_PNG_DIR");
    TPageControl* pc = form->PageControl1;
    EXPECT_GT(pc->rowCount(), 1) << "twelve tabs need several rows";
    for (int i = 0; i < pc->count(); ++i) {
        // The tab's place is asked for anew in each round, because selecting a tab moves its row
        // to the bottom. With three rows of 20 pixels, the selected tab then ends at pixel 3 * 20
        // - 1 = 59.
        QTest::mouseClick(pc, Qt::LeftButton, {}, pc->tabRect(i).center());
        ASSERT_EQ(pc->currentIndex(), i);
        // The selected tab's row lies next to the pages.
        EXPECT_EQ(pc->tabRect(i).bottom(), (pc->rowCount()) * pc->tabRect(i).height() - 1);
        const QImage img = form->grab().toImage();
        ASSERT_FALSE(img.isNull());
        // Every control of the page fits inside the window.
        for (QWidget* w : pc->page(i)->findChildren<QWidget*>())
            if (w->isVisible()) {
                // Positions are relative to the parent widget, so they are converted to window
                // coordinates before the comparison.
                EXPECT_TRUE(form->rect().contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())))
                    << w->objectName().toStdString() << " on " << pc->tabText(i).toStdString();
            }
        if (shots) img.save(QString("%1/marlowin_page%2.png").arg(shots).arg(i, 2, 10, QChar('0')));
    }
}

TEST_F(TunerRulesTest, PagesChangeFromTheKeyboard)
{
    Open("");
    TPageControl* pc = form->PageControl1;
    form->SetupSampleRateEdit->setFocus();
    ASSERT_TRUE(form->SetupSampleRateEdit->hasFocus());
    // From a control of the page: Ctrl+Tab and Ctrl+PageDown on, their
    // Shift and PageUp forms back, all around; the focus goes to the first
    // control of the new page.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int page;
        const char* focus;
    };
    // The steps build on each other and visit pages 1, 2, 1, 0, 11 and 0. The last two cross the
    // ends, from the first page back to the last and on to the first again. Inserting or
    // reordering a step changes the expected page of those after it.
    const Step steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1, "DBAIEdit"},
        {Qt::Key_PageDown, Qt::ControlModifier, 2, "UseTarvoClockOut2ForCANCheckBox"},
        {Qt::Key_PageUp, Qt::ControlModifier, 1, "DBAIEdit"},
        // X reports Ctrl+Shift+Tab as Backtab with both modifiers.
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0, "ADNilCheck"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 11, "ConnectTimeoutEdit"},
        {Qt::Key_Tab, Qt::ControlModifier, 0, "ADNilCheck"},
    };
    for (const Step& st : steps) {
        // The key goes to whatever holds the focus now, since the previous step moved it to
        // another page.
        QTest::keyClick(QApplication::focusWidget(), st.key, st.mods);
        EXPECT_EQ(pc->currentIndex(), st.page) << st.focus;
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), st.focus);
    }
    // Outside the page control (on Ok) the same keys change nothing.
    form->Button1->setFocus();
    ASSERT_TRUE(form->Button1->hasFocus());
    // The walk above ended on page 0, so any key that still got through would be seen as a change
    // of page.
    for (const Step& st : steps) {
        QTest::keyClick(form->Button1, st.key, st.mods);
        EXPECT_EQ(pc->currentIndex(), 0) << st.focus;
        EXPECT_TRUE(form->Button1->hasFocus()) << st.focus;
    }

    // A click on a tab gives the row the focus; the arrows then walk it and
    // stop at its ends; Ctrl+Tab leaves the focus on the row.
    QTest::mouseClick(pc, Qt::LeftButton, {}, pc->tabRect(1).center());
    ASSERT_TRUE(pc->hasFocus());
    // The walk starts at page 1, the tab just clicked. The second Left at page 0 changes nothing:
    // unlike Ctrl+Tab, the arrows do not go round.
    const std::pair<Qt::Key, int> arrows[] = {{Qt::Key_Right, 2}, {Qt::Key_Down, 3}, {Qt::Key_Left, 2},
                                              {Qt::Key_Up, 1},    {Qt::Key_Left, 0}, {Qt::Key_Left, 0}};
    for (const auto& [key, page] : arrows) {
        QTest::keyClick(pc, key);
        EXPECT_EQ(pc->currentIndex(), page);
    }
    QTest::keyClick(pc, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pc->currentIndex(), 1);
    EXPECT_TRUE(pc->hasFocus());
    // The page is set directly to reach the other end of the row, where Right must stay on 11.
    pc->setCurrentIndex(11);
    QTest::keyClick(pc, Qt::Key_Right);
    EXPECT_EQ(pc->currentIndex(), 11);
}

TEST_F(TunerRulesTest, NumbersTypedBeyondASpinFieldsRangeAreWrittenAsTheNearestLimit)
{
    struct Case {
        const char *control, *typed, *section, *key, *written;
    };
    const Case cases[] = {
        {"DelayEdit", "250", "ModulesGeneral", "RmxSleep", "100"},
        {"ModuleScanDelayAfterReadSpinEdit", "250", "ModulesGeneral", "ScanDelayAfterRead", "100"},
        {"ConnectTimeoutEdit", "999", "NET", "ConnectTimeout", "60"},
        {"CommandTimeoutEdit", "1", "NET", "CommandTimeout", "2"},
        {"FillBufEdit", "5", "AO", "FillPercentBuf", "10"},
        {"TarvoBuffTimeSpinEdit", "20000", "Tarvo", "BufSizeTimeMs", "10000"},
        {"VideoMemEdit", "64", "Video", "Memory", "64"},
    };
    // Every case runs twice: once with Ok pressed while the typed text is still in the field, and
    // once after Tab has left the field. Both ways must write the same number.
    for (bool leaveField : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.control) + (leaveField ? " then Tab" : ""));
            // The stored delay ticks its box. Without it DelayEdit would be disabled and could not
            // be typed into.
            Open("[ModulesGeneral]\nRmxSleep=5\n");
            auto* spin = Find<TSpinEdit>(*form, c.control);
            TypeInto(*form, spin, c.typed);
            EXPECT_EQ(spin->text().toStdString(), c.typed) << "every keystroke is taken";
            if (leaveField) {
                QTest::keyClick(spin, Qt::Key_Tab);
                // Leaving the field corrects the text that is shown: 250 becomes 100 in DelayEdit.
                // The 64 lies inside its range and stays.
                EXPECT_EQ(spin->text().toStdString(), c.written);
            }
            EXPECT_EQ(OkAndRead(c.section, c.key), c.written);
        }
    }
}

TEST_F(TunerRulesTest, ReturnConfirmsAndEscapeCancelsWhereverTheFocusIs)
{
    // Return from a text field, a spin field, an editable list; the keypad's
    // Enter as well.
    struct Case {
        const char *control, *typed, *section, *key, *written;
        Qt::Key enter;
    };
    const Case cases[] = {
        {"IBEdit", "4321", "Memory", "IBSize", "4321", Qt::Key_Return},
        {"FillBufEdit", "250", "AO", "FillPercentBuf", "100", Qt::Key_Return},
        {"CpuLimitComboBox", "90", "General", "DefaultCpuLimit", "90", Qt::Key_Return},
        {"DiskSpaceCombo", "77", "Storing", "DiskSpaceLeft", "77", Qt::Key_Enter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Open("");
        QWidget* w = Find<QWidget>(*form, c.control);
        TypeInto(*form, w, c.typed);
        QTest::keyClick(QApplication::focusWidget(), c.enter,
                        c.enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(form->isVisible());
        // The file is read directly. OkAndRead would press Ok again and hide a Return key that
        // saved nothing.
        EXPECT_EQ(Value(ReadIni(ini), c.section, c.key), c.written);
    }

    // Escape in an open list closes the list alone; Escape then cancels, and
    // so does Return on the focused Cancel button: the file stays as it was.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Return on Cancel");
        Open("; notes\n[General]\nThreadPriority=1\n");
        const std::string before = ReadAll(ini);
        // An unsaved edit is needed here. If cancelling wrote the file after all, the comparison
        // of the whole text would show it.
        TypeInto(*form, form->IBEdit, "1");
        if (escape) {
            ShowPageOf(*form, form->ThreadPriorityComboBox);
            form->ThreadPriorityComboBox->showPopup();
            QAbstractItemView* view = form->ThreadPriorityComboBox->view();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
            QTest::keyClick(view, Qt::Key_Escape);
            QTest::qWait(20);
            EXPECT_TRUE(form->isVisible());
            // The second Escape goes to the control that has the focus after the list closed, and
            // this one must close the window.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            form->Button2->setFocus();
            QTest::keyClick(form->Button2, Qt::Key_Return);
        }
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(ReadAll(ini), before);
    }
}

TEST_F(TunerRulesTest, TheWindowFitsTheScreenAndPagesScrollInASmallerOne)
{
    Open("");
    // Every page whole on a 1366x768 screen, less a title bar and a panel.
    EXPECT_LE(form->sizeHint().width(), 1366);
    EXPECT_LE(form->sizeHint().height(), 768 - 48);
    // The size hint above is what the layout asks for. Here the actual size is held against the
    // screen the test runs on, which may be smaller.
    const QSize room = form->screen()->availableGeometry().size();
    EXPECT_LE(form->width(), room.width());
    EXPECT_LE(form->height(), room.height());

    // In a smaller window the tallest page scrolls, and a control reached by
    // Tab is scrolled into view.
    form->resize(form->width(), 360);
    ShowPageOf(*form, form->ModuleScanDelayAfterReadSpinEdit);
    // The new size has to pass through the layout before the scroll bar and the positions can be
    // trusted.
    QApplication::processEvents();
    QScrollArea* area = nullptr;
    // The scroll area is found by climbing from a control on the page through its parents, so the
    // test does not depend on how many containers lie between.
    for (QWidget* w = form->ModuleScanDelayAfterReadSpinEdit; w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    QWidget* last = form->UseAD10VforVYRPCheckBox;
    // A control counts as in view only when its whole rectangle, converted to viewport
    // coordinates, lies inside the viewport. A partly hidden one does not.
    const auto inView = [&](QWidget* w) {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
    };
    // The control must start out of sight, or the check after Tab would pass without any
    // scrolling.
    EXPECT_FALSE(inView(last));
    // The focus is put on the control just before the last one, so that a single Tab reaches it.
    form->UseVYRP10VOutCheckBox->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->UseVYRP10VOutCheckBox, Qt::Key_Tab);
    ASSERT_TRUE(last->hasFocus());
    EXPECT_TRUE(inView(last));
    if (const char* shots = std::getenv("KV_TUNER_SHOTS"))
        form->grab().save(QString("%1/marlowin_small_window.png").arg(shots));
}

} // namespace
} // namespace kv::marlowin::test
