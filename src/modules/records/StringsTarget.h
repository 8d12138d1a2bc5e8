#pragma once
// The small string-list interface the module texts and list fillers write
// into; combo boxes and memos implement it, and TStringListTarget is a plain
// in-memory one.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TStringsTarget {
public:
    virtual ~TStringsTarget() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string& item) = 0;
    virtual int Count() const = 0;
    // -1 = no item selected.
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int index) = 0;
    // The edit text of a combo box (not an item).
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class TStringListTarget : public TStringsTarget {
public:
    void Clear() override { Items.clear(); itemIndex_ = -1; }
    void Add(const std::string& item) override { Items.push_back(item); }
    int Count() const override { return static_cast<int>(Items.size()); }
    int ItemIndex() const override { return itemIndex_; }
    // Selecting an item shows it as the edit text; an index outside the
    // items selects nothing, as a combo box does.
    void SetItemIndex(int index) override
    {
        itemIndex_ = (index >= 0 && index < Count()) ? index : -1;
        if (itemIndex_ >= 0)
            text_ = Items[itemIndex_];
    }
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }

    std::vector<std::string> Items;

private:
    int itemIndex_ = -1;
    std::string text_;
};

} // namespace kv
