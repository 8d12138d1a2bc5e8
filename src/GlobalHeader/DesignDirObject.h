#pragma once
// The folder-tree field: a tree of the real folders under RootFolder, in
// which the user chooses the next data file's folder and creates folders at
// user-defined levels. A folder made at a level that has an icon holds the
// icon as the hidden file "$ghItem$.bmp"; that file marks it as a level folder
// when the tree is read again. The tree's nodes live here; the view mirrors
// them in a tree widget.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GlobalHeader/DesignObjects.h"

namespace kv {

using TBitmapBytes = std::vector<uint8_t>;   // a complete Windows bitmap file

struct TDirLevel {
    std::string Name;
    TBitmapBytes Icon;   // empty: none
};

// A node's level: a user-defined level (0 and above, the index into
// Levels) or one of these.
constexpr int32_t kRootLevel = -1;   // the root folder
constexpr int32_t kNoLevel = -2;     // a plain folder, at no level

struct TNodeData {
    uint8_t RootMark = 0;
    std::string Path;    // ends in the path delimiter
    std::string Name;
    int32_t Level = kNoLevel;
};

struct TDirNode {
    TNodeData Data;
    std::string Text;          // shown text; empty for the expand placeholder
    int32_t ImageIndex = -1;
    TDirNode* Parent = nullptr;
    std::vector<std::unique_ptr<TDirNode>> Children;
    bool Expanded = false;
    bool Placeholder() const { return Text.empty() && Data.Path.empty(); }
};

// One entry of the tree's context menu.
struct TDirMenuItem {
    enum TAction { None, ChangeFolder, NewLevel, NewFolder, Rename, Delete, SetDefault };
    std::string Caption;       // "-" for a separator
    TAction Action = None;
    int32_t LevelIndex = kNoLevel;
    bool Enabled = true;
    int32_t ImageIndex = -1;   // in NodeImages
};

// The message boxes and dialogs the field shows; the view installs Qt ones.
struct TDirObjectPrompts {
    enum TIcon { Exclamation, Stop };
    std::function<void(const std::string& text, const std::string& caption, TIcon icon)> Message;
    std::function<bool(const std::string& text, const std::string& caption)> AskYesNo;
    // Folder browser; empty when cancelled.
    std::function<std::string(const std::string& title)> BrowseFolder;
    // The level designer on the field's levels (edits them in place).
    std::function<void(std::vector<TDirLevel>& levels)> EditLevels;
};
void SetDirObjectPrompts(TDirObjectPrompts prompts);
TDirObjectPrompts& DirObjectPrompts();

constexpr const char* kLevelIconFile = "$ghItem$.bmp";
// Bounds on a record read from a file.
constexpr int32_t kMaxDirLevels = 1000;
constexpr int32_t kMaxLevelIconBytes = 16 << 20;

class TDirObject : public TDesignObject {
public:
    explicit TDirObject(TDesignObjectOwner* owner);
    ~TDirObject() override;

    std::vector<std::string> SubFolderNames;
    std::string RootFolder;
    std::function<void(TDirObject*)> OnChangeDir;
    std::vector<TDirLevel> Levels;
    std::vector<TDirMenuItem> PopupMenu;
    std::vector<TBitmapBytes> NodeImages;
    int32_t DefaultImageIndex = -1;
    std::string CurrentFolder;
    std::function<void(TDirObject*)> OnSetDefault;
    std::function<void(TDirObject*)> OnNewFolder;
    TBitmapBytes FolderBitmap;
    // The button under the tree.
    std::string NewButtonCaption;
    int32_t NewButtonTag = 0;
    bool NewButtonEnabled = false;
    bool ButtonPanelVisible = true;

    void PlaceOnComponent(QWidget* parent, int32_t top, const std::string& caption, int32_t lines,
                          uint8_t mode) override;
    void SaveToStream(TStream64& s) override;
    void LoadFromReader(TStream64& s) override;

    void SetFolderName(const std::string& folder);
    void FillTreeView();
    void SetExpandDir(const std::string& path);
    std::string GetSelectedDir() const;

    // The tree: the root node (none before the tree is filled) and the
    // selected node.
    TDirNode* RootNode() const { return root_.get(); }
    TDirNode* Selected() const { return selected_; }
    // Selection change of the tree (node may be null).
    void SelectNode(TDirNode* node);
    // Before a node expands: reads its sub-folders the first time.
    void DirTreeExpanding(TDirNode* node);
    void ExpandNode(TDirNode* node);
    void CollapseNode(TDirNode* node) { if (node) node->Expanded = false; }
    void ChangeAddButtons(TDirNode* node);
    void BuildPopupMenu(TDirNode* node);
    void MenuAction(const TDirMenuItem& item);
    void NewButtonClick() { AddItemClicked(NewButtonTag); }
    // Creates a folder at the level (kNoLevel: a plain folder) under the selected
    // node; the new node is selected. Returns it (null when none was made).
    TDirNode* AddItemClicked(int32_t levelIndex);
    std::string GetValidDirName(TDirNode* node, const std::string& baseName);
    // In-place edit of a node's name; returns whether the name was taken
    // (false: the old name stays).
    bool OnChangeItemText(TDirNode* node, const std::string& text);
    void DeleteButtonClick();
    void DoDefineLevels();
    void ChangeFolder();
    void FolderUp();
    std::vector<std::string> CreateDirListLevel(const std::string& path);
    bool HasSubDir(const std::string& path);
    int32_t GetLocalItemIndex(const std::string& path);
    // A node asks the view to open its name for editing (after a new folder).
    std::function<void(TDirNode*)> OnEditNode;
    // The view rebuilds its tree from the nodes.
    std::function<void()> OnTreeChanged;

private:
    void AddPlaceholder(TDirNode* node);
    int32_t AddImage(const TBitmapBytes& bmp);
    void TreeChanged() { if (OnTreeChanged) OnTreeChanged(); }
    void SelectRootExpanded();

    std::unique_ptr<TDirNode> root_;
    TDirNode* selected_ = nullptr;
};

// The path delimiter of this platform.
constexpr char kPathDelim = '/';
bool EndsWithDelim(const std::string& s);

} // namespace kv
