#include "GlobalHeader/LevelDesignRules.h"

#include <QFile>
#include <QImage>

#include "GlobalHeader/GHResources.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {
// Icon files larger than this are not taken.
constexpr qint64 kMaxIconFileBytes = 16 << 20;
}

TBitmapBytes LoadIconBitmap(const std::string& fileName)
{
    QImage img;
    QFile f(QString::fromStdString(fileName));
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxIconFileBytes) return {};
    if (!img.loadFromData(f.readAll(), "BMP")) return {};
    img = img.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(16, img.width()), h = std::min(16, img.height());
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = img.pixel(x, y);
            px.push_back(uint32_t(qRed(c)) | (uint32_t(qGreen(c)) << 8) | (uint32_t(qBlue(c)) << 16));
        }
    return MakeBitmapFile(w, h, px);
}

void TLevelDesignRules::FormCreate(const std::string& programFolder)
{
    IconPicked = false;
    Editing = false;
    IconFolder = programFolder + "/Backgrounds/globalheadericons";
}

void TLevelDesignRules::LevelListViewClick(int row)
{
    Guarded("TDesignLevelForm.LevelListViewClick", [&] {
        SelectedRow = (row >= 0 && row < int(Levels.size())) ? row : -1;
        Preview.clear();
        if (SelectedRow >= 0) {
            Editing = true;
            AddCaption = "Edit item";
            NameText = Levels[size_t(SelectedRow)].Name;
            Preview = Levels[size_t(SelectedRow)].Icon;
        } else {
            Editing = false;
            IconPicked = false;
            NameText.clear();
            AddCaption = "Add item";
        }
    });
}

bool TLevelDesignRules::IconButtonClick(const std::string& fileName)
{
    bool ok = false;
    Guarded("TDesignLevelForm.IconButtonClick", [&] {
        const size_t dot = fileName.find_last_of('.');
        const std::string ext = dot == std::string::npos ? std::string() : UpperCase(fileName.substr(dot));
        TBitmapBytes icon = ext == ".BMP" ? LoadIconBitmap(fileName) : TBitmapBytes();
        if (icon.empty()) {
            if (DirObjectPrompts().Message)
                DirObjectPrompts().Message("Unable to load icon!", "ASSIGN ICON", TDirObjectPrompts::Exclamation);
            return;
        }
        PickedIcon = icon;
        Preview = icon;
        IconPicked = true;
        ok = true;
        if (Editing && !NameText.empty()) AddButtonClick();
    });
    return ok;
}

void TLevelDesignRules::AddPreviewImageClick()
{
    IconPicked = false;
    PickedIcon.clear();
    Preview.clear();
}

void TLevelDesignRules::AddButtonClick()
{
    Guarded("TDesignLevelForm.AddButtonClick", [&] {
        if (Editing && SelectedRow >= 0 && SelectedRow < int(Levels.size())) {
            Editing = false;
            AddCaption = "Add item";
            TDirLevel& l = Levels[size_t(SelectedRow)];
            // An emptied name box keeps the level's name.
            if (!NameText.empty()) l.Name = NameText;
            if (IconPicked) l.Icon = PickedIcon;
        } else if (!NameText.empty()) {
            Levels.push_back({NameText, IconPicked ? PickedIcon : TBitmapBytes()});
            IconPicked = false;
            PickedIcon.clear();
            Preview.clear();
        }
        NameText.clear();
    });
}

void TLevelDesignRules::RemoveButtonClick()
{
    if (SelectedRow < 0 || SelectedRow >= int(Levels.size())) return;
    Levels.erase(Levels.begin() + SelectedRow);
    SelectedRow = -1;
    Editing = false;
    AddCaption = "Add item";
}

void TLevelDesignRules::LevelListViewEdited(int row, const std::string& text)
{
    if (row < 0 || row >= int(Levels.size()) || text.empty()) return;
    Levels[size_t(row)].Name = text;
}

} // namespace kv
