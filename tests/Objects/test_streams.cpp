#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Objects/Streams.h"
#include "platform/Exception.h"

using namespace kv;

namespace {

std::string tempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("kv_streams_") + std::to_string(::getpid()) + "_" + name)).string();
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string hex(const std::vector<uint8_t>& b)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

void put(TMemoryStream64& m, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        m.WriteBuffer(&b, 1);
}

void putText(TMemoryStream64& m, const std::string& t)
{
    m.WriteBuffer(t.data(), int32_t(t.size()));
}

} // namespace

TEST(SectionRecord, FileBytesEqualGoldenDump)
{
    const std::string path = tempPath("golden.bin");
    {
        TFileStream64 f(path, fmCreate);
        WriteSectionStart(f, "DataPr");
        f.WriteValue(int32_t(2));
        WriteStringToStream64(f, "Kanal \xC3\xA4");   // a-umlaut becomes one byte 0xE4
        f.WriteValue(int16_t(-2));
        f.WriteValue(uint8_t(1));
        f.WriteValue(1.5f);
        f.WriteValue(0.1);
        TChannelID id;
        id.Count = 2;
        id.V[1] = 7;
        WriteWordsToStream64(&f, id);
        WriteStringToStream64(f, "");
        WriteSectionEnd(f, "DataPr");
    }
    const std::string golden =
        "86446174615072"      // 0x86 "DataPr"
        "02000000"            // version 2
        "070000004B616E616C20E4"  // "Kanal ä" in Windows-1252
        "FEFF"                // int16 -2
        "01"                  // byte
        "0000C03F"            // single 1.5
        "9A9999999999B93F"    // double 0.1
        "0207000000"          // channel ID: count 2, V1 = 7, V2 = 0
        "00000000"            // empty text
        "87446174615072";     // 0x87 "DataPr"
    EXPECT_EQ(hex(fileBytes(path)), golden);

    TFileStream64 r(path, fmOpenRead);
    ASSERT_TRUE(FindSectionStart(r, "DataPr"));
    int32_t version = 0;
    r.ReadValue(version);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(ReadStringFromStream64(r), "Kanal \xC3\xA4");
    r.Seek(2 + 1 + 4 + 8, 1);
    TChannelID id;
    ReadWordsFromStream64(&r, id);
    EXPECT_EQ(id.Count, 2);
    EXPECT_EQ(id.V[1], 7);
    EXPECT_EQ(ReadStringFromStream64(r), "");
    EXPECT_TRUE(FindSectionEnd(r, "DataPr"));
    EXPECT_EQ(r.GetPosition(), r.GetSize());
    std::remove(path.c_str());
}

TEST(SectionRecord, MarkerSearch)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> prefix;
        bool found;
    };
    const std::vector<Case> cases = {
        {"other name first", {0x86, 'C', 'h', 'a', 'n', 'n', 'l'}, true},
        {"stray marker byte just before", {0x86}, true},
        {"double ending in 0x86", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x86}, true},
        {"two stray marker bytes", {0x86, 0x86}, true},
        {"plain bytes", {1, 2, 3}, true},
    };
    for (const auto& c : cases) {
        TMemoryStream64 m;
        for (uint8_t b : c.prefix)
            m.WriteBuffer(&b, 1);
        WriteSectionStart(m, "DataPr");
        m.WriteValue(int32_t(42));
        m.SetPosition(0);
        ASSERT_EQ(FindSectionStart(m, "DataPr"), c.found) << c.what;
        int32_t v = 0;
        m.ReadValue(v);
        EXPECT_EQ(v, 42) << c.what;
    }
}

TEST(SectionRecord, MarkerAtTheVeryEnd)
{
    TMemoryStream64 m;
    put(m, {1, 2});
    WriteSectionEnd(m, "TrgPar");
    m.SetPosition(0);
    EXPECT_TRUE(FindSectionEnd(m, "TrgPar"));
    EXPECT_EQ(m.GetPosition(), m.GetSize());

    TMemoryStream64 lone;
    put(lone, {1, 2, 0x87});
    lone.SetPosition(0);
    EXPECT_FALSE(FindSectionEnd(lone, "TrgPar"));
    EXPECT_EQ(lone.GetPosition(), lone.GetSize());

    TMemoryStream64 cut;   // a name cut short by the end of the stream
    put(cut, {0x87});
    putText(cut, "TrgPa");
    cut.SetPosition(0);
    EXPECT_FALSE(FindSectionEnd(cut, "TrgPar"));
}

TEST(SectionRecord, StartAndEndMarkersAreDistinct)
{
    TMemoryStream64 m;
    WriteSectionEnd(m, "ChannS");
    m.SetPosition(0);
    EXPECT_FALSE(FindSectionStart(m, "ChannS"));
}

TEST(StreamText, LengthsAreChecked)
{
    {   // empty text: four zero bytes, reads back empty
        TMemoryStream64 m;
        WriteStringToStream64(m, "");
        EXPECT_EQ(m.Size(), 4);
        EXPECT_EQ(hex({m.Memory(), m.Memory() + 4}), "00000000");
        m.SetPosition(0);
        EXPECT_EQ(ReadStringFromStream64(m), "");
    }
    {   // negative length reads as empty
        TMemoryStream64 m;
        m.WriteValue(int32_t(-5));
        m.SetPosition(0);
        EXPECT_EQ(ReadStringFromStream64(m), "");
    }
    {   // truncated: length beyond the stream
        TMemoryStream64 m;
        m.WriteValue(int32_t(10));
        putText(m, "abc");
        m.SetPosition(0);
        EXPECT_THROW(ReadStringFromStream64(m), EReadError);
    }
    {   // oversized length on a huge stream is refused before allocating
        TMemoryStream64 m;
        m.WriteValue(int32_t(0x7FFFFFFF));
        m.SetPosition(0);
        try {
            ReadStringFromStream64(m);
            FAIL() << "no error";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "Invalid text length 2147483647 in stream");
        }
    }
    {   // channel ID count above the four values the record holds
        TMemoryStream64 m;
        put(m, {9, 0, 0});
        m.SetPosition(0);
        TChannelID id;
        EXPECT_THROW(ReadWordsFromStream64(&m, id), EReadError);
        ReadWordsFromStream64(nullptr, id);   // no stream: nothing happens
    }
}

TEST(StreamText, CharsAreFixedWidth)
{
    TMemoryStream64 m;
    WriteCharsToStream64(m, "Global_Header_V1.00", 19);
    WriteCharsToStream64(m, "ab", 4);   // padded with zero bytes
    WriteCharsToStream64(m, "ignored", 0);
    EXPECT_EQ(m.Size(), 23);
    m.SetPosition(0);
    std::string t;
    ReadCharsFromStream64(m, t, 19);
    EXPECT_EQ(t, "Global_Header_V1.00");
    ReadCharsFromStream64(m, t, 10);   // short stream: what is there
    EXPECT_EQ(t.size(), 4u);
    ReadCharsFromStream64(m, t, 0);
    EXPECT_EQ(t, "");
}

TEST(MemoryStream, GrowsInPagesAndSeeksPastBothEnds)
{
    TMemoryStream64 m;
    m.Seek(10, 0);
    const char data[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(m.Write(data, 5), 5);
    EXPECT_EQ(m.Size(), 15);
    EXPECT_EQ(m.Capacity(), 8192);
    EXPECT_EQ(m.GetSize(), 15);
    EXPECT_EQ(m.Seek(-2, 2), 13);
    char two[4] = {};
    EXPECT_EQ(m.Read(two, 4), 2);
    EXPECT_EQ(std::string(two, 2), "de");
    EXPECT_EQ(m.Seek(100, 0), 100);   // past the end is allowed
    EXPECT_EQ(m.Read(two, 1), 0);
    EXPECT_EQ(m.Seek(-200, 1), -100);
    EXPECT_EQ(m.Read(two, 1), 0);
    EXPECT_EQ(m.Write(two, 1), 0);    // negative position writes nothing

    m.SetPosition(14);
    m.SetSize(4);                     // position beyond the new size goes to the end
    EXPECT_EQ(m.GetPosition(), 4);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.GetPosition(), 0);
    EXPECT_EQ(m.Memory(), nullptr);
    EXPECT_NO_THROW(m.WriteBuffer(data, 0));
    EXPECT_THROW(m.WriteBuffer(data, -1), EWriteError);
}

TEST(FileStream, OpenErrorsAndSaveLoad)
{
    const std::string missing = tempPath("missing/none.bin");
    try {
        TFileStream64 f(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing + ": No such file or directory");
    }
    try {
        TFileStream64 f(missing, fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing + ": No such file or directory");
    }

    const std::string path = tempPath("save.bin");
    TMemoryStream64 m;
    WriteStringToStream64(m, "hello");
    m.SaveToFile(path);
    TMemoryStream64 back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.Size(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Memory()) + 4, 5), "hello");

    {   // SetSize extends and truncates the file
        TFileStream64 f(path, fmOpenReadWrite);
        f.SetSize(100);
        EXPECT_EQ(f.GetSize(), 100);
        f.SetSize(3);
        EXPECT_EQ(f.GetSize(), 3);
        f.Flush();
    }
    {   // create empties an existing file
        TFileStream64 f(path, fmCreate);
        EXPECT_EQ(f.GetSize(), 0);
    }
    std::remove(path.c_str());
}
