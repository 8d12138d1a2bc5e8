#include "tuners/marlowin/MainUnit.h"

#include "platform/IniFile.h"
#include "platform/Named.h"
#include "platform/SysUtils.h"
#include "platform/widgets/FormKeys.h"
#include "platform/widgets/ScaleToScreen.h"
#include "tuners/marlowin/TunerControls.h"
#include "tuners/marlowin/TunerRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <initializer_list>

namespace kv::marlowin {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QCheckBox* Check(const char* name, const char* text)
{
    return Named(new QCheckBox(QString::fromUtf8(text)), name);
}

QLineEdit* Edit(const char* name, int width = 90)
{
    auto* e = Named(new QLineEdit, name);
    e->setFixedWidth(width);
    return e;
}

QComboBox* List(const char* name, std::initializer_list<const char*> items, bool editable = false)
{
    auto* c = Named(new QComboBox, name);
    for (const char* i : items) c->addItem(QString::fromUtf8(i));
    if (editable) {
        c->setEditable(true);
        // A typed value is a value, not a new entry of the list.
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    return c;
}

TSpinEdit* Spin(const char* name, int lo, int hi, int step = 1)
{
    auto* s = Named(new TSpinEdit(lo, hi, step), name);
    s->setFixedWidth(80);
    return s;
}

QLabel* Label(const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* WarningPanel(const char* text)
{
    auto* l = Label(text);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(24);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet("color: #c00000;");
    return l;
}

// A row of widgets, left aligned.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* h = new QHBoxLayout;
    for (QWidget* w : widgets) h->addWidget(w);
    h->addStretch(1);
    return h;
}

QGroupBox* Group(const char* title, QLayout* content)
{
    auto* g = new QGroupBox(QString::fromUtf8(title));
    g->setLayout(content);
    return g;
}

QVBoxLayout* Column(std::initializer_list<QWidget*> widgets)
{
    auto* v = new QVBoxLayout;
    for (QWidget* w : widgets) v->addWidget(w);
    return v;
}

QWidget* Page(QLayout* content)
{
    auto* p = new QWidget;
    p->setLayout(content);
    return p;
}

void AddWarnings(QBoxLayout* l)
{
    l->addWidget(WarningPanel("!          WARNING          !"));
    l->addWidget(WarningPanel("Changes can cause software malfunction."));
}

// --- loading: a missing key or one that does not read gives the default ---

void LoadBool(const TIniFile& ini, QCheckBox* c, const char* sec, const char* key, bool def)
{
    c->setChecked(ini.ReadBool(sec, key, def));
}

void LoadText(const TIniFile& ini, QLineEdit* e, const char* sec, const char* key, const std::string& def)
{
    e->setText(Q(ini.ReadString(sec, key, def)));
}

void LoadIntText(const TIniFile& ini, QLineEdit* e, const char* sec, const char* key, int32_t def)
{
    e->setText(Q(IntToStr(ini.ReadInteger(sec, key, def))));
}

void LoadSpin(const TIniFile& ini, TSpinEdit* s, const char* sec, const char* key, int32_t def)
{
    s->SetValue(ini.ReadInteger(sec, key, def));
}

// A stored position the list does not have shows no selection.
void LoadIndex(const TIniFile& ini, QComboBox* c, const char* sec, const char* key, int32_t def)
{
    const int32_t v = ini.ReadInteger(sec, key, def);
    c->setCurrentIndex(v >= 0 && v < c->count() ? v : -1);
}

void LoadEditText(const TIniFile& ini, QComboBox* c, const char* sec, const char* key, int32_t def)
{
    c->setEditText(Q(IntToStr(ini.ReadInteger(sec, key, def))));
}

// --- writing: a parsed field is guarded, so a bad number (or a failed write)
// skips its key alone ---

void WriteParsed(TIniFile& ini, const char* sec, const char* key, const QString& text)
{
    try {
        int32_t v;
        if (!ParseWhole(S(text), v)) return;
        ini.WriteInteger(sec, key, v);
    } catch (const std::exception&) {
        // Silent: a value that cannot be written skips its key alone.
    }
}

} // namespace

TForm1::TForm1(std::string iniPath, QWidget* parent) : QWidget(parent), iniPath_(std::move(iniPath))
{
    Named(this, "Form1");
    setWindowTitle("Marlowin tuner utility V6.6");

    ShowError = [this](const std::string& message) {
        // The standard error box ends the message with a full stop.
        std::string text = message;
        if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
        QMessageBox::critical(this, QCoreApplication::applicationName(), Q(text));
    };

    PageControl1 = Named(new TPageControl, "PageControl1");
    PageControl1->addPage(BuildAddOnPage(), "Add-on options");
    PageControl1->addPage(BuildMemoryPage(), "Memory management");
    PageControl1->addPage(BuildTarvoPage(), "Tarvo");
    PageControl1->addPage(BuildSpectrumPage(), "Spectrum");
    PageControl1->addPage(BuildKVPage(), "KV");
    PageControl1->addPage(BuildModulesPage(), "Modules");
    PageControl1->addPage(BuildGPSPage(), "GPS");
    PageControl1->addPage(BuildCANPage(), "CAN");
    PageControl1->addPage(BuildStoringPage(), "Storing");
    PageControl1->addPage(BuildAOPage(), "AO");
    PageControl1->addPage(BuildVisualsPage(), "Visuals");
    PageControl1->addPage(BuildNETPage(), "NET");

    Button1 = Named(new QPushButton("Ok"), "Button1");
    Button2 = Named(new QPushButton("Cancel"), "Button2");
    auto* buttons = Named(new QWidget, "Panel1");
    auto* bl = new QVBoxLayout(buttons);
    bl->setContentsMargins(4, 0, 0, 0);
    bl->addWidget(Button1);
    bl->addWidget(Button2);
    bl->addStretch(1);

    auto* top = new QHBoxLayout(this);
    top->addWidget(PageControl1, 1);
    top->addWidget(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    for (QCheckBox* c : {EnableDelayCB, UseAlterDaqFiltersCheckBox, QWLEnableCheckBox})
        connect(c, &QCheckBox::toggled, this, [this] { EnableDelayCBClick(); });
    // Check boxes set by the program run their handlers too, as clicks do.
    connect(RS232ReadDelayCheckBox, &QCheckBox::toggled, this, [this] { RS232ReadDelayCheckBoxClick(); });
    connect(KVCheckBox, &QCheckBox::toggled, this, [this] { KVCheckBoxClick(); });
    connect(UseVYRP10VOutCheckBox, &QCheckBox::toggled, this, [this] { UseVYRP10VOutCheckBoxClick(); });
    connect(UseAD10VforVYRPCheckBox, &QCheckBox::toggled, this, [this] { UseAD10VforVYRPCheckBoxClick(); });
    connect(MemoryResetButton, &QPushButton::clicked, this, [this] { MemoryResetButtonClick(); });
    connect(HighSpeedAD_MemoryFitButton, &QPushButton::clicked, this,
            [this] { HighSpeedAD_MemoryFitButtonClick(); });
    connect(Power_MemoryFitButton, &QPushButton::clicked, this, [this] { Power_MemoryFitButtonClick(); });

    SetFormButtons(this, Button1, Button2);

    FormCreate();
    // The pages scroll, so the window never needs more than the screen.
    resize(sizeHint().boundedTo(ScreenRoom(this)));
}

// ---------------------------------------------------------------- pages ---

QWidget* TForm1::BuildAddOnPage()
{
    ADNilCheck = Check("ADNilCheck", "Set Hardware to \"No hardware\"");
    VoiceEventsCheckBox = Check("VoiceEventsCheckBox", "Enable voice events");
    ShowPinInfosCheckBox = Check("ShowPinInfosCheckBox", "Show information about AD-card connector if available");
    AllowScreenSaverCheckBox = Check("AllowScreenSaverCheckBox", "Allow windows screensaver");
    SetupSampleRateEdit = Edit("SetupSampleRateEdit");
    MultiInstCheckBox = Check("MultiInstCheckBox", "Allow multiple instances of Marlowin");
    AcquisitionRateEdit = Edit("AcquisitionRateEdit");
    ThreadPriorityComboBox = List("ThreadPriorityComboBox", {"Normal", "High", "Realtime"});
    CPUCoresComboBox = List("CPUCoresComboBox", {"From number of processors", "1", "2", "3", "4"});
    CpuLimitComboBox = List("CpuLimitComboBox", {"70", "80", "90", "100"}, true);
    CpuLimitComboBox->setFixedWidth(90);
    InterpAsyncCB = Check("InterpAsyncCB", "Interpolate async channels");

    auto* v = Column({ADNilCheck, VoiceEventsCheckBox, ShowPinInfosCheckBox, AllowScreenSaverCheckBox});
    auto* grid = new QGridLayout;
    grid->addWidget(Group("Setup", Row({Label("Sample rate"), SetupSampleRateEdit, Label("s/s/ch")})), 0, 0);
    grid->addWidget(Group("Startup options", Row({MultiInstCheckBox})), 0, 1);
    grid->addWidget(Group("Acquisition", Row({Label("Update rate"), AcquisitionRateEdit, Label("ms")})), 1, 0);
    grid->addWidget(Group("Marlowin priority", Row({ThreadPriorityComboBox})), 1, 1);
    grid->addWidget(Group("Number of calculation threads to use", Row({CPUCoresComboBox})), 2, 0);
    grid->addWidget(Group("Triggers && alarms", Row({InterpAsyncCB})), 2, 1);
    v->addLayout(grid);
    v->addLayout(Row({Label("Default Cpu limit"), CpuLimitComboBox, Label("%")}));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildMemoryPage()
{
    auto field = [](QLineEdit*& e, const char* name) { e = Edit(name); return e; };
    struct RowDef {
        const char* label;
        QLineEdit** direct;
        const char* directName;
        QLineEdit** freeze;
        const char* freezeName;
    };
    const RowDef rows[] = {
        {"Analog inputs", &DBAIEdit, "DBAIEdit", &NBAIEdit, "NBAIEdit"},
        {"Digital inputs", &DBDIEdit, "DBDIEdit", &NBDIEdit, "NBDIEdit"},
        {"RMX inputs", &DBRmxEdit, "DBRmxEdit", &NBRMXEdit, "NBRMXEdit"},
        {"Counter inputs", &DBCntEdit, "DBCntEdit", &NBCntEdit, "NBCntEdit"},
        {"Can channels", &DBCanEdit, "DBCanEdit", &NBCanEdit, "NBCanEdit"},
        {"GPS channels", &DBGPSEdit, "DBGPSEdit", &NBGPSEdit, "NBGPSEdit"},
        {"Math channels", &DBMathEdit, "DBMathEdit", &NBMathEdit, "NBMathEdit"},
        {"Power channels", &DBPowerEdit, "DBPowerEdit", &NBPowerEdit, "NBPowerEdit"},
        {"NET channels", &DBNETEdit, "DBNETEdit", &NBNETEdit, "NBNETEdit"},
    };
    auto* grid = new QGridLayout;
    grid->addWidget(Label("Direct buffer"), 0, 1, 1, 2);
    grid->addWidget(Label("Freeze buffer"), 0, 3, 1, 2);
    int r = 1;
    for (const RowDef& d : rows) {
        grid->addWidget(Label(d.label), r, 0);
        grid->addWidget(field(*d.direct, d.directName), r, 1);
        grid->addWidget(Label("bytes"), r, 2);
        grid->addWidget(field(*d.freeze, d.freezeName), r, 3);
        grid->addWidget(Label("bytes"), r, 4);
        ++r;
    }
    grid->setColumnStretch(5, 1);

    IBEdit = Edit("IBEdit");
    RBEdit = Edit("RBEdit");
    VideoMemEdit = Spin("VideoMemEdit", 10, 300);
    ScopeBufSizeEdit = Edit("ScopeBufSizeEdit");
    ScopeMaxPicEdit = Edit("ScopeMaxPicEdit");
    FFTHistorySize = Edit("FFTHistorySize");
    auto* sizes = new QGridLayout;
    const std::pair<const char*, std::pair<QWidget*, const char*>> sizeRows[] = {
        {"Middle buffer size", {IBEdit, "samples"}},
        {"Long buffer size", {RBEdit, "samples"}},
        {"Video frames buffer size", {VideoMemEdit, "MB"}},
        {"Scope trigger buffer size", {ScopeBufSizeEdit, "bytes"}},
        {"Scope max. trigger size", {ScopeMaxPicEdit, "bytes"}},
        {"FFT history buffer size", {FFTHistorySize, "bytes"}},
    };
    r = 0;
    for (const auto& [label, w] : sizeRows) {
        sizes->addWidget(Label(label), r, 0);
        sizes->addWidget(w.first, r, 1);
        sizes->addWidget(Label(w.second), r, 2);
        ++r;
    }
    sizes->setColumnStretch(3, 1);

    MemoryResetButton = Named(new QPushButton("Reset to default memory settings"), "MemoryResetButton");
    HighSpeedAD_MemoryFitButton =
        Named(new QPushButton("Set best for AD cards >= 200kHz"), "HighSpeedAD_MemoryFitButton");
    Power_MemoryFitButton = Named(new QPushButton("Set best for Option POWER"), "Power_MemoryFitButton");

    auto* v = new QVBoxLayout;
    AddWarnings(v);
    v->addLayout(grid);
    v->addWidget(Group("Buffer sizes", sizes));
    auto* b = new QHBoxLayout;
    b->addWidget(MemoryResetButton);
    b->addWidget(HighSpeedAD_MemoryFitButton);
    b->addWidget(Power_MemoryFitButton);
    v->addLayout(b);
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildTarvoPage()
{
    UseTarvoClockOut2ForCANCheckBox =
        Check("UseTarvoClockOut2ForCANCheckBox", "use Tarvo ClockOutx for NI-CAN hardware sync.");
    TarvoClockOutCardNrSpinEdit = Spin("TarvoClockOutCardNrSpinEdit", 0, 7);
    TarvoClockOutPinComboBox =
        List("TarvoClockOutPinComboBox", {"Ext. ClockOut0", "Ext. ClockOut1", "Int. ClockOut1"});
    TarvoBuffTimeSpinEdit = Spin("TarvoBuffTimeSpinEdit", 1000, 10000, 100);
    TarvoWarningLabel =
        Named(Label("Warning : Int. ClockOut1 is only for card nr = 0 available !"), "TarvoWarningLabel");

    auto* clock = new QGridLayout;
    clock->addWidget(UseTarvoClockOut2ForCANCheckBox, 0, 0, 1, 3);
    clock->addWidget(Label("Output CAN-TrigClock at card nr"), 1, 0);
    clock->addWidget(TarvoClockOutCardNrSpinEdit, 1, 1);
    clock->addWidget(Label("Output CAN-TrigClock at pin"), 2, 0);
    clock->addWidget(TarvoClockOutPinComboBox, 2, 1);
    clock->addWidget(TarvoWarningLabel, 3, 0, 1, 3);
    clock->addWidget(Label("Warning : Ext. ClockOut0 on card nr = 0 only available, if no Video sync is used !"), 4,
                     0, 1, 3);
    clock->setColumnStretch(2, 1);

    auto* v = new QVBoxLayout;
    AddWarnings(v);
    v->addWidget(Group("ClockOut options for Tarvo K24E (only driver versions < 3.0)", clock));
    v->addWidget(Group("Driver buffer settings (except Tarvoxx24 driver versions = 1.x)",
                       Row({Label("driver buffer time"), TarvoBuffTimeSpinEdit, Label("ms")})));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildSpectrumPage()
{
    auto* boards = new QGridLayout;
    auto* usage = new QVBoxLayout;
    for (int n = 0; n < 8; ++n) {
        const std::string nr = std::to_string(n);
        SpecEdit[size_t(n)] = Edit(("SpecEdit" + nr).c_str(), 60);
        boards->addWidget(Label(("Board " + nr).c_str()), n, 0);
        boards->addWidget(SpecEdit[size_t(n)], n, 1);
        SpectrumM2iEnableCheckBox[size_t(n)] =
            Check(("SpectrumM2iEnable" + nr + "CheckBox").c_str(), ("enable Board " + nr).c_str());
        usage->addWidget(SpectrumM2iEnableCheckBox[size_t(n)]);
    }
    boards->setColumnStretch(2, 1);
    SpectrumExtClockComboBox = List("SpectrumExtClockComboBox",
                                    {"EXTRANGE_SINGLE", "EXTRANGE_BURST_S", "EXTRANGE_BURST_M",
                                     "EXTRANGE_BURST_L", "EXTRANGE_BURST_XL"});
    SpectrumM2iExtClockComboBox = List("SpectrumM2iExtClockComboBox", {"EXTRANGE_LOW", "EXTRANGE_HIGH"});
    SpectrumM2iActiveCheckBox = Check("SpectrumM2iActiveCheckBox", "Search M2i driver first, then old Mi driver");
    M2iShowDebugCheckBox = Check("M2iShowDebugCheckBox", "Show debug window");
    auto* note = Label("With M2i cards the board order is automatically defined with the order how they are "
                       "connected to the StarHub.");
    note->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(Group("Board indexes Mi series", boards));
    left->addWidget(Group("External clock range Mi series", Row({SpectrumExtClockComboBox})));
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(Group("Board usage M2i series", usage));
    right->addWidget(Group("External clock range M2i series", Row({SpectrumM2iExtClockComboBox})));
    right->addWidget(SpectrumM2iActiveCheckBox);
    right->addWidget(M2iShowDebugCheckBox);
    right->addWidget(Group("Note about board order with M2i series", Column({note})));
    right->addStretch(1);
    auto* h = new QHBoxLayout;
    h->addLayout(left);
    h->addLayout(right);
    return Page(h);
}

QWidget* TForm1::BuildKVPage()
{
    KVCheckBox = Check("KVCheckBox", "Allow multiple cards with external clocking connection");
    KVSpinEdit = Spin("KVSpinEdit", 0, 5);
    KVLabel = Named(Label("Master card ID"), "KVLabel");
    auto* g = new QVBoxLayout;
    g->addWidget(KVCheckBox);
    g->addLayout(Row({KVLabel, KVSpinEdit}));
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Driver options", g));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildModulesPage()
{
    EnableDelayCB = Check("EnableDelayCB", "Enable");
    DelayEdit = Spin("DelayEdit", 0, 100);
    RmxDelayGroup = Group("Delay next RMX Read", Row({EnableDelayCB, Label("Delay time"), DelayEdit, Label("ms")}));
    RmxDelayGroup->setToolTip("this is the time to wait minimum before making the next data-request for the next "
                              "Module. ( this releases CPU time )");
    RS232ReadDelayCheckBox = Check("RS232ReadDelayCheckBox", "Enable");
    RS232ReadDelaySpinEdit = Spin("RS232ReadDelaySpinEdit", 0, 100);
    RS232DelayGroup = Group("Delay within Read RS232",
                            Row({RS232ReadDelayCheckBox, Label("Delay time"), RS232ReadDelaySpinEdit, Label("ms")}));
    RS232DelayGroup->setToolTip("this is the time to wait minimum if not a complete answer was received on RS232, "
                                "before looking for further new data. ( this releases CPU time )");

    ForgetRMXCB = Check("ForgetRMXCB", "RMX modules");
    ForgetSNXCheckBox = Check("ForgetSNXCheckBox", "SNX adapters");
    UseAlterDaqFiltersCheckBox = Check("UseAlterDaqFiltersCheckBox", "Use QVX filters");
    QWLEnableCheckBox = Check("QWLEnableCheckBox", "Enable QWL print");
    PowerResampleCheckBox = Check("PowerResampleCheckBox", "Always use resampling for power calc");
    PowerOhneSidebandsCheckBox = Check("PowerOhneSidebandsCheckBox", "Calculate harmonics without sidebands");

    auto* aaf = new QGridLayout;
    for (int n = 0; n < 5; ++n) {
        const std::string nr = std::to_string(n);
        AAFNameEdit[size_t(n)] = Edit(("AAFName" + nr + "Edit").c_str());
        aaf->addWidget(Label(("Filter 0" + nr + "Hex").c_str()), n, 0);
        aaf->addWidget(AAFNameEdit[size_t(n)], n, 1);
    }
    AAFRangeCodeEdit = Edit("AAFRangeCodeEdit");
    aaf->addWidget(Label("actual FilterRangeCode"), 5, 0);
    aaf->addWidget(AAFRangeCodeEdit, 5, 1);
    aaf->setColumnStretch(2, 1);

    DebugRS232CheckBox = Check("DebugRS232CheckBox", "Write RS232 log for modules");
    DebugRS232CheckBox->setToolTip("this will log to the file \"RS232Log.txt\" in the Marlowin root-directory !");
    UseVYRP10VOutCheckBox = Check("UseVYRP10VOutCheckBox",
                                  "VYRPs output 10V not standard 5V, so AD-Card will be set to 10V input range.");
    UseAD10VforVYRPCheckBox =
        Check("UseAD10VforVYRPCheckBox", "VYRPs output 5V but AD-Card will be set to 10V input range.");
    for (QCheckBox* c : {UseVYRP10VOutCheckBox, UseAD10VforVYRPCheckBox})
        c->setToolTip("if possible Marlowin will try to set AD-Card Range to 10V.");

    EnableLiveChResetCheckBox =
        Check("EnableLiveChResetCheckBox", "Allow modules and zero reset during measurement");
    ScanOnlyOnceCheckBox = Check("ScanOnlyOnceCheckBox", "Scan only once");
    ModuleScanTimeoutSpinEdit = Spin("ModuleScanTimeoutSpinEdit", 20, 500, 10);
    ModuleScanDelayAfterReadSpinEdit = Spin("ModuleScanDelayAfterReadSpinEdit", 0, 100);
    auto* scan = new QGridLayout;
    scan->addWidget(EnableLiveChResetCheckBox, 0, 0, 1, 4);
    scan->addWidget(ScanOnlyOnceCheckBox, 1, 0, 1, 4);
    scan->addWidget(Label("Module scan timeout"), 2, 0);
    scan->addWidget(ModuleScanTimeoutSpinEdit, 2, 1);
    scan->addWidget(Label("ms"), 2, 2);
    scan->addWidget(Label("Module scan delay after read"), 3, 0);
    scan->addWidget(ModuleScanDelayAfterReadSpinEdit, 3, 1);
    scan->addWidget(Label("ms"), 3, 2);
    scan->setColumnStretch(3, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(RmxDelayGroup);
    left->addWidget(RS232DelayGroup);
    left->addWidget(Group("Forget modules", Column({ForgetRMXCB, ForgetSNXCheckBox})));
    left->addWidget(Group("QVX options", Column({UseAlterDaqFiltersCheckBox})));
    left->addWidget(QWLEnableCheckBox);
    left->addWidget(PowerResampleCheckBox);
    left->addWidget(PowerOhneSidebandsCheckBox);
    left->addStretch(1);
    // Two columns of even height, so the page fits a 768-line screen.
    auto* right = new QVBoxLayout;
    right->addWidget(Group("VYRP-AAF settings", aaf));
    right->addWidget(Group("Logging options", Column({DebugRS232CheckBox})));
    right->addWidget(Group("Scan and timing options", scan));
    right->addStretch(1);
    auto* h = new QHBoxLayout;
    h->addLayout(left);
    h->addLayout(right);

    auto* v = new QVBoxLayout;
    AddWarnings(v);
    v->addLayout(h);
    v->addWidget(Group("VYRP options", Column({UseVYRP10VOutCheckBox, UseAD10VforVYRPCheckBox})));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildGPSPage()
{
    NMEALogCheckBox = Check("NMEALogCheckBox", "Write RS232 log of incoming messages");
    NMEAPPSSyncCheckBox = Check("NMEAPPSSyncCheckBox", "Use PPS synchronization if available");
    auto* g = Column({NMEALogCheckBox, Label("Log file VQNMEAlog.txt is located in Marlowin directory"),
                      NMEAPPSSyncCheckBox});
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Logging options", g));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildCANPage()
{
    DBCExportCheckBox = Check("DBCExportCheckBox", "Enable DBC export");
    StoreOnlyUsedCanChannelsCheckBox = Check("StoreOnlyUsedCanChannelsCheckBox",
                                             "Store only used CAN channels on start storing measurement data");
    auto* rates = new QGridLayout;
    for (int n = 0; n < 8; ++n) {
        const std::string nr = std::to_string(n);
        auto* c = List(("BaudRate" + nr + "ComboBox").c_str(), {}, true);
        for (int32_t b : CanBaudRates) c->addItem(Q(IntToStr(b)));
        c->setFixedWidth(110);
        BaudRateComboBox[size_t(n)] = c;
        rates->addWidget(Label(("Port" + nr).c_str()), n, 0);
        rates->addWidget(c, n, 1);
        rates->addWidget(Label("Baud"), n, 2);
    }
    rates->setColumnStretch(3, 1);
    auto* v = Column({DBCExportCheckBox, StoreOnlyUsedCanChannelsCheckBox});
    v->addWidget(Group(" CAN default baud rates ", rates));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildStoringPage()
{
    DiskSpaceCombo = List("DiskSpaceCombo", {"1", "10", "50", "100"}, true);
    DiskSpaceCombo->setFixedWidth(90);
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Stop storing", Row({Label("when only"), DiskSpaceCombo, Label("MB disk space left")})));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildAOPage()
{
    FillBufEdit = Spin("FillBufEdit", 10, 100);
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Buffer", Row({Label("Fill samples when  buffer is"), FillBufEdit, Label("% full.")})));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildVisualsPage()
{
    CharacterSetComboBox = List("CharacterSetComboBox", {});
    for (const TCharSetEntry& e : CharSets) CharacterSetComboBox->addItem(QString::fromUtf8(e.text));
    IgnoreFormSizeCheckBox = Check("IgnoreFormSizeCheckBox", "Always run in full screen");
    SMonCheckBox = Check("SMonCheckBox", "Enable secondary monitor");
    SMonControlsCheckBox = Check("SMonControlsCheckBox", "Show controls on secondary monitor");
    RecDotsCheckBox = Check("RecDotsCheckBox", "Show dots in large zooms");
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Language", Row({Label("CharacterSet"), CharacterSetComboBox})));
    v->addWidget(Group("Form style", Column({IgnoreFormSizeCheckBox, SMonCheckBox, SMonControlsCheckBox})));
    v->addWidget(Group("Recorder", Column({RecDotsCheckBox})));
    v->addStretch(1);
    return Page(v);
}

QWidget* TForm1::BuildNETPage()
{
    ConnectTimeoutEdit = Spin("ConnectTimeoutEdit", 2, 60);
    CommandTimeoutEdit = Spin("CommandTimeoutEdit", 2, 60);
    auto* g = new QGridLayout;
    g->addWidget(Label("Connect Timeout"), 0, 0);
    g->addWidget(ConnectTimeoutEdit, 0, 1);
    g->addWidget(Label("seconds"), 0, 2);
    g->addWidget(Label("Command Timeout"), 1, 0);
    g->addWidget(CommandTimeoutEdit, 1, 1);
    g->addWidget(Label("seconds"), 1, 2);
    g->setColumnStretch(3, 1);
    auto* v = new QVBoxLayout;
    v->addWidget(Group("Timeouts", g));
    v->addStretch(1);
    return Page(v);
}

// ------------------------------------------------------------- handlers ---

void TForm1::FormCreate()
{
    Power_MemoryFitButton->setToolTip("This will optimize Marlowin memory settings\n"
                                      "to work best with the option POWER");
    HighSpeedAD_MemoryFitButton->setToolTip(
        "This will optimize Marlowin memory settings to work best with AD cards\n"
        "that have SampleRates >= 200 kHz per channel.\n"
        "\n"
        "Tarvo-Series:\n"
        "K24E, xx24\n"
        "\n"
        "Spectrum-Series:\n"
        "Mi, M2i");
}

bool TForm1::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && IniChangedSinceLoad()) FormActivate();
    return QWidget::event(e);
}

bool TForm1::IniChangedSinceLoad() const
{
    return !loaded_ || TIniFile(iniPath_).Contents() != *loaded_;
}

QLineEdit* TForm1::MemoryField(const char* control) const
{
    return findChild<QLineEdit*>(control);
}

void TForm1::FormActivate()
{
    // Hints stay up for five seconds.
    setToolTipDuration(5000);
    for (QWidget* w : findChildren<QWidget*>()) w->setToolTipDuration(5000);

    PageControl1->setCurrentIndex(0);
    const TIniFile ini(iniPath_);
    loaded_ = ini.Contents();

    LoadBool(ini, VoiceEventsCheckBox, "General", "EnableVoice", false);
    LoadBool(ini, ShowPinInfosCheckBox, "General", "ShowPinInfos", false);
    for (const TMemoryField& f : MemoryGrid) LoadText(ini, MemoryField(f.control), f.section, f.key, f.def);
    for (int n = 0; n < 8; ++n)
        LoadText(ini, SpecEdit[size_t(n)], "Spectrum", ("BoardID" + std::to_string(n)).c_str(), std::to_string(n));
    for (int n = 0; n < 8; ++n)
        LoadBool(ini, SpectrumM2iEnableCheckBox[size_t(n)], "Spectrum",
                 ("M2iCard" + std::to_string(n) + "Used").c_str(), true);
    LoadIndex(ini, SpectrumExtClockComboBox, "Spectrum", "ExtRange", 0);
    LoadIndex(ini, SpectrumM2iExtClockComboBox, "Spectrum", "M2iExtRange", 0);
    LoadBool(ini, SpectrumM2iActiveCheckBox, "Spectrum", "M2iEnabled", true);
    LoadBool(ini, M2iShowDebugCheckBox, "Spectrum", "ShowDebugWindow", false);
    CharacterSetComboBox->setCurrentIndex(CharSetEntryOfCode(ini.ReadInteger("General", "CharSetCode", 1)));

    // An unticked delay box leaves its spin field as it was.
    const int32_t rmxSleep = ini.ReadInteger("ModulesGeneral", "RmxSleep", -1);
    EnableDelayCB->setChecked(rmxSleep >= 0);
    if (rmxSleep >= 0) DelayEdit->SetValue(rmxSleep);
    const int32_t onRead = ini.ReadInteger("ModulesGeneral", "RmxSleepOnRead", -1);
    RS232ReadDelayCheckBox->setChecked(onRead >= 0);
    if (onRead >= 0) RS232ReadDelaySpinEdit->SetValue(onRead);

    LoadBool(ini, ForgetRMXCB, "ModulesGeneral", "ForgetRMX", true);
    LoadBool(ini, UseAlterDaqFiltersCheckBox, "ModulesGeneral", "UseAlternateDaqFilters", false);
    LoadBool(ini, DebugRS232CheckBox, "ModulesGeneral", "DebugRS232", false);
    // The second of these unticks the first when both are set: the boxes exclude each other.
    LoadBool(ini, UseVYRP10VOutCheckBox, "ModulesGeneral", "UseVYRP10VOut", false);
    LoadBool(ini, UseAD10VforVYRPCheckBox, "ModulesGeneral", "UseAD10VforVYRP", false);
    LoadSpin(ini, ModuleScanTimeoutSpinEdit, "ModulesGeneral", "ScanTimeOut", 60);
    LoadSpin(ini, ModuleScanDelayAfterReadSpinEdit, "ModulesGeneral", "ScanDelayAfterRead", 4);
    LoadBool(ini, ScanOnlyOnceCheckBox, "ModulesGeneral", "ScanOnlyOnce", false);
    LoadBool(ini, ForgetSNXCheckBox, "ModulesGeneral", "ForgetSNX", true);
    LoadSpin(ini, VideoMemEdit, "Video", "Memory", kVideoMemoryDefault);
    static const char* const filterNames[5] = {"ByPass", "1000 Hz", "120 Hz", "50 Hz", "10 Hz"};
    for (int n = 0; n < 5; ++n)
        LoadText(ini, AAFNameEdit[size_t(n)], "ModulesGeneral", ("AAFRange" + std::to_string(n)).c_str(),
                 filterNames[n]);
    LoadIntText(ini, AAFRangeCodeEdit, "ModulesGeneral", "AAFRangeCode", 0);
    LoadBool(ini, NMEALogCheckBox, "GPS", "LogNMEA", false);
    LoadBool(ini, NMEAPPSSyncCheckBox, "GPS", "UsePPSSync", true);

    LoadIntText(ini, SetupSampleRateEdit, "General", "SetupSampleRate",
                DefaultSampleRate(ini.ReadInteger("Hardware", "DaqType", 0)));

    LoadBool(ini, QWLEnableCheckBox, "QWL", "QWLSupport", false);
    LoadBool(ini, PowerResampleCheckBox, "Math", "PowerResampleAlways", false);
    LoadBool(ini, PowerOhneSidebandsCheckBox, "Math", "PowerWithoutSideBands", false);
    for (const TMemoryField& f : ScopeSizes) LoadText(ini, MemoryField(f.control), f.section, f.key, f.def);
    LoadBool(ini, UseTarvoClockOut2ForCANCheckBox, "RtDaq", "UseTarvoClockOut2ForCAN", true);
    LoadSpin(ini, TarvoClockOutCardNrSpinEdit, "RtDaq", "OutCanTrgOnCardNr", 0);
    LoadIndex(ini, TarvoClockOutPinComboBox, "RtDaq", "OutCanTrgOnPinNr", 2);
    LoadSpin(ini, TarvoBuffTimeSpinEdit, "Tarvo", "BufSizeTimeMs", 3000);
    LoadEditText(ini, DiskSpaceCombo, "Storing", "DiskSpaceLeft", 100);
    LoadSpin(ini, FillBufEdit, "AO", "FillPercentBuf", 50);
    LoadBool(ini, MultiInstCheckBox, "General", "AllowMultiInst", false);
    LoadBool(ini, IgnoreFormSizeCheckBox, "FormSize", "Ignore", false);
    LoadBool(ini, SMonCheckBox, "FormSize", "SecondaryMonitor", false);
    LoadBool(ini, SMonControlsCheckBox, "FormSize", "SecondaryMonitorControls", false);
    LoadBool(ini, RecDotsCheckBox, "General", "DrawRecDots", true);
    LoadBool(ini, KVCheckBox, "KVDaq", "MultiCardSupport", false);
    LoadSpin(ini, KVSpinEdit, "KVDaq", "MasterCardID", 0);
    LoadText(ini, AcquisitionRateEdit, "General", "AcquisitionRate", "33");
    LoadIndex(ini, ThreadPriorityComboBox, "General", "ThreadPriority", 0);
    LoadIndex(ini, CPUCoresComboBox, "Math", "ThreadCount", 1);
    LoadBool(ini, DBCExportCheckBox, "Can", "UseDBCExport", false);
    LoadBool(ini, StoreOnlyUsedCanChannelsCheckBox, "CAN", "StoreOnlyUsedChannels", false);
    for (int n = 0; n < 8; ++n)
        LoadEditText(ini, BaudRateComboBox[size_t(n)], "Can", ("BaudRate_CAN" + std::to_string(n)).c_str(), 500000);
    LoadBool(ini, InterpAsyncCB, "Trigger", "InterpolateAsync", true);
    CpuLimitComboBox->setEditText(Q(IntToStr(PullInto(ini.ReadInteger("General", "DefaultCpuLimit", 70), 70, 100))));
    LoadBool(ini, EnableLiveChResetCheckBox, "General", "EnableLiveChReset", true);
    LoadBool(ini, AllowScreenSaverCheckBox, "General", "AllowScreenSaver", false);
    LoadSpin(ini, ConnectTimeoutEdit, "NET", "ConnectTimeout", 12);
    LoadSpin(ini, CommandTimeoutEdit, "NET", "CommandTimeout", 10);

    EnableDelayCBClick();
    RS232ReadDelayCheckBoxClick();
    KVCheckBoxClick();
}

void TForm1::Button1Click()
{
    TIniFile ini(iniPath_);
    try {
        WriteSettings(ini);
    } catch (const std::exception& e) {
        // The keys not reached stay as they were; the window stays open.
        // What was written matches the controls: it is no outside change.
        loaded_ = ini.Contents();
        ShowError(e.what());
        return;
    }
    close();
}

void TForm1::WriteSettings(TIniFile& ini)
{
    if (ADNilCheck->isChecked())
        for (const char* key : {"DaqType", "CanType", "GPSType", "CamType", "TimingType", "AdditionalChannels",
                                "UseVYRP", "UseVYRN", "UseRMX"})
            ini.WriteInteger("Hardware", key, 0);

    ini.WriteBool("General", "EnableVoice", VoiceEventsCheckBox->isChecked());
    ini.WriteBool("General", "ShowPinInfos", ShowPinInfosCheckBox->isChecked());

    for (const TMemoryField& f : MemoryGrid) WriteParsed(ini, f.section, f.key, MemoryField(f.control)->text());

    for (int n = 0; n < 8; ++n)
        ini.WriteString("Spectrum", "BoardID" + std::to_string(n), S(SpecEdit[size_t(n)]->text()));
    for (int n = 0; n < 8; ++n)
        ini.WriteBool("Spectrum", "M2iCard" + std::to_string(n) + "Used",
                      SpectrumM2iEnableCheckBox[size_t(n)]->isChecked());
    ini.WriteInteger("Spectrum", "ExtRange", SpectrumExtClockComboBox->currentIndex());
    ini.WriteInteger("Spectrum", "M2iExtRange", SpectrumM2iExtClockComboBox->currentIndex());
    ini.WriteBool("Spectrum", "M2iEnabled", SpectrumM2iActiveCheckBox->isChecked());
    ini.WriteBool("Spectrum", "ShowDebugWindow", M2iShowDebugCheckBox->isChecked());

    ini.WriteInteger("General", "CharSetCode", CharSetCodeOfEntry(CharacterSetComboBox->currentIndex()));

    ini.WriteInteger("ModulesGeneral", "RmxSleep", EnableDelayCB->isChecked() ? DelayEdit->Value() : -1);
    ini.WriteInteger("ModulesGeneral", "RmxSleepOnRead",
                     RS232ReadDelayCheckBox->isChecked() ? RS232ReadDelaySpinEdit->Value() : -1);
    ini.WriteBool("ModulesGeneral", "ForgetRMX", ForgetRMXCB->isChecked());
    ini.WriteBool("ModulesGeneral", "UseAlternateDaqFilters", UseAlterDaqFiltersCheckBox->isChecked());
    ini.WriteBool("ModulesGeneral", "DebugRS232", DebugRS232CheckBox->isChecked());
    ini.WriteBool("ModulesGeneral", "UseVYRP10VOut", UseVYRP10VOutCheckBox->isChecked());
    ini.WriteBool("ModulesGeneral", "UseAD10VforVYRP", UseAD10VforVYRPCheckBox->isChecked());
    ini.WriteInteger("ModulesGeneral", "ScanTimeOut", ModuleScanTimeoutSpinEdit->Value());
    ini.WriteInteger("ModulesGeneral", "ScanDelayAfterRead", ModuleScanDelayAfterReadSpinEdit->Value());
    ini.WriteBool("ModulesGeneral", "ScanOnlyOnce", ScanOnlyOnceCheckBox->isChecked());
    ini.WriteBool("ModulesGeneral", "ForgetSNX", ForgetSNXCheckBox->isChecked());

    WriteParsed(ini, "General", "SetupSampleRate", SetupSampleRateEdit->text());
    ini.WriteInteger("Video", "Memory", VideoMemEdit->Value());

    // One guarded block: a bad code skips AAFRangeCode alone, the names are written first.
    try {
        for (int n = 0; n < 5; ++n)
            ini.WriteString("ModulesGeneral", "AAFRange" + std::to_string(n), S(AAFNameEdit[size_t(n)]->text()));
        int32_t code;
        if (ParseWhole(S(AAFRangeCodeEdit->text()), code)) ini.WriteInteger("ModulesGeneral", "AAFRangeCode", code);
    } catch (const std::exception&) {
        // Silent: a bad code skips AAFRangeCode alone.
    }

    ini.WriteBool("GPS", "LogNMEA", NMEALogCheckBox->isChecked());
    ini.WriteBool("GPS", "UsePPSSync", NMEAPPSSyncCheckBox->isChecked());
    ini.WriteBool("QWL", "QWLSupport", QWLEnableCheckBox->isChecked());
    ini.WriteBool("Math", "PowerResampleAlways", PowerResampleCheckBox->isChecked());
    ini.WriteBool("Math", "PowerWithoutSideBands", PowerOhneSidebandsCheckBox->isChecked());

    for (const TMemoryField& f : ScopeSizes) WriteParsed(ini, f.section, f.key, MemoryField(f.control)->text());

    {
        // A text that does not read writes the default rate.
        bool done = false;
        try {
            int32_t v;
            if (ParseWhole(S(AcquisitionRateEdit->text()), v)) {
                ini.WriteInteger("General", "AcquisitionRate", v);
                done = true;
            }
        } catch (const std::exception&) {
            // Silent: the default rate is written below.
        }
        if (!done) ini.WriteInteger("General", "AcquisitionRate", 33);
    }

    ini.WriteInteger("RtDaq", "OutCanTrgOnCardNr", TarvoClockOutCardNrSpinEdit->Value());
    ini.WriteInteger("RtDaq", "OutCanTrgOnPinNr", TarvoClockOutPinComboBox->currentIndex());
    ini.WriteBool("RtDaq", "UseTarvoClockOut2ForCAN", UseTarvoClockOut2ForCANCheckBox->isChecked());
    ini.WriteInteger("Tarvo", "BufSizeTimeMs", TarvoBuffTimeSpinEdit->Value());

    WriteParsed(ini, "Storing", "DiskSpaceLeft", DiskSpaceCombo->currentText());

    ini.WriteBool("General", "AllowMultiInst", MultiInstCheckBox->isChecked());
    ini.WriteBool("FormSize", "Ignore", IgnoreFormSizeCheckBox->isChecked());
    ini.WriteBool("FormSize", "SecondaryMonitor", SMonCheckBox->isChecked());
    ini.WriteBool("FormSize", "SecondaryMonitorControls", SMonControlsCheckBox->isChecked());
    ini.WriteBool("General", "DrawRecDots", RecDotsCheckBox->isChecked());
    ini.WriteInteger("AO", "FillPercentBuf", FillBufEdit->Value());
    ini.WriteBool("KVDaq", "MultiCardSupport", KVCheckBox->isChecked());
    ini.WriteInteger("KVDaq", "MasterCardID", KVSpinEdit->Value());
    ini.WriteInteger("General", "ThreadPriority", ThreadPriorityComboBox->currentIndex());
    ini.WriteInteger("Math", "ThreadCount", CPUCoresComboBox->currentIndex());

    ini.WriteBool("Can", "UseDBCExport", DBCExportCheckBox->isChecked());
    ini.WriteBool("CAN", "StoreOnlyUsedChannels", StoreOnlyUsedCanChannelsCheckBox->isChecked());
    for (int n = 0; n < 8; ++n)
        WriteParsed(ini, "Can", ("BaudRate_CAN" + std::to_string(n)).c_str(), BaudRateComboBox[size_t(n)]->currentText());

    ini.WriteBool("Trigger", "InterpolateAsync", InterpAsyncCB->isChecked());

    {
        bool done = false;
        try {
            int32_t v;
            if (ParseWhole(S(CpuLimitComboBox->currentText()), v)) {
                ini.WriteInteger("General", "DefaultCpuLimit", PullInto(v, 70, 100));
                done = true;
            }
        } catch (const std::exception&) {
            // Silent: the default limit is written below.
        }
        if (!done) ini.WriteInteger("General", "DefaultCpuLimit", 70);
    }

    ini.WriteBool("General", "EnableLiveChReset", EnableLiveChResetCheckBox->isChecked());
    ini.WriteBool("General", "AllowScreenSaver", AllowScreenSaverCheckBox->isChecked());
    ini.WriteInteger("NET", "ConnectTimeout", ConnectTimeoutEdit->Value());
    ini.WriteInteger("NET", "CommandTimeout", CommandTimeoutEdit->Value());
}

void TForm1::Button2Click()
{
    close();
}

void TForm1::EnableDelayCBClick()
{
    DelayEdit->setEnabled(EnableDelayCB->isChecked());
}

void TForm1::RS232ReadDelayCheckBoxClick()
{
    RS232ReadDelaySpinEdit->setEnabled(RS232ReadDelayCheckBox->isChecked());
}

void TForm1::KVCheckBoxClick()
{
    KVSpinEdit->setEnabled(KVCheckBox->isChecked());
    KVLabel->setEnabled(KVCheckBox->isChecked());
}

void TForm1::UseVYRP10VOutCheckBoxClick()
{
    if (UseVYRP10VOutCheckBox->isChecked() && UseAD10VforVYRPCheckBox->isChecked())
        UseAD10VforVYRPCheckBox->setChecked(false);
}

void TForm1::UseAD10VforVYRPCheckBoxClick()
{
    if (UseVYRP10VOutCheckBox->isChecked() && UseAD10VforVYRPCheckBox->isChecked())
        UseVYRP10VOutCheckBox->setChecked(false);
}

void TForm1::MemoryResetButtonClick()
{
    for (const TMemoryField& f : MemoryGrid) MemoryField(f.control)->setText(f.def);
    VideoMemEdit->SetValue(kVideoMemoryDefault);
    for (const TMemoryField& f : ScopeSizes) MemoryField(f.control)->setText(f.def);
}

void TForm1::HighSpeedAD_MemoryFitButtonClick()
{
    DBAIEdit->setText("2000000");
    DBDIEdit->setText("1000000");
    DBCntEdit->setText("4000000");
    DBMathEdit->setText("8000000");
}

void TForm1::Power_MemoryFitButtonClick()
{
    IBEdit->setText("2000");
    RBEdit->setText("2000");
}

} // namespace kv::marlowin
