#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ExportObjects/CommTestUtil.h"
#include "ExportObjects/ExportRig.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/FakeExcel.h"
#include "ExportObjects/FakeFlexPro.h"
#include "ExportObjects/FlexProAutomation.h"
#include "support/ReportCollector.h"
#include "RecallTestUtil.h"
#include "platform/IniFile.h"
#include "recall/RecallFrame.h"
#include "support/Files.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

using kvtest::ReadAll;

// A recalled two-channel recording (20 samples per channel), the export
// environment bound to it, a program folder with "Scripts" and the frame.
class RecallFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtest::App();
        fs::create_directories(program.Path() / "Scripts");
        fs::create_directories(program.Path() / "out");
        TExportEnvironment env = rig.env;
        env.ProgramFolder = program.Str();
        BindExportEnvironment(env);
        TRecallEnvironment r;
        r.Data = &rig.data;
        r.ProgramFolder = program.Str();
        r.DataFolder = program.File("out");
        r.ShowWarning = [this](const std::string& t) { warnings.push_back(t); };
        r.ShowError = [this](const std::string& t) { errors.push_back(t); };
        r.AskYesNo = [this](const std::string& t) {
            questions.push_back(t);
            return answer;
        };
        frame = std::make_unique<TRecallFrame>(r);
        frame->resize(760, 420);
        frame->SetDisplay();
        frame->ShowScreen(TRecallScreen::FlexPro);
    }
    void TearDown() override
    {
        frame.reset();
        BindExportEnvironment(TExportEnvironment{});
    }

    void selectType(int type)
    {
        frame->FileTypeListBox->setCurrentRow(type);
        frame->FileTypeListBoxClick();
    }
    void writeTemplate(const std::string& file, const char* section, const std::string& name,
                       const std::string& db)
    {
        TIniFile ini(program.File("Scripts/" + file));
        ini.WriteString(section, "Name", name);
        ini.WriteString(section, "Description", name + " description");
        ini.WriteString(section, "DatabaseName", db);
        ini.WriteString(section, "OutputScript", "Results");
        std::ofstream(program.File(db)) << "database of " << name;
    }
    std::vector<std::string> items(QListWidget* l)
    {
        std::vector<std::string> v;
        for (int i = 0; i < l->count(); ++i)
            v.push_back(l->item(i)->text().toStdString());
        return v;
    }
    void grab(const char* name) { frame->grab().toImage().save(QString::fromStdString(rtest::PngPath(name))); }

    test::TExportRig rig{{{2, 2}}};
    rtest::ScratchDir program{"frame"};
    std::vector<std::string> warnings, errors, questions;
    bool answer = true;
    std::unique_ptr<TRecallFrame> frame;
};

} // namespace

TEST(RecallRules, TargetNamesAndTemplateNumbers)
{
    EXPECT_EQ(ExportTypeExtension("Text (*.txt)"), ".txt");
    EXPECT_EQ(ExportTypeExtension("Universal file format 58 (*.unv)"), ".unv");
    for (auto [typed, target] : std::vector<std::pair<const char*, const char*>>{
             {"result", "result.txt"}, {"result.txt", "result.txt"}, {"a.b", "a.b.txt"},
             {"x.dat", "x.dat"}, {"abc", "abc.txt"}})
        EXPECT_EQ(ExportTargetName(typed, "Text (*.txt)"), target) << typed;

    rtest::ScratchDir d("numbers");
    EXPECT_EQ(NextUserTemplateNumber(d.Str(), ".fps"), "0000");
    d.Touch("Uscript0000.fps");
    d.Touch("Uscript0001.fps");
    d.Touch("Uscript0002.xps");
    EXPECT_EQ(NextUserTemplateNumber(d.Str(), ".fps"), "0002");
    EXPECT_EQ(NextUserTemplateNumber(d.Str(), ".xps"), "0000");
}

TEST_F(RecallFrameTest, TextFileExportWritesTheWholeRecord)
{
    frame->ShowScreen(TRecallScreen::FileExport);
    selectType(7);
    frame->FileNameEdit->setText("result");
    ASSERT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_EQ(frame->TargetFile, program.File("out") + "/result.txt");
    EXPECT_FLOAT_EQ(frame->RangeStart, -rig.data.MaxPreTrigTime());
    EXPECT_FLOAT_EQ(frame->RangeEnd, rig.data.MaxPostTrigTime());
    EXPECT_TRUE(rig.Errors.empty()) << rig.Errors.front();
    // Independent reader: Python csv over the written file.
    const std::string out = commtest::Python("text_check.py", frame->TargetFile + " file");
    EXPECT_NE(out.find("folder Data0 rows 20 fields "), std::string::npos) << out;
    EXPECT_EQ(items(frame->FileExportFileList), std::vector<std::string>{"result.txt"});
    grab("recall_file_export");

    // Clicking an existing file takes its name without the extension.
    frame->FileNameEdit->clear();
    frame->FileExportFileList->setCurrentRow(0);
    frame->FileExportFileListClick();
    EXPECT_EQ(frame->FileNameEdit->text().toStdString(), "result");

    // Typed in full, and a name with a point in it.
    frame->FileNameEdit->setText("a.b");
    ASSERT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_TRUE(fs::exists(program.File("out/a.b.txt")));
    EXPECT_TRUE(questions.empty());
}

TEST_F(RecallFrameTest, ExistingTargetIsAskedForAndDeletedOnlyOnYes)
{
    selectType(7);
    std::ofstream(program.File("out/old.txt")) << "keep me";
    frame->FileNameEdit->setText("old.txt");
    answer = false;
    EXPECT_FALSE(frame->ExportData(TExportKind::File, false));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Selected file already exists. Do you want to overwrite the file? ");
    EXPECT_EQ(ReadAll(program.File("out/old.txt")), "keep me");

    answer = true;
    EXPECT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_NE(ReadAll(program.File("out/old.txt")), "keep me");
    EXPECT_NE(commtest::Python("text_check.py", program.File("out/old.txt") + " file").find("rows 20"),
              std::string::npos);

    // No question asked with the flag.
    frame->TargetFile = program.File("out/old.txt");
    questions.clear();
    EXPECT_TRUE(frame->ExportFile(7, true));
    EXPECT_TRUE(questions.empty());
}

TEST_F(RecallFrameTest, MissingNameAndMissingTemplatesExportNothing)
{
    frame->FileNameEdit->clear();
    EXPECT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_EQ(warnings, std::vector<std::string>{"Please enter filename in \"Export file name\" field "});

    // FlexPro file export without any "*.fps": nothing runs, no message.
    warnings.clear();
    selectType(0);
    frame->FileNameEdit->setText("project");
    EXPECT_FALSE(frame->ExportData(TExportKind::File, false));
    EXPECT_TRUE(warnings.empty() && errors.empty() && rig.Errors.empty() && rig.Messages.empty());
    EXPECT_TRUE(frame->ExportStatusLabel->isHidden());
    EXPECT_EQ(frame->LastExportError, "");
    EXPECT_FALSE(fs::exists(program.File("out/project.fpd")));

    frame->NamesListBoxDblClick();
    frame->ExcelNamesListBoxDblClick();
    EXPECT_EQ(errors, (std::vector<std::string>{"FlexPro script not defined.", "Excel script not defined."}));
    EXPECT_FALSE(frame->ExportData(TExportKind(7), false) == false);   // unknown mode: nothing, true
}

// Excel templates run their steps as they stand. Without a template (a
// fresh install), or with one whose workbook is gone, the template export
// runs and reports the database missing; "New" with nothing to copy writes
// the template, makes no workbook, and its edit run reports the same. With
// a workbook to copy, "New" copies it and fills the copy, and the next
// export fills a copy of that.
TEST_F(RecallFrameTest, ExcelTemplatesRunTheirSteps)
{
    commtest::FakeExcelWorld excel;
    BindExcelFactory(excel.Factory());
    // The exporter pastes through the system clipboard; the fake reads it.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     [&] { excel.Clipboard = QGuiApplication::clipboard()->text().toStdString(); });
    kvtest::ReportCollector log;
    frame->ShowScreen(TRecallScreen::Excel);
    ASSERT_EQ(frame->ExcelNamesListBox->count(), 0);
    const std::string missing = "Template database not found. in module \"ExcelComm.StartExport\"";

    EXPECT_FALSE(frame->ExportData(TExportKind::Excel, false));
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0], missing);
    EXPECT_EQ(frame->LastExportError, missing);
    EXPECT_EQ(excel.Created, 0);

    log.Clear();
    EXPECT_FALSE(frame->CreateTempLate(TExportKind::Excel, "MyTpl", "my first", "Results"));
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(items(frame->ExcelNamesListBox), std::vector<std::string>{"MyTpl"});
    EXPECT_EQ(TIniFile(program.File("Scripts/Uscript0000.xps")).ReadString("Excel", "DatabaseName", ""),
              "Scripts/Uscript0000.xlt");
    EXPECT_FALSE(fs::exists(program.File("Scripts/Uscript0000.xlt")));
    EXPECT_EQ(excel.Created, 0);
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0], missing);
    EXPECT_EQ(frame->LastExportError, missing);

    // A template with its workbook: "New" copies it for the new one, whose
    // edit run fills it and saves it onto itself as a template.
    writeTemplate("Report.xps", "Excel", "Report", "Scripts/Report.xlt");
    kvtest::WriteAll(program.File("Scripts/Report.xlt"), "[Results]\n");
    frame->SetDisplay();
    ASSERT_EQ(items(frame->ExcelFileListBox), (std::vector<std::string>{"Report.xps", "Uscript0000.xps"}));
    log.Clear();
    rig.Errors.clear();
    excel.Log.clear();
    EXPECT_TRUE(frame->CreateTempLate(TExportKind::Excel, "Copy", "d", "Results")) << frame->LastExportError;
    EXPECT_TRUE(errors.empty() && rig.Errors.empty() && log.Messages().empty());
    const std::string xlt = program.File("Scripts/Uscript0001.xlt");
    EXPECT_NE(std::find(excel.Log.begin(), excel.Log.end(), "WorkBooks.Open " + xlt + " true"), excel.Log.end());
    EXPECT_NE(std::find(excel.Log.begin(), excel.Log.end(), "SaveAs " + xlt + " 17 \"\" \"\" false false"),
              excel.Log.end());
    const std::string tmpl = ReadAll(xlt);
    EXPECT_NE(tmpl.find("[Results]"), std::string::npos) << tmpl;
    EXPECT_NE(tmpl.find("[Data0]"), std::string::npos) << tmpl;
    EXPECT_EQ(ReadAll(program.File("Scripts/Report.xlt")), "[Results]\n");

    frame->ExcelNamesListBox->setCurrentRow(2);
    frame->ExcelNamesListBoxClick();
    ASSERT_EQ(frame->ExcelFileListBox->currentItem()->text().toStdString(), "Uscript0001.xps");
    EXPECT_TRUE(frame->ExportData(TExportKind::Excel, false));
    EXPECT_TRUE(errors.empty() && rig.Errors.empty() && log.Messages().empty());
    const std::string book = ReadAll(program.File("Temp0000.xls"));
    EXPECT_NE(book.find("[Data0]"), std::string::npos) << book;
    EXPECT_NE(book.find("Time [ms]"), std::string::npos) << book;

    // A copy that fails ends New before any run: the new template would
    // run on whatever has its database's name (here a folder).
    fs::create_directories(program.File("Scripts/Uscript0002.xlt"));
    frame->ExcelNamesListBox->setCurrentRow(0);
    frame->ExcelNamesListBoxClick();
    log.Clear();
    const int created = excel.Created;
    EXPECT_FALSE(frame->CreateTempLate(TExportKind::Excel, "Third", "d", "Results"));
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages()[0].rfind("Cannot copy template database Scripts/Report.xlt: ", 0), 0u)
        << log.Messages()[0];
    EXPECT_EQ(excel.Created, created);
    BindExcelFactory(nullptr);
}

TEST_F(RecallFrameTest, TemplateListsCreateAndDelete)
{
    writeTemplate("Uscript0000.fps", "FlexPro", "Standard", "Scripts/Uscript0000.fpd");
    writeTemplate("Uscript0001.fps", "FLEXPRO", "Spectra", "Scripts/Uscript0001.fpd");
    writeTemplate("Report.xps", "Excel", "Report", "Scripts/Report.xlt");
    frame->SetDisplay();
    EXPECT_EQ(items(frame->NamesListBox), (std::vector<std::string>{"Standard", "Spectra"}));
    EXPECT_EQ(items(frame->DescriptionsListBox),
              (std::vector<std::string>{"Standard description", "Spectra description"}));
    EXPECT_EQ(items(frame->ExcelNamesListBox), std::vector<std::string>{"Report"});
    EXPECT_EQ(frame->FpsFileListBox->currentRow(), 0);
    grab("recall_flexpro_page");
    frame->ShowScreen(TRecallScreen::Excel);
    grab("recall_excel_page");

    // A click hands its index to the partner and the file list.
    frame->DescriptionsListBox->setCurrentRow(1);
    frame->DescriptionsListBoxClick();
    EXPECT_EQ(frame->NamesListBox->currentRow(), 1);
    EXPECT_EQ(frame->FpsFileListBox->currentItem()->text().toStdString(), "Uscript0001.fps");

    // New template: first free number, the selected template's database
    // copied; the FlexPro run itself fails here (no FlexPro) and is reported.
    frame->CreateTempLate(TExportKind::FlexPro, "Mine", "my description", "Out");
    const std::string fps = program.File("Scripts/Uscript0002.fps");
    ASSERT_TRUE(fs::exists(fps));
    const TIniFile ini(fps);
    EXPECT_EQ(ini.ReadString("FlexPro", "Name", ""), "Mine");
    EXPECT_EQ(ini.ReadString("FlexPro", "Description", ""), "my description");
    EXPECT_EQ(ini.ReadString("FlexPro", "DatabaseName", ""), "Scripts/Uscript0002.fpd");
    EXPECT_EQ(ini.ReadString("FlexPro", "Folder", ""), "Data");
    EXPECT_EQ(ini.ReadString("FlexPro", "OutputScript", ""), "Out");
    EXPECT_EQ(ReadAll(program.File("Scripts/Uscript0002.fpd")), "database of Spectra");
    EXPECT_EQ(items(frame->NamesListBox), (std::vector<std::string>{"Standard", "Spectra", "Mine"}));

    // Delete the selected one: template file and database go.
    frame->NamesListBox->setCurrentRow(2);
    frame->NamesListBoxClick();
    frame->DelateTempLate(TExportKind::FlexPro);
    EXPECT_FALSE(fs::exists(fps));
    EXPECT_FALSE(fs::exists(program.File("Scripts/Uscript0002.fpd")));
    EXPECT_EQ(items(frame->NamesListBox), (std::vector<std::string>{"Standard", "Spectra"}));

    // Excel: same numbering on its own extension.
    frame->CreateTempLate(TExportKind::Excel, "Sheet", "d", "Results");
    EXPECT_TRUE(fs::exists(program.File("Scripts/Uscript0000.xps")));
    EXPECT_EQ(ReadAll(program.File("Scripts/Uscript0000.xlt")), "database of Report");
    EXPECT_EQ(TIniFile(program.File("Scripts/Uscript0000.xps")).ReadString("Excel", "DatabaseName", ""),
              "Scripts/Uscript0000.xlt");
}

TEST_F(RecallFrameTest, DefaultExportTypeIsStoredByExportDataInEveryMode)
{
    const std::string setup = program.File("Setup.ini");
    {
        TIniFile ini(setup);
        ini.WriteInteger("General", "DefaultExport", 5);
    }
    std::ofstream(program.File("out/x.unv")) << "u";
    std::ofstream(program.File("out/y.txt")) << "t";
    frame->ReadDefaultExport(setup);
    EXPECT_EQ(frame->FileTypeListBox->currentRow(), 5);
    EXPECT_EQ(items(frame->FileExportFileList), std::vector<std::string>{"x.unv"});

    selectType(7);
    EXPECT_EQ(items(frame->FileExportFileList), std::vector<std::string>{"y.txt"});
    frame->ExportDataClick(TExportKind::Clipboard, setup);
    EXPECT_EQ(TIniFile(setup).ReadInteger("General", "DefaultExport", -1), 7);
    const std::string clip = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_FALSE(clip.empty());
    EXPECT_TRUE(rig.Errors.empty());
}

TEST(RecallPropertyFrame, FillsItsParentHidden)
{
    rtest::App();
    QWidget host;
    host.resize(200, 100);
    TPropertyFrame f(&host);
    EXPECT_TRUE(f.isHidden());
    f.show();
    host.show();
    EXPECT_EQ(f.geometry().width(), host.width());
}

TEST_F(RecallFrameTest, TemplateRunsGoToTheirExporterAndPlaceTheFlexProWindow)
{
    writeTemplate("Uscript0000.fps", "FlexPro", "Standard", "Scripts/Uscript0000.fpd");
    frame->SetDisplay();
    std::vector<std::string> placed;
    TRecallEnvironment r;
    r.Data = &rig.data;
    r.ProgramFolder = program.Str();
    r.MainWindowGeometry = [] { return QRect(10, 20, 800, 600); };
    r.PlaceWindow = [&](const std::string& top, const std::string& child, const QRect& g) {
        placed.push_back(top + "|" + child + "|" + std::to_string(g.width()));
        return false;
    };
    r.ShowError = [this](const std::string& t) { errors.push_back(t); };
    TRecallFrame f(r);
    f.SetDisplay();
    f.NamesListBoxDblClick();   // a template file exists: mode 0 runs
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(placed, std::vector<std::string>{"FlexPro|Results|800"});
    // This platform has no FlexPro: the driver reports it.
    ASSERT_EQ(rig.Errors.size(), 1u);
    EXPECT_NE(rig.Errors[0].find("Flexpro ActiveX controls not found."), std::string::npos) << rig.Errors[0];
    // The database is untouched by a failed run.
    EXPECT_EQ(ReadAll(program.File("Scripts/Uscript0000.fpd")), "database of Standard");
}

// A new template's first run goes through the same path as any export: when
// it fails (no FlexPro on this platform) the template stays and the page
// says why, until the next export that goes well.
TEST_F(RecallFrameTest, ANewTemplateWhoseFirstRunFailsSaysSoUnderThePage)
{
    writeTemplate("Uscript0000.fps", "FlexPro", "Standard", "Scripts/Uscript0000.fpd");
    frame->SetDisplay();
    frame->ShowScreen(TRecallScreen::FlexPro);
    EXPECT_FALSE(frame->CreateTempLate(TExportKind::FlexPro, "Mine", "d", "Out"));
    EXPECT_TRUE(fs::exists(program.File("Scripts/Uscript0001.fps")));
    EXPECT_EQ(items(frame->NamesListBox), (std::vector<std::string>{"Standard", "Mine"}));
    EXPECT_FALSE(frame->ExportStatusLabel->isHidden());
    EXPECT_EQ(frame->ExportStatusLabel->text().toStdString(),
              "Export failed: Flexpro ActiveX controls not found.");
    EXPECT_EQ(frame->LastExportError, "Flexpro ActiveX controls not found.");
    grab("recall_template_run_failed");

    selectType(exText);
    frame->FileNameEdit->setText("fine");
    EXPECT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_TRUE(frame->ExportStatusLabel->isHidden());
}

// The page starts on an export that can run here: no FlexPro on this
// platform, so neither its post-processing nor its file type; the stored
// file type when it can run (and it stays stored), else the first that can.
TEST_F(RecallFrameTest, ThePageStartsOnAnExportThatCanRun)
{
    commtest::FakeExcelWorld excel;
    BindExcelFactory(excel.Factory());
    BindFlexProFactory({});
    writeTemplate("fp.fps", "FlexPro", "Curves", "fp.fpd");
    frame->SetDisplay();
    EXPECT_EQ(frame->FirstExportMode(), TExportKind::File);
    const struct {
        int stored, shown;
    } cases[] = {
        {exFlexPro, exExcel},   // FlexPro is not there: the first that can
        {exText, exText},
        {exAti, exExcel},       // its library is not there
        {exMagali, exMagali},
    };
    for (const auto& c : cases) {
        frame->SelectDefaultExport(c.stored);
        EXPECT_EQ(frame->FileTypeListBox->currentRow(), c.shown) << c.stored;
    }
    // An Excel template with its workbook: its post-processing can run.
    writeTemplate("report.xps", "Excel", "Report", "report.xlt");
    frame->SetDisplay();
    EXPECT_EQ(frame->FirstExportMode(), TExportKind::Excel);
    // FlexPro reachable and a template: the page keeps the first choice.
    commtest::FakeFlexProWorld flexPro;
    BindFlexProFactory(flexPro.Factory());
    EXPECT_EQ(frame->FirstExportMode(), TExportKind::FlexPro);
    frame->SelectDefaultExport(exFlexPro);
    EXPECT_EQ(frame->FileTypeListBox->currentRow(), exFlexPro);
    BindFlexProFactory({});
    BindExcelFactory(nullptr);
}
