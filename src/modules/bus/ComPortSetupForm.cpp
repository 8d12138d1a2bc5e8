#include "modules/bus/ComPortSetupForm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "modules/bus/SerialPort.h"
#include "modules/bus/VoskModules.h"
#include "platform/IniFile.h"
#include "platform/Named.h"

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

std::vector<std::string> TComPortSetup::DeviceItems(const std::string& folder)
{
    struct Item {
        std::string prefix;
        int number;
        std::string path;
    };
    std::vector<Item> items;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            const std::string p = prefix;
            if (name.compare(0, p.size(), p) != 0 || name.size() == p.size())
                continue;
            const std::string digits = name.substr(p.size());
            if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            items.push_back({p, std::stoi(digits), entry.path().string()});
        }
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<std::string> paths;
    for (const Item& i : items)
        paths.push_back(i.path);
    return paths;
}

std::string TComPortSetup::PortName() const { return Device.empty() ? "COM" + std::to_string(ComPort) : Device; }

std::string TComPortSetup::DevicePath() const { return ComPortDevicePath(PortName()); }

TComPortSetup TComPortSetup::Read(const TIniFile& ini)
{
    TComPortSetup v;
    v.ComPort = ini.ReadInteger("General", "ComPort", 1);
    v.Device = ini.ReadString("General", "ComDevice", "");
    if (!v.Device.empty() && v.Device[0] != '/')
        v.Device.clear();
    v.Priority = ini.ReadInteger("COM", "Priority", 4);
    return v;
}

void TComPortSetup::Write(TIniFile& ini) const
{
    ini.WriteInteger("General", "ComPort", ComPort);
    ini.WriteString("General", "ComDevice", Device);
    ini.WriteInteger("COM", "Priority", Priority);
}

TComPortSetupForm::TComPortSetupForm(QWidget* parent, const std::string& deviceFolder) : QDialog(parent)
{
    setWindowTitle("Amplifier communication setup");
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    ComPortComboBox = Named(new QComboBox(this), "ComPortComboBox");
    for (const std::string& item : TComPortSetup::PortItems())
        ComPortComboBox->addItem(QString::fromStdString(item));
    for (const std::string& device : TComPortSetup::DeviceItems(deviceFolder))
        ComPortComboBox->addItem(QString::fromStdString(device));
    // A device path may also be typed.
    ComPortComboBox->setEditable(true);
    ComPortComboBox->setInsertPolicy(QComboBox::NoInsert);
    DeviceLabel = Named(new QLabel(this), "DeviceLabel");
    connect(ComPortComboBox, &QComboBox::currentTextChanged, this, [this] { ShowDevice(); });
    const char* captions[] = {"Port", "Speed", "Data bits", "Parity", "Stop bits"};
    const char* fixed[] = {"9600 bps", "8", "no parity", "1"};
    for (int row = 0; row < 5; ++row)
        grid->addWidget(new QLabel(captions[row], this), row, 0);
    grid->addWidget(ComPortComboBox, 0, 1);
    for (int row = 1; row < 5; ++row)
        grid->addWidget(new QLabel(fixed[row - 1], this), row, 1);
    grid->addWidget(DeviceLabel, 5, 0, 1, 2);
    layout->addLayout(grid);

    ThreadRadioGroup = Named(new QGroupBox(" Rmx modules thread priority ", this), "ThreadRadioGroup");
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
    if (!values.Device.empty()) {
        const int i = ComPortComboBox->findText(QString::fromStdString(values.Device));
        ComPortComboBox->setCurrentIndex(i);
        if (i < 0)
            ComPortComboBox->setEditText(QString::fromStdString(values.Device));
    } else {
        ComPortComboBox->setCurrentIndex(TComPortSetup::PortIndexOf(values.ComPort));
        if (ComPortComboBox->currentIndex() < 0)
            ComPortComboBox->setEditText({});
    }
    ShowDevice();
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
    const std::string text = ComPortComboBox->currentText().trimmed().toStdString();
    const auto& ports = TComPortSetup::PortItems();
    if (auto it = std::find(ports.begin(), ports.end(), text); it != ports.end()) {
        v.ComPort = TComPortSetup::ComPortOf(static_cast<int>(it - ports.begin()));
        v.Device.clear();
    } else if (!text.empty() && text[0] == '/') {
        v.Device = text;
    }
    if (ThreadButtons->checkedId() >= 0)
        v.Priority = TComPortSetup::PriorityOf(ThreadButtons->checkedId());
    return v;
}

void TComPortSetupForm::ShowDevice()
{
    TComPortSetup v = Values();
    const std::string path = v.DevicePath();
    DeviceLabel->setText(QString::fromStdString("Device: " + (path.empty() ? std::string("-") : path)));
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
    TComPortSetup values = TComPortSetup::Read(ini);
    const bool ok = dialog && dialog(values);
    if (ok) {
        values.Write(ini);
        bus.PortName = values.PortName();
        if (setPriority)
            setPriority(values.Priority);
    }
    bus.OpenComPort();
    return ok;
}

} // namespace kv
