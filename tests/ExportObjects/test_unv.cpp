/*
 * Checks the export of measured channels as a UNV text file at three levels: single text fields,
 * the whole file byte for byte, and the file as an independent Python reader understands it. The
 * export tests build a TUnvRig with known values, let Export run a TUnvComm on it with a fixed
 * clock, and compare what lands on disk. A ReportCollector must exist before the export runs,
 * because errors inside the export steps reach the test only as reports. The decimal separator is
 * shared by the whole process, so the tests that change it use a fixture that puts it back.
 */
#include <gtest/gtest.h>

#include "ExportObjects/UnvComm.h"
#include "ExportTestUtil.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

// Keeps the separator found before the test and restores it afterwards, even when an assertion
// ends the test early. Without this a comma set here would leak into later tests in the same
// process.
class DecimalComma : public ::testing::Test {
protected:
    void SetUp() override { saved_ = DecimalSeparator(); }
    void TearDown() override { SetDecimalSeparator(saved_); }
    char saved_ = '.';
};

TEST(UnvText, DateTimeMonthNamesAndPadding)
{
    // Single-digit days, hours, minutes and seconds are padded with a blank, not a zero, so
    // 9:05:03 becomes " 9- 5- 3". The year keeps two digits, and October is expected as "Okt".
    EXPECT_EQ(UnvDateTime(EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0)), " 5-Mar-07    9- 5- 3");
    EXPECT_EQ(UnvDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0)), "31-Dec-99   23-59-58");
    EXPECT_EQ(UnvDateTime(EncodeDate(2010, 10, 1)), " 1-Okt-10    0- 0- 0");
}

TEST(UnvText, FitTextCutsAndPads)
{
    EXPECT_EQ(FitText("abc", 5), "abc  ");
    EXPECT_EQ(FitText("abcdefghijkl", 10), "abcdefghij");
    EXPECT_EQ(FitText("", 3), "   ");
}

// A response name is split at its dash: the dash and the character after it give way to "(", and
// ")" is appended. That is why "Left - acc" becomes "Left (acc)" but "Left-acc" loses its "a".
// Leading digits give the node, and X, Y, Z give direction 1, 2, 3 with the sign that follows, so
// "12Z- - acc" yields 12 and -3. Without a node the direction stays 0 too, as "X+ - U" shows.
TEST(UnvText, ParseResponseTable)
{
    struct Case {
        const char* in;
        const char* out;
        int32_t node, dir;
    } cases[] = {
        {"101X+ - acc", "101X+ (acc)", 101, 1},
        {"7Y+ - U", "7Y+ (U)", 7, 2},
        {"33Z+ - acc", "33Z+ (acc)", 33, 3},
        {"12Z- - acc", "12Z- (acc)", 12, -3},   // sign of the direction kept
        {"5Q+ - U", "5Q+ (U)", 5, 0},
        {"Left - acc", "Left (acc)", 0, 0},
        {"AI 1 - U", "AI 1 (U)", 0, 0},
        {"X+ - U", "X+ (U)", 0, 0},             // no node digits
        {"A - U", "A (U)", 0, 0},
        {"Left-acc", "Left(cc)", 0, 0},          // a lone dash: the older rule
        {"Left-", "Left-", 0, 0},                // dash at the end: unchanged
        {"NoDash", "NoDash", 0, 0},
        {"99999999999X+ - U", "99999999999X+ (U)", 0, 0},   // node beyond 32 bits
    };
    for (const Case& c : cases) {
        std::string name = c.in;
        // No row expects -9, so an output that ParseResponse leaves unset fails the comparison
        // instead of passing by chance.
        int32_t node = -9, dir = -9;
        ParseResponse(name, node, dir);
        EXPECT_EQ(name, c.out) << c.in;
        EXPECT_EQ(node, c.node) << c.in;
        EXPECT_EQ(dir, c.dir) << c.in;
    }
}

TEST_F(DecimalComma, NumbersFillThirteenColumnsWithAPointOnEveryLocale)
{
    // The same texts are expected under both separators, since the file always needs a point.
    // Every text is 13 characters wide, and negative zero must come out without its sign.
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        EXPECT_EQ(UnvNumber(-1.23457), " -1.23457E+00");
        EXPECT_EQ(UnvNumber(1.23457), "  1.23457E+00");
        EXPECT_EQ(UnvNumber(0.0001), "  1.00000E-04");
        EXPECT_EQ(UnvNumber(0.0), "  0.00000E+00");
        EXPECT_EQ(UnvNumber(-0.0), "  0.00000E+00");
        EXPECT_EQ(UnvNumber(-3.0e38), " -3.00000E+38");
    }
}

} // namespace
} // namespace kv

#include "ExportRig.h"

namespace kv {
namespace {

using kvtest::ReportCollector;
using test::TExportRig;

// One folder, channels "101X+" (acc, m/s2) and "Left" (m, mm), 14 rows.
struct TUnvRig : TExportRig {
    // A group is given as channels and blocks, so {2, 2} with a block size of 7 makes two channels
    // of 2 * 7 = 14 rows. The groups must provide at least two channels, because the body names
    // channels 0 and 1.
    TUnvRig(std::vector<test::TRigGroup> groups, int32_t blockSize) : TExportRig(groups, 1000, blockSize)
    {
        data.FileName = "C:\\Data\\run.KVd";
        data.StartTime = EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0);
        // Gives every channel a quantity and unit first; channel 1 is then overwritten, and a
        // third channel keeps these values until its test changes them.
        for (TChannelData* ch : data.Channels) {
            ch->Quantity = "acc";
            ch->Unit = "m/s2";
        }
        data.Channels[0]->Name = "101X+";
        data.Channels[1]->Name = "Left";
        data.Channels[1]->Quantity = "m";
        data.Channels[1]->Unit = "mm";
    }
};

// The file name and clock must be set before ExportAll. The fixed clock makes the creation date in
// the file header predictable, which an exact comparison needs.
std::string Export(TUnvRig& rig, TUnvComm& u)
{
    u.ExportFileName = rig.dir.File("out.unv");
    u.Clock = [] { return EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0); };
    rig.ExportAll(u);
    return test::ReadAll(u.ExportFileName);
}

TEST(UnvExport, FileMatchesTheLineLayoutExactly)
{
    ReportCollector log;
    TUnvRig rig({{2, 2}}, 7);
    TUnvComm u;
    const std::string got = Export(rig, u);
    EXPECT_TRUE(log.Messages().empty());
    // Function records cut or pad the response name to ten columns, so "101X+ (acc)" appears there
    // as "101X+ (acc", while the axis lines have room for the full name. Values go six to a line,
    // so 14 rows give lines of 6, 6 and 2. The first channel rises by 18.5 per row, from -500 to
    // -500 + 13 * 18.5 = -259.5.
    const std::string want =
        "    -1\r\n"
        "   151\r\n"
        "\r\n"
        "\r\n"
        "Marlowin from Halvenor\r\n"
        " 5-Mar-07    9- 5- 3         8         0         0\r\n"
        "Never     Never\r\n"
        "Marlowin from Halvenor\r\n"
        " 5-Mar-07    9- 5- 3    2    0    2    0    0\r\n"
        "    -1\r\n"
        "    -1\r\n"
        "   164\r\n"
        "         1   Meter (newton)            2\r\n"
        "  1.00000000000000000D+00  1.00000000000000000D+00  1.00000000000000000D+00\r\n"
        "  1.00000000000000000D+00\r\n"
        "    -1\r\n"
        "    -1\r\n"
        "    58\r\n"
        "FileName: run.KVd\r\n"
        "Data1\r\n"
        "31-Dec-99   23-59-58\r\n"
        "NONE\r\n"
        "NONE\r\n"
        "    1         1    1         0 101X+ (acc       101   1 101X+ (acc       101   1\r\n"
        "         2        14         1  0.00000E+00  1.00000E-03  0.00000E+00\r\n"
        "        17    0    0    0 Time                 s\r\n"
        "         1    0    0    0 101X+ (acc)          m/s2                \r\n"
        "         1    0    0    0 101X+ (acc)          m/s2                \r\n"
        "         0    0    0    0 NONE                 NONE\r\n"
        " -5.00000E+02 -4.81500E+02 -4.63000E+02 -4.44500E+02 -4.26000E+02 -4.07500E+02\r\n"
        " -3.89000E+02 -3.70500E+02 -3.52000E+02 -3.33500E+02 -3.15000E+02 -2.96500E+02\r\n"
        " -2.78000E+02 -2.59500E+02\r\n"
        "    -1\r\n"
        "    -1\r\n"
        "    58\r\n"
        "FileName: run.KVd\r\n"
        "Data1\r\n"
        "31-Dec-99   23-59-58\r\n"
        "NONE\r\n"
        "NONE\r\n"
        "    1         1    2         0 Left (m)           0   0 Left (m)           0   0\r\n"
        "         2        14         1  0.00000E+00  1.00000E-03  0.00000E+00\r\n"
        "        17    0    0    0 Time                 s\r\n"
        "         1    0    0    0 Left (m)             mm                  \r\n"
        "         1    0    0    0 Left (m)             mm                  \r\n"
        "         0    0    0    0 NONE                 NONE\r\n"
        "  4.50000E+00  2.30000E+01  4.15000E+01  6.00000E+01  7.85000E+01  9.70000E+01\r\n"
        "  1.15500E+02  1.34000E+02  1.52500E+02  1.71000E+02  1.89500E+02  2.08000E+02\r\n"
        "  2.26500E+02  2.45000E+02\r\n"
        "    -1\r\n";
    EXPECT_EQ(got, want);
}

class UnvReader : public DecimalComma {};

TEST_F(UnvReader, TwoFoldersOnACommaLocaleReadBackByTheIndependentReader)
{
    // Set before the export so that each number is written while the comma is active.
    SetDecimalSeparator(',');
    ReportCollector log;
    // Folder 1: two fields, 12 rows (no short line); folder 2: one field.
    TUnvRig rig({{2, 2}, {1, 3}}, 6);
    // Channels are numbered across folders: indexes 0 and 1 belong to the first group, so index 2
    // is the only channel of the second.
    rig.data.Channels[2]->Name = "7Y+";
    rig.data.Channels[2]->Quantity = "F";
    rig.data.Channels[2]->Unit = "N";
    TUnvComm u;
    Export(rig, u);
    EXPECT_TRUE(log.Messages().empty());
    // Builds the comma-separated value list from the rig's own data, in the form the reader
    // prints, so the expectation does not depend on the exporter's formatting.
    auto values = [&](int g, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            char b[32];
            std::snprintf(b, sizeof b, "%s%g", i ? "," : "", double(rig.Value(g, c, i)));
            s += b;
        }
        return s;
    };
    // With blocks of 6 rows the folders hold 2 * 6 = 12 and 3 * 6 = 18 values. The function number
    // starts again at 1 in the second folder.
    const std::string want =
        "151 Marlowin from Halvenor | Marlowin from Halvenor\n"
        "164 1 Meter (newton) 2 1.00000000000000000D+001.00000000000000000D+001.00000000000000000D+00"
        "1.00000000000000000D+00\n"
        "58 FileName: run.KVd Data1 fn=1 name=101X+ (acc node=101 dir=1 n=12 dx=0.001 ord=101X+ (acc) "
        "unit=m/s2 values=" + values(0, 0, 12) + "\n"
        "58 FileName: run.KVd Data1 fn=2 name=Left (m) node=0 dir=0 n=12 dx=0.001 ord=Left (m) unit=mm "
        "values=" + values(0, 1, 12) + "\n"
        "58 FileName: run.KVd Data2 fn=1 name=7Y+ (F) node=7 dir=2 n=18 dx=0.001 ord=7Y+ (F) unit=N "
        "values=" + values(1, 0, 18) + "\n";
    EXPECT_EQ(test::Python("unv_reader.py", u.ExportFileName), want);
}

TEST(UnvExport, TargetThatCannotBeCreatedIsReportedByEachWritingStep)
{
    ReportCollector log;
    TUnvRig rig({{2, 1}}, 4);
    TUnvComm u;
    // The folder "missing" is not created, so opening the target fails at the first step.
    u.ExportFileName = rig.dir.File("missing/out.unv");
    rig.ExportAll(u);
    EXPECT_TRUE(rig.Errors.empty()) << "the steps catch their own errors";
    // Two channels in one folder still give just two reports, one from the start and one from the
    // end of the data block. The check is an ASSERT because the lines below index both messages.
    ASSERT_EQ(log.Messages().size(), 2u);
    // A result of 0 from rfind with start position 0 means that the message begins with this text;
    // whatever follows the file name is left open.
    EXPECT_EQ(log.Messages()[0].rfind("Cannot create file \"" + u.ExportFileName + "\"", 0), 0u);
    EXPECT_NE(log.Messages()[0].find(" in module \"UnvComm.StartExport\""), std::string::npos);
    EXPECT_EQ(log.Messages()[1], "File not open in module \"UnvComm.EndDataBlock\"");
}

} // namespace
} // namespace kv
