// The folder-tree field on real folders, and the engine's next-file name.
#include <gtest/gtest.h>

#include "GHTestUtil.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHResources.h"
#include "platform/IniFile.h"

using namespace kv;
using namespace ghtest;

namespace {

// Searches direct children only, so the node must have been expanded before. The result belongs to
// its parent and is no longer valid once the tree is filled again.
TDirNode* Child(TDirNode* n, const std::string& name)
{
    for (auto& c : n->Children)
        if (c->Data.Name == name) return c.get();
    return nullptr;
}

// Message boxes answered by the test and counted.
struct Prompts {
    // Holds caption and text of every box as "caption: text", in the order shown, for messages and
    // questions alike.
    std::vector<std::string> Shown;
    bool Answer = true;
    Prompts()
    {
        TDirObjectPrompts p;
        p.Message = [this](const std::string& t, const std::string& c, TDirObjectPrompts::TIcon) {
            Shown.push_back(c + ": " + t);
        };
        p.AskYesNo = [this](const std::string& t, const std::string& c) {
            Shown.push_back(c + ": " + t);
            return Answer;
        };
        // The prompts are set for all tree fields at once and the lambdas point to this object, so
        // the destructor has to put empty ones back.
        SetDirObjectPrompts(p);
    }
    ~Prompts() { SetDirObjectPrompts({}); }
};

class DirTest : public ::testing::Test {
protected:
    DirTest() : dir("tree") {}
    // Kept out of the constructor because the tree is read here: a test first makes its folders
    // and sets Levels, then places the field.
    void Place()
    {
        d.FolderBitmap = DirBitmap();
        d.SetFolderName(dir.Str());
        d.PlaceOnComponent(nullptr, 0, "", 1, dmFillIn);
    }
    ScratchDir dir;
    TDirObject d{nullptr};
    // Declared last and so destroyed first, which removes the handlers before the tree and the
    // scratch folder go.
    Prompts prompts;
};

} // namespace

// Subfolders are read only when needed. Until a node is expanded, one placeholder child marks that
// there is something below it, and expanding replaces that mark with the real folders.
TEST_F(DirTest, FillsRootAndReadsChildrenOnExpanding)
{
    dir.Mkdir("b/inner");
    dir.Mkdir("A");
    dir.Touch("file.txt");
    Place();
    TDirNode* root = d.RootNode();
    ASSERT_NE(root, nullptr);
    // The folder was set without a trailing slash; node paths carry one, so that a child's name
    // can simply be appended.
    EXPECT_EQ(root->Data.Path, dir.Slash());
    // Level tells the kinds apart: -1 is the root, -2 a free folder, and 0 or more is the index
    // into Levels.
    EXPECT_EQ(root->Data.Level, -1);
    EXPECT_EQ(root->Data.Name, dir.Path().filename().string());
    ASSERT_EQ(root->Children.size(), 1u);
    EXPECT_TRUE(root->Children[0]->Placeholder());

    d.ExpandNode(root);
    // Two children, not three: file.txt is not listed because it is no folder.
    ASSERT_EQ(root->Children.size(), 2u);
    EXPECT_EQ(root->Children[0]->Data.Name, "A");   // sorted by name
    EXPECT_EQ(root->Children[1]->Data.Path, dir.Slash() + "b/");
    EXPECT_EQ(root->Children[1]->Data.Level, -2);
    // A has no subfolders and therefore gets no placeholder.
    EXPECT_TRUE(root->Children[0]->Children.empty());
    EXPECT_EQ(root->Children[1]->Children.size(), 1u);   // expand mark
}

// A new level folder takes the level's name without the mnemonic sign plus the next free number.
// Customer1 and Customer2 exist, so the first click makes Customer3.
TEST_F(DirTest, LevelFoldersAreNumberedAndCarryTheIcon)
{
    const TBitmapBytes icon = DirBitmap();
    d.Levels = {{"&Customer", icon}, {"Project", {}}};
    dir.Mkdir("Customer1");
    dir.Mkdir("Customer2");
    Place();
    d.SelectNode(d.RootNode());
    EXPECT_EQ(d.NewButtonCaption, "New &Customer");   // the button shows the mnemonic
    EXPECT_EQ(d.NewButtonTag, 0);

    TDirNode* made = d.AddItemClicked(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Data.Name, "Customer3");
    EXPECT_EQ(made->Data.Level, 0);
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "Customer3" / kLevelIconFile));
    EXPECT_EQ(d.Selected(), made);
    EXPECT_EQ(d.RootNode()->Children.size(), 3u);   // listed once, no placeholder left

    // Read again: the icon file makes it a level folder; its neighbours are free.
    d.FillTreeView();
    d.ExpandNode(d.RootNode());
    EXPECT_EQ(Child(d.RootNode(), "Customer3")->Data.Level, 0);
    // It looks like a level folder by name, but has no icon file, so it counts as free. The file
    // decides, not the name.
    EXPECT_EQ(Child(d.RootNode(), "Customer1")->Data.Level, -2);

    // A level folder offers the next level; a free folder only plain folders.
    d.SelectNode(Child(d.RootNode(), "Customer3"));
    // Customer3 has level 0, so level 1 comes next.
    EXPECT_EQ(d.NewButtonCaption, "New Project");
    d.SelectNode(Child(d.RootNode(), "Customer1"));
    EXPECT_EQ(d.NewButtonTag, -2);
    // The tag is the level the button would create; -2 asks for a plain folder, which is numbered
    // in the same way.
    TDirNode* plain = d.AddItemClicked(d.NewButtonTag);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Data.Name, "New folder1");
    EXPECT_EQ(plain->Data.Level, -2);
}

// Covers both ends of the level chain: with no node selected nothing can be made, and below the
// last level only plain folders remain.
TEST_F(DirTest, LastLevelAndNoSelection)
{
    d.Levels = {{"Only", {}}};
    Place();
    d.SelectNode(nullptr);
    EXPECT_EQ(d.NewButtonCaption, "No action");
    EXPECT_FALSE(d.NewButtonEnabled);
    EXPECT_EQ(d.AddItemClicked(0), nullptr);
    d.SelectNode(d.RootNode());
    TDirNode* only = d.AddItemClicked(0);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->Data.Name, "Only1");
    // The button changed without another SelectNode call, because a folder just made becomes the
    // selection, and Only1 already has the last level.
    EXPECT_EQ(d.NewButtonCaption, "New folder");   // beyond the last level
}

TEST_F(DirTest, InvalidLevelNameShowsTheMessage)
{
    // The slash cannot be part of a single folder name, so creating the folder under this name has
    // to fail with one message and no node.
    d.Levels = {{"a/b", {}}};
    Place();
    d.SelectNode(d.RootNode());
    EXPECT_EQ(d.AddItemClicked(0), nullptr);
    ASSERT_EQ(prompts.Shown.size(), 1u);
    EXPECT_EQ(prompts.Shown[0], "RENAME FOLDER: Unable to rename folder");
}

TEST_F(DirTest, RenameChangesTheNodesOwnFolder)
{
    // Parent and child share a name on purpose: a rename that replaced the first "same" found in
    // the path would hit the outer folder.
    dir.Mkdir("same/same/deep");
    Place();
    d.ExpandNode(d.RootNode());
    TDirNode* outer = Child(d.RootNode(), "same");
    d.ExpandNode(outer);
    TDirNode* inner = Child(outer, "same");
    // Expanded so that the node for deep exists, since paths already held by nodes below must
    // change along with the renamed folder.
    d.ExpandNode(inner);
    EXPECT_TRUE(d.OnChangeItemText(inner, "renamed"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "same" / "renamed" / "deep"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "same"));
    EXPECT_EQ(inner->Data.Path, dir.Slash() + "same/renamed/");
    EXPECT_EQ(Child(inner, "deep")->Data.Path, dir.Slash() + "same/renamed/deep/");
    EXPECT_EQ(d.CurrentFolder, inner->Data.Path);

    // Root, empty names and an existing folder keep the old name.
    EXPECT_FALSE(d.OnChangeItemText(d.RootNode(), "x"));
    EXPECT_FALSE(d.OnChangeItemText(inner, ""));
    dir.Mkdir("same/taken");
    // A rename onto an existing folder would mix two data folders, so it is refused and the
    // content stays where it was.
    EXPECT_FALSE(d.OnChangeItemText(inner, "taken"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "same" / "renamed" / "deep"));
    // The three refusals above show a single message between them.
    EXPECT_EQ(prompts.Shown.size(), 1u);
}

TEST_F(DirTest, DeleteAsksAndRemovesTheFolder)
{
    dir.Mkdir("gone/sub");
    // A file two levels down makes sure the whole folder content is removed, not just an empty
    // folder.
    dir.Touch("gone/sub/f");
    Place();
    d.ExpandNode(d.RootNode());
    d.SelectNode(Child(d.RootNode(), "gone"));
    // Answering no must leave the folder on disk; only the second try, answered with yes, may
    // delete it.
    prompts.Answer = false;
    d.DeleteButtonClick();
    EXPECT_TRUE(fs::exists(dir.Path() / "gone"));
    prompts.Answer = true;
    d.DeleteButtonClick();
    EXPECT_FALSE(fs::exists(dir.Path() / "gone"));
    EXPECT_EQ(Child(d.RootNode(), "gone"), nullptr);
    // The deleted node cannot stay selected, so the selection goes to its parent, here the root.
    EXPECT_EQ(d.Selected(), d.RootNode());
    d.DeleteButtonClick();   // the root is never deleted
    // The answer is still yes at this point, so the root survives through a check of its own and
    // not through the question.
    EXPECT_TRUE(fs::exists(dir.Path()));
}

TEST_F(DirTest, SetExpandDirSelectsTheDeepestMatch)
{
    dir.Mkdir("a/b/c");
    Place();
    // The nodes for a and b do not exist yet; each step on the way has to be expanded before the
    // next one can be found.
    d.SetExpandDir(dir.Slash() + "a/b/");
    ASSERT_NE(d.Selected(), nullptr);
    EXPECT_EQ(d.GetSelectedDir(), dir.Slash() + "a/b/");
    d.SetExpandDir("/elsewhere/");
    // A path outside the root matches no node, so the selection falls back to the root.
    EXPECT_EQ(d.Selected(), d.RootNode());
    d.SetExpandDir(dir.Slash());
    EXPECT_EQ(d.Selected(), d.RootNode());
}

TEST_F(DirTest, ContextMenuAndSetAsDefault)
{
    d.Levels = {{"L", {}}};
    dir.Mkdir("x");
    Place();
    int defaults = 0, newFolders = 0;
    d.OnSetDefault = [&](TDirObject*) { ++defaults; };
    d.OnNewFolder = [&](TDirObject*) { ++newFolders; };
    d.SelectNode(d.RootNode());
    std::vector<std::string> captions;
    for (auto& m : d.PopupMenu) captions.push_back(m.Caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Change folder", "-", "New L", "New folder", "-", "Rename", "Delete",
                                                  "-", "Set as default"}));
    // Entry 5 is "Rename", which is disabled while the root is selected, in line with the refused
    // rename of the root.
    EXPECT_FALSE(d.PopupMenu[5].Enabled);

    d.ExpandNode(d.RootNode());
    d.SelectNode(Child(d.RootNode(), "x"));
    d.MenuAction(d.PopupMenu.back());
    EXPECT_EQ(defaults, 1);
    // Setting the default makes the chosen folder the new root, and the tree starts again from
    // there with that root selected.
    EXPECT_EQ(d.RootFolder, dir.Slash() + "x/");
    EXPECT_EQ(d.Selected(), d.RootNode());
    d.MenuAction({"New folder", TDirMenuItem::NewFolder, -2, true, -1});
    EXPECT_EQ(newFolders, 1);
    // The folder lands below x, which shows that later actions use the new root and not the old
    // one.
    EXPECT_TRUE(fs::is_directory(dir.Path() / "x" / "New folder1"));
}

TEST_F(DirTest, FolderUpMovesTheRoot)
{
    dir.Mkdir("deep");
    // Not placed through Place(), because the root has to start one folder deeper than the scratch
    // folder.
    d.SetFolderName(dir.Str() + "/deep");
    d.PlaceOnComponent(nullptr, 0, "", 1, dmFillIn);
    d.FolderUp();
    EXPECT_EQ(d.RootFolder, dir.Slash());
}

TEST_F(DirTest, RecordKeepsRootOnlyWhenTheFolderExists)
{
    d.RootFolder = dir.Str();
    d.Levels = {{"A", {'B', 'M'}}};
    TMemoryStream64 m;
    d.SaveToStream(m);

    TDirObject back(nullptr);
    back.RootFolder = "/previous";
    m.SetPosition(0);
    back.LoadFromReader(m);
    EXPECT_EQ(back.RootFolder, dir.Str());
    ASSERT_EQ(back.Levels.size(), 1u);

    // The folder disappears between saving and loading, as when a design comes from another
    // computer. The same record is then read once more.
    fs::remove_all(dir.Path());
    TDirObject gone(nullptr);
    gone.RootFolder = "/previous";
    gone.Levels = {{"old", {}}};
    m.SetPosition(0);
    gone.LoadFromReader(m);
    // A stored root that does not exist is ignored, and the field keeps the one it had.
    EXPECT_EQ(gone.RootFolder, "/previous");
    // One old level plus one read. A caller who wants just the stored levels has to start with an
    // empty list.
    EXPECT_EQ(gone.Levels.size(), 2u);   // read levels are appended
}

TEST_F(DirTest, BadLevelCountsAndIconSizesAreRefused)
{
    d.Levels = {{"A", {'B', 'M', 0, 0}}};
    TMemoryStream64 m;
    d.SaveToStream(m);
    const std::string hex = Hex(m);
    // Two hex digits stand for one byte, so the position in the text is halved to get the byte
    // offset.
    const size_t dirAt = hex.find("864469724f626a") / 2;
    // DirObj: marker 7, version 4, root flag 1, levels flag 1, count 4, name 5, icon flag 1, size 4.
    const size_t countAt = dirAt + 7 + 4 + 1 + 1;
    // From the count it is 4 bytes for the count itself, 5 for the name (length plus "A") and 1
    // for the icon flag.
    const size_t sizeAt = countAt + 4 + 5 + 1;
    struct Case {
        size_t at;
        uint8_t top;
        const char* error;
    } cases[] = {{countAt, 0x40, "Invalid level count"}, {sizeAt, 0x40, "Invalid level icon size"},
                 {sizeAt, 0xff, "Invalid level icon size -"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b(m.Memory(), m.Memory() + m.Size());
        // Numbers are stored low byte first, so offset 3 is the highest byte. With 0x40 the count
        // 1 becomes 1073741825; with 0xff the size 4 turns into -16777212, which explains the
        // minus sign in the third message.
        b[c.at + 3] = c.top;
        TMemoryStream64 s;
        Load(s, b);
        ReportCollector reports;
        TDirObject back(nullptr);
        Guarded("Test.Load", [&] { back.LoadFromReader(s); });
        // A level that fails halfway must not be left in the list, even when its name had already
        // been read.
        EXPECT_TRUE(back.Levels.empty());
        ASSERT_EQ(reports.Messages().size(), 1u);
        EXPECT_NE(reports.Messages()[0].find(c.error), std::string::npos) << reports.Messages()[0];
    }
}

// ---- the engine's link of tree and name ------------------------------------

class SaveToTest : public ::testing::Test {
protected:
    // The folders are made before the tree is placed, because placing reads them. Both fields are
    // placed without a parent, so the link between tree and name works without a display.
    SaveToTest() : dir("saveto")
    {
        dir.Mkdir("proj/run");
        h.CreateDefaultObjects();
        h.DirObject->SetFolderName(dir.Str());
        h.DirObject->PlaceOnComponent(nullptr, 0, "", 1, dmFillIn);
        h.NameObject->PlaceOnComponent(nullptr, 0, "File name", 1, dmFillIn);
        // Passes each change of the name on to the engine, which then checks whether such a file
        // already exists.
        h.NameObject->OnNameChange = [this] { h.OnChangeName(); };
    }
    ScratchDir dir;
    TghData h;
};

TEST_F(SaveToTest, SetSaveToSelectsTheFolderAndTheName)
{
    // One full file name is split in two: the folder goes to the tree and the name settings, and
    // the rest without its extension to the name field. GetSaveTo joins them again.
    h.SetSaveTo(dir.Slash() + "proj/run/DATA_0001.KVd");
    EXPECT_EQ(h.DirObject->GetSelectedDir(), dir.Slash() + "proj/run/");
    EXPECT_EQ(h.NameSettings->Folder, dir.Slash() + "proj/run/");
    EXPECT_EQ(h.NameObject->NameText(), "DATA_0001");
    EXPECT_EQ(h.GetSaveTo(), dir.Slash() + "proj/run/DATA_0001.KVd");
    h.NameObject->NameEditChanged("");
    // An empty name is replaced with "data", so that the result stays a usable file name in the
    // chosen folder.
    EXPECT_EQ(h.GetSaveTo(), dir.Slash() + "proj/run/data.KVd");
}

// The warning is about overwriting, so it depends on the folder selected in the tree as well as on
// the typed name.
TEST_F(SaveToTest, ExistingFileWarnsUnlessAskedAtEnd)
{
    dir.Touch("proj/Old.KVd");
    h.SetSaveTo(dir.Slash() + "proj/New.KVd");
    EXPECT_FALSE(h.NameObject->ExistsShown());
    h.NameObject->NameEditChanged("Old");
    EXPECT_TRUE(h.NameObject->ExistsShown());
    h.NameSettings->AtEnd = true;
    // The same name is entered again because the warning is worked out anew on a change, not when
    // the flag is set.
    h.NameObject->NameEditChanged("Old");
    EXPECT_FALSE(h.NameObject->ExistsShown());
}

TEST_F(SaveToTest, WithoutTreeOrNameNothingIsSet)
{
    TghData bare;
    bare.SetSaveTo("/x/y.KVd");
    // Without the two fields there is nowhere to keep the path, so the call has no effect and only
    // the default name remains, without a folder.
    EXPECT_EQ(bare.GetSaveTo(), "data.KVd");
}

TEST_F(SaveToTest, SetAsDefaultStoresTheDataFolder)
{
    const std::string ini = dir.Str() + "/Setup.ini";
    h.SettingsFileName = ini;
    std::string told;
    int refills = 0;
    h.OnDataDirChanged = [&](const std::string& f) { told = f; };
    h.OnFoldersChanged = [&] { ++refills; };
    h.DirObject->ExpandNode(h.DirObject->RootNode());
    // The scratch folder holds only proj, so after expanding it is the first child.
    h.DirObject->SelectNode(h.DirObject->RootNode()->Children[0].get());
    h.DirObject->MenuAction({"Set as default", TDirMenuItem::SetDefault, -2, true, -1});
    EXPECT_EQ(told, dir.Slash() + "proj/");
    EXPECT_EQ(refills, 1);
    // Reads the value through a new object, which shows that it has reached the file.
    EXPECT_EQ(TIniFile(ini).ReadString("General", "DataDir", ""), dir.Slash() + "proj/");
}
