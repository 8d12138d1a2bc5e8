// The export progress window: texts, layout and window kind, and one run of
// the driver showing it. Writes a screenshot for review (support/PngPath.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>

#include "ExportObjects/ExportProgressUnit.h"
#include "ExportRecordingRig.h"
#include "support/PngPath.h"
#include "support/TestSupport.h"

using namespace kv;

namespace {

QApplication& app() { return *kvtest::WidgetApp(); }

// Shows the caption and gauge the form displays while the steps run.
class PeekingRecorder : public commtest::StepRecorder {
public:
    void StartDataFolder(const std::string& name) override
    {
        StepRecorder::StartDataFolder(name);
        auto* form = dynamic_cast<TExportProgressForm*>(ExportProgressForm);
        if (form)
            Seen.push_back(form->CaptionPanel->text().toStdString() + " " +
                           std::to_string(form->ProgressGauge->value()) + (form->isVisible() ? " shown" : ""));
    }
    std::vector<std::string> Seen;
};

} // namespace

TEST(ExportProgressForm, StaysOnTopCannotBeClosedAndShowsItsProgress)
{
    app();
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    TExportProgressForm form(&main);
    EXPECT_EQ(form.windowTitle(), "Export progress");
    EXPECT_EQ(form.CaptionPanel->text(), "Please wait while exporting ...");
    EXPECT_TRUE(form.CaptionPanel->font().bold());
    EXPECT_EQ(form.CaptionPanel->font().family(), "Arial");
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.ProgressGauge->minimum(), 0);
    EXPECT_EQ(form.ProgressGauge->maximum(), 100);
    EXPECT_EQ(form.geometry().center().x(), main.frameGeometry().center().x());
    form.SetCaption("Exporting data ...");
    form.SetProgress(40);
    EXPECT_EQ(form.Caption, "Exporting data ...");
    EXPECT_EQ(form.ProgressGauge->value(), 40);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(kvtest::PngPath("kv_export_progress.png"))));
}

TEST(ExportProgressForm, ShownDuringTheRunAndFreedAfter)
{
    app();
    commtest::AnalysisRig rig({{1, {0}, 2}, {1, {0}, 2}});
    PeekingRecorder rec;
    rec.Env.CreateProgressForm = ExportProgressFactory(nullptr);
    rec.Export(-100, 200);
    EXPECT_TRUE(rig.Errors.empty());
    EXPECT_EQ(rec.Seen, (std::vector<std::string>{"Exporting data ... 0 shown", "Exporting data ... 50 shown"}));
    EXPECT_EQ(rec.ExportProgressForm, nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

// A box that an export shows while its progress window is up opens on that
// window and stays on top, not on the main window beneath it (where the
// progress window hid its OK button); outside a run it opens on the main
// window as before.
TEST(ExportProgressForm, BoxesDuringARunOpenOnTheProgressWindow)
{
    app();
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    struct Seen {
        QWidget* parent = nullptr;
        bool onTop = false;
        std::string text;
    };
    std::vector<Seen> seen;
    const auto answer = [&] {
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.push_back({box->parentWidget(), box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                            box->text().toStdString()});
            box->grab().save(QString::fromStdString(kvtest::PngPath("kv_export_error_box.png")));
            box->accept();
        });
    };
    {
        TExportProgressForm form(&main);
        form.Show();
        answer();
        ShowExportErrorBox(&main, "Error while exporting: disk full");
        answer();
        ShowExportMessageBox(&main, "Could not open Excel worksheet");
        ASSERT_EQ(seen.size(), 2u);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.parent, &form) << s.text;
            EXPECT_TRUE(s.onTop) << s.text;
        }
    }
    answer();
    ShowExportErrorBox(&main, "after the run");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].parent, &main);
}
