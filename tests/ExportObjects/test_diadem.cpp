/*
 * Runs the DIAdem exporter into a scratch folder and checks the bytes it leaves: a text header
 * plus one binary block file per data folder. Most tests let the export driver feed the exporter
 * from a small rig, while the increment test calls the steps by hand. Headers are compared as
 * text, and in the full comparison a separate Python reader also follows the header to the block
 * files. Reported errors are gathered by a collector, which has to exist before the export starts.
 * The decimal separator is shared by the whole process, so the fixture puts it back after each
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ExportObjects/DiademComm.h"
#include "ExportRig.h"
#include "Objects/TriggerUnit.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

using kvtest::ReportCollector;
using test::TExportRig;

class DiademExport : public ::testing::Test {
protected:
    // The increment test switches the separator to a comma; without the restore in TearDown, later
    // tests would format their numbers with it.
    void SetUp() override { saved_ = DecimalSeparator(); }
    void TearDown() override { SetDecimalSeparator(saved_); }
    char saved_ = '.';
};

// The clock is fixed at 05.03.2007 09:05:03 because the header contains the time of the export,
// which would otherwise change from run to run. The file name has to be set before the run, since
// the block file names are derived from it: run.dat leads to run_Data0.blk.
std::string Export(TExportRig& rig, TDiademComm& d, const std::string& name = "run.dat")
{
    d.ExportFileName = rig.dir.File(name);
    d.Clock = [] { return EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0); };
    rig.ExportAll(d);
    return test::ReadAll(d.ExportFileName);
}

TEST_F(DiademExport, HeaderOfTwoFoldersMatchesLineForLine)
{
    ReportCollector log;
    // Group 0 has two channels and one block, group 1 has one channel and two blocks. With 4
    // samples per block the folders have 4 and 8 rows, and 1000 Hz makes the time step 1 ms.
    TExportRig rig({{2, 1}, {1, 2}}, 1000, 4);
    rig.data.FileName = "/data/Run 7.KVd";
    rig.data.StartTime = EncodeDate(2006, 11, 2) + EncodeTime(14, 7, 9, 0);
    TTrigger start;
    rig.data.StoreStreams[0].DynamicStore = 1;
    rig.data.StoreStreams[0].UseStartTrigger = 1;
    rig.data.StoreStreams[0].StartTrigger = &start;
    TDiademComm d;
    const std::string got = Export(rig, d);
    EXPECT_TRUE(log.Messages().empty());
    const std::string blk0 = rig.dir.File("run_Data0.blk"), blk1 = rig.dir.File("run_Data1.blk");
    // A measured channel names its block file and its place in it. The place counts from 1 within
    // the folder and not over the whole export, so AI 2, alone in Data1, has index 1 again.
    auto channel = [](const std::string& name, const std::string& folder, const std::string& unit,
                      const std::string& blk, int n, int idx) {
        return "\r\n#BEGINCHANNELHEADER\r\n200," + name + "\r\n201," + folder + "\r\n202," + unit +
               "\r\n210,EXPLICIT\r\n211," + blk + "\r\n213,BLOCK\r\n214,REAL32\r\n220," + std::to_string(n) +
               "\r\n221," + std::to_string(idx) + "\r\n253,not calculated\r\n260,Numeric\r\n#ENDCHANNELHEADER\r\n";
    };
    // The time axis has no block file: it is described by its start and its increment alone.
    auto xchannel = [](const std::string& folder, int n) {
        return "\r\n#BEGINCHANNELHEADER\r\n200,Time\r\n201," + folder +
               "\r\n202,ms\r\n210,IMPLICIT\r\n220," + std::to_string(n) +
               "\r\n240,0\r\n241,1\r\n253,increasing\r\n260,Numeric\r\n#ENDCHANNELHEADER\r\n";
    };
    const std::string want = "DIAEXTENDED {@:ENGLISH\r\n"
                             "\r\n"
                             "#BEGINGLOBALHEADER\r\n"
                             "  1,WINDOWS\r\n"
                             "  2,@R:200\r\n"
                             "102,File name: /data/Run 7.KVd\r\n"
                             "102,Start date/time: 02.11.2006 14:07:09\r\n"
                             "102,Sample rate: 1000 Hz\r\n"
                             "102,StoreType: dynamic\r\n"
                             "102,Start trigger used: " + start.TriggerDescription() + "\r\n"
                             "103,Marlowin\r\n"
                             "104,05.03.2007\r\n"
                             "105,09:05:03\r\n"
                             "110,#dd.mm.yyyy hh:nn:ss\r\n"
                             "#ENDGLOBALHEADER\r\n" +
                             xchannel("Data0", 4) + channel("AI 0 - U", "Data0", "V", blk0, 4, 1) +
                             channel("AI 1 - U", "Data0", "V", blk0, 4, 2) + xchannel("Data1", 8) +
                             channel("AI 2 - U", "Data1", "V", blk1, 8, 1);
    EXPECT_EQ(got, want);

    // The block files, read through the header by the independent reader.
    auto values = [&](int g, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            char b[32];
            // The text has to match the number format of the Python reader, because the two
            // outputs are compared as strings.
            std::snprintf(b, sizeof b, "%s%g", i ? "," : "", double(rig.Value(g, c, i)));
            s += b;
        }
        return s;
    };
    // The header holds the full paths of the block files, while the reader prints only their
    // names, so the expected text does not depend on the scratch folder.
    EXPECT_EQ(test::Python("diadem_reader.py", d.ExportFileName),
              "X Time|Data0|ms n=4 start=0 inc=1\n"
              "Y AI 0 - U|Data0|V n=4 file=run_Data0.blk idx=1 values=" + values(0, 0, 4) + "\n" +
              "Y AI 1 - U|Data0|V n=4 file=run_Data0.blk idx=2 values=" + values(0, 1, 4) + "\n" +
              "X Time|Data1|ms n=8 start=0 inc=1\n"
              "Y AI 2 - U|Data1|V n=8 file=run_Data1.blk idx=1 values=" + values(1, 0, 8) + "\n");
}

TEST_F(DiademExport, StaticStoreTakesTheSecondStreamsSwitches)
{
    ReportCollector log;
    TExportRig rig({{1, 1}}, 1000, 4);
    TTrigger stop;
    rig.data.StoreStreams[0].StopTrigger = &stop;
    // The switch is set on stream 1 but the trigger object on stream 0, since a static store takes
    // its switches from the one and its triggers from the other.
    rig.data.StoreStreams[1].UseStopTrigger = 1;
    TDiademComm d;
    const std::string got = Export(rig, d);
    EXPECT_NE(got.find("\r\n102,StoreType: static\r\n102,Stop trigger used: " + stop.TriggerDescription() +
                       "\r\n103,Marlowin\r\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("Start trigger used"), std::string::npos);
}

// A comma already separates the code from the value in a header line, so a decimal comma would
// split 0.1 in two. Increments are rounded to seven significant digits: 1000 / 3 becomes 333.3333.
TEST_F(DiademExport, IncrementIsWrittenWithAPointOnEveryLocale)
{
    const struct {
        double delta;
        const char* text;
    } cases[] = {{0.1, "241,0.1"}, {1.0 / 3.0, "241,0.3333333"}, {1000.0 / 3.0, "241,333.3333"},
                 {10.0, "241,10"}, {0.00001, "241,1E-5"}};
    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        for (const auto& c : cases) {
            test::ScratchDir dir;
            ReportCollector log;
            TDiademComm d;
            d.ExportFileName = dir.File("x.dat");
            d.StartExport(nullptr);
            d.StartDataFolder("Data0");
            // The increment has to be set before StartXField, the step that announces the time
            // axis.
            d.XDelta = c.delta;
            d.StartXField("Time", "ms");
            d.EndDataFolder();
            d.EndExport();
            EXPECT_TRUE(log.Messages().empty());
            // The line ends on both sides force a match of the whole line; without them, 241,10
            // would also be found in 241,100.
            EXPECT_NE(test::ReadAll(d.ExportFileName).find(std::string("\r\n") + c.text + "\r\n"),
                      std::string::npos)
                << c.text << " with '" << sep << "'";
        }
    }
}

TEST_F(DiademExport, WindowInsideOneBlockGivesEmptyFolder)
{
    ReportCollector log;
    TExportRig rig({{2, 3}}, 1000, 10);
    TDiademComm d;
    d.ExportFileName = rig.dir.File("empty.dat");
    rig.Bind(d);
    d.Export(3.0f, 5.0f);   // 10.5 .. 12.5 ms into the record: both in block 1
    EXPECT_TRUE(log.Messages().empty());
    const std::string head = test::ReadAll(d.ExportFileName);
    EXPECT_NE(head.find("\r\n220,0\r\n"), std::string::npos);
    // A window that wrongly took in the block would give 10 samples, and this text would then be
    // found.
    EXPECT_EQ(head.find("\r\n220,1"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(rig.dir.File("empty_Data0.blk")));
    EXPECT_EQ(std::filesystem::file_size(rig.dir.File("empty_Data0.blk")), 0u);
}

TEST_F(DiademExport, BlockFileThatCannotBeCreatedMakesEveryValueOfTheFolderReport)
{
    ReportCollector log;
    TExportRig rig({{2, 1}}, 1000, 4);
    std::filesystem::create_directory(rig.dir.File("run_Data0.blk"));   // in the way
    TDiademComm d;
    Export(rig, d);
    // One message comes from opening the folder, then one from each value: two channels times four
    // samples. The run is not stopped by the failure.
    ASSERT_EQ(log.Messages().size(), 1u + 2 * 4);
    EXPECT_NE(log.Messages()[0].find("in module \"DiademComm.StartDataFolder\""), std::string::npos);
    for (size_t i = 1; i < log.Messages().size(); ++i)
        EXPECT_EQ(log.Messages()[i], "File not open in module \"DiademComm.WriteValue\"");
    // The header is complete all the same.
    EXPECT_NE(test::ReadAll(d.ExportFileName).find("221,2"), std::string::npos);
}

} // namespace
} // namespace kv
