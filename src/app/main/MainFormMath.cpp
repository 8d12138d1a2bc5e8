// The math list of the measure page: its channels computed on live data,
// the owner-drawn list, the trend diagram, the value log, the "MsrMth"
// block of setup files, and the Help menu's manual and home page.
#include <QDesktopServices>
#include <QFileDialog>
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
#include "app/main/MainFormParts.h"
#include "app/settings/ModeRules.h"
#include "graphs/TechGraph.h"
#include "graphs/TechGraphWidget.h"
#include "graphs/widgets/ScopeButton.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "platform/Canvas.h"

namespace kv {

namespace {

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
    explicit TMathListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override
    {
        if (!MathList || index.row() < 0 || index.row() >= int(MathList->size()))
            return;
        QImage img(o.rect.size(), QImage::Format_RGB32);
        {
            TCanvas c(&img);
            c.FontName = "Arial";
            c.FontSize = 8;
            PaintMathListItem(c, {0, 0, img.width(), img.height()}, *(*MathList)[size_t(index.row())],
                              (o.state & QStyle::State_Selected) != 0);
        }
        p->drawImage(o.rect.topLeft(), img);
    }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override
    {
        return {o.rect.width(), kMathItemHeight};
    }
};

} // namespace

// ---- the controls ---------------------------------------------------------------

void TMainForm::BuildMathControls()
{
    // The measure screen's large panel: the setup frames or the trend, below
    // the display frames.
    QWidget* meas = MeasureNotebook->findChild<QWidget*>(QStringLiteral("Measure"), Qt::FindDirectChildrenOnly);
    meas->layout()->removeWidget(MeasurePanel);
    MeasurePanel->layout()->removeWidget(MathSetupFrame1);
    static_cast<QVBoxLayout*>(BackPanel->layout())->addWidget(MeasurePanel, 1);
    TrendNotebook = Named(new QStackedWidget(MeasurePanel), "TrendNotebook");
    MeasurePanel->layout()->addWidget(TrendNotebook);
    QWidget* channelMath = NamedPage(TrendNotebook, "ChannelMath");
    auto* cl = BareLayout<QVBoxLayout>(channelMath);
    MathSetupFrame1->setParent(channelMath);
    cl->addWidget(MathSetupFrame1);
    cl->addStretch(1);
    QWidget* formulaMath = NamedPage(TrendNotebook, "FormulaMath");
    auto* fl = BareLayout<QVBoxLayout>(formulaMath);
    TwoParamMathFrame1 = new TTwoParamMathFrame(formulaMath);
    fl->addWidget(TwoParamMathFrame1);
    QWidget* trend = NamedPage(TrendNotebook, "Trend");
    auto* tl = BareLayout<QVBoxLayout>(trend);
    TrendPanel = Named(new QFrame(trend), "TrendPanel");
    tl->addWidget(TrendPanel);
    auto graph = std::make_unique<TTechGraph>();
    TrendGraph = graph.get();
    TrendGraphView = Named(new TTechGraphWidget(std::move(graph), TrendPanel), "TrendGraph");
    auto* gl = BareLayout<QVBoxLayout>(TrendPanel);
    gl->addWidget(TrendGraphView);
    TrendZoomPanel = Named(new QFrame(TrendPanel), "TrendZoomPanel");
    TrendXButton = Named(new THScopeButton(TrendZoomPanel), "TrendXButton");
    TrendZoomPanel->resize(TrendXButton->size());
    TrendXButton->move(0, 0);
    TrendXButton->OnLeftMouseDown = [this](QWidget*) { Guarded("MainForm.TrendXButtonLeftMouseDown", [&] { Math->TrendXButtonLeftMouseDown(); }); };
    TrendXButton->OnRightMouseDown = [this](QWidget*) { Guarded("MainForm.TrendXButtonRightMouseDown", [&] { Math->TrendXButtonRightMouseDown(); }); };
    static_cast<TEventHook*>(RowEvents ? RowEvents : (RowEvents = new TEventHook(this)))
        ->Watch(TrendPanel, QEvent::Resize, [this](QEvent*) {
            Math->TrendPanelResize();
            return false;
        });

    // The measure page of the left column: buttons, the list and the log.
    auto* ml = static_cast<QVBoxLayout*>(meas->layout());
    TrendControlNotebook = Named(new QStackedWidget(meas), "TrendControlNotebook");
    QWidget* buttons = NamedPage(TrendControlNotebook, "Buttons");
    auto* bl = BareLayout<QGridLayout>(buttons);
    bl->addWidget(new QLabel(QStringLiteral("Measurement"), buttons), 0, 0);
    bl->addWidget(new QLabel(QStringLiteral("Formula"), buttons), 0, 1);
    AddChMathButton = Named(new QPushButton(QStringLiteral("New"), buttons), "AddChMathButton");
    AddForMathButton = Named(new QPushButton(QStringLiteral("New"), buttons), "AddForMathButton");
    EditMathButton = Named(new QPushButton(QStringLiteral("Edit"), buttons), "EditMathButton");
    DeleteMathButton = Named(new QPushButton(QStringLiteral("Delete"), buttons), "DeleteMathButton");
    bl->addWidget(AddChMathButton, 1, 0);
    bl->addWidget(AddForMathButton, 1, 1);
    bl->addWidget(EditMathButton, 2, 0);
    bl->addWidget(DeleteMathButton, 2, 1);
    QWidget* ok = NamedPage(TrendControlNotebook, "OK");
    auto* ol = BareLayout<QVBoxLayout>(ok);
    MathOkPanel = Named(new QPushButton(QStringLiteral("Ok"), ok), "MathOkPanel");
    ol->addWidget(MathOkPanel);
    QWidget* logging = NamedPage(TrendControlNotebook, "Logging");
    auto* ll = BareLayout<QVBoxLayout>(logging);
    ll->addWidget(new QLabel(QStringLiteral("Values are logged"), logging));
    TrendControlNotebook->setFixedHeight(70);
    ml->addWidget(TrendControlNotebook);
    MathListBox = Named(new QListWidget(meas), "MathListBox");
    MathListBox->setItemDelegate(new TMathListDelegate(MathListBox));
    MathListBox->setUniformItemSizes(true);
    ml->addWidget(MathListBox, 1);
    auto* logRow = new QHBoxLayout();
    StoreLogButton = Named(new QToolButton(meas), "StoreLogButton");
    StoreLogButton->setText(QStringLiteral("Store log"));
    StoreLogButton->setCheckable(true);
    TrendFileNameEdit = Named(new QLineEdit(QStringLiteral("temp.txt"), meas), "TrendFileNameEdit");
    LogFileButton = new QPushButton(QStringLiteral("..."), meas);
    LogFileButton->setFixedWidth(28);
    logRow->addWidget(StoreLogButton);
    logRow->addWidget(TrendFileNameEdit, 1);
    logRow->addWidget(LogFileButton);
    ml->addLayout(logRow);

    connect(AddChMathButton, &QPushButton::clicked, this, [this] { Math->AddChMathButtonClick(1); });
    connect(AddForMathButton, &QPushButton::clicked, this, [this] { Math->AddChMathButtonClick(2); });
    connect(EditMathButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.EditMathButtonClick", [&] { Math->EditMathButtonClick(); }); });
    connect(DeleteMathButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.DeleteMathButtonClick", [&] { Math->DeleteMathButtonClick(); }); });
    connect(MathOkPanel, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.MathOkPanelClick", [&] { Math->MathOkPanelClick(); }); });
    connect(StoreLogButton, &QToolButton::clicked, this,
            [this] { Guarded("MainForm.StoreLogButtonClick", [&] { Math->StoreLogButtonClick(); }); });
    connect(LogFileButton, &QPushButton::clicked, this,
            [this] { Guarded("MainForm.LogFileButtonClick", [&] { Math->LogFileButtonClick(); }); });
    connect(TrendFileNameEdit, &QLineEdit::textEdited, this,
            [this] { Guarded("MainForm.TrendFileNameEditChange", [&] { Math->TrendFileNameEditChange(); }); });
    auto* hook = static_cast<TEventHook*>(RowEvents);
    hook->Watch(MathListBox->viewport(), QEvent::MouseButtonPress, [this](QEvent* e) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        Guarded("MainForm.MathListBoxMouseDown", [&] { Math->MathListBoxMouseDown(p.x(), p.y()); });
        return false;   // the list selects the row too
    });
    hook->Watch(MathListBox->viewport(), QEvent::MouseButtonDblClick, [this](QEvent* e) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        Guarded("MainForm.EditMathButtonClick", [&] { Math->EditMathButtonClick(true, p.x()); });
        return true;
    });

    // Help: the manual and the home page before "About".
    Manual1 = Named(new QAction(QStringLiteral("&Manual"), HelpPopupMenu), "Manual1");
    Halvenorhomepage1 = Named(new QAction(QStringLiteral("&Home page"), HelpPopupMenu), "Halvenorhomepage1");
    HelpPopupMenu->insertAction(About1, Manual1);
    HelpPopupMenu->insertAction(About1, Halvenorhomepage1);
    HelpPopupMenu->insertSeparator(About1);
    connect(Manual1, &QAction::triggered, this, [this] { Guarded("MainForm.Manual1Click", [&] { Math->Manual1Click(); }); });
    connect(Halvenorhomepage1, &QAction::triggered, this,
            [this] { Guarded("MainForm.Halvenorhomepage1Click", [&] { Math->Halvenorhomepage1Click(); }); });
    RegLine5Label = Named(new QLabel(QStringLiteral("www.kestrovan.com"), VoskPanel), "RegLine5Label");
    RegLine5Label->setGeometry(20, 128, 320, 18);
    RegLine5Label->setAlignment(Qt::AlignCenter);

    // The desktop's ways of opening things; tests replace them.
    SaveFileDialog = [this](const std::string& caption, const std::string& filter, const std::string& start,
                            const std::string& ext) {
        QFileDialog d(this, QString::fromStdString(caption), QString::fromStdString(start), QString::fromStdString(filter));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QString::fromStdString(ext));
        d.selectFile(QString::fromStdString(start));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front().toStdString()
                                                                            : std::string();
    };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    StartProgram = [](const std::string& program, const std::string& file) {
        // The program is named by the settings; the manual goes to it as one
        // argument, without a shell.
        return QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(file)});
    };
}

TMainFormMath::TMainFormMath(TMainForm& Form) : f_(Form) {}

TMainFormMath::~TMainFormMath() = default;

void TMainForm::InitMeasureCommands()
{
    BindChannelPanels();
    ChannelSetupForm = new TChannelSetupForm(this);
    Math->MathModel = std::make_unique<TMathListModel>(*MathList, MathItemCounter);
    ConfigureTrendDiagram(*TrendGraph);
    SetGraphWarningHandler([this](const std::string& t) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(t));
    });
    Math->ResetMathList();
    Math->ShowLogFileName();
}

// ---- the list ----------------------------------------------------------------------

namespace {

// The list box holds one row per math channel.
void SyncRows(QListWidget* box, int select)
{
    const int n = MathList ? int(MathList->size()) : 0;
    while (box->count() > n)
        delete box->takeItem(box->count() - 1);
    while (box->count() < n)
        box->addItem(QString());
    if (select >= 0 && select < n)
        box->setCurrentRow(select);
    box->viewport()->update();
}

} // namespace

TScopeCalc* TMainFormMath::NewMathItem(uint8_t kind)
{
    TScopeCalc* c = MathModel->NewMathItem(kind);
    if (!c)
        return nullptr;
    SyncRows(f_.MathListBox, int(MathList->size()) - 1);
    ShowPage(f_.TrendControlNotebook, "Buttons");
    ShowPage(f_.TrendNotebook, "Trend");
    f_.MathListBox->setEnabled(true);
    return c;
}

void TMainFormMath::ResetMathList()
{
    StopLogging();
    f_.MathSetupFrame1->MathItem = nullptr;
    f_.TwoParamMathFrame1->MathItem = nullptr;
    MathModel->ResetMathList();
    SyncRows(f_.MathListBox, 0);
    f_.MathSetupFrame1->MathItem = static_cast<TScopeMathCalc*>(MathModel->Edited);
    f_.MathSetupFrame1->Initiate();
    f_.MathListBox->setEnabled(false);
    ShowPage(f_.TrendControlNotebook, "OK");
    ShowPage(f_.TrendNotebook, "ChannelMath");
}

void TMainFormMath::AddChMathButtonClick(uint8_t kind)
{
    Guarded("MainForm.AddChMathButtonClick", [&] {
        if (!MathModel->AddItem(kind))
            return;
        SyncRows(f_.MathListBox, int(MathList->size()) - 1);
        EditMathButtonClick();
        f_.MathListBox->setEnabled(false);
    });
}

void TMainFormMath::EditMathButtonClick(bool fromList, int x)
{
    if (MathModel->Logging())
        return;
    if (fromList && x < kMathShownBoxWidth)
        return;
    TScopeCalc* c = MathModel->EditItem(f_.MathListBox->currentRow());
    if (!c)
        return;
    EditingGuard = true;
    if (auto* m = dynamic_cast<TScopeMathCalc*>(c)) {
        ShowPage(f_.TrendNotebook, "ChannelMath");
        f_.MathSetupFrame1->MathItem = m;
        f_.MathSetupFrame1->Initiate();
    } else if (auto* f = dynamic_cast<TScopeFormulaCalc*>(c)) {
        ShowPage(f_.TrendNotebook, "FormulaMath");
        f_.TwoParamMathFrame1->MathItem = f;
        f_.TwoParamMathFrame1->Initiate();
    }
    ShowPage(f_.TrendControlNotebook, "OK");
    EditingGuard = false;
}

void TMainFormMath::DeleteMathButtonClick()
{
    const int row = f_.MathListBox->currentRow();
    const TScopeCalc* gone = row >= 0 && row < int(MathList->size()) ? (*MathList)[size_t(row)].get() : nullptr;
    // The frames must not keep the channel that goes.
    const bool inMeasureFrame = gone && static_cast<const TScopeCalc*>(f_.MathSetupFrame1->MathItem) == gone;
    const bool inFormulaFrame = gone && static_cast<const TScopeCalc*>(f_.TwoParamMathFrame1->MathItem) == gone;
    if (!MathModel->DeleteItem(row))
        return;
    if (inMeasureFrame)
        f_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(MathModel->Edited);
    if (inFormulaFrame)
        f_.TwoParamMathFrame1->MathItem = nullptr;
    SyncRows(f_.MathListBox, int(MathList->size()) - 1);
    UpdateTrend(true);
}

void TMainFormMath::MathOkPanelClick()
{
    MathModel->ClearHistories();
    UpdateTrend(true);
    ShowPage(f_.TrendNotebook, "Trend");
    ShowPage(f_.TrendControlNotebook, "Buttons");
    f_.MathListBox->setEnabled(true);
    f_.MathListBox->viewport()->update();
}

void TMainFormMath::MathListBoxMouseDown(int x, int y)
{
    if (x < kMathShownBoxWidth && !MathModel->Logging()) {
        const QModelIndex i = f_.MathListBox->indexAt(QPoint(x, y));
        if (i.isValid())
            MathModel->ToggleShown(i.row());
    }
    f_.MathListBox->viewport()->update();
    UpdateTrend(true);
}

// ---- live values and the trend ---------------------------------------------------------

void TMainFormMath::NewDataHandler()
{
    if (!MathModel)
        return;
    bool computed = false;
    // The log could not be written: logging has ended; say so once.
    RunUncaught([&] { computed = MathModel->Calculate(f_.Data); }, [&] { StopLogging(); });
    if (!computed)
        return;
    if (f_.MeasurePanel->isVisible())
        UpdateTrend(true);
    f_.MathListBox->viewport()->update();
}

void TMainFormMath::PrepareMathItems()
{
    if (MathModel)
        MathModel->PrepareMathItems();
}

void TMainFormMath::UpdateTrend(bool paint)
{
    TTechGraph& g = *f_.TrendGraph;
    g.ClearGraph();
    g.ClearPoints();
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
    const double x = f_.TrendGraph->XAxis.Max();
    if (TMathListModel::TrendXDoubled(x) == x)
        return;
    f_.TrendGraph->AllowRepaint = false;
    f_.TrendGraph->XAxis.SetMax(TMathListModel::TrendXDoubled(x));
    f_.TrendGraph->AllowRepaint = true;
    UpdateTrend(false);
    f_.TrendGraph->Paint();
}

void TMainFormMath::TrendXButtonRightMouseDown()
{
    const double x = f_.TrendGraph->XAxis.Max();
    if (TMathListModel::TrendXHalved(x) == x)
        return;
    f_.TrendGraph->AllowRepaint = false;
    f_.TrendGraph->XAxis.SetMax(TMathListModel::TrendXHalved(x));
    f_.TrendGraph->AllowRepaint = true;
    UpdateTrend(false);
    f_.TrendGraph->Paint();
}

void TMainFormMath::TrendPanelResize()
{
    f_.TrendZoomPanel->move(f_.TrendPanel->width() - f_.TrendZoomPanel->width(), f_.TrendPanel->height() - f_.TrendZoomPanel->height());
    f_.TrendZoomPanel->raise();
}

// ---- the value log ------------------------------------------------------------------

void TMainFormMath::StoreLogButtonClick()
{
    if (f_.StoreLogButton->isChecked()) {
        if (FileExists(f_.Session.LogFileName) &&
            QMessageBox::warning(&f_, QStringLiteral("Warning"),
                                 QStringLiteral("Log file already exists. Do you want to overwrite the file?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            f_.StoreLogButton->setChecked(false);
            return;
        }
        // The file first: logging is on only once it is open.
        MathModel->Log.FileName = f_.Session.LogFileName;
        try {
            MathModel->StartLogging();
        } catch (...) {
            f_.StoreLogButton->setChecked(false);
            throw;
        }
        f_.Session.Logging = true;
        f_.StoreLogButton->setText(QStringLiteral("End log"));
        ShowPage(f_.TrendControlNotebook, "Logging");
    } else if (MathModel->Logging()) {
        StopLogging();
    }
}

void TMainFormMath::StopLogging()
{
    if (!f_.StoreLogButton)
        return;
    f_.StoreLogButton->setChecked(false);
    f_.StoreLogButton->setText(QStringLiteral("Store log"));
    ShowPage(f_.TrendControlNotebook, "Buttons");
    SetFontColor(f_.TrendFileNameEdit, Qt::red);
    if (MathModel)
        MathModel->StopLogging();
    f_.Session.Logging = false;
}

void TMainFormMath::LogFileButtonClick()
{
    const std::string chosen = f_.SaveFileDialog("Log file", "Text file (*.txt)", f_.Session.LogFileName, "txt");
    if (chosen.empty())
        return;
    f_.Session.LogFileName = chosen;
    ShowLogFileName();
}

void TMainFormMath::ShowLogFileName()
{
    f_.TrendFileNameEdit->setText(QString::fromStdString(FileNameWithoutFolder(f_.Session.LogFileName)));
    SetFontColor(f_.TrendFileNameEdit, FileExists(f_.Session.LogFileName) ? Qt::red : Qt::black);
}

void TMainFormMath::TrendFileNameEditChange()
{
    f_.Session.LogFileName = AddTrailingBackslash(FileFolder(f_.Session.LogFileName)) + f_.TrendFileNameEdit->text().toStdString();
    SetFontColor(f_.TrendFileNameEdit, FileExists(f_.Session.LogFileName) ? Qt::red : Qt::black);
}

// ---- setup files --------------------------------------------------------------------

void TMainFormMath::WriteMsrMth(TStream64& stream)
{
    MathModel->WriteMsrMth(stream);
}

void TMainFormMath::ReadMsrMth(TStream64* stream)
{
    if (!stream)
        return;
    StopLogging();
    f_.MathSetupFrame1->MathItem = nullptr;
    f_.TwoParamMathFrame1->MathItem = nullptr;
    try {
        MathModel->ReadMsrMth(stream, LiveScopeData);
    } catch (...) {
        SyncRows(f_.MathListBox, 0);
        f_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(MathList->front().get());
        throw;
    }
    SyncRows(f_.MathListBox, 0);
    f_.MathSetupFrame1->MathItem = dynamic_cast<TScopeMathCalc*>(MathList->front().get());
    f_.MathSetupFrame1->Initiate();
}

// ---- Help ---------------------------------------------------------------------------

void TMainFormMath::Manual1Click()
{
    const TMsgStrings& m = MsgStrings();
    const std::string name = m.GetMsgByIndex(196);
    const std::string path = FindManual(f_.Session.ProgramFolder, name);
    if (path.empty()) {
        QMessageBox::critical(&f_, QApplication::applicationName(),
                              QString::fromStdString(ManualMissingText(m.GetMsgByIndex(344), name, m.GetMsgByIndex(345),
                                                                       ManualPlaces(f_.Session.ProgramFolder, name))));
        return;
    }
    const bool opened = UseManualReader(f_.Settings.ManualReader, path)
                            ? f_.StartProgram(f_.Settings.ManualReader, path)
                            : f_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!opened)
        QMessageBox::critical(&f_, QApplication::applicationName(),
                              QString::fromStdString(m.GetMsgByIndex(346) + name + " (0)"));
}

void TMainFormMath::Halvenorhomepage1Click()
{
    const std::string address = HomePageUrl(f_.RegLine5Label->text().toStdString());
    if (!f_.OpenUrl(QUrl(QString::fromStdString(address))))
        QMessageBox::critical(&f_, QApplication::applicationName(),
                              QString::fromStdString(MsgStrings().GetMsg("ManualError") + " " + address + " (0)"));
}

} // namespace kv
