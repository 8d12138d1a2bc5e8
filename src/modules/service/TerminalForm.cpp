/*
 * Builds the terminal dialog in code and keeps its widgets and the TTerminal logic in step both
 * ways. User input runs from widget signals into the logic's fields and handlers; state comes back
 * when the logic calls Changed, which runs Sync. The two sides meet by object name: Sync looks up
 * a widget for each entry of Controls(), so a renamed widget silently loses its updates. The
 * syncing_ flag tells Sync's own writes from the user's edits.
 */
#include "modules/service/TerminalForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "modules/bus/AlgoDueModules.h"
#include "platform/Named.h"

namespace kv {

namespace {

// No caption is set here; Sync supplies it when the logic holds a non-empty text under the same
// name.
QPushButton* Button(QWidget* parent, const char* name, bool toggle = false)
{
    auto* b = Named(new QPushButton(parent), name);
    b->setCheckable(toggle);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* text)
{
    return Named(new QLabel(text, parent), name);
}

QSpinBox* Spin(QWidget* parent, const char* name)
{
    auto* s = Named(new QSpinBox(parent), name);
    // One byte's range. QSpinBox's default maximum of 99 would clamp higher addresses when Sync
    // sets them.
    s->setRange(0, 255);
    return s;
}

} // namespace

TTerminalForm::TTerminalForm(TModuleFormHost host, QWidget* parent)
    : QDialog(parent, Qt::Tool), logic_(host)
{
    setWindowTitle("Terminal");
    auto* top = new QHBoxLayout(this);

    // Left column: the command, the address and the pages.
    auto* input = Named(new QGroupBox(" Command to send ", this), "InputGroupBox");
    auto* in = new QGridLayout(input);
    auto* edit = Named(new QLineEdit(input), "InputStringEdit");
    in->addWidget(edit, 0, 0, 1, 2);
    in->addWidget(Button(input, "SendButton"), 0, 2);
    in->addWidget(Label(input, "CurrentAddressLabel", "Current address"), 1, 0);
    AddressSpinEdit = Spin(input, "AddressSpinEdit");
    in->addWidget(AddressSpinEdit, 1, 1);
    in->addWidget(Label(input, "HexLabel", "Hex: 0"), 1, 2);
    in->addWidget(Label(input, "ConfigCommandsLabel", "Config commands"), 2, 0);
    in->addWidget(Label(input, "TerminalCommandsLabel", "Terminal commands"), 2, 1);

    // Tab positions are cast to and from TTerminal::TPage, so the order of the addTab calls (Daq
    // 0, Rmx 1, AlgoDue 2) must follow that enum.
    MTypePageControl = Named(new QTabWidget(input), "MTypePageControl");
    // Created without a parent; addTab takes ownership and puts the page into the form's tree,
    // where findChild can reach its buttons.
    auto* daq = new QWidget;
    auto* d = new QVBoxLayout(daq);
    d->addWidget(Button(daq, "GetConfigButton"));
    d->addWidget(Button(daq, "SetAddressButton", true));
    d->addStretch(1);
    MTypePageControl->addTab(daq, "Daq");

    auto* rmx = new QWidget;
    auto* r = new QGridLayout(rmx);
    r->addWidget(Button(rmx, "RmxCheckButton"), 0, 0);
    r->addWidget(Button(rmx, "RmxSetSpeedButton"), 1, 0);
    r->addWidget(Label(rmx, "NewAddressRmxLabel", "New address"), 1, 1);
    SetAddressSpinEdit = Spin(rmx, "SetAddressSpinEdit");
    r->addWidget(SetAddressSpinEdit, 1, 2);
    r->addWidget(Button(rmx, "RMXGetDataSpeedButton", true), 2, 0);
    r->addWidget(Label(rmx, "SpeedLabel", "Speed:"), 2, 1, 1, 2);
    auto* chPanel = Named(new QWidget(rmx), "RmxChPanel");
    auto* ch = new QHBoxLayout(chPanel);
    for (int i = 0; i < kRmxInputs; ++i) {
        auto* box = Named(new QCheckBox(QString::number(i), chPanel), QString("Ch%1CheckBox").arg(i));
        ch->addWidget(box);
        // Uses clicked, which setChecked doesn't emit, so Sync can tick a box without calling the
        // logic back. The index is captured by value: box 2 is named Ch2CheckBox and calls
        // Ch0CheckBoxClick(2, on).
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) { logic_.Ch0CheckBoxClick(i, on); });
    }
    r->addWidget(chPanel, 3, 0, 1, 3);
    MTypePageControl->addTab(rmx, "Rmx");

    auto* algo = new QWidget;
    auto* a = new QGridLayout(algo);
    a->addWidget(Button(algo, "ReadADSNButton"), 0, 0);
    a->addWidget(Label(algo, "SerialNumberLabel", "Serial number"), 0, 1);
    auto* sn = Named(new QLineEdit(algo), "AlgoDueSNEdit");
    a->addWidget(sn, 0, 2);
    a->addWidget(Label(algo, "NewAddressLabel", "New address"), 1, 1);
    SetADAddressSpin = Spin(algo, "SetADAddressSpin");
    a->addWidget(SetADAddressSpin, 1, 2);
    a->addWidget(Button(algo, "SetADAddressButton"), 1, 0);
    a->addWidget(Button(algo, "ReadADAddressButton"), 2, 0);
    a->addWidget(Button(algo, "AlgoDueGetDataSpeedButton", true), 3, 0);
    a->addWidget(Label(algo, "ADSpeedLabel", "Speed:"), 3, 1, 1, 2);
    auto* qPanel = Named(new QWidget(algo), "AlgoChPanel");
    auto* q = new QHBoxLayout(qPanel);
    // Indexed in parallel with AlgoGroupCaption and the group number passed to the logic, so the
    // order matters and kAlgoGroups must not exceed these six names.
    const char* boxes[] = {"VoltageCheckBox", "CurrentCheckBox", "PowerCheckBox",
                           "FTCheckBox",      "EnergyCheckBox",  "MaxAveCheckBox"};
    for (int g = 0; g < kAlgoGroups; ++g) {
        auto* box = Named(new QCheckBox(AlgoGroupCaption[static_cast<size_t>(g)], qPanel), boxes[g]);
        q->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, g](bool on) { logic_.VoltageCheckBoxClick(g, on); });
    }
    a->addWidget(qPanel, 4, 0, 1, 3);
    MTypePageControl->addTab(algo, "AlgoDue");
    // Hiding the tab rather than leaving it out keeps the page numbers unchanged.
    MTypePageControl->setTabVisible(2, host.Settings.EnableAlgoDue);
    in->addWidget(MTypePageControl, 3, 0, 1, 3);
    top->addWidget(input);

    // Right column: the raw and the decoded reply.
    auto* right = new QVBoxLayout;
    auto* raw = Named(new QGroupBox(" Raw received data ", this), "GroupBox1");
    auto* rawLayout = new QVBoxLayout(raw);
    auto* coded = Named(new QLineEdit(raw), "CodedEdit");
    coded->setReadOnly(true);
    rawLayout->addWidget(coded);
    right->addWidget(raw);
    auto* decoded = Named(new QGroupBox(" Decoded received data ", this), "GroupBox2");
    auto* decodedLayout = new QVBoxLayout(decoded);
    // Kept as a member because Sync's loop by name sets text on buttons, labels and line edits but
    // not on this type; its lines come from logic_.UncodedMemo.
    UncodedMemo = Named(new QPlainTextEdit(decoded), "UncodedMemo");
    UncodedMemo->setReadOnly(true);
    decodedLayout->addWidget(UncodedMemo);
    right->addWidget(decoded, 1);
    auto* exit = Button(this, "ExitButton");
    exit->setText("&Exit");
    right->addWidget(exit, 0, Qt::AlignRight);
    top->addLayout(right, 1);

    // The user's edits go to the logic; its handlers are bound here.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.C("InputStringEdit").Text = t.toStdString(); });
    // textEdited fires for typing but not for setText, so this path needs no syncing_ check.
    connect(sn, &QLineEdit::textEdited, this, [this](const QString& t) { logic_.C("AlgoDueSNEdit").Text = t.toStdString(); });
    for (QSpinBox* s : {AddressSpinEdit, SetAddressSpinEdit, SetADAddressSpin})
        connect(s, &QSpinBox::valueChanged, this, [this] {
            // setValue also emits valueChanged, and this handler copies all three boxes. If the
            // logic held Address 5 and SetAddress 7 while the boxes still showed 0, setting the
            // first box would otherwise write 0 over the 7 before Sync reached it.
            if (syncing_)
                return;
            logic_.Address = AddressSpinEdit->value();
            logic_.SetAddress = SetAddressSpinEdit->value();
            logic_.SetADAddress = SetADAddressSpin->value();
            logic_.AddressSpinEditChange();
        });
    connect(MTypePageControl, &QTabWidget::currentChanged, this,
            [this](int i) { if (!syncing_) logic_.Page = static_cast<TTerminal::TPage>(i); });
    // Looks the button up by name, so it must run after the pages are in the tree. A misspelt name
    // yields null, and connect then only warns, leaving the button dead. Handlers may take the
    // checked state or omit it.
    auto bind = [this](const char* name, auto handler) {
        auto* b = findChild<QPushButton*>(name);
        connect(b, &QPushButton::clicked, this, handler);
    };
    bind("SendButton", [this] { logic_.SendButtonClick(); });
    bind("GetConfigButton", [this] { logic_.GetConfigButtonClick(); });
    bind("SetAddressButton", [this](bool on) { logic_.SetAddressButtonClick(on); });
    bind("RmxCheckButton", [this] { logic_.RmxCheckButtonClick(); });
    bind("RmxSetSpeedButton", [this] { logic_.RmxSetSpeedButtonClick(); });
    bind("RMXGetDataSpeedButton", [this](bool on) { logic_.RMXGetDataSpeedButtonClick(on); });
    bind("ReadADSNButton", [this] { logic_.ReadADSNButtonClick(); });
    bind("SetADAddressButton", [this] { logic_.SetADAddressButtonClick(); });
    bind("ReadADAddressButton", [this] { logic_.ReadADAddressButtonClick(); });
    bind("AlgoDueGetDataSpeedButton", [this](bool on) { logic_.AlgoDueGetDataSpeedButtonClick(on); });
    bind("ExitButton", [this] { accept(); });
    // Set only now because Sync dereferences the spin boxes, memo and tabs; the direct call after
    // it loads the initial state.
    logic_.Changed = [this] { Sync(); };
    Sync();
    edit->setFocus();
}

// Changed captures this form, so it is cleared before the members and child widgets are destroyed.
TTerminalForm::~TTerminalForm() { logic_.Changed = nullptr; }

// Searches all descendants and returns null when no widget has the name.
QWidget* TTerminalForm::Control(const std::string& name) const
{
    return findChild<QWidget*>(QString::fromStdString(name));
}

void TTerminalForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Runs on every show event, not just the first.
    logic_.FormShow();
}

void TTerminalForm::done(int r)
{
    // Exit, Escape and the close box end a running loop or address wait;
    // the modal run returns once the handler that runs it has returned.
    logic_.FormClose();
    QDialog::done(r);
}

void TTerminalForm::Sync()
{
    syncing_ = true;
    for (const auto& [name, state] : logic_.Controls()) {
        QWidget* w = Control(name);
        if (!w)
            continue;
        w->setEnabled(state.Enabled);
        w->setVisible(state.Visible);
        const QString text = QString::fromStdString(state.Text);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // An empty text leaves a button or check box with the caption it was built with,
            // whereas labels and line edits are emptied.
            if (!text.isEmpty())
                b->setText(text);
            if (b->isCheckable()) {
                // setChecked emits toggled; signals are blocked around it and the previous block
                // state is then restored.
                const bool block = b->blockSignals(true);
                b->setChecked(state.Down);
                b->blockSignals(block);
            }
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(text);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // setText moves the cursor to the end, so rewriting equal text would disturb someone
            // typing in the middle.
            if (e->text() != text)
                e->setText(text);
        }
    }
    QStringList lines;
    for (const std::string& s : logic_.UncodedMemo.Items)
        lines << QString::fromStdString(s);
    // Replacing the text resets cursor and scroll position, so it is done only when the joined
    // lines differ.
    if (UncodedMemo->toPlainText() != lines.join('\n'))
        UncodedMemo->setPlainText(lines.join('\n'));
    AddressSpinEdit->setValue(logic_.Address);
    SetAddressSpinEdit->setValue(logic_.SetAddress);
    SetADAddressSpin->setValue(logic_.SetADAddress);
    MTypePageControl->setCurrentIndex(static_cast<int>(logic_.Page));
    syncing_ = false;
}

} // namespace kv
