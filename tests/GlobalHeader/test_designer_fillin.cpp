// The fill-in dialog "Data header" as the main window runs it before and
// after a recording; what it leaves in the working copy is checked with the
// independent reader.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "GHTestUtil.h"
#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHFillIn.h"

using namespace kv;
using namespace ghtest;

namespace {

// The range constructor copies the buffer from start to end, so a snapshot taken before a dialog
// keeps its content when the stream is rewritten later.
std::vector<uint8_t> Bytes(const TMemoryStream64& m) { return {m.Memory(), m.Memory() + m.Size()}; }

// Each test gets a fresh fixture with its own scratch folder and the default design. flow holds
// raw pointers to global and wc and a callback that fills shownNames, so these members have to
// stay together in one object for as long as a dialog runs.
class FillInTest : public ::testing::Test {
protected:
    FillInTest() : dir("fillin")
    {
        // Comes first because Qt needs its application object before any widget is created.
        App();
        dir.Mkdir("data/Customer1");
        dir.Mkdir("data/Customer2");
        data = dir.Slash() + "data/";
        // none.gh is not created here, so the load falls back to the default design: file name at
        // index 0, folder tree at 1, comments memo at 2. The helpers and tests below rely on these
        // indexes.
        LoadGlobalHeaderDesign(global, dir.Slash() + "none.gh", data, wc);
        flow.Header = &global;
        flow.WorkingCopy = &wc;
        // A fixed screen height makes the expected dialog heights independent of the display the
        // test runs on.
        flow.ScreenHeight = 1000;
        flow.OnShowFileName = [this](const std::string& n) { shownNames.push_back(n); };
        flow.DataSetFileName = data + "Customer1/run01.KVd";
    }

    // Looks a widget up by its object name below the field's own panel. A field has a view only
    // while it is shown, and View() is null again once the dialog is over, so call this only
    // inside the AskHeader callback or after ShowRecalledHeader.
    template <class W> W* Find(TDesignObject* o, const char* name)
    {
        return o->View()->OuterPanel()->findChild<W*>(name);
    }
    QPlainTextEdit* Memo() { return Find<QPlainTextEdit>(global.ObjectList[2], "MemoBox"); }
    QLineEdit* NameEdit() { return Find<QLineEdit>(global.NameObject, "NameEdit"); }
    std::string Read() { return RunReader("GlobalHeader/gh_reader.py", wc); }

    ScratchDir dir;
    std::string data;
    TghData global;
    TMemoryStream64 wc;
    TGHFillInFlow flow;
    std::vector<std::string> shownNames;
};

} // namespace

TEST_F(FillInTest, BeforeRecordingTheTreeAndNameChooseTheFile)
{
    bool shown = false;
    // The callback takes the place of the modal loop: it drives the real dialog and hands back the
    // result code that AskHeader then acts on.
    const bool confirmed = flow.AskHeader(false, false, nullptr, [&](TContainerForm& dlg) {
        shown = true;
        dlg.show();
        // Pending events are handled first, so that visibility and height are checked on a dialog
        // that is really on screen.
        QApplication::processEvents();
        EXPECT_EQ(dlg.windowTitle(), "Data header");
        EXPECT_TRUE(dlg.DirListPanel->isVisible());
        EXPECT_TRUE(dlg.ShowAtEndButton->isVisible());
        EXPECT_EQ(global.DisplayMode, dmFillIn);
        EXPECT_FALSE(global.NameSettings->AtEnd);
        // Folder and name both come from DataSetFileName: Customer1/run01.KVd selects the folder
        // Customer1/ in the tree and puts run01, without its extension, in the edit.
        EXPECT_EQ(global.DirObject->GetSelectedDir(), data + "Customer1/");
        EXPECT_TRUE(NameEdit()->isEnabled());
        EXPECT_EQ(NameEdit()->text(), "run01");
        EXPECT_EQ(dlg.height(), FillInClientHeight(1000, dlg.SubPanel->height(), global.ContentHeight));

        QTest::keyClicks(Memo(), "rig warm, 21 C");
        // Select all first, so the typed text replaces run01 instead of being added to it.
        NameEdit()->selectAll();
        QTest::keyClicks(NameEdit(), "run02");
        QTest::keyClick(NameEdit(), Qt::Key_Return);   // Enter does not close the dialog
        EXPECT_TRUE(dlg.isVisible());
        dlg.grab().save(QString::fromStdString(PngPath("gh_fillin_dialog")));
        QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
        // The click on OK has already set the result; returning it passes the button's choice on.
        return dlg.result();
    });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(flow.FilledIn);
    // The new name is joined from the tree's folder, the typed run02 and the extension .KVd, which
    // the user did not type.
    EXPECT_EQ(flow.DataSetFileName, data + "Customer1/run02.KVd");
    // Comparing the whole list also proves that the name was announced exactly once.
    EXPECT_EQ(shownNames, (std::vector<std::string>{data + "Customer1/run02.KVd"}));
    // The values as entered are in the working copy; the dialog's hosts are gone.
    EXPECT_NE(Read().find("\n3|Comments|\"rig warm, 21 C\"|5\n"), std::string::npos) << Read();
    EXPECT_EQ(global.FieldParent, nullptr);
    EXPECT_EQ(global.DirParent, nullptr);
    EXPECT_FALSE(global.ObjectList[2]->View());

    // Rearmed: already filled in, not forced: no dialog, confirmed.
    shown = false;
    // The callback would answer Cancel, so a true result can only come from the path that skips
    // the dialog.
    EXPECT_TRUE(flow.AskHeader(false, false, nullptr, [&](TContainerForm&) { shown = true; return kFillInCancel; }));
    EXPECT_FALSE(shown);
}

TEST_F(FillInTest, AfterRecordingNameIsFixedAndCancelKeepsTheWorkingCopy)
{
    flow.FilledIn = true;   // forced all the same
    // Taken before the dialog, so that the comparison after Cancel covers the whole stream and not
    // just one value.
    const auto before = Bytes(wc);
    bool shown = false;
    EXPECT_FALSE(flow.AskHeader(true, true, nullptr, [&](TContainerForm& dlg) {
        shown = true;
        dlg.show();
        QApplication::processEvents();
        EXPECT_FALSE(dlg.DirListPanel->isVisible());
        EXPECT_FALSE(dlg.ShowAtEndButton->isVisible());
        EXPECT_TRUE(global.NameSettings->AtEnd);
        // Once the recording exists, the engine takes the full name from the data set, and the
        // name edit only displays it.
        EXPECT_EQ(global.DataFileName, data + "Customer1/run01.KVd");
        EXPECT_EQ(NameEdit()->text(), "run01");
        EXPECT_FALSE(NameEdit()->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(global.NameObject, "BrowseButton")->isEnabled());
        dlg.grab().save(QString::fromStdString(PngPath("gh_fillin_atend")));
        // Without an entry there would be nothing to discard, and the unchanged bytes below would
        // prove little.
        QTest::keyClicks(Memo(), "not kept");
        QTest::mouseClick(dlg.CancelButton, Qt::LeftButton);
        return dlg.result();
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Bytes(wc), before);
    EXPECT_EQ(flow.DataSetFileName, data + "Customer1/run01.KVd");
    EXPECT_TRUE(shownNames.empty());
}

TEST_F(FillInTest, OkAndShowAtEndResults)
{
    // After the recording "OK" keeps the data set's name.
    EXPECT_TRUE(flow.AskHeader(true, true, nullptr, [&](TContainerForm& dlg) {
        // Runs three dialogs on one fixture. An OK leaves FilledIn set, and an unforced call would
        // then skip its dialog, so the flag is cleared in between.
        QTest::keyClicks(Memo(), "after");
        QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
        return dlg.result();
    }));
    EXPECT_EQ(flow.DataSetFileName, data + "Customer1/run01.KVd");
    // The single word stands here without quotes, while "rig warm, 21 C" in the first test is
    // quoted for its blanks and comma. The 5 is the memo's line count.
    EXPECT_NE(Read().find("|after|5\n"), std::string::npos) << Read();

    // "Show At End" takes the tree's folder and the typed name.
    flow.FilledIn = false;
    EXPECT_TRUE(flow.AskHeader(false, false, nullptr, [&](TContainerForm& dlg) {
        NameEdit()->selectAll();
        QTest::keyClicks(NameEdit(), "x7");
        QTest::mouseClick(dlg.ShowAtEndButton, Qt::LeftButton);
        return dlg.result();
    }));
    // This button confirms like OK, but also leaves the request to ask once more after the
    // recording.
    EXPECT_TRUE(flow.AskAgainAtEnd);
    EXPECT_EQ(flow.DataSetFileName, data + "Customer1/x7.KVd");

    // After the recording with no data set name: written, not confirmed.
    flow.FilledIn = false;
    // An empty name leaves the flow nothing to attach the header to, so even a click on OK has to
    // come back as false and FilledIn stays false.
    flow.DataSetFileName.clear();
    EXPECT_FALSE(flow.AskHeader(true, true, nullptr, [&](TContainerForm& dlg) {
        QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
        return dlg.result();
    }));
    EXPECT_FALSE(flow.FilledIn);
}

TEST_F(FillInTest, ClientHeightStaysBetween400AndScreenMinus100)
{
    struct Case { int screen, sub, content, want; };
    // Sub panel plus content is clamped: 48 + 100 = 148 rises to 400, 48 + 500 = 548 fits, and
    // 2048 is cut to 1000 - 100 = 900. On a screen of 450 the upper limit would be 350, and there
    // the minimum of 400 wins.
    for (const Case& c : {Case{1000, 48, 100, 400}, Case{1000, 48, 500, 548}, Case{1000, 48, 2000, 900},
                          Case{450, 48, 2000, 400}}) {
        EXPECT_EQ(FillInClientHeight(c.screen, c.sub, c.content), c.want) << c.screen << " " << c.content;
    }
    // A tall design on a small screen.
    for (int i = 0; i < 20; ++i) {
        auto* o = new TInputObject(&global);
        o->Caption = "Field " + std::to_string(i);
        // The constructor only receives the owner; the list entry and the link back to the list
        // are set by hand.
        o->OwnerList = &global.ObjectList;
        global.ObjectList.push_back(o);
    }
    // The added fields exist only in global until they are stored, so the working copy is brought
    // up to date before the dialog runs.
    StoreHeaderToWorkingCopy(global, wc);
    flow.ScreenHeight = 700;
    flow.AskHeader(false, false, nullptr, [&](TContainerForm& dlg) {
        // Makes sure the design is really too tall, so that the 600 below comes from the cap of
        // 700 - 100.
        EXPECT_GT(global.ContentHeight, 700);
        EXPECT_EQ(dlg.height(), 600);
        return kFillInCancel;
    });
}

TEST_F(FillInTest, RecalledHeaderShowsValuesWithoutTreeAndName)
{
    auto* input = new TInputObject(&global);
    input->Caption = "Operator";
    input->Value = "J. Doe";
    input->OwnerList = &global.ObjectList;
    global.ObjectList.push_back(input);
    StoreHeaderToWorkingCopy(global, wc);
    // Reading replaces the field objects, so input must not be used from here on; the field is
    // reached through ObjectList[3] instead.
    ReloadHeaderFromWorkingCopy(global, wc);   // as a recalled file's "GLHEADER"

    QWidget page;
    auto* headerPanel = new QScrollArea(&page);
    auto* dirPanel = new QWidget(&page);
    headerPanel->setGeometry(0, 0, 400, 300);
    page.resize(600, 300);
    page.show();
    ShowRecalledHeader(global, headerPanel, dirPanel);
    EXPECT_TRUE(headerPanel->isVisible());
    EXPECT_FALSE(global.NameObject->Placed || global.NameObject->View());
    EXPECT_FALSE(global.DirObject->View());
    ASSERT_TRUE(global.ObjectList[3]->View());
    // The memo is the first field shown and starts at 0, so the operator field begins right below
    // it. Any room reserved for the hidden name or tree would push it down.
    EXPECT_EQ(global.ObjectList[3]->GetAktualTop(), global.ObjectList[2]->Height);
    EXPECT_EQ(Find<QLineEdit>(global.ObjectList[3], "ValueEdit")->text(), "J. Doe");
    // The views sit in panels that belong to page, and page is destroyed before the fixture's
    // global, so they are taken down while both still exist.
    global.RemoveAllVisibleParts();
}
