#pragma once
// The COM port dialog of the module bus: the port (COM 1 to COM 4, a serial
// device present on this machine, or a typed device path) and the priority
// of the remote-module polling thread. TComPortSetup holds the item lists
// and the mapping to the settings; RunComPortSetup is the sequence of the
// System menu's "&Com port setup".
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;

namespace kv {

class TIniFile;
class TVoskModules;

class TComPortSetup {
public:
    static const std::vector<std::string>& PortItems();       // "COM 1" .. "COM 4"
    static const std::vector<std::string>& PriorityItems();   // "below normal" .. "real time"
    // Item index + 1 is [General] ComPort, item index + 2 is [COM] Priority;
    // a value without an item gives -1 (no selection).
    static int PortIndexOf(int comPort);
    static int PriorityIndexOf(int priority);
    static int ComPortOf(int index) { return index + 1; }
    static int PriorityOf(int index) { return index + 2; }
    // The serial devices present: ttyS*, ttyUSB* and ttyACM* of the folder,
    // in natural order.
    static std::vector<std::string> DeviceItems(const std::string& folder = "/dev");
    // The device a choice opens ("COM 2" -> /dev/ttyS1, a path as it is).
    std::string DevicePath() const;
    // The bus master's port name: the device path when one was chosen,
    // else "COM" + ComPort.
    std::string PortName() const;
    // The settings: [General] ComPort, [General] ComDevice (a device path,
    // empty for COM n) and [COM] Priority.
    static TComPortSetup Read(const TIniFile& ini);
    void Write(TIniFile& ini) const;

    int ComPort = 1;
    int Priority = 4;
    std::string Device;   // a device path chosen instead of COM n
};

class TComPortSetupForm : public QDialog {
public:
    explicit TComPortSetupForm(QWidget* parent = nullptr, const std::string& deviceFolder = "/dev");

    // Shows the values; reads the choice back (unchanged values for a list
    // with nothing selected).
    void SetValues(const TComPortSetup& values);
    TComPortSetup Values() const;

    QComboBox* ComPortComboBox = nullptr;
    QGroupBox* ThreadRadioGroup = nullptr;
    QButtonGroup* ThreadButtons = nullptr;
    QLabel* DeviceLabel = nullptr;   // the device the choice opens

private:
    void ShowDevice();

    TComPortSetup shown_;
};

// The dialog as a callback: shows the values, returns true on OK with the
// choice in values.
using TComPortDialog = std::function<bool(TComPortSetup& values)>;
TComPortDialog ModalComPortDialog(QWidget* parent);

// Closes the bus port, shows the dialog with the current [General] ComPort,
// ComDevice and [COM] Priority; after OK stores the keys, sets PortName and
// hands the priority to setPriority; then opens the port again (also after
// Cancel, so the bus is never left closed). Returns true on OK.
bool RunComPortSetup(TVoskModules& bus, TIniFile& ini, const TComPortDialog& dialog,
                     const std::function<void(int priority)>& setPriority);

} // namespace kv
