#pragma once
// What the "Multi file settings" dialog does, without its widgets: the
// working copy and the rules of its three check boxes (at least one part
// stays on; time and running number never together).
#include <string>

#include "recall/FileNameData.h"

namespace kv {

class TMultiFileRules {
public:
    TFileNameData Work;
    // The check boxes' states as shown.
    bool DateChecked = false;
    bool TimeChecked = false;
    bool AutoIncChecked = false;
    std::string Example;

    // The controls from the working copy (check boxes set in the order
    // running number, date, time; each set runs its click rule).
    void Init();
    void MakeExample();
    void NameEditChange(const std::string& text);
    void DateFormatChange(const std::string& text);
    void TimeFormatChange(const std::string& text);
    // A check box set by the user or by code: its click rule runs when the
    // state changes.
    void SetDate(bool checked);
    void SetTime(bool checked);
    void SetAutoInc(bool checked);
    // The list entry of a pattern, -1 when it is not offered.
    static int DateIndex(const std::string& pattern);
    static int TimeIndex(const std::string& pattern);

private:
    void UseDateCheckBoxClick();
    void UseTimeCheckBoxClick();
    void AutoIncCheckBoxClick();
};

} // namespace kv
