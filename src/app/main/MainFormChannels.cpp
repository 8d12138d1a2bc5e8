// Channel, scaling and sampling commands of the live display.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

#include <array>

#include "DaqObjects/CommonDaq.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AboutUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/ScopeVControl.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "platform/Canvas.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

struct TRateEntry {
    int32_t Rate;
    const char* AsRate;
    const char* AsInterval;
};
constexpr std::array<TRateEntry, 16> kLiveRates{{{1000, "1 k", "1 m"},          {2000, "2 k", "0.5 m"},
                                                 {5000, "5 k", "0.2 m"},        {10000, "10 k", "0.1 m"},
                                                 {20000, "20 k", "50 u"},       {50000, "50 k", "20 u"},
                                                 {80000, "80 k", "12.5 u"},     {100000, "100 k", "10 u"},
                                                 {200000, "200 k", "5 u"},      {400000, "400 k", "2.5 u"},
                                                 {500000, "500 k", "2 u"},      {800000, "800 k", "1.25 u"},
                                                 {1000000, "1 M", "1 u"},       {2000000, "2 M", "500 n"},
                                                 {5000000, "5 M", "200 n"},     {10000000, "10 M", "100 n"}}};

TScopeGraph* ActiveScope(TDisplayFrame* f)
{
    return f ? dynamic_cast<TScopeGraph*>(f->ActiveGraph) : nullptr;
}

} // namespace

int32_t TMainForm::ApplyLiveSampleRate(int32_t rate)
{
    try {
        rate = std::max(rate, 10);
        if (!Daq) return 1000;
        std::array<uint8_t, 65> used{};
        int32_t n = 0;
        for (int32_t i = 0; i < Daq->ChannelCount; ++i) {
            if (i >= int32_t(used.size())) throw ERangeError("Range check error");
            const uint8_t u = i < Data->Channels.Count() ? Data->Channels[i]->Used : 0;
            used[size_t(i)] = u;
            n += u ? 1 : 0;
        }
        if (n == 0) {
            n = 1;
            used[0] = 1;
        }
        return Daq->SetSR(rate, n, used);
    } catch (...) {
        return 1000;
    }
}

void TMainForm::SamplingTypeComboBoxChange()
{
    const int type = SamplingTypeComboBox->currentIndex();
    SampleRateLabel->setText(type == 0 ? QStringLiteral("Sample rate") : type == 1 ? QStringLiteral("Sample time")
                                                                                    : QStringLiteral("Time base"));
    LiveSampleRateComboBox->blockSignals(true);
    LiveSampleRateComboBox->clear();
    LiveSampleRateComboBox->addItem(QStringLiteral("Custom"));
    LiveSampleRateComboBox->setCurrentIndex(0);
    const int32_t highest = ApplyLiveSampleRate(100000000);
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame);
    const int32_t sweep = frame ? frame->SampleCount : LiveBlockSize;
    for (const TRateEntry& e : kLiveRates) {
        if (e.Rate > highest) continue;
        std::string text = type == 0 ? e.AsRate : type == 1 ? e.AsInterval
                                                            : FloatToStrF(double(sweep) * 100.0 / e.Rate,
                                                                          TFloatFormat::ffGeneral, 3, 0);
        LiveSampleRateComboBox->addItem(QString::fromStdString(text), e.Rate);
        if (e.Rate == Data->SampleRate) LiveSampleRateComboBox->setCurrentIndex(LiveSampleRateComboBox->count() - 1);
    }
    LiveSampleRateComboBox->blockSignals(false);
    PreviewTimeComboBox->blockSignals(true);
    PreviewTimeComboBox->clear();
    for (int i = 0; i < LiveTraceSizeComboBox->count(); ++i) {
        const int32_t n = StrToIntDef(Trim(LiveTraceSizeComboBox->itemText(i).toStdString()), 0);
        const double ms = Data->SampleRate > 0 ? double(n) / Data->SampleRate * 1000.0 : 0.0;
        PreviewTimeComboBox->addItem(QString::fromStdString(FloatToStrF(ms, TFloatFormat::ffGeneral, 5, 0)));
        if (n == LiveBlockSize) PreviewTimeComboBox->setCurrentIndex(i);
    }
    PreviewTimeComboBox->blockSignals(false);
}

void TMainForm::UpdateTimeAxis()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (!g) return;
    if (MainMode_ != 10) {
        g->XAxis->Span = Data->SampleRate > 0 ? double(LiveBlockSize) * 1000.0 / Data->SampleRate : 0.0;
        g->TrigPosLine->Position = 50.0f;
    } else {
        double span = double(Data->MaxPreTrigTime()) + Data->MaxPostTrigTime();
        if (span <= 0) span = 1000.0;
        g->XAxis->Span = span;
        g->TrigPosLine->Position = float(Data->MaxPreTrigTime() / span * 100.0);
    }
    g->ChangeTimeScale(g);
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame)) f->SampleCount = LiveBlockSize;
    if (SamplingTypeComboBox->currentIndex() == 2) SamplingTypeComboBoxChange();
}

void TMainForm::UpdateChannelPanels(TScopeGraph* graph)
{
    const int n = std::min(Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ChannelSetupPanels[size_t(i)];
        const bool active = graph && graph->SelectedChannel >= 1 && graph->SelectedChannel <= graph->ChannelCount() &&
                            graph->Channels[size_t(graph->SelectedChannel - 1)] == Data->UsedChannels[i];
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, active ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::Button));
        p->setPalette(pal);
    }
    ShowChannelDivisions();
}

void TMainForm::ShowChannelDivisions()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    const int n = std::min(Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = Data->UsedChannels[i];
        QLabel* label = ChannelSetupPanels[size_t(i)]->Label;
        int k = 0;
        if (g)
            for (int j = 0; j < std::min(g->ChannelCount(), TScopeGraph::kChannels); ++j)
                if (g->Channels[size_t(j)] == ch) k = j + 1;
        label->setVisible(k > 0);
        if (k > 0)
            label->setText(QString::fromStdString(FloatToStrF(g->PerDiv[k], TFloatFormat::ffGeneral, 4, 0) + " " +
                                                  ch->Unit + "/div"));
    }
}

void TMainForm::ArrangeCursorPanels()
{
    TVisualControl* g1 = nullptr;
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame)) g1 = f->Graph(1);
    const int n = g1 ? std::min(g1->ChannelCount(), 64) : 0;
    for (int i = 0; i < 64; ++i) {
        TChannelCursorPanel* p = ChannelCursorPanels[size_t(i)];
        p->setVisible(i < n);
        if (i < n) p->move(0, 40 * i);
    }
    ScopeCursorContent->resize(std::max(ScopeCursorScrollBox->viewport()->width(), ChannelCursorPanels[0]->width()),
                               std::max(1, 40 * n));
}

void TMainForm::ShowSamplingInfo()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (!g || g->ScreenKind == 3) return;
    const double t = std::fabs(g->C2Line->Position - g->C1Line->Position) / 100000.0 * g->XAxis->Span;
    std::string dt;
    if (t > 1000)
        dt = FloatToStrF(t / 1000, TFloatFormat::ffGeneral, 4, 0) + " s";
    else if (t >= 1)
        dt = FloatToStrF(t, TFloatFormat::ffGeneral, 3, 0) + " ms";
    else
        dt = FloatToStrF(t * 1000, TFloatFormat::ffGeneral, 3, 0) + " us";
    SDeltaTLabel->setText(QString::fromStdString(dt));
    SDeltaFLabel->setText(QString::fromStdString(
        t >= 0.000001 ? FloatToStrF(1000 / t, TFloatFormat::ffGeneral, 4, 0) + " Hz" : std::string("- Hz")));
}

void TMainForm::ShowZoomFactor()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (!g) return;
    ScopeZoomEdit->setText(QString::number(g->Zoom) + " x");
    ScopeZoomEdit->setStyleSheet(g->Zoom != 1 ? QStringLiteral("background: red; color: black;")
                                              : QStringLiteral("color: silver;"));
    if (!IsTickRunning() && !ZoomGuard) g->Paint();
}

void TMainForm::RefreshReviewState()
{
    Data->ClearChannels();
    kv::GlobalCalcArray->Reset();
    if (CurrentFrame) CurrentFrame->DrawData();
    ShowButton(ExportToolButton, false);
    ShowButton(PrintToolButton, false);
}

void TMainForm::RestartTest()
{
    ControllerThread->StopTest();
    ControllerThread->StartTest();
}

void TMainForm::ClipToolButtonClick()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    if (MainPageName() != "Display" || !g) return;
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        TCanvas c(&picture);
        c.FontName = "Arial";
        g->PaintTo(c, {0, 0, 800, 600}, 'e');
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
    form.MarlowinVersionLabel->setVisible(SiblingMode);
    form.exec();
}

} // namespace kv
