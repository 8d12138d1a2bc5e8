// FlexPro exporter against the recording fake: database copies per mode,
// formulas, folders and signals, chunked writes, the conversion of an older
// database; this platform's backend through the export driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ExportObjects/FlexProComm.h"
#include "ExportRecordingRig.h"
#include "FakeFlexPro.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Gives a test a scratch program folder holding a template description and its database, a
// recording with a known start time and rate, and the fake FlexPro world. The constructor installs
// the export environment and the factory, and the destructor puts empty ones in their place, so a
// later test starts without them. What the exporter says, opens and shows as a caption is gathered
// in the vectors at the end.
class FlexProRig {
public:
    FlexProRig()
    {
        folder = dir.File("prog");
        fs::create_directory(folder);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // an export reads it. DatabaseName is relative and resolves to the file created two lines
        // below; OutputScript comes back as OutputName "\Plots".
        std::ofstream(folder + "/Measure.fps") << "[FlexPro]\nDatabaseName=tmpl.fpd\nFolder=Raw\nOutputScript=Plots\n";
        database = folder + "/tmpl.fpd";
        std::ofstream(database) << "template database";
        data.FileName = "/data/rec.KVd";
        data.SampleRate = 10000;
        data.StartTime = EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0);
        TExportEnvironment env;
        env.Data = &data;
        env.ProgramFolder = folder;
        // The callback holds this rig's address and stays installed until the destructor replaces
        // the environment.
        env.ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
        BindExportEnvironment(env);
        BindFlexProFactory(world.Factory());
    }
    ~FlexProRig()
    {
        // The destructor body runs before the members are destroyed, so the bindings go while the
        // world, the data and the message list still exist.
        BindFlexProFactory({});
        BindExportEnvironment(TExportEnvironment{});
    }

    // Call it before feed. The hooks refer to the rig, so the tests declare the rig first and the
    // exporter after it, which makes the exporter go first.
    void wire(TFlexProComm& e)
    {
        e.TemplateFile = folder + "/Measure.fps";
        e.OpenWithAssociatedProgram = [this](const std::string& f) { Opened.push_back(f); };
        // The caption is sampled while the conversion is under way, because by the end of the run
        // the exporter has put the earlier text back. Without a progress form an empty string is
        // recorded.
        e.ConversionPause = [this, &e] {
            Captions.push_back(e.ExportProgressForm ? e.ExportProgressForm->Caption : "");
        };
    }

    // One folder of `rows` rows and `fields` fields, values k + i / 1000.
    void feed(TFlexProComm& e, int32_t rows, int32_t fields)
    {
        // Makes the exporter calls by hand and ignores failures, so a test can see how later steps
        // behave after an earlier one went wrong.
        e.StartExport(&data);
        e.StartDataFolder("Data0");
        // Start and step describe the time axis and arrive in the signals as XStart and XStep, so
        // they are set before the fields are announced.
        e.XStart = -100.0;
        e.XDelta = 0.1;
        e.SampleCount = rows;
        e.StartXField("Time", "ms");
        for (int32_t k = 0; k < fields; ++k)
            e.StartDataField("AI " + std::to_string(k) + " - U", "V");
        e.EndHeader();
        for (int32_t i = 0; i < rows; ++i) {
            // The time passed is zero for every row; the rows differ in their values alone.
            e.StartValue(0);
            // The fraction starts again every 1000 rows: row 999 of field 1 gives 1 + 0.999, and
            // row 1000 gives 1.0 again.
            for (int32_t k = 0; k < fields; ++k)
                e.WriteValue(float(k) + float(i % 1000) / 1000.0f);
            e.EndValue();
        }
        e.EndDataBlock();
        e.EndDataFolder();
        e.EndExport();
    }
    bool logged(const std::string& line) const
    {
        return std::find(world.Log.begin(), world.Log.end(), line) != world.Log.end();
    }

    commtest::ScratchDir dir;
    std::string folder, database;
    TScopeData data;
    commtest::FakeFlexProWorld world;
    std::vector<std::string> Messages, Opened, Captions;
};

} // namespace

// In file mode the result is a copy of the template database under the export name, and it is not
// opened afterwards.
TEST(FlexProComm, FileModeFillsCopyOfTemplate)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    TFlexProComm e;
    rig.wire(e);
    e.FileMode = true;
    e.ExportFileName = rig.dir.File("out.fpd");
    rig.feed(e, 1000, 2);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(e.WorkFile, e.ExportFileName);
    // The fake logs calls and leaves the file's bytes alone, so finding the template's text here
    // shows that the copy was made.
    EXPECT_EQ(commtest::ReadAll(e.ExportFileName), "template database");
    EXPECT_EQ(e.OutputName, "\\Plots");
    const std::vector<std::string> head = {
        "GetDatabaseAccess " + e.ExportFileName + " \"\" true",
        "CreateFormula StartDate = " + std::to_string(DateTimeToUnixSeconds(rig.data.StartTime)) +
            " [] \\ Marlowin 012",
        "CreateFormula FileName = /data/rec.KVd [] \\ Marlowin 012",
        "CreateFormula SampleRate = 10000 [Hz] \\ Marlowin 012",
        "CreateFormula StoreType = static [] \\ Marlowin 012",
        "CreateFolder Data0 \\ \"\" true",
        "CreateSignal Signal0 \\Data0 AI 0 - U [V] over Time [ms] Data Samples Marlowin",
        "CreateSignal Signal1 \\Data0 AI 1 - U [V] over Time [ms] Data Samples Marlowin",
        "Flush Signal0",
        "Flush Signal1",
    };
    // The whole log is compared, so an additional call or a changed order fails as well: access,
    // formulas, folder, signals, then the flushes.
    EXPECT_EQ(rig.world.Log, head);
    ASSERT_EQ(rig.world.Signals.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const auto& s = *rig.world.Signals[size_t(k)];
        // One chunk of 1000 when the 1000th value arrives, then an empty write.
        EXPECT_EQ(s.Writes, (std::vector<size_t>{1000, 0}));
        EXPECT_TRUE(s.Flushed);
        EXPECT_EQ(s.Args.XStart, -100.0);
        EXPECT_EQ(s.Args.XStep, 0.1);
        EXPECT_EQ(s.Args.Arg3, 11);
        ASSERT_EQ(s.Values.size(), 1000u);
        // Row 999 is the last one. 999 / 1000 rounds to the same float as the literal 0.999f, so
        // the exact comparison holds.
        EXPECT_EQ(s.Values[999], float(k) + 0.999f);
    }
    EXPECT_TRUE(rig.Opened.empty());
    EXPECT_FALSE(e.AccessObject);
}

// A signal's values go out in blocks of at most 5,000,000. Twelve million rows give two full
// blocks, a rest of 2,000,000 and the closing empty write.
TEST(FlexProComm, LongFolderIsSentInChunks)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    // Twelve million floats would take 48 MB in the fake, and this test needs just the block
    // sizes.
    rig.world.KeepValues = false;
    TFlexProComm e;
    rig.wire(e);
    e.FileMode = true;
    e.ExportFileName = rig.dir.File("long.fpd");
    rig.feed(e, 12000000, 1);
    EXPECT_TRUE(log.Messages().empty());
    ASSERT_EQ(rig.world.Signals.size(), 1u);
    EXPECT_EQ(rig.world.Signals[0]->Writes, (std::vector<size_t>{5000000, 5000000, 2000000, 0}));
}

// The exporter takes 64 fields per folder. All 70 values are still sent for every row, so the
// surplus six must be dropped without moving the next row's values into wrong signals.
TEST(FlexProComm, FieldsBeyondSixtyFourAreIgnored)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    TFlexProComm e;
    rig.wire(e);
    e.FileMode = true;
    e.ExportFileName = rig.dir.File("wide.fpd");
    rig.feed(e, 3, 70);
    EXPECT_TRUE(log.Messages().empty());
    ASSERT_EQ(rig.world.Signals.size(), 64u);
    EXPECT_EQ(rig.world.Signals[63]->Args.ObjectName, "Signal63");
    // The last accepted field has exactly its own three values, 63 plus the row's thousandths.
    EXPECT_EQ(rig.world.Signals[63]->Values, (std::vector<float>{63.0f, 63.001f, 63.002f}));
}

// The first access is refused as too old; the exporter converts the template through the
// application object, tries again and then fills its temporary copy.
TEST(FlexProComm, TemplateModeConvertsOlderDatabaseOnce)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    // A single refusal lets the second access succeed.
    rig.world.OldVersionRefusals = 1;
    TFlexProComm e;
    rig.wire(e);
    TExportProgress progress;
    e.ExportProgressForm = &progress;
    progress.SetCaption("Exporting data ...");
    rig.feed(e, 10, 1);
    // The form is declared after the exporter and is destroyed first, so the pointer is cleared
    // while both are alive.
    e.ExportProgressForm = nullptr;
    EXPECT_TRUE(log.Messages().empty());
    const std::string temp = rig.folder + "/Temp0000.fpd";
    EXPECT_EQ(e.WorkFile, temp);
    EXPECT_EQ(rig.Captions, (std::vector<std::string>{"FP database was created with older version. Try auto-convert ..."}));
    EXPECT_EQ(progress.Caption, "Exporting data ...");
    // The refused access concerns the temporary copy, while the conversion opens the template
    // database. Alerts are switched off around the opening and on again before the application
    // quits.
    const std::vector<std::string> conversion = {
        "GetDatabaseAccess " + temp + " \"\" true",
        "create Flexpro.Application",
        "FileOpenDirectory := C:\\",
        "DisplayAlerts := false",
        "Databases.Open " + rig.database + " 2",
        "DisplayAlerts := true",
        "Quit 2",
        "GetDatabaseAccess " + temp + " \"\" true",
    };
    // The comparison stops after the repeated access; the formulas and signals that follow are
    // covered by the file mode test.
    EXPECT_EQ(std::vector<std::string>(rig.world.Log.begin(), rig.world.Log.begin() + 8), conversion);
    EXPECT_EQ(rig.Opened, (std::vector<std::string>{temp}));
    EXPECT_EQ(rig.world.HelpersCreated, 2);   // a fresh helper after the run
    EXPECT_EQ(commtest::ReadAll(rig.database), "template database");
}

// With EditTemplate set the template database is the work file: no temporary copy appears, and the
// template is what gets opened at the end.
TEST(FlexProComm, EditModeFillsTheTemplateItself)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    TFlexProComm e;
    rig.wire(e);
    e.EditTemplate = 1;
    rig.feed(e, 10, 1);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(e.WorkFile, rig.database);
    EXPECT_EQ(rig.world.Log[0], "GetDatabaseAccess " + rig.database + " \"\" true");
    EXPECT_EQ(rig.Opened, (std::vector<std::string>{rig.database}));
    EXPECT_FALSE(fs::exists(rig.folder + "/Temp0000.fpd"));
}

// The missing database gives the user one message, but feed carries on, so the folder and field
// calls that follow each log their own error.
TEST(FlexProComm, MissingTemplateDatabase)
{
    kvtest::ReportCollector log;
    FlexProRig rig;
    fs::remove(rig.database);
    TFlexProComm e;
    rig.wire(e);
    rig.feed(e, 2, 1);
    EXPECT_EQ(rig.Messages, (std::vector<std::string>{"Template database not found."}));
    EXPECT_EQ(rig.world.HelpersCreated, 1);   // only the fresh one at the end
    // Asserted because the next two lines index the log. Further messages from later calls are
    // allowed.
    ASSERT_GE(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[0], "No FlexPro database in module \"FlexProComm.StartDataFolder\"");
    EXPECT_EQ(log.Messages()[1], "No FlexPro database in module \"FlexProComm.StartDataField\"");
}

// These runs go through the export driver instead of feed, so a failed start must end the run with
// one message to the user and nothing in the log.
TEST(FlexProComm, FailuresOfStartExportEndTheRun)
{
    struct Case {
        const char* name;
        bool platformBackend;
        // Has no effect in the first case, where the fake world is not bound at all.
        bool conversionCures;
        // The start of the expected text; the second case continues with the database path, which
        // is known only at run time.
        std::string message;
    };
    const Case cases[] = {
        {"no FlexPro on this platform", true, true, "Error while exporting: Flexpro ActiveX controls not found."},
        {"conversion does not help", false, false,
         "Error while exporting: The database cannot be accessed, as it was created with a different version of "
         "FlexPro and can not be automatically updated. Please update this database to the current installed "
         "Flexpro version manually.\r\ndatabase : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commtest::AnalysisRig arig({{1, {0}, 2}});
        kvtest::ReportCollector log;
        commtest::FakeFlexProWorld world;
        // More than one refusal, so the access after the conversion can fail too.
        world.OldVersionRefusals = 5;
        world.ConversionCures = c.conversionCures;
        // An empty factory selects this platform's own backend, which answers that the controls
        // are not found.
        BindFlexProFactory(c.platformBackend ? TFlexProFactory{} : world.Factory());
        const std::string folder = arig.dir.File("");
        std::ofstream(folder + "t.fps") << "[FlexPro]\nDatabaseName=db.fpd\n";
        std::ofstream(folder + "db.fpd") << "db";
        TExportEnvironment env = ExportEnvironment();
        // File("") ends in a separator, which is cut off here because the expected path adds its
        // own "/" before db.fpd.
        env.ProgramFolder = folder.substr(0, folder.size() - 1);
        TFlexProComm e;
        e.Env = env;
        e.TemplateFile = folder + "t.fps";
        e.FileMode = true;
        e.ExportFileName = folder + "out.fpd";
        // An empty hook keeps the conversion from waiting.
        e.ConversionPause = [] {};
        e.Export(-100, 200);
        ASSERT_EQ(arig.Errors.size(), 1u);
        EXPECT_EQ(arig.Errors[0].rfind(c.message, 0), 0u) << arig.Errors[0];
        EXPECT_TRUE(log.Messages().empty());
        if (!c.platformBackend) {
            EXPECT_EQ(arig.Errors[0], c.message + env.ProgramFolder + "/db.fpd");
        }
        // The world ends with this pass of the loop, so its factory must not stay bound.
        BindFlexProFactory({});
    }
}
