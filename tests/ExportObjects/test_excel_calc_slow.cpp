// The Excel export through LibreOffice Calc, end to end: records of the
// simulated card exported in both modes, read back with xlrd and compared
// with the text export of the same record; a record longer than a sheet;
// the error paths; and that no Calc process outlives its owner on any way
// the owner ends. Each test starts Calc of its own (some seconds).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "CalcTestUtil.h"
#include "ExportObjects/ExcelCalc.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/TextFileComm.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

using namespace kv;
using calctest::HasLine;
using calctest::Lines;
namespace fs = std::filesystem;

namespace {

// The text export and the Excel export of the same record.
struct Exports {
    std::string Text;
    std::string Book;
};

Exports ExportBoth(calctest::CalcRecording& rec, TExcelComm& e)
{
    Exports out{rec.dir.File("rec.txt"), rec.dir.File("rec.xls")};
    TTextFileComm t;
    t.ExportFileName = out.Text;
    rec.Run(t);
    if (e.NewWorkbook)
        e.ExportFileName = out.Book;
    rec.Run(e);
    return out;
}

std::string XlsCheck(const std::string& book, const std::string& text)
{
    return commtest::Python("xls_check.py", book + " " + text);
}

std::shared_ptr<TExcelApplication> Headless()
{
    TCalcOptions o;
    o.Windows = false;
    return CreateCalcApplication(o);
}

// An Excel template with the output sheet "Results" (made by Calc itself).
void MakeTemplate(const std::string& database, const std::string& xps)
{
    fs::create_directories(fs::path(database).parent_path());
    auto app = Headless();
    app->SetDisplayAlerts(false);
    app->WorkBooks()->Add();
    auto book = app->WorkBooks(1);
    auto sheet = book->WorkSheets("Sheet1");
    sheet->SetName("Results");
    sheet->Range(sheet->Cells(1, 1), sheet->Cells(1, 1))->Select();
    QGuiApplication::clipboard()->setText("Results of\tthe template\r");
    sheet->Paste();
    for (const char* s : {"Sheet2", "Sheet3"})
        book->WorkSheets(s)->Delete();
    book->SaveAs(database, 17, "", "", false, false);
    app->Quit();
    TIniFile ini(xps);
    ini.WriteString("Excel", "DatabaseName", fs::relative(database, fs::path(xps).parent_path().parent_path()).string());
    ini.WriteString("Excel", "OutputScript", "Results");
}

} // namespace

TEST(ExcelCalc, NewWorkbookEqualsTheTextExport)
{
    kvtest::ReportCollector log;
    calctest::CalcRecording rec({0, 1, 2, 3}, 10000, 100.0f, 200.0f);
    ASSERT_TRUE(rec.Recorded);
    TExcelComm e;
    const Exports files = ExportBoth(rec, e);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    EXPECT_TRUE(rec.Errors.empty());
    EXPECT_TRUE(rec.Messages.empty());
    EXPECT_FALSE(e.Excel);
    const auto out = Lines(XlsCheck(files.Book, files.Text));
    EXPECT_TRUE(HasLine(out, "sheets DataInfo|Data0")) << out[0];
    EXPECT_TRUE(HasLine(out, "folder Data0 rows 2800 sheets 1"));
    EXPECT_TRUE(HasLine(out, "info Datafile:|" + rec.path)) << ::testing::PrintToString(out);
    EXPECT_TRUE(HasLine(out, "info StoreType:|static"));
    EXPECT_TRUE(calctest::ProcessesLeftNaming("kv-calc-" + std::to_string(::getpid()) + "-").empty());
}

TEST(ExcelCalc, RecordLongerThanASheetContinuesOnFurtherSheets)
{
    kvtest::ReportCollector log;
    // 100 kHz, 700 ms: 70000 rows.
    calctest::CalcRecording rec({0, 5}, 100000, 100.0f, 600.0f);
    ASSERT_TRUE(rec.Recorded);
    TExcelComm e;
    const Exports files = ExportBoth(rec, e);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    const auto out = Lines(XlsCheck(files.Book, files.Text));
    EXPECT_TRUE(HasLine(out, "sheets DataInfo|Data0|Data0-1")) << out[0];
    EXPECT_TRUE(HasLine(out, "folder Data0 rows 70000 sheets 2"));
}

// The template's workbook (an Excel template with the output sheet
// "Results") filled and saved as the next temporary workbook, or, when the
// template is edited, saved back onto the template.
TEST(ExcelCalc, TemplateRuns)
{
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit template" : "temporary workbook");
        kvtest::ReportCollector log;
        calctest::CalcRecording rec({1, 2}, 10000, 50.0f, 100.0f);
        ASSERT_TRUE(rec.Recorded);
        const std::string database = rec.dir.File("Scripts/Uscript0000.xlt");
        const std::string xps = rec.dir.File("Scripts/Uscript0000.xps");
        MakeTemplate(database, xps);
        std::ofstream(rec.dir.File("Temp0002.xls")) << "left over";

        TExcelComm e;
        e.NewWorkbook = false;
        e.EditTemplate = edit;
        e.TemplateFile = xps;
        BindExcelFactory(Headless);
        const Exports files = ExportBoth(rec, e);
        BindExcelFactory(nullptr);
        EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
        EXPECT_TRUE(rec.Errors.empty());
        // The leftover's name is the next one; a template run's Calc ends
        // with the exporter where it cannot show its window.
        const std::string saved = edit ? database : rec.dir.File("Temp0002.xls");
        EXPECT_EQ(e.WorkFile, saved);
        const TCalcProcesses calc = CalcProcesses(*e.Excel);
        e.Excel.reset();
        e.Workbook.reset();
        e.Sheet.reset();
        EXPECT_FALSE(calctest::Alive(calc.Office));
        EXPECT_FALSE(calctest::Alive(calc.Bridge));

        const auto out = Lines(XlsCheck(saved, files.Text));
        EXPECT_TRUE(HasLine(out, "sheets Results|DataInfo|Data0")) << out[0];
        EXPECT_TRUE(HasLine(out, "folder Data0 rows 1200 sheets 1"));
        if (!edit) {
            // The template itself is as it was.
            const auto tmpl = Lines(commtest::Python("xls_check.py", database + " /dev/null"));
            EXPECT_TRUE(HasLine(tmpl, "sheets Results")) << tmpl[0];
        }
    }
}

// Every failure is a clear error, leaves no process behind, and the next
// export works.
TEST(ExcelCalc, ErrorPaths)
{
    struct Case {
        const char* name;
        std::string expect;   // the driver's message, up to the path
    };
    calctest::CalcRecording rec({0, 3}, 10000, 20.0f, 40.0f);
    ASSERT_TRUE(rec.Recorded);
    const std::string mine = "kv-calc-" + std::to_string(::getpid()) + "-";
    fs::create_directory(rec.dir.File("Scripts"));
    std::ofstream(rec.dir.File("Scripts/none.xps")) << "[Excel]\nDatabaseName=Scripts/none.xlt\n";
    std::ofstream(rec.dir.File("Scripts/text.xps")) << "[Excel]\nDatabaseName=Scripts/text.xlt\n";
    std::ofstream(rec.dir.File("Scripts/text.xlt")) << "no workbook";
    const std::string locked = rec.dir.File("locked");
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write anywhere that permissions guard: then a folder that no
    // one can create files in.
    const std::string target = ::geteuid() == 0 ? "/proc/out.xls" : locked + "/out.xls";

    for (const std::string which : {"missing template", "no workbook", "folder not writable", "killed", "hanging"}) {
        SCOPED_TRACE(which);
        kvtest::ReportCollector log;
        rec.Errors.clear();
        rec.Messages.clear();
        TCalcProcesses calc;
        TExcelComm e;
        e.ExportFileName = rec.dir.File("out.xls");
        if (which == "missing template" || which == "no workbook") {
            e.NewWorkbook = false;
            e.TemplateFile = rec.dir.File(which == "missing template" ? "Scripts/none.xps" : "Scripts/text.xps");
        }
        if (which == "folder not writable")
            e.ExportFileName = target;
        int pastes = 0;
        const auto put = e.SetClipboardText;
        e.SetClipboardText = [&](const std::string& text) {
            // The third text is the rows: Calc goes before they are pasted.
            if (++pastes == 3 && e.Excel && (which == "killed" || which == "hanging")) {
                calc = CalcProcesses(*e.Excel);
                ::kill(calc.Office, which == "killed" ? SIGKILL : SIGSTOP);
            }
            put(text);
        };
        if (which == "hanging")
            BindExcelFactory([] {
                TCalcOptions o;
                o.CallLimit = std::chrono::milliseconds(3000);
                return CreateCalcApplication(o);
            });
        rec.Run(e);
        BindExcelFactory(nullptr);
        if (e.Excel && calc.Bridge < 0)
            calc = CalcProcesses(*e.Excel);
        e.Excel.reset();
        e.Workbook.reset();
        e.Sheet.reset();

        if (which == "missing template") {
            EXPECT_EQ(log.Messages().at(0), "Template database not found. in module \"ExcelComm.StartExport\"");
            EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Error while exporting: No Excel worksheet"}));
        } else if (which == "no workbook") {
            EXPECT_EQ(log.Messages().at(0), "Could not open Excel database. in module \"ExcelComm.StartExport\"");
        } else if (which == "folder not writable") {
            EXPECT_TRUE(log.Messages().empty());
            ASSERT_EQ(rec.Errors.size(), 1u);
            EXPECT_EQ(rec.Errors[0], "Error while exporting: Could not save the workbook as " + target +
                                         ": the folder is not writable");
        } else {
            const std::string why = which == "killed"
                                        ? "LibreOffice Calc ended unexpectedly (signal 9)"
                                        : "LibreOffice Calc did not answer within 3 s";
            ASSERT_FALSE(log.Messages().empty());
            EXPECT_EQ(log.Messages()[0], why + " in module \"ExcelComm.EndDataBlock\"");
            EXPECT_EQ(rec.Errors, (std::vector<std::string>{"Error while exporting: " + why}));
            EXPECT_GT(calc.Office, 0);
        }
        EXPECT_FALSE(fs::exists(rec.dir.File("out.xls")));
        EXPECT_FALSE(calctest::Alive(calc.Office));
        EXPECT_FALSE(calctest::Alive(calc.Bridge));
        EXPECT_TRUE(calctest::ProcessesLeftNaming(mine).empty());
        if (!calc.Folder.empty()) {
            EXPECT_FALSE(fs::exists(calc.Folder));
        }
    }
    fs::permissions(locked, fs::perms::owner_all);

    // The program runs on: the next export works.
    kvtest::ReportCollector log;
    TExcelComm e;
    const Exports files = ExportBoth(rec, e);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(HasLine(Lines(XlsCheck(files.Book, files.Text)), "folder Data0 rows 400 sheets 1"));
}

// A pasted block: a cell in the program's number notation becomes a number
// (the same double as the text reads), every other cell text, empty cells
// clear; rows of numbers only (which are converted a row at a time) and
// rows of other cells (cell by cell) side by side, at the selected cell.
TEST(ExcelCalc, PasteMakesNumbersOfTheProgramsNotationOnly)
{
    calctest::EnsureGuiApp();
    ASSERT_EQ(DecimalSeparator(), '.');
    kvtest::ScratchDir dir;
    auto app = Headless();
    app->SetDisplayAlerts(false);
    app->WorkBooks()->Add();
    auto book = app->WorkBooks(1);
    auto sheet = book->WorkSheets("Sheet1");
    sheet->Range(sheet->Cells(2, 3), sheet->Cells(2, 3))->Select();
    QGuiApplication::clipboard()->setText("1\t-2.5\t+.5\t3.\t1e5\t1.5E-3\t0.1\r"
                                          "4\t5\t6\t7\t8\t9\t10\t\t\r\n"
                                          "1,5\t1e\t 1\tinf\tnan\t1_0\tabc\n"
                                          "11\t\t13\r"
                                          "21\t22\t23\t24\t25\t26\t1.0000001\r");
    sheet->Paste();
    const std::string file = dir.File("paste.xls");
    book->SaveAs(file, std::nullopt, "", "", false, false);
    app->Quit();
    const std::vector<std::string> got = Lines(commtest::Python("xls_cells.py", file + " Sheet1"));
    const std::vector<std::string> want = {
        "2 3 number 1.0", "2 4 number -2.5", "2 5 number 0.5", "2 6 number 3.0", "2 7 number 100000.0",
        "2 8 number 0.0015", "2 9 number 0.1",
        "3 3 number 4.0", "3 4 number 5.0", "3 5 number 6.0", "3 6 number 7.0", "3 7 number 8.0",
        "3 8 number 9.0", "3 9 number 10.0",
        "4 3 text 1,5", "4 4 text 1e", "4 5 text  1", "4 6 text inf", "4 7 text nan", "4 8 text 1_0",
        "4 9 text abc",
        "5 3 number 11.0", "5 5 number 13.0",
        "6 3 number 21.0", "6 4 number 22.0", "6 5 number 23.0", "6 6 number 24.0", "6 7 number 25.0",
        "6 8 number 26.0", "6 9 number 1.0000001",
    };
    EXPECT_EQ(got, want);
}

// A Calc that stays open (a template's workbook left for the user) does
// not disturb the next export, which has a Calc of its own; it ends with
// the program, its changes saved.
TEST(ExcelCalc, SecondExportWhileACalcRuns)
{
    calctest::CalcRecording rec({2}, 10000, 20.0f, 40.0f);
    ASSERT_TRUE(rec.Recorded);
    auto first = CreateCalcApplication();
    first->WorkBooks()->Add();
    const TCalcProcesses one = CalcProcesses(*first);

    kvtest::ReportCollector log;
    TExcelComm e;
    const Exports files = ExportBoth(rec, e);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(HasLine(Lines(XlsCheck(files.Book, files.Text)), "folder Data0 rows 400 sheets 1"));

    // The first one is untouched and still answers.
    EXPECT_TRUE(calctest::Alive(one.Office));
    const std::string firstBook = rec.dir.File("first.xls");
    first->WorkBooks(1)->SaveAs(firstBook, std::nullopt, "", "", false, false);
    EXPECT_TRUE(HasLine(Lines(commtest::Python("xls_check.py", firstBook + " /dev/null")),
                        "sheets Sheet1|Sheet2|Sheet3"));

    // Left open for the user, it outlives its last reference; at the end
    // what was changed in it is saved to its file.
    auto sheet = first->WorkSheets("Sheet2");
    sheet->Range(sheet->Cells(1, 2), sheet->Cells(1, 2))->Select();
    QGuiApplication::clipboard()->setText("changed\t2.5\r");
    sheet->Paste();
    KeepCalcApplication(*first);
    first.reset();
    EXPECT_TRUE(calctest::Alive(one.Office));
    EndCalcApplications();
    EXPECT_FALSE(calctest::Alive(one.Office));
    EXPECT_FALSE(fs::exists(one.Folder));
    EXPECT_TRUE(HasLine(Lines(commtest::Python("xls_check.py", firstBook + " /dev/null")), "first Sheet2||changed|2.5"));
}

// However the program ends, its Calc ends with it: a program that aborts,
// one killed, one that returns from main while an export's Calc is still
// referenced, and one that kept a Calc open for the user.
TEST(ExcelCalc, CalcEndsWithTheProgram)
{
    struct Host {
        std::string how;
        std::unique_ptr<QProcess> p;
        int bridge = -1, office = -1;
        std::string folder;
    };
    calctest::EnsureGuiApp();
    std::vector<Host> hosts;
    for (const char* how : {"abort", "kill", "exit", "kept"}) {
        Host h;
        h.how = how;
        h.p = std::make_unique<QProcess>();
        h.p->start(KV_CALC_HOST, {how});
        hosts.push_back(std::move(h));
    }
    for (auto& h : hosts) {
        SCOPED_TRACE(h.how);
        ASSERT_TRUE(h.p->waitForStarted(10000));
        std::string line;
        while (line.find('\n') == std::string::npos && h.p->waitForReadyRead(120000))
            line += h.p->readAllStandardOutput().toStdString();
        std::istringstream(line) >> h.bridge >> h.office >> h.folder;
        ASSERT_GT(h.office, 0) << line << h.p->readAllStandardError().toStdString();
        EXPECT_TRUE(calctest::Alive(h.office));
    }
    for (auto& h : hosts) {
        if (h.how == "kill")
            h.p->kill();
        else
            h.p->write("end\n");
    }
    for (auto& h : hosts) {
        SCOPED_TRACE(h.how);
        ASSERT_TRUE(h.p->waitForFinished(60000));
        if (h.how == "exit" || h.how == "kept") {
            EXPECT_EQ(h.p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(h.p->exitCode(), 0);
        }
        // The kernel ends the bridge with its parent, and soffice with the
        // bridge; give the signals a moment.
        for (int i = 0; i < 200 && (calctest::Alive(h.office) || calctest::Alive(h.bridge)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_FALSE(calctest::Alive(h.office));
        EXPECT_FALSE(calctest::Alive(h.bridge));
        EXPECT_TRUE(calctest::ProcessesLeftNaming(h.folder).empty());
        if (h.how == "exit" || h.how == "kept") {
            EXPECT_FALSE(fs::exists(h.folder));
        }
    }
    // What a program that died left in the temporary folder goes with the
    // next Calc.
    auto next = CreateCalcApplication();
    for (auto& h : hosts)
        EXPECT_FALSE(fs::exists(h.folder)) << h.how;
}

// With a display and the desktop LibreOffice, a template run leaves its
// workbook open in a Calc window that outlives the exporter, until the
// program ends. (Headless machines skip this; run it under xvfb-run with
// libreoffice-calc installed.)
TEST(ExcelCalc, TemplateWorkbookStaysOpenInAWindow)
{
    if (!CalcShowsWindows(TCalcOptions{}))
        GTEST_SKIP() << "Calc cannot show windows here (no display or a headless LibreOffice)";
    calctest::CalcRecording rec({0, 1}, 10000, 20.0f, 40.0f);
    ASSERT_TRUE(rec.Recorded);
    const std::string database = rec.dir.File("Scripts/Uscript0000.xlt");
    const std::string xps = rec.dir.File("Scripts/Uscript0000.xps");
    MakeTemplate(database, xps);
    kvtest::ReportCollector log;
    TCalcProcesses calc;
    {
        TExcelComm e;
        e.NewWorkbook = false;
        e.TemplateFile = xps;
        rec.Run(e);
        ASSERT_TRUE(e.Excel);
        calc = CalcProcesses(*e.Excel);
    }
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    EXPECT_TRUE(calctest::Alive(calc.Office));
    // Its window, by title.
    std::string found;
    for (int i = 0; i < 100 && found.empty(); ++i) {
        FILE* p = popen("xdotool search --name 'Temp0000' getwindowname %@ 2>/dev/null", "r");
        char buf[512];
        while (p && fgets(buf, sizeof buf, p))
            found += buf;
        if (p)
            pclose(p);
        if (found.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(found.find("Temp0000.xls"), std::string::npos) << found;
    // KV_HOLD_CALC=<seconds> leaves time to look at the window.
    if (const char* hold = std::getenv("KV_HOLD_CALC"))
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hold)));
    EndCalcApplications();
    EXPECT_FALSE(calctest::Alive(calc.Office));
    EXPECT_FALSE(fs::exists(calc.Folder));
}
