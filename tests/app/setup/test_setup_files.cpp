// Setup files: the container and its streams as an independent reader sees
// them, the "GenSet" block byte for byte, loads that check every stream
// before anything changes (truncated and damaged files), and saves that
// replace the old file only once the new one is complete.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/setup/SetupTestRig.h"
using namespace kv;
namespace fs = std::filesystem;

using namespace setuptest;

namespace {

class SetupFiles : public SetupRig {};

// A separate Python script reads the saved file first, so a mistake that the program's writer and
// reader share cannot hide behind a round trip.
TEST_F(SetupFiles, IndependentReaderAndRoundTrip)
{
    SetA();
    const std::string saved = State();
    const std::string path = Save();
    const fs::path out = Dir / "reader.txt";
    // The test stops unless the script ends with 0, since the text checked below is its output.
    // The quotes keep each path a single argument for the shell.
    ASSERT_EQ(std::system(("/usr/bin/python3 " KV_TESTS_DIR "/app/setup/setup_reader.py '" + path + "' '" +
                           out.string() + "'")
                              .c_str()),
              0);
    const std::string text = ReadAll(out);
    // The expected values are those of SetA, among them channel 2 as the unused one. On a failure
    // the whole output of the script is printed with the missing line.
    for (const char* line :
         {"description=\n", "stream=CHSETUP 4096\n", "stream=TRIGGER 1024\n", "stream=D_SCOPE 1024\n",
          "stream=SETTINGS 1024\n", "stream=MEASMATH 1024\n", "channel0=Motor 0|1\n", "channel2=Motor 2|0\n",
          "trigger_source=2\n", "trigger_mode=3\n", "trigger_level1=1.5\n", "genset_version=1\n", "autorearm=1\n",
          "multifile=1\n", "usedate=1\n", "startname=Run\n", "math_version=1\n", "math_count=2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    EXPECT_LT(text.find("stream=CHSETUP"), text.find("stream=TRIGGER"));
    EXPECT_LT(text.find("stream=SETTINGS"), text.find("stream=MEASMATH"));

    // Moves every part that SetA touched away from the saved values, so a match after Load can
    // only come from the file.
    SetB();
    Load(path);
    // Compared inside EXPECT_TRUE because the states are binary, and EXPECT_EQ would print them in
    // full.
    EXPECT_TRUE(State() == saved);
    EXPECT_EQ(Data.Channels[1]->Name, "Motor 1");
    EXPECT_EQ(AutoRearm, 1);
    EXPECT_TRUE(Naming.MultiFile);
    EXPECT_EQ(Trigger.Mode, 3);
    EXPECT_EQ(BeforeApplyRuns, 1);
    // No stray files beside the saved one.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

TEST_F(SetupFiles, GenSetBlockBytes)
{
    TFileNameData naming;
    naming.StartName = "R";
    TMemoryStream64 m;
    WriteGenSet(m, true, naming);
    // Lengths are given because the pieces contain zero bytes, where a plain literal would end.
    // The tags are split after \x86 and \x87 because the F of "FilNam" is a hex digit and would be
    // drawn into the escape. Numbers are four bytes, lowest first, and each text follows its
    // length: 8 before "ddmmyyyy", 6 before "hhmmss", 1 before "R". The inner tags have a length
    // of 7 in front, the outer GenSet tags have none.
    const std::string want = std::string("\x86" "GenSet", 7) + std::string("\x01\0\0\0", 4) + "\x01" +
                             std::string("\x07\0\0\0\x86" "FilNam", 11) + std::string("\x01\0\0\0", 4) +
                             std::string("\0\0\0\x01", 4) + std::string("\x08\0\0\0", 4) + "ddmmyyyy" +
                             std::string("\x06\0\0\0", 4) + "hhmmss" + std::string("\x01\0\0\0", 4) + "R" +
                             std::string("\x07\0\0\0\x87" "FilNam", 11) + std::string("\x87" "GenSet", 7);
    EXPECT_EQ(Bytes(m), want);
}

TEST_F(SetupFiles, TruncatedFileNeverLoadsHalf)
{
    SetA();
    const std::string saved = State();
    const std::string path = Save();
    const std::string whole = ReadAll(path);
    SetB();
    const std::string other = State();
    int refused = 0, loaded = 0;
    // Starts with an empty file. The odd step shares no factor with the page size, so the cuts
    // wander through the pages instead of hitting the same offset in each.
    for (size_t cut = 0; cut < whole.size(); cut += 61) {
        const fs::path part = Dir / "cut.KVs";
        // The temporary stream closes at the end of the statement, so Load sees all the bytes of
        // the cut file.
        std::ofstream(part, std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(cut));
        const int before = BeforeApplyRuns;
        try {
            Load(part.string());
            ++loaded;
            ASSERT_TRUE(State() == saved) << "cut at " << cut;
            // A cut that loaded has put A in place. B has to return before the next round, because
            // a refusal is compared with the state of B.
            SetB();
        } catch (const Exception&) {
            ++refused;
            ASSERT_TRUE(State() == other) << "cut at " << cut;
            // An unchanged counter shows that the refusal came while the streams were being
            // checked, not from an apply that was taken back.
            ASSERT_EQ(BeforeApplyRuns, before) << "cut at " << cut;
        }
    }
    // Only cuts in the unused tail of the last pages keep every stream whole.
    EXPECT_GT(refused, 0);
    EXPECT_LT(loaded, refused);
}

TEST_F(SetupFiles, DamagedStreamsAreRefusedWithNothingChanged)
{
    struct Case {
        const char* stream;
        // An empty function leaves the stream out of the file altogether.
        std::function<void(TStream64&)> write;
        const char* message;
    };
    const auto math = [](int32_t version, int32_t count, uint8_t kind, bool end = true) {
        return [=](TStream64& s) {
            WriteSectionStart(s, "MsrMth");
            s.WriteValue(version);
            s.WriteValue(count);
            // At most two items are written whatever the count field says. A count of 65 must
            // therefore be refused by its value, before the reader runs out of items.
            for (int i = 0; i < std::min(count, 2); ++i) {
                s.WriteValue(kind);
                TScopeMathCalc().SaveToStream(s);
            }
            if (end) WriteSectionEnd(s, "MsrMth");
        };
    };
    // Each row damages one thing and leaves the rest readable. The row with two items and no end
    // mark, for instance, has both items complete and fails only at the missing section end.
    const std::vector<Case> cases = {
        {"MEASMATH", math(2, 1, 1), "Unknown math channel list version 2"},
        {"MEASMATH", math(1, 0, 1), "Invalid math channel count 0"},
        {"MEASMATH", math(1, 65, 1), "Invalid math channel count 65"},
        {"MEASMATH", math(1, 1, 3), "Invalid kind 3 of math channel 0"},
        {"MEASMATH", math(1, 2, 1, false), "Math channel list truncated"},
        {"MEASMATH", nullptr, "Stream MEASMATH missing"},
        {"TRIGGER", [](TStream64& s) { s.WriteValue<int32_t>(0); }, "Trigger record missing"},
        {"SETTINGS", [](TStream64& s) { WriteSectionStart(s, "GenSet"); s.WriteValue<int32_t>(1); },
         "General settings block truncated"},
        {"CHSETUP",
         [](TStream64& s) {
             WriteSectionStart(s, "DataPr");
             s.WriteValue<int32_t>(2);
             s.WriteValue<double>(0.0);
             // This is the number the refusal must name as the sample rate. The section around it
             // is well formed, so only the value can be at fault.
             s.WriteValue<int32_t>(-5);
             s.WriteValue<int32_t>(100);
             WriteSectionEnd(s, "DataPr");
             WriteSectionStart(s, "DaqGrS");
             WriteSectionEnd(s, "DaqGrS");
         },
         "Invalid sample rate -5"},
    };
    SetB();
    const std::string other = State();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<TSetupStream> streams;
        SetA();   // the file holds A apart from the damaged stream
        for (TSetupStream s : Streams()) {
            if (s.Name == c.stream) {
                if (!c.write) continue;
                s.Write = c.write;
            }
            streams.push_back(s);
        }
        const std::string path = (Dir / "damaged.KVs").string();
        WriteSetupContainer(path, streams);
        // The file holds mostly A, so any stream applied before the refusal would show up against
        // the state of B.
        SetB();
        try {
            Load(path);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
        EXPECT_TRUE(State() == other);
        // The counter is never reset in this loop, so 0 covers the earlier cases too.
        EXPECT_EQ(BeforeApplyRuns, 0);
    }
    EXPECT_THROW(Load((Dir / "missing.KVs").string()), Exception);
    // The first file cannot be opened, this one opens but is no container. Both must end in the
    // program's own exception and leave the setup alone.
    std::ofstream(Dir / "junk.KVs") << "not a container at all";
    EXPECT_THROW(Load((Dir / "junk.KVs").string()), Exception);
    EXPECT_TRUE(State() == other);
}

// Every number of the channel setup and the trigger, NaN, infinite, 1e30,
// negative and zero in turn, written into a file the program's own writer
// made: what the field cannot take is refused with the field named and
// nothing changed; what it can take loads. (The general settings block
// holds no number that is not a whole one.)
TEST_F(SetupFiles, EveryNumberOfTheSetupIsCheckedBeforeItIsApplied)
{
    // A value no other field is expected to hold, so its bytes give away where a field sits in the
    // file. It passes through double and back to float without change, so both forms can be
    // searched for exactly.
    constexpr float kMark = 12345.678f;
    // 1e30 still fits a float, so it reaches the check as a finite number and not as infinity.
    const double bad[5] = {std::nan(""), INFINITY, 1e30, -1.0, 0.0};
    struct Field {
        const char* name;       // as the refusal names it
        // Scale with "rrrar" takes -1 but not 0, and PreTrigTime with "rrrra" takes 0 but not -1.
        // AbsMin and AbsMax take infinity although they refuse 1e30, and ExcVoltage takes none of
        // the five.
        const char* outcome;    // per bad value: r refused, a accepted
        bool isDouble;
        std::function<void(double)> set;
    };
    TChannelData& ch = *Data.Channels[0];
    auto* group = static_cast<TScopeChannelGroup*>(Data.Groups[0]);
    // Sets the module type before the field is filled, because the type decides which fields are
    // stored; with the wrong type the mark would not reach the file.
    const auto module = [&](int16_t type) {
        TVoskModule* m = ch.GetModule();
        m->ModuleType = type;
        return m;
    };
    const std::vector<Field> fields = {
        {"StartTime", "rrraa", true, [&](double v) { Data.StartTime = v; }},
        {"Scale", "rrrar", false, [&](double v) { ch.Scale = float(v); }},
        {"Offset", "rrraa", false, [&](double v) { ch.Offset = float(v); }},
        {"FirstPointX", "rrraa", false, [&](double v) { ch.FirstPointX = float(v); }},
        {"SecondPointX", "rrraa", false, [&](double v) { ch.SecondPointX = float(v); }},
        {"RangeDivisor", "rrrar", true, [&](double v) { ch.RangeDivisor = v; }},
        {"AbsMin", "raraa", false, [&](double v) { ch.AbsMin = float(v); }},
        {"AbsMax", "raraa", false, [&](double v) { ch.AbsMax = float(v); }},
        {"RawZero", "rrraa", true, [&](double v) { ch.RawZero = v; }},
        {"DisplayLow", "rrraa", true, [&](double v) { ch.DisplayLow = v; }},
        {"DisplayHigh", "rrraa", true, [&](double v) { ch.DisplayHigh = v; }},
        {"PreTrigTime", "rrrra", false, [&](double v) { group->PreTrigTime = float(v); }},
        {"PostTrigTime", "rrrra", false, [&](double v) { group->PostTrigTime = float(v); }},
        {"module ExcVoltage", "rrrrr", false, [&](double v) { module(24)->ExcVoltage = float(v); }},
        {"module SpecLow", "rrraa", false, [&](double v) { module(-24)->SpecLow = float(v); }},
        {"module SpecHigh", "rrraa", false,
         [&](double v) {
             // With 5 as the lower end, -1 and 0 for SpecHigh still leave a range with a width.
             // Equal ends would be refused for a different reason and spoil the expected outcome.
             module(-24)->SpecLow = 5.0f;
             ch.GetModule()->SpecHigh = float(v);
         }},
        {"module ChargeGain", "rrrar", false, [&](double v) { module(23)->ChargeGain = float(v); }},
        {"module StoredGaugeFactor", "rrraa", false, [&](double v) { module(24)->StoredGaugeFactor = float(v); }},
        {"module StoredBridgeScale", "rrraa", false, [&](double v) { module(24)->StoredBridgeScale = float(v); }},
        {"module BridgeRes1", "rrraa", false, [&](double v) { module(24)->BridgeRes1 = float(v); }},
        {"module ShuntRes1", "rrraa", false, [&](double v) { module(24)->ShuntRes1 = float(v); }},
        {"module StoredBridgeFactor", "rrraa", false, [&](double v) { module(31)->StoredBridgeFactor = float(v); }},
        {"module BridgeRes2", "rrraa", false, [&](double v) { module(24)->BridgeRes2 = float(v); }},
        {"module BridgeRes3", "rrraa", false, [&](double v) { module(24)->BridgeRes3 = float(v); }},
        {"module ShuntRes2", "rrraa", false, [&](double v) { module(24)->ShuntRes2 = float(v); }},
        {"module ShuntRes3", "rrraa", false, [&](double v) { module(24)->ShuntRes3 = float(v); }},
        {"module CustomRange", "rrraa", false, [&](double v) { module(24)->CustomRange = float(v); }},
        {"module OutputOffset", "rrraa", false, [&](double v) { module(24)->OutputOffset = float(v); }},
        {"module CustomExcitation", "rrraa", false, [&](double v) { module(24)->CustomExcitation = float(v); }},
        {"module ZeroOffset", "rrraa", false, [&](double v) { module(24)->ZeroOffset = float(v); }},
        {"module TriggerLevel", "rrraa", false, [&](double v) { module(26)->TriggerLevel = float(v); }},
        {"module ChargeOffset", "rrraa", false, [&](double v) { module(30)->ChargeOffset = float(v); }},
        {"module ChargeRange", "rrraa", false, [&](double v) { module(30)->ChargeRange = float(v); }},
        {"Level1", "rrraa", false, [&](double v) { Trigger.Level1 = float(v); }},
        {"Level2", "rrraa", false, [&](double v) { Trigger.Level2 = float(v); }},
        {"RangeLow", "rrraa", false, [&](double v) { Trigger.RangeLow = float(v); }},
        {"RangeHigh", "rrraa", false, [&](double v) { Trigger.RangeHigh = float(v); }},
        {"PulseWidth", "rrrra", false, [&](double v) { Trigger.PulseWidth = float(v); }},
        {"Conditions[0].Level1", "rrraa", false, [&](double v) { Trigger.Conditions[0]->Level1 = float(v); }},
        {"Conditions[1].Level2", "rrraa", false, [&](double v) { Trigger.Conditions[1]->Level2 = float(v); }},
    };
    int refusals = 0;
    SetA();
    const std::string clean = Save("clean.KVs");
    for (const Field& f : fields) {
        // Each field from the same start: only it carries the mark (a
        // module's fields that its type does not store stay in memory).
        Load(clean);
        // A fresh module's values replace what the previous field left behind, so an old mark
        // cannot turn up a second time in the next file.
        ch.GetModule()->CopyModuleType(TVoskModule());
        f.set(kMark);
        const std::string path = Save();
        std::string file = ReadAll(path);
        std::string mark(f.isDouble ? 8 : 4, '\0');
        if (f.isDouble) {
            // Widened from the float mark, the same value the setter received. Writing 12345.678
            // as a double would give other bytes.
            const double d = kMark;
            std::memcpy(mark.data(), &d, 8);
        } else {
            std::memcpy(mark.data(), &kMark, 4);
        }
        const size_t at = file.find(mark);
        ASSERT_NE(at, std::string::npos) << f.name;
        // With two matches the patch below could land in another field, and the outcome would say
        // nothing about the one named.
        ASSERT_EQ(file.find(mark, at + 1), std::string::npos) << f.name << ": the mark is not unique";
        // Each bad value overwrites the same bytes of the file text, so length and layout stay as
        // the writer made them.
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(bad[k]));
            if (f.isDouble) {
                std::memcpy(file.data() + at, &bad[k], 8);
            } else {
                const float v = float(bad[k]);
                std::memcpy(file.data() + at, &v, 4);
            }
            kvtest::WriteAll(path, file);
            SetB();
            // Taken anew in each round, because SetB does not reset every field of the table and a
            // load that was accepted leaves its value behind.
            const std::string before = State();
            try {
                Load(path);
                EXPECT_EQ(f.outcome[k], 'a') << "loaded";
            } catch (const Exception& e) {
                EXPECT_EQ(f.outcome[k], 'r') << e.Message;
                // The message has to carry the field name in front of " = ", which shows that the
                // patched field was refused and not a neighbour.
                EXPECT_NE(e.Message.find(std::string(f.name) + " = "), std::string::npos) << e.Message;
                EXPECT_NE(e.Message.find("out of range"), std::string::npos) << e.Message;
                EXPECT_TRUE(State() == before) << "a refused load changed the setup";
                ++refusals;
            }
        }
    }
    // The table holds 126 refusals among its 200 loads. The bound catches a run in which most of
    // the bad values went through.
    EXPECT_GT(refusals, 100);
}

// A user range without width gives the module no gain: refused.
TEST_F(SetupFiles, AUserRangeWithoutWidthIsRefused)
{
    SetA();
    TVoskModule* m = Data.Channels[1]->GetModule();
    m->ModuleType = -5;
    // Each end alone is a valid number; only their equality is wrong, which a check field by field
    // would not notice.
    m->SpecLow = m->SpecHigh = 3.0f;
    const std::string path = Save();
    SetB();
    try {
        Load(path);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        // The name "Motor 1" comes from the file, since the channel in memory is called "other" at
        // this point.
        EXPECT_NE(e.Message.find("Channel 1 (Motor 1): module SpecHigh = 3 equals SpecLow"), std::string::npos) << e.Message;
    }
}

TEST_F(SetupFiles, FailedApplyPutsTheSetupBack)
{
    SetA();
    const std::string path = Save();
    SetB();
    const std::string other = State();
    FailFrameApply = true;   // after CHSETUP and TRIGGER went in
    // The error must reach the caller as it was thrown. By then channels, trigger and the frame
    // text are already changed, so all three have to be put back.
    EXPECT_THROW(Load(path), EReadError);
    FailFrameApply = false;
    EXPECT_TRUE(State() == other);
}

TEST_F(SetupFiles, FailedSaveKeepsTheOldFile)
{
    SetA();
    const std::string path = Save();
    const std::string old = ReadAll(path);
    ::chmod(path.c_str(), 0640);
    SetB();
    // A part that fails half way.
    auto streams = Streams();
    // Index 3 is the SETTINGS stream. It writes four bytes before it throws, so three whole
    // streams and a piece of the fourth came before the error.
    streams[3].Write = [](TStream64& s) {
        s.WriteValue<int32_t>(1);
        throw EWriteError("disk full");
    };
    EXPECT_THROW(WriteSetupContainer(path, streams), EWriteError);
    EXPECT_EQ(ReadAll(path), old);
    // One entry means that the failed save left no partly written file beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);

    // A folder that takes no new file (root passes file modes by, so the
    // save runs with the file-system identity of an ordinary user).
    ::chmod(Dir.c_str(), 0555);
    // Only the identity used for file access is switched, so the process stays root and can take
    // it back afterwards.
    const bool root = ::geteuid() == 0;
    if (root) {
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    try {
        WriteSetupContainer(path, Streams());
        ADD_FAILURE() << "saved into a read-only folder";
    } catch (const EFCreateError& e) {
        // The message names the file the user asked for, even if the save first makes another one
        // beside it.
        EXPECT_EQ(e.Message, "Cannot create file " + path);
    }
    // The identity returns before the checks that follow, which need the ordinary access of the
    // test again.
    if (root) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ::chmod(Dir.c_str(), 0755);
    EXPECT_EQ(ReadAll(path), old);

    // A good save replaces the file, keeps its mode, and a link stays a link.
    const fs::path link = Dir / "link.KVs";
    fs::create_symlink(path, link);
    // The save goes through the link. Its target must receive the new content, where a plain
    // replacement of the given name would put a file in place of the link.
    WriteSetupContainer(link.string(), Streams());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadAll(path), old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits. 0640 was set on the first file above, so finding it
    // here shows that the mode was carried over to the replacement.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    Load(path);
    EXPECT_EQ(Frame, "frame B");
}

TEST(SiblingBlock, BytesAndBounds)
{
    TMemoryStream64 m;
    // The length is given because the text begins with a zero byte. The payload contains bytes
    // that look like the block's own tags, so the reader has to go by the stored length and not
    // search for an end mark.
    const std::string setup("\x00\x86VQsetu\x87\x01", 10);
    WriteSiblingBlock(m, setup);
    // Seven bytes of tag, four of version and four of length make 15; the length 0x0a is the 10
    // bytes of the payload.
    EXPECT_EQ(Bytes(m).substr(0, 15), std::string("\x86VQsetu\x01\0\0\0\x0a\0\0\0", 15));
    m.SetPosition(0);
    EXPECT_EQ(ReadSiblingBlock(m), setup);
    // A length beyond the stream is refused before anything is read.
    TMemoryStream64 bad;
    WriteSectionStart(bad, "VQsetu");
    bad.WriteValue<int32_t>(1);
    // Announces 1000 bytes although the stream ends right behind this number.
    bad.WriteValue<int32_t>(1000);
    bad.SetPosition(0);
    EXPECT_THROW(ReadSiblingBlock(bad), EReadError);
}

} // namespace

namespace {

TEST(SetupDefaults, NewSetupAndLoadedDividers)
{
    TScopeData data;
    for (int g = 0; g < 4; ++g) {
        auto* group = new TScopeChannelGroup;
        for (int i = 0; i < 2; ++i) group->Add(new TChannelData);
        data.AddGroup(group);
    }
    // Colours as AddGroup left them, kept before the loop overwrites them, so the reset can be
    // compared with the original ones.
    std::vector<int32_t> driverColors;
    for (int i = 0; i < 8; ++i) {
        TChannelData& ch = *data.Channels[i];
        driverColors.push_back(ch.Color);
        // From here each field gets a value unlike its default, so one that NewSetupChannels
        // forgot would stand out.
        ch.Color = 0x123456;
        ch.Used = 0;
        ch.Name = "x";
        ch.Scale = 3.0f;
        ch.RangeDivisor = 2.0;
        ch.GetModule()->ModuleType = 5;
        ch.Divider = 9;
    }
    // The function gives the range divisor by channel index: 2.0 for channel 3 and 0.5 for the
    // others.
    NewSetupChannels(data, [](int32_t i) { return i == 3 ? 2.0 : 0.5; });
    EXPECT_EQ(data.Channels[0]->Name, "AI 0");
    EXPECT_EQ(data.Channels[7]->Name, "AI 7");
    EXPECT_EQ(data.UsedChannels.Count(), 8);
    // Each channel gets back the colour the driver's AddGroup gave it:
    // channel i (from 0) entry i of the table.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(data.Channels[i]->Color, driverColors[size_t(i)]) << "channel " << i;
        EXPECT_EQ(uint32_t(data.Channels[i]->Color), kChannelColors[size_t(i)]) << "channel " << i;
    }
    // Beyond the table's 64 entries the colours start again: channel i
    // takes entry i mod 64.
    {
        TScopeData wide;
        auto* group = new TScopeChannelGroup;
        // 130 channels run through the 64 colours twice and two entries further, so 64 and 128
        // both return to entry 0 and 129 lands on entry 1.
        for (int i = 0; i < 130; ++i) group->Add(new TChannelData);
        wide.AddGroup(group);
        NewSetupChannels(wide, nullptr);
        for (int i : {0, 63, 64, 65, 127, 128, 129})
            EXPECT_EQ(uint32_t(wide.Channels[i]->Color), kChannelColors[size_t(i % 64)]) << "channel " << i;
    }
    EXPECT_EQ(data.Channels[2]->Scale, 1.0f);
    EXPECT_EQ(data.Channels[2]->Unit, "V");
    EXPECT_EQ(data.Channels[2]->GetModule()->ModuleType, -1);
    EXPECT_EQ(data.Channels[3]->RangeDivisor, 2.0);
    EXPECT_EQ(data.Channels[4]->RangeDivisor, 0.5);
    EXPECT_EQ(data.SampleRate, 10000);
    for (int g = 0; g < 4; ++g) {
        auto* sg = static_cast<TScopeChannelGroup*>(data.Groups[g]);
        EXPECT_EQ(sg->GetDivider(), 1);
        // The group rate is the sample rate divided by the group's divider, 10000 / 1.
        EXPECT_EQ(sg->GetSampleRate(), 10000);
        EXPECT_EQ(sg->PreTrigTime, 500.0f);
        EXPECT_EQ(sg->PostTrigTime, 500.0f);
    }
    // Without a driver the range divisors stay.
    data.Channels[4]->RangeDivisor = 7.0;
    NewSetupChannels(data, nullptr);
    EXPECT_EQ(data.Channels[4]->RangeDivisor, 7.0);

    // Loaded dividers: mixed gives 1, above 400 gives 400, others stay.
    const int dividers[4][2] = {{2, 3}, {500, 500}, {7, 7}, {0, 0}};
    const int want[4] = {1, 400, 7, 1};
    data.SampleRate = 100000;
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 2; ++k) data.Groups[g]->GetChannel(k)->Divider = dividers[g][k];
    ClampGroupDividers(data, true);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(data.Groups[g]->GetDivider(), want[g]) << g;
        // The requested rate follows the corrected divider in whole numbers: 100000 / 400 = 250,
        // and 100000 / 7 = 14285 with the fraction dropped.
        EXPECT_EQ(data.Groups[g]->RequestedRate, 100000 / want[g]) << g;
    }
}

} // namespace
