// The channel, scaling and sampling commands' controls: the left column's
// sampling and zoom panels with their step buttons, the averaging and the
// review, the scaling and cursor columns with their 64 channel panels, the
// active channel's scale buttons and the setup screen's row menu, built in
// the window's order of creation and bound to the part's handlers.
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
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

// ---- the controls ---------------------------------------------------------------

TMainFormCommands::TMainFormCommands(TMainSession& Session, TCommandsHost& Host)
    : session_(Session), host_(Host), events_(std::make_unique<TEventHook>(nullptr)),
      context_(std::make_unique<QObject>())
{
    // The copied channel goes with the driver's channels; a new driver's
    // restarts come here, and the rate lists follow what it can run.
    QObject::connect(&session_, &TMainSession::DriverGoing, context_.get(), [this] { CopiedChannel = nullptr; });
    // Runs at each change of driver but acts only on a ready one; otherwise neither the restart
    // hook nor the lists are touched. The hook has to be set again each time because it is stored
    // in the driver object, not here.
    QObject::connect(&session_, &TMainSession::DriverChanged, context_.get(), [this] {
        if (!session_.DriverReady()) return;
        Guarded("MainForm.ChangeDaq", [&] {
            session_.Driver()->OnRestart = [this](TCommonDaq*) { RestartTest(); };
            SamplingTypeComboBoxChange();
        });
    });
}

// Defaulted here and not in the header, because TEventHook and QObject are only forward declared
// there and unique_ptr needs the complete types to delete them. Members go in reverse order of
// declaration, so context_ with its connections ends before events_.
TMainFormCommands::~TMainFormCommands() = default;

// Fills the panel's layout with four entries in a fixed order: rate label, rate row, sweep label,
// sweep row. BuildControls later inserts its button rows by position, so an entry added or moved
// here shifts those positions too.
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
    // Editable, so a length outside the list can be typed. BuildControls connects to this box's
    // lineEdit(), which Qt provides only for an editable box; without this call it would be null
    // there.
    ui_.LiveTraceSizeComboBox->setEditable(true);
    ui_.PreviewTimeComboBox = Named(new QComboBox(ui_.PreviewTimePanel), "PreviewTimeComboBox");
    // Both boxes get the same 14 entries. Each text starts with a blank, so an exact text search
    // for "500" finds nothing, while " 500" does.
    for (const char* n : {" 500", " 1000", " 2000", " 3000", " 4000", " 5000", " 8000", " 10000", " 20000", " 30000",
                          " 40000", " 50000", " 80000", " 100000"}) {
        ui_.LiveTraceSizeComboBox->addItem(QString::fromLatin1(n));
        ui_.PreviewTimeComboBox->addItem(QString::fromLatin1(n));
    }
    row2->addWidget(ui_.LiveTraceSizeComboBox);
    row2->addWidget(ui_.PreviewTimeComboBox);
    pv->addLayout(row2);
    // QComboBox emits activated only for a choice by the user, so setting the index from code does
    // not run the handler.
    QObject::connect(ui_.SamplingTypeComboBox, &QComboBox::activated, context_.get(), [this] { Safe([&] { SamplingTypeComboBoxChange(); }); });
    layout->addWidget(ui_.PreviewTimePanel);
}

// The panel's row is left open at its end: BuildControls appends the zoom step button through the
// panel's layout, so this method must have run before it.
void TMainFormCommands::BuildZoomPanel(QWidget* column, QBoxLayout* layout)
{
    ui_.TimeZoomPanel = Named(new QFrame(column), "TimeZoomPanel");
    auto* zh = BareLayout<QHBoxLayout>(ui_.TimeZoomPanel);
    zh->addWidget(new QLabel(QStringLiteral("Zoom"), ui_.TimeZoomPanel));
    ui_.ScopeZoomEdit = new QLineEdit(QStringLiteral("1 x"), ui_.TimeZoomPanel);
    ui_.ScopeZoomEdit->setReadOnly(true);
    zh->addWidget(ui_.ScopeZoomEdit);
    // Hidden at the start, because the zoom panel and the sampling panel take turns in the same
    // column and the sampling panel is the one shown first.
    ui_.TimeZoomPanel->hide();
    layout->addWidget(ui_.TimeZoomPanel);
}

// Builds the column's frame only: the scrolled area above and an empty scale panel below.
// BuildChannelPanels fills the first and BuildControls the second, so both depend on this call.
void TMainFormCommands::BuildScalingColumn(QWidget* page, QBoxLayout* layout)
{
    ui_.ChannelRangesPanel = Named(new QFrame(page), "ChannelRangesPanel");
    auto* cv = BareLayout<QVBoxLayout>(ui_.ChannelRangesPanel);
    ui_.ChannelsScrollBox = Named(new QScrollArea(ui_.ChannelRangesPanel), "ChannelsScrollBox");
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    // It has no layout: its panels are placed with move() and resize(), so its own size must be
    // set by hand as well.
    ui_.ChannelsScrollContent = new QWidget();
    // A starting size with 35 pixels for each of the 64 panels, 2240 in all. FitChannelSetupPanels
    // later replaces it with the height of the panels in use.
    ui_.ChannelsScrollContent->resize(170, 64 * 35);
    ui_.ChannelsScrollBox->setWidget(ui_.ChannelsScrollContent);
    cv->addWidget(ui_.ChannelsScrollBox, 1);
    ui_.ChanelScalePanel = Named(new QFrame(ui_.ChannelRangesPanel), "ChanelScalePanel");
    // Only a first height; BuildControls raises it to 100 when it puts the buttons in.
    ui_.ChanelScalePanel->setFixedHeight(60);
    cv->addWidget(ui_.ChanelScalePanel);
    layout->addWidget(ui_.ChannelRangesPanel);
}

// Stacks the value list, the interval panel, two thin spacers and a closing stretch.
// ArrangeCursorPanels computes the list's height from the other fixed parts, so another widget in
// this layout must be subtracted there too.
void TMainFormCommands::BuildCursorColumn(QWidget* page, QBoxLayout* layout)
{
    ui_.ScopeCursorPanel = Named(new QFrame(page), "ScopeCursorPanel");
    auto* scv = BareLayout<QVBoxLayout>(ui_.ScopeCursorPanel, 0);
    // The channels' cursor values on top, as high as they need up to the
    // room there is (ArrangeCursorPanels), the cursor interval below them.
    ui_.ScopeCursorScrollBox = Named(new QScrollArea(ui_.ScopeCursorPanel), "ScopeCursorScrollBox");
    // The content follows the width of the scroll box and its rows are placed by a layout, unlike
    // the scaling column, where panels are positioned by hand. With the width always fitted, no
    // horizontal bar is needed.
    ui_.ScopeCursorScrollBox->setWidgetResizable(true);
    ui_.ScopeCursorScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.ScopeCursorContent = Named(new QWidget(), "ScopeCursorContent");
    auto* cursorRows = BareLayout<QVBoxLayout>(ui_.ScopeCursorContent, 0);
    // The stretch takes the spare height, so the rows stay packed at the top. It has to remain the
    // last item: BuildChannelPanels inserts each panel at its own index, ahead of it.
    cursorRows->addStretch(1);
    // The layout is already in place when the content is handed over, so the scroll area can size
    // it from the start. From here on the scroll area owns the content widget.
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
    // Fixed vertically, so the panel keeps the height of its size hint. ArrangeCursorPanels
    // subtracts exactly that hint when it works out the room for the list.
    ui_.ScopeCursorTPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scv->addWidget(ui_.ScopeCursorTPanel);
    ui_.Panel16 = new QFrame(ui_.ScopeCursorPanel);
    ui_.Panel16->setFixedHeight(4);
    ui_.Panel32 = new QFrame(ui_.ScopeCursorPanel);
    ui_.Panel32->setFixedHeight(4);
    scv->addWidget(ui_.Panel16);
    scv->addWidget(ui_.Panel32);
    scv->addStretch(1);
    // A new column height changes the room for the value list, so it is worked out again.
    // Returning false lets the event go on to the frame itself. Resizes that come before the
    // panels exist are harmless, since ArrangeCursorPanels returns at the first null entry.
    events_->Watch(ui_.ScopeCursorPanel, QEvent::Resize, [this](QEvent*) {
        Safe([&] { ArrangeCursorPanels(); });
        return false;
    });
    layout->addWidget(ui_.ScopeCursorPanel);
}

// Makes the spin box ahead of its final place. BuildControls moves it into the averaging panel and
// dereferences it without a test, so this must be called first.
void TMainFormCommands::BuildBlocksEdit(QWidget* parent)
{
    ui_.BlocksSpinEdit = Named(new QSpinBox(parent), "BlocksSpinEdit");
    ui_.BlocksSpinEdit->setRange(0, 100);
    ui_.BlocksSpinEdit->setValue(30);
}

// Creates all 64 panel pairs once, hidden. Later changes of the channel list only show, hide and
// fill them, so pointers to the panels stay valid. Both scroll contents must exist, so the scaling
// and cursor columns are built before this.
void TMainFormCommands::BuildChannelPanels()
{
    for (int i = 0; i < 64; ++i) {
        auto* p = new TChannelSetupPanel(ui_.ChannelsScrollContent);
        // Tag holds the zero-based panel index, which is also the index into the used channels.
        // The handlers bound in BindChannelPanels read it back from RangeCombo, so that copy must
        // stay right.
        p->setProperty("Tag", i);
        p->NumberPanel->setProperty("Tag", i);
        p->RangeCombo->setProperty("Tag", i);
        // Panels are stacked without gaps: with a height of 35, index 3 sits at y = 105.
        // ShowDisplayChannels repeats the same placing.
        p->move(0, i * p->height());
        p->hide();
        ui_.ChannelSetupPanels[size_t(i)] = p;
        // The object name counts from 1 while the array counts from 0: entry 0 is named
        // ChannelCursorPanel1.
        auto* c = Named(new TChannelCursorPanel(ui_.ScopeCursorContent), "ChannelCursorPanel" + IntToStr(i + 1));
        c->hide();
        // In channel order, before the column's closing stretch.
        static_cast<QBoxLayout*>(ui_.ScopeCursorContent->layout())->insertWidget(i, c);
        ui_.ChannelCursorPanels[size_t(i)] = c;
    }
}

// Needs the sampling panel, the zoom panel, the scaling column and the blocks edit to be built
// already, because it adds to their layouts and moves the spin box without testing for null. The
// two actions stay the caller's; they are only connected here.
void TMainFormCommands::BuildControls(QAction* allChannels, QAction* noChannels)
{
    // The receiver of the signal connections below. Deleting it cuts them all at once, so no
    // lambda holding this can be called by a signal after the part is gone.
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
    // Position 2 puts the buttons right after the rate label (0) and the rate row (1), and moves
    // the sweep label to 3 and the sweep row to 4.
    pv->insertLayout(2, rateSteps);
    auto* sweepSteps = new QHBoxLayout();
    sweepSteps->addWidget(ui_.SamplesScopeButton);
    sweepSteps->addStretch(1);
    sweepSteps->addWidget(ui_.HScopeButton1);
    // Position 5 counts the row inserted just before: with the sweep row now at 4, this lands
    // directly under it. Swapping the two insertions would need other numbers.
    pv->insertLayout(5, sweepSteps);
    // For the sampling step buttons the left half passes -1 and the right half +1, so one handler
    // serves both directions.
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
    // As with the other lists, activated reports only the user's choice, so filling or setting the
    // box from code does not start a change.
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
    // The spin box made by BuildBlocksEdit changes its parent here and from now on is deleted with
    // the averaging panel.
    ui_.BlocksSpinEdit->setParent(ui_.AveragePanel);
    av->addWidget(ui_.BlocksSpinEdit, 1, 1);
    ui_.MaxAveCountLabel = Named(new QLabel(ui_.AveragePanel), "MaxAveCountLabel");
    av->addWidget(ui_.MaxAveCountLabel, 2, 0, 1, 2);
    ui_.ReviewPanel = Named(new QFrame(ui_.AveragePanel), "ReviewPanel");
    auto* rh = BareLayout<QHBoxLayout>(ui_.ReviewPanel);
    ui_.ReviewButton = new QToolButton(ui_.ReviewPanel);
    ui_.ReviewButton->setText(QStringLiteral("Review"));
    // Checkable, so the button itself holds whether the review is on. Qt toggles it before sending
    // clicked, so the handler finds the new state.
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
    // Unlike activated and clicked, valueChanged is also sent when code sets the value. Whoever
    // moves this bar from the program runs the handler too, unless the bar's signals are blocked.
    QObject::connect(ui_.ReviewScrollBar, &QScrollBar::valueChanged, ctx,
            [this] { Guarded("MainForm.ReviewScrollBarChange", [&] { ReviewScrollBarChange(); }); });

    // Zoom of the analyse display.
    ui_.ZoomScopeButton = Named(new THScopeButton(ui_.TimeZoomPanel), "ZoomScopeButton");
    ui_.ZoomScopeButton->setFixedSize(ui_.ZoomScopeButton->size());
    // Appended through the panel's layout, so the button stands to the right of the read-only
    // factor.
    ui_.TimeZoomPanel->layout()->addWidget(ui_.ZoomScopeButton);
    ui_.ZoomScopeButton->OnLeftMouseDown = [this](QWidget*) { ZoomScopeButtonLeftMouseDown(); };
    ui_.ZoomScopeButton->OnRightMouseDown = [this](QWidget*) { ZoomScopeButtonRightMouseDown(); };

    // The active channel's scale and offset.
    ui_.ChanelScalePanel->setFixedHeight(100);   // room for the two upright step buttons
    // The two upright buttons each span rows 0 and 1, with the push buttons stacked beside them in
    // column 2. The check box takes row 2 over the full width.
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
    // Set before the connection below, and setChecked does not send clicked in any case, so no
    // repaint is asked for while the window is still being built.
    ui_.SRealYScalingCheckBox->setChecked(true);
    sg->addWidget(ui_.ScopeScaleButton, 0, 0, 2, 1);
    sg->addWidget(ui_.VScopeButton1, 0, 1, 2, 1);
    sg->addWidget(ui_.Button2, 0, 2);
    sg->addWidget(ui_.ScaleSetZeroButton, 1, 2);
    sg->addWidget(ui_.SRealYScalingCheckBox, 2, 0, 1, 3);
    // Nothing may leave a Qt event: a range the grid cannot divide is reported.
    ui_.ScopeScaleButton->OnTopMouseDown = [this](QWidget*) {
        // The factor multiplies both limits, so a value below 1 narrows the range and makes the
        // trace larger: limits of +10 and -10 become +3.8 and -3.8 before ScaleActiveChannel fits
        // them to the grid.
        Guarded("MainForm.ScopeScaleButtonTopMouseDown", [&] { ScaleActiveChannel(0.38); });
    };
    ui_.ScopeScaleButton->OnBottomMouseDown = [this](QWidget*) {
        // Widens the range: +10 and -10 become +11 and -11 before the fit to the grid. The step is
        // not the inverse of the upper half's, so one click on each does not lead back to the old
        // range.
        Guarded("MainForm.ScopeScaleButtonBottomMouseDown", [&] { ScaleActiveChannel(1.1); });
    };
    ui_.VScopeButton1->OnTopMouseDown = [this](QWidget*) {
        // The step is added to the channel's ZeroPos, so repeated clicks add up; the lower half
        // takes off the same amount and the Zero button sets it back to 0.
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
    // The tag selects the direction in the shared handler: 0 switches the group's channels on, 1
    // switches them off.
    QObject::connect(noChannels, &QAction::triggered, ctx,
            [this] { Guarded("MainForm.SelectAllChMenuItemClick", [&] { SelectAllChMenuItemClick(1); }); });
    // The host's window is the parent and deletes the menu. It is not attached to a widget here;
    // ChannelLabelMouseUp opens it at the mouse position.
    ui_.CopyChannelSetupPopupMenu = Named(new QMenu(host_.Window()), "CopyChannelSetupPopupMenu");
    ui_.CopyChannelSetupMenuItem = ui_.CopyChannelSetupPopupMenu->addAction(QStringLiteral("Copy"));
    // Whether this entry is enabled is decided at each opening, in ChannelLabelContextPopup, from
    // CopiedChannel.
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
    // Run this after BuildChannelPanels: entries still null are skipped, and a panel created later
    // would get no handlers. Calling it twice would connect each range box twice.
    TEventHook* hook = events_.get();
    for (TChannelSetupPanel* p : ui_.ChannelSetupPanels) {
        if (!p)
            continue;
        // The lambda keeps the panel pointer but reads Tag when the signal comes, so it follows
        // the index that ShowDisplayChannels last wrote.
        QObject::connect(p->RangeCombo, &QComboBox::activated, context_.get(), [this, p] {
            Guarded("MainForm.ChannelRangeChange", [&] { ChannelRangeChange(p->RangeCombo->property("Tag").toInt()); });
        });
        // A press on the number puts the channel on the graph or takes it off. SetOnOffClick has
        // its own Guarded, so none is needed here. Returning true ends the event's handling.
        hook->Watch(p->NumberPanel, QEvent::MouseButtonPress, [this, p](QEvent*) {
            SetOnOffClick(p->RangeCombo->property("Tag").toInt());
            return true;
        });
        for (QObject* name : {static_cast<QObject*>(p->Header), static_cast<QObject*>(p->Label)})
            hook->Watch(name, QEvent::MouseButtonPress, [this, p](QEvent*) {
                // The name and the division text share one action: they select the channel without
                // adding or removing it.
                Guarded("MainForm.ChannelPanelClick", [&] { ChannelPanelClick(p->RangeCombo->property("Tag").toInt()); });
                return true;
            });
    }
    // Fits the panels to the new width. It returns false because the scroll area must still handle
    // the resize to update its viewport and bars.
    hook->Watch(ui_.ChannelsScrollBox, QEvent::Resize, [this](QEvent*) {
        FitChannelSetupPanels();
        return false;
    });
}

} // namespace kv
