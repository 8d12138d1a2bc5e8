// Every file export of the export page into a folder that cannot be
// written and onto a full disk (a real tmpfs): each reports the failure with
// the exporter's own reason, and none is counted as done. Excel runs on the
// real LibreOffice Calc, FlexPro and the ATI library are missing here and
// say so. Slow because of Calc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ExportObjects/ExportRig.h"
#include "RecallTestUtil.h"
#include "platform/IniFile.h"
#include "recall/RecallFrame.h"
#include "support/ReadOnlyFolder.h"

using namespace kv;
using ::testing::AnyOf;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class ExportTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtest::App();
        fs::create_directories(program.Path() / "Scripts");
        fs::create_directories(program.Path() / "locked");
        fs::create_directories(program.Path() / "full");
        // A FlexPro template, so that the FlexPro file export runs.
        TIniFile ini(program.File("Scripts/Uscript0000.fps"));
        ini.WriteString("FlexPro", "Name", "Standard");
        ini.WriteString("FlexPro", "DatabaseName", "Scripts/Uscript0000.fpd");
        std::ofstream(program.File("Scripts/Uscript0000.fpd")) << "database";
        frame = makeFrame(rig, "locked");
        frame->SetDisplay();
    }
    // The export page over a recording, its files going to folder.
    std::unique_ptr<TRecallFrame> makeFrame(test::TExportRig& recording, const std::string& folder)
    {
        TExportEnvironment env = recording.env;
        env.ProgramFolder = program.Str();
        BindExportEnvironment(env);
        TRecallEnvironment r;
        r.Data = &recording.data;
        r.ProgramFolder = program.Str();
        r.DataFolder = program.File(folder);
        r.ShowWarning = [this](const std::string& t) { boxes.push_back(t); };
        r.ShowError = [this](const std::string& t) { boxes.push_back(t); };
        r.AskYesNo = [](const std::string&) { return true; };
        return std::make_unique<TRecallFrame>(r);
    }
    void TearDown() override
    {
        frame.reset();
        BindExportEnvironment(TExportEnvironment{});
    }

    // Each file type exported to <folder>/out.<ext>: refused with a reason
    // that names the target (or the missing program) and says why.
    void ExpectEveryTypeRefused(const std::string& folder, const std::vector<std::string>& reasons)
    {
        for (int type = 0; type < int(kExportFileTypes.size()); ++type) {
            const std::string text = kExportFileTypes[size_t(type)].Text;
            SCOPED_TRACE(text);
            frame->TargetFile = folder + "/" + ExportTargetName("out", text);
            rig.Errors.clear();
            EXPECT_FALSE(frame->ExportFile(type, true));
            const std::string why = frame->LastExportError;
            if (type == 6) {   // no ATI library on this platform
                EXPECT_EQ(why, "Export is not possible. ADFDLL.dll library not found.");
                continue;
            }
            EXPECT_THAT(why, HasSubstr(frame->TargetFile)) << why;
            // Calc says it in words of its own.
            if (type == 1)
                continue;
            if (reasons.size() == 1)
                EXPECT_THAT(why, HasSubstr(reasons[0])) << why;
            else
                EXPECT_THAT(why, AnyOf(HasSubstr(reasons[0]), HasSubstr(reasons[1]))) << why;
        }
    }

    test::TExportRig rig{{{2, 2}}};
    rtest::ScratchDir program{"targets"};
    kvtest::ReportCollector reports;
    std::vector<std::string> boxes;
    std::unique_ptr<TRecallFrame> frame;
};

} // namespace

TEST_F(ExportTargets, AFolderThatCannotBeWrittenFailsEveryFileExport)
{
    kvtest::ReadOnlyFolder ro(program.File("locked"));
    if (!ro.Effective()) GTEST_SKIP() << "no way to make a folder read-only here";
    ExpectEveryTypeRefused(program.File("locked"), {"Operation not permitted", "Permission denied"});

    // The export page's own run says it under the page.
    frame->ShowScreen(TRecallScreen::FileExport);
    frame->FileTypeListBox->setCurrentRow(7);
    frame->FileTypeListBoxClick();
    frame->FileNameEdit->setText("result");
    EXPECT_FALSE(frame->ExportData(TExportKind::File, false));
    EXPECT_FALSE(frame->ExportStatusLabel->isHidden());
    EXPECT_THAT(frame->ExportStatusLabel->text().toStdString(),
                HasSubstr("Export failed: Cannot create file " + program.File("locked") + "/result.txt"));
    frame->grab().toImage().save(QString::fromStdString(rtest::PngPath("recall_export_failed")));
    ro.Undo();
    EXPECT_TRUE(frame->ExportData(TExportKind::File, false));
    EXPECT_TRUE(frame->ExportStatusLabel->isHidden());
}

TEST_F(ExportTargets, FlexProAndTheAtiLibraryMissingFailTheirExport)
{
    for (int type : {0, 6}) {
        frame->TargetFile = program.File("locked/out" + std::to_string(type));
        EXPECT_FALSE(frame->ExportFile(type, true));
    }
    EXPECT_THAT(frame->LastExportError, HasSubstr("ADFDLL.dll library not found."));
    frame->TargetFile = program.File("locked/out.fpd");
    EXPECT_FALSE(frame->ExportFile(0, true));
    EXPECT_THAT(frame->LastExportError, HasSubstr("Flexpro ActiveX controls not found."));
}

TEST_F(ExportTargets, AFullDiskFailsEveryFileExport)
{
    kvtest::FullDisk full(program.File("full"));
    if (!full.Mounted()) GTEST_SKIP() << full.Error() << " (the full-disk test needs root)";
    ExpectEveryTypeRefused(program.File("full"), {"No space left on device"});
}

// A text export onto a full disk fails every row that reaches the disk: the
// log gets that failure once and then its count, and the page's reason is
// the first failure, the full disk.
TEST_F(ExportTargets, AFullDiskFailureOfEveryRowIsReportedOnceWithItsCount)
{
    test::TExportRig big{{{4, 100}}, 10000, 400};   // 40000 rows
    std::unique_ptr<TRecallFrame> frameOfBig = makeFrame(big, "full");
    TRecallFrame& page = *frameOfBig;
    kvtest::FullDisk full(program.File("full"));
    if (!full.Mounted()) GTEST_SKIP() << full.Error() << " (the full-disk test needs root)";
    page.FileTypeListBox->setCurrentRow(exText);
    page.FileTypeListBoxClick();
    page.FileNameEdit->setText("rows");
    const std::string target = program.File("full") + "/rows.txt";
    const std::string fullDisk = "Write error on " + target + ": No space left on device";
    reports.Clear();
    EXPECT_FALSE(page.ExportData(TExportKind::File, false));
    const std::vector<std::string> log = reports.Messages();
    const std::string rowFailure = fullDisk + " in module \"TextFileComm.EndValue\"";
    EXPECT_EQ(std::count(log.begin(), log.end(), rowFailure), 1) << reports.All().substr(0, 500);
    ASSERT_LE(log.size(), 4u) << reports.All().substr(0, 500);
    const auto counted = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.starts_with(rowFailure + " (") && line.ends_with(" times in this export)");
    });
    ASSERT_NE(counted, log.end()) << reports.All();
    EXPECT_GT(std::stoi(counted->substr(rowFailure.size() + 2)), 100) << *counted;
    EXPECT_EQ(page.LastExportError, rowFailure);
    EXPECT_EQ(page.ExportStatusLabel->text().toStdString(), "Export failed: " + rowFailure);
}
