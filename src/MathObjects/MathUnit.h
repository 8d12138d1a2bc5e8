#pragma once
// Generic computed items: something that is prepared, then calculated.
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TMathItem {
public:
    TMathItem() = default;
    virtual ~TMathItem() = default;
    TMathItem(const TMathItem&) = delete;
    TMathItem& operator=(const TMathItem&) = delete;

    // Formulas report whether they compiled; others return true.
    virtual bool Prepare() { return true; }
    virtual bool Calculate() = 0;

    std::vector<std::unique_ptr<TMathItem>> Items;
    std::string Title = "Unknown";
};

class TValueMathItem : public TMathItem {
public:
    virtual bool ValueReady() = 0;
};

} // namespace kv
