#include "Objects/TriggerUnit.h"

#include "Objects/ChannelDataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr int32_t kConditionBytes = 9;   // byte Enabled, two singles

// Everything the record carries, parsed before the trigger is changed.
struct TTriggerRecord {
    int32_t Version = 0;
    TChannelID ID;
    uint8_t RunMode = 0, Reserved1 = 0, Mode = 0;
    float Level1 = 0, Level2 = 0, RangeLow = 0, RangeHigh = 0;
    int32_t Reserved3 = 0;
    uint8_t Direction = 0;
    float PulseWidth = 0;
    uint8_t CardIndex = 0, Reserved2 = 0, Source = 0, TimeCondition = 0;
    int32_t CondCount = 0;
    std::vector<TTriggerCond> Conditions;
};

} // namespace

TTrigger::TTrigger(void* owner) : owner_(owner)
{
    for (int i = 0; i < 6; ++i)
        ModeNames[size_t(i)] = MsgStrings().GetMsgByIndex(180 + i);
    SetLevel1(0.0f);
    SetLevel2(0.0f);
    SetCondCount();
}

TTrigger::~TTrigger() = default;

void TTrigger::SetCondCount()
{
    if (CondCount < 0 || CondCount > kMaxConditions)
        throw ERangeError(Format("Invalid trigger condition count %d", {CondCount}));
    while (int32_t(Conditions.size()) < CondCount)
        Conditions.push_back(std::make_unique<TTriggerCond>());
    Conditions.resize(size_t(CondCount));
}

void TTrigger::SetLevel1(float v)
{
    if (v == Level1)
        return;
    Level1 = v;
    if (OnLevel1Change)
        OnLevel1Change(this);
}

void TTrigger::SetLevel2(float v)
{
    if (v == Level2)
        return;
    Level2 = v;
    if (OnLevel2Change)
        OnLevel2Change(this);
}

void TTrigger::SetPulseWidth(float v)
{
    if (v == PulseWidth)
        return;
    PulseWidth = v;
    if (OnPulseWidthChange)
        OnPulseWidthChange(this);
}

void TTrigger::WriteToStream(TStream64* s)
{
    if (!s)
        return;
    s->WriteValue<int32_t>(7);
    WriteSectionStart(*s, "TrgPar");
    s->WriteValue<int32_t>(2);
    TChannelID id;   // count 0: no source channel
    if (SourceChannel)
        id = SourceChannel->ID;
    WriteWordsToStream64(s, id);
    s->WriteValue(RunMode);
    s->WriteValue(Reserved1);
    s->WriteValue(Mode);
    s->WriteValue(Level1);
    s->WriteValue(Level2);
    s->WriteValue(RangeLow);
    s->WriteValue(RangeHigh);
    s->WriteValue(Reserved3);
    s->WriteValue(Direction);
    s->WriteValue(PulseWidth);
    s->WriteValue(CardIndex);
    s->WriteValue(Reserved2);
    s->WriteValue(Source);
    s->WriteValue(TimeCondition);
    const int32_t n = std::max(CondCount, 0);
    s->WriteValue(n);
    for (int32_t i = 0; i < n; ++i) {
        const TTriggerCond c = size_t(i) < Conditions.size() ? *Conditions[size_t(i)] : TTriggerCond{};
        s->WriteValue(c.Enabled);
        s->WriteValue(c.Level1);
        s->WriteValue(c.Level2);
    }
    s->WriteValue<int32_t>(7);
    WriteSectionEnd(*s, "TrgPar");
}

void TTrigger::ReadFromStream(TStream64* s)
{
    if (!s || !FindSectionStart(*s, "TrgPar"))
        return;
    TTriggerRecord r;
    r.ID = ChannelID;
    r.RunMode = RunMode;
    r.Reserved1 = Reserved1;
    r.Mode = Mode;
    r.Level1 = Level1;
    r.Level2 = Level2;
    r.RangeLow = RangeLow;
    r.RangeHigh = RangeHigh;
    r.Reserved3 = Reserved3;
    r.Direction = Direction;
    r.PulseWidth = PulseWidth;
    r.CardIndex = CardIndex;
    r.Reserved2 = Reserved2;
    r.Source = Source;
    r.TimeCondition = TimeCondition;

    s->ReadValue(r.Version);
    ReadWordsFromStream64(s, r.ID);
    s->ReadValue(r.RunMode);
    s->ReadValue(r.Reserved1);
    s->ReadValue(r.Mode);
    s->ReadValue(r.Level1);
    s->ReadValue(r.Level2);
    s->ReadValue(r.RangeLow);
    s->ReadValue(r.RangeHigh);
    s->ReadValue(r.Reserved3);
    s->ReadValue(r.Direction);
    s->ReadValue(r.PulseWidth);
    s->ReadValue(r.CardIndex);
    s->ReadValue(r.Reserved2);
    s->ReadValue(r.Source);
    s->ReadValue(r.TimeCondition);
    if (r.Version >= 2) {
        if (s->ReadValue(r.CondCount) != int32_t(sizeof r.CondCount))
            throw EReadError("Trigger record truncated");
        if (r.CondCount < 0 || r.CondCount > kMaxConditions ||
            int64_t(r.CondCount) * kConditionBytes > s->Remaining())
            throw EReadError(Format("Invalid trigger condition count %d in stream", {r.CondCount}));
        r.Conditions.resize(size_t(r.CondCount));
        for (TTriggerCond& c : r.Conditions) {
            s->ReadValue(c.Enabled);
            s->ReadValue(c.Level1);
            s->ReadValue(c.Level2);
        }
    }
    if (!FindSectionEnd(*s, "TrgPar"))
        throw EReadError("Trigger record truncated");

    ChannelID = r.ID;
    RunMode = r.RunMode;
    Reserved1 = r.Reserved1;
    Mode = r.Mode;
    Level1 = r.Level1;
    Level2 = r.Level2;
    RangeLow = r.RangeLow;
    RangeHigh = r.RangeHigh;
    Reserved3 = r.Reserved3;
    Direction = r.Direction;
    PulseWidth = r.PulseWidth;
    CardIndex = r.CardIndex;
    Reserved2 = r.Reserved2;
    Source = r.Source;
    TimeCondition = r.TimeCondition;
    if (r.Version >= 2) {
        CondCount = r.CondCount;
        SetCondCount();
        for (size_t i = 0; i < r.Conditions.size(); ++i)
            *Conditions[i] = r.Conditions[i];
    } else {
        // The older record had one condition: the source channel's.
        SetCondCount();
        for (auto& c : Conditions)
            *c = TTriggerCond{};
        int32_t index = ChannelID.V[1];
        if (index >= CondCount)
            index = 0;
        if (index < int32_t(Conditions.size())) {
            Conditions[size_t(index)]->Enabled = 1;
            Conditions[size_t(index)]->Level1 = Level1;
            Conditions[size_t(index)]->Level2 = Level2;
        }
    }
    if (OnChannelChange)
        OnChannelChange(this);
}

std::string TTrigger::TriggerDescription() const
{
    auto pick = [](uint8_t v, std::initializer_list<const char*> texts) -> std::string {
        return v < texts.size() ? std::string(texts.begin()[v]) : std::string();
    };
    const std::string width = FloatToStrF(PulseWidth, TFloatFormat::ffGeneral, 5, 1) + " ms";
    switch (Source) {
    case 0:
        return "Free run";
    case 1: {
        std::string s = "External trigger; ";
        if (Mode == 0 || Mode == 1) {
            s += pick(Direction, {"positive pulse", "negative pulse", "any pulse"});
        } else if (Mode == 5) {
            s += pick(Direction, {"positive pulse ", "negative pulse ", "any pulse "});
            s += pick(TimeCondition, {"is longer than ", "is shorter than "});
            s += width;
        }
        return s;
    }
    case 2: {
        std::string s = "Channel trigger; ";
        const bool window = Mode == 2 || Mode == 6;
        if (Mode > 6 || (window ? Direction > 1 : Direction > 2))
            return s;
        switch (Mode) {
        case 0:
        case 1:
            s += pick(Direction, {"positive edge ", "negative edge ", "any edge "});
            break;
        case 2:
            s += pick(Direction, {"enter window ", "leave window "});
            break;
        case 3:
            s += pick(Direction, {"positive slope ", "negative slope "});
            s += pick(TimeCondition, {"is slower than ", "is faster than "});
            s += width;
            break;
        case 5:
            s += pick(Direction, {"positive pulse ", "negative pulse "});
            s += pick(TimeCondition, {"is longer than ", "is shorter than "});
            s += width;
            break;
        case 6:
            s += pick(Direction, {"window entered ", "window leaved "});
            s += pick(TimeCondition, {"for more than ", "for less than "});
            s += width;
            break;
        default:   // 4: nothing more
            break;
        }
        return s;
    }
    default:
        return "";
    }
}

} // namespace kv
