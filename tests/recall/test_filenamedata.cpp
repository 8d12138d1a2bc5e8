// Naming of new data files and the setup-file block "FilNam"; the writers
// of a setup's and a data file's records when a write fails.
#include <gtest/gtest.h>

#include <functional>

#include "GlobalHeader/DesignObjects.h"
#include "RecallTestUtil.h"
#include "recall/FileNameData.h"

using namespace kv;
using namespace rtest;

namespace {

// 17 December 2026, 14:05:09.
TDateTime Fixed() { return EncodeDate(2026, 12, 17) + EncodeTime(14, 5, 9, 0); }

const char* kGoldenBlock =
    "070000008646696c4e616d010000000101000108000000797979796d6d64640600000068686d6d73730300000052756e07000000"
    "8746696c4e616d";

} // namespace

TEST(FileNameData, Defaults)
{
    TFileNameData d;
    EXPECT_FALSE(d.MultiFile);
    EXPECT_FALSE(d.UseDate);
    EXPECT_FALSE(d.UseTime);
    EXPECT_TRUE(d.AutoInc);
    EXPECT_EQ(d.DateFormat, "ddmmyyyy");
    EXPECT_EQ(d.TimeFormat, "hhmmss");
    EXPECT_EQ(d.FixedName, "Test");
    EXPECT_EQ(d.StartName, "DATA");
    EXPECT_EQ(d.Folder, "");
}

TEST(FileNameData, MakeFileNameByRules)
{
    ScratchDir dir("make");
    struct Case {
        bool multi, date, time, inc;
        const char* datePattern;
        const char* timePattern;
        std::string folder;
        std::string expect;
    } cases[] = {
        {false, true, true, true, "ddmmyyyy", "hhmmss", dir.Str(), "Test"},
        {true, true, false, true, "yyyymmdd", "hhmmss", dir.Str(), dir.Str() + "/DATA_20261217_0000.KVd"},
        {true, true, false, true, "yyyymmdd", "hhmmss", dir.Str() + "/", dir.Str() + "/DATA_20261217_0000.KVd"},
        {true, false, true, true, "ddmmyyyy", "ssmmhh", "", "DATA_090514.KVd"},
        {true, true, true, false, "dd_mm_yyyy", "hh_mm_ss", "", "DATA_17_12_2026_14_05_09.KVd"},
        {true, false, false, false, "ddmmyyyy", "hhmmss", "", "DATA.KVd"},
        {true, true, false, false, "mm_dd_yyyy", "hhmmss", "", "DATA_12_17_2026.KVd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        TFileNameData d;
        d.Clock = Fixed;
        d.MultiFile = c.multi;
        d.UseDate = c.date;
        d.UseTime = c.time;
        d.AutoInc = c.inc;
        d.DateFormat = c.datePattern;
        d.TimeFormat = c.timePattern;
        d.Folder = c.folder;
        EXPECT_EQ(d.MakeFileName(), c.expect);
    }
}

TEST(FileNameData, RunningNumberTakesTheFirstGapInItsOwnFolder)
{
    ScratchDir dir("gap"), other("other");
    for (const char* n : {"DATA_0000.KVd", "DATA_0001.KVd", "DATA_0003.KVd", "DATA_0004.KVd"}) dir.Touch(n);
    other.Touch("DATA_0002.KVd");
    TFileNameData d;
    d.MultiFile = true;
    d.Folder = dir.Str();
    EXPECT_EQ(d.NextAutoIncName("DATA"), "0002");
    EXPECT_EQ(d.MakeFileName(), dir.Str() + "/DATA_0002.KVd");
    dir.Touch("DATA_0002.KVd");
    EXPECT_EQ(d.MakeFileName(), dir.Str() + "/DATA_0005.KVd");   // searched anew each call
}

TEST(FileNameData, AllNumbersTakenGives9999)
{
    ScratchDir dir("full");
    for (int n = 0; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "DATA_%04d.KVd", n);
        std::ofstream(dir.Path() / name);
    }
    TFileNameData d;
    d.MultiFile = true;
    d.Folder = dir.Str();
    EXPECT_EQ(d.MakeFileName(), dir.Str() + "/DATA_9999.KVd");
}

TEST(FileNameData, AssignLeavesTheFolder)
{
    TFileNameData a, b;
    a.MultiFile = true;
    a.UseTime = true;
    a.DateFormat = "yyyy_mm_dd";
    a.FixedName = "/x/Fixed.KVd";
    a.StartName = "S";
    a.Folder = "/a";
    b.Folder = "/b";
    b.Assign(a);
    EXPECT_TRUE(b.MultiFile);
    EXPECT_TRUE(b.UseTime);
    EXPECT_EQ(b.DateFormat, "yyyy_mm_dd");
    EXPECT_EQ(b.FixedName, "/x/Fixed.KVd");
    EXPECT_EQ(b.StartName, "S");
    EXPECT_EQ(b.Folder, "/b");
}

TEST(FileNameBlock, GoldenBytesAndPythonReader)
{
    TFileNameData d;
    d.MultiFile = true;
    d.UseDate = true;
    d.UseTime = false;
    d.AutoInc = true;
    d.DateFormat = "yyyymmdd";
    d.StartName = "Run";
    d.FixedName = "not stored";
    d.Folder = "/not/stored";
    TMemoryStream64 m;
    d.WriteToAStream(m);
    EXPECT_EQ(Hex(m), kGoldenBlock);
    EXPECT_EQ(RunReader("recall/filnam_reader.py", m),
              "Version=1\nMultiFile=1\nUseDate=1\nUseTime=0\nAutoInc=1\nDateFormat=yyyymmdd\nTimeFormat=hhmmss\n"
              "StartName=Run\n");
}

TEST(FileNameBlock, ReadBackInsideOtherSettingsKeepsFixedNameAndFolder)
{
    TFileNameData src;
    src.MultiFile = true;
    src.UseTime = true;
    src.AutoInc = true;   // both set in a stored block: only the time part
    src.TimeFormat = "ss_mm_hh";
    src.StartName = "Grüße";
    TMemoryStream64 m;
    m.WriteValue<int32_t>(3);   // the settings section's own fields in front
    m.WriteValue<uint8_t>(1);
    src.WriteToAStream(m);
    m.WriteValue<int32_t>(0x55AA);
    m.SetPosition(5);

    TFileNameData d;
    d.FixedName = "mine";
    d.Folder = "";
    d.Clock = Fixed;
    d.ReadFromStream(&m);
    int32_t after = 0;
    m.ReadValue(after);
    EXPECT_EQ(after, 0x55AA);   // the reader stands behind the block
    EXPECT_TRUE(d.MultiFile && d.UseTime && d.AutoInc && !d.UseDate);
    EXPECT_EQ(d.TimeFormat, "ss_mm_hh");
    EXPECT_EQ(d.StartName, "Grüße");
    EXPECT_EQ(d.FixedName, "mine");
    EXPECT_EQ(d.MakeFileName(), "Grüße_09_05_14.KVd");

    d.ReadFromStream(nullptr);   // nothing happens
}

TEST(FileNameBlock, MissingBlockKeepsSettingsAndPosition)
{
    TMemoryStream64 m;
    m.WriteValue<int32_t>(1234);
    m.SetPosition(0);
    TFileNameData d;
    d.StartName = "Keep";
    d.ReadFromStream(&m);
    EXPECT_EQ(d.StartName, "Keep");
    EXPECT_EQ(m.GetPosition(), 0);
}

TEST(FileNameBlock, CorruptTextLengthIsAClearError)
{
    TMemoryStream64 m;
    LoadHex(m, std::string(kGoldenBlock).replace(38, 8, "ffffff7f"));   // DateFormat length 2 G
    TFileNameData d;
    ReportCollector reports;
    d.ReadFromStream(&m);
    EXPECT_EQ(d.DateFormat, "ddmmyyyy");
    EXPECT_FALSE(d.MultiFile);
    ASSERT_EQ(reports.Messages().size(), 1u);
    EXPECT_NE(reports.Messages()[0].find("Invalid text length"), std::string::npos);
    EXPECT_NE(reports.Messages()[0].find("in module \"fileNameData.ReadFromStream\""), std::string::npos);
}

// A writer whose write fails raises the failure named with its own log name
// and reports nothing itself, so the save it is part of stops there and its
// boundary reports once. /dev/full fails every write as a full disk does.
TEST(RecordWriters, AFailedWriteRaisesUnderTheWritersNameAndReportsNothing)
{
    TFileNameData naming;
    TInputObject field(nullptr);
    const struct {
        std::string logName;
        std::function<void(TStream64&)> write;
    } cases[] = {
        {"FileNameData.WriteToAStream", [&](TStream64& s) { naming.WriteToAStream(s); }},
        {"Utils.WriteStringToStream", [](TStream64& s) { WriteStringToStream(s, "Run", 8); }},
        {"TInputObject.SaveToStream", [&](TStream64& s) { field.SaveToStream(s); }},
    };
    kvtest::ReportCollector reports;
    for (const auto& c : cases) {
        TFileStream64 full("/dev/full", fmOpenWrite);
        try {
            c.write(full);
            ADD_FAILURE() << c.logName << " returned after a failed write";
        } catch (const EWriteError& e) {
            EXPECT_NE(e.Message.find("No space left on device"), std::string::npos) << e.Message;
            EXPECT_TRUE(e.Message.ends_with(" in module \"" + c.logName + "\"")) << e.Message;
        }
    }
    EXPECT_TRUE(reports.Messages().empty()) << reports.All();
}
