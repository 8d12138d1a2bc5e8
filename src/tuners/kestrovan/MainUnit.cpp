/*
 * A settings window that reads tuner options from an ini file into controls on seven tabbed pages
 * and writes them back on Ok. The constructor builds the pages, then connects the signals, then
 * runs the handlers once so that dependent controls start in step. When the window is activated
 * and the ini text differs from the copy in loaded_, FormActivate carries the values through
 * ReadControls, LoadTunerValues and ShowValues. Ok goes the other way through ReadControls and
 * WriteTunerValues, and closes the window unless the write fails or number fields were skipped.
 */
#include "tuners/kestrovan/MainUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>


#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Named.h"
#include "platform/SysUtils.h"
#include "platform/widgets/FormKeys.h"
#include "platform/widgets/ScaleToScreen.h"
#include "platform/widgets/SpinEdit.h"

namespace kv {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

const char* const k10VHint = "if possible Marlowin will try to set AD-Card Range to 10V.";

// The parent owns the new field. The fixed width keeps the grid columns from stretching it.
QLineEdit* Edit(QWidget* parent, const char* name, int width = 90)
{
    auto* e = Named(new QLineEdit(parent), name);
    e->setFixedWidth(width);
    return e;
}

QLabel* Label(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

// Builds the result in UTC, which has no daylight saving gaps, so the clock reading passes through
// unchanged. FromQDateTime reads the same fields back.
QDateTime ToQDateTime(TDateTime t)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Joins day and time of day by the sign rule of TDateTime. 1899-12-29 06:00 has the day -1 and the
// time 0.25, which gives -1.25; adding them would give -0.75, another moment.
TDateTime FromQDateTime(const QDateTime& q)
{
    const QDate d = q.date();
    const QTime t = q.time();
    const TDateTime date = EncodeDate(d.year(), d.month(), d.day());
    const TDateTime time = EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
    // Before 1899-12-30 the day counts down while the time still counts up.
    return date < 0 ? date - time : date + time;
}

// A frameless scroll area whose size hint is all its widget asks for (a
// plain one caps its hint at a few dozen lines of text).
class TFitScrollArea : public QScrollArea {
public:
    explicit TFitScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // Lets the tab widget grow with the window; scroll bars appear once the area is smaller
        // than the widget's minimum size.
        setWidgetResizable(true);
        // Tab goes through the pages' controls, not through the area.
        setFocusPolicy(Qt::NoFocus);
    }
    // The base class limits its hint, which would make the window open too small. Before setWidget
    // there is nothing to ask, so the base answer is used.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

// Adds a page at the end, so the order of the Build calls in the constructor is the order of the
// tabs, and index 0 is the page that FormActivate returns to.
QWidget* NewPage(QTabWidget* tabs, const char* name, const char* caption)
{
    auto* page = Named(new QWidget(tabs), name);
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

} // namespace

// Needs a living QCoreApplication, since Qt derives the directory from it. The constructor does
// not call this; whoever creates the form passes the path in.
std::string TForm1::DefaultIniPath()
{
    return S(QCoreApplication::applicationDirPath()) + "/Setup.ini";
}

TForm1::TForm1(std::string iniPath, QWidget* parent)
    : QWidget(parent), iniPath_(std::move(iniPath))
{
    Named(this, "Form1");
    setWindowTitle("Kestrovan tuner utility V6.5.1");
    // Ok and ReportSkipped send their messages through this member, so the way they are shown can
    // be changed in one place.
    showError_ = [this](const std::string& text) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), Q(text));
    };

    auto* top = new QHBoxLayout(this);
    // The pages sit in a scroll area that asks for all they need, so the
    // window takes its natural size where the screen has room and scrolls
    // where it has not (a large font, a small screen).
    Pages = Named(new TFitScrollArea(this), "Pages");
    // Made without a parent; the scroll area takes ownership in setWidget below, after the pages
    // have been filled.
    PageControl1 = Named(new QTabWidget, "PageControl1");
    // Every tab stays readable: the window is kept wide enough for one row.
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideNone);
    top->addWidget(Pages, 1);

    // These calls create the controls that the connections, the first handler runs and
    // BindNumberFields use, so they have to come before those.
    BuildAddOnPage();
    BuildMemoryPage();
    BuildExportPage();
    BuildStoringPage();
    BuildNIPage();
    BuildSpectrumPage();
    BuildModulesPage();
    Pages->setWidget(PageControl1);

    // Made after the pages, so Tab walks a page before it reaches Ok.
    auto* panel = Named(new QWidget(this), "Panel1");
    auto* side = new QVBoxLayout(panel);
    side->setContentsMargins(0, 0, 0, 0);
    Button1 = Named(new QPushButton("Ok", panel), "Button1");
    Button2 = Named(new QPushButton("Cancel", panel), "Button2");
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addStretch(1);
    top->addWidget(panel);
    SetFormButtons(this, Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(MemReloadUsedCheckBox, &QCheckBox::toggled, this, [this] { MemReloadUsedCheckBoxClick(); });
    // The two buttons exclude each other, so one click toggles both and runs the handler twice. It
    // works from the current state alone, so the second run changes nothing further.
    connect(TextExpFixed, &QRadioButton::toggled, this, [this] { TextExpClick(); });
    connect(TextExpSince, &QRadioButton::toggled, this, [this] { TextExpClick(); });
    connect(EnableDelayCB, &QCheckBox::toggled, this, [this] { EnableDelayCBClick(); });
    connect(UseAlterDaqFiltersCheckBox, &QCheckBox::toggled, this, [this] { EnableDelayCBClick(); });
    connect(EnableM2iDriverCheckBox, &QCheckBox::toggled, this, [this] { EnableM2iDriverCheckBoxClick(); });
    connect(MemorySettingsResetButton, &QPushButton::clicked, this,
            [this] { MemorySettingsResetButtonClick(); });

    // The toggled signal comes with a change of state, and the boxes have not changed since the
    // connections were made. These calls set the starting state by hand: the reload size is "0"
    // and disabled, and the date is disabled because the fixed option is on.
    MemReloadUsedCheckBoxClick();
    TextExpClick();
    EnableDelayCBClick();
    EnableM2iDriverCheckBoxClick();
    BindNumberFields();
    // Comes after the handlers, because showing or hiding a control changes the size hint.
    resize(sizeHint().boundedTo(ScreenRoom(this)));
    // A control of a page reached by Tab is scrolled into view (the tab
    // row is as wide as the pages: it stays where it is).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && PageControl1->isAncestorOf(now) && now != PageControl1->tabBar())
            Pages->ensureWidgetVisible(now);
    });
}

// Lists the fields that must hold a whole number, each with its ini key and the caption for
// messages. ReportSkipped finds a field by comparing that key with those returned by
// WriteTunerValues, so the spelling has to match on both sides; a key without a row adds no line
// to the message. Runs after the pages are built because the table copies the pointers.
void TForm1::BindNumberFields()
{
    numberFields_ = {{SetupSampleRateEdit, "SetupSampleRate", "Sample rate"},
                     {DBEdit, "DBSize", "Direct buffer size"},
                     {IBEdit, "IBSize", "Middle buffer size"},
                     {RBEdit, "RBSize", "Long buffer size"},
                     {MemReloadEdit, "MemReloadSize", "Buffered reload data size"},
                     {SpecStreamEdit, "DirectStreamSize", "Sampling rate for direct streaming"},
                     {NIBoard0Edit, "Board0ID", "Board ID (Board 0)"},
                     {AAFRangeCodeEdit, "AAFRangeCode", "actual FilterRangeCode"}};
    for (const TNumberField& f : numberFields_) {
        QLineEdit* e = f.Edit;
        // Captures the pointer by value, since the loop variables are gone by the time the signal
        // arrives.
        connect(e, &QLineEdit::textChanged, this, [e] { MarkNumber(e); });
        // Marks the text the field already has; the signal reports later changes only.
        MarkNumber(e);
    }
}

// Colours a field whose text is not a whole number and sets a tooltip to say so. It runs on each
// text change, whether typed or set by ShowValues or the reset button, so a field loses its mark
// as soon as its text reads as a number.
void TForm1::MarkNumber(QLineEdit* edit)
{
    // The rule of Ok: what does not read as a whole number is not written.
    int32_t value;
    // The parsed value is dropped; just the success counts here.
    const bool good = TryStrToInt(S(edit->text()), value);
    QPalette p = edit->palette();
    // The good case takes its colours from the application palette, because the field's own
    // palette may still hold the red of an earlier call.
    p.setColor(QPalette::Text, good ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
    p.setColor(QPalette::Base, good ? QApplication::palette().color(QPalette::Base) : QColor(255, 215, 215));
    edit->setPalette(p);
    edit->setToolTip(good ? QString() : QStringLiteral("Not a whole number: it is not saved"));
}

// Names each skipped field with its text, then leads the user to the first one that can be edited.
// Focus and selection are set before the message, so the field is ready for typing once the
// message is closed.
void TForm1::ReportSkipped(const std::vector<std::string>& keys)
{
    std::string text = "These fields do not hold a whole number and were not saved:";
    QLineEdit* first = nullptr;
    for (const std::string& key : keys)
        for (const TNumberField& f : numberFields_)
            if (key == f.Key) {
                // The first field is chosen with isHidden, which is false for a field on a page
                // that is merely not in front; isVisible would pass over those. A field hidden by
                // itself, such as MemReloadEdit, is still listed but gets no focus.
                text += "\n" + std::string(f.Caption) + ": \"" + S(f.Edit->text()) + "\"";
                if (!first && !f.Edit->isHidden()) first = f.Edit;
            }
    text += "\nThe other settings were saved.";
    if (first) {
        // Brings the page of the field to the front first, as a widget on a covered page cannot
        // take the focus yet.
        for (int i = 0; i < PageControl1->count(); ++i)
            if (PageControl1->widget(i)->isAncestorOf(first)) PageControl1->setCurrentIndex(i);
        first->setFocus();
        first->selectAll();
    }
    showError_(text);
}

// The empty column 3 and row 3 take the spare space, which holds the controls at the top left. The
// other grid pages use the same device.
void TForm1::BuildAddOnPage()
{
    QWidget* page = NewPage(PageControl1, "AddOnSheet", "Add-on options");
    auto* l = new QGridLayout(page);
    ADNilCheck = Named(new QCheckBox("Set AD hardware to \"No hardware\"", page), "ADNilCheck");
    l->addWidget(ADNilCheck, 0, 0, 1, 3);
    SetupSampleRateEdit = Edit(page, "SetupSampleRateEdit");
    l->addWidget(Label("Sample rate", page), 1, 0);
    l->addWidget(SetupSampleRateEdit, 1, 1);
    l->addWidget(Label("s/s/ch", page), 1, 2);
    UseMarlowinSetup = Named(new QCheckBox("Use Marlowin setup", page), "UseMarlowinSetup");
    l->addWidget(UseMarlowinSetup, 2, 0, 1, 3);
    l->setColumnStretch(3, 1);
    l->setRowStretch(3, 1);
}

// Besides the visible buffer sizes this makes controls that stay hidden. The reload box and its
// size are among them and still take part in loading and saving, so they must exist even though
// the user does not see them.
void TForm1::BuildMemoryPage()
{
    QWidget* page = NewPage(PageControl1, "MemorySheet", "Memory management");
    auto* l = new QGridLayout(page);
    WarningPanel1 = Named(new QLabel("!          WARNING          !", page), "WarningPanel1");
    WarningPanel2 = Named(new QLabel("Changes to memory settings can cause severe software malfunction.", page),
                          "WarningPanel2");
    for (QLabel* p : {WarningPanel1, WarningPanel2}) {
        p->setFrameStyle(QFrame::Panel | QFrame::Raised);
        p->setAlignment(Qt::AlignCenter);
        p->setMargin(4);
    }
    QFont bold = WarningPanel1->font();
    bold.setBold(true);
    WarningPanel1->setFont(bold);
    l->addWidget(WarningPanel1, 0, 0, 1, 5);
    l->addWidget(WarningPanel2, 1, 0, 1, 5);

    DBEdit = Edit(page, "DBEdit");
    IBEdit = Edit(page, "IBEdit");
    RBEdit = Edit(page, "RBEdit");
    NBEdit = Edit(page, "NBEdit");
    l->addWidget(Label("Direct buffer size", page), 2, 0);
    l->addWidget(DBEdit, 2, 1);
    l->addWidget(Label("Middle buffer size", page), 3, 0);
    l->addWidget(IBEdit, 3, 1);
    l->addWidget(Label("Long buffer size", page), 4, 0);
    l->addWidget(RBEdit, 4, 1);
    NBLabel = Named(Label("Norm buffer size", page), "NBLabel");
    l->addWidget(NBLabel, 5, 0);
    l->addWidget(NBEdit, 5, 1);
    NBLabel->hide();
    NBEdit->hide();

    MemReloadLabel = Named(Label("Buffered reload data size", page), "MemReloadLabel");
    MemReloadUsedCheckBox = Named(new QCheckBox("Use", page), "MemReloadUsedCheckBox");
    MemReloadEdit = Edit(page, "MemReloadEdit");
    MemReloadUnitLabel = Named(Label("MB", page), "MemReloadUnitLabel");
    l->addWidget(MemReloadLabel, 6, 0);
    l->addWidget(MemReloadEdit, 6, 1);
    l->addWidget(MemReloadUnitLabel, 6, 2);
    l->addWidget(MemReloadUsedCheckBox, 6, 3);
    // The casts are needed because the braces must hold one type, and these are pointers to three
    // different classes.
    for (QWidget* w : {static_cast<QWidget*>(MemReloadLabel), static_cast<QWidget*>(MemReloadUsedCheckBox),
                       static_cast<QWidget*>(MemReloadEdit), static_cast<QWidget*>(MemReloadUnitLabel)})
        w->hide();

    MemorySettingsResetButton =
        Named(new QPushButton("Reset all settings on this page to default", page), "MemorySettingsResetButton");
    l->addWidget(MemorySettingsResetButton, 7, 0, 1, 3, Qt::AlignLeft);
    l->setColumnStretch(4, 1);
    l->setRowStretch(8, 1);
}

// Offers two exclusive choices, of which the second uses the date. One of them is checked from the
// start, and TextExpClick enables the date field to match.
void TForm1::BuildExportPage()
{
    QWidget* page = NewPage(PageControl1, "ExportSheet", "Export");
    auto* l = new QVBoxLayout(page);
    auto* group = Named(new QGroupBox("Absolute text export", page), "TextExpGroupBox");
    auto* g = new QGridLayout(group);
    TextExpFixed = Named(new QRadioButton("Fixed date and time", group), "TextExpFixed");
    TextExpSince = Named(new QRadioButton("Number of seconds since", group), "TextExpSince");
    TextExpEdit = Named(new QDateTimeEdit(group), "TextExpEdit");
    // Matches the UTC values of ToQDateTime, so no time zone shift can move the date.
    TextExpEdit->setTimeSpec(Qt::UTC);
    // The default range of QDateTimeEdit starts in 1752 and would pull an earlier date up to its
    // limit. Here the limits are the years 100 and 9999.
    TextExpEdit->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC),
                                  QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    // A date picker: the time of day it was loaded with is kept, not shown.
    TextExpEdit->setDisplayFormat("dd.MM.yyyy");
    TextExpEdit->setCalendarPopup(true);
    TextExpFixed->setChecked(true);
    g->addWidget(TextExpFixed, 0, 0);
    g->addWidget(TextExpSince, 1, 0);
    g->addWidget(TextExpEdit, 1, 1);
    g->setColumnStretch(2, 1);
    l->addWidget(group);
    l->addStretch(1);
}

// The stop code is free text: it is not in the table of number fields, so it gets no mark and no
// whole number test on this form.
void TForm1::BuildStoringPage()
{
    QWidget* page = NewPage(PageControl1, "StoringSheet", "Storing");
    auto* l = new QGridLayout(page);
    StopCodeEdit = Edit(page, "StopCodeEdit", 160);
    l->addWidget(Label("Code for stop of storing", page), 0, 0);
    l->addWidget(StopCodeEdit, 0, 1);
    StopStoreBox = Named(new QCheckBox("Stop storing on application close", page), "StopStoreBox");
    DbStoringCheckBox = Named(new QCheckBox("Enable database storing", page), "DbStoringCheckBox");
    RememberFilenameCheckBox = Named(new QCheckBox("Remember last filename", page), "RememberFilenameCheckBox");
    l->addWidget(StopStoreBox, 1, 0, 1, 2);
    l->addWidget(DbStoringCheckBox, 2, 0, 1, 2);
    l->addWidget(RememberFilenameCheckBox, 3, 0, 1, 2);
    l->setColumnStretch(2, 1);
    l->setRowStretch(4, 1);
}

// The three connection buttons share a group box as parent, which makes them exclude each other.
// None is checked here, so Selected gives -1 until a load or the user picks one.
void TForm1::BuildNIPage()
{
    QWidget* page = NewPage(PageControl1, "NISheet", "National Instruments");
    auto* l = new QHBoxLayout(page);
    auto* board = Named(new QGroupBox("Board ID", page), "NIBoardGroupBox");
    auto* b = new QGridLayout(board);
    NIBoard0Edit = Edit(board, "NIBoard0Edit", 60);
    b->addWidget(Label("Board 0", board), 0, 0);
    b->addWidget(NIBoard0Edit, 0, 1);
    b->setRowStretch(1, 1);
    auto* conn = Named(new QGroupBox("Connection type", page), "NIConnGroupBox");
    auto* c = new QVBoxLayout(conn);
    NI_DIFFOpt = Named(new QRadioButton("DIFF", conn), "NI_DIFFOpt");
    NI_RSEOpt = Named(new QRadioButton("RSE", conn), "NI_RSEOpt");
    NI_NRSEOpt = Named(new QRadioButton("NRSE", conn), "NI_NRSEOpt");
    c->addWidget(NI_DIFFOpt);
    c->addWidget(NI_RSEOpt);
    c->addWidget(NI_NRSEOpt);
    c->addStretch(1);
    l->addWidget(board, 0, Qt::AlignTop);
    l->addWidget(conn, 0, Qt::AlignTop);
    l->addStretch(1);
}

void TForm1::BuildSpectrumPage()
{
    QWidget* page = NewPage(PageControl1, "SpectrumSheet", "Spectrum");
    auto* l = new QGridLayout(page);
    auto* boards = Named(new QGroupBox("Board indexes", page), "SpecBoardGroupBox");
    auto* b = new QGridLayout(boards);
    static const char* const names[8] = {"SpecEdit0", "SpecEdit1", "SpecEdit2", "SpecEdit3",
                                         "SpecEdit4", "SpecEdit5", "SpecEdit6", "SpecEdit7"};
    // Fills two blocks of four rows, each with a label and a field column. Board 5 goes to row 1,
    // with its label in column 2 and its field in column 3.
    for (int n = 0; n < 8; ++n) {
        SpecEdit[size_t(n)] = Edit(boards, names[n], 50);
        b->addWidget(Label(Q("Board " + IntToStr(n)), boards), n % 4, (n / 4) * 2);
        b->addWidget(SpecEdit[size_t(n)], n % 4, (n / 4) * 2 + 1);
    }
    l->addWidget(boards, 0, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* right = new QVBoxLayout;
    SpectrumMakeLogCheckBox = Named(new QCheckBox("Make Logfile", page), "SpectrumMakeLogCheckBox");
    right->addWidget(SpectrumMakeLogCheckBox);
    auto* stream = Named(new QGroupBox(" Sampling rate for direct streaming ", page), "SpecStreamGroupBox");
    auto* s = new QHBoxLayout(stream);
    SpecStreamEdit = Edit(stream, "SpecStreamEdit", 70);
    s->addWidget(Label(">", stream));
    s->addWidget(SpecStreamEdit);
    s->addWidget(Label("kB/s", stream));
    s->addStretch(1);
    right->addWidget(stream);
    right->addStretch(1);
    l->addLayout(right, 0, 1);

    // The first box decides whether the second is shown, through EnableM2iDriverCheckBoxClick.
    // Both keep their check state either way.
    EnableM2iDriverCheckBox = Named(
        new QCheckBox("try M2i real mode first ( if disabled the old Mi-Series will be searched)", page),
        "EnableM2iDriverCheckBox");
    TryM2iCompModeCheckBox = Named(
        new QCheckBox("try M2i compatibility mode ( M2i cards will show up as Mi-series cards)", page),
        "TryM2iCompModeCheckBox");
    l->addWidget(EnableM2iDriverCheckBox, 1, 0, 1, 3);
    l->addWidget(TryM2iCompModeCheckBox, 2, 0, 1, 3);
    l->setColumnStretch(2, 1);
    l->setRowStretch(3, 1);
}

// Builds the module groups, each with its own group box. The box is also what separates sets of
// radio buttons, since Qt makes those with the same parent exclusive.
void TForm1::BuildModulesPage()
{
    QWidget* page = NewPage(PageControl1, "ModulesSheet", "Modules");
    auto* l = new QGridLayout(page);

    auto* delay = Named(new QGroupBox("Request delay", page), "RequestDelayGroupBox");
    auto* d = new QGridLayout(delay);
    EnableDelayCB = Named(new QCheckBox("Enable", delay), "EnableDelayCB");
    // The spin box limits the value to the range from kDelayMin to kDelayMax, and is usable only
    // while the Enable box is checked.
    DelayEdit = Named(new TSpinEdit(kDelayMin, kDelayMax, 1, delay), "DelayEdit");
    d->addWidget(EnableDelayCB, 0, 0, 1, 3);
    d->addWidget(Label("Delay time", delay), 1, 0);
    d->addWidget(DelayEdit, 1, 1);
    d->addWidget(Label("ms", delay), 1, 2);
    l->addWidget(delay, 0, 0);

    auto* forget = Named(new QGroupBox("Forget modules", page), "ForgetGroupBox");
    auto* f = new QVBoxLayout(forget);
    ForgetRMXCB = Named(new QCheckBox("RMX modules", forget), "ForgetRMXCB");
    f->addWidget(ForgetRMXCB);
    f->addStretch(1);
    l->addWidget(forget, 0, 1);

    auto* names = Named(new QGroupBox("RMX names", page), "RMXNamesGroupBox");
    auto* n = new QVBoxLayout(names);
    RMXNameCB1 = Named(new QRadioButton("Halvenor", names), "RMXNameCB1");
    RMXNameCB2 = Named(new QRadioButton("ICP", names), "RMXNameCB2");
    RMXNameCB3 = Named(new QRadioButton("NuDAM", names), "RMXNameCB3");
    n->addWidget(RMXNameCB1);
    n->addWidget(RMXNameCB2);
    n->addWidget(RMXNameCB3);
    l->addWidget(names, 0, 2);

    auto* filters = Named(new QGroupBox("QVX daq filters", page), "QVXFiltersGroupBox");
    auto* q = new QVBoxLayout(filters);
    UseAlterDaqFiltersCheckBox = Named(new QCheckBox("Enable", filters), "UseAlterDaqFiltersCheckBox");
    q->addWidget(UseAlterDaqFiltersCheckBox);
    q->addStretch(1);
    l->addWidget(filters, 1, 0);

    auto* aaf = Named(new QGroupBox("VYRP-AAF settings", page), "AAFGroupBox");
    auto* a = new QGridLayout(aaf);
    static const char* const aafNames[5] = {"AAFName0Edit", "AAFName1Edit", "AAFName2Edit", "AAFName3Edit",
                                            "AAFName4Edit"};
    // The label puts a literal 0 before the index, so i = 3 reads "Filter 03Hex". That suits
    // single digits, and the loop ends at 4.
    for (int i = 0; i < 5; ++i) {
        AAFNameEdit[size_t(i)] = Edit(aaf, aafNames[i], 80);
        a->addWidget(Label(Q("Filter 0" + IntToStr(i) + "Hex"), aaf), i, 0);
        a->addWidget(AAFNameEdit[size_t(i)], i, 1);
    }
    AAFRangeCodeEdit = Edit(aaf, "AAFRangeCodeEdit", 50);
    a->setColumnStretch(2, 1);
    a->addWidget(Label("actual FilterRangeCode", aaf), 5, 0);
    a->addWidget(AAFRangeCodeEdit, 5, 1);
    l->addWidget(aaf, 1, 1, 2, 1);

    auto* adv = Named(new QGroupBox("VYRP-Settings advanced", page), "VYRPAdvancedGroupBox");
    auto* v = new QVBoxLayout(adv);
    VYRPAdvancedCheckBox = Named(new QCheckBox("Enabled", adv), "VYRPAdvancedCheckBox");
    v->addWidget(VYRPAdvancedCheckBox);
    v->addStretch(1);
    l->addWidget(adv, 1, 2);

    auto* opts = Named(new QGroupBox("VYRP options ( Kalu .. big time )", page), "VYRPOptionsGroupBox");
    auto* o = new QVBoxLayout(opts);
    UseVYRP10VOutCheckBox = Named(
        new QCheckBox("VYRPs output 10V not standard 5V, so AD-Card will be set to 10V input range.", opts),
        "UseVYRP10VOutCheckBox");
    UseAD10VforVYRPCheckBox =
        Named(new QCheckBox("VYRPs output 5V but AD-Card will be set to 10V input range.", opts),
              "UseAD10VforVYRPCheckBox");
    UseVYRP10VOutCheckBox->setToolTip(k10VHint);
    UseAD10VforVYRPCheckBox->setToolTip(k10VHint);
    // The user cannot change this box, but a disabled box still keeps its check state: ShowValues
    // sets it from the file and ReadControls hands it back on Ok.
    UseVYRP10VOutCheckBox->setEnabled(false);
    o->addWidget(UseVYRP10VOutCheckBox);
    o->addWidget(UseAD10VforVYRPCheckBox);
    l->addWidget(opts, 3, 0, 1, 3);
    l->setRowStretch(4, 1);
}

// Reloads when the window becomes active and the ini file has changed, for example after another
// program wrote it. Closing a message box also activates the window, so the failing paths of Ok
// refresh loaded_ before they show a message; otherwise the reload would replace what the user
// typed.
bool TForm1::event(QEvent* e)
{
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::WindowActivate && IniChangedSinceLoad()) FormActivate();
    return done;
}

// Compares the whole text of the file, so a change to an entry this form does not show counts as
// well. While loaded_ is empty the answer is true, which brings about the first load.
bool TForm1::IniChangedSinceLoad() const
{
    return !loaded_ || TIniFile(iniPath_).Contents() != *loaded_;
}

namespace {

// Gives the position of the checked button in the list, or -1 if none is checked. The position is
// the value that goes into TTunerValues, so the lists in ReadControls and ShowValues must keep the
// same order.
int Selected(std::initializer_list<const QRadioButton*> buttons)
{
    int i = 0;
    for (const QRadioButton* b : buttons) {
        if (b->isChecked()) return i;
        ++i;
    }
    return -1;
}

// Index 1 checks the second button. An index outside the list, such as the -1 of Selected, checks
// nothing and leaves the present choice alone.
void Select(std::initializer_list<QRadioButton*> buttons, int index)
{
    int i = 0;
    for (QRadioButton* b : buttons)
        if (i++ == index) b->setChecked(true);
}

} // namespace

int TForm1::DelayValue() const
{
    // The minimum is 0, the value of a text that does not read.
    return DelayEdit->Value();
}

// Copies the controls as they stand, with texts untested; the number check is left to
// WriteTunerValues. FormActivate also calls it, to have a filled set of values before it reads the
// file.
TTunerValues TForm1::ReadControls() const
{
    TTunerValues v;
    v.ADNilCheck = ADNilCheck->isChecked();
    v.SetupSampleRateEdit = S(SetupSampleRateEdit->text());
    v.UseMarlowinSetup = UseMarlowinSetup->isChecked();
    v.DBEdit = S(DBEdit->text());
    v.IBEdit = S(IBEdit->text());
    v.RBEdit = S(RBEdit->text());
    v.MemReloadUsedCheckBox = MemReloadUsedCheckBox->isChecked();
    v.MemReloadEdit = S(MemReloadEdit->text());
    v.TextExpSince = TextExpSince->isChecked();
    v.TextExpEdit = FromQDateTime(TextExpEdit->dateTime());
    v.StopCodeEdit = S(StopCodeEdit->text());
    v.StopStoreBox = StopStoreBox->isChecked();
    v.DbStoringCheckBox = DbStoringCheckBox->isChecked();
    v.RememberFilenameCheckBox = RememberFilenameCheckBox->isChecked();
    v.NIBoard0Edit = S(NIBoard0Edit->text());
    v.Board0Conn = Selected({NI_DIFFOpt, NI_RSEOpt, NI_NRSEOpt});
    for (size_t n = 0; n < SpecEdit.size(); ++n) v.SpecEdit[n] = S(SpecEdit[n]->text());
    v.SpectrumMakeLogCheckBox = SpectrumMakeLogCheckBox->isChecked();
    v.SpecStreamEdit = S(SpecStreamEdit->text());
    v.EnableM2iDriverCheckBox = EnableM2iDriverCheckBox->isChecked();
    v.TryM2iCompModeCheckBox = TryM2iCompModeCheckBox->isChecked();
    v.EnableDelayCB = EnableDelayCB->isChecked();
    v.DelayEdit = DelayValue();
    v.ForgetRMXCB = ForgetRMXCB->isChecked();
    v.RmxNames = Selected({RMXNameCB1, RMXNameCB2, RMXNameCB3});
    v.UseAlterDaqFiltersCheckBox = UseAlterDaqFiltersCheckBox->isChecked();
    for (size_t n = 0; n < AAFNameEdit.size(); ++n) v.AAFNameEdit[n] = S(AAFNameEdit[n]->text());
    v.AAFRangeCodeEdit = S(AAFRangeCodeEdit->text());
    v.VYRPAdvancedCheckBox = VYRPAdvancedCheckBox->isChecked();
    v.UseVYRP10VOutCheckBox = UseVYRP10VOutCheckBox->isChecked();
    v.UseAD10VforVYRPCheckBox = UseAD10VforVYRPCheckBox->isChecked();
    return v;
}

// Sets the controls from the values. Checking a box can run its handler at once, so a text that a
// handler may overwrite is set after its box.
void TForm1::ShowValues(const TTunerValues& v)
{
    // In the order of the load, so each control's rule sees what it did then.
    StopCodeEdit->setText(Q(v.StopCodeEdit));
    DBEdit->setText(Q(v.DBEdit));
    IBEdit->setText(Q(v.IBEdit));
    RBEdit->setText(Q(v.RBEdit));
    // If this turns the box off, its handler writes "0" into the size field; the text set below
    // then replaces that with the loaded one. If the state stays the same no handler runs, so the
    // field is enabled or disabled explicitly.
    MemReloadUsedCheckBox->setChecked(v.MemReloadUsedCheckBox);
    MemReloadEdit->setEnabled(v.MemReloadUsedCheckBox);
    MemReloadEdit->setText(Q(v.MemReloadEdit));
    RememberFilenameCheckBox->setChecked(v.RememberFilenameCheckBox);
    DbStoringCheckBox->setChecked(v.DbStoringCheckBox);
    for (size_t n = 0; n < SpecEdit.size(); ++n) SpecEdit[n]->setText(Q(v.SpecEdit[n]));
    SpectrumMakeLogCheckBox->setChecked(v.SpectrumMakeLogCheckBox);
    TryM2iCompModeCheckBox->setChecked(v.TryM2iCompModeCheckBox);
    EnableM2iDriverCheckBox->setChecked(v.EnableM2iDriverCheckBox);
    // Called by hand because setChecked sends no signal when the box already had that state.
    EnableM2iDriverCheckBoxClick();
    SpecStreamEdit->setText(Q(v.SpecStreamEdit));
    // The edit keeps the time of day although it displays the date alone, so an untouched value
    // goes back with its time.
    TextExpEdit->setDateTime(ToQDateTime(v.TextExpEdit));
    (v.TextExpSince ? TextExpSince : TextExpFixed)->setChecked(true);

    EnableDelayCB->setChecked(v.EnableDelayCB);
    // With the delay off, the number in the field stays as it was and the loaded one is not shown.
    if (v.EnableDelayCB) DelayEdit->setValue(v.DelayEdit);

    ForgetRMXCB->setChecked(v.ForgetRMXCB);
    Select({RMXNameCB1, RMXNameCB2, RMXNameCB3}, v.RmxNames);
    UseAlterDaqFiltersCheckBox->setChecked(v.UseAlterDaqFiltersCheckBox);
    SetupSampleRateEdit->setText(Q(v.SetupSampleRateEdit));
    StopStoreBox->setChecked(v.StopStoreBox);
    for (size_t n = 0; n < AAFNameEdit.size(); ++n) AAFNameEdit[n]->setText(Q(v.AAFNameEdit[n]));
    AAFRangeCodeEdit->setText(Q(v.AAFRangeCodeEdit));
    VYRPAdvancedCheckBox->setChecked(v.VYRPAdvancedCheckBox);
    UseVYRP10VOutCheckBox->setChecked(v.UseVYRP10VOutCheckBox);
    UseAD10VforVYRPCheckBox->setChecked(v.UseAD10VforVYRPCheckBox);
    UseMarlowinSetup->setChecked(v.UseMarlowinSetup);

    NIBoard0Edit->setText(Q(v.NIBoard0Edit));
    Select({NI_DIFFOpt, NI_RSEOpt, NI_NRSEOpt}, v.Board0Conn);
}

// Loads the ini file into the controls and returns to the first page. The values start as a copy
// of the controls, so whatever the load does not set keeps its present state, also when an
// exception ends it halfway.
void TForm1::FormActivate()
{
    PageControl1->setCurrentIndex(0);
    TTunerValues v = ReadControls();
    try {
        const TIniFile ini(iniPath_);
        // Taken before the values are read: if reading them throws, the text still counts as
        // loaded and the next activation does not try the same file again.
        loaded_ = ini.Contents();
        LoadTunerValues(ini, v);
    } catch (const std::exception&) {
        // Silent: the load shows no message: what could be read is shown.
    }
    ShowValues(v);
    // Repeated here because a load that changes no check state sends no signals.
    TextExpClick();
    EnableDelayCBClick();
}

// Opens the file afresh and writes the controls into it. There are three ends: an exception shows
// its message, skipped fields are reported, and otherwise the window closes. In the first two the
// window stays open with its contents.
void TForm1::Button1Click()
{
    TIniFile ini(iniPath_);
    std::vector<std::string> skipped;
    try {
        skipped = WriteTunerValues(ini, ReadControls());
    } catch (const std::exception& e) {
        // What was written matches the controls: it is no outside change.
        loaded_ = ini.Contents();
        showError_(e.what());
        return;
    }
    if (!skipped.empty()) {
        // The window stays open with the fields to mend; nothing typed is lost.
        loaded_ = ini.Contents();
        ReportSkipped(skipped);
        return;
    }
    close();
}

void TForm1::Button2Click() { close(); }

// Turning the box off also puts "0" in the field, which still reads as a whole number and so
// passes the test on Ok. Turning it on again does not bring the old size back.
void TForm1::MemReloadUsedCheckBoxClick()
{
    const bool used = MemReloadUsedCheckBox->isChecked();
    MemReloadEdit->setEnabled(used);
    if (!used) MemReloadEdit->setText("0");
}

void TForm1::TextExpClick() { TextExpEdit->setEnabled(!TextExpFixed->isChecked()); }

void TForm1::EnableDelayCBClick() { DelayEdit->setEnabled(EnableDelayCB->isChecked()); }

// Shows the compatibility choice while the real mode is off. Hiding does not clear it, so
// ReadControls still returns its state.
void TForm1::EnableM2iDriverCheckBoxClick()
{
    TryM2iCompModeCheckBox->setVisible(!EnableM2iDriverCheckBox->isChecked());
}

// Changes the controls alone; the file keeps its old values until Ok, and Cancel leaves it as it
// is. Setting the texts also clears the red marks.
void TForm1::MemorySettingsResetButtonClick()
{
    DBEdit->setText("800000");
    IBEdit->setText("50000");
    RBEdit->setText("50000");
    NBEdit->setText("50000");
    MemReloadUsedCheckBox->setChecked(false);
    // Set explicitly because the handler, which would write the same "0", does not run if the box
    // was already off.
    MemReloadEdit->setText("0");
}

} // namespace kv
