#include "MathObjects/ScopeMathUnit.h"

#include <cfloat>
#include <cmath>

#include "platform/Exception.h"

namespace kv {

namespace {

constexpr const char* kSection = "ScpMth";

} // namespace

// ---- TScopeCalc -------------------------------------------------------------

TScopeCalc::TScopeCalc() = default;
TScopeCalc::~TScopeCalc() = default;

void TScopeCalc::AppendHistory()
{
    int32_t i = HistoryIndex + 1;
    if (i < 0 || i >= kHistorySize)
        i = 0;
    HistoryIndex = i;
    History[static_cast<size_t>(i)] = Value;
    if (HistoryCount < kHistorySize)
        ++HistoryCount;
}

bool TScopeCalc::Calculate()
{
    AppendHistory();
    return true;
}

void TScopeCalc::ClearHistory()
{
    HistoryIndex = 0;
    HistoryCount = 0;
}

float TScopeCalc::HistoryValue(int32_t k) const
{
    if (k < 0 || k >= HistoryCount || HistoryIndex < 0 || HistoryIndex >= kHistorySize)
        return 0.0f;
    int32_t i = (HistoryIndex - k) % kHistorySize;
    if (i < 0)
        i += kHistorySize;
    return History[static_cast<size_t>(i)];
}

void TScopeCalc::WriteCommon(TStream64& s) const
{
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, Name);
    WriteStringToStream64(s, Unit);
    s.WriteValue<int32_t>(Kind);
    s.WriteValue<uint8_t>(Shown ? 1 : 0);
    s.WriteValue<int32_t>(Color);
    s.WriteValue<float>(ScaleMin);
    s.WriteValue<float>(ScaleMax);
}

bool TScopeCalc::ReadCommon(TStream64& s)
{
    int32_t version = 0;
    s.ReadValue(version);
    if (version < 1)
        return false;
    ReadStringFromStream64(s, Name);
    ReadStringFromStream64(s, Unit);
    s.ReadValue(Kind);
    uint8_t shown = Shown ? 1 : 0;
    s.ReadValue(shown);
    Shown = shown != 0;
    s.ReadValue(Color);
    s.ReadValue(ScaleMin);
    s.ReadValue(ScaleMax);
    return true;
}

void TScopeCalc::SaveToStream(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    WriteCommon(s);
    WriteSectionEnd(s, kSection);
}

void TScopeCalc::LoadFromStream(TStream64& s)
{
    if (!FindSectionStart(s, kSection))
        return;
    ReadCommon(s);
    FindSectionEnd(s, kSection);
}

// ---- TScopeFormulaCalc --------------------------------------------------------

TScopeFormulaCalc::TScopeFormulaCalc()
{
    Kind = 1;
    Unit.assign(1, '-');  // (a plain assignment trips a false -Wrestrict in g++ 12)
    ItemType = 2;
    Calc.OnFindVariable = [this](TFormulaVar& entry, const std::string& name) {
        FormulaFindVariable(entry, name);
    };
}

const TScopeCalc* TScopeFormulaCalc::FindItem(int32_t id) const
{
    if (AllItems == nullptr)
        return nullptr;
    for (const auto& item : *AllItems)
        if (item && item->Id == id)
            return item.get();
    return nullptr;
}

void TScopeFormulaCalc::FormulaFindVariable(TFormulaVar& entry, const std::string& name)
{
    if (name.size() < 2 || name[0] != '\'' || AllItems == nullptr)
        return;
    const std::string inner = name.substr(1, name.size() - 2);
    for (const auto& item : *AllItems) {
        if (item && item->GetName() == inner) {
            entry.Id = item->Id;
            Inputs.push_back(item->Id);
            return;
        }
    }
}

bool TScopeFormulaCalc::Prepare()
{
    Value = 0.0f;
    Inputs.clear();
    Compiled = false;
    Compiled = Calc.Compile(Formula);
    return Compiled;
}

bool TScopeFormulaCalc::Calculate()
{
    Value = 0.0f;
    if (!Compiled)
        return false;
    float result = 0.0f;
    try {
        if (Inputs.size() != Calc.VarPlaces.size())
            return false;
        for (size_t k = 0; k < Inputs.size(); ++k) {
            // A channel removed since compiling is never read.
            const TScopeCalc* input = FindItem(Inputs[k]);
            if (input == nullptr)
                return false;
            *Calc.VarPlaces[k] = input->Value;
        }
        const long double r = Calc.Calculate();
        // Storing into single precision traps like any overflow.
        if (!(std::fabs(r) <= static_cast<long double>(FLT_MAX)))
            return false;
        result = static_cast<float>(r);
    } catch (const Exception&) {
        return false;
    }
    Value = result;
    AppendHistory();
    return true;
}

std::string TScopeFormulaCalc::GetName() const
{
    std::string s = Name == "AutoName" ? Formula : Name;
    for (char& c : s)
        if (c == '\'')
            c = '"';
    return s;
}

void TScopeFormulaCalc::SaveToStream(TStream64& s) const
{
    WriteSectionStart(s, kSection);
    WriteCommon(s);
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, Formula);
    WriteSectionEnd(s, kSection);
}

void TScopeFormulaCalc::LoadFromStream(TStream64& s)
{
    if (!FindSectionStart(s, kSection))
        return;
    ReadCommon(s);
    int32_t version = 0;
    if (s.ReadValue(version) == 4 && version < 2)
        ReadStringFromStream64(s, Formula);
    FindSectionEnd(s, kSection);
}

} // namespace kv
