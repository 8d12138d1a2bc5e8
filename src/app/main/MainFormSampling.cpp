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

int32_t TMainForm::ApplyLiveSampleRate(int32_t rate)
{
    try {
        return kv::ApplyLiveSampleRate(Daq, *Data, rate);
    } catch (...) {
        // Silent: a driver that cannot say its rate leaves the list with the
        // slowest rates only.
        return 1000;
    }
}

void TMainForm::LiveSampleRateComboBoxChange()
{
    const int idx = LiveSampleRateComboBox->currentIndex();
    if (idx <= 0)
        return;
    const bool running = IsTickRunning();
    if (running)
        ControllerThread->StopTest();
    const int32_t wanted = LiveSampleRateComboBox->itemData(idx).toInt();
    int32_t entry = 0;
    for (size_t i = 0; i < kLiveRates.size(); ++i)
        if (kLiveRates[i].Rate == wanted)
            entry = int32_t(i) + 1;
    const TRateChoice c = ChooseLiveRate(Daq, *Data, entry);
    Data->SampleRate = c.Rate;
    UpdateTimeAxis();
    if (running)
        ControllerThread->StartTest();
    else
        RefreshReviewState();
    if (c.Failed) {
        // The list shows what the data set really runs at.
        SamplingTypeComboBoxChange();
        throw Exception(c.Error);
    }
}

void TMainForm::SampleRateScopeButtonMouseDown(int32_t delta)
{
    Guarded("MainForm.SampleRateScopeButtonMouseDown", [&] {
        LiveSampleRateComboBox->setCurrentIndex(
            StepRateIndex(LiveSampleRateComboBox->currentIndex(), LiveSampleRateComboBox->count(), delta));
        LiveSampleRateComboBoxChange();
    });
}

void TMainForm::SamplingTypeComboBoxChange()
{
    const int type = SamplingTypeComboBox->currentIndex();
    SampleRateLabel->setText(QString::fromStdString(SamplingTypeCaption(type)));
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
    const int32_t sweep = frame ? frame->SampleCount : LiveBlockSize;
    const TListFill rates = LiveRateItems(type, ApplyLiveSampleRate(100000000), sweep, Data->SampleRate);
    LiveSampleRateComboBox->blockSignals(true);
    LiveSampleRateComboBox->clear();
    for (size_t i = 0; i < rates.Items.size(); ++i)
        LiveSampleRateComboBox->addItem(QString::fromStdString(rates.Items[i]), rates.Rates[i]);
    LiveSampleRateComboBox->setCurrentIndex(rates.Selected);
    LiveSampleRateComboBox->blockSignals(false);
    const TListFill times = PreviewTimeItems(Data->SampleRate, LiveBlockSize);
    PreviewTimeComboBox->blockSignals(true);
    PreviewTimeComboBox->clear();
    for (const std::string& t : times.Items)
        PreviewTimeComboBox->addItem(QString::fromStdString(t));
    PreviewTimeComboBox->setCurrentIndex(times.Selected);
    PreviewTimeComboBox->blockSignals(false);
}

void TMainForm::LiveTraceSizeComboBoxChange()
{
    SetEditColor(LiveTraceSizeComboBox, QColor(255, 0, 0));
    const TSweepChoice c = ParseSweep(LiveTraceSizeComboBox->currentText().toStdString(), Data->BlockSize);
    if (!c.Accepted)
        return;
    SetEditColor(LiveTraceSizeComboBox, QColor(0, 255, 0));
    const bool running = IsTickRunning();
    if (running)
        ControllerThread->StopTest();
    Data->BlockSize = c.Samples;
    LiveBlockSize = c.Samples;
    UpdateTimeAxis();
    if (running)
        ControllerThread->StartTest();
    else
        RefreshReviewState();
    MaxAveCountLabel->setText(QStringLiteral("Max averages: ") + QString::number(kv::GlobalCalcArray->HistoryBlocks));
    LiveTraceSizeComboBox->blockSignals(true);
    LiveTraceSizeComboBox->setEditText(QString::number(LiveBlockSize));
    LiveTraceSizeComboBox->blockSignals(false);
}

void TMainForm::SamplesScopeButtonMouseDown(int32_t delta)
{
    Guarded("MainForm.SamplesScopeButtonMouseDown", [&] {
        int idx = LiveTraceSizeComboBox->currentIndex();
        // A typed value is no selected item.
        if (idx < 0 || Trim(LiveTraceSizeComboBox->currentText().toStdString()) !=
                           Trim(LiveTraceSizeComboBox->itemText(idx).toStdString()))
            idx = -1;
        LiveTraceSizeComboBox->setCurrentIndex(StepSweepIndex(idx, Data->BlockSize, delta));
        LiveTraceSizeComboBoxChange();
    });
}

void TMainForm::PreviewTimeComboBoxChange()
{
    LiveTraceSizeComboBox->blockSignals(true);
    LiveTraceSizeComboBox->setCurrentIndex(PreviewTimeComboBox->currentIndex());
    LiveTraceSizeComboBox->blockSignals(false);
    LiveTraceSizeComboBoxChange();
}

void TMainForm::HScopeButton1MouseDown(int32_t delta)
{
    Guarded("MainForm.HScopeButton1MouseDown", [&] {
        PreviewTimeComboBox->setCurrentIndex(
            std::clamp(PreviewTimeComboBox->currentIndex() + delta, 0, PreviewTimeComboBox->count() - 1));
        PreviewTimeComboBoxChange();
    });
}

void TMainForm::UpdateTimeAxis()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (!g)
        return;
    const TTimeAxis t = Session.MainMode != TMainMode::Analyse ? LiveTimeAxis(LiveBlockSize, Data->SampleRate)
                                        : AnalyseTimeAxis(Data->MaxPreTrigTime(), Data->MaxPostTrigTime());
    g->XAxis->Span = t.Span;
    g->TrigPosLine->Position = float(t.Marker);
    g->ChangeTimeScale(g);
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame))
        f->SampleCount = LiveBlockSize;
    if (SamplingTypeComboBox->currentIndex() == 2)
        SamplingTypeComboBoxChange();
}

// ---- averaging and review -----------------------------------------------------------

void TMainForm::AverageComboBoxChange()
{
    if (!ActiveScope(CurrentFrame))
        return;
    kv::GlobalCalcArray->TraceLength = Data->BlockSize;
    Data->SetAverageCount(AverageComboBox->currentIndex());
    if (!IsTickRunning())
        RefreshReviewState();
    // Nothing else shows the review: it is there while averaging is on.
    ReviewPanel->setVisible(AverageComboBox->currentIndex() > 0);
}

void TMainForm::SAveResetButtonClick()
{
    kv::GlobalCalcArray->Reset();
}

void TMainForm::BlocksSpinEditChange()
{
    kv::GlobalCalcArray->Blocks = BlocksSpinEdit->value();
}

void TMainForm::ReviewButtonClick()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    a.ReviewIndex = ReviewButton->isChecked() ? a.NewestBlock : -1;
    ShowReviewState();
}

void TMainForm::ReviewScrollBarChange()
{
    TCalcArray& a = *kv::GlobalCalcArray;
    a.ReviewIndex = ReviewIndexOf(ReviewScrollBar->value(), a.NewestBlock, ReviewScrollBar->maximum(), a.FilledBlocks);
    ShowReviewState();
}

void TMainForm::ShowReviewState()
{
    const TCalcArray& a = *kv::GlobalCalcArray;
    const bool down = a.ReviewIndex != -1;
    ReviewButton->setChecked(down);
    ReviewScrollBar->setEnabled(down);
    if (down)
        TimeInfoPanel->setText(QStringLiteral(" Displayed: history block no: ") +
                               QString::number(ReviewBlockNumber(a.NewestBlock, a.ReviewIndex, a.FilledBlocks)));
    else
        TimeInfoPanel->setText(QStringLiteral(" Displayed:  active block "));
    if (CurrentFrame)
        CurrentFrame->DrawData();
}

void TMainForm::RefreshReviewState()
{
    Data->ClearChannels();
    kv::GlobalCalcArray->Reset();
    if (ReviewPanel)
        ReviewPanel->hide();
    if (CurrentFrame)
        CurrentFrame->DrawData();
    ShowButton(ExportToolButton, false);
    ShowButton(PrintToolButton, false);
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
    const TZoom z = step(*g, TZoom{g->Zoom, g->PosFraction, false});
    if (!z.Changed)
        return;
    HourGlass hourglass;
    g->Zoom = z.Factor;
    g->PosFraction = float(z.Start);
    g->ChangeTimeScale(g);
    w.ShowZoomFactor();
}

} // namespace

void TMainForm::ZoomScopeButtonRightMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonRightMouseDown", [&] {
        ZoomGraphOne(*this, [](TScopeGraph& g, TZoom z) {
            return ZoomIn(z, g.GetShownSamples(g.Zoom * 2), g.ScreenKind == TScreenKind::Cursors, g.C1Line->Position,
                          g.C2Line->Position);
        });
    });
}

void TMainForm::ZoomScopeButtonLeftMouseDown()
{
    Guarded("MainForm.ZoomScopeButtonLeftMouseDown", [&] {
        ZoomGraphOne(*this, [](TScopeGraph&, TZoom z) { return ZoomOut(z); });
    });
}

void TMainForm::ShowZoomFactor()
{
    auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
    TScopeGraph* g = f ? f->Graph(1) : ActiveScope(CurrentFrame);
    if (!g)
        return;
    ScopeZoomEdit->setText(QString::fromStdString(ZoomFactorText(g->Zoom)));
    ScopeZoomEdit->setStyleSheet(g->Zoom != 1 ? QStringLiteral("background: red; color: black;")
                                              : QStringLiteral("color: silver;"));
    if (!IsTickRunning() && !ZoomGuard)
        g->Paint();
}

void TMainForm::ZoomChanged(TScopeGraph*)
{
    Guarded("MainForm.ZoomChanged", [&] { ShowZoomFactor(); });
}

void TMainForm::ShowSamplingInfo()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (!g)
        return;
    if (g->ScreenKind == TScreenKind::Measure) {
        MathSetupFrame1->ShowTimeWindow();
        return;
    }
    const TSamplingInfo s = SamplingInfo(g->C1Line->Position, g->C2Line->Position, g->XAxis->Span);
    SDeltaTLabel->setText(QString::fromStdString(s.DeltaT));
    SDeltaFLabel->setText(QString::fromStdString(s.DeltaF));
}

// ---- clipboard, restart, About ------------------------------------------------------------

void TMainForm::RestartTest()
{
    ControllerThread->StopTest();
    ControllerThread->StartTest();
}

void TMainForm::ClipToolButtonClick()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (MainPageName() != "Display" || !g)
        return;
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        TCanvas c(&picture);
        c.FontName = "Arial";
        g->PaintTo(c, {0, 0, 800, 600}, TPaintTarget::Export);
        c.BrushStyle = TBrushStyle::bsClear;
        c.PenColor = 0;
        c.Rectangle(0, 0, 800, 600);
    }
    QApplication::clipboard()->setImage(picture);
}

void TMainForm::About1Click()
{
    TAboutForm form(this);
    form.VersionLabel->setText(QStringLiteral("Kestrovan V") + VersionLabel->text());
    if (SiblingMode) form.MarlowinVersionLabel->setText(QString::fromStdString("uses Marlowin V" + Sibling->SiblingVersionText()));
    form.MarlowinVersionLabel->setVisible(SiblingMode);
    form.exec();
}

} // namespace kv
