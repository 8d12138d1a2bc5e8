#pragma once
// Marks in a recording (storing started or stopped, data trigger, keyboard
// mark, text note, voice note), each with its time, storing speed and
// position, a one-line text and a binary record, and the list that owns them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Objects/Streams.h"
#include "platform/DateTime.h"

namespace kv {

class TEvent {
public:
    TEvent() = default;
    virtual ~TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    // The readable line; Base is the recording's start. Errors are reported
    // ("<Class>.EventString") and give an empty text.
    virtual std::string EventString(TDateTime base);
    // Record "E001" (or the older layout without the tag). Errors leave
    // named "<Class>.ReadSettings" / "<Class>.WriteSettings": the records
    // follow one another unmarked, so nothing can be read after a bad one.
    virtual void ReadSettings(TStream64& s);
    virtual void WriteSettings(TStream64& s);

    uint8_t Kind = 0;        // 1 started, 2 stopped, 3 trigger, 4 keyboard, 5 text, 6 voice
    uint8_t Speed = 0;       // 1 fast, 2 slow, 0 neither
    int32_t Position = 0;
    int32_t Time = 0;        // tenths of a second since the start
    int32_t Offset = 0;      // within that tenth, in units of the data set's BlockSize
    int32_t Index = 0;
    std::string Name;

protected:
    virtual const char* logClass() const { return "Event"; }
    // The common text: kind, moment, milliseconds and date.
    std::string baseText(TDateTime base) const;
    void readCommon(TStream64& s);
    void writeCommon(TStream64& s);
    virtual void readOwn(TStream64& /*s*/) {}
    virtual void writeOwn(TStream64& /*s*/) {}
    virtual std::string text(TDateTime base) const { return baseText(base); }
};

class TStartStopEvent : public TEvent {
protected:
    const char* logClass() const override { return "StartStopEvent"; }
    std::string text(TDateTime base) const override;
};

class TTriggerEvent : public TEvent {
public:
    int32_t Value1 = 0;
    int32_t Value2 = 0;

protected:
    const char* logClass() const override { return "TriggerEvent"; }
    std::string text(TDateTime base) const override;
    void readOwn(TStream64& s) override;
    void writeOwn(TStream64& s) override;
};

class TStringEvent : public TEvent {
public:
    std::string Text;

protected:
    const char* logClass() const override { return "StringEvent"; }
    std::string text(TDateTime base) const override;
    void readOwn(TStream64& s) override;
    void writeOwn(TStream64& s) override;
};

class TVoiceEvent : public TEvent {
public:
    TVoiceEvent();
    std::unique_ptr<TMemoryStream64> Sound;

protected:
    const char* logClass() const override { return "VoiceEvent"; }
    std::string text(TDateTime base) const override;
    // The stored sound size is checked against what the stream still holds.
    void readOwn(TStream64& s) override;
    void writeOwn(TStream64& s) override;
};

// A list that owns its events.
class TEventList {
public:
    TEventList() = default;
    virtual ~TEventList();
    TEventList(const TEventList&) = delete;
    TEventList& operator=(const TEventList&) = delete;

    // Creates the event class of the kind, names it, Index -1, appends it and
    // makes it LastEvent. The caller sets Kind and the other fields.
    TEvent* AddEvent(uint8_t kind);
    void ClearEventList();

    int32_t Count() const { return static_cast<int32_t>(events_.size()); }
    TEvent* operator[](int32_t i) const { return events_.at(static_cast<size_t>(i)).get(); }

    TEvent* LastEvent = nullptr;
    TStringEvent* LastStringEvent = nullptr;
    TVoiceEvent* LastVoiceEvent = nullptr;

protected:
    std::vector<std::unique_ptr<TEvent>> events_;
};

} // namespace kv
