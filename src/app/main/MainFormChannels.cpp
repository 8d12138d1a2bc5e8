// Channel, scaling and sampling commands of the live display: the channel
// popups of the setup screen, the range list and scale of the display
// channels, the live rate and sweep, averaging and review, zoom, the cursor
// read-out, the clipboard picture, the restart and the About box.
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

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "app/commands/SamplingRules.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/AboutUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/DataGraphPanels.h"
#include "graphs/ScopeVControl.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/Canvas.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

TScopeGraph* ActiveScope(TDisplayFrame* f)
{
    return f ? dynamic_cast<TScopeGraph*>(f->ActiveGraph) : nullptr;
}

// The active scope graph's active channel (1-based), 0 when none.
int32_t ActiveChannel(TScopeGraph* g)
{
    return g && g->SelectedChannel >= 1 && g->SelectedChannel <= std::min(g->ChannelCount(), TScopeGraph::kChannels)
               ? g->SelectedChannel
               : 0;
}

void SetEditColor(QComboBox* box, const QColor& c)
{
    if (QLineEdit* e = box->lineEdit()) {
        QPalette p = e->palette();
        p.setColor(QPalette::Text, c);
        e->setPalette(p);
    }
}

} // namespace

// ---- the controls ---------------------------------------------------------------

void TMainForm::BuildMeasureControls()
{
    // Step buttons beside the sampling lists.
    auto* pv = static_cast<QVBoxLayout*>(PreviewTimePanel->layout());
    SampleRateScopeButton = new THScopeButton(PreviewTimePanel);
    SampleRateScopeButton->setObjectName(QStringLiteral("SampleRateScopeButton"));
    SamplesScopeButton = new THScopeButton(PreviewTimePanel);
    SamplesScopeButton->setObjectName(QStringLiteral("SamplesScopeButton"));
    HScopeButton1 = new THScopeButton(PreviewTimePanel);
    HScopeButton1->setObjectName(QStringLiteral("HScopeButton1"));
    for (QWidget* b : {static_cast<QWidget*>(SampleRateScopeButton), static_cast<QWidget*>(SamplesScopeButton),
                       static_cast<QWidget*>(HScopeButton1)})
        b->setFixedSize(b->size());   // the buttons are drawn at their designed size
    // Under the rate list its button; under the sweep and time lists theirs.
    auto* rateSteps = new QHBoxLayout();
    rateSteps->addWidget(SampleRateScopeButton);
    rateSteps->addStretch(1);
    pv->insertLayout(2, rateSteps);
    auto* sweepSteps = new QHBoxLayout();
    sweepSteps->addWidget(SamplesScopeButton);
    sweepSteps->addStretch(1);
    sweepSteps->addWidget(HScopeButton1);
    pv->insertLayout(5, sweepSteps);
    SampleRateScopeButton->OnLeftMouseDown = [this](QWidget*) { SampleRateScopeButtonMouseDown(-1); };
    SampleRateScopeButton->OnRightMouseDown = [this](QWidget*) { SampleRateScopeButtonMouseDown(+1); };
    SamplesScopeButton->OnLeftMouseDown = [this](QWidget*) { SamplesScopeButtonMouseDown(-1); };
    SamplesScopeButton->OnRightMouseDown = [this](QWidget*) { SamplesScopeButtonMouseDown(+1); };
    HScopeButton1->OnLeftMouseDown = [this](QWidget*) { HScopeButton1MouseDown(-1); };
    HScopeButton1->OnRightMouseDown = [this](QWidget*) { HScopeButton1MouseDown(+1); };
    connect(LiveSampleRateComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.LiveSampleRateComboBoxChange", [&] { LiveSampleRateComboBoxChange(); }); });
    connect(LiveTraceSizeComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { LiveTraceSizeComboBoxChange(); }); });
    // Typed values only: the window's own writes into the box change nothing.
    connect(LiveTraceSizeComboBox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { LiveTraceSizeComboBoxChange(); }); });
    connect(PreviewTimeComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.PreviewTimeComboBoxChange", [&] { PreviewTimeComboBoxChange(); }); });

    // Averaging and the review of its history.
    AveragePanel = new QFrame(PreviewTimePanel);
    AveragePanel->setObjectName(QStringLiteral("AveragePanel"));
    auto* av = new QGridLayout(AveragePanel);
    av->setContentsMargins(0, 0, 0, 0);
    av->addWidget(new QLabel(QStringLiteral("Averaging"), AveragePanel), 0, 0);
    AverageComboBox = new QComboBox(AveragePanel);
    AverageComboBox->setObjectName(QStringLiteral("AverageComboBox"));
    AverageComboBox->addItems({QStringLiteral("None"), QStringLiteral("Linear"), QStringLiteral("Moving"),
                               QStringLiteral("Exponent")});
    av->addWidget(AverageComboBox, 0, 1);
    SAveResetButton = new QPushButton(QStringLiteral("Reset"), AveragePanel);
    av->addWidget(SAveResetButton, 1, 0);
    // The spin box of the blocks is the window's own.
    BlocksSpinEdit->parentWidget()->layout()->removeWidget(BlocksSpinEdit);
    BlocksSpinEdit->setParent(AveragePanel);
    av->addWidget(BlocksSpinEdit, 1, 1);
    MaxAveCountLabel = new QLabel(AveragePanel);
    MaxAveCountLabel->setObjectName(QStringLiteral("MaxAveCountLabel"));
    av->addWidget(MaxAveCountLabel, 2, 0, 1, 2);
    ReviewPanel = new QFrame(AveragePanel);
    ReviewPanel->setObjectName(QStringLiteral("ReviewPanel"));
    auto* rh = new QHBoxLayout(ReviewPanel);
    rh->setContentsMargins(0, 0, 0, 0);
    ReviewButton = new QToolButton(ReviewPanel);
    ReviewButton->setText(QStringLiteral("Review"));
    ReviewButton->setCheckable(true);
    ReviewScrollBar = new QScrollBar(Qt::Horizontal, ReviewPanel);
    ReviewScrollBar->setEnabled(false);
    rh->addWidget(ReviewButton);
    rh->addWidget(ReviewScrollBar, 1);
    ReviewPanel->hide();
    av->addWidget(ReviewPanel, 3, 0, 1, 2);
    pv->addWidget(AveragePanel);
    connect(AverageComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.AverageComboBoxChange", [&] { AverageComboBoxChange(); }); });
    connect(SAveResetButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.SAveResetButtonClick", [&] { SAveResetButtonClick(); }); });
    // The user's edit only: the window's own settings of its range and
    // value are no change of the count.
    connect(BlocksSpinEdit, &QSpinBox::editingFinished, this,
            [this] { Guarded("MainForm.BlocksSpinEditChange", [&] { BlocksSpinEditChange(); }); });
    connect(ReviewButton, &QToolButton::clicked, this,
            [this] { Guarded("MainForm.ReviewButtonClick", [&] { ReviewButtonClick(); }); });
    connect(ReviewScrollBar, &QScrollBar::valueChanged, this,
            [this] { Guarded("MainForm.ReviewScrollBarChange", [&] { ReviewScrollBarChange(); }); });

    // Zoom of the analyse display.
    ZoomScopeButton = new THScopeButton(TimeZoomPanel);
    ZoomScopeButton->setObjectName(QStringLiteral("ZoomScopeButton"));
    ZoomScopeButton->setFixedSize(ZoomScopeButton->size());
    TimeZoomPanel->layout()->addWidget(ZoomScopeButton);
    ZoomScopeButton->OnLeftMouseDown = [this](QWidget*) { ZoomScopeButtonLeftMouseDown(); };
    ZoomScopeButton->OnRightMouseDown = [this](QWidget*) { ZoomScopeButtonRightMouseDown(); };

    // The active channel's scale and offset.
    ChanelScalePanel->setFixedHeight(100);   // room for the two upright step buttons
    auto* sg = new QGridLayout(ChanelScalePanel);
    sg->setContentsMargins(1, 1, 1, 1);
    sg->setSpacing(1);
    ScopeScaleButton = new TVScopeButton(ChanelScalePanel);
    ScopeScaleButton->setObjectName(QStringLiteral("ScopeScaleButton"));
    VScopeButton1 = new TVScopeButton(ChanelScalePanel);
    VScopeButton1->setObjectName(QStringLiteral("VScopeButton1"));
    ScopeScaleButton->setFixedSize(ScopeScaleButton->size());
    VScopeButton1->setFixedSize(VScopeButton1->size());
    Button2 = new QPushButton(QStringLiteral("Zero"), ChanelScalePanel);
    ScaleSetZeroButton = new QPushButton(QStringLiteral("Set AC"), ChanelScalePanel);
    ScaleSetZeroButton->hide();
    SRealYScalingCheckBox = new QCheckBox(QStringLiteral("Show y scale values"), ChanelScalePanel);
    SRealYScalingCheckBox->setChecked(true);
    sg->addWidget(ScopeScaleButton, 0, 0, 2, 1);
    sg->addWidget(VScopeButton1, 0, 1, 2, 1);
    sg->addWidget(Button2, 0, 2);
    sg->addWidget(ScaleSetZeroButton, 1, 2);
    sg->addWidget(SRealYScalingCheckBox, 2, 0, 1, 3);
    // Nothing may leave a Qt event: a range the grid cannot divide is reported.
    ScopeScaleButton->OnTopMouseDown = [this](QWidget*) {
        Guarded("MainForm.ScopeScaleButtonTopMouseDown", [&] { ScaleActiveChannel(0.38); });
    };
    ScopeScaleButton->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.ScopeScaleButtonBottomMouseDown", [&] { ScaleActiveChannel(1.1); });
    };
    VScopeButton1->OnTopMouseDown = [this](QWidget*) {
        Guarded("MainForm.VScopeButton1TopMouseDown", [&] { ShiftActiveChannel(0.1); });
    };
    VScopeButton1->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.VScopeButton1BottomMouseDown", [&] { ShiftActiveChannel(-0.1); });
    };
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded("MainForm.Button2Click", [&] { Button2Click(); }); });
    connect(ScaleSetZeroButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.ScaleSetZeroButtonClick", [&] { ScaleSetZeroButtonClick(); }); });
    connect(SRealYScalingCheckBox, &QCheckBox::clicked, this,
            [this] { Guarded("MainForm.SRealYScalingCheckBoxClick", [&] { SRealYScalingCheckBoxClick(); }); });

    // The card frames' channel menu and the row number's copy and paste.
    connect(SelectAllChMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { SelectAllChMenuItemClick(0); }); });
    connect(DeselectAllChMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { SelectAllChMenuItemClick(1); }); });
    CopyChannelSetupPopupMenu = new QMenu(this);
    CopyChannelSetupPopupMenu->setObjectName(QStringLiteral("CopyChannelSetupPopupMenu"));
    CopyChannelSetupMenuItem = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Copy"));
    PasteChannelSetupMenuItem = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Paste"));
    CopyChannelSetupPopupMenu->addSeparator();
    ZeroallAUTOchannels1 = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Zero all AUTO channels"));
    ResetallAUTOchannels1 = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Reset all AUTO channels"));
    connect(CopyChannelSetupMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.CopyChannelSetupMenuItemClick", [&] { CopyChannelSetupMenuItemClick(); }); });
    connect(PasteChannelSetupMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.PasteChannelSetupMenuItemClick", [&] { PasteChannelSetupMenuItemClick(); }); });
    connect(ZeroallAUTOchannels1, &QAction::triggered, this,
            [this] { Guarded("MainForm.ZeroallAUTOchannels1Click", [&] { ZeroallAUTOchannels1Click(); }); });
    connect(ResetallAUTOchannels1, &QAction::triggered, this,
            [this] { Guarded("MainForm.ResetallAUTOchannels1Click", [&] { ResetallAUTOchannels1Click(); }); });

    // The storing settings of the setup screen.
    connect(FileNameButton, &QPushButton::clicked, this, [this] { FileNameButtonClick(); });
    connect(FileNameEdit, &QLineEdit::textChanged, this, [this] { FileNameEditChange(); });

    BuildMathControls();
}

// The display channels' panels (built with the window's program-wide objects).
void TMainForm::BindChannelPanels()
{
    if (!RowEvents)
        RowEvents = new TEventHook(this);
    auto* hook = static_cast<TEventHook*>(RowEvents);
    for (TChannelSetupPanel* p : ChannelSetupPanels) {
        if (!p)
            continue;
        connect(p->RangeCombo, &QComboBox::activated, this, [this, p] {
            Guarded("MainForm.ChannelRangeChange", [&] { ChannelRangeChange(p->RangeCombo->property("Tag").toInt()); });
        });
        hook->Watch(p->NumberPanel, QEvent::MouseButtonPress, [this, p](QEvent*) {
            SetOnOffClick(p->RangeCombo->property("Tag").toInt());
            return true;
        });
        for (QObject* name : {static_cast<QObject*>(p->Header), static_cast<QObject*>(p->Label)})
            hook->Watch(name, QEvent::MouseButtonPress, [this, p](QEvent*) {
                Guarded("MainForm.ChannelPanelClick", [&] { ChannelPanelClick(p->RangeCombo->property("Tag").toInt()); });
                return true;
            });
    }
    hook->Watch(ChannelsScrollBox, QEvent::Resize, [this](QEvent*) {
        FitChannelSetupPanels();
        return false;
    });
}

// ---- channel popups --------------------------------------------------------------

void TMainForm::SelectAllChMenuItemClick(int32_t tag)
{
    if (!PopupCardFrame || !PopupCardFrame->Group)
        return;
    TChannelGroup* g = PopupCardFrame->Group;
    int32_t first = 0;
    for (int32_t i = 0; i < Data->Groups.Count() && Data->Groups[i] != g; ++i)
        first += Data->Groups[i]->Count();
    for (int32_t i = 0; i < g->Count(); ++i) {
        (*g)[i]->Used = tag == 0 ? 1 : 0;
        if (!SiblingMode) SetupFrameSetDisplayLine(first + i + 1);
    }
    if (SiblingMode) SiblingChannelsUsed(first, g->Count(), tag == 0);
    Data->UpdateUsedChannels(false);
    PopupCardFrame->SetActiveChannels();
}

void TMainForm::ChannelLabelContextPopup(int32_t tag)
{
    PasteChannelSetupMenuItem->setEnabled(CopiedChannel != nullptr);
    MenuChannelIndex = tag;
}

void TMainForm::ChannelLabelMouseUp(int32_t tag, const QPoint& globalPos)
{
    if (!SetupEditable && DaqType != kDaqNetwork)
        ShowSetupLockedMessage();
    ChannelLabelContextPopup(tag);
    CopyChannelSetupPopupMenu->popup(globalPos);
}

void TMainForm::CopyChannelSetupMenuItemClick()
{
    CopiedChannel = LiveScopeData->Channels.GetChannel(MenuChannelIndex);
}

void TMainForm::PasteChannelSetupMenuItemClick()
{
    CopyChannelSetup(LiveScopeData->Channels.GetChannel(MenuChannelIndex));
    SetupFrameSetDisplayLine(MenuChannelIndex + 1);
}

void TMainForm::CopyChannelSetup(TChannelData* target)
{
    if (!CopiedChannel || !target)
        return;
    kv::CopyChannelSetup(*CopiedChannel, *target, [this](TVoskModule& m) {
        std::lock_guard<std::mutex> lock(*ModuleLock);
        Modules->CurrentModule = &m;
        Modules->SendModuleSettings(0, true);
    });
}

void TMainForm::ZeroallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, false))
        SetupFrameSetDisplayLine(i + 1);
}

void TMainForm::ResetallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, true))
        SetupFrameSetDisplayLine(i + 1);
}

// ---- display channels and the active channel's scale -------------------------------

void TMainForm::ChannelRangeChange(int32_t tag)
{
    if (MainMode_ == 10 || tag < 0 || tag >= Data->UsedChannels.Count())
        return;
    TChannelData* ch = Data->UsedChannels[tag];
    QComboBox* box = ChannelSetupPanels[size_t(std::min(tag, 63))]->RangeCombo;
    const int32_t index = box->currentIndex();
    TVoskModule* m = ch->GetModule();
    if (!m || m->ModuleType < 0) {
        ControllerThread->StopTest();
        ApplyChannelRange(*ch, Daq, index, nullptr);
        ControllerThread->StartTest();
    } else {
        ApplyChannelRange(*ch, Daq, index, [this](TVoskModule& mod) {
            Modules->CurrentModule = &mod;
            Modules->SendModuleSettings(0, true);
        });
        TComboTarget t(box);
        std::string unit;
        box->blockSignals(true);
        m->SetRangeCombo(t, unit);
        box->blockSignals(false);
    }
    if (TScopeGraph* g = ActiveScope(CurrentFrame)) {
        for (int32_t k = 1; k <= std::min(g->ChannelCount(), TScopeGraph::kChannels); ++k) {
            if (g->Channels[size_t(k - 1)] != ch)
                continue;
            g->SelectedChannel = k;
            double u = ch->GetRangeLimit(0), l = ch->GetRangeLimit(1);
            CalcGridStep(10, u, l);
            g->PerDiv[k] = float((u - l) / 10.0);
            g->SetChannelRange(k);
        }
    }
    SetActiveDisplay(CurrentFrame ? CurrentFrame->ActiveGraph : nullptr);
    UpdateChannelPanels(ActiveScope(CurrentFrame));
    ShowChannelDivisions();
}

void TMainForm::SetOnOffClick(int32_t tag)
{
    Guarded("MainForm.SetOnOffClick", [&] {
        TVisualControl* g = CurrentFrame ? CurrentFrame->ActiveGraph : nullptr;
        if (!g || tag < 0 || tag >= Data->UsedChannels.Count())
            return;
        TChannelData* ch = Data->UsedChannels[tag];
        if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
            const bool shown = std::find(g->Channels.begin(), g->Channels.end(), ch) != g->Channels.end();
            if (shown)
                g->RemoveChannel(ch);
            else
                g->AddChannel(ch);
            scope->SelectedChannel = scope->ChannelCount();
            SetActiveDisplay(g);
            UpdateChannelPanels(scope);
        } else if (g == Overview.get()) {
            Overview->Channels.clear();
            Overview->AddChannel(ch);
            Overview->SetupChannel(0);
            ChannelPanelClick(tag);
        }
    });
}

void TMainForm::ChannelPanelClick(int32_t tag)
{
    TVisualControl* g = CurrentFrame ? CurrentFrame->ActiveGraph : nullptr;
    if (tag < 0 || tag >= Data->UsedChannels.Count())
        return;
    TChannelData* ch = Data->UsedChannels[tag];
    if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
        const auto it = std::find(g->Channels.begin(), g->Channels.end(), ch);
        if (it != g->Channels.end())
            scope->SelectedChannel = int32_t(it - g->Channels.begin()) + 1;
        UpdateChannelPanels(scope);
    } else if (g && g == Overview.get()) {
        for (int32_t i = 0; i < std::min(Data->UsedChannels.Count(), 64); ++i) {
            TChannelSetupPanel* p = ChannelSetupPanels[size_t(i)];
            const bool mine = !Overview->Channels.empty() && Overview->Channels[0] == Data->UsedChannels[i];
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, mine ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
            p->setPalette(pal);
            p->NumberPanel->setFrameShadow(mine ? QFrame::Sunken : QFrame::Raised);
        }
    }
}

void TMainForm::ScaleActiveChannel(double factor)
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    double upper = g->YAxis->Max[k] * factor, lower = g->YAxis->Min[k] * factor;
    CalcGridStep(10, upper, lower);   // outward to 10 divisions
    g->PerDiv[k] = float((upper - lower) / 10.0);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!IsTickRunning())
        g->Paint();
}

void TMainForm::ShiftActiveChannel(double delta)
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    g->ZeroPos[k] = float(g->ZeroPos[k] + delta);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!IsTickRunning())
        g->Paint();
}

void TMainForm::Button2Click()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    g->ZeroPos[k] = 0.0f;
    g->SetChannelRange(k);
    ShowChannelDivisions();
}

void TMainForm::ScaleSetZeroButtonClick()
{
    TScopeGraph* g = ActiveScope(CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    TChannelData* ch = g->Channels[size_t(k - 1)];
    const int32_t n = std::max(Data->BlockSize, int32_t(1));
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ch->GetRawWord(ch->RingIndex(-i));
    ch->RawMean = float(sum / n);
    ch->Offset = ch->ValueToRaw(ch->RawToValue(ch->RawMean));
    if (!IsTickRunning())
        g->Paint();
}

void TMainForm::SRealYScalingCheckBoxClick()
{
    // The scope graph keeps no flag of its own for the scale values; the
    // check box only repaints.
    if (TScopeGraph* g = ActiveScope(CurrentFrame); g && !IsTickRunning())
        g->Paint();
}

void TMainForm::UpdateChannelPanels(TScopeGraph* graph)
{
    const int n = std::min(Data->UsedChannels.Count(), 64);
    const int32_t k = ActiveChannel(graph);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ChannelSetupPanels[size_t(i)];
        const bool active = k && graph->Channels[size_t(k - 1)] == Data->UsedChannels[i];
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, active ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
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
        TChannelSetupPanel* panel = ChannelSetupPanels[size_t(i)];
        QLabel* label = panel->Label;
        int k = 0;
        if (g)
            for (int j = 0; j < std::min(g->ChannelCount(), TScopeGraph::kChannels); ++j)
                if (g->Channels[size_t(j)] == ch)
                    k = j + 1;
        label->setVisible(k > 0);
        if (k > 0)
            panel->SetDivisionText(QString::fromStdString(FloatToStrF(g->PerDiv[k], TFloatFormat::ffGeneral, 4, 0) +
                                                          " " + ch->Unit + "/div"));
    }
}

void TMainForm::ArrangeCursorPanels()
{
    TVisualControl* g1 = nullptr;
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame))
        g1 = f->Graph(1);
    const int n = g1 ? std::min(g1->ChannelCount(), 64) : 0;
    int rows = 0;
    for (int i = 0; i < 64; ++i) {
        TChannelCursorPanel* p = ChannelCursorPanels[size_t(i)];
        if (!p) return;   // before the panels exist
        p->setVisible(i < n);
        if (i < n) rows += p->height();
    }
    // As high as the panels, at most what the column leaves below the
    // cursor interval and the two panels under it.
    const int room = ScopeCursorPanel->height() - ScopeCursorTPanel->sizeHint().height() - Panel16->height() -
                     Panel32->height();
    const int frame = 2 * ScopeCursorScrollBox->frameWidth();
    ScopeCursorScrollBox->setFixedHeight(std::max(frame + 1, std::min(room, rows + frame)));
}

// ---- sampling ------------------------------------------------------------------------

int32_t TMainForm::ApplyLiveSampleRate(int32_t rate)
{
    try {
        return kv::ApplyLiveSampleRate(Daq, *Data, rate);
    } catch (...) {
        return 1000;   // the list then offers the slowest rates only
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
    const TTimeAxis t = MainMode_ != 10 ? LiveTimeAxis(LiveBlockSize, Data->SampleRate)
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
            return ZoomIn(z, g.GetShownSamples(g.Zoom * 2), g.ScreenKind == 2, g.C1Line->Position, g.C2Line->Position);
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
    if (g->ScreenKind == 3) {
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
    if (SiblingMode) form.MarlowinVersionLabel->setText(QString::fromStdString("uses Marlowin V" + SiblingVersionText()));
    form.MarlowinVersionLabel->setVisible(SiblingMode);
    form.exec();
}

} // namespace kv
