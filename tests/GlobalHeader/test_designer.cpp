// The designer window and the list editor driven through their widgets; the
// saved design checked with the independent reader. Pictures go to
// $KV_PNG_DIR (or /tmp).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "GHTestUtil.h"
#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHDesigner.h"
#include "GlobalHeader/SelectionList.h"

using namespace kv;
using namespace ghtest;

namespace {

// Reduces a design to the kinds of its fields in list order, which lets a test check additions,
// deletions and moves with one comparison.
std::vector<uint8_t> Kinds(const TGHLoadEngine& h)
{
    std::vector<uint8_t> k;
    for (auto* o : h.ObjectList) k.push_back(o->Kind);
    return k;
}

// Takes a copy, so the result stays as it was when the stream is later rewritten or reloaded.
std::vector<uint8_t> Bytes(const TMemoryStream64& m) { return {m.Memory(), m.Memory() + m.Size()}; }

// A file's bytes in a memory stream (kept per thread of the test, one at a time).
const TMemoryStream64& FileBytes(const std::string& name)
{
    // Every call reloads this one stream, so an earlier returned reference then shows the new
    // file. Copy with Bytes what must outlast the next call.
    static TMemoryStream64 m;
    m.LoadFromFile(name);
    return m;
}

// A click on the field's inner panel (the folder tree: on its tree) selects it.
void Select(TDesignObject* o)
{
    QWidget* w = o->View()->OuterPanel()->findChild<QWidget*>("InnerPanel");
    if (!w) w = o->View()->OuterPanel()->findChild<QWidget*>("Tree");
    // A failed ASSERT leaves only this helper; the calling test carries on with the old selection.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
}

// The main window's side: the global header (default design, a value
// entered in its memo), its working copy and where "Data.gh" goes.
class DesignerTest : public ::testing::Test {
protected:
    // The application object comes first because the tests create widgets. Data.gh does not exist
    // yet, so loading yields the default design: file name, folder tree, memo. The memo's value is
    // then stored in the working copy as well, so that the designer has something to clear when it
    // opens. The host keeps pointers to the fixture's header and working copy, which therefore
    // show the outcome after the designer closes.
    DesignerTest() : dir("designer")
    {
        App();
        dir.Mkdir("data/Customer1");
        dataGh = dir.Slash() + "Data.gh";
        LoadGlobalHeaderDesign(global, dataGh, dir.Slash() + "data", wc);
        global.ObjectList[2]->Value = LinesToCommaText({"entered before"});
        StoreHeaderToWorkingCopy(global, wc);
        host = {&global, &wc, dataGh};
    }

    // Opens the designer; body runs while it is shown and returns the result.
    bool Run(const std::function<int(TGlobalHeaderForm&)>& body)
    {
        // Showing the form and handling pending events before the body runs gives the widgets
        // their final visibility and layout, which the simulated clicks rely on. The body's return
        // value stands for the dialog result: a body that returns Rejected drops its changes.
        return RunGlobalHeaderDesigner(host, nullptr, [&](TGlobalHeaderForm& f) {
            f.show();
            QApplication::processEvents();
            return body(f);
        });
    }

    ScratchDir dir;
    std::string dataGh;
    TghData global;
    TMemoryStream64 wc;
    TGHDesignerHost host;
};

} // namespace

TEST_F(DesignerTest, ToolsAndSettingsGoIntoDataGhWithoutValues)
{
    ReportCollector reports;
    std::string shown;
    const bool ok = Run([&](TGlobalHeaderForm& f) {
        TghData& d = f.Data();
        EXPECT_EQ(f.windowTitle(), "Global header design");
        EXPECT_EQ(f.CaptionEdit->text(), "Global Header");   // not the header text the designer edits
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo}));
        EXPECT_EQ(d.ObjectList[2]->Value, "");                // values cleared on opening
        EXPECT_FALSE(f.SoundToolButton->isVisible());
        EXPECT_EQ(f.MoveUpToolButton->text(), "    Move up   ");

        // A new field is placed at the bottom, so the content height before the click must equal
        // the top of the field it adds. With three default fields the new one has index 3 and
        // becomes the selected one.
        const int before = d.ContentHeight;
        QTest::mouseClick(f.InputToolButton, Qt::LeftButton);
        EXPECT_EQ(d.ObjectList.back()->GetAktualTop(), before);
        EXPECT_EQ(d.GetSelectedIndex(), 3);
        QTest::mouseClick(f.SelectionToolButton, Qt::LeftButton);
        QTest::mouseClick(f.InfoToolButton, Qt::LeftButton);
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo, gkInput, gkSelection, gkDivision}));
        EXPECT_EQ(d.ObjectList[4]->GetAktualTop(), d.ObjectList[3]->GetAktualTop() + d.ObjectList[3]->Height);
        EXPECT_EQ(d.ContentHeight, before + d.ObjectList[3]->Height + d.ObjectList[4]->Height + d.ObjectList[5]->Height);
        EXPECT_EQ(d.ObjectList[3]->Height, DesignObjectHeight(1));

        // Renaming in place.
        auto* cap = d.ObjectList[3]->View()->OuterPanel()->findChild<QLineEdit*>("CaptionEdit");
        // Selecting the old caption first makes the typed text replace it instead of being added
        // to it.
        cap->selectAll();
        QTest::keyClicks(cap, "Operator");
        EXPECT_EQ(d.ObjectList[3]->Caption, "Operator");

        // The two ask settings exclude each other.
        QTest::mouseClick(f.StartCheckBox, Qt::LeftButton);
        EXPECT_TRUE(d.General.AskAtStart);
        QTest::mouseClick(f.EndCheckBox, Qt::LeftButton);
        EXPECT_FALSE(f.StartCheckBox->isChecked());
        EXPECT_TRUE(f.EndCheckBox->isChecked());
        EXPECT_FALSE(d.General.AskAtStart);
        EXPECT_TRUE(d.General.AskAtEnd);
        // Checks the exclusion in the other direction too, then clicks the end box again so that
        // the design is saved with asking at the end only.
        QTest::mouseClick(f.StartCheckBox, Qt::LeftButton);
        EXPECT_FALSE(f.EndCheckBox->isChecked());
        QTest::mouseClick(f.EndCheckBox, Qt::LeftButton);

        // The header caption; Enter in it neither closes the window nor lands in the text.
        f.CaptionEdit->selectAll();
        QTest::keyClicks(f.CaptionEdit, "Run sheet");
        QTest::keyClick(f.CaptionEdit, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(d.GetHeaderText(), "Run sheet");

        f.grab().save(QString::fromStdString(PngPath("gh_designer")));
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
        return f.result();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(reports.All(), "");

    const std::string cwd = std::filesystem::current_path().string();
    // The first line holds the current folder, the header caption and the two ask settings, 0 for
    // start and 1 for end. One line per field follows, in list order and beginning with the
    // field's kind number. The text "entered before" must not turn up in any of them.
    const std::string expected = "settings|" + cwd + "|Run sheet|0|1\n"
                                 "5|File name|\n"
                                 "4|DirectoryList|root=" + dir.Slash() + "data/\n"
                                 "3|Comments||5\n"
                                 "1|Operator|\n"
                                 "2|Selection|1||-1\n"
                                 "6|Info|\n";
    EXPECT_EQ(RunReader("GlobalHeader/gh_reader.py", FileBytes(dataGh)), expected);
    // The working copy holds the same stream, and the global header was read again from it.
    {
        // Copied out of the shared stream of FileBytes, then compared with the working copy byte
        // for byte.
        const auto file = Bytes(FileBytes(dataGh));
        EXPECT_EQ(file, Bytes(wc));
    }
    EXPECT_EQ(Kinds(global), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo, gkInput, gkSelection, gkDivision}));
    EXPECT_TRUE(global.General.AskAtEnd);
    // Reading the header again rebuilds its list, so the two shortcut pointers must refer to
    // entries of the new list and not to the fields they pointed to before.
    EXPECT_EQ(global.DirObject, global.ObjectList[1]);
    EXPECT_EQ(global.NameObject, global.ObjectList[0]);

    // The next start reads the same design.
    TghData next;
    TMemoryStream64 wc2;
    // Uses a fresh header and its own working copy, so the design can only come from the file on
    // disk.
    LoadGlobalHeaderDesign(next, dataGh, dir.Slash() + "data", wc2);
    EXPECT_EQ(Kinds(next), Kinds(global));
    EXPECT_EQ(next.ObjectList[3]->Caption, "Operator");
}

TEST_F(DesignerTest, CancelChangesNothing)
{
    // A copy is needed here, because the designer works with this very stream through the host.
    const auto before = Bytes(wc);
    EXPECT_FALSE(Run([&](TGlobalHeaderForm& f) {
        QTest::mouseClick(f.MemoToolButton, Qt::LeftButton);
        QTest::mouseClick(f.StartCheckBox, Qt::LeftButton);
        QTest::mouseClick(f.CancelButton, Qt::LeftButton);
        return f.result();
    }));
    EXPECT_EQ(Bytes(wc), before);
    // The fixture only loads a design and never saves one, so any Data.gh found here would have
    // been written by the cancelled designer.
    EXPECT_FALSE(std::filesystem::exists(dataGh));
    EXPECT_EQ(Kinds(global), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo}));
}

TEST_F(DesignerTest, UnwritableDataGhIsReportedAndTheWorkingCopyStillTakesTheDesign)
{
    ReportCollector reports;
    // The folder does not exist, so writing the file fails while the rest of the OK path still
    // runs. Run must return true all the same, and the global header must show the added input
    // field.
    host.DataGhFile = dir.Slash() + "missing/Data.gh";
    EXPECT_TRUE(Run([&](TGlobalHeaderForm& f) {
        QTest::mouseClick(f.InputToolButton, Qt::LeftButton);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
        return f.result();
    }));
    EXPECT_NE(reports.All().find("TGlobalHeaderForm.SaveDesign"), std::string::npos) << reports.All();
    EXPECT_EQ(Kinds(global), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo, gkInput}));
}

TEST_F(DesignerTest, DeleteWarnsForFolderTreeAndFileNameAndMovesTheRestUp)
{
    Run([&](TGlobalHeaderForm& f) {
        TghData& d = f.Data();
        std::vector<std::string> warnings;
        // Collects the warning texts in place of the normal handler. It has to be set before the
        // first delete, since the two refused deletions are recognised by their texts and by the
        // unchanged count of six fields.
        f.Logic().Warning = [&](const std::string& t) { warnings.push_back(t); };
        QTest::mouseClick(f.InputToolButton, Qt::LeftButton);
        QTest::mouseClick(f.SelectionToolButton, Qt::LeftButton);
        QTest::mouseClick(f.InfoToolButton, Qt::LeftButton);

        Select(d.ObjectList[1]);
        QTest::mouseClick(f.DeleteToolButton, Qt::LeftButton);
        Select(d.ObjectList[0]);
        QTest::mouseClick(f.DeleteToolButton, Qt::LeftButton);
        EXPECT_EQ(warnings, (std::vector<std::string>{"Can't delete directory entry.", "Can't delete file name entry."}));
        EXPECT_EQ(d.ObjectList.size(), 6u);

        // A middle field: the following fields move up by its height.
        TDesignObject* memo = d.ObjectList[2];
        // Positions are read before the deletion, because the memo must not be used afterwards.
        // The input field then moves from index 3 to index 2, and its new top is its old top less
        // the memo's height, which is where the memo began.
        const int memoTop = memo->GetAktualTop(), memoHeight = memo->Height;
        const int inputTop = d.ObjectList[3]->GetAktualTop();
        Select(memo);
        QTest::mouseClick(f.DeleteToolButton, Qt::LeftButton);
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkFileName, gkDir, gkInput, gkSelection, gkDivision}));
        EXPECT_EQ(d.ObjectList[2]->GetAktualTop(), memoTop);
        EXPECT_EQ(d.ObjectList[2]->GetAktualTop(), inputTop - memoHeight);
        EXPECT_EQ(d.GetSelectedIndex(), 2);   // the field now at its place

        // The last field: the new last is selected.
        Select(d.ObjectList.back());
        // Five fields are left and the one at index 4 goes, so the selection falls back to index 3
        // and the content height ends at that field's lower edge.
        QTest::mouseClick(f.DeleteToolButton, Qt::LeftButton);
        EXPECT_EQ(d.GetSelectedIndex(), 3);
        EXPECT_EQ(d.ContentHeight, d.ObjectList[3]->GetAktualTop() + d.ObjectList[3]->Height);
        // Rejecting discards the edits; the checks above have already looked at the designer's own
        // data.
        return int(QDialog::Rejected);
    });
}

// The folder tree keeps index 1 while its neighbours change places across it, so moving the file
// name down takes it from index 0 straight to 2. The field at index 2 starts right below the one
// at index 0: the tree adds no height to the column. The moved field stays selected, which is why
// the later click on up brings the file name back without a new selection.
TEST_F(DesignerTest, MovingJumpsOverTheFolderTree)
{
    Run([&](TGlobalHeaderForm& f) {
        TghData& d = f.Data();
        Select(d.ObjectList[0]);
        QTest::mouseClick(f.MoveDownToolButton, Qt::LeftButton);
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkMemo, gkDir, gkFileName}));
        EXPECT_EQ(d.ObjectList[0]->GetAktualTop(), 0);
        EXPECT_EQ(d.ObjectList[2]->GetAktualTop(), d.ObjectList[0]->Height);
        QTest::mouseClick(f.MoveDownToolButton, Qt::LeftButton);   // already last
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkMemo, gkDir, gkFileName}));
        QTest::mouseClick(f.MoveUpToolButton, Qt::LeftButton);
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo}));
        Select(d.ObjectList[1]);   // the folder tree itself never moves
        QTest::mouseClick(f.MoveDownToolButton, Qt::LeftButton);
        QTest::mouseClick(f.MoveUpToolButton, Qt::LeftButton);
        EXPECT_EQ(Kinds(d), (std::vector<uint8_t>{gkFileName, gkDir, gkMemo}));
        return int(QDialog::Rejected);
    });
}

// The selection field's "..." opens the list editor; its items reach Data.gh.
TEST_F(DesignerTest, SelectionListEditorFromTheDesigner)
{
    bool sawEditor = false;
    ASSERT_TRUE(Run([&](TGlobalHeaderForm& f) {
        QTest::mouseClick(f.SelectionToolButton, Qt::LeftButton);
        TDesignObject* sel = f.Data().ObjectList.back();
        auto* cap = sel->View()->OuterPanel()->findChild<QLineEdit*>("CaptionEdit");
        cap->selectAll();
        QTest::keyClicks(cap, "Test rig");
        // Enter in the caption box presses no button of the field.
        int opened = 0;
        SetSelectionListEditor([&](const std::string&, std::vector<std::string>&) { return ++opened, false; });
        QTest::keyClick(cap, Qt::Key_Return);
        EXPECT_EQ(opened, 0);
        // Puts the real editor back before "..." is clicked. The counting one refers to a local
        // variable and must not be called once this body has ended.
        InstallSelectionListEditor(&f);
        auto* dots = sel->View()->OuterPanel()->findChild<QPushButton*>("SelectionButton");
        EXPECT_NE(dots, nullptr);
        // An ASSERT cannot be used in a lambda that returns int, so the null case leaves by hand
        // after the EXPECT has recorded it.
        if (!dots) return int(QDialog::Rejected);
        // The click on "..." does not return until the modal editor closes. The steps inside the
        // editor are therefore queued beforehand and run from its event loop.
        QTimer::singleShot(0, [&] {
            auto* form = dynamic_cast<TCreateListForm*>(QApplication::activeModalWidget());
            if (!form) return;
            // Set only when the active modal window really is the list editor, so the check after
            // the run notices if these steps were skipped.
            sawEditor = true;
            EXPECT_EQ(form->CurrentLabel->text(), "Test rig");
            QTest::keyClicks(form->NameEdit, "Rig A");
            // The first item is added with Enter and the second with the button, which covers both
            // ways in.
            QTest::keyClick(form->NameEdit, Qt::Key_Return);
            QTest::keyClicks(form->NameEdit, "Rig B");
            QTest::mouseClick(form->AddButton, Qt::LeftButton);
            QTest::mouseClick(form->ExitButton, Qt::LeftButton);
        });
        QTest::mouseClick(dots, Qt::LeftButton);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
        return f.result();
    }));
    EXPECT_TRUE(sawEditor);
    const std::string out = RunReader("GlobalHeader/gh_reader.py", FileBytes(dataGh));
    // The reader prints line ends as visible escapes: the two items are stored as one text in
    // which each item, the last included, ends with CR LF.
    EXPECT_NE(out.find("\n2|Test rig|1|Rig A\\r\\nRig B\\r\\n|-1\n"), std::string::npos) << out;
}

// ---- the list editor on its own ----------------------------------------------

class ListEditorTest : public ::testing::Test {
protected:
    // The comma expression calls App() before its result "Rig" is passed on. The form is a member
    // built in this initializer list, so a call in the constructor body would come too late for a
    // widget.
    ListEditorTest() : form((App(), "Rig"), {"one", "two", "three"})
    {
        form.show();
        QApplication::processEvents();
    }
    // Reads the texts from the list widget itself. Tests compare them with Rules().Items to show
    // that the display and the stored items agree.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> s;
        for (int i = 0; i < form.UserListBox->count(); ++i) s.push_back(form.UserListBox->item(i)->text().toStdString());
        return s;
    }
    // Opens the in-place edit by pressing Enter on the row. ItemEdit is null while no edit is
    // open, so a failure here ends only this helper.
    void OpenEdit(int row)
    {
        form.UserListBox->setCurrentRow(row);
        QTest::keyClick(form.UserListBox, Qt::Key_Return);
        ASSERT_NE(form.ItemEdit, nullptr);
    }
    TCreateListForm form;
};

TEST_F(ListEditorTest, AddIgnoresEmptyTextAndEmptiesTheBox)
{
    EXPECT_EQ(form.windowTitle(), "Create Selection List");
    // Both ways of adding are tried with an empty box first; the final list of four items shows
    // that neither added a blank entry.
    QTest::mouseClick(form.AddButton, Qt::LeftButton);
    QTest::keyClick(form.NameEdit, Qt::Key_Return);
    QTest::keyClicks(form.NameEdit, "four");
    QTest::keyClick(form.NameEdit, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());   // the Enter was swallowed
    EXPECT_EQ(form.NameEdit->text(), "");
    EXPECT_EQ(form.Rules().Items, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(Shown(), form.Rules().Items);
}

TEST_F(ListEditorTest, RemoveSelectsTheItemNowAtItsPlace)
{
    struct Case { int row; std::vector<std::string> left; int selected; };
    // The cases build on each other, as the form is not reset between them. Removing row 1 of
    // three selects the former third item, now at row 1; removing that one falls back to row 0;
    // removing the last item leaves no selection, which is -1.
    for (const Case& c : {Case{1, {"one", "three"}, 1}, Case{1, {"one"}, 0}, Case{0, {}, -1}}) {
        form.UserListBox->setCurrentRow(c.row);
        QTest::mouseClick(form.RemoveButton, Qt::LeftButton);
        EXPECT_EQ(form.Rules().Items, c.left);
        EXPECT_EQ(Shown(), c.left);
        EXPECT_EQ(form.UserListBox->currentRow(), c.selected);
    }
    QTest::mouseClick(form.RemoveButton, Qt::LeftButton);   // nothing left: nothing happens
    EXPECT_TRUE(form.Rules().Items.empty());
}

TEST_F(ListEditorTest, InPlaceEdit)
{
    OpenEdit(1);
    QLineEdit* edit = form.ItemEdit;
    // The item's rectangle is relative to the list's viewport, whereas the edit's geometry is
    // expected in the coordinates of the list's parent. Hence both the viewport offset and the
    // list's own position are added. The edit starts 4 pixels to the right of the list's edge and
    // 2 below the item's top.
    const QRect item = form.UserListBox->visualItemRect(form.UserListBox->item(1));
    const QPoint vp = form.UserListBox->viewport()->mapTo(form.UserListBox, QPoint(0, 0));
    EXPECT_EQ(edit->geometry(), QRect(form.UserListBox->x() + 4, form.UserListBox->y() + vp.y() + item.top() + 2,
                                      form.UserListBox->width() - 5, item.height()));
    EXPECT_FALSE(edit->hasFrame());
    EXPECT_EQ(edit->text(), "two");
    form.grab().save(QString::fromStdString(PngPath("gh_selectionlist")));

    // Enter commits a non-empty text.
    edit->selectAll();
    QTest::keyClicks(edit, "TWO");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form.ItemEdit, nullptr);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"one", "TWO", "three"}));

    // An empty text keeps the item.
    OpenEdit(0);
    // Committing an empty text closes the edit but leaves "one" in place, so an item cannot be
    // blanked this way.
    form.ItemEdit->clear();
    QTest::keyClick(form.ItemEdit, Qt::Key_Return);
    EXPECT_EQ(form.Rules().Items[0], "one");

    // Esc hands the focus back; leaving the box commits.
    OpenEdit(2);
    form.ItemEdit->setText("3");
    // Esc does not discard the text here: the box loses the focus, and that commits "3". The form
    // must stay open, although Esc would normally close a dialog.
    QTest::keyClick(form.ItemEdit, Qt::Key_Escape);
    EXPECT_EQ(form.ItemEdit, nullptr);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Rules().Items[2], "3");

    // A click on an item opens it; removing ends the edit first.
    const QRect r0 = form.UserListBox->visualItemRect(form.UserListBox->item(0));
    QTest::mouseClick(form.UserListBox->viewport(), Qt::LeftButton, {}, r0.center());
    ASSERT_NE(form.ItemEdit, nullptr);
    EXPECT_EQ(form.ItemEdit->text(), "one");
    // The open edit is committed to row 0 before that row is removed, so "uno" disappears together
    // with its item. In the opposite order the text could end up in "TWO", which moves to row 0.
    form.ItemEdit->setText("uno");
    QTest::mouseClick(form.RemoveButton, Qt::LeftButton);
    EXPECT_EQ(form.ItemEdit, nullptr);
    EXPECT_EQ(form.Rules().Items, (std::vector<std::string>{"TWO", "3"}));
}

TEST(ListEditorSeam, CancelKeepsTheFieldsItems)
{
    // This test has no fixture, so it has to make sure of the application itself before the editor
    // form is created.
    App();
    InstallSelectionListEditor();
    TGHLoadEngine owner;
    auto* sel = new TSelectionObject(&owner);
    sel->Items = {"a"};
    // Queued before SelectionButtonClick, which blocks while the editor is open. The lambda adds
    // "b" and then leaves through Button1, the cancelling way out.
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TCreateListForm*>(QApplication::activeModalWidget());
        if (!form) return;
        form->NameEdit->setText("b");
        QTest::mouseClick(form->AddButton, Qt::LeftButton);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
    sel->SelectionButtonClick();
    // The added "b" must not reach the field: its items change only when the editor is accepted.
    EXPECT_EQ(sel->Items, (std::vector<std::string>{"a"}));
}
