#include "recall/MultiFileRules.h"

#include "Objects/Utils.h"

namespace kv {

void TMultiFileRules::Init()
{
    SetAutoInc(Work.AutoInc);
    SetDate(Work.UseDate);
    SetTime(Work.UseTime);
}

void TMultiFileRules::MakeExample()
{
    Example = Work.MakeFileName();
}

void TMultiFileRules::NameEditChange(const std::string& text)
{
    Guarded("MultiFileFrm.nameEditChange", [&] {
        Work.StartName = text;
        MakeExample();
    });
}

void TMultiFileRules::DateFormatChange(const std::string& text)
{
    Guarded("MultiFileFrm.deleteFormatComboBoxChange", [&] {
        Work.DateFormat = text;
        MakeExample();
    });
}

void TMultiFileRules::TimeFormatChange(const std::string& text)
{
    Guarded("MultiFileFrm.TimeFormatComboBoxChange", [&] {
        Work.TimeFormat = text;
        MakeExample();
    });
}

void TMultiFileRules::SetDate(bool checked)
{
    if (DateChecked == checked) return;
    DateChecked = checked;
    UseDateCheckBoxClick();
}

void TMultiFileRules::SetTime(bool checked)
{
    if (TimeChecked == checked) return;
    TimeChecked = checked;
    UseTimeCheckBoxClick();
}

void TMultiFileRules::SetAutoInc(bool checked)
{
    if (AutoIncChecked == checked) return;
    AutoIncChecked = checked;
    AutoIncCheckBoxClick();
}

void TMultiFileRules::UseDateCheckBoxClick()
{
    Guarded("MultiFileFrm.UseDataCheckBoxClick", [&] {
        if (!TimeChecked && !AutoIncChecked) SetDate(true);
        Work.UseDate = DateChecked;
        MakeExample();
    });
}

void TMultiFileRules::UseTimeCheckBoxClick()
{
    Guarded("MultiFileFrm.UseTimeChackBixClick", [&] {
        if (!DateChecked && !AutoIncChecked) SetTime(true);
        Work.UseTime = TimeChecked;
        if (TimeChecked) SetAutoInc(false);
        MakeExample();
    });
}

void TMultiFileRules::AutoIncCheckBoxClick()
{
    Guarded("MultiFileFrm.AutoCheckBoxClock", [&] {
        if (!TimeChecked && !DateChecked) SetAutoInc(true);
        Work.AutoInc = AutoIncChecked;
        if (AutoIncChecked) SetTime(false);
        MakeExample();
    });
}

int TMultiFileRules::DateIndex(const std::string& pattern)
{
    for (int i = 0; i < 6; ++i)
        if (pattern == kFileDatePatterns[i]) return i;
    return -1;
}

int TMultiFileRules::TimeIndex(const std::string& pattern)
{
    for (int i = 0; i < 4; ++i)
        if (pattern == kFileTimePatterns[i]) return i;
    return -1;
}

} // namespace kv
