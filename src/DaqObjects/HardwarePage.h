#pragma once
// A page of the hardware setup dialog as a hardware type describes it,
// apart from the widgets that show it: texts, the line that says what the
// driver found, information rows, a table of cards, the settings of
// Setup.ini the type offers, or the dialog's connection controls for a
// driver that connects to a server. The type's row in the driver table
// gives the page as it is with nothing found; the current driver of the
// type fills in what it found (FillHardwarePage). Places are in the
// dialog's units (120 dots per inch, scaled to the screen when shown).
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct THardwarePlace {
    int32_t X = 0, Y = 0, W = 0, H = 17;
};

enum class THardwareItemKind : uint8_t {
    Text,     // a label (Bold for a heading)
    Found,    // what the driver found: word-wrapped, as high as its text, at least H
    Rows,     // label and value rows in a sunken panel (one every 22 units)
    Table,    // the header row, then one row per card; its top follows the
              // Found line above it, its bottom stays
    Check,    // a check box of a Setup.ini key
    Choice,   // a list of numbers whose item index Setup.ini keeps
    Button,   // a button without an action
};

struct THardwareRow {
    std::string Label;
    std::string Name;    // the value's name
    std::string Value = "not known";
};

struct THardwareItem {
    THardwareItemKind Kind = THardwareItemKind::Text;
    std::string Name;    // the control's name
    std::string Text;    // the label's, the found line's or the check box's text
    THardwarePlace Place;
    bool Bold = false;
    bool Shown = true;
    std::vector<THardwareRow> Rows;
    std::vector<std::vector<std::string>> Cells;   // the table's rows, the header first
    // Check and Choice: the key OK writes; a check box reads it when the
    // dialog opens (Checked its default).
    std::string Section, Key;
    bool Checked = false;
    // Choice: the numbers offered and the item chosen. The window's count of
    // simulated channels when SimulatedChannels is set: the dialog opens on
    // it, a change goes to the window and to the type's current driver.
    std::vector<int32_t> Values;
    int32_t Index = 0;
    bool SimulatedChannels = false;
};

struct THardwarePage {
    std::string Name;    // the page's name
    std::vector<THardwareItem> Items;
    // The page is the dialog's connection controls (server, connect, the
    // transfer speed test) for the type's live-data client.
    bool Connection = false;

    // The item of that name; none when the page has none.
    THardwareItem* Item(const std::string& ItemName);
    const THardwareItem* Item(const std::string& ItemName) const;
    // The page's Found line; none when it has none.
    THardwareItem* FoundItem();
};

// The items as a page writes them down.
THardwareItem HardwareText(std::string Text, THardwarePlace Place, bool Bold = false);
THardwareItem HardwareFound(std::string Name, THardwarePlace Place);
THardwareItem HardwareCheck(std::string Name, std::string Text, THardwarePlace Place, std::string Section,
                            std::string Key);

} // namespace kv
