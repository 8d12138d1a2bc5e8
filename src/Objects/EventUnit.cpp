#include "Objects/EventUnit.h"

#include <cstring>

#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

constexpr double kMsPerDay = 86400000.0;

std::string Msg(int index)
{
    return MsgStrings().GetMsgByIndex(index);
}

std::string SpeedPrefix(uint8_t speed)
{
    if (speed == 1)
        return Msg(166) + " ";
    if (speed == 2)
        return Msg(167) + " ";
    return "";
}

} // namespace

// ---- TEvent ------------------------------------------------------------------

std::string TEvent::EventString(TDateTime base)
{
    std::string r;
    Guarded(std::string(logClass()) + ".EventString", [&] { r = text(base); });
    return r;
}

std::string TEvent::baseText(TDateTime base) const
{
    const std::string kind = Msg(Kind >= 1 && Kind <= 6 ? 158 + Kind : 165) + " ";
    int64_t t = Time;
    int64_t o = Offset;
    double moment = base + double(t) * 100.0 / kMsPerDay;
    const int32_t b = CurrentBlockSize();
    if (b > 0) {
        if (o < 0) {
            o += b;
            t -= 1;
        }
        moment = base + double(t) * 100.0 / kMsPerDay + double(o) / b * 100.0 / kMsPerDay;
    }
    int h, mi, sec, ms;
    DecodeTime(moment, h, mi, sec, ms);
    return Format("%s %s.%.3d (%s)", {kind, TimeToStr(moment), ms, DateToStr(moment)});
}

void TEvent::ReadSettings(TStream64& s)
{
    WithLogName(std::string(logClass()) + ".ReadSettings", [&] {
        readCommon(s);
        readOwn(s);
    });
}

void TEvent::WriteSettings(TStream64& s)
{
    WithLogName(std::string(logClass()) + ".WriteSettings", [&] {
        writeCommon(s);
        writeOwn(s);
    });
}

void TEvent::readCommon(TStream64& s)
{
    char tag[4] = {0, 0, 0, 0};
    const int32_t got = s.Read(tag, 4);
    if (got == 4 && std::memcmp(tag, "E001", 4) == 0) {
        s.ReadValue(Time);
        s.ReadValue(Offset);
    } else {
        // The older layout has no tag: Time, a value that is dropped.
        if (got > 0)
            s.Seek(-got, 1);
        s.ReadValue(Time);
        int32_t dropped = 0;
        s.ReadValue(dropped);
        Offset = 0;
    }
    s.ReadValue(Speed);
    s.ReadValue(Position);
}

void TEvent::writeCommon(TStream64& s)
{
    WriteCharsToStream64(s, "E001", 4);
    s.WriteValue(Time);
    s.WriteValue(Offset);
    s.WriteValue(Speed);
    s.WriteValue(Position);
}

// ---- subclasses ------------------------------------------------------------------

std::string TStartStopEvent::text(TDateTime base) const
{
    return SpeedPrefix(Speed) + baseText(base) + "; " + " ;" + Msg(169) + ": " + std::to_string(Position);
}

std::string TTriggerEvent::text(TDateTime base) const
{
    return SpeedPrefix(Speed) + baseText(base) + "; " + " ;" + Msg(168) + ": " + std::to_string(Position);
}

void TTriggerEvent::readOwn(TStream64& s)
{
    s.ReadValue(Value1);
    s.ReadValue(Value2);
}

void TTriggerEvent::writeOwn(TStream64& s)
{
    s.WriteValue(Value1);
    s.WriteValue(Value2);
}

std::string TStringEvent::text(TDateTime base) const
{
    return baseText(base) + "; " + Text;
}

void TStringEvent::readOwn(TStream64& s)
{
    ReadStringFromStreamD(s, Text);
}

void TStringEvent::writeOwn(TStream64& s)
{
    WriteStringToStreamD(s, Text);
}

TVoiceEvent::TVoiceEvent() : Sound(std::make_unique<TMemoryStream64>()) {}

std::string TVoiceEvent::text(TDateTime base) const
{
    return baseText(base) + "; *" + Msg(170) + "*";
}

void TVoiceEvent::readOwn(TStream64& s)
{
    int32_t n = 0;
    if (s.ReadValue(n) != int32_t(sizeof n))
        return;
    if (n < 0 || n > s.Remaining())
        throw EReadError(Format("Invalid sound size %d in event record", {n}));
    Sound->Clear();
    Sound->SetSize(n);
    if (n > 0)
        s.ReadBuffer(Sound->Memory(), n);
    Sound->Seek(0, 0);
}

void TVoiceEvent::writeOwn(TStream64& s)
{
    const int32_t n = Sound->Size();
    s.WriteValue(n);
    if (n > 0)
        s.WriteBuffer(Sound->Memory(), n);
}

// ---- list ----------------------------------------------------------------------------

TEventList::~TEventList()
{
    LastEvent = nullptr;
    LastStringEvent = nullptr;
    LastVoiceEvent = nullptr;
    while (!events_.empty())
        events_.pop_back();
}

TEvent* TEventList::AddEvent(uint8_t kind)
{
    static const char* const kNames[] = {"B", "E", "TR", "N", "T", "V"};
    std::unique_ptr<TEvent> e;
    switch (kind) {
    case 1:
    case 2: e = std::make_unique<TStartStopEvent>(); break;
    case 3: e = std::make_unique<TTriggerEvent>(); break;
    case 5: e = std::make_unique<TStringEvent>(); break;
    case 6: e = std::make_unique<TVoiceEvent>(); break;
    default: e = std::make_unique<TEvent>(); break;
    }
    if (kind >= 1 && kind <= 6)
        e->Name = kNames[kind - 1];
    e->Index = -1;
    TEvent* result = e.get();
    events_.push_back(std::move(e));
    if (kind == 5)
        LastStringEvent = static_cast<TStringEvent*>(result);
    if (kind == 6)
        LastVoiceEvent = static_cast<TVoiceEvent*>(result);
    LastEvent = result;
    return result;
}

void TEventList::ClearEventList()
{
    LastEvent = nullptr;
    LastStringEvent = nullptr;
    LastVoiceEvent = nullptr;
    while (!events_.empty())
        events_.pop_back();
}

} // namespace kv
