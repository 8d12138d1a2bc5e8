// The math list of the measure page: its channels computed on live data,
// the owner-drawn list, the trend diagram, the value log, the "MsrMth"
// block of setup files, and the Help menu's manual and home page.
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/Math2PSetupUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "app/commands/HelpRules.h"
#include "app/commands/MathListUnit.h"
#include "app/commands/SetupScreenRules.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormEvents.h"
#include "app/main/MainFormMath.h"
#include "app/main/MainFormWidgets.h"
#include "app/session/MainSession.h"
#include "app/settings/ModeRules.h"
#include "graphs/TechGraph.h"
#include "graphs/TechGraphWidget.h"
#include "graphs/widgets/ScopeButton.h"
#include "platform/Canvas.h"

namespace kv {

namespace {

// Sets three roles because widgets read different ones: a line edit draws with Text, a label with
// WindowText, a button with ButtonText. Without a colour group, setColor covers the active,
// inactive and disabled states alike.
void SetFontColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// The math list's rows, drawn as the list's owner draws them.
class TMathListDelegate : public QStyledItemDelegate {
public:
    // Keeps the session and not the list, so each paint asks for the list as it is then.
    TMathListDelegate(TMainSession& Session, QObject* parent) : QStyledItemDelegate(parent), session_(Session) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        const TMathList* list = session_.MathList();
        // The box's rows and the list are brought in step only by SyncRows. A paint in between may
        // ask for a row that has no channel any more, and that row is left undrawn.
        if (!list || index.row() < 0 || index.row() >= int(list->size()))
            return;
        // The row is drawn into its own image with its origin at 0,0 and then copied to the row's
        // place, so PaintMathListItem needs no offset.
        QImage img(o.rect.size(), QImage::Format_RGB32);
        {
            // The inner scope ends the canvas before the image is copied to the painter below.
            TCanvas c(&img);
            c.FontName = "Arial";
            c.FontSize = 8;
            PaintMathListItem(c, {0, 0, img.width(), img.height()}, *(*list)[size_t(index.row())],
                              (o.state & QStyle::State_Selected) != 0);
        }
        p->drawImage(o.rect.topLeft(), img);
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override
    {
        // The same height for each row, which setUniformItemSizes on the list box relies on.
        return {o.rect.width(), kMathItemHeight};
    }

private:
    TMainSession& session_;
};

} // namespace

// ---- the controls ---------------------------------------------------------------

TMainFormMath::TMainFormMath(TMainSession& Session, TMathHost& Host)
    : session_(Session), host_(Host), events_(std::make_unique<TEventHook>(nullptr)),
      context_(std::make_unique<QObject>())
{
    // The measurements name the driver's channels: the list starts anew.
    QObject::connect(&session_, &TMainSession::DriverGoing, context_.get(), [this] {
        // The driver can go before Initiate has made the model, and ResetMathList needs one. The
        // connection hangs on context_, so it ends with this object.
        if (HasModel()) Guarded("MainForm.ChangeDaq", [&] { ResetMathList(); });
    });
}

// Defined here because destroying the unique_ptr members needs the complete types they hold.
TMainFormMath::~TMainFormMath() = default;

// First of the three building steps: PlaceMeasurePanel and then BuildControls work on the panel
// and the frame made here.
void TMainFormMath::BuildMeasurePanel(QWidget* meas)
{
    ui_.MeasurePanel = Named(new QFrame(meas), "MeasurePanel");
    auto* mpv = BareLayout<QVBoxLayout>(ui_.MeasurePanel);
    ui_.MathSetupFrame1 = new TMathSetupFrame(ui_.MeasurePanel);
    // Asks the session at each call, so the frame follows a change of driver without being told.
    ui_.MathSetupFrame1->DriverSource = [this] { return session_.Driver(); };
    mpv->addWidget(ui_.MathSetupFrame1);
}

// Appends the panel to its parent's layout, behind whatever was added before this call. The parent
// must have its layout by now, and BuildControls takes the panel out of that layout again.
void TMainFormMath::PlaceMeasurePanel()
{
    ui_.MeasurePanel->hide();
    ui_.MeasurePanel->parentWidget()->layout()->addWidget(ui_.MeasurePanel);
}

// Runs after BuildMeasurePanel and before Initiate, which needs the trend graph made here. The
// layouts of meas and backPanel must be vertical box layouts, since they are cast without a check.
void TMainFormMath::BuildControls(QWidget* meas, QWidget* backPanel, QMenu* helpMenu, QAction* about, QWidget* logoPanel)
{
    QObject* ctx = context_.get();
    // The measure screen's large panel: the setup frames or the trend, below
    // the display frames.
    meas->layout()->removeWidget(ui_.MeasurePanel);
    // The frame leaves the panel's own layout because it moves onto a notebook page below, and the
    // notebook takes its place in the panel.
    ui_.MeasurePanel->layout()->removeWidget(ui_.MathSetupFrame1);
    static_cast<QVBoxLayout*>(backPanel->layout())->addWidget(ui_.MeasurePanel, 1);
    // Shows one of three pages: a measurement's settings, a formula's settings, or the trend.
    // ShowPage finds them by the names given here, so a renamed page must be renamed in those
    // calls too.
    ui_.TrendNotebook = Named(new QStackedWidget(ui_.MeasurePanel), "TrendNotebook");
    ui_.MeasurePanel->layout()->addWidget(ui_.TrendNotebook);
    QWidget* channelMath = NamedPage(ui_.TrendNotebook, "ChannelMath");
    auto* cl = BareLayout<QVBoxLayout>(channelMath);
    ui_.MathSetupFrame1->setParent(channelMath);
    cl->addWidget(ui_.MathSetupFrame1);
    cl->addStretch(1);
    QWidget* formulaMath = NamedPage(ui_.TrendNotebook, "FormulaMath");
    auto* fl = BareLayout<QVBoxLayout>(formulaMath);
    ui_.TwoParamMathFrame1 = new TTwoParamMathFrame(formulaMath);
    fl->addWidget(ui_.TwoParamMathFrame1);
    QWidget* trend = NamedPage(ui_.TrendNotebook, "Trend");
    auto* tl = BareLayout<QVBoxLayout>(trend);
    ui_.TrendPanel = Named(new QFrame(trend), "TrendPanel");
    tl->addWidget(ui_.TrendPanel);
    auto graph = std::make_unique<TTechGraph>();
    // The plain pointer is taken before the graph moves into its widget, which owns it from then
    // on. It is valid only as long as TrendGraphView lives.
    ui_.TrendGraph = graph.get();
    ui_.TrendGraphView = Named(new TTechGraphWidget(std::move(graph), ui_.TrendPanel), "TrendGraph");
    auto* gl = BareLayout<QVBoxLayout>(ui_.TrendPanel);
    gl->addWidget(ui_.TrendGraphView);
    // Belongs to no layout: it floats over the graph, has the size of its button, and is put in
    // place by TrendPanelResize.
    ui_.TrendZoomPanel = Named(new QFrame(ui_.TrendPanel), "TrendZoomPanel");
    ui_.TrendXButton = Named(new THScopeButton(ui_.TrendZoomPanel), "TrendXButton");
    ui_.TrendZoomPanel->resize(ui_.TrendXButton->size());
    ui_.TrendXButton->move(0, 0);
    ui_.TrendXButton->OnLeftMouseDown = [this](QWidget*) { Guarded("MainForm.TrendXButtonLeftMouseDown", [&] { TrendXButtonLeftMouseDown(); }); };
    ui_.TrendXButton->OnRightMouseDown = [this](QWidget*) { Guarded("MainForm.TrendXButtonRightMouseDown", [&] { TrendXButtonRightMouseDown(); }); };
    events_->Watch(ui_.TrendPanel, QEvent::Resize, [this](QEvent*) {
        TrendPanelResize();
        return false;
    });

    // The measure page of the left column: buttons, the list and the log.
    auto* ml = static_cast<QVBoxLayout*>(meas->layout());
    // The page tells the state of the measure screen: Buttons when idle, OK while a channel is
    // edited, Logging while values go to the file.
    ui_.TrendControlNotebook = Named(new QStackedWidget(meas), "TrendControlNotebook");
    QWidget* buttons = NamedPage(ui_.TrendControlNotebook, "Buttons");
    auto* bl = BareLayout<QGridLayout>(buttons);
    bl->addWidget(new QLabel(QStringLiteral("Measurement"), buttons), 0, 0);
    bl->addWidget(new QLabel(QStringLiteral("Formula"), buttons), 0, 1);
    ui_.AddChMathButton = Named(new QPushButton(QStringLiteral("New"), buttons), "AddChMathButton");
    ui_.AddForMathButton = Named(new QPushButton(QStringLiteral("New"), buttons), "AddForMathButton");
    ui_.EditMathButton = Named(new QPushButton(QStringLiteral("Edit"), buttons), "EditMathButton");
    ui_.DeleteMathButton = Named(new QPushButton(QStringLiteral("Delete"), buttons), "DeleteMathButton");
    bl->addWidget(ui_.AddChMathButton, 1, 0);
    bl->addWidget(ui_.AddForMathButton, 1, 1);
    bl->addWidget(ui_.EditMathButton, 2, 0);
    bl->addWidget(ui_.DeleteMathButton, 2, 1);
    QWidget* ok = NamedPage(ui_.TrendControlNotebook, "OK");
    auto* ol = BareLayout<QVBoxLayout>(ok);
    ui_.MathOkPanel = Named(new QPushButton(QStringLiteral("Ok"), ok), "MathOkPanel");
    ol->addWidget(ui_.MathOkPanel);
    QWidget* logging = NamedPage(ui_.TrendControlNotebook, "Logging");
    auto* ll = BareLayout<QVBoxLayout>(logging);
    ll->addWidget(new QLabel(QStringLiteral("Values are logged"), logging));
    // A fixed height keeps the list below from moving when the page changes.
    ui_.TrendControlNotebook->setFixedHeight(70);
    ml->addWidget(ui_.TrendControlNotebook);
    ui_.MathListBox = Named(new QListWidget(meas), "MathListBox");
    // The list box does not take ownership of a delegate, so it is made the delegate's parent to
    // have it deleted.
    ui_.MathListBox->setItemDelegate(new TMathListDelegate(session_, ui_.MathListBox));
    ui_.MathListBox->setUniformItemSizes(true);
    ml->addWidget(ui_.MathListBox, 1);
    auto* logRow = new QHBoxLayout();
    ui_.StoreLogButton = Named(new QToolButton(meas), "StoreLogButton");
    ui_.StoreLogButton->setText(QStringLiteral("Store log"));
    ui_.StoreLogButton->setCheckable(true);
    ui_.TrendFileNameEdit = Named(new QLineEdit(QStringLiteral("temp.txt"), meas), "TrendFileNameEdit");
    ui_.LogFileButton = new QPushButton(QStringLiteral("..."), meas);
    ui_.LogFileButton->setFixedWidth(28);
    logRow->addWidget(ui_.StoreLogButton);
    logRow->addWidget(ui_.TrendFileNameEdit, 1);
    logRow->addWidget(ui_.LogFileButton);
    ml->addLayout(logRow);

    // The argument is the kind of channel: 1 for a measurement, 2 for a formula. These two slots
    // have no Guarded because the method brings its own.
    QObject::connect(ui_.AddChMathButton, &QPushButton::clicked, ctx, [this] { AddChMathButtonClick(1); });
    QObject::connect(ui_.AddForMathButton, &QPushButton::clicked, ctx, [this] { AddChMathButtonClick(2); });
    QObject::connect(ui_.EditMathButton, &QPushButton::clicked, ctx,
                     [this] { Guarded("MainForm.EditMathButtonClick", [&] { EditMathButtonClick(); }); });
    QObject::connect(ui_.DeleteMathButton, &QPushButton::clicked, ctx,
                     [this] { Guarded("MainForm.DeleteMathButtonClick", [&] { DeleteMathButtonClick(); }); });
    QObject::connect(ui_.MathOkPanel, &QPushButton::clicked, ctx,
                     [this] { Guarded("MainForm.MathOkPanelClick", [&] { MathOkPanelClick(); }); });
    // Uses clicked and not toggled, so the setChecked calls in StoreLogButtonClick and StopLogging
    // do not run the handler again.
    QObject::connect(ui_.StoreLogButton, &QToolButton::clicked, ctx,
                     [this] { Guarded("MainForm.StoreLogButtonClick", [&] { StoreLogButtonClick(); }); });
    QObject::connect(ui_.LogFileButton, &QPushButton::clicked, ctx,
                     [this] { Guarded("MainForm.LogFileButtonClick", [&] { LogFileButtonClick(); }); });
    // textEdited comes only from typing. The setText in ShowLogFileName therefore does not come
    // back here and rebuild the name.
    QObject::connect(ui_.TrendFileNameEdit, &QLineEdit::textEdited, ctx,
                     [this] { Guarded("MainForm.TrendFileNameEditChange", [&] { TrendFileNameEditChange(); }); });
    // Watches the viewport because the rows live there, so the mouse position fits indexAt without
    // conversion.
    events_->Watch(ui_.MathListBox->viewport(), QEvent::MouseButtonPress, [this](QEvent* e) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        Guarded("MainForm.MathListBoxMouseDown", [&] { MathListBoxMouseDown(p.x(), p.y()); });
        return false;   // the list selects the row too
    });
    // Qt sends the second press of a double click as this event, so a double click in the check
    // box column toggles once, by its first press. That press has also selected the row which is
    // now edited.
    events_->Watch(ui_.MathListBox->viewport(), QEvent::MouseButtonDblClick, [this](QEvent* e) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        Guarded("MainForm.EditMathButtonClick", [&] { EditMathButtonClick(true, p.x()); });
        return true;
    });

    // Help: the manual and the home page before "About".
    ui_.Manual1 = Named(new QAction(QStringLiteral("&Manual"), helpMenu), "Manual1");
    ui_.Halvenorhomepage1 = Named(new QAction(QStringLiteral("&Home page"), helpMenu), "Halvenorhomepage1");
    // Each insert goes directly before About, which gives the order manual, home page, separator,
    // About.
    helpMenu->insertAction(about, ui_.Manual1);
    helpMenu->insertAction(about, ui_.Halvenorhomepage1);
    helpMenu->insertSeparator(about);
    QObject::connect(ui_.Manual1, &QAction::triggered, ctx, [this] { Guarded("MainForm.Manual1Click", [&] { Manual1Click(); }); });
    QObject::connect(ui_.Halvenorhomepage1, &QAction::triggered, ctx,
                     [this] { Guarded("MainForm.Halvenorhomepage1Click", [&] { Halvenorhomepage1Click(); }); });
    // This text is more than decoration: Halvenorhomepage1Click builds the address it opens from
    // it.
    ui_.RegLine5Label = Named(new QLabel(QStringLiteral("www.kestrovan.com"), logoPanel), "RegLine5Label");
    ui_.RegLine5Label->setGeometry(20, 128, 320, 18);
    ui_.RegLine5Label->setAlignment(Qt::AlignCenter);

    // The Help handlers reach the desktop and other programs only through these two functions.
    // Both return false on failure, which the handlers turn into a message box.
    ui_.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ui_.StartProgram = [](const std::string& program, const std::string& file) {
        // The program is named by the settings; the manual goes to it as one
        // argument, without a shell.
        return QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(file)});
    };
}

// Needs the controls built and the session's list in place. Many methods below use MathModel
// without a check, so they may run only after this.
void TMainFormMath::Initiate()
{
    MathModel = std::make_unique<TMathListModel>(*session_.MathList(), MathItemCounter);
    ConfigureTrendDiagram(*ui_.TrendGraph);
}

void TMainFormMath::ShowMeasurePanel(bool shown)
{
    ui_.MeasurePanel->setVisible(shown);
}

// Reports only the measurement in its frame. It is null before the controls exist, and a formula
// being edited is not reported.
TScopeCalc* TMainFormMath::EditedMathItem() const
{
    return ui_.MathSetupFrame1 ? ui_.MathSetupFrame1->MathItem : nullptr;
}

void TMainFormMath::InitiateMeasureFrame()
{
    ui_.MathSetupFrame1->Initiate();
    if (ui_.MathSetupFrame1->MathItem) ui_.MathSetupFrame1->MathItem->Prepare();
}

void TMainFormMath::ShowTimeWindow()
{
    ui_.MathSetupFrame1->ShowTimeWindow();
}

// Empties the diagram but not the histories in the model, so the next UpdateTrend draws them
// again.
void TMainFormMath::ClearTrend()
{
    if (!ui_.TrendGraph) return;
    ui_.TrendGraph->ClearGraph();
    ui_.TrendGraph->ClearPoints();
    ui_.TrendGraph->PaintGraph();
}

// ---- the list ----------------------------------------------------------------------

namespace {

// The list box holds one row per math channel; the first or the last is
// selected.
void SyncRows(QListWidget* box, const TMathList* list, bool selectLast)
{
    // Only the number of rows is matched, since the delegate draws the content. With 5 rows and 3
    // channels the last two rows go, and either row 0 or row 2 is selected. An empty list gives a
    // selection of -1 or 0, which the range check below turns away.
    const int n = list ? int(list->size()) : 0;
    const int select = selectLast ? n - 1 : 0;
    // takeItem hands the item over to the caller, hence the delete.
    while (box->count() > n)
        delete box->takeItem(box->count() - 1);
    while (box->count() < n)
        box->addItem(QString());
    if (select >= 0 && select < n)
        box->setCurrentRow(select);
    // With an unchanged count no row is added or removed, yet the channels behind the rows may
    // differ, so a repaint is asked for in any case.
    box->viewport()->update();
}

} // namespace

// Adds a channel without opening it for editing: the screen ends on the trend with the list
// enabled. If the model gives none, the screen stays as it was.
TScopeCalc* TMainFormMath::NewMathItem(uint8_t kind)
{
    TScopeCalc* c = MathModel->NewMathItem(kind);
    if (!c)
        return nullptr;
    SyncRows(ui_.MathListBox, session_.MathList(), true);
    ShowPage(ui_.TrendControlNotebook, "Buttons");
    ShowPage(ui_.TrendNotebook, "Trend");
    ui_.MathListBox->setEnabled(true);
    return c;
}

// Logging ends first, then both frames let go of their channels, and only then does the model
// replace them; otherwise a frame would point at a channel that is gone. The pages are set last
// because StopLogging brings up the Buttons page.
void TMainFormMath::ResetMathList()
{
    StopLogging();
    ui_.MathSetupFrame1->MathItem = nullptr;
    ui_.TwoParamMathFrame1->MathItem = nullptr;
    MathModel->ResetMathList();
    SyncRows(ui_.MathListBox, session_.MathList(), false);
    // The cast is unchecked: it relies on the channel edited after a reset being a measurement.
    ui_.MathSetupFrame1->MathItem = static_cast<TScopeMathCalc*>(MathModel->Edited);
    ui_.MathSetupFrame1->Initiate();
    // The list stays disabled until MathOkPanelClick ends the editing.
    ui_.MathListBox->setEnabled(false);
    ShowPage(ui_.TrendControlNotebook, "OK");
    ShowPage(ui_.TrendNotebook, "ChannelMath");
}

void TMainFormMath::AddChMathButtonClick(uint8_t kind)
{
    Guarded("MainForm.AddChMathButtonClick", [&] {
        if (!MathModel->AddItem(kind))
            return;
        // The new row must be selected first, because EditMathButtonClick opens the current row.
        SyncRows(ui_.MathListBox, session_.MathList(), true);
        EditMathButtonClick();
        ui_.MathListBox->setEnabled(false);
    });
}

void TMainFormMath::EditMathButtonClick(bool fromList, int x)
{
    // The channels stay as they are while their values are being logged.
    if (MathModel->Logging())
        return;
    // A double click in the check box column is meant for the box and opens nothing. The Edit
    // button passes no position and skips this test.
    if (fromList && x < kMathShownBoxWidth)
        return;
    TScopeCalc* c = MathModel->EditItem(ui_.MathListBox->currentRow());
    if (!c)
        return;
    EditingGuard = true;
    // The channel's type picks the page and the frame. The channel is handed over before Initiate
    // so that the frame starts on the new one.
    if (auto* m = dynamic_cast<TScopeMathCalc*>(c)) {
        ShowPage(ui_.TrendNotebook, "ChannelMath");
        ui_.MathSetupFrame1->MathItem = m;
        ui_.MathSetupFrame1->Initiate();
    } else if (auto* f = dynamic_cast<TScopeFormulaCalc*>(c)) {
        ShowPage(ui_.TrendNotebook, "FormulaMath");
        ui_.TwoParamMathFrame1->MathItem = f;
        ui_.TwoParamMathFrame1->Initiate();
    }
    ShowPage(ui_.TrendControlNotebook, "OK");
    EditingGuard = false;
}

void TMainFormMath::DeleteMathButtonClick()
{
    const int row = ui_.MathListBox->currentRow();
    const TMathList& list = *session_.MathList();
    // With no current row, row is -1 and gone is null, so neither frame counts as holding the
    // channel.
    const TScopeCalc* gone = row >= 0 && row < int(list.size()) ? list[size_t(row)].get() : nullptr;
    // The frames must not keep the channel that goes.
    const bool inMeasureFrame = gone && static_cast<const TScopeCalc*>(ui_.MathSetupFrame1->MathItem) == gone;
    // Both comparisons are made before the delete, while the pointer still refers to a living
    // channel.
    const bool inFormulaFrame = gone && static_cast<const TScopeCalc*>(ui_.TwoParamMathFrame1->MathItem) == gone;
    if (!MathModel->DeleteItem(row))
        return;
    // The channel now edited may be a formula; the dynamic_cast then leaves the measurement frame
    // empty.
    if (inMeasureFrame)
        ui_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(MathModel->Edited);
    if (inFormulaFrame)
        ui_.TwoParamMathFrame1->MathItem = nullptr;
    SyncRows(ui_.MathListBox, session_.MathList(), true);
    UpdateTrend(true);
}

void TMainFormMath::MathOkPanelClick()
{
    // The histories hold values computed with the old settings, so the trend starts again from
    // nothing.
    MathModel->ClearHistories();
    UpdateTrend(true);
    ShowPage(ui_.TrendNotebook, "Trend");
    ShowPage(ui_.TrendControlNotebook, "Buttons");
    ui_.MathListBox->setEnabled(true);
    ui_.MathListBox->viewport()->update();
}

void TMainFormMath::MathListBoxMouseDown(int x, int y)
{
    // Only the check box column toggles, and not while logging. A click below the last row gives
    // an invalid index and changes nothing.
    if (x < kMathShownBoxWidth && !MathModel->Logging()) {
        const QModelIndex i = ui_.MathListBox->indexAt(QPoint(x, y));
        if (i.isValid())
            MathModel->ToggleShown(i.row());
    }
    ui_.MathListBox->viewport()->update();
    UpdateTrend(true);
}

// ---- live values and the trend ---------------------------------------------------------

void TMainFormMath::NewDataHandler()
{
    // Data can arrive before Initiate has run.
    if (!MathModel)
        return;
    // Stays false if Calculate throws, so after a failed log write the screen update below is
    // skipped as well.
    bool computed = false;
    // The log could not be written: logging has ended; say so once.
    RunUncaught([&] { computed = MathModel->Calculate(session_.Data); }, [&] { StopLogging(); });
    if (!computed)
        return;
    // A hidden trend is not redrawn for new data; the model keeps the series for the next
    // UpdateTrend. The list is repainted either way.
    if (ui_.MeasurePanel->isVisible())
        UpdateTrend(true);
    ui_.MathListBox->viewport()->update();
}

void TMainFormMath::PrepareMathItems()
{
    if (MathModel)
        MathModel->PrepareMathItems();
}

// Rebuilds the whole diagram from the model. The zoom handlers pass false because they paint by
// themselves afterwards.
void TMainFormMath::UpdateTrend(bool paint)
{
    TTechGraph& g = *ui_.TrendGraph;
    g.ClearGraph();
    g.ClearPoints();
    // The axis end goes to the model, so the series fit the range on show. AddGraph comes before
    // its points: a series of 3 values opens a graph for 3 and then adds three pairs. Y must be at
    // least as long as X.
    for (const TTrendSeries& s : MathModel->TrendSeries(g.XAxis.Max())) {
        g.AddGraph(int32_t(s.X.size()), ColorToRGB(TColor(s.Color)), TBrushStyle::bsClear, 0, TPenMode::pmCopy, 1,
                   TPenStyle::psSolid);
        for (size_t i = 0; i < s.X.size(); ++i) {
            g.AddXPoint(s.X[i]);
            g.AddYPoint(s.Y[i]);
        }
    }
    if (paint)
        g.PaintGraph();
}

void TMainFormMath::TrendXButtonLeftMouseDown()
{
    const double x = ui_.TrendGraph->XAxis.Max();
    // An unchanged value means that the axis is at its limit, and the redraw is spared.
    if (TMathListModel::TrendXDoubled(x) == x)
        return;
    // Repainting is held back while the axis changes, or the old points could be drawn on the new
    // range. If 60 becomes 120, the series are fetched for 120 and then painted once.
    ui_.TrendGraph->AllowRepaint = false;
    ui_.TrendGraph->XAxis.SetMax(TMathListModel::TrendXDoubled(x));
    ui_.TrendGraph->AllowRepaint = true;
    UpdateTrend(false);
    ui_.TrendGraph->Paint();
}

void TMainFormMath::TrendXButtonRightMouseDown()
{
    const double x = ui_.TrendGraph->XAxis.Max();
    // The same test at the lower end of the range.
    if (TMathListModel::TrendXHalved(x) == x)
        return;
    ui_.TrendGraph->AllowRepaint = false;
    ui_.TrendGraph->XAxis.SetMax(TMathListModel::TrendXHalved(x));
    ui_.TrendGraph->AllowRepaint = true;
    UpdateTrend(false);
    ui_.TrendGraph->Paint();
}

void TMainFormMath::TrendPanelResize()
{
    // Keeps the button in the bottom right corner: a panel of 400 by 200 with a zoom panel of 30
    // by 20 puts it at 370,180. Raising it keeps the graph from covering it.
    ui_.TrendZoomPanel->move(ui_.TrendPanel->width() - ui_.TrendZoomPanel->width(), ui_.TrendPanel->height() - ui_.TrendZoomPanel->height());
    ui_.TrendZoomPanel->raise();
}

// ---- the value log ------------------------------------------------------------------

void TMainFormMath::StoreLogButtonClick()
{
    // A checkable button has already changed when clicked arrives, so checked means that logging
    // is wanted now.
    if (ui_.StoreLogButton->isChecked()) {
        if (FileExists(session_.LogFileName) &&
            QMessageBox::warning(host_.Window(), QStringLiteral("Warning"),
                                 QStringLiteral("Log file already exists. Do you want to overwrite the file?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            // On No the button must be released by hand, or it would look pressed with no log
            // running.
            ui_.StoreLogButton->setChecked(false);
            return;
        }
        // The file first: logging is on only once it is open.
        MathModel->Log.FileName = session_.LogFileName;
        try {
            MathModel->StartLogging();
        } catch (...) {
            // The button goes back up and the error travels on to the Guarded call around this
            // handler.
            ui_.StoreLogButton->setChecked(false);
            throw;
        }
        session_.Logging = true;
        ui_.StoreLogButton->setText(QStringLiteral("End log"));
        ShowPage(ui_.TrendControlNotebook, "Logging");
    } else if (MathModel->Logging()) {
        StopLogging();
    }
}

// Also called with no log running, by ResetMathList and ReadMsrMth, so it brings the controls to
// their idle state in any case. The button check covers a call before the controls exist, the
// model check one before Initiate.
void TMainFormMath::StopLogging()
{
    if (!ui_.StoreLogButton)
        return;
    ui_.StoreLogButton->setChecked(false);
    ui_.StoreLogButton->setText(QStringLiteral("Store log"));
    ShowPage(ui_.TrendControlNotebook, "Buttons");
    SetFontColor(ui_.TrendFileNameEdit, Qt::red);
    if (MathModel)
        MathModel->StopLogging();
    session_.Logging = false;
}

void TMainFormMath::LogFileButtonClick()
{
    const std::string chosen = host_.SaveFileDialog("Log file", "Text file (*.txt)", session_.LogFileName, "txt");
    if (chosen.empty())
        return;
    session_.LogFileName = chosen;
    ShowLogFileName();
}

// Shows the name without its folder, which stays in LogFileName. Red warns that the file exists
// and would be overwritten.
void TMainFormMath::ShowLogFileName()
{
    ui_.TrendFileNameEdit->setText(QString::fromStdString(FileNameWithoutFolder(session_.LogFileName)));
    SetFontColor(ui_.TrendFileNameEdit, FileExists(session_.LogFileName) ? Qt::red : Qt::black);
}

void TMainFormMath::TrendFileNameEditChange()
{
    // Only the name is replaced and the folder is kept: with C:\Data\old.txt and new.txt typed,
    // the log goes to C:\Data\new.txt. The colour is worked out anew at each keystroke.
    session_.LogFileName = AddTrailingBackslash(FileFolder(session_.LogFileName)) + ui_.TrendFileNameEdit->text().toStdString();
    SetFontColor(ui_.TrendFileNameEdit, FileExists(session_.LogFileName) ? Qt::red : Qt::black);
}

// ---- setup files --------------------------------------------------------------------

void TMainFormMath::WriteMsrMth(TStream64& stream)
{
    MathModel->WriteMsrMth(stream);
}

// Without a stream the present list stays untouched. Otherwise logging ends and the frames drop
// their channels before the model replaces them.
void TMainFormMath::ReadMsrMth(TStream64* stream)
{
    if (!stream)
        return;
    StopLogging();
    ui_.MathSetupFrame1->MathItem = nullptr;
    ui_.TwoParamMathFrame1->MathItem = nullptr;
    try {
        MathModel->ReadMsrMth(stream, session_.LiveData());
    } catch (...) {
        // A failed read may have changed the list already, so rows and frame are matched to what
        // is there before the error goes on. This relies on the list never being left empty.
        SyncRows(ui_.MathListBox, session_.MathList(), false);
        ui_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(session_.MathList()->front().get());
        throw;
    }
    SyncRows(ui_.MathListBox, session_.MathList(), false);
    // If the first channel is a formula, the cast gives null and the measurement frame starts
    // without a channel.
    ui_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(session_.MathList()->front().get());
    ui_.MathSetupFrame1->Initiate();
}

// ---- Help ---------------------------------------------------------------------------

void TMainFormMath::Manual1Click()
{
    const TMsgStrings& m = MsgStrings();
    // The manual's file name comes from the message table, and the error texts below name the same
    // file.
    const std::string name = m.GetMsgByIndex(196);
    const std::string path = FindManual(session_.ProgramFolder, name);
    if (path.empty()) {
        QMessageBox::critical(host_.Window(), QApplication::applicationName(),
                              QString::fromStdString(ManualMissingText(m.GetMsgByIndex(344), name, m.GetMsgByIndex(345))));
        return;
    }
    // Either the reader program from the settings opens the manual or the desktop does, as
    // UseManualReader decides for this path.
    const bool opened = UseManualReader(host_.ManualReader(), path)
                            ? ui_.StartProgram(host_.ManualReader(), path)
                            : ui_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!opened)
        QMessageBox::critical(host_.Window(), QApplication::applicationName(),
                              QString::fromStdString(m.GetMsgByIndex(346) + name + " (0)"));
}

void TMainFormMath::Halvenorhomepage1Click()
{
    const std::string address = HomePageUrl(ui_.RegLine5Label->text().toStdString());
    if (!ui_.OpenUrl(QUrl(QString::fromStdString(address))))
        QMessageBox::critical(host_.Window(), QApplication::applicationName(),
                              QString::fromStdString(MsgStrings().GetMsg("ManualError") + " " + address + " (0)"));
}

} // namespace kv
