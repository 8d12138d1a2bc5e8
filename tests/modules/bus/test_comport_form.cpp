// The COM port dialog: its items and the mapping to the settings, the widget
// driven headless, and the menu sequence that closes, stores and reopens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "modules/bus/BusFixture.h"
#include "modules/bus/BusWidgetsUi.h"
#include "modules/bus/ComPortSetupForm.h"
#include "platform/IniFile.h"

using namespace kv;
using namespace kvtest;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_module_bus";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return app ? *app : *static_cast<QApplication*>(QApplication::instance());
}

// A scratch folder of this test run.
std::filesystem::path Scratch(const std::string& name)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / ("kv_" + name + "_XXXXXX")).string();
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path(".");
}

// Review pictures go to KV_PNG_DIR, else into the build tree.
std::string PngPath(const std::string& name)
{
    const char* dir = std::getenv("KV_PNG_DIR");
    return (std::filesystem::path(dir && *dir ? dir : ".") / name).string();
}

} // namespace

TEST(ComPortSetup, DevicesPresentInNaturalOrderAndTheirPaths)
{
    const auto dev = Scratch("dev");
    for (const char* n : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB1", "ttyACM0", "ttyX", "ttyS", "null", "ttyUSBa"})
        std::ofstream(dev / n) << "";
    const std::string d = dev.string();
    EXPECT_EQ(TComPortSetup::DeviceItems(d), (std::vector<std::string>{d + "/ttyACM0", d + "/ttyS0", d + "/ttyS2",
                                                                     d + "/ttyS10", d + "/ttyUSB1"}));
    TComPortSetup v;
    v.ComPort = 2;
    EXPECT_EQ(v.PortName(), "COM2");
    v.Device = "/dev/ttyUSB0";
    EXPECT_EQ(v.PortName(), "/dev/ttyUSB0");
    EXPECT_EQ(v.DevicePath(), "/dev/ttyUSB0");
    std::filesystem::remove_all(dev);
}

TEST(ComPortSetup, ItemsAndMapping)
{
    EXPECT_EQ(TComPortSetup::PortItems(), (std::vector<std::string>{"COM 1", "COM 2", "COM 3", "COM 4"}));
    EXPECT_EQ(TComPortSetup::PriorityItems(),
              (std::vector<std::string>{"below normal", "normal", "above normal", "highest", "real time"}));
    struct Case {
        int value, portIndex, priorityIndex;
    } cases[] = {{1, 0, -1}, {2, 1, 0}, {4, 3, 2}, {5, -1, 3}, {6, -1, 4}, {7, -1, -1}, {0, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TComPortSetup::PortIndexOf(c.value), c.portIndex) << c.value;
        EXPECT_EQ(TComPortSetup::PriorityIndexOf(c.value), c.priorityIndex) << c.value;
    }
}

TEST(ComPortSetupForm, ShowsAndReadsBackTheChoice)
{
    App();
    TComPortSetupForm form;
    EXPECT_EQ(form.windowTitle(), "Amplifier communication setup");
    EXPECT_EQ(form.ThreadRadioGroup->title(), " Rmx modules thread priority ");
    TComPortSetup v;
    v.ComPort = 3;
    v.Priority = 4;
    form.SetValues(v);
    EXPECT_EQ(form.ComPortComboBox->currentText(), "COM 3");
    EXPECT_EQ(form.ThreadButtons->checkedButton()->text(), "above normal");

    form.show();
    form.ComPortComboBox->setCurrentIndex(1);
    form.ThreadButtons->button(4)->click();
    TComPortSetup r = form.Values();
    EXPECT_EQ(r.ComPort, 2);
    EXPECT_EQ(r.Priority, 6);

    // A stored value the lists do not offer selects nothing and is kept.
    v.ComPort = 9;
    v.Priority = 1;
    form.SetValues(v);
    EXPECT_EQ(form.ComPortComboBox->currentIndex(), -1);
    EXPECT_EQ(form.ThreadButtons->checkedId(), -1);
    r = form.Values();
    EXPECT_EQ(r.ComPort, 9);
    EXPECT_EQ(r.Priority, 1);

    // A typed device path is taken and shown; a COM item shows its device.
    form.ComPortComboBox->setEditText("/dev/ttyKV7");
    r = form.Values();
    EXPECT_EQ(r.Device, "/dev/ttyKV7");
    EXPECT_EQ(r.PortName(), "/dev/ttyKV7");
    EXPECT_EQ(form.DeviceLabel->text(), "Device: /dev/ttyKV7");
    form.ComPortComboBox->setCurrentIndex(1);
    r = form.Values();
    EXPECT_EQ(r.Device, "");
    EXPECT_EQ(r.ComPort, 2);
    v.ComPort = 1;
    v.Priority = 4;
    v.Device = "/dev/ttyACM3";
    form.SetValues(v);
    EXPECT_EQ(form.ComPortComboBox->currentText(), "/dev/ttyACM3");
    EXPECT_EQ(form.Values().Device, "/dev/ttyACM3");
    v.Device.clear();
    form.SetValues(v);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(PngPath("comport_setup_form.png"))));
}

class ComPortMenu : public BusFixture {};

TEST_F(ComPortMenu, OkStoresKeysAndReopensOnTheNewPort)
{
    const auto folder = Scratch("comport");
    const auto ini = folder / "Setup.ini";
    { std::ofstream(ini) << "[General]\nComPort=1\n[Other]\nKeep=1\n"; }
    TIniFile file(ini.string());
    ::setenv("KV_COM2", rack.Path().c_str(), 1);
    int applied = 0;
    TComPortSetup shown;
    const bool ok = RunComPortSetup(
        bus, file,
        [&](TComPortSetup& v) {
            shown = v;
            EXPECT_FALSE(bus.HasPortHandle());   // closed while the dialog shows
            v.ComPort = 2;
            v.Priority = 5;
            return true;
        },
        [&](int p) { applied = p; });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown.ComPort, 1);
    EXPECT_EQ(shown.Priority, 4);
    EXPECT_EQ(applied, 5);
    EXPECT_EQ(bus.PortName, "COM2");
    EXPECT_TRUE(bus.PortOpen());
    EXPECT_EQ(file.ReadInteger("General", "ComPort", 0), 2);
    EXPECT_EQ(file.ReadInteger("COM", "Priority", 0), 5);
    EXPECT_EQ(file.ReadInteger("Other", "Keep", 0), 1);

    // Cancel stores nothing but leaves the port open again.
    EXPECT_FALSE(RunComPortSetup(bus, file, [](TComPortSetup&) { return false; }, [&](int p) { applied = p + 100; }));
    EXPECT_EQ(applied, 5);
    EXPECT_TRUE(bus.PortOpen());
    rack.Table("??00", "!0000\r");
    bus.TimeOut = 300;
    bus.SendComand("??00\r");
    EXPECT_EQ(bus.Answer, "!0000\r");
    // A device path chosen instead of a COM number.
    EXPECT_TRUE(RunComPortSetup(bus, file, [&](TComPortSetup& v) { v.Device = rack.Path(); return true; }, {}));
    EXPECT_EQ(bus.PortName, rack.Path());
    EXPECT_TRUE(bus.PortOpen());
    EXPECT_EQ(file.ReadString("General", "ComDevice", ""), rack.Path());
    EXPECT_EQ(TComPortSetup::Read(file).PortName(), rack.Path());
    ::unsetenv("KV_COM2");
    std::filesystem::remove_all(folder);
}

TEST(BusWidgetsUi, ErrorBoxCarriesTheTextAndCaption)
{
    App();
    TVoskModules bus;
    bus.Ui = WidgetBusUi(nullptr);
    bus.PortName = "/nonexistent/ttyKV";
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Read and close the box once it is shown.
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    bus.OpenComPort();
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Unable to open /nonexistent/ttyKV: No such file or directory");
    EXPECT_EQ(icon, QMessageBox::Critical);
}
