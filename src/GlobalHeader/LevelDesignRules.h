#pragma once
// What the "Design Levels" dialog does, without its widgets: it edits the
// folder tree's level list in place (every change applies at once).
#include <string>
#include <vector>

#include "GlobalHeader/DesignDirObject.h"

namespace kv {

class TLevelDesignRules {
public:
    explicit TLevelDesignRules(std::vector<TDirLevel>& levels) : Levels(levels) {}

    std::vector<TDirLevel>& Levels;
    int SelectedRow = -1;
    bool Editing = false;
    bool IconPicked = false;
    TBitmapBytes PickedIcon;
    TBitmapBytes Preview;        // empty: cleared to the dialog colour
    std::string NameText;        // LevelNameEdit
    std::string AddCaption = "Add item";
    // The picture dialog's folder.
    std::string IconFolder;

    void FormCreate(const std::string& programFolder);
    void LevelListViewClick(int row);
    // The picture dialog's file; false (and the message) when it is no bitmap.
    bool IconButtonClick(const std::string& fileName);
    void AddPreviewImageClick();
    // Reports and returns.
    void AddButtonClick();
    void RemoveButtonClick();
    void LevelListViewEdited(int row, const std::string& text);
};

// The top-left 16 x 16 pixels of a bitmap file as a bitmap file; empty when
// the file cannot be read as a bitmap.
TBitmapBytes LoadIconBitmap(const std::string& fileName);

} // namespace kv
