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

// Stacks the page from top to bottom in the order of the addWidget calls: storing settings, dummy
// panel, column captions, the scrolled setup frames, and the sibling's panel last. Changing the
// order of the calls changes the page.
void TMainForm::BuildSetupPage(QWidget* page)
{
    auto* v = BareLayout<QVBoxLayout>(page, 0);
    SetupScreen->BuildStoringSettings(page, v);
    ui_.DummySetupPanel = Named(new QFrame(page), "DummySetupPanel");
    // One pixel high in normal use. OpenFillRackForm raises it to 100 scaled pixels while its
    // dialog is open and sets it back to 1.
    ui_.DummySetupPanel->setFixedHeight(1);
    v->addWidget(ui_.DummySetupPanel);

    ui_.SetupLabelsPanel = Named(new QFrame(page), "SetupLabelsPanel");
    ui_.SetupLabelsPanel->setFixedHeight(34);
    ui_.SetupLabelsPanel->setFrameShape(QFrame::Panel);
    ui_.SetupLabelsPanel->setFrameShadow(QFrame::Raised);
    struct Caption {
        const char* top;
        const char* unit;
        int x;
    };
    // The x values are unscaled and go through ScaledPixels below. Each caption is 84 wide and the
    // columns lie 84 or 85 apart, so neighbours do not overlap: "Name" runs from 8 to 92, where
    // "Sample rate" starts and runs to 176, one short of "Record length" at 177.
    for (const Caption& c : {Caption{"Name", "", 8}, Caption{"Sample rate", "[kHz]", 92},
                             Caption{"Record length", "[ms]", 177}, Caption{"Pre time", "[ms]", 262},
                             Caption{"Post time", "[ms]", 347}}) {
        // Over the edits of the card frames, which are laid out at 120 dpi.
        auto* a = new QLabel(QString::fromLatin1(c.top), ui_.SetupLabelsPanel);
        a->setGeometry(ScaledPixels(c.x), 1, ScaledPixels(84), 16);
        auto* b = new QLabel(QString::fromLatin1(c.unit), ui_.SetupLabelsPanel);
        b->setGeometry(ScaledPixels(c.x), 16, ScaledPixels(84), 16);
        for (QLabel* l : {a, b}) {
            QFont f = l->font();
            f.setPointSize(7);
            l->setFont(f);
        }
    }
    ui_.CardSetupPanel = Named(new QFrame(ui_.SetupLabelsPanel), "CardSetupPanel");
    // Starts just right of the last caption, which ends at 347 + 84 = 431. Only the x position is
    // scaled; the size stays 400 by 32, the same as the paint box inside it.
    ui_.CardSetupPanel->setGeometry(ScaledPixels(433), 1, 400, 32);
    ui_.ScalePaintBox = Named(new TPaintBox(ui_.CardSetupPanel), "ScalePaintBox");
    ui_.ScalePaintBox->setGeometry(0, 0, 400, 32);
    // The storing page's scale box uses the same paint method, and the box is passed along so that
    // the method knows which one it is drawing.
    ui_.ScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    // The window sees this panel's events in its own eventFilter before the panel does.
    ui_.SetupLabelsPanel->installEventFilter(this);
    v->addWidget(ui_.SetupLabelsPanel);

    ui_.SetupScroll = Named(new QScrollArea(page), "SetupScroll");
    // Lets the scroll area resize the frame with its viewport; without it the frame would keep its
    // own size when the window grows.
    ui_.SetupScroll->setWidgetResizable(true);
    ui_.SetupFrame1 = Named(new QWidget(), "SetupFrame1");
    auto* sv = BareLayout<QVBoxLayout>(ui_.SetupFrame1, 0);
    // The stretch takes the spare height, so frames inserted ahead of it stay packed at the top. A
    // frame added after it would be pushed to the bottom.
    sv->addStretch(1);
    ui_.SetupScroll->setWidget(ui_.SetupFrame1);
    v->addWidget(ui_.SetupScroll, 1);
    Sibling->BuildSetupPanel(page, v);
}

// Lays out a left column of fixed width beside the back panel, which takes the rest. The page
// names given to the measure notebook are the strings ChangeMeasureMenu and ChangeAnalyseMenu pass
// to ShowMeasurePage, so a rename has to be made in both places.
void TMainForm::BuildDisplayPage(QWidget* page)
{
    auto* h = BareLayout<QHBoxLayout>(page, 0);
    ui_.MenuOptionsPanel = Named(new QFrame(page), "MenuOptionsPanel");
    ui_.MenuOptionsPanel->setFixedWidth(190);
    ui_.MenuOptionsPanel->setFrameShape(QFrame::Panel);
    ui_.MenuOptionsPanel->setFrameShadow(QFrame::Raised);
    auto* mv = new QVBoxLayout(ui_.MenuOptionsPanel);
    mv->setContentsMargins(2, 2, 2, 2);
    mv->setSpacing(2);

    Commands->BuildSamplingPanel(ui_.MenuOptionsPanel, mv);

    Commands->BuildZoomPanel(ui_.MenuOptionsPanel, mv);
    ui_.LoadProgressBar = new QProgressBar(ui_.MenuOptionsPanel);
    ui_.LoadProgressBar->setRange(0, 100);
    ui_.LoadProgressBar->setValue(0);
    // Hidden until ChangeMainMenu enters Analyse; ShowMeasureModeControls hides it again for
    // measuring.
    ui_.LoadProgressBar->hide();
    mv->addWidget(ui_.LoadProgressBar);

    ui_.MeasureNotebook = Named(new QStackedWidget(ui_.MenuOptionsPanel), "MeasureNotebook");
    mv->addWidget(ui_.MeasureNotebook, 1);
    // "Scaling": one panel per displayed channel.
    QWidget* scaling = NamedPage(ui_.MeasureNotebook, "Scaling");
    auto* sv = BareLayout<QVBoxLayout>(scaling);
    Commands->BuildScalingColumn(scaling, sv);
    // "Trigger"
    ui_.TriggerPage = NamedPage(ui_.MeasureNotebook, "Trigger");
    BareLayout<QVBoxLayout>(ui_.TriggerPage);
    // "Cursors"
    QWidget* cur = NamedPage(ui_.MeasureNotebook, "Cursors");
    auto* kv = BareLayout<QVBoxLayout>(cur);
    Commands->BuildCursorColumn(cur, kv);
    // "Measure"
    QWidget* meas = NamedPage(ui_.MeasureNotebook, "Measure");
    BareLayout<QVBoxLayout>(meas);
    // These three calls depend on their order: MeasurePanel() is null until the panel is built,
    // the spin box needs it as its parent, and the panel is put in its place only once it holds
    // the spin box.
    Math->BuildMeasurePanel(meas);
    // The averaging's spin box, made here and placed with the averaging.
    Commands->BuildBlocksEdit(Math->MeasurePanel());
    Math->PlaceMeasurePanel();

    // Holds the display panel for now. BuildMeasureControls later hands this frame to the math
    // part, which puts the measure panel below the displays; the stretch of 1 gives the display
    // panel the height that is left.
    ui_.BackPanel = Named(new QFrame(page), "BackPanel");
    auto* bv = BareLayout<QVBoxLayout>(ui_.BackPanel, 0);
    ui_.DisplayPanel = Named(new QFrame(ui_.BackPanel), "DisplayPanel");
    ui_.DisplayPanel->installEventFilter(this);
    bv->addWidget(ui_.DisplayPanel, 1);
    h->addWidget(ui_.MenuOptionsPanel);
    h->addWidget(ui_.BackPanel, 1);
}

// Puts the scale on top, the card frames in the middle and the Abort button at the bottom, with
// the card panel taking the free height.
void TMainForm::BuildStorePage(QWidget* page)
{
    auto* v = BareLayout<QVBoxLayout>(page);
    ui_.AcqScalePaintBox = Named(new TPaintBox(page), "AcqScalePaintBox");
    ui_.AcqScalePaintBox->setFixedHeight(50);
    ui_.AcqScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    v->addWidget(ui_.AcqScalePaintBox);
    ui_.CardAcqPanel = Named(new QFrame(page), "CardAcqPanel");
    auto* cv = BareLayout<QVBoxLayout>(ui_.CardAcqPanel, 0);
    cv->addStretch(1);
    v->addWidget(ui_.CardAcqPanel, 1);
    ui_.AbortButton = Named(new QPushButton(QStringLiteral("Abort"), page), "AbortButton");
    // Starts disabled, so a click does nothing until the button is enabled.
    ui_.AbortButton->setEnabled(false);
    v->addWidget(ui_.AbortButton, 0, Qt::AlignLeft);
}

// Adds the pages "Analyse", "Print", "Export" and "AnalyseChannels" to the main notebook.
// ChangeAnalyseMenu finds them by these names, so the strings must agree.
void TMainForm::BuildAnalysePages()
{
    // The folder tree beside the browser, and below them the page control
    // of the selected file's setup, which the channel table page takes
    // over whole (TMainFormAnalyse::PlacePageControl).
    QWidget* analyse = NamedPage(ui_.MainNotebook, "Analyse");
    auto* av = BareLayout<QVBoxLayout>(analyse);
    auto* files = Named(new QWidget(analyse), "DataFilesPanel");
    auto* fh = BareLayout<QHBoxLayout>(files);
    ui_.DirContainerPanel = Named(new QFrame(files), "DirContainerPanel");
    ui_.DirContainerPanel->setFixedWidth(240);
    ui_.FileListPanel = Named(new QFrame(files), "FileListPanel");
    fh->addWidget(ui_.DirContainerPanel);
    fh->addWidget(ui_.FileListPanel, 1);
    av->addWidget(files, 1);
    Analyse->BuildPageControl(analyse, av);

    BuildPrintPage(NamedPage(ui_.MainNotebook, "Print"));

    QWidget* exp = NamedPage(ui_.MainNotebook, "Export");
    auto* eh = BareLayout<QHBoxLayout>(exp);
    ui_.ExportPropsFrame1 = Named(new QFrame(exp), "ExportPropsFrame1");
    ui_.ExportPropsFrame1->setFixedWidth(190);
    auto* ev = new QVBoxLayout(ui_.ExportPropsFrame1);
    ev->addWidget(new QLabel(QStringLiteral("Export options"), ui_.ExportPropsFrame1));
    const char* kinds[4] = {"Flexpro (ActiveX)", "MS Excel (ActiveX)", " File export", " Clipboard"};
    // The index k serves as caption index, "Tag", slot in ExportKindButtons and TExportKind value
    // at once. The captions must therefore stay in the order of the enum: the third one, " File
    // export", gives k = 2 and exports as TExportKind(2).
    for (int k = 0; k < 4; ++k) {
        auto* b = new QToolButton(ui_.ExportPropsFrame1);
        b->setText(QString::fromLatin1(kinds[k]));
        b->setCheckable(true);
        // Auto-exclusive buttons with the same parent form one group, so checking one kind
        // releases the other. This works only while all four are children of ExportPropsFrame1.
        b->setAutoExclusive(true);
        b->setProperty("Tag", k);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ui_.ExportKindButtons[size_t(k)] = b;
        ev->addWidget(b);
        const TExportKind kind = TExportKind(k);
        // The kind is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(b, &QToolButton::clicked, this, [this, kind] { Safe([&] { FlexProToolButtonClick(kind); }); });
    }
    ev->addWidget(new QLabel(QStringLiteral("Perform export"), ui_.ExportPropsFrame1));
    ui_.ExportPanel = new QPushButton(QStringLiteral("Export data"), ui_.ExportPropsFrame1);
    ev->addWidget(ui_.ExportPanel);
    connect(ui_.ExportPanel, &QPushButton::clicked, this, [this] { Safe([&] { ExportPanelClick(); }); });
    ui_.TemplatesPanel = new QFrame(ui_.ExportPropsFrame1);
    auto* tv = BareLayout<QVBoxLayout>(ui_.TemplatesPanel);
    tv->addWidget(new QLabel(QStringLiteral("Template management"), ui_.TemplatesPanel));
    ui_.NewTemplatePanel = new QPushButton(QStringLiteral("New"), ui_.TemplatesPanel);
    ui_.EditTemplatePanel = new QPushButton(QStringLiteral("Edit"), ui_.TemplatesPanel);
    ui_.DeleteTemplatePanel = new QPushButton(QStringLiteral("Delete"), ui_.TemplatesPanel);
    for (QPushButton* b : {ui_.NewTemplatePanel, ui_.EditTemplatePanel, ui_.DeleteTemplatePanel}) tv->addWidget(b);
    connect(ui_.NewTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { NewTemplatePanelClick(); }); });
    connect(ui_.EditTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { EditTemplatePanelClick(); }); });
    connect(ui_.DeleteTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { DeleteTemplatePanelClick(); }); });
    ev->addWidget(ui_.TemplatesPanel);
    ev->addStretch(1);
    eh->addWidget(ui_.ExportPropsFrame1);
    ui_.ExportHost = Named(new QFrame(exp), "ExportHost");
    eh->addWidget(ui_.ExportHost, 1);

    // Gets only an empty layout, because ChangeAnalyseMenu moves the page control here from the
    // "Analyse" page when the channel table is opened.
    BareLayout<QVBoxLayout>(NamedPage(ui_.MainNotebook, "AnalyseChannels"));
}

// Runs after BuildDisplayPage, as it needs the measure notebook and the back panel made there.
void TMainForm::BuildMeasureControls()
{
    Commands->BuildControls(ui_.SelectAllChMenuItem, ui_.DeselectAllChMenuItem);
    // Only direct children are searched, so a widget of the same name deeper in the notebook
    // cannot be taken for the page.
    Math->BuildControls(ui_.MeasureNotebook->findChild<QWidget*>(QStringLiteral("Measure"), Qt::FindDirectChildrenOnly),
                        ui_.BackPanel, ui_.HelpPopupMenu, ui_.About1, ui_.VoskPanel);

    // The window's save-file dialog; tests replace it.
    ui_.SaveFileDialog = [this](const std::string& caption, const std::string& filter, const std::string& start,
                            const std::string& ext) {
        QFileDialog d(this, QString::fromStdString(caption), QString::fromStdString(start), QString::fromStdString(filter));
        d.setAcceptMode(QFileDialog::AcceptSave);
        // Added when the typed name has no suffix of its own: "run1" with the extension "log"
        // comes back as "run1.log".
        d.setDefaultSuffix(QString::fromStdString(ext));
        d.selectFile(QString::fromStdString(start));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front().toStdString()
                                                                            : std::string();
    };
}

// Brings the finished controls to life in a fixed order: the channel panels are bound and the
// setup form is built first, then Initiate creates the math model that the list reset below works
// on.
void TMainForm::InitMeasureCommands()
{
    Commands->BindChannelPanels();
    SetupScreen->BuildChannelSetupForm(this);
    Math->Initiate();
    // Warnings from the graphs appear as a message box over this window, and the code that raised
    // one waits until the box is closed.
    SetGraphWarningHandler([this](const std::string& t) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(t));
    });
    Math->ResetMathList();
    Math->ShowLogFileName();
}

} // namespace kv
