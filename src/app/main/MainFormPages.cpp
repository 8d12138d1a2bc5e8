// The main window's notebook pages: the channel setup page with its storing
// settings, the display page with its measure notebook, the storing page,
// and the analyse, export and channel-table pages.
#include <QBoxLayout>
#include <QFileDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "MathObjects/forms/MathSetupUnit.h"
#include "app/main/MainFormParts.h"
#include "graphs/TechGraph.h"
#include "modules/forms/ChannelSetupUnit.h"
#include "platform/widgets/PaintBox.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

void TMainForm::BuildSetupPage(QWidget* page)
{
    auto* v = BareLayout<QVBoxLayout>(page, 0);
    SetupScreen->BuildStoringSettings(page, v);
    DummySetupPanel = Named(new QFrame(page), "DummySetupPanel");
    DummySetupPanel->setFixedHeight(1);
    v->addWidget(DummySetupPanel);

    SetupLabelsPanel = Named(new QFrame(page), "SetupLabelsPanel");
    SetupLabelsPanel->setFixedHeight(34);
    SetupLabelsPanel->setFrameShape(QFrame::Panel);
    SetupLabelsPanel->setFrameShadow(QFrame::Raised);
    struct Caption {
        const char* top;
        const char* unit;
        int x;
    };
    for (const Caption& c : {Caption{"Name", "", 8}, Caption{"Sample rate", "[kHz]", 92},
                             Caption{"Record length", "[ms]", 177}, Caption{"Pre time", "[ms]", 262},
                             Caption{"Post time", "[ms]", 347}}) {
        // Over the edits of the card frames, which are laid out at 120 dpi.
        auto* a = new QLabel(QString::fromLatin1(c.top), SetupLabelsPanel);
        a->setGeometry(ScaledPixels(c.x), 1, ScaledPixels(84), 16);
        auto* b = new QLabel(QString::fromLatin1(c.unit), SetupLabelsPanel);
        b->setGeometry(ScaledPixels(c.x), 16, ScaledPixels(84), 16);
        for (QLabel* l : {a, b}) {
            QFont f = l->font();
            f.setPointSize(7);
            l->setFont(f);
        }
    }
    CardSetupPanel = Named(new QFrame(SetupLabelsPanel), "CardSetupPanel");
    CardSetupPanel->setGeometry(ScaledPixels(433), 1, 400, 32);
    ScalePaintBox = Named(new TPaintBox(CardSetupPanel), "ScalePaintBox");
    ScalePaintBox->setGeometry(0, 0, 400, 32);
    ScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    SetupLabelsPanel->installEventFilter(this);
    v->addWidget(SetupLabelsPanel);

    SetupScroll = Named(new QScrollArea(page), "SetupScroll");
    SetupScroll->setWidgetResizable(true);
    SetupFrame1 = Named(new QWidget(), "SetupFrame1");
    auto* sv = BareLayout<QVBoxLayout>(SetupFrame1, 0);
    sv->addStretch(1);
    SetupScroll->setWidget(SetupFrame1);
    v->addWidget(SetupScroll, 1);
    Sibling->BuildSetupPanel(page, v);
}

void TMainForm::BuildDisplayPage(QWidget* page)
{
    auto* h = BareLayout<QHBoxLayout>(page, 0);
    MenuOptionsPanel = Named(new QFrame(page), "MenuOptionsPanel");
    MenuOptionsPanel->setFixedWidth(190);
    MenuOptionsPanel->setFrameShape(QFrame::Panel);
    MenuOptionsPanel->setFrameShadow(QFrame::Raised);
    auto* mv = new QVBoxLayout(MenuOptionsPanel);
    mv->setContentsMargins(2, 2, 2, 2);
    mv->setSpacing(2);

    Commands->BuildSamplingPanel(MenuOptionsPanel, mv);

    Commands->BuildZoomPanel(MenuOptionsPanel, mv);
    LoadProgressBar = new QProgressBar(MenuOptionsPanel);
    LoadProgressBar->setRange(0, 100);
    LoadProgressBar->setValue(0);
    LoadProgressBar->hide();
    mv->addWidget(LoadProgressBar);

    MeasureNotebook = Named(new QStackedWidget(MenuOptionsPanel), "MeasureNotebook");
    mv->addWidget(MeasureNotebook, 1);
    // "Scaling": one panel per displayed channel.
    QWidget* scaling = NamedPage(MeasureNotebook, "Scaling");
    auto* sv = BareLayout<QVBoxLayout>(scaling);
    Commands->BuildScalingColumn(scaling, sv);
    // "Trigger"
    TriggerPage = NamedPage(MeasureNotebook, "Trigger");
    BareLayout<QVBoxLayout>(TriggerPage);
    // "Cursors"
    QWidget* cur = NamedPage(MeasureNotebook, "Cursors");
    auto* kv = BareLayout<QVBoxLayout>(cur);
    Commands->BuildCursorColumn(cur, kv);
    // "Measure"
    QWidget* meas = NamedPage(MeasureNotebook, "Measure");
    BareLayout<QVBoxLayout>(meas);
    Math->BuildMeasurePanel(meas);
    // The averaging's spin box, made here and placed with the averaging.
    Commands->BuildBlocksEdit(Math->MeasurePanel());
    Math->PlaceMeasurePanel();

    BackPanel = Named(new QFrame(page), "BackPanel");
    auto* bv = BareLayout<QVBoxLayout>(BackPanel, 0);
    DisplayPanel = Named(new QFrame(BackPanel), "DisplayPanel");
    DisplayPanel->installEventFilter(this);
    bv->addWidget(DisplayPanel, 1);
    h->addWidget(MenuOptionsPanel);
    h->addWidget(BackPanel, 1);
}

void TMainForm::BuildStorePage(QWidget* page)
{
    auto* v = BareLayout<QVBoxLayout>(page);
    AcqScalePaintBox = Named(new TPaintBox(page), "AcqScalePaintBox");
    AcqScalePaintBox->setFixedHeight(50);
    AcqScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    v->addWidget(AcqScalePaintBox);
    CardAcqPanel = Named(new QFrame(page), "CardAcqPanel");
    auto* cv = BareLayout<QVBoxLayout>(CardAcqPanel, 0);
    cv->addStretch(1);
    v->addWidget(CardAcqPanel, 1);
    AbortButton = Named(new QPushButton(QStringLiteral("Abort"), page), "AbortButton");
    AbortButton->setEnabled(false);
    v->addWidget(AbortButton, 0, Qt::AlignLeft);
}

void TMainForm::BuildAnalysePages()
{
    // The folder tree beside the browser, and below them the page control
    // of the selected file's setup, which the channel table page takes
    // over whole (TMainFormAnalyse::PlacePageControl).
    QWidget* analyse = NamedPage(MainNotebook, "Analyse");
    auto* av = BareLayout<QVBoxLayout>(analyse);
    auto* files = Named(new QWidget(analyse), "DataFilesPanel");
    auto* fh = BareLayout<QHBoxLayout>(files);
    DirContainerPanel = Named(new QFrame(files), "DirContainerPanel");
    DirContainerPanel->setFixedWidth(240);
    FileListPanel = Named(new QFrame(files), "FileListPanel");
    fh->addWidget(DirContainerPanel);
    fh->addWidget(FileListPanel, 1);
    av->addWidget(files, 1);
    Analyse->BuildPageControl(analyse, av);

    BuildPrintPage(NamedPage(MainNotebook, "Print"));

    QWidget* exp = NamedPage(MainNotebook, "Export");
    auto* eh = BareLayout<QHBoxLayout>(exp);
    ExportPropsFrame1 = Named(new QFrame(exp), "ExportPropsFrame1");
    ExportPropsFrame1->setFixedWidth(190);
    auto* ev = new QVBoxLayout(ExportPropsFrame1);
    ev->addWidget(new QLabel(QStringLiteral("Export options"), ExportPropsFrame1));
    const char* kinds[4] = {"Flexpro (ActiveX)", "MS Excel (ActiveX)", " File export", " Clipboard"};
    for (int k = 0; k < 4; ++k) {
        auto* b = new QToolButton(ExportPropsFrame1);
        b->setText(QString::fromLatin1(kinds[k]));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setProperty("Tag", k);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ExportKindButtons[size_t(k)] = b;
        ev->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, k] { Safe([&] { FlexProToolButtonClick(k); }); });
    }
    ev->addWidget(new QLabel(QStringLiteral("Perform export"), ExportPropsFrame1));
    ExportPanel = new QPushButton(QStringLiteral("Export data"), ExportPropsFrame1);
    ev->addWidget(ExportPanel);
    connect(ExportPanel, &QPushButton::clicked, this, [this] { Safe([&] { ExportPanelClick(); }); });
    TemplatesPanel = new QFrame(ExportPropsFrame1);
    auto* tv = BareLayout<QVBoxLayout>(TemplatesPanel);
    tv->addWidget(new QLabel(QStringLiteral("Template management"), TemplatesPanel));
    NewTemplatePanel = new QPushButton(QStringLiteral("New"), TemplatesPanel);
    EditTemplatePanel = new QPushButton(QStringLiteral("Edit"), TemplatesPanel);
    DeleteTemplatePanel = new QPushButton(QStringLiteral("Delete"), TemplatesPanel);
    for (QPushButton* b : {NewTemplatePanel, EditTemplatePanel, DeleteTemplatePanel}) tv->addWidget(b);
    connect(NewTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { NewTemplatePanelClick(); }); });
    connect(EditTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { EditTemplatePanelClick(); }); });
    connect(DeleteTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { DeleteTemplatePanelClick(); }); });
    ev->addWidget(TemplatesPanel);
    ev->addStretch(1);
    eh->addWidget(ExportPropsFrame1);
    ExportHost = Named(new QFrame(exp), "ExportHost");
    eh->addWidget(ExportHost, 1);

    BareLayout<QVBoxLayout>(NamedPage(MainNotebook, "AnalyseChannels"));
}

void TMainForm::BuildMeasureControls()
{
    Commands->BuildControls(SelectAllChMenuItem, DeselectAllChMenuItem);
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
    Commands->BindChannelPanels();
    SetupScreen->BuildChannelSetupForm(this);
    Math->Initiate();
    SetGraphWarningHandler([this](const std::string& t) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(t));
    });
    Math->ResetMathList();
    Math->ShowLogFileName();
}

} // namespace kv
