// The settings and file-exists dialogs (their rules headless, then the
// widgets), and the recent files list.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Objects/DataUnit.h"
#include "RecallTestUtil.h"
#include "platform/IniFile.h"
#include "recall/FileExistsUnit.h"
#include "recall/MultiFileUnit.h"
#include "recall/RecentFiles.h"

using namespace kv;
using namespace rtest;

// ---- multi-file rules ------------------------------------------------------

TEST(MultiFileRules, AtLeastOnePartAndNeverTimeWithRunningNumber)
{
    // The clock is fixed at 14:05:09 on 17 December 2026, so the example names below can be
    // compared as whole strings.
    TMultiFileRules r;
    r.Work.Clock = [] { return EncodeDate(2026, 12, 17) + EncodeTime(14, 5, 9, 0); };
    r.Work.MultiFile = true;
    r.Init();   // defaults: running number only
    EXPECT_TRUE(r.AutoIncChecked);
    EXPECT_FALSE(r.DateChecked || r.TimeChecked);

    r.SetAutoInc(false);   // the only one: ticked again
    EXPECT_TRUE(r.AutoIncChecked);
    // The tick and the working copy are two separate states. A refused change has to leave both
    // on, or the dialog would show one thing and the name would be built from another.
    EXPECT_TRUE(r.Work.AutoInc);

    r.SetTime(true);       // time unticks the running number
    EXPECT_TRUE(r.TimeChecked);
    EXPECT_FALSE(r.AutoIncChecked);
    EXPECT_TRUE(r.Work.UseTime);
    EXPECT_FALSE(r.Work.AutoInc);
    // 14:05:09 becomes 140509, with no running number after it.
    EXPECT_EQ(r.Example, "DATA_140509.KVd");

    r.SetTime(false);      // the only one again
    EXPECT_TRUE(r.TimeChecked);

    // The date is ticked first so that a part remains once the running number has pushed the time
    // out and is itself unticked.
    r.SetDate(true);
    r.SetAutoInc(true);    // and the reverse
    EXPECT_FALSE(r.TimeChecked);
    EXPECT_FALSE(r.Work.UseTime);
    r.SetAutoInc(false);   // the date stays on: allowed
    EXPECT_FALSE(r.AutoIncChecked);
    EXPECT_EQ(r.Example, "DATA_17122026.KVd");
}

TEST(MultiFileRules, StoredTimeAndRunningNumberComeUpAsTimeOnly)
{
    TMultiFileRules r;
    r.Work.UseTime = true;
    r.Work.AutoInc = true;
    r.Init();
    EXPECT_TRUE(r.TimeChecked);
    EXPECT_FALSE(r.AutoIncChecked);
    // Both lookups give a position counted from zero, and a format that is not in the list gives
    // -1.
    EXPECT_EQ(TMultiFileRules::DateIndex("yyyy_mm_dd"), 3);
    EXPECT_EQ(TMultiFileRules::TimeIndex("nope"), -1);
}

// ---- file-exists rules -----------------------------------------------------

TEST(FileExistsRules, AnotherNameThatExistsBlocksOk)
{
    ScratchDir dir("exists");
    // Both files must really exist, because the rules look in the folder to decide whether a name
    // is taken.
    dir.Touch("Taken.KVd");
    dir.Touch("Run.KVd");
    std::string fileName = dir.File("Run.KVd");
    TFileExistsRules r;
    // The rules keep a pointer to the caller's string and write each accepted name back through
    // it, so fileName must outlive their use.
    r.FileName = &fileName;
    r.FormActivate();
    EXPECT_EQ(r.FileDir, dir.Str());
    EXPECT_EQ(r.NameText, "Run");
    EXPECT_TRUE(r.OkEnabled);   // overwrite chosen
    EXPECT_TRUE(r.AlwaysOverwriteEnabled);
    EXPECT_FALSE(r.NameEditEnabled);

    // The name is still "Run", the existing file itself, so switching away from overwriting blocks
    // OK until another name is typed.
    r.ChooseOverwrite(false);
    EXPECT_TRUE(r.NameRed);
    EXPECT_FALSE(r.OkEnabled);
    EXPECT_FALSE(r.AlwaysOverwriteEnabled);
    r.NameEdited("Taken");
    EXPECT_FALSE(r.OkEnabled);
    r.NameEdited("Fresh");
    EXPECT_TRUE(r.OkEnabled);
    EXPECT_EQ(fileName, dir.File("Fresh.KVd"));
    r.NameEdited("Taken");
    // Overwriting lifts the block even though "Taken" was the last name typed.
    r.ChooseOverwrite(true);
    EXPECT_TRUE(r.OkEnabled);

    // Only the last extension is replaced and a missing one is added: Other.dat gives Other.KVd,
    // NoExt gives NoExt.KVd, a.b.mat5 gives a.b.KVd. The checks after the loop depend on a.b.mat5
    // coming last.
    for (const char* chosen : {"Other.dat", "NoExt", "a.b.mat5"}) {
        r.SetNameChosen(dir.File(chosen));
        EXPECT_EQ(fileName.substr(fileName.size() - 4), ".KVd") << chosen;
    }
    EXPECT_EQ(fileName, dir.File("a.b.KVd"));
    EXPECT_EQ(r.NameText, "a.b");
}

// ---- recent files ----------------------------------------------------------

class RecentTest : public ::testing::Test {
protected:
    RecentTest() : dir("recent")
    {
        // The files are created because loading drops entries whose file is missing.
        for (const char* n : {"a.KVs", "b.KVs", "c.KVs", "d.KVs", "e.KVs"}) dir.Touch(n);
        r.IniFileName = dir.File("Setup.ini");
    }
    std::string F(const char* n) { return dir.File(n); }
    // Each call opens the settings file afresh, so it checks what was written there and not the
    // list in memory. The "?" default tells a missing key from an empty entry.
    std::string Stored(int i) { return TIniFile(r.IniFileName).ReadString("Recent file list", "File" + std::to_string(i), "?"); }
    ScratchDir dir;
    TRecentFiles r;
};

TEST_F(RecentTest, MoveToTopAndDropTheFourth)
{
    // Each addition goes to the top, so adding d first and a last leaves a, b, c, d.
    for (const char* n : {"d.KVs", "c.KVs", "b.KVs", "a.KVs"}) r.AddRecentFile(F(n));
    EXPECT_EQ(Stored(1), F("a.KVs"));
    EXPECT_EQ(Stored(4), F("d.KVs"));

    r.AddRecentFile(F("c.KVs"));   // third place to the top
    EXPECT_EQ(Stored(1), F("c.KVs"));
    EXPECT_EQ(Stored(2), F("a.KVs"));
    EXPECT_EQ(Stored(3), F("b.KVs"));
    EXPECT_EQ(Stored(4), F("d.KVs"));

    // The list c, a, b, d becomes e, c, a, b.
    r.AddRecentFile(F("e.KVs"));   // a fifth: the fourth falls out
    EXPECT_EQ(Stored(1), F("e.KVs"));
    EXPECT_EQ(Stored(4), F("b.KVs"));

    r.AddRecentFile(dir.File("E.KVs"));   // other case: a new entry
    EXPECT_EQ(Stored(1), dir.File("E.KVs"));
    EXPECT_EQ(Stored(2), F("e.KVs"));
}

TEST_F(RecentTest, MissingFilesDisappearAtLoading)
{
    TIniFile ini(r.IniFileName);
    ini.WriteString("Recent file list", "File1", F("a.KVs"));
    ini.WriteString("Recent file list", "File2", dir.File("gone.KVs"));
    ini.WriteString("Recent file list", "File3", "");
    ini.WriteString("Recent file list", "File4", F("b.KVs"));
    // The entries must be visible to the loader while ini is still in scope.
    r.LoadRecentList();
    EXPECT_EQ(r.Count, 2);
    // The gaps close up: File2 is gone and File3 is empty, so File4 moves to index 1.
    EXPECT_EQ(r.Files[0], F("a.KVs"));
    EXPECT_EQ(r.Files[1], F("b.KVs"));
    EXPECT_EQ(r.Files[2], "");
    r.UpdateRecentMenu();
    // The caption drops folder and extension. Qt makes the digit after the ampersand the menu
    // shortcut, and an empty place keeps its number.
    EXPECT_EQ(r.Captions[0], "&1 a");
    EXPECT_EQ(r.Captions[2], "&3 ");
}

TEST_F(RecentTest, WithoutSettingsFileTheListStaysInMemory)
{
    r.IniFileName.clear();
    r.AddRecentFile(F("a.KVs"));
    EXPECT_EQ(r.Files[0], F("a.KVs"));
    EXPECT_FALSE(fs::exists(dir.File("Setup.ini")));
    r.LoadRecentList();   // no file to read: the list stays
    EXPECT_EQ(r.Files[0], F("a.KVs"));
}

TEST_F(RecentTest, MenuEntriesGetTheCaptions)
{
    App();
    QAction a1, a2, a3, a4;
    // The list holds pointers to local actions, while r belongs to the fixture, so they are valid
    // only until the test body ends.
    r.MenuItems = {&a1, &a2, &a3, &a4};
    // Hidden beforehand so that the last check proves the update shows an entry even when its
    // place is empty.
    a3.setVisible(false);
    r.AddRecentFile(F("b.KVs"));
    r.AddRecentFile(F("a.KVs"));
    r.UpdateRecentMenu();
    EXPECT_EQ(a1.text(), "&1 a");
    EXPECT_EQ(a2.text(), "&2 b");
    EXPECT_EQ(a3.text(), "&3 ");
    EXPECT_TRUE(a3.isVisible());
}

// ---- the dialogs' widgets --------------------------------------------------

TEST(MultiFileForm, CheckBoxesFollowTheRules)
{
    // Qt widgets need an application object, so this comes before the form.
    App();
    TMultiFileFrm f;
    TFileNameData global;
    global.MultiFile = true;
    global.UseDate = true;
    global.DateFormat = "yyyy_mm_dd";
    global.StartName = "Shot";
    f.WorkingCopy().Assign(global);
    // Set after Assign, so the fixed clock holds whatever Assign does to that field. It has no
    // time part, which means midnight.
    f.WorkingCopy().Clock = [] { return EncodeDate(2026, 12, 17); };
    f.show();
    EXPECT_EQ(f.windowTitle(), "Multi file settings");
    EXPECT_TRUE(f.UseDateCheckBox->isChecked());
    EXPECT_TRUE(f.AutoIncCheckBox->isChecked());
    EXPECT_EQ(f.DateFormatComboBox->currentText(), "yyyy_mm_dd");
    EXPECT_EQ(f.NameEdit->text(), "Shot");
    // The prefix is 16 characters long; the running number after it is left out of the comparison.
    EXPECT_EQ(f.ExampleLabel->text().left(16), "Shot_2026_12_17_");
    f.grab().save(QString::fromStdString(PngPath("recall_multifile")));

    f.UseTimeCheckBox->click();
    EXPECT_FALSE(f.AutoIncCheckBox->isChecked());
    // With the date off, the time is the only part left, so the next click cannot untick it.
    f.UseDateCheckBox->click();
    f.UseTimeCheckBox->click();   // the last one: stays ticked
    EXPECT_TRUE(f.UseTimeCheckBox->isChecked());
    f.TimeFormatComboBox->setCurrentIndex(2);
    // Midnight gives 000000 in any order of hours, minutes and seconds, so the format is checked
    // separately below.
    EXPECT_EQ(f.ExampleLabel->text(), "Shot_000000.KVd");
    f.NameEdit->setText("X");
    EXPECT_EQ(f.WorkingCopy().StartName, "X");
    EXPECT_EQ(f.WorkingCopy().TimeFormat, "ssmmhh");
}

TEST(FileExistsForm, OkFollowsTheChosenName)
{
    App();
    ScratchDir dir("form");
    dir.Touch("Run.KVd");
    dir.Touch("Taken.KVd");
    TScopeData data;
    data.FileName = dir.File("Run.KVd");
    TFileExistsForm f;
    // The form works on this data directly: a name typed later appears in data.FileName without
    // any closing step.
    f.SetDataSet(&data);
    f.show();
    EXPECT_EQ(f.windowTitle(), "Warning");
    EXPECT_EQ(f.FileNameEdit->text(), "Run");
    EXPECT_TRUE(f.OverwriteRadioButton->isChecked());
    EXPECT_FALSE(f.FileNameEdit->isEnabled());
    EXPECT_TRUE(f.ExitButton->isEnabled());
    f.grab().save(QString::fromStdString(PngPath("recall_fileexists")));

    f.UseAnotherNameRadioButton->click();
    EXPECT_TRUE(f.FileNameEdit->isEnabled());
    EXPECT_FALSE(f.AlwaysOverwriteCheckBox->isEnabled());
    EXPECT_FALSE(f.ExitButton->isEnabled());
    f.FileNameEdit->setText("Fresh");
    EXPECT_TRUE(f.ExitButton->isEnabled());
    EXPECT_EQ(data.FileName, dir.File("Fresh.KVd"));
    f.FileNameEdit->setText("Taken");
    EXPECT_FALSE(f.ExitButton->isEnabled());
    f.grab().save(QString::fromStdString(PngPath("recall_fileexists_taken")));
    f.OverwriteRadioButton->click();
    EXPECT_TRUE(f.ExitButton->isEnabled());
    f.NameChosen(dir.File("picked.dat"));
    EXPECT_EQ(data.FileName, dir.File("picked.KVd"));
    f.hide();

    // The states stay for the next showing.
    f.AlwaysOverwriteCheckBox->setChecked(true);
    f.show();
    // Read from the rules and not from the check box, to show that a tick made while hidden
    // reached them and survived the second showing.
    EXPECT_TRUE(f.Rules().AlwaysOverwrite);
}
