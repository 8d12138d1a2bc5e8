#include "modules/bus/ComPortSetupForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "modules/bus/VoskModules.h"
#include "platform/IniFile.h"

namespace kv {

const std::vector<std::string>& TComPortSetup::PortItems()
{
    static const std::vector<std::string> items = {"COM 1", "COM 2", "COM 3", "COM 4"};
    return items;
}

const std::vector<std::string>& TComPortSetup::PriorityItems()
{
    static const std::vector<std::string> items = {"below normal", "normal", "above normal", "highest",
                                                   "real time"};
    return items;
}

int TComPortSetup::PortIndexOf(int comPort)
{
    const int i = comPort - 1;
    return i >= 0 && i < static_cast<int>(PortItems().size()) ? i : -1;
}

int TComPortSetup::PriorityIndexOf(int priority)
{
    const int i = priority - 2;
    return i >= 0 && i < static_cast<int>(PriorityItems().size()) ? i : -1;
}

TComPortSetupForm::TComPortSetupForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Amplifier communication setup");
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    ComPortComboBox = new QComboBox(this);
    ComPortComboBox->setObjectName("ComPortComboBox");
    for (const std::string& item : TComPortSetup::PortItems())
        ComPortComboBox->addItem(QString::fromStdString(item));
    const char* captions[] = {"Port", "Speed", "Data bits", "Parity", "Stop bits"};
    const char* fixed[] = {"9600 bps", "8", "no parity", "1"};
    for (int row = 0; row < 5; ++row)
        grid->addWidget(new QLabel(captions[row], this), row, 0);
    grid->addWidget(ComPortComboBox, 0, 1);
    for (int row = 1; row < 5; ++row)
        grid->addWidget(new QLabel(fixed[row - 1], this), row, 1);
    layout->addLayout(grid);

    ThreadRadioGroup = new QGroupBox(" Rmx modules thread priority ", this);
    ThreadRadioGroup->setObjectName("ThreadRadioGroup");
    ThreadButtons = new QButtonGroup(this);
    auto* radios = new QVBoxLayout(ThreadRadioGroup);
    int id = 0;
    for (const std::string& item : TComPortSetup::PriorityItems()) {
        auto* b = new QRadioButton(QString::fromStdString(item), ThreadRadioGroup);
        ThreadButtons->addButton(b, id++);
        radios->addWidget(b);
    }
    layout->addWidget(ThreadRadioGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TComPortSetupForm::SetValues(const TComPortSetup& values)
{
    shown_ = values;
    ComPortComboBox->setCurrentIndex(TComPortSetup::PortIndexOf(values.ComPort));
    const int p = TComPortSetup::PriorityIndexOf(values.Priority);
    ThreadButtons->setExclusive(false);
    for (QAbstractButton* b : ThreadButtons->buttons())
        b->setChecked(false);
    ThreadButtons->setExclusive(true);
    if (p >= 0)
        ThreadButtons->button(p)->setChecked(true);
}

TComPortSetup TComPortSetupForm::Values() const
{
    TComPortSetup v = shown_;
    if (ComPortComboBox->currentIndex() >= 0)
        v.ComPort = TComPortSetup::ComPortOf(ComPortComboBox->currentIndex());
    if (ThreadButtons->checkedId() >= 0)
        v.Priority = TComPortSetup::PriorityOf(ThreadButtons->checkedId());
    return v;
}

TComPortDialog ModalComPortDialog(QWidget* parent)
{
    return [parent](TComPortSetup& values) {
        TComPortSetupForm form(parent);
        form.SetValues(values);
        if (form.exec() != QDialog::Accepted)
            return false;
        values = form.Values();
        return true;
    };
}

bool RunComPortSetup(TVoskModules& bus, TIniFile& ini, const TComPortDialog& dialog,
                     const std::function<void(int priority)>& setPriority)
{
    bus.CloseComPort();
    TComPortSetup values;
    values.ComPort = ini.ReadInteger("General", "ComPort", 1);
    values.Priority = ini.ReadInteger("COM", "Priority", 4);
    const bool ok = dialog && dialog(values);
    if (ok) {
        ini.WriteInteger("General", "ComPort", values.ComPort);
        ini.WriteInteger("COM", "Priority", values.Priority);
        bus.PortName = "COM" + std::to_string(values.ComPort);
        if (setPriority)
            setPriority(values.Priority);
    }
    bus.OpenComPort();
    return ok;
}

} // namespace kv
