// The module settings block: "Mod005" as written (checked by an independent
// reader and a golden dump), hand-made blocks of the older versions, and the
// checks on blocks that come from other computers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "modules/records/DaqModules.h"
#include "modules/records/ModuleTestUtil.h"
#include "Objects/Streams.h"

using namespace kv;
using namespace kvtest;

namespace {

// Returns the exact bytes WriteToStream produces for m. The bytes are copied out of the stream's
// own buffer before the stream goes out of scope, so the vector stays valid on its own.
std::vector<uint8_t> Written(TVoskModule& m)
{
    TMemoryStream64 s;
    m.WriteToStream(s);
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Reads bytes into a fresh record; returns the bytes consumed.
int64_t ReadInto(TVoskModule& m, const std::vector<uint8_t>& bytes)
{
    // An empty vector may have a null data pointer, so nothing is written in that case and the
    // record reads from an empty stream.
    TMemoryStream64 s;
    if (!bytes.empty())
        s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end. Rewinding makes the read start at byte 0, and it
    // also makes the final position equal to the number of bytes consumed, which the version tests
    // compare with hand-counted sizes.
    s.SetPosition(0);
    m.ReadToStrem(s);
    return s.GetPosition();
}

// Two lower-case digits per byte without separators, the form in which the golden strings are
// written; 0x7F becomes 7f. The buffer needs three characters, two digits and the terminating
// zero.
std::string Hex(const std::vector<uint8_t>& b)
{
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("kv_mod_" + std::to_string(getpid()) + "_" + name)).string();
}

// Fills a bridge record with one of two value sets: type 24 gets the first, another type the
// second, meant for type 31. The sets differ in nearly every field, so data of one block read as
// the other shows up. The second set also covers an empty serial number and the BridgeMode value
// 255.
void SetBridge(TVoskModule& m, int type)
{
    m.ModuleType = static_cast<int16_t>(type);
    m.Address = static_cast<int16_t>(type == 24 ? 0x21 : 0xFE);
    m.Range = type == 24 ? 204 : 9;
    m.Filter = 4;
    m.AutoZero = 1;
    m.CurrentShunt = 2;
    m.SerialNumber = type == 24 ? "BR24-0001-ABCDEFGHIJ" : "";   // longer than 16: cut
    m.Revision = type == 24 ? "202" : "300";
    m.ExcVoltage = type == 24 ? -1.0f : 2.5f;
    m.BridgeMode = type == 24 ? 5 : 255;
    m.FilterType = 1;
    m.StrainMode = type == 24 ? 1 : 0;
    // Each float gets its own value, so two fields swapped in the block cannot go unnoticed. Type
    // 24 runs 0.1, 1.35, 2.6 and so on up to 15.1 for ZeroOffset; type 31 has the same steps times
    // -3, from -0.3 to -45.3, which also tests the sign.
    float v = 0.1f;
    for (float* f : {&m.StoredGaugeFactor, &m.StoredBridgeScale, &m.BridgeRes1, &m.ShuntRes1,
                     &m.StoredBridgeFactor, &m.BridgeRes2, &m.BridgeRes3, &m.ShuntRes2, &m.ShuntRes3,
                     &m.CustomRange, &m.OutputOffset, &m.CustomExcitation, &m.ZeroOffset}) {
        *f = v * (type == 24 ? 1.0f : -3.0f);
        v += 1.25f;
    }
}

} // namespace

// Writes two blocks and, separately, a text list of the values they should hold, then lets a
// Python script compare them. A mistake made alike in the C++ writer and reader would pass a round
// trip but not this test.
TEST(ModuleBlock, Mod005OfBridgeModulesReadByIndependentReader)
{
    TVoskModule m24, m31;
    SetBridge(m24, 24);
    SetBridge(m31, 31);
    const std::string blocks = TempPath("bridge.bin");
    const std::string expected = TempPath("bridge.txt");
    {
        // Both blocks go into one file back to back, so the second is found only if the first has
        // the right length. The inner scope closes the file before the script opens it.
        TFileStream64 f(blocks, fmCreate);
        m24.WriteToStream(f);
        m31.WriteToStream(f);
    }
    {
        // One line per field: block index, field name, value. This stream too is closed by its
        // scope before the script runs, otherwise the end of the text could still sit in the
        // buffer.
        std::ofstream e(expected);
        int index = 0;
        for (TVoskModule* m : {&m24, &m31}) {
            auto line = [&](const char* n, const std::string& v) { e << index << " " << n << " " << v << "\n"; };
            auto num = [&](const char* n, double v) {
                std::ostringstream o;
                // Nine significant digits are enough to tell any two different float values apart;
                // the default of six would merge neighbours.
                o.precision(9);
                o << v;
                line(n, o.str());
            };
            line("Tag", "Mod005");
            num("ModuleType", m->ModuleType);
            num("AutoZero", m->AutoZero);
            num("CurrentShunt", m->CurrentShunt);
            num("Address", m->Address);
            num("Range", m->Range);
            num("Filter", m->Filter);
            // The field on disk has 16 bytes, so the 20 characters BR24-0001-ABCDEFGHIJ are
            // expected back as BR24-0001-ABCDEF. For the empty serial number substr(0, 16) is
            // valid and gives an empty value.
            line("SerialNumber", m->SerialNumber.substr(0, 16));
            line("Revision", m->Revision);
            num("ExcVoltage", m->ExcVoltage);
            num("BridgeMode", m->BridgeMode);
            num("FilterType", m->FilterType);
            num("StrainMode", m->StrainMode);
            num("StoredGaugeFactor", m->StoredGaugeFactor);
            num("StoredBridgeScale", m->StoredBridgeScale);
            num("BridgeRes1", m->BridgeRes1);
            num("ShuntRes1", m->ShuntRes1);
            num("StoredBridgeFactor", m->StoredBridgeFactor);
            num("BridgeRes2", m->BridgeRes2);
            num("BridgeRes3", m->BridgeRes3);
            num("ShuntRes2", m->ShuntRes2);
            num("ShuntRes3", m->ShuntRes3);
            num("CustomRange", m->CustomRange);
            num("OutputOffset", m->OutputOffset);
            num("CustomExcitation", m->CustomExcitation);
            num("ZeroOffset", m->ZeroOffset);
            // The size adds up as tag 12 (marker 2, length 4, text 6), type 2, AutoZero and
            // CurrentShunt 2, address 2, range and filter 2, texts 16 + 8, ExcVoltage 4, three
            // mode bytes, and 13 floats of 4 bytes: 103.
            num("BlockSize", 103);
            ++index;
        }
    }
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/modules/records/mod005_reader.py " + blocks + " " + expected;
    // Success is exit status 0 of the script. The check does not abort the test, so the two
    // temporary files are removed after a mismatch as well.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::remove(blocks.c_str());
    std::remove(expected.c_str());
}

// Pins the byte layout with one type of each sign. Numbers are little-endian: the marker 32767
// appears as ff7f, the tag length 6 as 06000000 and type 34 as 2200.
TEST(ModuleBlock, GoldenDumps)
{
    TVoskModule v;
    v.ModuleType = 34;
    v.Address = 0x1234;
    v.Range = 2;
    v.Filter = 3;
    v.CurrentShunt = 1;
    v.SerialNumber = "";
    v.Revision = "12345678";
    v.Unipolar = 1;
    v.CouplingAC = 0;
    v.VFilterType = 7;
    // After the tag come type, AutoZero, CurrentShunt, address (0x1234 as 3412), range and filter.
    // The empty serial number is 16 zero bytes, while the revision fills its 8 bytes with no
    // terminator. The last three bytes are Unipolar, CouplingAC and VFilterType.
    EXPECT_EQ(Hex(Written(v)),
              "ff7f" "06000000" "4d6f64303035" "2200" "00" "01"
              "3412" "02" "03"
              "00000000000000000000000000000000" "3132333435363738"
              "01" "00" "07");

    TVoskModule t;
    t.ModuleType = -5;
    t.Range = 1;
    t.TcType = 2;
    t.SpecLow = -20.5f;
    t.SpecHigh = 100.0f;
    t.AutoZero = 1;
    // A negative type has no address, filter or text fields, so the range follows CurrentShunt
    // directly. Then come TcType and the two limits as 4-byte floats: -20.5 is 0xC1A40000, stored
    // as 0000a4c1.
    EXPECT_EQ(Hex(Written(t)),
              "ff7f" "06000000" "4d6f64303035" "fbff" "01" "00"
              "01" "02" "0000a4c1" "0000c842");
}

TEST(ModuleBlock, EveryTypeReadsBackWhatItWrote)
{
    // Runs through each number between the two limits, so types without extra fields are covered
    // by the common part of the list.
    for (int type = kMinModuleType; type <= kMaxModuleType; ++type) {
        SCOPED_TRACE(type);
        TVoskModule m;
        // Scramble also changes the type and the indexes, so it has to run before they are set.
        // The values assigned afterwards are ones the reader keeps; a scrambled shunt or
        // thermocouple index could be replaced while reading and fail the comparison.
        Scramble(m);
        m.ModuleType = static_cast<int16_t>(type);
        m.Range = 0;
        m.Filter = 0;
        m.CurrentShunt = 1;
        m.TcType = 3;
        m.InputMode = 1;
        m.BridgeMode = 2;
        TVoskModule back;
        ReadInto(back, Written(m));
        // The record reads back every field its type stores.
        std::set<std::string> stored = {"ModuleType", "AutoZero", "CurrentShunt", "Range"};
        // Adds names to the set of fields expected to survive. A field that is stored for a type
        // but not named here is simply not compared, so a new stored field must be added by hand.
        auto add = [&](std::initializer_list<const char*> n) { stored.insert(n.begin(), n.end()); };
        if (type < 0) {
            if (type == -14) add({"InputMode"});
            if (type == -12) add({"ExcVoltage"});
            if (type == -24 || type == -5) add({"TcType", "SpecLow", "SpecHigh"});
        } else {
            add({"Address", "Filter", "SerialNumber", "Revision"});
            if (type == 2) add({"ExcVoltage"});
            if (type == 5) add({"InputMode"});
            if (type == 8) add({"FreqInputRange"});
            if (type == 9 || type == 27) add({"CurrentSource", "Highpass"});
            if (type == 23) add({"InputMode", "Highpass", "Integration", "ChargeGain"});
            if (type == 24 || type == 31)
                add({"ExcVoltage", "BridgeMode", "FilterType", "StrainMode", "StoredGaugeFactor",
                     "StoredBridgeScale", "BridgeRes1", "ShuntRes1", "StoredBridgeFactor", "BridgeRes2",
                     "BridgeRes3", "ShuntRes2", "ShuntRes3", "CustomRange", "OutputOffset",
                     "CustomExcitation", "ZeroOffset"});
            if (type == 26) add({"Coupling", "OutputFilter", "TriggerLevel"});
            if (type == 30) add({"HighpassOn", "ChargeFilterType", "ChargeOffset", "ChargeRange", "Isolation"});
            if (type == 34 || type == 35) add({"Unipolar", "CouplingAC", "VFilterType"});
        }
        // Both lists come from the same function and so have the same order; index k names the
        // same field in each.
        FieldList fm = Fields(m), fb = Fields(back);
        for (size_t k = 0; k < fm.size(); ++k) {
            if (stored.count(fm[k].first)) {
                EXPECT_EQ(fb[k].second, fm[k].second) << fm[k].first;
            }
        }
    }
}

TEST(ModuleBlock, TextFieldsAreCutAndPadded)
{
    TVoskModule m;
    m.ModuleType = 0;
    m.SerialNumber = "0123456789ABCDEFGHIJ";
    m.Revision = "";
    std::vector<uint8_t> b = Written(m);
    // 16 bytes of tag, type and two flags, 4 of address, range and filter, and 24 of text. The
    // serial number therefore starts at offset 20 and the revision at 36. The test stops here on
    // another size because the next lines index into the vector.
    ASSERT_EQ(b.size(), 16u + 4u + 24u);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 36), "0123456789ABCDEF");
    EXPECT_EQ(Hex(std::vector<uint8_t>(b.begin() + 36, b.end())), "0000000000000000");
    TVoskModule back;
    ReadInto(back, b);
    EXPECT_EQ(back.SerialNumber, "0123456789ABCDEF");
    EXPECT_EQ(back.Revision, "");
    // The reader stops at the first zero byte of a field.
    Bytes h;
    // The serial number is filled up to its 16 bytes, and the revision literal goes on after a
    // zero byte, so AB and 12 must come back. The record still holds the earlier serial number,
    // which has to be replaced.
    h.tag("Mod005").i16(0).u8(0).u8(0).i16(1).u8(0).u8(0).fixed("AB", 16).text("12\0" "99xxxx");
    ReadInto(back, h.B);
    EXPECT_EQ(back.SerialNumber, "AB");
    EXPECT_EQ(back.Revision, "12");
    // Windows-1252 on disk, UTF-8 in memory.
    m.SerialNumber = "Ä1";
    b = Written(m);
    // The letter takes two bytes in UTF-8 but one in Windows-1252, 0xC4, so the conversion has to
    // happen before the text is cut or padded to the field width.
    EXPECT_EQ(b[20], 0xC4);
    ReadInto(back, b);
    EXPECT_EQ(back.SerialNumber, "Ä1");
}

// ---- older versions, built by hand from their layout -------------------------------

TEST(ModuleBlock, Mod001HasNoTag)
{
    // Type 9: no option bytes in Mod001; type 27 has them in every version.
    struct Case {
        // These blocks open with the type itself. A tagged block has the marker 32767 in that
        // place, which no module type uses.
        Bytes bytes;
        int type, address, range, filter, currentSource, highpass;
        // Bytes the reader must take. Each block ends in an extra 0xEE that has to stay unread:
        // type 9 uses 2 + 2 + 1 + 1 = 6 of 7 bytes, type 27 with its two option bytes 8 of 9.
        int64_t consumed;
    } cases[] = {
        {Bytes().i16(9).i16(0x31).u8(2).u8(1).u8(0xEE), 9, 0x31, 2, 1, 0, 0, 6},
        {Bytes().i16(27).i16(0x32).u8(3).u8(2).u8(1).u8(1).u8(0xEE), 27, 0x32, 3, 2, 1, 1, 8},
        {Bytes().i16(2).i16(4).u8(5).u8(4).u8(0xEE), 2, 4, 5, 4, 0, 0, 6},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        TVoskModule m;
        // These fields are not in a Mod001 block. They start with other values so that the checks
        // below prove the reader resets them and does not leave what the record held before.
        m.AutoZero = 1;
        m.CurrentShunt = 2;
        m.SerialNumber = "old";
        m.ExcVoltage = 2.5f;
        EXPECT_EQ(ReadInto(m, c.bytes.B), c.consumed);
        EXPECT_EQ(m.ModuleType, c.type);
        EXPECT_EQ(m.Address, c.address);
        EXPECT_EQ(m.Range, c.range);
        EXPECT_EQ(m.Filter, c.filter);
        EXPECT_EQ(m.CurrentSource, c.currentSource);
        EXPECT_EQ(m.Highpass, c.highpass);
        EXPECT_EQ(m.AutoZero, 0);
        EXPECT_EQ(m.CurrentShunt, 0);
        EXPECT_EQ(m.SerialNumber, "");
        EXPECT_EQ(m.Revision, "");
        // The type 2 block carries no excitation either; the 2.5 set above must give way to the
        // assumed 5.0.
        if (c.type == 2) {
            EXPECT_EQ(m.ExcVoltage, 5.0f);
        }
    }
    // A negative type: Range 0 and nothing more.
    TVoskModule n;
    // Two bytes are consumed, the type alone. The 3 and 1 behind it stay unread and must not turn
    // up as a range.
    EXPECT_EQ(ReadInto(n, Bytes().i16(-5).u8(3).u8(1).B), 2);
    EXPECT_EQ(n.ModuleType, -5);
    EXPECT_EQ(n.Range, 0);
}

TEST(ModuleBlock, Mod002Mod003AndMod004)
{
    // Mod002: a negative type reads no further bytes, Range 0.
    TVoskModule a;
    Bytes b2;
    b2.tag("Mod002").i16(-2).u8(4).u8(4);
    // Tag 12 plus type 2 gives 14; the two bytes of value 4 remain.
    EXPECT_EQ(ReadInto(a, b2.B), 14);
    EXPECT_EQ(a.ModuleType, -2);
    EXPECT_EQ(a.Range, 0);
    EXPECT_EQ(a.AutoZero, 0);

    // Mod002 type 2: no excitation stored, 5.0 assumed; type 9 options read.
    TVoskModule b;
    b.ExcVoltage = 1.0f;
    // 12 + 2 for tag and type, 2 for the address, 1 each for range and filter: 18. Mod002 has no
    // AutoZero or CurrentShunt byte between type and address.
    EXPECT_EQ(ReadInto(b, Bytes().tag("Mod002").i16(2).i16(7).u8(1).u8(2).u8(0xEE).B), 18);
    EXPECT_EQ(b.ExcVoltage, 5.0f);
    EXPECT_EQ(b.Address, 7);
    TVoskModule b9;
    // The same 18 bytes plus CurrentSource and Highpass, which Mod001 lacks for this type.
    EXPECT_EQ(ReadInto(b9, Bytes().tag("Mod002").i16(9).i16(7).u8(1).u8(2).u8(1).u8(1).u8(0xEE).B), 20);
    EXPECT_EQ(b9.CurrentSource, 1);
    EXPECT_EQ(b9.Highpass, 1);

    // Mod003: AutoZero is stored, CurrentShunt is not; the negative part is.
    TVoskModule c;
    c.CurrentShunt = 2;
    // 12 + 2, then AutoZero 1, range 1 and the excitation float 4: 20. If the reader expected a
    // CurrentShunt byte here, the 3 would land there and the range would be read from the float.
    EXPECT_EQ(ReadInto(c, Bytes().tag("Mod003").i16(-12).u8(1).u8(3).f32(10.0f).u8(0xEE).B), 20);
    EXPECT_EQ(c.AutoZero, 1);
    EXPECT_EQ(c.CurrentShunt, 0);
    EXPECT_EQ(c.Range, 3);
    EXPECT_EQ(c.ExcVoltage, 10.0f);

    // Mod004 type 24: ends after the filter byte, no serial, revision or bridge data.
    TVoskModule d;
    Bytes b4;
    b4.tag("Mod004").i16(24).u8(1).u8(1).i16(0x40).u8(2).u8(3).fixed("SERIAL", 16).fixed("202", 8);
    // 12 + 2 + 1 + 1 + 2 + 1 + 1 = 20. The block does go on with a serial number and revision, but
    // in this version they are not read, so SerialNumber is expected to be empty.
    EXPECT_EQ(ReadInto(d, b4.B), 20);
    EXPECT_EQ(d.ModuleType, 24);
    EXPECT_EQ(d.Address, 0x40);
    EXPECT_EQ(d.Range, 2);
    EXPECT_EQ(d.Filter, 3);
    EXPECT_EQ(d.AutoZero, 1);
    EXPECT_EQ(d.CurrentShunt, 1);
    EXPECT_EQ(d.SerialNumber, "");
    EXPECT_EQ(d.BridgeMode, 0);
    EXPECT_EQ(d.ExcVoltage, 5.0f);
}

TEST(ModuleBlock, Type24BridgeModesTheRevisionCannotHave)
{
    struct Case {
        const char* revision;
        // The mode written and the mode a type 24 record must show after reading. Revision 100
        // loses mode 4 but keeps 6, and 202 the reverse; a lost mode becomes 255. The text 1001 is
        // treated like 100 for mode 4, although as a number it is above 202.
        int stored, read;
    } cases[] = {{"100", 4, 255}, {"100", 6, 6}, {"202", 6, 255}, {"202", 4, 4}, {"1001", 4, 255}};
    for (const Case& c : cases) {
        for (int type : {24, 31}) {
            TVoskModule m;
            m.ModuleType = static_cast<int16_t>(type);
            m.Revision = c.revision;
            m.BridgeMode = static_cast<uint8_t>(c.stored);
            TVoskModule back;
            ReadInto(back, Written(m));
            // Type 31 has no such rule and keeps the stored mode whatever the revision says.
            EXPECT_EQ(back.BridgeMode, type == 24 ? c.read : c.stored) << c.revision << " " << c.stored;
        }
    }
}

TEST(ModuleBlock, ShortBlockLeavesResetValues)
{
    TVoskModule m;
    SetBridge(m, 31);
    std::vector<uint8_t> b = Written(m);
    b.resize(b.size() - 6);   // ZeroOffset lost and half of CustomExcitation
    TVoskModule back;
    // The target starts with scrambled values, so a field behind the cut that is not reset would
    // show its old content instead of 0.
    Scramble(back);
    ReadInto(back, b);
    // These two floats lie wholly before the cut and must survive. A float of which two bytes are
    // left counts as missing; it is not put together from half its bytes.
    EXPECT_EQ(back.CustomRange, m.CustomRange);
    EXPECT_EQ(back.OutputOffset, m.OutputOffset);
    EXPECT_EQ(back.CustomExcitation, 0.0f);
    EXPECT_EQ(back.ZeroOffset, 0.0f);
    // A missing stream writes nothing and still resets the reader.
    m.WriteToStream(static_cast<TStream64*>(nullptr));
    // The record still holds type 31 from the short block, so -1 proves that the reset takes place
    // even without a stream. The cast selects the pointer overload.
    back.ReadToStrem(static_cast<TStream64*>(nullptr));
    EXPECT_EQ(back.ModuleType, -1);
}

// ---- blocks from elsewhere -----------------------------------------------------------

TEST(ModuleBlock, RefusesUnknownTypesAndUnboundedTags)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // Part of the expected report. The huge tag claims 0x7FFFFFF0 bytes where six follow, so
        // the length has to be checked before it is used to read or to reserve memory.
        const char* message;
    } cases[] = {
        {"type 36", Bytes().tag("Mod005").i16(36).u8(0).u8(0).i16(1).u8(0).u8(0), "Invalid module type 36"},
        {"type -25", Bytes().tag("Mod005").i16(-25).u8(0).u8(0).u8(1), "Invalid module type -25"},
        {"Mod001 type 1000", Bytes().i16(1000).i16(1).u8(0).u8(0), "Invalid module type 1000"},
        {"huge tag", Bytes().i16(32767).i32(0x7FFFFFF0).text("Mod005"), "Invalid module block tag length"},
        {"negative tag", Bytes().i16(32767).i32(-6).text("Mod005"), "Invalid module block tag length -6"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The collector must exist before the read, since a refusal is delivered as a report and
        // ReadInto returns normally.
        ReportCollector reports;
        TVoskModule m;
        Scramble(m);
        ReadInto(m, c.bytes.B);
        // A refused block leaves the reset values, neither the scrambled ones nor the refused
        // type.
        EXPECT_EQ(m.ModuleType, -1);
        EXPECT_EQ(m.Address, -1);
        // Exactly one report per refusal. The test stops here otherwise, because the next lines
        // use the first message.
        ASSERT_EQ(reports.Messages().size(), 1u);
        EXPECT_NE(reports.Messages()[0].find(c.message), std::string::npos) << reports.Messages()[0];
        EXPECT_NE(reports.Messages()[0].find("in module \"VoskModule.ReadToStrem\""), std::string::npos);
    }
}

// An addressable module's range, filter and input mode are kept as stored
// (a setup load sends them back to the module that reported them; where the
// table lacks them they show as unknown); the program's own indexes (the
// range of a module without address, shunt, thermocouple type) are held
// within the tables.
TEST(ModuleBlock, KeepsTheModulesIndexesAndClampsThePrograms)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // Values expected after reading. The replacements differ: shunt 7 and thermocouple type 9
        // fall back to 0, while range 9 of type -4 goes to 6, the last one of that type. With an
        // address, even range 204 on type 2 stays as stored.
        int range, filter, shunt, tc, inputMode;
    } cases[] = {
        {"type 0 range 50 filter 20 shunt 7", Bytes().tag("Mod005").i16(0).u8(0).u8(7).i16(1).u8(50).u8(20),
         50, 20, 0, 0, 0},
        {"type 24 custom range kept", Bytes().tag("Mod005").i16(24).u8(0).u8(2).i16(1).u8(204).u8(9),
         204, 9, 2, 0, 0},
        {"type 2 range 204", Bytes().tag("Mod005").i16(2).u8(0).u8(0).i16(1).u8(204).u8(0), 204, 0, 0, 0, 0},
        {"type 22 no ranges", Bytes().tag("Mod005").i16(22).u8(0).u8(0).i16(1).u8(3).u8(3), 3, 3, 0, 0, 0},
        {"type -4 range 9", Bytes().tag("Mod005").i16(-4).u8(0).u8(0).u8(9), 6, 0, 0, 0, 0},
        {"type -5 tc 9", Bytes().tag("Mod005").i16(-5).u8(0).u8(0).u8(1).u8(9).f32(0).f32(1), 1, 0, 0, 0, 0},
        {"type 5 filter code kept", Bytes().tag("Mod005").i16(5).u8(0).u8(0).i16(1).u8(1).u8(127).u8(1),
         1, 127, 0, 0, 1},
        {"type 23 input mode 5", Bytes().tag("Mod005").i16(23).u8(0).u8(0).i16(1).u8(4).u8(4)
                                     .fixed("", 24).u8(5).u8(0).u8(0).f32(1.0f),
         4, 4, 0, 0, 5},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVoskModule m;
        ReadInto(m, c.bytes.B);
        EXPECT_EQ(m.Range, c.range);
        EXPECT_EQ(m.Filter, c.filter);
        EXPECT_EQ(m.CurrentShunt, c.shunt);
        EXPECT_EQ(m.TcType, c.tc);
        EXPECT_EQ(m.InputMode, c.inputMode);
    }
}
