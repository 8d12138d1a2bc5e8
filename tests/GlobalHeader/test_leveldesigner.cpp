// The level designer: its rules on a level list, and the dialog.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "GHTestUtil.h"
#include "GlobalHeader/GHResources.h"
#include "GlobalHeader/LevelDesigner.h"

using namespace kv;
using namespace ghtest;

namespace {

std::string WriteBitmap(const ScratchDir& dir, const std::string& name, int size, uint32_t colour)
{
    const std::string path = dir.Str() + "/" + name;
    const auto bmp = MakeBitmapFile(size, size, std::vector<uint32_t>(size_t(size * size), colour));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));
    return path;
}

struct MessageLog {
    std::vector<std::string> Shown;
    MessageLog()
    {
        TDirObjectPrompts p;
        p.Message = [this](const std::string& t, const std::string& c, TDirObjectPrompts::TIcon) {
            Shown.push_back(c + ": " + t);
        };
        SetDirObjectPrompts(p);
    }
    ~MessageLog() { SetDirObjectPrompts({}); }
};

} // namespace

TEST(LevelDesignRules, AddEditAndRemoveLevels)
{
    ScratchDir dir("levels");
    MessageLog log;
    std::vector<TDirLevel> levels;
    TLevelDesignRules r(levels);
    r.FormCreate("/opt/kv");
    EXPECT_EQ(r.IconFolder, "/opt/kv/Backgrounds/globalheadericons");

    r.NameText = "Customer";
    ASSERT_TRUE(r.IconButtonClick(WriteBitmap(dir, "big.bmp", 32, 0x0000FF)));
    r.AddButtonClick();
    r.NameText = "Project";
    r.AddButtonClick();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].Name, "Customer");
    ASSERT_FALSE(levels[0].Icon.empty());
    QImage icon;
    ASSERT_TRUE(icon.loadFromData(levels[0].Icon.data(), int(levels[0].Icon.size()), "BMP"));
    EXPECT_EQ(icon.size(), QSize(16, 16));   // the top-left 16 x 16 pixels
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_TRUE(levels[1].Icon.empty());     // the icon was used up by the first
    EXPECT_EQ(r.NameText, "");

    // Editing a row: the name and a newly picked icon apply at once.
    r.LevelListViewClick(1);
    EXPECT_EQ(r.AddCaption, "Edit item");
    EXPECT_EQ(r.NameText, "Project");
    r.NameText = "Test";
    ASSERT_TRUE(r.IconButtonClick(WriteBitmap(dir, "small.BMP", 8, 0x00FF00)));
    EXPECT_EQ(levels[1].Name, "Test");
    EXPECT_FALSE(levels[1].Icon.empty());
    EXPECT_FALSE(r.Editing);

    // Not a bitmap: the message, nothing changes.
    EXPECT_FALSE(r.IconButtonClick(dir.Str() + "/icon.png"));
    ASSERT_EQ(log.Shown.size(), 1u);
    EXPECT_EQ(log.Shown[0], "ASSIGN ICON: Unable to load icon!");

    r.LevelListViewEdited(0, "Client");
    EXPECT_EQ(levels[0].Name, "Client");
    r.LevelListViewClick(0);
    r.RemoveButtonClick();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].Name, "Test");
    r.LevelListViewClick(-1);
    EXPECT_EQ(r.AddCaption, "Add item");
    r.AddButtonClick();   // empty name: nothing
    EXPECT_EQ(levels.size(), 1u);
}

TEST(LevelDesignForm, ShowsTheLevelsWithIcons)
{
    App();
    ScratchDir dir("levelform");
    std::vector<TDirLevel> levels = {{"Customer", DirBitmap()}, {"Project", {}}};
    TDesignLevelForm f(levels, dir.Str());
    f.show();
    EXPECT_EQ(f.windowTitle(), "Design Levels");
    ASSERT_EQ(f.LevelListView->count(), 2);
    EXPECT_FALSE(f.LevelListView->item(0)->icon().isNull());
    f.LevelListView->setCurrentRow(1);
    emit f.LevelListView->itemClicked(f.LevelListView->item(1));
    EXPECT_EQ(f.AddButton->text(), "Edit item");
    EXPECT_EQ(f.LevelNameEdit->text(), "Project");
    f.IconChosen(WriteBitmap(dir, "i.bmp", 16, 0x00C0C0));
    EXPECT_FALSE(levels[1].Icon.empty());
    f.LevelNameEdit->setText("Shot");
    f.AddButton->click();
    ASSERT_EQ(f.LevelListView->count(), 3);
    EXPECT_EQ(levels[2].Name, "Shot");
    f.grab().save(QString::fromStdString(PngPath("gh_levels")));
}
