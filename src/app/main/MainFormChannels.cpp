// Channel and scaling commands of the live display: the controls of the
// display page's side columns, the channel popups of the setup screen, the
// range list and scale of the display channels (the sampling commands are
// in MainFormSampling.cpp).
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqType.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormCommands.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "graphs/DScopeFrame.h"
#include "graphs/OverviewControl.h"
#include "graphs/widgets/ScopeButton.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"

namespace kv {
namespace {

// The active scope graph's active channel (1-based), 0 when none.
int32_t ActiveChannel(TScopeGraph* g)
{
    // Limits the selection to the channels on the graph and to kChannels. The result indexes
    // PerDiv, ZeroPos and the axis limits directly, but Channels only after subtracting 1, so
    // callers must leave on 0 first.
    return g && g->SelectedChannel >= 1 && g->SelectedChannel <= std::min(g->ChannelCount(), TScopeGraph::kChannels)
               ? g->SelectedChannel
               : 0;
}

} // namespace

// ---- the controls ---------------------------------------------------------------

TMainFormCommands::TMainFormCommands(TMainSession& Session, TCommandsHost& Host)
    : session_(Session), host_(Host), events_(std::make_unique<TEventHook>(nullptr)),
      context_(std::make_unique<QObject>())
{
}

TMainFormCommands::~TMainFormCommands() = default;

// Leaves four entries in the panel's layout: label, rate row, label, size row. BuildControls
// inserts its button rows by position, so a new entry here also means changing the indices there.
void TMainFormCommands::BuildSamplingPanel(QWidget* column, QBoxLayout* layout)
{
    ui_.PreviewTimePanel = Named(new QFrame(column), "PreviewTimePanel");
    auto* pv = BareLayout<QVBoxLayout>(ui_.PreviewTimePanel);
    ui_.SampleRateLabel = new QLabel(QStringLiteral("Sample rate"), ui_.PreviewTimePanel);
    pv->addWidget(ui_.SampleRateLabel);
    auto* row = new QHBoxLayout();
    ui_.LiveSampleRateComboBox = Named(new QComboBox(ui_.PreviewTimePanel), "LiveSampleRateComboBox");
    ui_.SamplingTypeComboBox = Named(new QComboBox(ui_.PreviewTimePanel), "SamplingTypeComboBox");
    ui_.SamplingTypeComboBox->addItems({QStringLiteral("pts/sec"), QStringLiteral("sec/pt"), QStringLiteral("msec/div")});
    row->addWidget(ui_.LiveSampleRateComboBox, 1);
    row->addWidget(ui_.SamplingTypeComboBox);
    pv->addLayout(row);
    pv->addWidget(new QLabel(QStringLiteral("Samples / sweep time [ms]"), ui_.PreviewTimePanel));
    auto* row2 = new QHBoxLayout();
    ui_.LiveTraceSizeComboBox = Named(new QComboBox(ui_.PreviewTimePanel), "LiveTraceSizeComboBox");
    // BuildControls connects to this box's lineEdit(), which exists only in an editable combo box.
    ui_.LiveTraceSizeComboBox->setEditable(true);
    ui_.PreviewTimeComboBox = Named(new QComboBox(ui_.PreviewTimePanel), "PreviewTimeComboBox");
    for (const char* n : {" 500", " 1000", " 2000", " 3000", " 4000", " 5000", " 8000", " 10000", " 20000", " 30000",
                          " 40000", " 50000", " 80000", " 100000"}) {
        ui_.LiveTraceSizeComboBox->addItem(QString::fromLatin1(n));
        ui_.PreviewTimeComboBox->addItem(QString::fromLatin1(n));
    }
    row2->addWidget(ui_.LiveTraceSizeComboBox);
    row2->addWidget(ui_.PreviewTimeComboBox);
    pv->addLayout(row2);
    // activated comes only from a choice by the user, so setting the index from code does not run
    // the command.
    QObject::connect(ui_.SamplingTypeComboBox, &QComboBox::activated, context_.get(), [this] { Safe([&] { SamplingTypeComboBoxChange(); }); });
    layout->addWidget(ui_.PreviewTimePanel);
}

void TMainFormCommands::BuildZoomPanel(QWidget* column, QBoxLayout* layout)
{
    ui_.TimeZoomPanel = Named(new QFrame(column), "TimeZoomPanel");
    auto* zh = BareLayout<QHBoxLayout>(ui_.TimeZoomPanel);
    zh->addWidget(new QLabel(QStringLiteral("Zoom"), ui_.TimeZoomPanel));
    ui_.ScopeZoomEdit = new QLineEdit(QStringLiteral("1 x"), ui_.TimeZoomPanel);
    ui_.ScopeZoomEdit->setReadOnly(true);
    zh->addWidget(ui_.ScopeZoomEdit);
    ui_.TimeZoomPanel->hide();
    layout->addWidget(ui_.TimeZoomPanel);
}

void TMainFormCommands::BuildScalingColumn(QWidget* page, QBoxLayout* layout)
{
    ui_.ChannelRangesPanel = Named(new QFrame(page), "ChannelRangesPanel");
    auto* cv = BareLayout<QVBoxLayout>(ui_.ChannelRangesPanel);
    ui_.ChannelsScrollBox = Named(new QScrollArea(ui_.ChannelRangesPanel), "ChannelsScrollBox");
    ui_.ChannelsScrollContent = new QWidget();
    // A first size with room for 64 panels of 35, which is 2240 high. The scroll area does not
    // resize its content by default, so the content needs a size of its own; FitChannelSetupPanels
    // replaces this one later.
    ui_.ChannelsScrollContent->resize(170, 64 * 35);
    ui_.ChannelsScrollBox->setWidget(ui_.ChannelsScrollContent);
    cv->addWidget(ui_.ChannelsScrollBox, 1);
    ui_.ChanelScalePanel = Named(new QFrame(ui_.ChannelRangesPanel), "ChanelScalePanel");
    ui_.ChanelScalePanel->setFixedHeight(60);
    cv->addWidget(ui_.ChanelScalePanel);
    layout->addWidget(ui_.ChannelRangesPanel);
}

void TMainFormCommands::BuildCursorColumn(QWidget* page, QBoxLayout* layout)
{
    ui_.ScopeCursorPanel = Named(new QFrame(page), "ScopeCursorPanel");
    auto* scv = BareLayout<QVBoxLayout>(ui_.ScopeCursorPanel, 0);
    // The channels' cursor values on top, as high as they need up to the
    // room there is (ArrangeCursorPanels), the cursor interval below them.
    ui_.ScopeCursorScrollBox = Named(new QScrollArea(ui_.ScopeCursorPanel), "ScopeCursorScrollBox");
    // The content follows the width of the box, so the cursor rows need no horizontal scroll bar.
    ui_.ScopeCursorScrollBox->setWidgetResizable(true);
    ui_.ScopeCursorScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.ScopeCursorContent = Named(new QWidget(), "ScopeCursorContent");
    auto* cursorRows = BareLayout<QVBoxLayout>(ui_.ScopeCursorContent, 0);
    // BuildChannelPanels inserts the cursor panels in front of this stretch, which keeps them
    // together at the top.
    cursorRows->addStretch(1);
    ui_.ScopeCursorScrollBox->setWidget(ui_.ScopeCursorContent);
    scv->addWidget(ui_.ScopeCursorScrollBox);
    ui_.ScopeCursorTPanel = Named(new QFrame(ui_.ScopeCursorPanel), "ScopeCursorTPanel");
    auto* th = new QGridLayout(ui_.ScopeCursorTPanel);
    th->setContentsMargins(3, 4, 3, 4);
    ui_.SDeltaTLabel = Named(new QLabel(ui_.ScopeCursorTPanel), "SDeltaTLabel");
    ui_.SDeltaFLabel = Named(new QLabel(ui_.ScopeCursorTPanel), "SDeltaFLabel");
    th->addWidget(new QLabel(QStringLiteral("Delta t"), ui_.ScopeCursorTPanel), 0, 0);
    th->addWidget(ui_.SDeltaTLabel, 0, 1);
    th->addWidget(new QLabel(QStringLiteral("1/Delta t"), ui_.ScopeCursorTPanel), 1, 0);
    th->addWidget(ui_.SDeltaFLabel, 1, 1);
    th->setColumnStretch(1, 1);
    ui_.ScopeCursorTPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scv->addWidget(ui_.ScopeCursorTPanel);
    ui_.Panel16 = new QFrame(ui_.ScopeCursorPanel);
    ui_.Panel16->setFixedHeight(4);
    ui_.Panel32 = new QFrame(ui_.ScopeCursorPanel);
    ui_.Panel32->setFixedHeight(4);
    scv->addWidget(ui_.Panel16);
    scv->addWidget(ui_.Panel32);
    scv->addStretch(1);
    // Returning false lets the panel handle the resize as well. The event may come before the
    // cursor panels exist, a case ArrangeCursorPanels handles by returning early.
    events_->Watch(ui_.ScopeCursorPanel, QEvent::Resize, [this](QEvent*) {
        Safe([&] { ArrangeCursorPanels(); });
        return false;
    });
    layout->addWidget(ui_.ScopeCursorPanel);
}

// Must run before BuildControls, which moves this box into the averaging panel without checking it
// for null.
void TMainFormCommands::BuildBlocksEdit(QWidget* parent)
{
    ui_.BlocksSpinEdit = Named(new QSpinBox(parent), "BlocksSpinEdit");
    ui_.BlocksSpinEdit->setRange(0, 100);
    ui_.BlocksSpinEdit->setValue(30);
}

// Creates all 64 setup and cursor panels once, hidden; later code only shows, hides and relabels
// them. The contents of both scroll boxes must exist by now, as they are the parents.
void TMainFormCommands::BuildChannelPanels()
{
    for (int i = 0; i < 64; ++i) {
        auto* p = new TChannelSetupPanel(ui_.ChannelsScrollContent);
        // The click and range handlers find their channel through this property, so it has to be
        // the panel's index, counted from 0.
        p->setProperty("Tag", i);
        p->NumberPanel->setProperty("Tag", i);
        p->RangeCombo->setProperty("Tag", i);
        p->move(0, i * p->height());
        p->hide();
        ui_.ChannelSetupPanels[size_t(i)] = p;
        auto* c = new TChannelCursorPanel(ui_.ScopeCursorContent);
        c->setObjectName(QStringLiteral("ChannelCursorPanel%1").arg(i + 1));
        c->hide();
        // In channel order, before the column's closing stretch.
        static_cast<QBoxLayout*>(ui_.ScopeCursorContent->layout())->insertWidget(i, c);
        ui_.ChannelCursorPanels[size_t(i)] = c;
    }
}

// Adds the buttons, menus and connections to panels that the other Build methods made. The
// sampling, zoom and scaling panels and the blocks box must therefore exist before this call.
void TMainFormCommands::BuildControls(QAction* allChannels, QAction* noChannels)
{
    QObject* ctx = context_.get();
    // Step buttons beside the sampling lists.
    auto* pv = static_cast<QVBoxLayout*>(ui_.PreviewTimePanel->layout());
    ui_.SampleRateScopeButton = Named(new THScopeButton(ui_.PreviewTimePanel), "SampleRateScopeButton");
    ui_.SamplesScopeButton = Named(new THScopeButton(ui_.PreviewTimePanel), "SamplesScopeButton");
    ui_.HScopeButton1 = Named(new THScopeButton(ui_.PreviewTimePanel), "HScopeButton1");
    for (QWidget* b : {static_cast<QWidget*>(ui_.SampleRateScopeButton), static_cast<QWidget*>(ui_.SamplesScopeButton),
                       static_cast<QWidget*>(ui_.HScopeButton1)})
        b->setFixedSize(b->size());   // the buttons are drawn at the size they come with
    // Under the rate list its button; under the sweep and time lists theirs.
    auto* rateSteps = new QHBoxLayout();
    rateSteps->addWidget(ui_.SampleRateScopeButton);
    rateSteps->addStretch(1);
    // The layout starts as label 0, rate row 1, label 2, size row 3. Inserting at 2 puts the
    // buttons under the rate row and moves the size row to 4, so the second set goes in at 5. The
    // averaging panel is added after that.
    pv->insertLayout(2, rateSteps);
    auto* sweepSteps = new QHBoxLayout();
    sweepSteps->addWidget(ui_.SamplesScopeButton);
    sweepSteps->addStretch(1);
    sweepSteps->addWidget(ui_.HScopeButton1);
    pv->insertLayout(5, sweepSteps);
    // The left mouse button steps by -1 and the right one by +1, and the two buttons below follow
    // the same rule.
    ui_.SampleRateScopeButton->OnLeftMouseDown = [this](QWidget*) { SampleRateScopeButtonMouseDown(-1); };
    ui_.SampleRateScopeButton->OnRightMouseDown = [this](QWidget*) { SampleRateScopeButtonMouseDown(+1); };
    ui_.SamplesScopeButton->OnLeftMouseDown = [this](QWidget*) { SamplesScopeButtonMouseDown(-1); };
    ui_.SamplesScopeButton->OnRightMouseDown = [this](QWidget*) { SamplesScopeButtonMouseDown(+1); };
    ui_.HScopeButton1->OnLeftMouseDown = [this](QWidget*) { HScopeButton1MouseDown(-1); };
    ui_.HScopeButton1->OnRightMouseDown = [this](QWidget*) { HScopeButton1MouseDown(+1); };
    QObject::connect(ui_.LiveSampleRateComboBox, &QComboBox::activated, ctx,
            [this] { Guarded("MainForm.LiveSampleRateComboBoxChange", [&] { LiveSampleRateComboBoxChange(); }); });
    QObject::connect(ui_.LiveTraceSizeComboBox, &QComboBox::activated, ctx,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { LiveTraceSizeComboBoxChange(); }); });
    // Typed values only: the window's own writes into the box change nothing.
    QObject::connect(ui_.LiveTraceSizeComboBox->lineEdit(), &QLineEdit::textEdited, ctx,
            [this] { Guarded("MainForm.LiveTraceSizeComboBoxChange", [&] { LiveTraceSizeComboBoxChange(); }); });
    QObject::connect(ui_.PreviewTimeComboBox, &QComboBox::activated, ctx,
            [this] { Guarded("MainForm.PreviewTimeComboBoxChange", [&] { PreviewTimeComboBoxChange(); }); });

    // Averaging and the review of its history.
    ui_.AveragePanel = Named(new QFrame(ui_.PreviewTimePanel), "AveragePanel");
    auto* av = BareLayout<QGridLayout>(ui_.AveragePanel);
    av->addWidget(new QLabel(QStringLiteral("Averaging"), ui_.AveragePanel), 0, 0);
    ui_.AverageComboBox = Named(new QComboBox(ui_.AveragePanel), "AverageComboBox");
    ui_.AverageComboBox->addItems({QStringLiteral("None"), QStringLiteral("Linear"), QStringLiteral("Moving"),
                               QStringLiteral("Exponent")});
    av->addWidget(ui_.AverageComboBox, 0, 1);
    ui_.SAveResetButton = new QPushButton(QStringLiteral("Reset"), ui_.AveragePanel);
    av->addWidget(ui_.SAveResetButton, 1, 0);
    ui_.BlocksSpinEdit->setParent(ui_.AveragePanel);
    av->addWidget(ui_.BlocksSpinEdit, 1, 1);
    ui_.MaxAveCountLabel = Named(new QLabel(ui_.AveragePanel), "MaxAveCountLabel");
    av->addWidget(ui_.MaxAveCountLabel, 2, 0, 1, 2);
    ui_.ReviewPanel = Named(new QFrame(ui_.AveragePanel), "ReviewPanel");
    auto* rh = BareLayout<QHBoxLayout>(ui_.ReviewPanel);
    ui_.ReviewButton = new QToolButton(ui_.ReviewPanel);
    ui_.ReviewButton->setText(QStringLiteral("Review"));
    ui_.ReviewButton->setCheckable(true);
    ui_.ReviewScrollBar = new QScrollBar(Qt::Horizontal, ui_.ReviewPanel);
    ui_.ReviewScrollBar->setEnabled(false);
    rh->addWidget(ui_.ReviewButton);
    rh->addWidget(ui_.ReviewScrollBar, 1);
    ui_.ReviewPanel->hide();
    av->addWidget(ui_.ReviewPanel, 3, 0, 1, 2);
    pv->addWidget(ui_.AveragePanel);
    QObject::connect(ui_.AverageComboBox, &QComboBox::activated, ctx,
            [this] { Guarded("MainForm.AverageComboBoxChange", [&] { AverageComboBoxChange(); }); });
    QObject::connect(ui_.SAveResetButton, &QPushButton::clicked, ctx,
            [this] { Guarded("MainForm.SAveResetButtonClick", [&] { SAveResetButtonClick(); }); });
    // The user's edit only: the window's own settings of its range and
    // value are no change of the count.
    QObject::connect(ui_.BlocksSpinEdit, &QSpinBox::editingFinished, ctx,
            [this] { Guarded("MainForm.BlocksSpinEditChange", [&] { BlocksSpinEditChange(); }); });
    QObject::connect(ui_.ReviewButton, &QToolButton::clicked, ctx,
            [this] { Guarded("MainForm.ReviewButtonClick", [&] { ReviewButtonClick(); }); });
    // Unlike activated and clicked, valueChanged is also emitted when code moves the bar, so
    // ReviewScrollBarChange runs for program changes as well.
    QObject::connect(ui_.ReviewScrollBar, &QScrollBar::valueChanged, ctx,
            [this] { Guarded("MainForm.ReviewScrollBarChange", [&] { ReviewScrollBarChange(); }); });

    // Zoom of the analyse display.
    ui_.ZoomScopeButton = Named(new THScopeButton(ui_.TimeZoomPanel), "ZoomScopeButton");
    ui_.ZoomScopeButton->setFixedSize(ui_.ZoomScopeButton->size());
    ui_.TimeZoomPanel->layout()->addWidget(ui_.ZoomScopeButton);
    ui_.ZoomScopeButton->OnLeftMouseDown = [this](QWidget*) { ZoomScopeButtonLeftMouseDown(); };
    ui_.ZoomScopeButton->OnRightMouseDown = [this](QWidget*) { ZoomScopeButtonRightMouseDown(); };

    // The active channel's scale and offset.
    ui_.ChanelScalePanel->setFixedHeight(100);   // room for the two upright step buttons
    auto* sg = new QGridLayout(ui_.ChanelScalePanel);
    sg->setContentsMargins(1, 1, 1, 1);
    sg->setSpacing(1);
    ui_.ScopeScaleButton = Named(new TVScopeButton(ui_.ChanelScalePanel), "ScopeScaleButton");
    ui_.VScopeButton1 = Named(new TVScopeButton(ui_.ChanelScalePanel), "VScopeButton1");
    ui_.ScopeScaleButton->setFixedSize(ui_.ScopeScaleButton->size());
    ui_.VScopeButton1->setFixedSize(ui_.VScopeButton1->size());
    ui_.Button2 = new QPushButton(QStringLiteral("Zero"), ui_.ChanelScalePanel);
    ui_.ScaleSetZeroButton = new QPushButton(QStringLiteral("Set AC"), ui_.ChanelScalePanel);
    ui_.ScaleSetZeroButton->hide();
    ui_.SRealYScalingCheckBox = new QCheckBox(QStringLiteral("Show y scale values"), ui_.ChanelScalePanel);
    ui_.SRealYScalingCheckBox->setChecked(true);
    sg->addWidget(ui_.ScopeScaleButton, 0, 0, 2, 1);
    sg->addWidget(ui_.VScopeButton1, 0, 1, 2, 1);
    sg->addWidget(ui_.Button2, 0, 2);
    sg->addWidget(ui_.ScaleSetZeroButton, 1, 2);
    sg->addWidget(ui_.SRealYScalingCheckBox, 2, 0, 1, 3);
    // Nothing may leave a Qt event: a range the grid cannot divide is reported.
    ui_.ScopeScaleButton->OnTopMouseDown = [this](QWidget*) {
        // Multiplies both ends of the range by 0.38, so the trace looks larger: 10 and -10 become
        // 3.8 and -3.8 before they are widened to the grid. The lower half uses 1.1 and turns the
        // same range into 11 and -11.
        Guarded("MainForm.ScopeScaleButtonTopMouseDown", [&] { ScaleActiveChannel(0.38); });
    };
    ui_.ScopeScaleButton->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.ScopeScaleButtonBottomMouseDown", [&] { ScaleActiveChannel(1.1); });
    };
    ui_.VScopeButton1->OnTopMouseDown = [this](QWidget*) {
        // One click moves the stored zero position by 0.1 up or down, and clicks add up.
        Guarded("MainForm.VScopeButton1TopMouseDown", [&] { ShiftActiveChannel(0.1); });
    };
    ui_.VScopeButton1->OnBottomMouseDown = [this](QWidget*) {
        Guarded("MainForm.VScopeButton1BottomMouseDown", [&] { ShiftActiveChannel(-0.1); });
    };
    QObject::connect(ui_.Button2, &QPushButton::clicked, ctx, [this] { Guarded("MainForm.Button2Click", [&] { Button2Click(); }); });
    QObject::connect(ui_.ScaleSetZeroButton, &QPushButton::clicked, ctx,
            [this] { Guarded("MainForm.ScaleSetZeroButtonClick", [&] { ScaleSetZeroButtonClick(); }); });
    QObject::connect(ui_.SRealYScalingCheckBox, &QCheckBox::clicked, ctx,
            [this] { Guarded("MainForm.SRealYScalingCheckBoxClick", [&] { SRealYScalingCheckBoxClick(); }); });

    // The card frames' channel menu and the row number's copy and paste.
    QObject::connect(allChannels, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { SelectAllChMenuItemClick(0); }); });
    QObject::connect(noChannels, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { SelectAllChMenuItemClick(1); }); });
    ui_.CopyChannelSetupPopupMenu = Named(new QMenu(host_.Window()), "CopyChannelSetupPopupMenu");
    ui_.CopyChannelSetupMenuItem = ui_.CopyChannelSetupPopupMenu->addAction(QStringLiteral("Copy"));
    ui_.PasteChannelSetupMenuItem = ui_.CopyChannelSetupPopupMenu->addAction(QStringLiteral("Paste"));
    ui_.CopyChannelSetupPopupMenu->addSeparator();
    ui_.ZeroallAUTOchannels1 = ui_.CopyChannelSetupPopupMenu->addAction(QStringLiteral("Zero all AUTO channels"));
    ui_.ResetallAUTOchannels1 = ui_.CopyChannelSetupPopupMenu->addAction(QStringLiteral("Reset all AUTO channels"));
    QObject::connect(ui_.CopyChannelSetupMenuItem, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.CopyChannelSetupMenuItemClick", [&] { CopyChannelSetupMenuItemClick(); }); });
    QObject::connect(ui_.PasteChannelSetupMenuItem, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.PasteChannelSetupMenuItemClick", [&] { PasteChannelSetupMenuItemClick(); }); });
    QObject::connect(ui_.ZeroallAUTOchannels1, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.ZeroallAUTOchannels1Click", [&] { ZeroallAUTOchannels1Click(); }); });
    QObject::connect(ui_.ResetallAUTOchannels1, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.ResetallAUTOchannels1Click", [&] { ResetallAUTOchannels1Click(); }); });
}

// The display channels' panels (built with the window's program-wide objects).
void TMainFormCommands::BindChannelPanels()
{
    TEventHook* hook = events_.get();
    for (TChannelSetupPanel* p : ui_.ChannelSetupPanels) {
        // Panels that have not been built are skipped, so this needs BuildChannelPanels first to
        // have any effect on them.
        if (!p)
            continue;
        // The tag is read when the event arrives and not when the handler is bound, so the handler
        // follows the tag that ShowDisplayChannels writes.
        QObject::connect(p->RangeCombo, &QComboBox::activated, context_.get(), [this, p] {
            Guarded("MainForm.ChannelRangeChange", [&] { ChannelRangeChange(p->RangeCombo->property("Tag").toInt()); });
        });
        hook->Watch(p->NumberPanel, QEvent::MouseButtonPress, [this, p](QEvent*) {
            SetOnOffClick(p->RangeCombo->property("Tag").toInt());
            // Returning true ends the event here, so the number panel itself never sees the mouse
            // press.
            return true;
        });
        // A press on the name or the division text selects the channel, while a press on the
        // number above adds it to the graph or takes it off.
        for (QObject* name : {static_cast<QObject*>(p->Header), static_cast<QObject*>(p->Label)})
            hook->Watch(name, QEvent::MouseButtonPress, [this, p](QEvent*) {
                Guarded("MainForm.ChannelPanelClick", [&] { ChannelPanelClick(p->RangeCombo->property("Tag").toInt()); });
                return true;
            });
    }
    hook->Watch(ui_.ChannelsScrollBox, QEvent::Resize, [this](QEvent*) {
        FitChannelSetupPanels();
        return false;
    });
}

// Shows on each setup panel whether its channel is on the given graph: sunken if it is, raised if
// not. With a null graph all of them are raised, and the cursor panels and division texts are left
// alone.
void TMainFormCommands::MarkDisplayedChannels(TVisualControl* graph)
{
    // There are 64 panels, so used channels beyond the 64th have none and are left out here and in
    // the loops below.
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        p->setFrameShape(QFrame::Panel);
        bool shown = false;
        if (graph) {
            TChannelData* ch = session_.Data->UsedChannels[i];
            // Compares channel pointers and not names, so two channels of the same name are told
            // apart.
            shown = std::find(graph->Channels.begin(), graph->Channels.end(), ch) != graph->Channels.end();
        }
        p->setFrameShadow(shown ? QFrame::Sunken : QFrame::Raised);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, QColor(185, 189, 203));
        if (graph && !shown) pal.setColor(QPalette::WindowText, Qt::black);
        // Without this the panel would not paint the background colour set in its palette.
        p->setAutoFillBackground(true);
        p->setPalette(pal);
    }
    if (graph) {
        ArrangeCursorPanels();
        ShowChannelDivisions();
    }
}

// Brings the panels into line with the used channels: order, number, name, colour and range list.
// Call it after UsedChannels has changed, because the click handlers look channels up by panel
// index.
void TMainFormCommands::ShowDisplayChannels()
{
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    int panelHeight = ui_.ChannelSetupPanels[0]->height();
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = session_.Data->UsedChannels[i];
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        p->setProperty("Tag", i);
        p->RangeCombo->setProperty("Tag", i);
        p->move(0, i * panelHeight);
        const int g = session_.Data->Groups.IndexOf(ch->Group);
        // The number reads group/channel, both counted from 0, so "1/3" is the fourth channel of
        // the second group. A channel without a group shows -1 as its second part.
        const int c = ch->Group ? ch->Group->IndexOf(ch) : -1;
        p->NumberPanel->setText(QString::fromStdString(IntToStr(g) + "/" + IntToStr(c)));
        p->Header->setText(QString::fromStdString("  " + ch->Name));
        QPalette pal = p->Header->palette();
        pal.setColor(QPalette::WindowText, ToQColor(TColor(ch->Color)));
        p->Header->setPalette(pal);
        p->show();
        QComboBox* box = p->RangeCombo;
        // Clearing and refilling the list changes its current index, and the signals are held back
        // so that nobody takes this for a choice.
        box->blockSignals(true);
        // The range cannot be chosen in analyse or sibling mode, so the list is hidden and its old
        // entries are left in it.
        if (session_.MainMode == TMainMode::Analyse || session_.SiblingMode) {
            box->hide();
        } else {
            box->show();
            box->setEnabled(true);
            // A module decides the range list before the driver does. A ModuleType of -1 or less
            // counts as no module, the same test ChannelRangeChange makes.
            TVoskModule* m = ch->GetModule();
            if (m && m->ModuleType > -1) {
                // This range has no entry to choose from: the list gets the single text "custom"
                // and is disabled. The next call enables it again before it looks at the module.
                if (m->Range == 204) {
                    box->clear();
                    box->addItem(QStringLiteral("custom"));
                    box->setCurrentIndex(0);
                    box->setEnabled(false);
                } else {
                    TComboTarget t(box);
                    // SetRangeCombo also returns a unit, which is not used here.
                    std::string unit;
                    m->SetRangeCombo(t, unit);
                }
            } else if (host_.Driver()) {
                std::vector<std::string> items;
                host_.Driver()->SetShortGainsCombo(items, 1.0f);
                box->clear();
                for (const std::string& s : items) box->addItem(QString::fromStdString(s));
                // The driver counts gains from 1 and the combo box from 0. Gain 1 selects entry 0,
                // and a result of 0 would give -1, which leaves the box without a selection.
                box->setCurrentIndex(host_.Driver()->GetGainIndex(float(ch->RangeDivisor)) - 1);
            }
        }
        box->blockSignals(false);
    }
    // Panels left over from a longer channel list are hidden; they keep their old text until they
    // are used again.
    for (int i = n; i < 64; ++i) ui_.ChannelSetupPanels[size_t(i)]->hide();
    FitChannelSetupPanels();
}

void TMainFormCommands::FitChannelSetupPanels()
{
    // The panels take the scroll box's width (less its scroll bar when the
    // shown panels need one), so their labels have all the room there is.
    if (!ui_.ChannelSetupPanels[0] || !session_.Data) return;
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    const int h = ui_.ChannelSetupPanels[0]->height();
    const int frame = 2 * ui_.ChannelsScrollBox->frameWidth();
    int w = ui_.ChannelsScrollBox->width() - frame;
    // With 20 panels of 35 the content needs 700. In a box 400 high and 170 wide with a frame of
    // 1, 398 is free, so the scroll bar is needed: 168 less a bar of 16 leaves 152.
    if (n * h > ui_.ChannelsScrollBox->height() - frame)
        w -= ui_.ChannelsScrollBox->verticalScrollBar()->sizeHint().width();
    // Below 145 the panels stop shrinking, and the content becomes wider than the box and scrolls
    // sideways.
    w = std::max(w, 145);
    for (int i = 0; i < n; ++i) ui_.ChannelSetupPanels[size_t(i)]->resize(w, h);
    // Without used channels the content would have no height, so at least 1 is kept.
    ui_.ChannelsScrollContent->resize(w, std::max(1, n * h));
}

// ---- channel popups --------------------------------------------------------------

void TMainFormCommands::SelectAllChMenuItemClick(int32_t tag)
{
    // The menu works on the card frame it was opened for; without a frame or a group there is
    // nothing to switch.
    if (!host_.PopupCardFrame() || !host_.PopupCardFrame()->Group)
        return;
    TChannelGroup* g = host_.PopupCardFrame()->Group;
    // Adds up the channels of the groups before this one to get the position of its first channel.
    // With groups of 8 and 16 in front it is 24, and the setup rows, which are counted from 1,
    // start at 25.
    int32_t first = 0;
    for (int32_t i = 0; i < session_.Data->Groups.Count() && session_.Data->Groups[i] != g; ++i)
        first += session_.Data->Groups[i]->Count();
    for (int32_t i = 0; i < g->Count(); ++i) {
        (*g)[i]->Used = tag == 0 ? 1 : 0;
        if (!session_.SiblingMode) host_.ShowSetupRow(first + i + 1);
    }
    // In sibling mode the rows are not redrawn one by one; the host gets the whole range in one
    // call.
    if (session_.SiblingMode) host_.SiblingChannelsUsed(first, g->Count(), tag == 0);
    // Runs after all flags are set, because the list of used channels is built from them, and
    // before the card frame shows its active channels.
    session_.Data->UpdateUsedChannels(false);
    host_.PopupCardFrame()->SetActiveChannels();
}

// Remembers the channel the menu was opened on, since Copy and Paste receive no channel of their
// own. Paste stays disabled until a channel has been copied.
void TMainFormCommands::ChannelLabelContextPopup(int32_t tag)
{
    ui_.PasteChannelSetupMenuItem->setEnabled(CopiedChannel != nullptr);
    MenuChannelIndex = tag;
}

void TMainFormCommands::ChannelLabelMouseUp(int32_t tag, const QPoint& globalPos)
{
    if (!session_.SetupEditable && host_.DriverType() != kDaqNetwork)
        host_.ShowSetupLockedMessage();
    // popup() returns at once and the actions fire later, so the channel index and the state of
    // Paste must be set before it is called.
    ChannelLabelContextPopup(tag);
    ui_.CopyChannelSetupPopupMenu->popup(globalPos);
}

void TMainFormCommands::CopyChannelSetupMenuItemClick()
{
    // Keeps a pointer and not a snapshot, so Paste takes the settings the source channel has at
    // that later moment.
    CopiedChannel = LiveScopeData->Channels.GetChannel(MenuChannelIndex);
}

void TMainFormCommands::PasteChannelSetupMenuItemClick()
{
    CopyChannelSetup(LiveScopeData->Channels.GetChannel(MenuChannelIndex));
    // MenuChannelIndex counts from 0 and the setup rows from 1.
    host_.ShowSetupRow(MenuChannelIndex + 1);
}

void TMainFormCommands::CopyChannelSetup(TChannelData* target)
{
    // Nothing copied yet, or an index without a channel, makes the paste do nothing.
    if (!CopiedChannel || !target)
        return;
    // The kv:: is needed: inside this method the plain name would find the member function, which
    // takes a single argument.
    kv::CopyChannelSetup(*CopiedChannel, *target, [this](TVoskModule& m) {
        // The lock covers both steps, so another holder of it cannot change CurrentModule between
        // choosing the module and sending its settings.
        std::lock_guard<std::mutex> lock(*host_.BusLock());
        host_.Modules()->CurrentModule = &m;
        host_.Modules()->SendModuleSettings(0, true);
    });
}

void TMainFormCommands::ZeroallAUTOchannels1Click()
{
    // The helper returns the indices of the channels concerned, and only their rows are redrawn.
    // This command and the reset below differ only in the flag they pass.
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, false))
        host_.ShowSetupRow(i + 1);
}

void TMainFormCommands::ResetallAUTOchannels1Click()
{
    for (int32_t i : ZeroAutoChannels(*LiveScopeData, true))
        host_.ShowSetupRow(i + 1);
}

// ---- display channels and the active channel's scale -------------------------------

void TMainFormCommands::ChannelRangeChange(int32_t tag)
{
    // The tag can be out of date when the channel list has become shorter, so it is checked
    // against the present count.
    if (session_.MainMode == TMainMode::Analyse || tag < 0 || tag >= session_.Data->UsedChannels.Count())
        return;
    TChannelData* ch = session_.Data->UsedChannels[tag];
    QComboBox* box = ui_.ChannelSetupPanels[size_t(std::min(tag, 63))]->RangeCombo;
    // Read before the module refills the list further down, which may change the current index.
    const int32_t index = box->currentIndex();
    TVoskModule* m = ch->GetModule();
    if (!m || m->ModuleType < 0) {
        // Without a module the range belongs to the driver, and the tick is stopped while it is
        // changed.
        host_.StopTick();
        ApplyChannelRange(*ch, host_.Driver(), index, nullptr);
        host_.StartTick();
    } else {
        ApplyChannelRange(*ch, host_.Driver(), index, [this](TVoskModule& mod) {
            host_.Modules()->CurrentModule = &mod;
            host_.Modules()->SendModuleSettings(0, true);
        });
        // The module fills the list again from its own state, so the box shows the range the
        // module now has, even if it differs from the one chosen. Signals are blocked because this
        // is not a choice by the user.
        TComboTarget t(box);
        std::string unit;
        box->blockSignals(true);
        m->SetRangeCombo(t, unit);
        box->blockSignals(false);
    }
    if (TScopeGraph* g = ActiveScope(host_.CurrentFrame())) {
        for (int32_t k = 1; k <= std::min(g->ChannelCount(), TScopeGraph::kChannels); ++k) {
            if (g->Channels[size_t(k - 1)] != ch)
                continue;
            // The channel whose range was changed also becomes the active one, so the scale
            // buttons act on it next.
            g->SelectedChannel = k;
            // Limit 0 is the upper end and limit 1 the lower. CalcGridStep adjusts both to ten
            // divisions: if 10 and -10 come out unchanged, PerDiv is 20 / 10 = 2. PerDiv has to be
            // set before SetChannelRange applies it.
            double u = ch->GetRangeLimit(0), l = ch->GetRangeLimit(1);
            CalcGridStep(10, u, l);
            g->PerDiv[k] = float((u - l) / 10.0);
            g->SetChannelRange(k);
        }
    }
    host_.ActivateGraph(host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr);
    UpdateChannelPanels(ActiveScope(host_.CurrentFrame()));
    ShowChannelDivisions();
}

void TMainFormCommands::SetOnOffClick(int32_t tag)
{
    Guarded("MainForm.SetOnOffClick", [&] {
        TVisualControl* g = host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr;
        if (!g || tag < 0 || tag >= session_.Data->UsedChannels.Count())
            return;
        TChannelData* ch = session_.Data->UsedChannels[tag];
        if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
            // The press is a toggle: a channel already on the graph is removed, any other is
            // added.
            const bool shown = std::find(g->Channels.begin(), g->Channels.end(), ch) != g->Channels.end();
            if (shown)
                g->RemoveChannel(ch);
            else
                g->AddChannel(ch);
            // The last channel becomes the active one. After an addition that is the new channel;
            // after the last one is removed the value is 0, which ActiveChannel reports as none.
            scope->SelectedChannel = scope->ChannelCount();
            host_.ActivateGraph(g);
            UpdateChannelPanels(scope);
        } else if (g == host_.OverviewGraph()) {
            // The overview shows one channel at a time, so the old one is dropped before the new
            // one is added at index 0. ChannelPanelClick then marks its panel.
            host_.OverviewGraph()->Channels.clear();
            host_.OverviewGraph()->AddChannel(ch);
            host_.OverviewGraph()->SetupChannel(0);
            ChannelPanelClick(tag);
        }
    });
}

// Selects a channel but never adds one: on a scope graph, a channel that is not shown there leaves
// the selection as it was. On the overview it only colours the panels.
void TMainFormCommands::ChannelPanelClick(int32_t tag)
{
    TVisualControl* g = host_.CurrentFrame() ? host_.CurrentFrame()->ActiveGraph : nullptr;
    if (tag < 0 || tag >= session_.Data->UsedChannels.Count())
        return;
    TChannelData* ch = session_.Data->UsedChannels[tag];
    if (auto* scope = dynamic_cast<TScopeGraph*>(g)) {
        const auto it = std::find(g->Channels.begin(), g->Channels.end(), ch);
        if (it != g->Channels.end())
            scope->SelectedChannel = int32_t(it - g->Channels.begin()) + 1;
        UpdateChannelPanels(scope);
    } else if (g && g == host_.OverviewGraph()) {
        for (int32_t i = 0; i < std::min(session_.Data->UsedChannels.Count(), 64); ++i) {
            TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
            // The overview's channel is the first in its list, and an empty list leaves every
            // panel unmarked.
            const bool mine = !host_.OverviewGraph()->Channels.empty() && host_.OverviewGraph()->Channels[0] == session_.Data->UsedChannels[i];
            QPalette pal = p->palette();
            pal.setColor(QPalette::Window, mine ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
            p->setPalette(pal);
            p->NumberPanel->setFrameShadow(mine ? QFrame::Sunken : QFrame::Raised);
        }
    }
}

void TMainFormCommands::ScaleActiveChannel(double factor)
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    // Scaling both ends by the same factor keeps zero at the same relative height: 5 and -5 with
    // 0.38 become 1.9 and -1.9.
    double upper = g->YAxis->Max[k] * factor, lower = g->YAxis->Min[k] * factor;
    CalcGridStep(10, upper, lower);   // outward to 10 divisions
    g->PerDiv[k] = float((upper - lower) / 10.0);
    // Applied after PerDiv is stored, and the division texts follow last, as they are read from
    // PerDiv.
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::ShiftActiveChannel(double delta)
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    // The offset adds up without a limit here: two presses upwards from 0 give 0.2. PerDiv is not
    // changed, so the scale stays the same.
    g->ZeroPos[k] = float(g->ZeroPos[k] + delta);
    g->SetChannelRange(k);
    ShowChannelDivisions();
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::Button2Click()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    // Takes back all the shifts made with the offset button and leaves the scale as it is.
    g->ZeroPos[k] = 0.0f;
    g->SetChannelRange(k);
    ShowChannelDivisions();
}

void TMainFormCommands::ScaleSetZeroButtonClick()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int32_t k = ActiveChannel(g);
    if (!k)
        return;
    TChannelData* ch = g->Channels[size_t(k - 1)];
    // A block size of 0 still reads one sample, which also keeps the division below from dividing
    // by zero.
    const int32_t n = std::max(session_.Data->BlockSize, int32_t(1));
    double sum = 0;
    // Goes back from the newest sample through one block of the ring buffer, with RingIndex
    // turning the negative offset into a position. Raw words of 100, 102 and 104 give a mean of
    // 102.
    for (int32_t i = 0; i < n; ++i)
        sum += ch->GetRawWord(ch->RingIndex(-i));
    ch->RawMean = float(sum / n);
    ch->Offset = ch->ValueToRaw(ch->RawToValue(ch->RawMean));
    if (!host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::SRealYScalingCheckBoxClick()
{
    // The scope graph keeps no flag of its own for the scale values; the
    // check box only repaints.
    if (TScopeGraph* g = ActiveScope(host_.CurrentFrame()); g && !host_.TickRunning())
        g->Paint();
}

void TMainFormCommands::UpdateChannelPanels(TScopeGraph* graph)
{
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    // A null graph gives 0 here, and the test of k below then stops before graph is used. The
    // result is that no panel is marked.
    const int32_t k = ActiveChannel(graph);
    for (int i = 0; i < n; ++i) {
        TChannelSetupPanel* p = ui_.ChannelSetupPanels[size_t(i)];
        const bool active = k && graph->Channels[size_t(k - 1)] == session_.Data->UsedChannels[i];
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, active ? QColor(255, 0, 0) : ToQColor(ColorToRGB(clBtnFace)));
        p->setPalette(pal);
    }
    ShowChannelDivisions();
}

void TMainFormCommands::ShowChannelDivisions()
{
    TScopeGraph* g = ActiveScope(host_.CurrentFrame());
    const int n = std::min(session_.Data->UsedChannels.Count(), 64);
    for (int i = 0; i < n; ++i) {
        TChannelData* ch = session_.Data->UsedChannels[i];
        TChannelSetupPanel* panel = ui_.ChannelSetupPanels[size_t(i)];
        QLabel* label = panel->Label;
        // Found as the position in the graph plus 1, because PerDiv is indexed from 1; 0 means the
        // channel is not on the graph and its text is hidden. A PerDiv of 2 with the unit V reads
        // "2 V/div".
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
    if (auto* f = dynamic_cast<TDisplayMScopeFrame*>(host_.CurrentFrame()))
        g1 = f->Graph(1);
    // Without a multi-scope frame the count is 0, which hides every cursor panel instead of
    // leaving old values on show.
    const int n = g1 ? std::min(g1->ChannelCount(), 64) : 0;
    int rows = 0;
    for (int i = 0; i < 64; ++i) {
        TChannelCursorPanel* p = ui_.ChannelCursorPanels[size_t(i)];
        // The resize event of the column can arrive before BuildChannelPanels has run.
        if (!p) return;   // before the panels exist
        p->setVisible(i < n);
        if (i < n) rows += p->height();
    }
    // As high as the panels, at most what the column leaves below the
    // cursor interval and the two panels under it.
    const int room = ui_.ScopeCursorPanel->height() - ui_.ScopeCursorTPanel->sizeHint().height() - ui_.Panel16->height() -
                     ui_.Panel32->height();
    const int frame = 2 * ui_.ScopeCursorScrollBox->frameWidth();
    // Three panels of 40 with a frame of 2 in total want 122: a room of 300 gives 122, a room of
    // 90 gives 90 and the rest scrolls. With no channels, or with too little room, the height
    // stays at frame + 1, here 3, and never falls to zero or below.
    ui_.ScopeCursorScrollBox->setFixedHeight(std::max(frame + 1, std::min(room, rows + frame)));
}

} // namespace kv
