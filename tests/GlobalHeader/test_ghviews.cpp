// The fields' controls in design and fill-in mode, and the engine's layout
// operations on real host widgets. Pictures go to $KV_PNG_DIR (or /tmp).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>

#include "GHTestUtil.h"
#include "GlobalHeader/DesignObjectsView.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHResources.h"

using namespace kv;
using namespace ghtest;

namespace {

void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

void Click(QWidget* w)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// A dialog-like window: the folder panel on the left, the fields' scroll box.
class ViewTest : public ::testing::Test {
protected:
    ViewTest() : dir("views")
    {
        window.resize(640, 520);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        dirPanel = new QWidget;
        dirPanel->setFixedWidth(200);
        fields = new QScrollArea;
        layout->addWidget(dirPanel);
        layout->addWidget(fields);
        h.DirParent = dirPanel;
        h.FieldParent = fields;
        dir.Mkdir("Customer1/Project1");
        dir.Mkdir("Customer2");
    }

    void AllKinds()
    {
        h.CreateDefaultObjects();
        h.DirObject->SetFolderName(dir.Str());
        h.DirObject->Levels = {{"Customer", {}}, {"Project", {}}};
        auto add = [&](TDesignObject* o, const std::string& caption) {
            o->Caption = caption;
            o->OwnerList = &h.ObjectList;
            h.ObjectList.push_back(o);
            return o;
        };
        add(new TInputObject(&h), "Operator")->Value = "J. Doe";
        auto* s = static_cast<TSelectionObject*>(add(new TSelectionObject(&h), "Test rig"));
        s->Items = {"Rig A", "Rig B"};
        s->ItemIndex = 1;
        add(new TDivisionObject(&h), "Conditions");
        add(new TSoundObject(&h), "Sound entry");
        static_cast<TMemoObject*>(h.ObjectList[2])->Value = LinesToCommaText({"first line", "second, with comma"});
    }

    void Show(uint8_t mode, const std::string& png)
    {
        h.RedrawAllObjects(mode);
        window.show();
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(PngPath(png)));
    }

    template <class W> W* Find(TDesignObject* o, const char* name)
    {
        return o->View()->OuterPanel()->findChild<W*>(name);
    }

    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;
    ScratchDir dir;
    QWidget window;
    QWidget* dirPanel;
    QScrollArea* fields;
    TghData h;
};

} // namespace

TEST_F(ViewTest, FillInModeEditsValues)
{
    AllKinds();
    Show(dmFillIn, "gh_fillin");
    TDesignObject* input = h.ObjectList[3];
    ASSERT_TRUE(input->Placed);
    auto* edit = Find<QLineEdit>(input, "ValueEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "J. Doe");
    Type(edit, "!");
    EXPECT_EQ(input->Value, "J. Doe!");

    auto* memo = Find<QPlainTextEdit>(h.ObjectList[2], "MemoBox");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText(), "first line\nsecond, with comma");
    memo->setPlainText("one\ntwo words");
    EXPECT_EQ(CommaTextToLines(h.ObjectList[2]->Value), (std::vector<std::string>{"one", "two words"}));

    auto* combo = Find<QComboBox>(h.ObjectList[4], "ComboBox");
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->setCurrentIndex(0);
    EXPECT_EQ(static_cast<TSelectionObject*>(h.ObjectList[4])->ItemIndex, 0);

    // The file name field: typed name, overwrite warning.
    h.SetSaveTo(dir.Slash() + "Customer1/Run.KVd");
    auto* name = Find<QLineEdit>(h.NameObject, "NameEdit");
    EXPECT_EQ(name->text(), "Run");
    dir.Touch("Customer1/Runx.KVd");
    Type(name, "x");
    EXPECT_TRUE(h.NameObject->ExistsShown());
    EXPECT_FALSE(Find<QLabel>(h.NameObject, "ExistsLabel")->isHidden());
    QApplication::processEvents();
    window.grab().save(QString::fromStdString(PngPath("gh_fillin_exists")));

    // The folder tree shows the folders and is usable.
    auto* tree = h.DirObject->View()->OuterPanel()->findChild<QTreeWidget*>("Tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(h.ContentHeight, 59 + 123 + 59 + 59 + 20 + 59);
}

TEST_F(ViewTest, DesignModeGreysValuesAndSelectsByClick)
{
    AllKinds();
    Show(dmDesign, "gh_design");
    // The last field is selected after the layout.
    EXPECT_TRUE(h.ObjectList.back()->Active);
    auto* edit = Find<QLineEdit>(h.ObjectList[3], "ValueEdit");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(Find<QPlainTextEdit>(h.ObjectList[2], "MemoBox")->isEnabled());
    EXPECT_TRUE(Find<QComboBox>(h.ObjectList[4], "ComboBox")->isEnabled());
    EXPECT_NE(Find<QPushButton>(h.ObjectList[4], "SelectionButton"), nullptr);
    EXPECT_FALSE(Find<QLineEdit>(h.NameObject, "NameEdit")->isEnabled());
    EXPECT_FALSE(h.DirObject->View()->OuterPanel()->findChild<QTreeWidget*>("Tree")->isEnabled());

    // A click on a field's panel selects it; its frame turns red.
    TDesignObject* input = h.ObjectList[3];
    Click(input->View()->OuterPanel()->findChild<QWidget*>("InnerPanel"));
    EXPECT_TRUE(input->Active);
    EXPECT_FALSE(h.ObjectList.back()->Active);
    EXPECT_EQ(input->View()->OuterPanel()->palette().color(QPalette::Window), QColor(Qt::red));

    // The caption is edited in place.
    auto* caption = Find<QLineEdit>(input, "CaptionEdit");
    Type(caption, "2");
    EXPECT_EQ(input->Caption, "Operator2");

    // The memo's spin edit resizes it and moves the fields below.
    const int32_t below = h.ObjectList[3]->GetAktualTop();
    Find<QSpinBox>(h.ObjectList[2], "LineSpinEdit")->setValue(2);
    EXPECT_EQ(h.ObjectList[3]->GetAktualTop(), below - 48);
    EXPECT_EQ(h.ObjectList[3]->View()->OuterPanel()->y(), below - 48);
    Show(dmDesign, "gh_design_memo2");
}

TEST_F(ViewTest, AddDeleteAndMoveFields)
{
    h.AddObject(gkInput);
    ASSERT_EQ(h.ObjectList.size(), 1u);
    EXPECT_EQ(h.ObjectList[0]->GetAktualTop(), 0);
    EXPECT_TRUE(h.ObjectList[0]->Active);
    h.AddObject(gkMemo);
    h.AddObject(gkDivision);
    EXPECT_EQ(h.ObjectList[1]->GetAktualTop(), 59);
    EXPECT_EQ(h.ObjectList[1]->Caption, "Comments");
    EXPECT_EQ(h.ContentHeight, 59 + 123 + 20);
    h.AddObject(gkNone);
    EXPECT_EQ(h.ObjectList.size(), 3u);

    // The memo's line count keeps the content height.
    Find<QSpinBox>(h.ObjectList[1], "LineSpinEdit")->setValue(6);
    EXPECT_EQ(h.ContentHeight, 59 + 139 + 20);

    // Deleting a middle field moves the following ones up.
    h.ObjectList[1]->SetActive();
    EXPECT_EQ(h.DeleteObject(), gkMemo);
    ASSERT_EQ(h.ObjectList.size(), 2u);
    EXPECT_EQ(h.ObjectList[1]->GetAktualTop(), 59);
    EXPECT_TRUE(h.ObjectList[1]->Active);
    EXPECT_EQ(h.ContentHeight, 79);
    // Deleting the last selects the new last.
    EXPECT_EQ(h.DeleteObject(), gkDivision);
    EXPECT_TRUE(h.ObjectList[0]->Active);
    h.ObjectList[0]->DeActivatate();
    EXPECT_EQ(h.DeleteObject(), gkNone);
}

// The scroll box's content is as tall as the fields after every layout
// step; a memo of a stored design (no resize handler) that changes its lines
// is caught up by the designer's resize.
TEST_F(ViewTest, TheFieldsScrollBoxSpansTheFields)
{
    AllKinds();
    Show(dmDesign, "gh_design_span");
    QWidget* content = fields->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->minimumHeight(), h.ContentHeight);
    h.AddObject(gkInput);
    EXPECT_EQ(content->minimumHeight(), h.ContentHeight);
    Find<QSpinBox>(h.ObjectList[2], "LineSpinEdit")->setValue(9);
    int32_t sum = 0;
    for (TDesignObject* o : h.ObjectList)
        sum += o->Height;   // the folder tree takes no height
    ASSERT_NE(content->minimumHeight(), sum);
    h.SetMaxSubFormHeight(window.height());
    EXPECT_EQ(h.ContentHeight, sum);
    EXPECT_EQ(content->minimumHeight(), sum);
}

TEST_F(ViewTest, MoveDownJumpsOverTheFolderTree)
{
    h.CreateDefaultObjects();
    h.RedrawAllObjects(dmDesign);
    h.ObjectList[0]->SetActive();   // the file name
    h.MoveObjectsDown();
    EXPECT_EQ(h.ObjectList[0]->Kind, gkMemo);
    EXPECT_EQ(h.ObjectList[1]->Kind, gkDir);
    EXPECT_EQ(h.ObjectList[2]->Kind, gkFileName);
    EXPECT_EQ(h.ObjectList[0]->GetAktualTop(), 0);
    EXPECT_EQ(h.ObjectList[2]->GetAktualTop(), 123);
    h.MoveObjectsDown();   // last: nothing
    EXPECT_EQ(h.ObjectList[2]->Kind, gkFileName);
    h.MoveObjectsUp();
    EXPECT_EQ(h.ObjectList[0]->Kind, gkFileName);
    h.ObjectList[1]->SetActive();   // the tree never moves
    h.MoveObjectsUp();
    EXPECT_EQ(h.ObjectList[1]->Kind, gkDir);
}

TEST_F(ViewTest, AnalysePageLeavesOutTreeAndName)
{
    AllKinds();
    h.ShowDirAndName = false;
    Show(dmFillIn, "gh_analyse");
    EXPECT_FALSE(h.NameObject->Placed);
    EXPECT_FALSE(h.DirObject->Placed);
    EXPECT_EQ(h.ContentHeight, 123 + 59 + 59 + 20 + 59);
    h.RemoveAllVisibleParts();
    for (TDesignObject* o : h.ObjectList) EXPECT_FALSE(o->Placed);
}

TEST_F(ViewTest, HostFreedBeforeTheFieldsIsSafe)
{
    AllKinds();
    auto* host = new QScrollArea;
    auto* dirHost = new QWidget;
    h.FieldParent = host;
    h.DirParent = dirHost;
    h.RedrawAllObjects(dmFillIn);
    delete host;
    delete dirHost;
    h.ObjectList[3]->SetCaption("after");
    h.ObjectList[3]->SetActive();
    h.RemoveAllVisibleParts();
    h.FreeAllObjects();
    EXPECT_TRUE(h.ObjectList.empty());
}

TEST_F(ViewTest, FolderTreeButtonsCreateFoldersAndOpenTheLevelDesigner)
{
    AllKinds();
    h.DirObject->Levels[0].Icon = DirBitmap();
    int designs = 0;
    TDirObjectPrompts p;
    p.EditLevels = [&](std::vector<TDirLevel>& levels) {
        ++designs;
        levels.push_back({"Test", {}});
    };
    SetDirObjectPrompts(p);

    Show(dmDesign, "gh_design_tree");
    QWidget* panel = h.DirObject->View()->OuterPanel();
    auto* define = panel->findChild<QPushButton*>("DefineLevelsButton");
    ASSERT_NE(define, nullptr);
    define->click();
    EXPECT_EQ(designs, 1);
    EXPECT_EQ(h.DirObject->Levels.size(), 3u);

    Show(dmFillIn, "gh_fillin_tree");
    panel = h.DirObject->View()->OuterPanel();
    auto* tree = panel->findChild<QTreeWidget*>("Tree");
    auto* add = panel->findChild<QPushButton*>("NewButton");
    EXPECT_EQ(panel->findChild<QPushButton*>("DefineLevelsButton"), nullptr);
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(add->text(), "New Customer");
    EXPECT_TRUE(add->isEnabled());
    add->click();
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "Customer3" / kLevelIconFile));
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Customer3");
    EXPECT_EQ(add->text(), "New Project");
    // The chosen folder is the file name's folder.
    EXPECT_EQ(h.NameSettings->Folder, dir.Slash() + "Customer3/");
    QApplication::processEvents();
    window.grab().save(QString::fromStdString(PngPath("gh_fillin_tree")));
    SetDirObjectPrompts({});
}
