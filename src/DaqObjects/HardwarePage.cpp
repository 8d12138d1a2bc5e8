#include "DaqObjects/HardwarePage.h"

#include <utility>

namespace kv {

THardwareItem* THardwarePage::Item(const std::string& ItemName)
{
    for (THardwareItem& i : Items)
        if (i.Name == ItemName) return &i;
    return nullptr;
}

const THardwareItem* THardwarePage::Item(const std::string& ItemName) const
{
    for (const THardwareItem& i : Items)
        if (i.Name == ItemName) return &i;
    return nullptr;
}

THardwareItem* THardwarePage::FoundItem()
{
    for (THardwareItem& i : Items)
        if (i.Kind == THardwareItemKind::Found) return &i;
    return nullptr;
}

THardwareItem HardwareText(std::string Text, THardwarePlace Place, bool Bold)
{
    THardwareItem i;
    i.Text = std::move(Text);
    i.Place = Place;
    i.Bold = Bold;
    return i;
}

THardwareItem HardwareFound(std::string Name, THardwarePlace Place)
{
    THardwareItem i;
    i.Kind = THardwareItemKind::Found;
    i.Name = std::move(Name);
    i.Text = "Not found";
    i.Place = Place;
    return i;
}

THardwareItem HardwareCheck(std::string Name, std::string Text, THardwarePlace Place, std::string Section,
                            std::string Key)
{
    THardwareItem i;
    i.Kind = THardwareItemKind::Check;
    i.Name = std::move(Name);
    i.Text = std::move(Text);
    i.Place = Place;
    i.Section = std::move(Section);
    i.Key = std::move(Key);
    return i;
}

} // namespace kv
