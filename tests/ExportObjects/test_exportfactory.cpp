// The table of export file types: the numbers that Setup.ini stores, each
// number's exporter made by the table and writing its own format, and the
// outcome of every run told the same way.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>

#include "ExportObjects/ExcelAutomation.h"
#include "ExportObjects/ExportFactory.h"
#include "ExportObjects/FlexProAutomation.h"
#include "ExportRecordingRig.h"
#include "FakeExcel.h"
#include "FakeFlexPro.h"
#include "support/TestSupport.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

TEST(ExportFileTypes, TheStoredNumbersKeepTheirTypes)
{
    // [General] DefaultExport holds these numbers: they never move.
    const std::vector<std::pair<std::string, std::string>> stored{
        {"Flexpro (*.fpd)", "*.fpd"},
        {"Excel (*.xls)", "*.xls"},
        {"Marlowin5 (*.dat)", "*.dat"},
        {"DIAdem (*.dat)", "*.dat"},
        {"Matlab (*.mat)", "*.mat"},
        {"Universal file format 58 (*.unv)", "*.unv"},
        {"iDEAS time history (*.ati)", "*.ati"},
        {"Text (*.txt)", "*.txt"},
        {"Magali (*.cnf)", "*.cnf"},
    };
    ASSERT_EQ(kExportFileTypes.size(), stored.size());
    for (int32_t i = 0; i < int32_t(stored.size()); ++i) {
        const TExportFileType* t = FindExportFileType(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->Index, i);
        EXPECT_EQ(t->Text, stored[size_t(i)].first);
        EXPECT_EQ(t->Mask(), stored[size_t(i)].second);
    }
    EXPECT_EQ(FindExportFileType(-1), nullptr);
    EXPECT_EQ(FindExportFileType(9), nullptr);
    EXPECT_EQ(kClipboardExport.Index, -1);
}

// A recording of two stored channels (30000 rows), a program folder with a
// FlexPro template, and the fakes of Excel and FlexPro bound.
class ExportFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::WidgetApp();
        program = rig.dir.File("program");
        fs::create_directories(program + "/Scripts");
        std::ofstream(program + "/Scripts/Uscript0000.fps") << "[FlexPro]\nDatabaseName=Scripts/Uscript0000.fpd\n";
        std::ofstream(program + "/Scripts/Uscript0000.fpd") << "template database";
        TExportEnvironment env = ExportEnvironment();
        env.ProgramFolder = program;
        BindExportEnvironment(env);
        BindExcelFactory(excel.Factory());
        BindFlexProFactory(flexPro.Factory());
        // The Excel exporter pastes through the system clipboard.
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                         [this] { excel.Clipboard = QGuiApplication::clipboard()->text().toStdString(); });
    }
    void TearDown() override
    {
        QObject::disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, nullptr, nullptr);
        BindFlexProFactory({});
        BindExcelFactory(nullptr);
    }

    TExportJob fileJob(const TExportFileType& type, const std::string& file)
    {
        TExportJob job;
        job.Data = &rig.analysis.data;
        job.TargetFile = rig.dir.File(file);
        if (type.Options.NeedsTemplate)
            job.TemplateFile = program + "/Scripts/Uscript0000.fps";
        return job;
    }

    commtest::AnalysisRig rig{{{2, {0, 1}, 2}}};
    commtest::FakeExcelWorld excel;
    commtest::FakeFlexProWorld flexPro;
    std::string program;
};

// Each number makes its own exporter: the file it writes begins as its
// format does, and the run says that it went well. The ATI library is not
// on this machine: its run says so before it starts.
TEST_F(ExportFactoryTest, EveryTypeWritesItsOwnFormatAndSaysItWentWell)
{
    const std::vector<std::pair<int32_t, std::string>> begins{
        {exFlexPro, "template database"},
        {exExcel, "[DataInfo]"},
        {exMarlowin, "Marlowin_dataV1.102"},
        {exDiadem, "DIAEXTENDED {@:ENGLISH\r\n"},
        {exMatlab, "MATLAB 5.0 MAT-file"},
        {exUnv, "    -1\r\n   151\r\n"},
        {exText, "Marlowin 6.5.2 b02 data file\r\n"},
        {exMagali, "#MAG/fileCNF/rev04.00.00/fmtWA\r\n"},
    };
    kvtest::ReportCollector log;
    for (const auto& [index, start] : begins) {
        const TExportFileType& type = kExportFileTypes[size_t(index)];
        SCOPED_TRACE(type.Text);
        const TExportJob job = fileJob(type, "out" + std::to_string(index) + type.Extension);
        std::unique_ptr<TExportRun> run = type.Make(job);
        ASSERT_TRUE(run->Available());
        EXPECT_TRUE(run->Run(-100, 200)) << run->ErrorText;
        EXPECT_EQ(run->ErrorText, "");
        EXPECT_EQ(commtest::ReadAll(job.TargetFile).substr(0, start.size()), start);
    }
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    EXPECT_TRUE(rig.Errors.empty()) << rig.Errors[0];
    // FlexPro got the two fields in its copy of the template's database.
    ASSERT_EQ(flexPro.Signals.size(), 2u);
    EXPECT_EQ(flexPro.Signals[0]->Values.size(), 30000u);

    const TExportFileType& ati = kExportFileTypes[exAti];
    EXPECT_FALSE(ati.Make(fileJob(ati, "out.ati"))->Available());
    EXPECT_STREQ(ati.Options.LibraryMissing, "RecallATIError");

    std::unique_ptr<TExportRun> clip = kClipboardExport.Make(TExportJob{});
    EXPECT_TRUE(clip->Run(-100, 200)) << clip->ErrorText;
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, 19), "Marlowin data file\r");
}

// The headers name the recalled data file, which the analysed data set does
// not carry: the text header without its folder (in Windows-1252 as the
// rest of the header), Excel's DataInfo sheet and DIAdem's header with it.
TEST_F(ExportFactoryTest, TheHeadersNameTheRecalledFile)
{
    ASSERT_TRUE(rig.analysis.data.FileName.empty());
    const std::vector<std::pair<int32_t, std::string>> cases{
        {exText, "\r\nFile name: M\xfcller 7.KVd\r\n"},
        {exExcel, "\tDatafile:\t/data/M\xc3\xbcller 7.KVd\n"},
        {exDiadem, "\r\n102,File name: /data/M\xfcller 7.KVd\r\n"},
    };
    for (const auto& [index, line] : cases) {
        const TExportFileType& type = kExportFileTypes[size_t(index)];
        SCOPED_TRACE(type.Text);
        TExportJob job = fileJob(type, "named" + std::to_string(index) + type.Extension);
        job.SourceFile = "/data/M\xc3\xbcller 7.KVd";
        std::unique_ptr<TExportRun> run = type.Make(job);
        ASSERT_TRUE(run->Run(-100, 200)) << run->ErrorText;
        const std::string text = commtest::ReadAll(job.TargetFile);
        EXPECT_NE(text.substr(0, 200).find(line), std::string::npos) << text.substr(0, 200);
    }
}

// A block file that cannot be created fails every value of the folder: the
// log gets that failure once and then its count, not sixty thousand lines,
// and the run's reason is the first failure, the one that says why.
TEST_F(ExportFactoryTest, AFailureEveryValueRepeatsIsReportedOnceWithItsCount)
{
    const TExportFileType& type = kExportFileTypes[exDiadem];
    const TExportJob job = fileJob(type, "run.dat");
    fs::create_directory(rig.dir.File("run_Data0.blk"));   // in the way
    kvtest::ReportCollector log;
    std::unique_ptr<TExportRun> run = type.Make(job);
    EXPECT_FALSE(run->Run(-100, 200));
    const std::vector<std::string> reports = log.Messages();
    ASSERT_EQ(reports.size(), 3u) << log.All().substr(0, 500);
    EXPECT_EQ(reports[0].rfind("Cannot create file \"" + rig.dir.File("run_Data0.blk") + "\"", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find("in module \"DiademComm.StartDataFolder\""), std::string::npos);
    EXPECT_EQ(reports[1], "File not open in module \"DiademComm.WriteValue\"");
    EXPECT_EQ(reports[2], "File not open in module \"DiademComm.WriteValue\" (60000 times in this export)");
    EXPECT_EQ(run->ErrorText, reports[0]);
}

} // namespace
