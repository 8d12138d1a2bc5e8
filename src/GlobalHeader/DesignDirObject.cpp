#include "GlobalHeader/DesignDirObject.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "GlobalHeader/DesignObjectsView.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

TDirObjectPrompts gPrompts;

// Names are UTF-8, the native narrow encoding here.
fs::path FsPath(const std::string& utf8) { return fs::path(utf8); }

bool IsDir(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(FsPath(path), ec);
}

std::string StripDelim(const std::string& s)
{
    if (s.size() > 1 && EndsWithDelim(s)) return s.substr(0, s.size() - 1);
    return s;
}

std::string LastPart(const std::string& path)
{
    const std::string p = StripDelim(path);
    if (p == "/") return p;
    const size_t k = p.find_last_of("/\\");
    return k == std::string::npos ? p : p.substr(k + 1);
}

bool LessByName(const std::unique_ptr<TDirNode>& a, const std::unique_ptr<TDirNode>& b)
{
    return LowerCase(a->Text) < LowerCase(b->Text);
}

// A folder name may hold no delimiter and no NUL; "." and ".." name others.
bool ValidFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void Msg(const std::string& text, const std::string& caption, TDirObjectPrompts::TIcon icon)
{
    if (gPrompts.Message) gPrompts.Message(text, caption, icon);
}

void RebasePaths(TDirNode* node, const std::string& oldPrefix, const std::string& newPrefix)
{
    for (auto& c : node->Children) {
        if (c->Data.Path.compare(0, oldPrefix.size(), oldPrefix) == 0)
            c->Data.Path = newPrefix + c->Data.Path.substr(oldPrefix.size());
        RebasePaths(c.get(), oldPrefix, newPrefix);
    }
}

} // namespace

bool EndsWithDelim(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

void SetDirObjectPrompts(TDirObjectPrompts prompts) { gPrompts = std::move(prompts); }
TDirObjectPrompts& DirObjectPrompts() { return gPrompts; }

TDirObject::TDirObject(TDesignObjectOwner* owner) : TDesignObject(owner, gkDir)
{
    Caption = MsgStrings().GetMsg("DirectoryList");
}

TDirObject::~TDirObject()
{
    // The view refers to the nodes: it goes first.
    view_.reset();
}

void TDirObject::PlaceOnComponent(QWidget* parent, int32_t /*top*/, const std::string& /*caption*/,
                                  int32_t /*lines*/, uint8_t mode)
{
    view_.reset();
    Placed = true;
    DisplayMode = mode;
    Height = 0;
    top_ = 0;
    host_ = parent;
    // A new tree: its images start anew.
    NodeImages.clear();
    DefaultImageIndex = -1;
    if (!FolderBitmap.empty()) DefaultImageIndex = AddImage(FolderBitmap);
    FillTreeView();
    NewButtonCaption = MsgStrings().GetMsg("NewFolder");
    NewButtonTag = 0;
    NewButtonEnabled = mode == dmFillIn;
    CreateView();
}

void TDirObject::SaveToStream(TStream64& s)
{
    WithLogName("TDirObject.SaveToWriter", [&] {
        SaveDesObj(s);
        WriteSectionStart(s, "DirObj");
        s.WriteValue<int32_t>(1);
        s.WriteValue<uint8_t>(RootFolder.empty() ? 0 : 1);
        if (!RootFolder.empty()) WriteStringToStream64(s, RootFolder);
        s.WriteValue<uint8_t>(Levels.empty() ? 0 : 1);
        if (!Levels.empty()) {
            s.WriteValue<int32_t>(static_cast<int32_t>(Levels.size()));
            for (const TDirLevel& l : Levels) {
                WriteStringToStream64(s, l.Name);
                s.WriteValue<uint8_t>(l.Icon.empty() ? 0 : 1);
                if (!l.Icon.empty()) {
                    s.WriteValue<int32_t>(static_cast<int32_t>(l.Icon.size()));
                    s.WriteBuffer(l.Icon.data(), static_cast<int32_t>(l.Icon.size()));
                }
            }
        }
        WriteSectionEnd(s, "DirObj");
    });
}

void TDirObject::LoadFromReader(TStream64& s)
{
    WithLogName("TDirObject.LoadFromReader", [&] {
        LoadDesObj(s);
        if (!FindSectionStart(s, "DirObj")) return;
        int32_t version = 0;
        s.ReadValue(version);
        if (version >= 1) {
            uint8_t flag = 0;
            std::string root;
            bool hasRoot = false;
            s.ReadValue(flag);
            if (flag == 1) {
                root = ReadStringFromStream64(s);
                hasRoot = true;
            }
            std::vector<TDirLevel> levels;
            flag = 0;
            s.ReadValue(flag);
            if (flag == 1) {
                int32_t count = -1;
                s.ReadValue(count);
                if (count < 0 || count > kMaxDirLevels || count > s.Remaining())
                    throw EReadError(Format("Invalid level count %d in stream", {count}));
                for (int32_t i = 0; i < count; ++i) {
                    TDirLevel l;
                    l.Name = ReadStringFromStream64(s);
                    uint8_t iconFlag = 0;
                    s.ReadValue(iconFlag);
                    if (iconFlag == 1) {
                        int32_t size = -1;
                        s.ReadValue(size);
                        if (size <= 0 || size > kMaxLevelIconBytes || size > s.Remaining())
                            throw EReadError(Format("Invalid level icon size %d in stream", {size}));
                        l.Icon.resize(static_cast<size_t>(size));
                        s.ReadBuffer(l.Icon.data(), size);
                    }
                    levels.push_back(std::move(l));
                }
            }
            if (hasRoot && IsDir(root)) RootFolder = root;
            for (auto& l : levels) Levels.push_back(std::move(l));
        }
        FindSectionEnd(s, "DirObj");
    });
}

void TDirObject::SetFolderName(const std::string& folder)
{
    RootFolder = folder;
    if (Placed) FillTreeView();
}

void TDirObject::AddPlaceholder(TDirNode* node)
{
    auto ph = std::make_unique<TDirNode>();
    ph->Parent = node;
    node->Children.push_back(std::move(ph));
}

int32_t TDirObject::AddImage(const TBitmapBytes& bmp)
{
    NodeImages.push_back(bmp);
    return static_cast<int32_t>(NodeImages.size()) - 1;
}

void TDirObject::FillTreeView()
{
    if (RootFolder.empty()) return;
    selected_ = nullptr;
    root_.reset();
    if (!EndsWithDelim(RootFolder)) RootFolder += kPathDelim;
    CurrentFolder = RootFolder;
    root_ = std::make_unique<TDirNode>();
    root_->Data.RootMark = 1;
    root_->Data.Path = RootFolder;
    root_->Data.Name = LastPart(RootFolder);
    root_->Data.Level = kRootLevel;
    root_->Text = root_->Data.Name;
    root_->ImageIndex = DefaultImageIndex;
    if (HasSubDir(RootFolder)) AddPlaceholder(root_.get());
    TreeChanged();
}

std::vector<std::string> TDirObject::CreateDirListLevel(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(path), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_directory(ec2)) names.push_back(it->path().filename().string());
    }
    SubFolderNames = names;
    return names;
}

bool TDirObject::HasSubDir(const std::string& path)
{
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(path), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_directory(ec2)) return true;
    }
    return false;
}

int32_t TDirObject::GetLocalItemIndex(const std::string& path)
{
    const fs::path f = FsPath(path) / kLevelIconFile;
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) return DefaultImageIndex;
    const auto size = fs::file_size(f, ec);
    if (ec || size == 0 || size > static_cast<uintmax_t>(kMaxLevelIconBytes)) return DefaultImageIndex;
    std::ifstream in(f, std::ios::binary);
    TBitmapBytes bmp(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bmp.data()), static_cast<std::streamsize>(size))) return DefaultImageIndex;
    return AddImage(bmp);
}

void TDirObject::DirTreeExpanding(TDirNode* node)
{
    Guarded("TDirObject.DirTreeExpanding", [&] {
        if (!node || node->Children.size() != 1 || !node->Children[0]->Placeholder()) return;
        node->Children.clear();
        for (const std::string& name : CreateDirListLevel(node->Data.Path)) {
            auto c = std::make_unique<TDirNode>();
            c->Parent = node;
            c->Data.Path = node->Data.Path + name + kPathDelim;
            c->Data.Name = name;
            c->Data.Level = kNoLevel;
            c->Text = name;
            c->ImageIndex = GetLocalItemIndex(c->Data.Path);
            if (c->ImageIndex != DefaultImageIndex && node->Data.Level >= kRootLevel) c->Data.Level = node->Data.Level + 1;
            if (HasSubDir(c->Data.Path)) AddPlaceholder(c.get());
            node->Children.push_back(std::move(c));
        }
        std::sort(node->Children.begin(), node->Children.end(), LessByName);
    });
}

void TDirObject::ExpandNode(TDirNode* node)
{
    if (!node) return;
    DirTreeExpanding(node);
    node->Expanded = true;
}

void TDirObject::SelectRootExpanded()
{
    CurrentFolder = RootFolder;
    if (!root_) return;
    SelectNode(root_.get());
    ExpandNode(root_.get());
    TreeChanged();
}

void TDirObject::SelectNode(TDirNode* node)
{
    selected_ = node;
    ChangeAddButtons(node);
    if (!node) return;
    BuildPopupMenu(node);
    CurrentFolder = node->Data.Path;
    if (OnChangeDir) OnChangeDir(this);
}

void TDirObject::ChangeAddButtons(TDirNode* node)
{
    if (!node) {
        NewButtonCaption = MsgStrings().GetMsg("NoAction");
        NewButtonEnabled = false;
        return;
    }
    const int32_t level = node->Data.Level;
    if (level == kNoLevel || level >= static_cast<int32_t>(Levels.size()) - 1) {
        NewButtonCaption = MsgStrings().GetMsg("NewFolder");
        NewButtonTag = kNoLevel;
    } else {
        NewButtonCaption = MsgStrings().GetMsg("New") + Levels[static_cast<size_t>(level + 1)].Name;
        NewButtonTag = level + 1;
    }
    NewButtonEnabled = true;
}

void TDirObject::BuildPopupMenu(TDirNode* node)
{
    KV_ASSERT(node != nullptr);
    PopupMenu.clear();
    const bool root = node->Data.RootMark == 1;
    auto sep = [&] { PopupMenu.push_back({"-", TDirMenuItem::None, kNoLevel, true, -1}); };
    if (root) {
        PopupMenu.push_back({"Change folder", TDirMenuItem::ChangeFolder, kNoLevel, true, -1});
        sep();
    }
    const int32_t level = node->Data.Level;
    if (level >= kRootLevel && level < static_cast<int32_t>(Levels.size()) - 1) {
        const TDirLevel& next = Levels[static_cast<size_t>(level + 1)];
        int32_t image = -1;
        if (!next.Icon.empty()) image = AddImage(next.Icon);
        PopupMenu.push_back({MsgStrings().GetMsg("New") + next.Name, TDirMenuItem::NewLevel, level + 1, true, image});
    }
    if (DefaultImageIndex >= 0) KV_ASSERT(!FolderBitmap.empty());
    PopupMenu.push_back({"New folder", TDirMenuItem::NewFolder, kNoLevel, true, DefaultImageIndex});
    sep();
    PopupMenu.push_back({"Rename", TDirMenuItem::Rename, kNoLevel, !root, -1});
    PopupMenu.push_back({"Delete", TDirMenuItem::Delete, kNoLevel, !root, -1});
    sep();
    PopupMenu.push_back({"Set as default", TDirMenuItem::SetDefault, kNoLevel, true, -1});
}

void TDirObject::MenuAction(const TDirMenuItem& item)
{
    switch (item.Action) {
    case TDirMenuItem::NewLevel:
    case TDirMenuItem::NewFolder:
        if (OnNewFolder) OnNewFolder(this);
        AddItemClicked(item.Action == TDirMenuItem::NewFolder ? kNoLevel : item.LevelIndex);
        break;
    case TDirMenuItem::Rename:
        if (OnNewFolder) OnNewFolder(this);
        if (selected_ && OnEditNode) OnEditNode(selected_);
        break;
    case TDirMenuItem::Delete:
        if (OnNewFolder) OnNewFolder(this);
        DeleteButtonClick();
        break;
    case TDirMenuItem::SetDefault:
        if (!selected_) break;
        SetFolderName(selected_->Data.Path);
        SelectRootExpanded();
        if (OnSetDefault) OnSetDefault(this);
        break;
    case TDirMenuItem::ChangeFolder:
        ChangeFolder();
        break;
    case TDirMenuItem::None:
        break;
    }
}

void TDirObject::ChangeFolder()
{
    Guarded("TDirObject.ChangeFolder", [&] {
        if (!gPrompts.BrowseFolder) return;
        const std::string folder = gPrompts.BrowseFolder(MsgStrings().GetMsg("SetMainDataDir"));
        if (folder.empty()) return;
        SetFolderName(folder);
        SelectRootExpanded();
    });
}

void TDirObject::FolderUp()
{
    Guarded("TDirObject.FolderUp", [&] {
        const std::string p = StripDelim(RootFolder);
        if (p.empty() || p == "/") return;
        const size_t k = p.find_last_of("/\\");
        if (k == std::string::npos) return;
        SetFolderName(k == 0 ? std::string("/") : p.substr(0, k));
        SelectRootExpanded();
    });
}

std::string TDirObject::GetValidDirName(TDirNode* node, const std::string& baseName)
{
    KV_ASSERT(node != nullptr);
    std::string result;
    std::string base = baseName;
    const size_t amp = base.find('&');
    if (amp != std::string::npos && amp + 1 < base.size()) base.erase(amp, 1);
    bool made = false;
    if (ValidFolderName(base)) {
        for (int32_t n = 1; n < 1000000; ++n) {
            const std::string candidate = node->Data.Path + base + IntToStr(n);
            std::error_code ec;
            if (fs::exists(FsPath(candidate), ec)) continue;
            made = fs::create_directory(FsPath(candidate), ec) && !ec;
            if (made) result = candidate;
            break;
        }
    }
    if (!made) Msg("Unable to rename folder", "RENAME FOLDER", TDirObjectPrompts::Exclamation);
    return result;
}

TDirNode* TDirObject::AddItemClicked(int32_t levelIndex)
{
    TDirNode* created = nullptr;
    Guarded("TDirObject.AddItemClicked", [&] {
        const bool isLevel = levelIndex >= 0 && levelIndex < static_cast<int32_t>(Levels.size());
        const std::string base = isLevel ? Levels[static_cast<size_t>(levelIndex)].Name : MsgStrings().GetMsg("NewFolder");
        if (!selected_) return;
        TDirNode* parent = selected_;
        // The parent's own sub-folders are read first, so the new one is not
        // listed twice and no placeholder is left behind.
        ExpandNode(parent);
        const std::string folder = GetValidDirName(parent, base);
        if (folder.empty()) return;
        auto c = std::make_unique<TDirNode>();
        c->Parent = parent;
        c->Data.Path = folder + kPathDelim;
        c->Data.Name = LastPart(folder);
        c->Data.Level = isLevel ? levelIndex : kNoLevel;
        c->Text = c->Data.Name;
        c->ImageIndex = DefaultImageIndex;
        if (isLevel && !Levels[static_cast<size_t>(levelIndex)].Icon.empty()) {
            const TBitmapBytes& icon = Levels[static_cast<size_t>(levelIndex)].Icon;
            std::ofstream out(FsPath(folder) / kLevelIconFile, std::ios::binary);
            out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
            c->ImageIndex = AddImage(icon);
        }
        if (!isLevel) c->Data.Level = kNoLevel;
        created = c.get();
        parent->Children.push_back(std::move(c));
        std::stable_sort(parent->Children.begin(), parent->Children.end(), LessByName);
        parent->Expanded = true;
        SelectNode(created);
        TreeChanged();
        if (OnEditNode) OnEditNode(created);
    });
    return created;
}

bool TDirObject::OnChangeItemText(TDirNode* node, const std::string& text)
{
    bool taken = false;
    Guarded("TDirObject.OnChangeItemText", [&] {
        if (!node || text.empty() || node->Data.RootMark == 1) return;
        if (text == node->Data.Name) return;
        const std::string suffix = node->Data.Name + kPathDelim;
        const std::string& path = node->Data.Path;
        KV_ASSERT(path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0);
        const std::string parentDir = path.substr(0, path.size() - suffix.size());
        const std::string newPath = parentDir + text;
        std::error_code ec;
        // Renaming onto an existing folder would replace it: refused.
        bool ok = ValidFolderName(text) && !fs::exists(FsPath(newPath), ec);
        if (ok) {
            fs::rename(FsPath(StripDelim(path)), FsPath(newPath), ec);
            ok = !ec;
        }
        if (!ok) {
            Msg("Unable to rename folder", "RENAME FOLDER", TDirObjectPrompts::Stop);
            return;
        }
        const std::string oldPath = path;
        node->Data.Name = text;
        node->Text = text;
        node->Data.Path = newPath + kPathDelim;
        RebasePaths(node, oldPath, node->Data.Path);
        CurrentFolder = node->Data.Path;
        taken = true;
        if (OnChangeDir) OnChangeDir(this);
    });
    return taken;
}

void TDirObject::DeleteButtonClick()
{
    Guarded("TDirObject.DeleteButtonClick", [&] {
        TDirNode* node = selected_;
        if (!node || node->Data.RootMark == 1 || !IsDir(node->Data.Path)) return;
        if (!gPrompts.AskYesNo ||
            !gPrompts.AskYesNo("All files within this directory will be deleted! Continue?", "DELETE DIRECTORY?"))
            return;
        if (!DelTree(StripDelim(node->Data.Path))) {
            Msg("Unable to delete directory! Maybe there are read-only files in it!", "DELETE ERROR",
                TDirObjectPrompts::Stop);
            return;
        }
        TDirNode* parent = node->Parent;
        auto& siblings = parent->Children;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                      [&](const std::unique_ptr<TDirNode>& c) { return c.get() == node; }),
                       siblings.end());
        SelectNode(parent);
        TreeChanged();
    });
}

void TDirObject::DoDefineLevels()
{
    Guarded("TDirObject.DoDefineLevels", [&] {
        if (gPrompts.EditLevels) gPrompts.EditLevels(Levels);
    });
}

void TDirObject::SetExpandDir(const std::string& path)
{
    if (!root_) return;
    SelectNode(root_.get());
    if (root_->Data.Path == path) {
        ExpandNode(root_.get());
        TreeChanged();
        return;
    }
    TDirNode* current = root_.get();
    TDirNode* found = nullptr;
    while (true) {
        ExpandNode(current);
        if (current->Children.empty()) {
            found = current;
            break;
        }
        TDirNode* next = nullptr;
        for (auto& c : current->Children) {
            const std::string& p = c->Data.Path;
            if (!p.empty() && path.size() >= p.size() && path.compare(0, p.size(), p) == 0) {
                next = c.get();
                break;
            }
        }
        if (!next) break;
        if (next->Data.Path == path) {
            found = next;
            break;
        }
        current = next;
    }
    if (found) SelectNode(found);
    TreeChanged();
}

std::string TDirObject::GetSelectedDir() const { return selected_ ? selected_->Data.Path : std::string(); }

} // namespace kv
