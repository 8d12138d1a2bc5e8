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
#include "app/main/MainFormCommands.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "graphs/DScopeFrame.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

// ---- sampling ------------------------------------------------------------------------

int32_t TMainFormCommands::ApplyLiveSampleRate(int32_t rate)
{
    try {
        // The kv:: prefix is needed: without it the name would find this member function, which
        // takes one argument, instead of the free function of the same name.
        return kv::ApplyLiveSampleRate(session_.Driver(), *session_.Data, rate);
    } catch (...) {
        // Silent: a driver that cannot say its rate leaves the list with the
        // slowest rates only.
        return 1000;
    }
}

// Takes the chosen rate over into the data set, with the tick stopped while rate and time axis
// change. Index 0 and "no selection" (-1) are not rates and leave everything as it is.
void TMainFormCommands::LiveSampleRateComboBoxChange()
{
    const int idx = ui_.LiveSampleRateComboBox->currentIndex();
    if (idx <= 0)
        return;
    const bool running = host_.TickRunning();
    if (running)
        host_.StopTick();
    // The list position need not match the position in kLiveRates, so the rate stored with the
    // item is looked up by value. Entries count from 1: a match at kLiveRates[2] gives entry 3,
    // and 0 stays when nothing matches.
    const int32_t wanted = ui_.LiveSampleRateComboBox->itemData(idx).toInt();
    int32_t entry = 0;
    for (size_t i = 0; i < kLiveRates.size(); ++i)
        if (kLiveRates[i].Rate == wanted)
            entry = int32_t(i) + 1;
    // The returned rate is stored even when the choice failed, since Failed is looked at only
    // after the axis and the tick are back in order.
    const TRateChoice c = ChooseLiveRate(session_.Driver(), *session_.Data, entry);
    session_.Data->SampleRate = c.Rate;
    UpdateTimeAxis();
    if (running)
        host_.StartTick();
    else
        RefreshReviewState();
    if (c.Failed) {
        // The list shows what the data set really runs at.
        SamplingTypeComboBoxChange();
        // Thrown last on purpose: an earlier throw would leave the tick stopped and the list
        // showing a rate that is not in use.
        throw Exception(c.Error);
    }
}

void TMainFormCommands::SampleRateScopeButtonMouseDown(int32_t delta)
{
    Guarded("MainForm.SampleRateScopeButtonMouseDown", [&] {
        ui_.LiveSampleRateComboBox->setCurrentIndex(
            StepRateIndex(ui_.LiveSampleRateComboBox->currentIndex(), ui_.LiveSampleRateComboBox->count(), delta));
        // Called directly, so the rate is applied even if the step leaves the index where it was.
        LiveSampleRateComboBoxChange();
    });
}

// Rebuilds the rate list and the preview time list from the sampling type, the data set's rate and
// the sweep. It does not call UpdateTimeAxis, which may call it, so the two cannot loop.
void TMainFormCommands::SamplingTypeComboBoxChange()
{
    const int type = ui_.SamplingTypeComboBox->currentIndex();
    ui_.SampleRateLabel->setText(QString::fromStdString(SamplingTypeCaption(type)));
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame());
    const int32_t sweep = frame ? frame->SampleCount : LiveBlockSize;
    // What comes back for a request of 100000000 goes into the list builder. If the driver throws,
    // that is 1000 and the rebuild still goes through.
    const TListFill rates = LiveRateItems(type, ApplyLiveSampleRate(100000000), sweep, session_.Data->SampleRate);
    // Clearing and filling a combo box emits index changes. Blocked here, they cannot run the
    // change handlers on a half-built list.
    ui_.LiveSampleRateComboBox->blockSignals(true);
    ui_.LiveSampleRateComboBox->clear();
    for (size_t i = 0; i < rates.Items.size(); ++i)
        ui_.LiveSampleRateComboBox->addItem(QString::fromStdString(rates.Items[i]), rates.Rates[i]);
    ui_.LiveSampleRateComboBox->setCurrentIndex(rates.Selected);
    ui_.LiveSampleRateComboBox->blockSignals(false);
    // The order of these entries matters: PreviewTimeComboBoxChange uses the index chosen here
    // directly as an index into LiveTraceSizeComboBox.
    const TListFill times = PreviewTimeItems(session_.Data->SampleRate, LiveBlockSize);
    ui_.PreviewTimeComboBox->blockSignals(true);
    ui_.PreviewTimeComboBox->clear();
    for (const std::string& t : times.Items)
        ui_.PreviewTimeComboBox->addItem(QString::fromStdString(t));
    ui_.PreviewTimeComboBox->setCurrentIndex(times.Selected);
    ui_.PreviewTimeComboBox->blockSignals(false);
}

void TMainFormCommands::LiveTraceSizeComboBoxChange()
{
    // Red stands for text not yet accepted. A refused entry returns below with the field still red
    // and the block size untouched; an accepted one turns green.
    SetEditColor(ui_.LiveTraceSizeComboBox, QColor(255, 0, 0));
    const TSweepChoice c = ParseSweep(ui_.LiveTraceSizeComboBox->currentText().toStdString(), session_.Data->BlockSize);
    if (!c.Accepted)
        return;
    SetEditColor(ui_.LiveTraceSizeComboBox, QColor(0, 255, 0));
    const bool running = host_.TickRunning();
    if (running)
        host_.StopTick();
    // The block size is held twice, in the data set and in LiveBlockSize. Both must change
    // together and before UpdateTimeAxis, which reads LiveBlockSize.
    session_.Data->BlockSize = c.Samples;
    LiveBlockSize = c.Samples;
    UpdateTimeAxis();
    if (running)
        host_.StartTick();
    else
        RefreshReviewState();
    // Read after the restart or the reset, so that the label includes whatever these change in
    // HistoryBlocks.
    ui_.MaxAveCountLabel->setText(QStringLiteral("Max averages: ") + QString::number(kv::GlobalCalcArray->HistoryBlocks));
    ui_.LiveTraceSizeComboBox->blockSignals(true);
    // Replaces the typed text by the plain number in use. Signals are blocked because the edit
    // would otherwise report a new change from inside its own handler.
    ui_.LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
    ui_.LiveTraceSizeComboBox->blockSignals(false);
}

void TMainFormCommands::SamplesScopeButtonMouseDown(int32_t delta)
{
    Guarded("MainForm.SamplesScopeButtonMouseDown", [&] {
        // Typing into an editable combo box leaves its current index alone. With item "1024"
        // selected and "1500" typed, the texts differ and idx becomes -1, so the old item is not
        // taken as the place to step from.
        int idx = ui_.LiveTraceSizeComboBox->currentIndex();
        // A typed value is no selected item.
        if (idx < 0 || Trim(ui_.LiveTraceSizeComboBox->currentText().toStdString()) !=
                           Trim(ui_.LiveTraceSizeComboBox->itemText(idx).toStdString()))
            idx = -1;
        ui_.LiveTraceSizeComboBox->setCurrentIndex(StepSweepIndex(idx, session_.Data->BlockSize, delta));
        LiveTraceSizeComboBoxChange();
    });
}

// Selecting the sweep entry also puts its text into the edit field, which
// LiveTraceSizeComboBoxChange then parses. The block keeps that handler to the one explicit call.
void TMainFormCommands::PreviewTimeComboBoxChange()
{
    ui_.LiveTraceSizeComboBox->blockSignals(true);
    ui_.LiveTraceSizeComboBox->setCurrentIndex(ui_.PreviewTimeComboBox->currentIndex());
    ui_.LiveTraceSizeComboBox->blockSignals(false);
    LiveTraceSizeComboBoxChange();
}

void TMainFormCommands::HScopeButton1MouseDown(int32_t delta)
{
    Guarded("MainForm.HScopeButton1MouseDown", [&] {
        ui_.PreviewTimeComboBox->setCurrentIndex(
            std::clamp(ui_.PreviewTimeComboBox->currentIndex() + delta, 0, ui_.PreviewTimeComboBox->count() - 1));
        PreviewTimeComboBoxChange();
    });
}

// Brings the active graph's span and trigger marker in line with the block size and rate, or with
// the longest pre- and post-trigger times in Analyse mode. Without an active graph nothing is
// updated, the frame's SampleCount included.
void TMainFormCommands::UpdateTimeAxis()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    if (!g)
        return;
    const TTimeAxis t = session_.MainMode != TMainMode::Analyse ? LiveTimeAxis(LiveBlockSize, session_.Data->SampleRate)
                                        : AnalyseTimeAxis(session_.Data->MaxPreTrigTime(), session_.Data->MaxPostTrigTime());
    g->XAxis->Span = t.Span;
    g->TrigPosLine->Position = float(t.Marker);
    // Span and marker have to be set before this call, which puts the new scale into effect.
    g->ChangeTimeScale(g);
    // Must come before the list rebuild below, because SamplingTypeComboBoxChange takes its sweep
    // from the frame's SampleCount.
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame()))
        f->SampleCount = LiveBlockSize;
    if (ui_.SamplingTypeComboBox->currentIndex() == 2)
        SamplingTypeComboBoxChange();
}

// ---- averaging and review -----------------------------------------------------------

void TMainFormCommands::AverageComboBoxChange()
{
    if (!ActiveScope(host_.CurrentFrame()))
        return;
    // The trace length is set first, so that the calculation array already has the current block
    // size when the average count changes.
    kv::GlobalCalcArray->TraceLength = session_.Data->BlockSize;
    session_.Data->SetAverageCount(ui_.AverageComboBox->currentIndex());
    if (!host_.TickRunning())
        RefreshReviewState();
}

void TMainFormCommands::SAveResetButtonClick()
{
    // Resets the calculation array alone; channel data, review panel and picture are left as they
    // are, unlike in RefreshReviewState.
    kv::GlobalCalcArray->Reset();
}

void TMainFormCommands::BlocksSpinEditChange()
{
    kv::GlobalCalcArray->Blocks = ui_.BlocksSpinEdit->value();
}

void TMainFormCommands::ReviewButtonClick()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    // Review starts at the newest block. The value -1 means no review: the active block is shown.
    a.ReviewIndex = ui_.ReviewButton->isChecked() ? a.NewestBlock : -1;
    ShowReviewState();
}

void TMainFormCommands::ReviewScrollBarChange()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    a.ReviewIndex = ReviewIndexOf(ui_.ReviewScrollBar->value(), a.NewestBlock, ui_.ReviewScrollBar->maximum(), a.FilledBlocks);
    ShowReviewState();
}

// ReviewIndex alone decides the state here, and button, scroll bar and text follow it. Both review
// handlers therefore set the index first and then call this.
void TMainFormCommands::ShowReviewState()
{
    const TCalcArray& a = *kv::GlobalCalcArray;
    const bool down = a.ReviewIndex != -1;
    ui_.ReviewButton->setChecked(down);
    ui_.ReviewScrollBar->setEnabled(down);
    if (down)
        host_.SetRefreshText(" Displayed: history block no: " +
                             std::to_string(ReviewBlockNumber(a.NewestBlock, a.ReviewIndex, a.FilledBlocks)));
    else
        host_.SetRefreshText(" Displayed:  active block ");
    if (host_.CurrentFrame())
        host_.CurrentFrame()->DrawData();
}

// Used when a setting changes while the tick is stopped. Channels and history are emptied before
// DrawData, so the frame is not redrawn from data taken with the old setting.
void TMainFormCommands::RefreshReviewState()
{
    session_.Data->ClearChannels();
    kv::GlobalCalcArray->Reset();
    if (ui_.ReviewPanel)
        ui_.ReviewPanel->hide();
    if (host_.CurrentFrame())
        host_.CurrentFrame()->DrawData();
    host_.HidePrintAndExport();
}

// ---- zoom and cursor read-out ----------------------------------------------------------

template <class Step>
void TMainFormCommands::ZoomGraphOne(Step step)
{
    // Zooming works on graph 1 of a TDisplayMScopeFrame; with another kind of frame, or none, the
    // command does nothing.
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame());
    TScopeGraph* g = f ? f->Graph(1) : nullptr;
    if (!g)
        return;
    // The step gets the present zoom with Changed false and returns the new one. If it leaves
    // Changed false, for instance at a limit, the graph is neither rescaled nor repainted.
    const TZoom z = step(*g, TZoom{g->Zoom, g->PosFraction, false});
    if (!z.Changed)
        return;
    // Lives until the method returns, so it spans both the rescaling and the painting in
    // ShowZoomFactor.
    HourGlass hourglass;
    g->Zoom = z.Factor;
    g->PosFraction = float(z.Start);
    g->ChangeTimeScale(g);
    ShowZoomFactor();
}

void TMainFormCommands::ZoomScopeButtonRightMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonRightMouseDown", [&] {
        ZoomGraphOne([](TScopeGraph& g, TZoom z) {
            // The samples are counted at twice the present zoom, so the step can judge the result
            // before it is applied: at zoom 4 it gets the count for zoom 8. The cursor positions
            // come along with a flag telling whether the cursor screen is on.
            return ZoomIn(z, g.GetShownSamples(g.Zoom * 2), g.ScreenKind == TScreenKind::Cursors, g.C1Line->Position,
                          g.C2Line->Position);
        });
    });
}

void TMainFormCommands::ZoomScopeButtonLeftMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonLeftMouseDown", [&] {
        ZoomGraphOne([](TScopeGraph&, TZoom z) { return ZoomOut(z); });
    });
}

// Shows the factor, on red whenever it is not 1. The graph is painted here only while the tick is
// stopped, and a caller can rule that out with mayPaint false.
void TMainFormCommands::ShowZoomFactor(bool mayPaint)
{
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame());
    TScopeGraph* g = f ? f->Graph(1) : ActiveScope(host_.CurrentFrame());
    if (!g)
        return;
    ui_.ScopeZoomEdit->setText(QString::fromStdString(ZoomFactorText(g->Zoom)));
    ui_.ScopeZoomEdit->setStyleSheet(g->Zoom != 1 ? QStringLiteral("background: red; color: black;")
                                              : QStringLiteral("color: silver;"));
    if (!host_.TickRunning() && mayPaint)
        g->Paint();
}

void TMainFormCommands::ShowSamplingInfo()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    if (!g)
        return;
    if (g->ScreenKind == TScreenKind::Measure) {
        host_.ShowMeasureTimeWindow();
        return;
    }
    // The absolute value makes the order of the cursors irrelevant: times 0.003 and 0.001 give
    // 0.002 either way round.
    const TSamplingInfo s = CursorInterval(std::fabs(g->CursorTime(2) - g->CursorTime(1)));
    ui_.SDeltaTLabel->setText(QString::fromStdString(s.DeltaT));
    ui_.SDeltaFLabel->setText(QString::fromStdString(s.DeltaF));
}

// ---- clipboard, restart, About ------------------------------------------------------------

void TMainFormCommands::RestartTest()
{
    // Starts the tick in any case, even if it was not running before.
    host_.StopTick();
    host_.StartTick();
}

void TMainFormCommands::ClipToolButtonClick()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    if (!host_.DisplayPageShown() || !g)
        return;
    QImage picture(800, 600, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn.
    picture.fill(Qt::white);
    {
        // The inner block ends the canvas before the picture goes to the clipboard, so no painting
        // is open on the image by then.
        TCanvas c(&picture);
        c.FontName = "Arial";
        g->PaintTo(c, {0, 0, 800, 600}, TPaintTarget::Export);
        // The border is drawn last, over the graph. With a filled brush the rectangle would cover
        // the picture.
        c.BrushStyle = TBrushStyle::bsClear;
        c.PenColor = 0;
        c.Rectangle(0, 0, 800, 600);
    }
    QApplication::clipboard()->setImage(picture);
}

void TMainFormCommands::About1Click()
{
    TAboutForm form(host_.Window());
    form.VersionLabel->setText(QString::fromStdString("Kestrovan V" + host_.VersionText()));
    // The second version is asked for in sibling mode only; otherwise its label is hidden.
    if (session_.SiblingMode) form.MarlowinVersionLabel->setText(QString::fromStdString("uses Marlowin V" + host_.SiblingVersionText()));
    form.MarlowinVersionLabel->setVisible(session_.SiblingMode);
    form.exec();
}

// ---- what the window asks -------------------------------------------------------------

void TMainFormCommands::ShowSamplingPanel()
{
    ui_.TimeZoomPanel->hide();
    ui_.PreviewTimePanel->show();
}

void TMainFormCommands::ShowZoomPanel()
{
    ui_.TimeZoomPanel->show();
    ui_.PreviewTimePanel->hide();
}

void TMainFormCommands::CollapseSamplingPanel()
{
    // Squeezes the panel to one pixel without hiding it, so its visibility stays as
    // ShowSamplingPanel or ShowZoomPanel left it.
    ui_.PreviewTimePanel->setFixedHeight(1);
}

void TMainFormCommands::FreeSamplingPanelHeight()
{
    // setFixedHeight sets both minimum and maximum. Lifting the maximum afterwards leaves the
    // scaled 56 as a lower bound and lets the layout make the panel taller.
    ui_.PreviewTimePanel->setFixedHeight(std::max(1, ScaledPixels(56)));
    ui_.PreviewTimePanel->setMaximumHeight(QWIDGETSIZE_MAX);
}

int TMainFormCommands::SamplingType() const
{
    return ui_.SamplingTypeComboBox->currentIndex();
}

void TMainFormCommands::SetSamplingType(int index)
{
    ui_.SamplingTypeComboBox->setCurrentIndex(index);
}

void TMainFormCommands::ShowAveragingBlocks(int32_t blocks)
{
    // The limit goes first because a spin box cuts values to its maximum: with an old maximum of
    // 10, setting 50 would give 10.
    ShowAveragingLimit();
    ui_.BlocksSpinEdit->setValue(blocks);
}

void TMainFormCommands::ShowAveragingLimit()
{
    // Qt lowers the minimum when the maximum is set below it. Taking the larger of the two
    // prevents that: with minimum 1 and HistoryBlocks 0 the maximum becomes 1.
    ui_.BlocksSpinEdit->setMaximum(std::max(kv::GlobalCalcArray->HistoryBlocks, ui_.BlocksSpinEdit->minimum()));
}

void TMainFormCommands::ShowLiveBlockSize()
{
    ui_.LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
}

TChannelCursorPanel* TMainFormCommands::ChannelCursorPanel(int k) const
{
    // Channels count from 1, so 1 to 64 map to entries 0 to 63. Other numbers give nullptr, which
    // callers must expect.
    return k >= 1 && k <= 64 ? ui_.ChannelCursorPanels[size_t(k - 1)] : nullptr;
}

QWidget* TMainFormCommands::CursorPanelFollower() const
{
    return ui_.ScopeCursorTPanel;
}

} // namespace kv
