// Excel exporter against the recording fake: sheets, the information sheet,
// continuation sheets, template runs and saving; LibreOffice missing,
// through the export driver; temporary workbook names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ExportObjects/ExcelCalc.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportRecordingRig.h"
#include "FakeExcel.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// A data set of two used channels, bound as the export environment, and the
// fake bound as Excel.
class ExcelRig {
public:
    // The bound environment and factory refer to members of this object, so only one rig should be
    // bound at a time and it must stay where it was built. File("") ends in a slash, which is
    // removed because the program folder is given without one.
    ExcelRig()
    {
        auto* g = new TScopeChannelGroup;
        for (int i = 0; i < 2; ++i) {
            auto* ch = new TChannelData;
            ch->Used = 1;
            g->Add(ch);
        }
        data.AddGroup(g);
        data.UpdateUsedChannels(false);
        data.FileName = "/data/rec.KVd";
        data.StartTime = EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0);
        TExportEnvironment env;
        env.Data = &data;
        env.ProgramFolder = dir.File("");
        env.ProgramFolder.pop_back();
        env.ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
        BindExportEnvironment(env);
        BindExcelFactory(world.Factory());
    }
    // Both bindings are undone before the members are destroyed; otherwise a later export could
    // call into a rig that no longer exists.
    ~ExcelRig()
    {
        BindExcelFactory(nullptr);
        BindExportEnvironment(TExportEnvironment{});
    }

    void wire(TExcelComm& e)
    {
        // Clipboard text goes to the fake world, where a paste of the fake can pick it up, so the
        // test needs no system clipboard.
        e.SetClipboardText = [this](const std::string& t) { world.Clipboard = t; };
        e.SampleRate = 10000;
    }

    // One folder of the given rows, fed as the driver would.
    void feed(TExcelComm& e, int32_t rows)
    {
        e.StartExport(&data);
        e.PrepareExport(1);
        e.StartDataFolder("Data0");
        e.SampleCount = rows;
        e.StartXField("Time", "ms");
        e.StartDataField("AI 0 - U", "V");
        e.StartDataField("AI 1 - U", "V");
        e.EndHeader();
        for (int32_t i = 0; i < rows; ++i) {
            e.StartValue(-100.0 + i * 0.1);
            e.WriteValue(float(i));
            e.WriteValue(0.5f);
            e.EndValue();
        }
        e.EndDataBlock();
        e.EndDataFolder();
        // EndExport leaves its errors to the driver.
        try {
            // Called without the driver, EndExport would throw out of the test. Its text is kept
            // so that a test can compare it; an empty EndError means that nothing was thrown.
            e.EndExport();
        } catch (const Exception& ex) {
            EndError = ex.Message;
        }
    }

    std::shared_ptr<commtest::FakeSheet> sheet(const std::string& name) const
    {
        // The result is null when no workbook was opened or the sheet does not exist, so callers
        // have to check it before reading cells.
        return world.Active ? world.Active->Find(name) : nullptr;
    }
    bool logged(const std::string& line) const
    {
        return std::find(world.Log.begin(), world.Log.end(), line) != world.Log.end();
    }

    commtest::ScratchDir dir;
    TScopeData data;
    commtest::FakeExcelWorld world;
    std::vector<std::string> Messages;
    std::string EndError;
};

} // namespace

TEST(ExcelComm, LongFolderContinuesOnFurtherSheets)
{
    kvtest::ReportCollector log;
    ExcelRig rig;
    TExcelComm e;
    rig.wire(e);
    e.ExportFileName = rig.dir.File("out.xls");
    rig.feed(e, 70000);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(rig.Messages.empty());
    EXPECT_EQ(rig.EndError, "");
    EXPECT_EQ(rig.world.Active->Names(), (std::vector<std::string>{"DataInfo", "Data0", "Data0-1"}));
    auto s0 = rig.sheet("Data0");
    auto s1 = rig.sheet("Data0-1");
    ASSERT_TRUE(s0 && s1);
    for (const auto& s : {s0, s1}) {
        EXPECT_EQ(s->At(1, 1), "Time [ms]");
        EXPECT_EQ(s->At(1, 3), "AI 1 - U [V]");
    }
    // Row 1 holds the titles and rows 2 to 65535 the data, so the first sheet takes 65534 rows. Of
    // the 70000 rows 4466 remain, and with its own title row the second sheet ends at row 4467.
    EXPECT_EQ(s0->LastRow(), 65535);
    EXPECT_EQ(s1->LastRow(), 1 + 4466);
    EXPECT_EQ(s0->At(2, 1), "-100");
    EXPECT_EQ(s0->At(2, 2), "0");
    EXPECT_EQ(s0->At(2, 3), "0.5");
    EXPECT_EQ(s0->At(65535, 2), "65533");
    // The row that found the sheet full is the first of the next one.
    EXPECT_EQ(s1->At(2, 2), "65534");
    // Row index 65534 has the time -100 + 6553.4 = 6453.4 ms, so the time continues across the
    // sheets and does not start again.
    EXPECT_EQ(s1->At(2, 1), "6453.4");
    EXPECT_EQ(s1->At(4467, 2), "69999");
    // Excel asks for confirmation before it deletes a sheet; with alerts off, the unused sheets of
    // the new workbook go without a dialog.
    EXPECT_TRUE(rig.logged("DisplayAlerts := false"));
    EXPECT_TRUE(rig.logged("Delete Sheet1"));
    EXPECT_TRUE(rig.logged("Delete Sheet3"));
    // The workbook has to be saved before Excel is told to quit, so the last two log entries are
    // checked in this order.
    EXPECT_EQ(rig.world.Log.back(), "Quit");
    EXPECT_EQ(rig.world.Log[rig.world.Log.size() - 2],
              "SaveAs " + e.ExportFileName + " omitted \"\" \"\" false false");
    EXPECT_TRUE(fs::exists(e.ExportFileName));
    // The exporter must also let go of its reference to the application at the end.
    EXPECT_FALSE(e.Excel);
}

TEST(ExcelComm, InformationSheet)
{
    kvtest::ReportCollector log;
    ExcelRig rig;
    TTrigger trigger;
    rig.data.StoreStreams[0].DynamicStore = 1;
    rig.data.StoreStreams[0].UseStopTrigger = 1;
    rig.data.StoreStreams[0].StopTrigger = &trigger;
    TExcelComm e;
    rig.wire(e);
    e.ExportFileName = rig.dir.File("out.xls");
    // This has to follow wire, which sets 10000 Hz, and come before feed, because the digits
    // checked below are settled during the run.
    e.SampleRate = 12500;
    rig.feed(e, 3);
    EXPECT_EQ(e.XExtraDigits, 4);
    auto info = rig.sheet("DataInfo");
    ASSERT_TRUE(info);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Datafile:", "/data/rec.KVd"}, {"", ""},         {"Start date:", "05.03.2007"},
        {"Start time:", "09:05:03"},    {"StoreType:", "dynamic"}, {"Stop trigger used:", "Free run"},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        // Sheet rows count from 1 while the table counts from 0. The second row is blank on
        // purpose and separates the file name from the times.
        EXPECT_EQ(info->At(int32_t(r + 1), 1), rows[r].first) << r;
        EXPECT_EQ(info->At(int32_t(r + 1), 2), rows[r].second) << r;
    }
    // Only the stop switch is set, so a single trigger line closes the sheet and no start trigger
    // follows.
    EXPECT_EQ(info->LastRow(), 6);
    EXPECT_EQ(rig.sheet("Data0")->At(2, 1), "-100");
}

// A template run opens an existing workbook instead of a new one. Without editing, the result is
// saved under a temporary name in the program folder and the template stays as it was; with
// editing, it is saved over the template. In both cases Excel is left open and visible, so Quit
// must not appear in the log.
TEST(ExcelComm, TemplateRuns)
{
    struct Case {
        const char* name;
        bool databaseExists;
        bool edit;
    };
    for (const Case c : {Case{"missing database", false, false}, Case{"temporary copy", true, false},
                         Case{"edit template", true, true}}) {
        SCOPED_TRACE(c.name);
        kvtest::ReportCollector log;
        ExcelRig rig;
        const std::string folder = rig.dir.File("");
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the exporter reads it.
        std::ofstream(folder + "Scripts.xps") << "[Excel]\nDatabaseName=tmpl.xls\nOutputScript=Result\n";
        const std::string database = folder + "tmpl.xls";
        if (c.databaseExists)
            std::ofstream(database) << "[Result]\n[Data0]\n";
        TExcelComm e;
        rig.wire(e);
        e.NewWorkbook = false;
        e.EditTemplate = c.edit;
        e.TemplateFile = folder + "Scripts.xps";
        rig.feed(e, 5);
        if (!c.databaseExists) {
            ASSERT_GE(log.Messages().size(), 1u);
            EXPECT_EQ(log.Messages()[0], "Template database not found. in module \"ExcelComm.StartExport\"");
            // The missing database is found before Excel is started, so no application is created.
            // The later steps then fail for want of a worksheet, which gives the message and the
            // error of EndExport.
            EXPECT_EQ(rig.world.Created, 0);
            EXPECT_EQ(rig.Messages, (std::vector<std::string>{"Could not open Excel worksheet"}));
            EXPECT_EQ(rig.EndError, "No Excel worksheet");
            continue;
        }
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(e.TemplateDatabase, database);
        EXPECT_EQ(e.OutputSheet, "Result");
        EXPECT_TRUE(rig.logged("WorkBooks.Open " + database + " true"));
        EXPECT_FALSE(rig.logged("Quit"));
        // The sheets belong to the template here, so the clearing away of unused sheets done for a
        // new workbook must not happen.
        EXPECT_FALSE(rig.logged("Delete Sheet1"));
        EXPECT_EQ(rig.world.Log.back(), "Visible := true");
        EXPECT_TRUE(rig.logged("Select Result"));
        // The template's own sheet Data0 receives the rows.
        EXPECT_EQ(rig.world.Active->Names(), (std::vector<std::string>{"Result", "Data0", "DataInfo"}));
        const std::string saved = c.edit ? database : folder + "Temp0000.xls";
        EXPECT_EQ(e.WorkFile, saved);
        EXPECT_TRUE(rig.logged("SaveAs " + saved + (c.edit ? " 17" : " omitted") + " \"\" \"\" false false"));
        const std::string text = commtest::ReadAll(database);
        // The fake saves sheet names in brackets, so [DataInfo] in the database file shows whether
        // the run wrote to it. It may appear only when the template is edited.
        EXPECT_EQ(text.find("[DataInfo]") != std::string::npos, c.edit) << text;
    }
}

// Without LibreOffice (no soffice.bin, or no Python for the bridge) the
// export reports the program missing, as it always did.
TEST(ExcelComm, MissingExcelThroughTheDriver)
{
    TCalcOptions noOffice, noPython;
    noOffice.ProgramFolder = "/nonexistent/program";
    noPython.Python = "/nonexistent/python3";
    for (const TCalcOptions& options : {noOffice, noPython}) {
        SCOPED_TRACE(options.Python);
        commtest::AnalysisRig rig({{1, {0}, 2}});
        kvtest::ReportCollector log;
        // The options are captured by value, so the factory does not depend on the loop variable.
        BindExcelFactory([options] { return CreateCalcApplication(options); });
        TExcelComm e;
        e.SetClipboardText = [](const std::string&) {};
        e.ExportFileName = rig.dir.File("x.xls");
        e.Export(-100, 200);
        // The factory is removed before the checks, because a failing ASSERT leaves the function
        // at once and would keep it bound for later tests.
        BindExcelFactory(nullptr);
        ASSERT_GE(log.Messages().size(), 2u);
        EXPECT_EQ(log.Messages()[0], "Could not find Excel application. in module \"ExcelComm.StartExport\"");
        EXPECT_EQ(log.Messages()[1], "No Excel worksheet in module \"ExcelComm.EndHeader\"");
        EXPECT_EQ(rig.Messages, (std::vector<std::string>{"Could not open Excel worksheet"}));
        // EndHeader reports the missing worksheet and the failure also reaches the driver, which
        // ends the run with one error of its own; no file is written.
        EXPECT_EQ(rig.Errors, (std::vector<std::string>{"Error while exporting: No Excel worksheet"}));
        EXPECT_FALSE(fs::exists(e.ExportFileName));
    }
}

TEST(ExcelComm, TemporaryWorkbookNames)
{
    commtest::ScratchDir dir;
    const std::string folder = dir.File("p");
    fs::create_directory(folder);
    EXPECT_EQ(NewExcelTempFileName(folder), folder + "/Temp0000.xls");
    std::ofstream(folder + "/Temp0003.xls") << "x";
    std::ofstream(folder + "/temp0007.XLS") << "x";
    std::ofstream(folder + "/Other.xls") << "x";
    const std::string got = NewExcelTempFileName(folder);
    // Old temporary files are matched without regard to case, deleted, and one of their names is
    // used again. Which one depends on the order in which the folder is listed, so either is
    // accepted.
    EXPECT_TRUE(got == folder + "/Temp0003.xls" || got == folder + "/temp0007.XLS") << got;
    EXPECT_FALSE(fs::exists(folder + "/Temp0003.xls"));
    EXPECT_FALSE(fs::exists(folder + "/temp0007.XLS"));
    EXPECT_TRUE(fs::exists(folder + "/Other.xls"));
    // One that cannot be deleted (a folder with a file in it): the first
    // free name after it.
    fs::create_directories(folder + "/Temp0000.xls/keep");
    EXPECT_EQ(NewExcelTempFileName(folder), folder + "/Temp0001.xls");
    // Numbers are searched separately for each extension: the Temp0000.xls folder still exists,
    // yet number 0000 is free for .fpd.
    EXPECT_EQ(NewTempFileName(folder, ".fpd"), folder + "/Temp0000.fpd");
}
