// Sampling commands of the live display: the live rate, the sweep and the
// preview time, averaging and review, zoom and the cursor read-out, the
// clipboard picture, the restart and the About box.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "app/commands/SamplingRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AboutUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"

namespace kv {

// ---- sampling ------------------------------------------------------------------------

int32_t TMainFormCommands::ApplyLiveSampleRate(int32_t rate)
{
    try {
        // The kv:: prefix is needed: without it the name would find this one-argument method
        // instead of the free function.
        return kv::ApplyLiveSampleRate(f_.Daq, *f_.Session.Data, rate);
    } catch (...) {
        // Silent: a driver that cannot say its rate leaves the list with the
        // slowest rates only.
        return 1000;
    }
}

void TMainFormCommands::LiveSampleRateComboBoxChange()
{
    const int idx = f_.LiveSampleRateComboBox->currentIndex();
    if (idx <= 0)
        return;
    // Remembered before the stop, because afterwards it can no longer be told whether the display
    // was running. A display that was stopped is not started by a new rate; its old data is
    // cleared instead.
    const bool running = f_.IsTickRunning();
    if (running)
        f_.ControllerThread->StopTest();
    const int32_t wanted = f_.LiveSampleRateComboBox->itemData(idx).toInt();
    // The position in kLiveRates counted from 1, so a match at index 2 gives entry 3. It stays 0
    // when the item's rate is not in the table.
    int32_t entry = 0;
    for (size_t i = 0; i < kLiveRates.size(); ++i)
        if (kLiveRates[i].Rate == wanted)
            entry = int32_t(i) + 1;
    const TRateChoice c = ChooseLiveRate(f_.Daq, *f_.Session.Data, entry);
    f_.Session.Data->SampleRate = c.Rate;
    UpdateTimeAxis();
    if (running)
        f_.ControllerThread->StartTest();
    else
        RefreshReviewState();
    if (c.Failed) {
        // The list shows what the data set really runs at.
        SamplingTypeComboBoxChange();
        // Thrown last, when the rate is stored, the display runs again if it did before, and the
        // lists are rebuilt. A refused rate thus leaves the window in a consistent state.
        throw Exception(c.Error);
    }
}

void TMainFormCommands::SampleRateScopeButtonMouseDown(int32_t delta)
{
    // The change handler throws when the rate could not be set, so the whole step runs inside
    // Guarded.
    Guarded("MainForm.SampleRateScopeButtonMouseDown", [&] {
        f_.LiveSampleRateComboBox->setCurrentIndex(
            StepRateIndex(f_.LiveSampleRateComboBox->currentIndex(), f_.LiveSampleRateComboBox->count(), delta));
        LiveSampleRateComboBoxChange();
    });
}

// Rebuilds the rate list and the preview time list from the current sampling type, sweep and rate.
// It calls no change handler and does not call UpdateTimeAxis, which is why UpdateTimeAxis can
// call it without a loop.
void TMainFormCommands::SamplingTypeComboBoxChange()
{
    const int type = f_.SamplingTypeComboBox->currentIndex();
    f_.SampleRateLabel->setText(QString::fromStdString(SamplingTypeCaption(type)));
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame);
    const int32_t sweep = frame ? frame->SampleCount : LiveBlockSize;
    // The driver's answer to a request for 100000000 decides how far up the list goes. If the
    // driver throws, that answer is 1000.
    const TListFill rates = LiveRateItems(type, ApplyLiveSampleRate(100000000), sweep, f_.Session.Data->SampleRate);
    // Clearing, filling and selecting would each make the box signal a change as if the user had
    // picked a rate. The rate itself is kept as item data, where LiveSampleRateComboBoxChange
    // reads it back.
    f_.LiveSampleRateComboBox->blockSignals(true);
    f_.LiveSampleRateComboBox->clear();
    for (size_t i = 0; i < rates.Items.size(); ++i)
        f_.LiveSampleRateComboBox->addItem(QString::fromStdString(rates.Items[i]), rates.Rates[i]);
    f_.LiveSampleRateComboBox->setCurrentIndex(rates.Selected);
    f_.LiveSampleRateComboBox->blockSignals(false);
    const TListFill times = PreviewTimeItems(f_.Session.Data->SampleRate, LiveBlockSize);
    f_.PreviewTimeComboBox->blockSignals(true);
    f_.PreviewTimeComboBox->clear();
    for (const std::string& t : times.Items)
        f_.PreviewTimeComboBox->addItem(QString::fromStdString(t));
    f_.PreviewTimeComboBox->setCurrentIndex(times.Selected);
    f_.PreviewTimeComboBox->blockSignals(false);
}

void TMainFormCommands::LiveTraceSizeComboBoxChange()
{
    // Red until the text is accepted. A refused entry returns with the box still red and the
    // sweep, the axis and a running display unchanged.
    SetEditColor(f_.LiveTraceSizeComboBox, QColor(255, 0, 0));
    const TSweepChoice c = ParseSweep(f_.LiveTraceSizeComboBox->currentText().toStdString(), f_.Session.Data->BlockSize);
    if (!c.Accepted)
        return;
    SetEditColor(f_.LiveTraceSizeComboBox, QColor(0, 255, 0));
    const bool running = f_.IsTickRunning();
    if (running)
        f_.ControllerThread->StopTest();
    // The data set and LiveBlockSize have to hold the same sweep, and they change only while the
    // test is stopped. UpdateTimeAxis then reads LiveBlockSize and hands it to the frame.
    f_.Session.Data->BlockSize = c.Samples;
    LiveBlockSize = c.Samples;
    UpdateTimeAxis();
    if (running)
        f_.ControllerThread->StartTest();
    else
        RefreshReviewState();
    f_.MaxAveCountLabel->setText(QStringLiteral("Max averages: ") + QString::number(kv::GlobalCalcArray->HistoryBlocks));
    f_.LiveTraceSizeComboBox->blockSignals(true);
    // Replaces the typed text by the accepted number, with signals blocked so that this does not
    // come back as another edit.
    f_.LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
    f_.LiveTraceSizeComboBox->blockSignals(false);
}

void TMainFormCommands::SamplesScopeButtonMouseDown(int32_t delta)
{
    Guarded("MainForm.SamplesScopeButtonMouseDown", [&] {
        int idx = f_.LiveTraceSizeComboBox->currentIndex();
        // A typed value is no selected item.
        if (idx < 0 || Trim(f_.LiveTraceSizeComboBox->currentText().toStdString()) !=
                           Trim(f_.LiveTraceSizeComboBox->itemText(idx).toStdString()))
            idx = -1;
        // With index -1 there is no list position to step from, so the current block size is
        // passed along as well.
        f_.LiveTraceSizeComboBox->setCurrentIndex(StepSweepIndex(idx, f_.Session.Data->BlockSize, delta));
        LiveTraceSizeComboBoxChange();
    });
}

void TMainFormCommands::PreviewTimeComboBoxChange()
{
    f_.LiveTraceSizeComboBox->blockSignals(true);
    // The same index is used in both boxes, so the preview times must stand in the same order as
    // the sweep sizes they belong to.
    f_.LiveTraceSizeComboBox->setCurrentIndex(f_.PreviewTimeComboBox->currentIndex());
    f_.LiveTraceSizeComboBox->blockSignals(false);
    LiveTraceSizeComboBoxChange();
}

void TMainFormCommands::HScopeButton1MouseDown(int32_t delta)
{
    Guarded("MainForm.HScopeButton1MouseDown", [&] {
        // Steps stop at the ends of the list: with five entries, index 4 and delta 1 give 5, which
        // is clamped back to 4. The list must not be empty, since std::clamp needs an upper bound
        // that is not below the lower one.
        f_.PreviewTimeComboBox->setCurrentIndex(
            std::clamp(f_.PreviewTimeComboBox->currentIndex() + delta, 0, f_.PreviewTimeComboBox->count() - 1));
        PreviewTimeComboBoxChange();
    });
}

void TMainFormCommands::UpdateTimeAxis()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    if (!g)
        return;
    // Outside Analyse mode the axis follows from the sweep and the live rate; in Analyse mode it
    // follows from the longest times before and after the trigger in the data set.
    const TTimeAxis t = f_.Session.MainMode != TMainMode::Analyse ? LiveTimeAxis(LiveBlockSize, f_.Session.Data->SampleRate)
                                        : AnalyseTimeAxis(f_.Session.Data->MaxPreTrigTime(), f_.Session.Data->MaxPostTrigTime());
    g->XAxis->Span = t.Span;
    g->TrigPosLine->Position = float(t.Marker);
    g->ChangeTimeScale(g);
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame))
        f->SampleCount = LiveBlockSize;
    if (f_.SamplingTypeComboBox->currentIndex() == 2)
        SamplingTypeComboBoxChange();
}

// ---- averaging and review -----------------------------------------------------------

void TMainFormCommands::AverageComboBoxChange()
{
    if (!ActiveScope(f_.CurrentFrame))
        return;
    kv::GlobalCalcArray->TraceLength = f_.Session.Data->BlockSize;
    f_.Session.Data->SetAverageCount(f_.AverageComboBox->currentIndex());
    // A stopped display would keep showing data made with the old setting, so it is cleared.
    if (!f_.IsTickRunning())
        RefreshReviewState();
}

void TMainFormCommands::SAveResetButtonClick()
{
    kv::GlobalCalcArray->Reset();
}

void TMainFormCommands::BlocksSpinEditChange()
{
    kv::GlobalCalcArray->Blocks = f_.BlocksSpinEdit->value();
}

void TMainFormCommands::ReviewButtonClick()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    // Review starts at the newest block. Releasing the button puts back -1, which means the active
    // block.
    a.ReviewIndex = f_.ReviewButton->isChecked() ? a.NewestBlock : -1;
    ShowReviewState();
}

void TMainFormCommands::ReviewScrollBarChange()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    a.ReviewIndex = ReviewIndexOf(f_.ReviewScrollBar->value(), a.NewestBlock, f_.ReviewScrollBar->maximum(), a.FilledBlocks);
    ShowReviewState();
}

void TMainFormCommands::ShowReviewState()
{
    const TCalcArray& a = *kv::GlobalCalcArray;
    // The button, the scroll bar and the text are all derived from ReviewIndex, so a caller only
    // sets the index and then calls this method.
    const bool down = a.ReviewIndex != -1;
    f_.ReviewButton->setChecked(down);
    f_.ReviewScrollBar->setEnabled(down);
    if (down)
        f_.TimeInfoPanel->setText(QStringLiteral(" Displayed: history block no: ") +
                               QString::number(ReviewBlockNumber(a.NewestBlock, a.ReviewIndex, a.FilledBlocks)));
    else
        f_.TimeInfoPanel->setText(QStringLiteral(" Displayed:  active block "));
    if (f_.CurrentFrame)
        f_.CurrentFrame->DrawData();
}

void TMainFormCommands::RefreshReviewState()
{
    // The channels and the history are emptied before the redraw, so the frame does not draw the
    // old trace again. With nothing left to export or print, both buttons go too.
    f_.Session.Data->ClearChannels();
    kv::GlobalCalcArray->Reset();
    if (f_.ReviewPanel)
        f_.ReviewPanel->hide();
    if (f_.CurrentFrame)
        f_.CurrentFrame->DrawData();
    f_.ShowButton(f_.ExportToolButton, false);
    f_.ShowButton(f_.PrintToolButton, false);
}

// ---- zoom and cursor read-out ----------------------------------------------------------

namespace {

// Graph 1 of the current frame takes a zoom step (when it changes anything).
template <class Step>
void ZoomGraphOne(TMainForm& w, Step step)
{
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(w.CurrentFrame);
    TScopeGraph* g = f ? f->Graph(1) : nullptr;
    if (!g)
        return;
    // The step gets the present zoom and returns the new one. When it reports no change, for
    // instance at a limit, the graph is neither rescaled nor redrawn.
    const TZoom z = step(*g, TZoom{g->Zoom, g->PosFraction, false});
    if (!z.Changed)
        return;
    HourGlass hourglass;
    // Zoom and start position have to be set before ChangeTimeScale, and ShowZoomFactor comes last
    // because it reads the new zoom from the graph.
    g->Zoom = z.Factor;
    g->PosFraction = float(z.Start);
    g->ChangeTimeScale(g);
    w.Commands->ShowZoomFactor();
}

} // namespace

void TMainFormCommands::ZoomScopeButtonRightMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonRightMouseDown", [&] {
        ZoomGraphOne(f_, [](TScopeGraph& g, TZoom z) {
            // The sample count is asked for at twice the present zoom, so at zoom 4 it is the
            // count that zoom 8 would show. The cursor positions go along with a flag telling
            // whether the cursor screen is on.
            return ZoomIn(z, g.GetShownSamples(g.Zoom * 2), g.ScreenKind == TScreenKind::Cursors, g.C1Line->Position,
                          g.C2Line->Position);
        });
    });
}

void TMainFormCommands::ZoomScopeButtonLeftMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonLeftMouseDown", [&] {
        ZoomGraphOne(f_, [](TScopeGraph&, TZoom z) { return ZoomOut(z); });
    });
}

void TMainFormCommands::ShowZoomFactor()
{
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame);
    // For a multi-scope frame only graph 1 counts, and if it is missing nothing is shown. The
    // active scope is used for other frames only.
    TScopeGraph* g = f ? f->Graph(1) : ActiveScope(f_.CurrentFrame);
    if (!g)
        return;
    f_.ScopeZoomEdit->setText(QString::fromStdString(ZoomFactorText(g->Zoom)));
    f_.ScopeZoomEdit->setStyleSheet(g->Zoom != 1 ? QStringLiteral("background: red; color: black;")
                                              : QStringLiteral("color: silver;"));
    // Painted here only while no test is ticking and ZoomGuard is not set.
    if (!f_.IsTickRunning() && !f_.ZoomGuard)
        g->Paint();
}

void TMainForm::ZoomChanged(TScopeGraph*)
{
    Guarded("MainForm.ZoomChanged", [&] { Commands->ShowZoomFactor(); });
}

void TMainFormCommands::ShowSamplingInfo()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    if (!g)
        return;
    if (g->ScreenKind == TScreenKind::Measure) {
        f_.Math->ShowTimeWindow();
        return;
    }
    // The absolute value makes the order of the cursors irrelevant: times of 5 and 2 give 3 either
    // way round.
    const TSamplingInfo s = CursorInterval(std::fabs(g->CursorTime(2) - g->CursorTime(1)));
    f_.SDeltaTLabel->setText(QString::fromStdString(s.DeltaT));
    f_.SDeltaFLabel->setText(QString::fromStdString(s.DeltaF));
}

// ---- clipboard, restart, About ------------------------------------------------------------

void TMainFormCommands::RestartTest()
{
    // Starts the test even if it was not running before, unlike the rate and sweep changes, which
    // restart only what they stopped.
    f_.ControllerThread->StopTest();
    f_.ControllerThread->StartTest();
}

void TMainFormCommands::ClipToolButtonClick()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    if (f_.MainPageName() != "Display" || !g)
        return;
    QImage picture(800, 600, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before anything is painted on it.
    picture.fill(Qt::white);
    {
        // The block destroys the canvas before the picture goes to the clipboard, so the painting
        // on it is over by then.
        TCanvas c(&picture);
        c.FontName = "Arial";
        g->PaintTo(c, {0, 0, 800, 600}, TPaintTarget::Export);
        // Without a clear brush the border rectangle would be filled and cover the graph just
        // painted.
        c.BrushStyle = TBrushStyle::bsClear;
        c.PenColor = 0;
        c.Rectangle(0, 0, 800, 600);
    }
    QApplication::clipboard()->setImage(picture);
}

void TMainFormCommands::About1Click()
{
    TAboutForm form(&f_);
    form.VersionLabel->setText(QStringLiteral("Kestrovan V") + f_.VersionLabel->text());
    // The sibling is asked for its version only in sibling mode; otherwise the label stays unset
    // and is hidden below.
    if (f_.Session.SiblingMode) form.MarlowinVersionLabel->setText(QString::fromStdString("uses Marlowin V" + f_.Sibling->SiblingVersionText()));
    form.MarlowinVersionLabel->setVisible(f_.Session.SiblingMode);
    form.exec();
}

} // namespace kv
