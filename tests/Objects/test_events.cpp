// Events: the classes AddEvent creates, the readable texts, the "E001"
// record and the older layout, and refused sound sizes.
#include <gtest/gtest.h>

#include "ModelTestUtil.h"
#include "Objects/DataUnit.h"
#include "Objects/EventsUnit.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "support/ReportCollector.h"

using namespace kv;
using namespace modeltest;

namespace {

// Binds a current data set with the given block size for the texts.
struct CurrentData {
    // The binding is given the address of the member `current`, not of the data set itself, so
    // this object has to stay where it is for as long as event texts are being made.
    explicit CurrentData(int32_t blockSize)
    {
        ds.BlockSize = blockSize;
        BindDataGlobals({&current, nullptr, nullptr, {}});
    }
    // Unbinding here keeps later tests from reaching a data set that has been destroyed.
    ~CurrentData() { BindDataGlobals({}); }
    TScopeData ds;
    TScopeData* current = &ds;
};

} // namespace

TEST(EventList, AddEventCreatesTheClassOfTheKind)
{
    TExportEventList list;
    // Kind 9 stands for a kind outside the named ones: it still yields an event, with an empty
    // name.
    struct Case {
        uint8_t kind;
        const char* name;
    } cases[] = {{1, "B"}, {2, "E"}, {3, "TR"}, {4, "N"}, {5, "T"}, {6, "V"}, {9, ""}};
    for (const Case& c : cases) {
        TEvent* e = list.AddEvent(c.kind);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Name, c.name);
        EXPECT_EQ(e->Index, -1);
        EXPECT_EQ(list.LastEvent, e);
    }
    EXPECT_NE(dynamic_cast<TStartStopEvent*>(list.GetEvent(1)), nullptr);
    EXPECT_NE(dynamic_cast<TTriggerEvent*>(list.GetEvent(2)), nullptr);
    // `typeid` is needed here, because a cast to TEvent would succeed for derived classes too and
    // prove nothing.
    EXPECT_EQ(typeid(*list.GetEvent(3)), typeid(TEvent));
    // Two more events were added after this one, and they left the pointer alone.
    EXPECT_EQ(list.LastStringEvent, list.GetEvent(4));
    EXPECT_EQ(list.LastVoiceEvent, list.GetEvent(5));
    EXPECT_EQ(typeid(*list.GetEvent(6)), typeid(TEvent));
    // Seven events take the indexes 0 to 6, so 7 is the first one refused.
    EXPECT_THROW(list.GetEvent(7), EListError);
    list.ClearEventList();
    EXPECT_EQ(list.Count(), 0);
    // The shortcuts have to be reset together with the list, or they would go on pointing at
    // removed events.
    EXPECT_EQ(list.LastEvent, nullptr);
    EXPECT_EQ(list.LastVoiceEvent, nullptr);
}

TEST(EventText, TextsOfEveryClass)
{
    CurrentData current(400);
    const TDateTime base = EncodeDate(2024, 2, 1) + EncodeTime(12, 0, 0, 0);
    // Time 25, Offset -100 of 400: 2.4 s + 75 ms after the start.
    const std::string at = " 12:00:02.475 (" + DateToStr(base) + ")";
    TEventList list;
    // Speed 1 gives "Fast", 2 gives "Slow" and 0 no word, and just for the storing and trigger
    // kinds: the keyboard event has speed 1 and shows nothing of it. The position is likewise set
    // for every case but printed for kinds 1 to 3 alone.
    struct Case {
        uint8_t kind, speed;
        std::string text;
    } cases[] = {
        {1, 1, "Fast storing started at " + at + ";  ;File position: 1234"},
        {2, 2, "Slow storing stopped at " + at + ";  ;File position: 1234"},
        {2, 0, "storing stopped at " + at + ";  ;File position: 1234"},
        {3, 1, "Fast data trigger event at " + at + ";  ;Record position: 1234"},
        {4, 1, "Keyboard event at " + at},
        {5, 0, "Text event at " + at + "; note"},
        {6, 0, "Voice event at " + at + "; *VOICE*"},
        {9, 0, "Unknown event at " + at},
    };
    for (const Case& c : cases) {
        TEvent* e = list.AddEvent(c.kind);
        e->Kind = c.kind;
        e->Speed = c.speed;
        e->Time = 25;
        // In tenths of a second this is 25 - 100/400 = 24.75, hence the 2.475 s in the texts.
        e->Offset = -100;
        e->Position = 1234;
        if (auto* s = dynamic_cast<TStringEvent*>(e))
            s->Text = "note";
        // The kind is widened to int because a uint8_t would be printed as a character.
        EXPECT_EQ(e->EventString(base), c.text) << int(c.kind);
    }
}

TEST(EventRecord, TaggedRecordIsByteExact)
{
    TEventList list;
    TEvent* e = list.AddEvent(3);
    // Four different bytes make a wrong byte order visible: they must come out as 04 03 02 01.
    e->Time = 0x01020304;
    e->Offset = -2;
    e->Speed = 2;
    e->Position = 77;
    auto* t = static_cast<TTriggerEvent*>(e);
    t->Value1 = 5;
    t->Value2 = -1;
    TMemoryStream64 m;
    e->WriteSettings(m);
    EXPECT_EQ(toHex(streamBytes(m)), toHex(fromHex("45303031 04030201 feffffff 02 4d000000 05000000 ffffffff")));
    m.Seek(0, 0);
    // The record holds no kind, so the caller has to pick the matching class before reading.
    TTriggerEvent back;
    back.ReadSettings(m);
    EXPECT_EQ(back.Time, 0x01020304);
    EXPECT_EQ(back.Offset, -2);
    EXPECT_EQ(back.Speed, 2);
    EXPECT_EQ(back.Position, 77);
    EXPECT_EQ(back.Value2, -1);
}

TEST(EventRecord, OlderLayoutWithoutTagReadsOffsetZero)
{
    TMemoryStream64 m;
    // The first four bytes are not "E001" and are therefore the time itself, 0x19 = 25. The next
    // four are passed over, then come the speed and the position, 0x10 = 16.
    loadStream(m, fromHex("19000000 aabbccdd 01 10000000"));
    TEvent e;
    // A value other than zero shows that the reader sets the offset and does not merely leave it.
    e.Offset = 55;
    e.ReadSettings(m);
    EXPECT_EQ(e.Time, 25);
    EXPECT_EQ(e.Offset, 0);
    EXPECT_EQ(e.Speed, 1);
    EXPECT_EQ(e.Position, 16);
}

TEST(EventRecord, TextAndSoundRoundTripAndBadSoundSizes)
{
    TEventList list;
    auto* s = static_cast<TStringEvent*>(list.AddEvent(5));
    // The literal is split because the "e" would otherwise be taken as another digit of the hex
    // escape.
    s->Text = "gr\xC3\xBC\xC3\x9F" "e";
    auto* v = static_cast<TVoiceEvent*>(list.AddEvent(6));
    const uint8_t sound[5] = {1, 2, 3, 4, 5};
    v->Sound->Write(sound, 5);
    TMemoryStream64 m;
    s->WriteSettings(m);
    v->WriteSettings(m);
    m.Seek(0, 0);
    TStringEvent s2;
    TVoiceEvent v2;
    s2.ReadSettings(m);
    v2.ReadSettings(m);
    EXPECT_EQ(s2.Text, s->Text);
    ASSERT_EQ(v2.Sound->Size(), 5);
    EXPECT_EQ(v2.Sound->Memory()[4], 5);

    // Read as little-endian numbers the sizes are -1, 16777216 and 6, the last just one more than
    // the five bytes that follow.
    for (const char* size : {"ffffffff", "00000001", "06000000"}) {
        TMemoryStream64 bad;
        loadStream(bad, fromHex(std::string("45303031 00000000 00000000 00 00000000") + size + "0102030405"));
        TVoiceEvent e;
        e.Sound->Write(sound, 2);
        EXPECT_THROW(e.ReadSettings(bad), Exception) << size;
        EXPECT_EQ(e.Sound->Size(), 2) << "the sound is kept";
    }
}

// The records follow one another without markers: a damaged one ends the
// reading with one report under its reader's name, and the next record is
// not read from its bytes.
TEST(EventRecord, ADamagedRecordEndsTheReadingWithOneReport)
{
    TStringEvent s;
    s.Text = "note";
    TVoiceEvent v;
    const uint8_t sound[3] = {1, 2, 3};
    v.Sound->Write(sound, 3);
    TMemoryStream64 m;
    s.WriteSettings(m);
    v.WriteSettings(m);
    // The text's length, after the tag, time, offset, speed and position.
    m.Seek(4 + 4 + 4 + 1 + 4, 0);
    m.WriteValue(int32_t(0x7fffffff));
    m.Seek(0, 0);

    kvtest::ReportCollector reports;
    TStringEvent s2;
    TVoiceEvent v2;
    // Reading the text throws out of the lambda, so the voice event is not started and keeps this
    // mark.
    v2.Time = 12345;
    Guarded("Test.ReadEvents", [&] {
        s2.ReadSettings(m);
        v2.ReadSettings(m);
    });
    EXPECT_EQ(reports.Messages(), std::vector<std::string>{
                                      "Invalid text length 2147483647 in stream in module \"Utils.WriteStringToStreamD\""});
    EXPECT_EQ(v2.Time, 12345);
    EXPECT_EQ(v2.Sound->Size(), 0);
}
