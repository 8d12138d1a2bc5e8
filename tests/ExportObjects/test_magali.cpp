/*
 * Checks an exporter that writes a text configuration describing channels and puts their samples
 * as 4-byte floats, row by row, into binary files beside it. Most tests run synthetic channel
 * groups through the complete export and then compare the configuration text, read the result back
 * with a Python script or look at the bytes directly. The expected samples are recomputed from the
 * rig, so a wrong offset or frame length shows up as wrong values. The period text is tested by
 * calling its method alone, and the last test follows the errors when the configuration cannot be
 * created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ExportObjects/MagaliComm.h"
#include "ExportRig.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

using kvtest::ReportCollector;
using test::TExportRig;

// The decimal separator is shared by the whole process. It is put back in TearDown, which runs
// after a failed assertion too, so a comma set by one test does not reach the next.
class MagaliExport : public ::testing::Test {
protected:
    void SetUp() override { saved_ = DecimalSeparator(); }
    void TearDown() override { SetDecimalSeparator(saved_); }
    char saved_ = '.';
};

// Builds the comma-separated list the reader script prints for the first n samples of channel c in
// group g. It formats with %g, thus six significant digits, and does not go through the separator
// that the tests change.
std::string Values(TExportRig& rig, int g, int c, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%g", i ? "," : "", double(rig.Value(g, c, i)));
        s += b;
    }
    return s;
}

// The defaults stand once at the head of the configuration, and an element writes just the keys it
// sets itself. LONG_TRAME is 2 here, for instance, while an element of a two-channel folder
// overrides it with 8.
const char* const kDefaultBlock =
    "#MAG/fileCNF/rev04.00.00/fmtWA\r\n\r\n*NODE: HTS_BINAIRE\r\n*ATOM: VOIES\r\n*BEGIN_DEFAULT:\r\n"
    "*IDENT:\r\n*UNITE_X:\r\n*UNITE_Y:\r\n*X min: 0\r\n*X max: 0\r\n*Y min: 0\r\n*Y max: 0\r\n"
    "*type1: 0\r\n*type2: 0\r\n*TypeCVY: 0\r\n*B0: 0.0\r\n*B1: 1.0\r\n*B2: 0.0\r\n*B3: 0.0\r\n"
    "*B4: 0.0\r\n*B5: 0.0\r\n*B6: 0.0\r\n*CAPTEUR:\r\n*ACQUISE: 1\r\n*NUM: 1\r\n*FILENAME:\r\n"
    "*PREMIER_BLOC: 0\r\n*BLOC_R: 1024\r\n*BLOC_U: 1024\r\n*POS_FIRST_TRAME: 0\r\n*LONG_TRAME: 2\r\n"
    "*NB_TRAMES: 0\r\n*Format: 0x10000004L\r\n*POS_MOT: 0\r\n*NB_OCTETS: 2\r\n*NB_BIT: 0\r\n"
    "*INV_OCT: 0\r\n*INV_BIT: 0\r\n*POSITION_LSB: 0\r\n*ABSCISSE: 1\r\n*PERIODE_ECH: 1.0\r\n"
    "*VOIE_ABS: 0\r\n*BaseY: 4\r\n*A0: 0.0\r\n*A1: 1.0\r\n*C0: 0.0\r\n*C1: 1.0\r\n*B7: 0.0\r\n"
    "*B8: 0.0\r\n*END_DEFAULT:\r\n";

TEST_F(MagaliExport, OneFolderConfigurationMatchesLineForLineOnACommaLocale)
{
    // Set before the export, so that a number formatted with the user's separator would appear as
    // 0,0001 and fail the comparison.
    SetDecimalSeparator(',');
    ReportCollector log;
    // Two channels and three blocks of 10 samples at 10000 Hz: 30 rows in one folder.
    TExportRig rig({{2, 3}}, 10000, 10);
    rig.data.Channels[1]->Unit = "bar";
    TMagaliCommExport m;
    m.ExportFileName = rig.dir.File("run.cnf");
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    const std::string bin = rig.dir.File("run.bin");
    // The frame is one row, 2 channels of 4 bytes = 8, and channel k starts at byte 4 * k in it.
    // The period is 1 / 10000 s.
    auto element = [&](int k, const std::string& ident, const std::string& unit) {
        return "*ELEMENT:\r\n*IDENT: \"" + ident + "\"\r\n*UNITE_X: \"s\"\r\n*UNITE_Y: \"" + unit +
               "\"\r\n*TypeCVY: 0x10000001\r\n*NUM: " + std::to_string(k) + "\r\n*FILENAME: \"" + bin +
               "\"\r\n*LONG_TRAME: 8\r\n*FORMAT: 268435504\r\n*POS_MOT: " + std::to_string(4 * k) +
               "\r\n*NB_OCTETS: 4\r\n*PERIODE_ECH: 0.0001\r\n*FIN:\r\n";
    };
    EXPECT_EQ(test::ReadAll(m.ExportFileName),
              std::string(kDefaultBlock) + element(0, "AI 0", "V") + element(1, "AI 1", "bar") + "*NULL\r\n");
    EXPECT_EQ(test::Python("magali_reader.py", m.ExportFileName),
              "0 AI 0 s V run.bin frame=8 pos=0 period=0.0001 values=" + Values(rig, 0, 0, 30) + "\n" +
                  "1 AI 1 s bar run.bin frame=8 pos=4 period=0.0001 values=" + Values(rig, 0, 1, 30) + "\n");
}

// With more than one folder the data file's name carries the folder's, run_Data0.bin and
// run_Data2.bin, and no plain run.bin is made. Element numbers restart in each folder while
// channel names run on, so the third group begins with number 0 and AI 2. Its frame is 3 * 4 = 12
// bytes.
TEST_F(MagaliExport, SeveralGroupsGiveOneDataFileEachDescribedByItsOwnChannels)
{
    ReportCollector log;
    // The empty middle group makes no folder but counts for the names.
    TExportRig rig({{2, 1}, {0, 1}, {3, 2}}, 1000, 5);
    TMagaliCommExport m;
    m.ExportFileName = rig.dir.File("run.cnf");
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_FALSE(std::filesystem::exists(rig.dir.File("run.bin")));
    EXPECT_EQ(test::Python("magali_reader.py", m.ExportFileName),
              "0 AI 0 s V run_Data0.bin frame=8 pos=0 period=0.001 values=" + Values(rig, 0, 0, 5) + "\n" +
                  "1 AI 1 s V run_Data0.bin frame=8 pos=4 period=0.001 values=" + Values(rig, 0, 1, 5) + "\n" +
                  "0 AI 2 s V run_Data2.bin frame=12 pos=0 period=0.001 values=" + Values(rig, 2, 0, 10) + "\n" +
                  "1 AI 3 s V run_Data2.bin frame=12 pos=4 period=0.001 values=" + Values(rig, 2, 1, 10) + "\n" +
                  "2 AI 4 s V run_Data2.bin frame=12 pos=8 period=0.001 values=" + Values(rig, 2, 2, 10) + "\n");
}

// Samples must stay complete and in order when the write buffer fills up and is emptied in the
// middle of a folder.
TEST_F(MagaliExport, ValuesPastAFullBufferReachTheFileInOrder)
{
    ReportCollector log;
    TExportRig rig({{1, 250}}, 1000, 10);   // 2500 rows: 1024 + 1024 + 452 values
    TMagaliCommExport m;
    m.ExportFileName = rig.dir.File("long.cnf");
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    const std::string bin = test::ReadAll(rig.dir.File("long.bin"));
    ASSERT_EQ(bin.size(), 10000u);
    // The first and last rows and both sides of the two buffer limits, where a lost or doubled
    // value would show.
    for (int n : {0, 1023, 1024, 2047, 2048, 2499}) {
        float v;
        std::memcpy(&v, bin.data() + 4 * n, 4);
        EXPECT_EQ(v, rig.Value(0, 0, n)) << n;
    }
}

// The text has at most 18 decimals and always a point, whatever the separator. Zeros at the end
// are dropped but the point stays, so 1 Hz gives "1." and 3 Hz gives eighteen threes.
TEST_F(MagaliExport, PeriodInEighteenDecimalsWithoutTrailingZeros)
{
    const struct {
        int32_t rate;
        const char* text;
    } cases[] = {{10000, "0.0001"}, {3, "0.333333333333333333"}, {48000, "0.000020833333333333"},
                 {1000, "0.001"}, {1, "1."}};
    TMagaliCommExport m;
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        for (const auto& c : cases)
            EXPECT_EQ(m.PeriodText(c.rate), c.text) << c.rate << " with '" << sep << "'";
    }
    // A rate of zero has no period and raises an exception instead of giving a text.
    EXPECT_THROW(m.PeriodText(0), EZeroDivide);
}

// The driver does not stop at the first failure: the start, the folder and both fields report
// theirs before the run ends with one message to the user.
TEST_F(MagaliExport, ConfigurationThatCannotBeCreatedEndsTheExportAtTheFirstHeaderEnd)
{
    ReportCollector log;
    TExportRig rig({{2, 2}}, 1000, 10);
    TMagaliCommExport m;
    m.ExportFileName = rig.dir.File("missing/run.cnf");
    rig.ExportAll(m);
    ASSERT_EQ(log.Messages().size(), 4u);
    EXPECT_NE(log.Messages()[0].find("in module \"MagaliComm.StartExport\""), std::string::npos);
    EXPECT_NE(log.Messages()[1].find("in module \"MagaliComm.StartDataFolder\""), std::string::npos);
    EXPECT_EQ(log.Messages()[2], "File not open in module \"MagaliComm.StartDataField\"");
    // The field message names no channel, so the second channel's is identical to the first's.
    EXPECT_EQ(log.Messages()[3], log.Messages()[2]);
    EXPECT_EQ(rig.Errors, (std::vector<std::string>{"Error while exporting: File not open"}));
}

} // namespace
} // namespace kv
