#pragma once
// The state of the channel setup form's controls, held without widgets: what
// each control shows (text, items, selection, check state, colours,
// visibility). The form's logic reads and writes these; the Qt form copies
// them into its widgets with their signals blocked and hands every user
// change back, so a control changed by the program never runs a handler.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/records/StringsTarget.h"
#include "platform/Canvas.h"

namespace kv {

// Colours of the form (0x00BBGGRR).
constexpr TColor clSetupEditBack = 0xBB745B;     // (91, 116, 187)
constexpr TColor clSetupEditTyping = 0xC08000;   // typed, not yet applied
constexpr TColor clSetupEditFont = 0x9EFEF7;     // (247, 254, 158)
constexpr TColor clSetupPanel = 0xCBBDB9;        // (185, 189, 203)
constexpr TColor clSetupRed = 0x0000FF;
constexpr TColor clSetupBlack = 0x000000;
constexpr TColor clSetupNavy = 0x800000;
constexpr TColor clSetupMaroon = 0x000080;
constexpr TColor clSetupWhite = 0xFFFFFF;
constexpr TColor clSetupYellow = 0x00FFFF;
// The style's own colour.
constexpr TColor clSetupDefault = 0xFF000000;

// Any control: labels, panels, buttons, group boxes.
struct TSetupCtl {
    explicit TSetupCtl(const char* name = "") : Name(name) {}
    std::string Name;
    bool Visible = true;
    bool Enabled = true;
    std::string Caption;
    std::string Hint;
    TColor FontColor = clSetupDefault;
    TColor Color = clSetupDefault;
    int Tag = 0;
    int Height = -1;   // -1: as the layout gives
};

struct TSetupEdit : TSetupCtl {
    using TSetupCtl::TSetupCtl;
    std::string Text;
};

// Check boxes, radio buttons and the toggling speed buttons (Checked is
// "Down"). Radio buttons of one Group exclude each other.
struct TSetupCheck : TSetupCtl {
    using TSetupCtl::TSetupCtl;
    bool Checked = false;
    int Group = 0;
};

// A combo box: a pure list, or editable (a drop-down with an edit field).
// Clearing the items also clears the edit text, as a combo box does.
struct TSetupCombo : TSetupCtl, TStringsTarget {
    explicit TSetupCombo(const char* name = "") : TSetupCtl(name) {}
    std::vector<std::string> Items;
    int Index = -1;
    std::string EditText;
    bool Editable = false;

    void Clear() override { Items.clear(); Index = -1; EditText.clear(); }
    void Add(const std::string& item) override { Items.push_back(item); }
    int Count() const override { return static_cast<int>(Items.size()); }
    int ItemIndex() const override { return Index; }
    void SetItemIndex(int index) override
    {
        Index = (index >= 0 && index < Count()) ? index : -1;
        if (Index >= 0)
            EditText = Items[static_cast<size_t>(Index)];
    }
    std::string Text() const override { return EditText; }
    void SetText(const std::string& text) override { EditText = text; }
    void SetItems(std::initializer_list<const char*> items)
    {
        Clear();
        for (const char* s : items)
            Items.emplace_back(s);
    }
};

// A page set: the name of the page shown.
struct TSetupNotebook : TSetupCtl {
    using TSetupCtl::TSetupCtl;
    std::string ActivePage;
};

struct TSetupScrollBar : TSetupCtl {
    using TSetupCtl::TSetupCtl;
    int Position = 0;
    int Min = 0;
    int Max = 10000;
};

} // namespace kv
