// Text-file and clipboard exporters: exact texts of a small export, a whole
// recording read back with Python's csv module, number texts and failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ExportObjects/ClipBrdComm.h"
#include "ExportObjects/TextFileComm.h"
#include "ExportRecordingRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/SysUtils.h"
#include "support/Separators.h"
#include "support/TestSupport.h"

using namespace kv;

namespace {

// The system clipboard can be used just when a Qt application object exists, so the test that goes
// through it calls this first.
void ensureApp() { kvtest::WidgetApp(); }

using kvtest::SeparatorGuard;

// Feeds the steps of one folder with two fields and the given rows.
void feedSmallExport(TExportObject& e, TGData& d, const std::vector<std::vector<double>>& rows)
{
    e.StartExport(&d);
    e.PrepareExport(1);
    e.StartDataFolder("Data0");
    e.StartXField("Time", "ms");
    e.StartDataField("AI 0 - U", "V");
    e.StartDataField("Druck - p", "bar");
    e.EndHeader();
    for (const auto& r : rows) {
        e.StartValue(r[0]);
        e.WriteValue(float(r[1]));
        e.WriteValue(float(r[2]));
        e.EndValue();
    }
    e.EndDataBlock();
    e.EndDataFolder();
    e.EndExport();
}

// Splits at line feeds. A final line feed adds no empty entry, so "a\nb\n" gives two lines;
// carriage returns would stay in the text.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Unlike lines(), this keeps empty pieces, also at the end: "a||" gives three cells. A missing
// value therefore shows up in the cell count.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t e; (e = s.find(sep, pos)) != std::string::npos; pos = e + 1)
        out.push_back(s.substr(pos, e - pos));
    out.push_back(s.substr(pos));
    return out;
}

// "first"/"last" line of text_check.py against the expected X text and
// physical values (five significant digits).
void expectRow(const std::string& line, const std::string& x, const std::vector<float>& values)
{
    // Drops the leading word up to the first space, then splits the cells.
    const auto cells = split(line.substr(line.find(' ') + 1), '|');
    // Stops the helper before the loop could index past the cells; the calling test goes on.
    ASSERT_EQ(cells.size(), values.size() + 1) << line;
    EXPECT_EQ(cells[0], x);
    // Rounding to five significant digits is off by at most 5e-5 of the value, so 1e-4 leaves
    // room. The small constant keeps the tolerance above zero when the expected value is 0.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(std::stod(cells[i + 1]), values[i], std::fabs(values[i]) * 1e-4 + 1e-9) << line;
}

// Day, month, hour, minute and second all have one digit, so the expected texts show how each
// exporter pads them: the text file with spaces, the clipboard with zeros.
const TDateTime kStart = EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0);

} // namespace

// The data set has no groups, and the header reports 0 channels and folders although two fields
// and one folder are fed.
TEST(TextFileComm, SmallExportExactText)
{
    kvtest::ReportCollector log;
    commtest::ScratchDir dir;
    TScopeData d;
    d.StartTime = kStart;
    TTextFileComm e;
    e.Env.VersionText = "6.5.2 b02";
    e.ExportFileName = dir.File("out.txt");
    // Set by hand because the steps are called directly. At 10000 Hz the X texts get two rate
    // digits, so -12.34 is written in full.
    e.SampleRate = 10000;
    // The values test five significant digits: 12345.678 becomes 12346, and 0.000012345 goes to
    // exponent form.
    feedSmallExport(e, d, {{-100.0, 1.5, -2.0}, {-12.34, 0.000012345, 12345.678}});
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(e.RateDigits, 2);
    EXPECT_EQ(commtest::ReadAll(e.ExportFileName),
              "Marlowin 6.5.2 b02 data file\r\n"
              "File name: \r\n"
              "Start date/time:\t 5. 3.2007\t 9: 5: 3\r\n"
              "Number of channels: 0\r\n"
              "Number of data folders: 0\r\n"
              "Sample rate: 10000 Hz\r\n"
              "StoreType: static\r\n"
              "\r\n"
              "\r\n"
              "Data0\r\n"
              "Time [ms]\tAI 0 - U [V]\tDruck - p [bar]\r\n"
              "-100\t1.5\t-2\r\n"
              "-12.34\t1.2345E-5\t12346\r\n"
              "\r\n"
              "\r\n");
}

TEST(TextFileComm, NumberTexts)
{
    struct Case {
        int32_t rate;
        char sep;
        double x;
        const char* xText;
    };
    const Case cases[] = {
        {10000, '.', -100.0, "-100"},  {10000, '.', -12.34, "-12.34"}, {1000, '.', -12.34, "-12.3"},
        {999, '.', -12.34, "-12.3"},   {100000, '.', 199.99, "199.99"}, {1000, '.', 0.004, "0.004"},
        {1000, '.', 0.0, "0"},         {10000, ',', -12.34, "-12,34"},
    };
    for (const Case& c : cases) {
        // The text functions take no separator argument but read a global setting, so it must be
        // in place before each call.
        SeparatorGuard sep(c.sep);
        EXPECT_EQ(ExportXText(c.x, RateDigitsOf(c.rate)), c.xText) << c.rate << " " << c.x;
    }
    SeparatorGuard comma(',');
    EXPECT_EQ(ExportValueText(0.000012345f), "1,2345E-5");
    EXPECT_EQ(ExportValueText(-0.5f), "-0,5");
}

TEST(TextFileComm, RecordingReadBackWithCsv)
{
    // Channel numbers run on across groups and count unstored channels too: the first group has
    // three, so the second group's channel is AI 3.
    commtest::AnalysisRig rig({{3, {0, 2}, 2}, {1, {0}, 2}});
    kvtest::ReportCollector log;
    TGData& d = rig.analysis.data;
    d.StartTime = kStart;
    TTrigger trigger;
    d.StoreStreams[0].DynamicStore = 1;
    d.StoreStreams[0].UseStartTrigger = 1;
    d.StoreStreams[0].StartTrigger = &trigger;
    d.StoreStreams[0].StopTrigger = &trigger;   // not switched on: no line
    // Kind 1 starts and kind 2 stops a stored segment, here at blocks 0 to 10 and 20 to 30, both
    // before the window end at block 100.
    for (auto [kind, block] : {std::pair{1, 0}, {2, 10}, {1, 20}, {2, 30}}) {
        TEvent* ev = d.GetEventList()->AddEvent(uint8_t(kind));
        ev->Kind = uint8_t(kind);
        ev->Time = block;
    }
    rig.loader.WindowEnd = {100, 0};
    TTextFileComm e;
    e.ExportFileName = rig.dir.File("rec.txt");
    e.Export(-d.MaxPreTrigTime(), d.MaxPostTrigTime());
    EXPECT_TRUE(rig.Errors.empty());
    EXPECT_TRUE(log.Messages().empty());
    const auto out = lines(commtest::Python("text_check.py", e.ExportFileName + " file"));
    // Eight header lines, then a folder line with its first and last row for each of two folders:
    // 8 + 2 * 3 = 14.
    ASSERT_EQ(out.size(), 14u);
    const std::vector<std::string> head = {
        "header Marlowin 6.5.2 b02 data file",
        "header File name: ",
        "header Start date/time:\t 5. 3.2007\t 9: 5: 3",
        "header Number of channels: 3",
        "header Number of data folders: 2",
        "header Sample rate: 100000 Hz",
        "header StoreType: dynamic",
        "header Start trigger used: Free run",
    };
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 8), head);
    EXPECT_EQ(out[8], "folder Data0 rows 30000 fields Time [ms]|AI 0 - U [V]|AI 2 - U [V]");
    expectRow(out[9], "-100", {rig.Value(0, 0), rig.Value(2, 0)});
    // At 100000 Hz a sample takes 0.01 ms, so the last of 30000 rows stands at -100 + 29999 * 0.01
    // = 199.99.
    expectRow(out[10], "199.99", {rig.Value(0, 29999), rig.Value(2, 29999)});
    EXPECT_EQ(out[11], "folder Data1 rows 30000 fields Time [ms]|AI 3 - U [V]");
    expectRow(out[12], "-100", {rig.Value(3, 0)});
    expectRow(out[13], "199.99", {rig.Value(3, 29999)});
}

// A recording without storing events in the loader's window: the header
// counts the folders the file holds.
TEST(TextFileComm, FolderCountIsTheFoldersExported)
{
    // The third group stores no channel and so must give no folder, neither in the header count
    // nor in the body.
    commtest::AnalysisRig rig({{2, {0, 1}, 2}, {1, {0}, 2}, {2, {}, 2}});
    kvtest::ReportCollector log;
    TTextFileComm e;
    e.ExportFileName = rig.dir.File("groups.txt");
    e.Export(-100, 200);
    EXPECT_TRUE(rig.Errors.empty());
    const auto out = lines(commtest::Python("text_check.py", e.ExportFileName + " file"));
    EXPECT_NE(std::find(out.begin(), out.end(), "header Number of data folders: 2"), out.end());
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("folder ", 0) == 0; }),
              2);
}

// StartExport logs its failure without ending the run; the next step finds no open file, and that
// ends it. The user sees a single message, and no row adds another to the log.
TEST(TextFileComm, UncreatableTargetEndsAtFirstHeader)
{
    commtest::AnalysisRig rig({{1, {0}, 2}});
    kvtest::ReportCollector log;
    TTextFileComm e;
    e.ExportFileName = rig.dir.File("no/such/folder/x.txt");
    e.Export(-100, 200);
    ASSERT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0].rfind("Cannot create file ", 0), 0u);
    EXPECT_NE(log.Messages()[0].find(" in module \"textFileComm.StartExport\""), std::string::npos);
    EXPECT_EQ(log.Messages()[1], "File not open in module \"TextFileComm.StartDataFolder\"");
    EXPECT_EQ(rig.Errors, (std::vector<std::string>{"Error while exporting: File not open"}));
}

// The clipboard layout differs from the file: lines end in a carriage return alone, and the field
// and value rows close with a tab.
TEST(ClipComm, SmallExportExactText)
{
    kvtest::ReportCollector log;
    TScopeData d;
    d.StartTime = kStart;
    TTrigger start, stop;
    d.StoreStreams[0].StartTrigger = &start;
    d.StoreStreams[0].StopTrigger = &stop;
    // Both triggers are attached to stream 0, but just the stop switch is set here, so the text
    // has a stop line and no start line.
    d.StoreStreams[1].UseStopTrigger = 1;   // static: the second stream's switches
    TClipComm e;
    std::string clip;
    // With this hook the text goes to a string, so the test needs no system clipboard.
    e.SetClipboardText = [&](const std::string& t) { clip = t; };
    e.SampleRate = 1000;
    feedSmallExport(e, d, {{-12.34, 1.5, -2.0}, {0.5, 0.000012345, 3.0}});
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(clip, "Marlowin data file\r"
                    "FileName: \r"
                    "Start date/time:\t" + DateToStr(kStart) + "\t" + TimeToStr(kStart) + "\r"
                    "Sample rate: 1000 Hz\r"
                    "StoreType:\tstatic\r"
                    "Stop trigger used:\tFree run\r"
                    "\r"
                    "Data0\t\r"
                    "Time [ms]\tAI 0 - U [V]\tDruck - p [bar]\t\r"
                    "-12.3\t1.5\t-2\t\r"
                    "0.5\t1.2345E-5\t3\t\r");
    EXPECT_EQ(DateToStr(kStart), "05.03.2007");
    EXPECT_EQ(TimeToStr(kStart), "09:05:03");
}

TEST(ClipComm, RecordingOnTheClipboard)
{
    ensureApp();
    commtest::AnalysisRig rig({{2, {0, 1}, 2}, {1, {0}, 2}});
    kvtest::ReportCollector log;
    // Known old text makes sure that a failed export cannot pass on what an earlier test left
    // behind.
    QGuiApplication::clipboard()->setText("old");
    TClipComm e;
    e.Export(-50, 50);
    EXPECT_TRUE(rig.Errors.empty());
    EXPECT_TRUE(log.Messages().empty());
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    const std::string path = rig.dir.File("clip.txt");
    std::ofstream(path, std::ios::binary) << text;
    const auto out = lines(commtest::Python("text_check.py", path + " clip"));
    // Five header lines and three lines for each of two folders.
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out[0], "header Marlowin data file");
    EXPECT_EQ(out[4], "header StoreType:\tstatic");
    // -50 .. 50 ms: blocks 12 .. 37 (25 blocks of 400).
    EXPECT_EQ(out[5], "folder Data0 rows 10000 fields Time [ms]|AI 0 - U [V]|AI 1 - U [V]");
    // Block 12 begins at sample 12 * 400 = 4800, and the last sample before block 37 is 37 * 400 -
    // 1 = 14799. The X texts end at -50 + 9999 * 0.01 = 49.99.
    expectRow(out[6], "-50", {rig.Value(0, 4800), rig.Value(1, 4800)});
    expectRow(out[7], "49.99", {rig.Value(0, 14799), rig.Value(1, 14799)});
    EXPECT_EQ(out[8], "folder Data1 rows 10000 fields Time [ms]|AI 2 - U [V]");
}

// The text is handed over in EndExport, so that is the module named. The exception must be caught
// and logged there; if it escaped, the test would fail in feedSmallExport.
TEST(ClipComm, NoClipboardIsReported)
{
    kvtest::ReportCollector log;
    TScopeData d;
    TClipComm e;
    e.SetClipboardText = [](const std::string&) { throw Exception("Clipboard busy"); };
    feedSmallExport(e, d, {});
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Clipboard busy in module \"ClipComm.EndExport\""}));
}
