// The export page of a fresh install as the Export button opens it: on an
// export that can run on this machine (FlexPro cannot), the file type the
// settings name when it can run, else the first that can; the settings keep
// what they name until "Export data".
#include <gtest/gtest.h>

#include <QListWidget>
#include <QToolButton>

#include <filesystem>

#include "ExportObjects/ExportFactory.h"
#include "RecordRig.h"
#include "platform/IniFile.h"
#include "recall/RecallFrame.h"
#include "support/PngPath.h"

using namespace kv;
using kvtest::MainWindowRig;
using namespace kvtest::window;

namespace {

// The window recorded once, in Analyse, on the export page.
void OpenExportPage(MainWindowRig& rig)
{
    TMainForm& f = rig.Open();
    f.resize(1100, 760);
    kvtest::RecordWithoutQuestions(f);
    Ui(f).MeasureToolButton->click();
    kvtest::SetUpRecord(f, 2);
    Ui(f).RecordToolButton->click();
    ASSERT_TRUE(kvtest::WaitForAnalyse(f));
    Ui(f).ExportToolButton->click();
    kvtest::Pump(50);
    ASSERT_EQ(f.MainPageName(), "Export");
}

} // namespace

TEST(WindowExport, AFreshInstallOpensOnAnExportThatCanRun)
{
    // The Excel file export runs where LibreOffice Calc is installed; the
    // sibling product's file always can.
    const int firstThatCan = std::filesystem::exists("/usr/lib/libreoffice/program/soffice.bin") ? exExcel : exMarlowin;
    const struct {
        const char* ini;
        int stored, shown;
    } cases[] = {
        {"", exFlexPro, firstThatCan},   // the default settings name FlexPro
        {"[General]\r\nDefaultExport=7\r\n", exText, exText},
    };
    for (const auto& c : cases) {
        MainWindowRig rig(c.ini);
        OpenExportPage(rig);
        TMainForm& f = rig.Form();
        TRecallFrame& r = *Ui(f).RecallFrame1;
        // No FlexPro here and no template in Scripts: the file export.
        EXPECT_TRUE(Ui(f).ExportKindButtons[2]->isChecked()) << c.stored;
        EXPECT_FALSE(Ui(f).ExportKindButtons[0]->isChecked()) << c.stored;
        EXPECT_TRUE(r.FileExportPanel->isVisible()) << c.stored;
        EXPECT_FALSE(r.FlexProPanel->isVisible()) << c.stored;
        EXPECT_EQ(r.FileTypeListBox->currentRow(), c.shown) << c.stored;
        // Untouched: as the program reads it (a missing key is FlexPro).
        EXPECT_EQ(TIniFile(rig.Ini()).ReadInteger("General", "DefaultExport", exFlexPro), c.stored);
        f.grab().save(QString::fromStdString(kvtest::PngPath("window_export_start.png")));
        f.EndRecordingForExit();
        f.SelectDataSet(true);
    }
}
