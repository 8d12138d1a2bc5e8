// Channel and scaling commands of the live display: the controls of the
// display page's side columns, the channel popups of the setup screen, the
// range list and scale of the display channels (the sampling commands are
// in MainFormSampling.cpp).
#include <QFileDialog>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormParts.h"
#include "graphs/DScopeFrame.h"
#include "graphs/TechGraph.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "modules/records/DaqModules.h"

namespace kv {
namespace {

// The active scope graph's active channel (1-based), 0 when none.
int32_t ActiveChannel(TScopeGraph* g)
{
    return g && g->SelectedChannel >= 1 && g->SelectedChannel <= std::min(g->ChannelCount(), TScopeGraph::kChannels)
               ? g->SelectedChannel
               : 0;
}

} // namespace

// ---- the controls ---------------------------------------------------------------

void TMainForm::BuildMeasureControls()
{
    // Step buttons beside the sampling lists.
    auto* pv = static_cast<QVBoxLayout*>(PreviewTimePanel->layout());
    SampleRateScopeButton = Named(new THScopeButton(PreviewTimePanel), "SampleRateScopeButton");
    SamplesScopeButton = Named(new THScopeButton(PreviewTimePanel), "SamplesScopeButton");
    HScopeButton1 = Named(new THScopeButton(PreviewTimePanel), "HScopeButton1");
    for (QWidget* b : {static_cast<QWidget*>(SampleRateScopeButton), static_cast<QWidget*>(SamplesScopeButton),
                       static_cast<QWidget*>(HScopeButton1)})
        b->setFixedSize(b->size());   // the buttons are drawn at the size they come with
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
    SampleRateScopeButton->OnLeftMouseDown = [this](QWidget*) { Commands->SampleRateScopeButtonMouseDown(-1); };
    SampleRateScopeButton->OnRightMouseDown = [this](QWidget*) { Commands->SampleRateScopeButtonMouseDown(+1); };
    SamplesScopeButton->OnLeftMouseDown = [this](QWidget*) { Commands->SamplesScopeButtonMouseDown(-1); };
    SamplesScopeButton->OnRightMouseDown = [this](QWidget*) { Commands->SamplesScopeButtonMouseDown(+1); };
    HScopeButton1->OnLeftMouseDown = [this](QWidget*) { Commands->HScopeButton1MouseDown(-1); };
    HScopeButton1->OnRightMouseDown = [this](QWidget*) { Commands->HScopeButton1MouseDown(+1); };
    connect(LiveSampleRateComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.LiveSampleRateComboBoxChange", [&] { Commands->LiveSampleRateComboBoxChange(); }); });
    connect(LiveTraceSizeComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { Commands->LiveTraceSizeComboBoxChange(); }); });
    // Typed values only: the window's own writes into the box change nothing.
    connect(LiveTraceSizeComboBox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { Commands->LiveTraceSizeComboBoxChange(); }); });
    connect(PreviewTimeComboBox, &QComboBox::activated, this,
            [this] { Guarded("MainForm.PreviewTimeComboBoxChange", [&] { Commands->PreviewTimeComboBoxChange(); }); });

    // Averaging and the review of its history.
    AveragePanel = Named(new QFrame(PreviewTimePanel), "AveragePanel");
    auto* av = BareLayout<QGridLayout>(AveragePanel);
    av->addWidget(new QLabel(QStringLiteral("Averaging"), AveragePanel), 0, 0);
    AverageComboBox = Named(new QComboBox(AveragePanel), "AverageComboBox");
    AverageComboBox->addItems({QStringLiteral("None"), QStringLiteral("Linear"), QStringLiteral("Moving"),
                               QStringLiteral("Exponent")});
    av->addWidget(AverageComboBox, 0, 1);
    SAveResetButton = new QPushButton(QStringLiteral("Reset"), AveragePanel);
    av->addWidget(SAveResetButton, 1, 0);
    BlocksSpinEdit->setParent(AveragePanel);
    av->addWidget(BlocksSpinEdit, 1, 1);
    MaxAveCountLabel = Named(new QLabel(AveragePanel), "MaxAveCountLabel");
    av->addWidget(MaxAveCountLabel, 2, 0, 1, 2);
    ReviewPanel = Named(new QFrame(AveragePanel), "ReviewPanel");
    auto* rh = BareLayout<QHBoxLayout>(ReviewPanel);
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
            [this] { Guarded("MainForm.AverageComboBoxChange", [&] { Commands->AverageComboBoxChange(); }); });
    connect(SAveResetButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.SAveResetButtonClick", [&] { Commands->SAveResetButtonClick(); }); });
    // The user's edit only: the window's own settings of its range and
    // value are no change of the count.
    connect(BlocksSpinEdit, &QSpinBox::editingFinished, this,
            [this] { Guarded("MainForm.BlocksSpinEditChange", [&] { Commands->BlocksSpinEditChange(); }); });
    connect(ReviewButton, &QToolButton::clicked, this,
            [this] { Guarded("MainForm.ReviewButtonClick", [&] { Commands->ReviewButtonClick(); }); });
    connect(ReviewScrollBar, &QScrollBar::valueChanged, this,
            [this] { Guarded("MainForm.ReviewScrollBarChange", [&] { Commands->ReviewScrollBarChange(); }); });

    // Zoom of the analyse display.
    ZoomScopeButton = Named(new THScopeButton(TimeZoomPanel), "ZoomScopeButton");
    ZoomScopeButton->setFixedSize(ZoomScopeButton->size());
    TimeZoomPanel->layout()->addWidget(ZoomScopeButton);
    ZoomScopeButton->OnLeftMouseDown = [this](QWidget*) { Commands->ZoomScopeButtonLeftMouseDown(); };
    ZoomScopeButton->OnRightMouseDown = [this](QWidget*) { Commands->ZoomScopeButtonRightMouseDown(); };

    // The active channel's scale and offset.
    ChanelScalePanel->setFixedHeight(100);   // room for the two upright step buttons
    auto* sg = new QGridLayout(ChanelScalePanel);
    sg->setContentsMargins(1, 1, 1, 1);
    sg->setSpacing(1);
    ScopeScaleButton = Named(new TVScopeButton(ChanelScalePanel), "ScopeScaleButton");
    VScopeButton1 = Named(new TVScopeButton(ChanelScalePanel), "VScopeButton1");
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
        Guarded("MainForm.ScopeScaleButtonTopMouseDown", [&] { Commands->ScaleActiveChannel(0.38); });
    };
    ScopeScaleButton->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.ScopeScaleButtonBottomMouseDown", [&] { Commands->ScaleActiveChannel(1.1); });
    };
    VScopeButton1->OnTopMouseDown = [this](QWidget*) {
        Guarded("MainForm.VScopeButton1TopMouseDown", [&] { Commands->ShiftActiveChannel(0.1); });
    };
    VScopeButton1->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.VScopeButton1BottomMouseDown", [&] { Commands->ShiftActiveChannel(-0.1); });
    };
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded("MainForm.Button2Click", [&] { Commands->Button2Click(); }); });
    connect(ScaleSetZeroButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.ScaleSetZeroButtonClick", [&] { Commands->ScaleSetZeroButtonClick(); }); });
    connect(SRealYScalingCheckBox, &QCheckBox::clicked, this,
            [this] { Guarded("MainForm.SRealYScalingCheckBoxClick", [&] { Commands->SRealYScalingCheckBoxClick(); }); });

    // The card frames' channel menu and the row number's copy and paste.
    connect(SelectAllChMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { Commands->SelectAllChMenuItemClick(0); }); });
    connect(DeselectAllChMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { Commands->SelectAllChMenuItemClick(1); }); });
    CopyChannelSetupPopupMenu = Named(new QMenu(this), "CopyChannelSetupPopupMenu");
    CopyChannelSetupMenuItem = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Copy"));
    PasteChannelSetupMenuItem = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Paste"));
    CopyChannelSetupPopupMenu->addSeparator();
    ZeroallAUTOchannels1 = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Zero all AUTO channels"));
    ResetallAUTOchannels1 = CopyChannelSetupPopupMenu->addAction(QStringLiteral("Reset all AUTO channels"));
    connect(CopyChannelSetupMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.CopyChannelSetupMenuItemClick", [&] { Commands->CopyChannelSetupMenuItemClick(); }); });
    connect(PasteChannelSetupMenuItem, &QAction::triggered, this,
            [this] { Guarded("MainForm.PasteChannelSetupMenuItemClick", [&] { Commands->PasteChannelSetupMenuItemClick(); }); });
    connect(ZeroallAUTOchannels1, &QAction::triggered, this,
            [this] { Guarded("MainForm.ZeroallAUTOchannels1Click", [&] { Commands->ZeroallAUTOchannels1Click(); }); });
    connect(ResetallAUTOchannels1, &QAction::triggered, this,
            [this] { Guarded("MainForm.ResetallAUTOchannels1Click", [&] { Commands->ResetallAUTOchannels1Click(); }); });

    Math->BuildControls(MeasureNotebook->findChild<QWidget*>(QStringLiteral("Measure"), Qt::FindDirectChildrenOnly),
                        BackPanel, HelpPopupMenu, About1, VoskPanel);

    // The window's save-file dialog; tests replace it.
    SaveFileDialog = [this](const std::string& caption, const std::string& filter, const std::string& start,
                            const std::string& ext) {
        QFileDialog d(this, QString::fromStdString(caption), QString::fromStdString(start), QString::fromStdString(filter));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QString::fromStdString(ext));
        d.selectFile(QString::fromStdString(start));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front().toStdString()
                                                                            : std::string();
    };
}

void TMainForm::InitMeasureCommands()
{
    BindChannelPanels();
    SetupScreen->BuildChannelSetupForm(this);
    Math->Initiate();
    SetGraphWarningHandler([this](const std::string& t) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(t));
    });
    Math->ResetMathList();
    Math->ShowLogFileName();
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
            Guarded("MainForm.ChannelRangeChange", [&] { Commands->ChannelRangeChange(p->RangeCombo->property("Tag").toInt()); });
        });
        hook->Watch(p->NumberPanel, QEvent::MouseButtonPress, [this, p](QEvent*) {
            Commands->SetOnOffClick(p->RangeCombo->property("Tag").toInt());
            return true;
        });
        for (QObject* name : {static_cast<QObject*>(p->Header), static_cast<QObject*>(p->Label)})
            hook->Watch(name, QEvent::MouseButtonPress, [this, p](QEvent*) {
                Guarded("MainForm.ChannelPanelClick", [&] { Commands->ChannelPanelClick(p->RangeCombo->property("Tag").toInt()); });
                return true;
            });
    }
    hook->Watch(ChannelsScrollBox, QEvent::Resize, [this](QEvent*) {
        FitChannelSetupPanels();
        return false;
    });
}

// ---- channel popups --------------------------------------------------------------

void TMainFormCommands::SelectAllChMenuItemClick(int32_t tag)
{
    if (!f_.PopupCardFrame || !f_.PopupCardFrame->Group)
        return;
    TChannelGroup* g = f_.PopupCardFrame->Group;
    int32_t first = 0;
    for (int32_t i = 0; i < f_.Session.Data->Groups.Count() && f_.Session.Data->Groups[i] != g; ++i)
        first += f_.Session.Data->Groups[i]->Count();
    for (int32_t i = 0; i < g->Count(); ++i) {
        (*g)[i]->Used = tag == 0 ? 1 : 0;
        if (!f_.Session.SiblingMode) f_.SetupScreen->SetupFrameSetDisplayLine(first + i + 1);
    }
    if (f_.Session.SiblingMode) f_.Sibling->SiblingChannelsUsed(first, g->Count(), tag == 0);
    f_.Session.Data->UpdateUsedChannels(false);
    f_.PopupCardFrame->SetActiveChannels();
}

void TMainFormCommands::ChannelLabelContextPopup(int32_t tag)
{
    f_.PasteChannelSetupMenuItem->setEnabled(CopiedChannel != nullptr);
    MenuChannelIndex = tag;
}

void TMainFormCommands::ChannelLabelMouseUp(int32_t tag, const QPoint& globalPos)
{
    if (!f_.Session.SetupEditable && f_.DaqType != kDaqNetwork)
        f_.SetupScreen->ShowSetupLockedMessage();
    ChannelLabelContextPopup(tag);
    f_.CopyChannelSetupPopupMenu->popup(globalPos);
}

void TMainFormCommands::CopyChannelSetupMenuItemClick()
{
    CopiedChannel = LiveScopeData->Channels.GetChannel(MenuChannelIndex);
}

void TMainFormCommands::PasteChannelSetupMenuItemClick()
{
    CopyChannelSetup(LiveScopeData->Channels.GetChannel(MenuChannelIndex));
    f_.SetupScreen->SetupFrameSetDisplayLine(MenuChannelIndex + 1);
}

void TMainFormCommands::CopyChannelSetup(TChannelData* target)
{
    if (!CopiedChannel || !target)
        return;
    kv::CopyChannelSetup(*CopiedChannel, *target, [this](TVoskModule& m) {
        std::lock_guard<std::mutex> lock(*ModuleLock);
        f_.Modules->CurrentModule = &m;
        f_.Modules->SendModuleSettings(0, true);
    });
}

void TMainFormCommands::ZeroallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, false))
        f_.SetupScreen->SetupFrameSetDisplayLine(i + 1);
}

void TMainFormCommands::ResetallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, true))
        f_.SetupScreen->SetupFrameSetDisplayLine(i + 1);
}

// ---- display channels and the active channel's scale -------------------------------

void TMainFormCommands::ChannelRangeChange(int32_t tag)
{
    if (f_.Session.MainMode == TMainMode::Analyse || tag < 0 || tag >= f_.Session.Data->UsedChannels.Count())
        return;
    TChannelData* ch = f_.Session.Data->UsedChannels[tag];
    QComboBox* box = f_.ChannelSetupPanels[size_t(std::min(tag, 63))]->RangeCombo;
    const int32_t index = box->currentIndex();
    TVoskModule* m = ch->GetModule();
    if (!m || m->ModuleType < 0) {
        f_.ControllerThread->StopTest();
        ApplyChannelRange(*ch, f_.Daq, index, nullptr);
        f_.ControllerThread->StartTest();
    } else {
        ApplyChannelRange(*ch, f_.Daq, index, [this](TVoskModule& mod) {
            f_.Modules->CurrentModule = &mod;
            f_.Modules->SendModuleSettings(0, true);
        });
        TComboTarget t(box);
        std::string unit;
        box->blockSignals(true);
        m->SetRangeCombo(t, unit);
        box->blockSignals(false);
    }
    if (TScopeGraph* g = ActiveScope(f_.CurrentFrame)) {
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
    f_.SetActiveDisplay(f_.CurrentFrame ? f_.CurrentFrame->ActiveGraph : nullptr);
    UpdateChannelPanels(ActiveScope(f_.CurrentFrame));
    ShowChannelDivisions();
}

void TMainFormCommands::SetOnOffClick(int32_t tag)
{
    Guarded("MainForm.SetOnOffClick", [&] {
        TVisualControl* g = f_.CurrentFrame ? f_.CurrentFrame->ActiveGraph : nullptr;
        if (!g || tag < 0 || tag >= f_.Session.Data->UsedChannels.Count())
            return;
        TChannelData* ch = f_.Session.Data->UsedChannels[tag];
        if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
            const bool shown = std::find(g->Channels.begin(), g->Channels.end(), ch) != g->Channels.end();
            if (shown)
                g->RemoveChannel(ch);
            else
                g->AddChannel(ch);
            scope->SelectedChannel = scope->ChannelCount();
            f_.SetActiveDisplay(g);
            UpdateChannelPanels(scope);
        } else if (g == f_.Overview.get()) {
            f_.Overview->Channels.clear();
            f_.Overview->AddChannel(ch);
            f_.Overview->SetupChannel(0);
            ChannelPanelClick(tag);
        }
    });
}

void TMainFormCommands::ChannelPanelClick(int32_t tag)
{
    TVisualControl* g = f_.CurrentFrame ? f_.CurrentFrame->ActiveGraph : nullptr;
    if (tag < 0 || tag >= f_.Session.Data->UsedChannels.Count())
        return;
    TChannelData* ch = f_.Session.Data->UsedChannels[tag];
    if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
        const auto it = std::find(g->Channels.begin(), g->Channels.end(), ch);
        if (it != g->Channels.end())
            scope->SelectedChannel = int32_t(it - g->Channels.begin()) + 1;
        UpdateChannelPanels(scope);
    } else if (g && g == f_.Overview.get()) {
        for (int32_t i = 0; i < std::min(f_.Session.Data->UsedChannels.Count(), 64); ++i) {
            TChannelSetupPanel* p = f_.ChannelSetupPanels[size_t(i)];
            const bool mine = !f_.Overview->Channels.empty() && f_.Overview->Channels[0] == f_.Session.Data->UsedChannels[i];
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, mine ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
            p->setPalette(pal);
            p->NumberPanel->setFrameShadow(mine ? QFrame::Sunken : QFrame::Raised);
        }
    }
}

void TMainFormCommands::ScaleActiveChannel(double factor)
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    double upper = g->YAxis->Max[k] * factor, lower = g->YAxis->Min[k] * factor;
    CalcGridStep(10, upper, lower);   // outward to 10 divisions
    g->PerDiv[k] = float((upper - lower) / 10.0);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!f_.IsTickRunning())
        g->Paint();
}

void TMainFormCommands::ShiftActiveChannel(double delta)
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    g->ZeroPos[k] = float(g->ZeroPos[k] + delta);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!f_.IsTickRunning())
        g->Paint();
}

void TMainFormCommands::Button2Click()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    g->ZeroPos[k] = 0.0f;
    g->SetChannelRange(k);
    ShowChannelDivisions();
}

void TMainFormCommands::ScaleSetZeroButtonClick()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    TChannelData* ch = g->Channels[size_t(k - 1)];
    const int32_t n = std::max(f_.Session.Data->BlockSize, int32_t(1));
    double sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ch->GetRawWord(ch->RingIndex(-i));
    ch->RawMean = float(sum / n);
    ch->Offset = ch->ValueToRaw(ch->RawToValue(ch->RawMean));
    if (!f_.IsTickRunning())
        g->Paint();
}

void TMainFormCommands::SRealYScalingCheckBoxClick()
{
    // The scope graph keeps no flag of its own for the scale values; the
    // check box only repaints.
    if (TScopeGraph* g = ActiveScope(f_.CurrentFrame); g && !f_.IsTickRunning())
        g->Paint();
}

void TMainFormCommands::UpdateChannelPanels(TScopeGraph* graph)
{
    const int n = std::min(f_.Session.Data->UsedChannels.Count(), 64);
    const int32_t k = ActiveChannel(graph);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = f_.ChannelSetupPanels[size_t(i)];
        const bool active = k && graph->Channels[size_t(k - 1)] == f_.Session.Data->UsedChannels[i];
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, active ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
        p->setPalette(pal);
    }
    ShowChannelDivisions();
}

void TMainFormCommands::ShowChannelDivisions()
{
    TScopeGraph* g = ActiveScope(f_.CurrentFrame);
    const int n = std::min(f_.Session.Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = f_.Session.Data->UsedChannels[i];
        TChannelSetupPanel* panel = f_.ChannelSetupPanels[size_t(i)];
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

void TMainFormCommands::ArrangeCursorPanels()
{
    TVisualControl* g1 = nullptr;
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(f_.CurrentFrame))
        g1 = f->Graph(1);
    const int n = g1 ? std::min(g1->ChannelCount(), 64) : 0;
    int rows = 0;
    for (int i = 0; i < 64; ++i) {
        TChannelCursorPanel* p = f_.ChannelCursorPanels[size_t(i)];
        if (!p) return;   // before the panels exist
        p->setVisible(i < n);
        if (i < n) rows += p->height();
    }
    // As high as the panels, at most what the column leaves below the
    // cursor interval and the two panels under it.
    const int room = f_.ScopeCursorPanel->height() - f_.ScopeCursorTPanel->sizeHint().height() - f_.Panel16->height() -
                     f_.Panel32->height();
    const int frame = 2 * f_.ScopeCursorScrollBox->frameWidth();
    f_.ScopeCursorScrollBox->setFixedHeight(std::max(frame + 1, std::min(room, rows + frame)));
}

} // namespace kv
