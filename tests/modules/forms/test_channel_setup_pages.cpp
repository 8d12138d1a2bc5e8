// Which page and controls each module type gets, with a picture of every
// page of the form for review ($KV_PNG_DIR, else "png" beside the test).
#include <gtest/gtest.h>

#include <QDir>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include "modules/forms/SetupFormRig.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

namespace {

// The KV_PNG_DIR variable wins over the "png" directory beside the test program. mkpath also
// succeeds when the directory is already there, so this can run for each picture.
std::string PngDir()
{
    const char* d = std::getenv("KV_PNG_DIR");
    const QString dir = d ? QString(d) : QCoreApplication::applicationDirPath() + "/png";
    QDir().mkpath(dir);
    return dir.toStdString();
}

class SetupPages : public SetupFormTest {
protected:
    // Syncs the form and lets Qt deliver pending events first, so the picture shows the current
    // state. The ASSERT leaves only this helper, so the calling test goes on after a null picture.
    void Grab(const std::string& name)
    {
        form->Sync();
        QCoreApplication::processEvents();
        const QImage img = form->grab().toImage();
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(QString::fromStdString(PngDir() + "/chsetup_" + name + ".png")));
    }
    // Pages are told apart by object name, not index: reordering them is harmless, renaming one
    // breaks the expected strings.
    std::string SpecPage()
    {
        auto* book = W<QStackedWidget>("SpecModulesNotebook");
        return book->currentWidget()->objectName().toStdString();
    }
    std::string VyrnPage()
    {
        auto* book = W<QStackedWidget>("VyrnSpecNotebook");
        return book->currentWidget()->objectName().toStdString();
    }
};

} // namespace

TEST_F(SetupPages, EachModuleTypeShowsItsPage)
{
    // Types from 0 up stand for a module in the rack, negative ones for a channel with none. All
    // rows share channel 0 and the one form.
    struct Case {
        const char* png;
        int type;
        const char* revision;
        std::string tail;
        const char* page;     // programmable: SpecModulesNotebook, else VyrnSpecNotebook
        // Type 24 depends on its revision: 100 gets BridgeA, 150 gets BridgeARev2 with a fixed
        // range list, and 202 gets that same page with a range that can be typed.
        bool rangeTyped;      // RangeComboBox editable
    } cases[] = {
        {"voltage", 0, "", "0", "Voltage", false},
        {"bridge", 2, "", "0", "Bridge", false},
        {"charge", 5, "", "019900", "Charge", false},
        {"torque", 7, "", "0", "Trq", false},
        {"frequency", 8, "", "00", "Freq", false},
        {"acceleration", 9, "", "0000", "Acc", false},
        {"charge_a", 23, "", "0010400000", "ChargeA", true},
        {"bridge_a_rev100", 24, "100", "3000000", "BridgeA", false},
        {"bridge_a_rev2", 24, "202", "3000000", "BridgeARev2", true},
        {"bridge_a_rev2_old_firmware", 24, "150", "3000000", "BridgeARev2", false},
        {"frequency_a", 26, "", "000000012", "FreqA", false},
        {"acceleration_a", 27, "", "00000", "ACC-A", false},
        {"charge_b", 30, "", "000000", "ChargeB", true},
        {"bridge_b", 31, "", "50100100", "BridgeB", true},
        {"voltage_a", 34, "", "0000", "Voltage", false},
        {"empty", 4, "", "0", "Empty", false},
        {"no_amplifier", -1, "", "", "Empty", false},
        {"vyrn_voltage", -2, "", "", "Voltage", false},
        {"vyrn_bridge", -12, "", "", "Bridge", false},
        {"vyrn_charge", -14, "", "", "Charge", false},
        {"vyrn_thermo_spec", -5, "", "", "Therm", false},
    };
    TChannelData* ch = rig->Channel(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        TVoskModule& rec = *ch->GetModule();
        // Starts from a fresh record, so that no setting of the previous row decides the page of
        // this one.
        rec = TVoskModule();
        rec.Address = 0;
        rec.ModuleType = static_cast<int16_t>(c.type);
        rec.Range = c.type < 0 ? 1 : 0;
        SimModule s;
        if (c.type == 24) {
            s = Bridge24(0, c.revision);
        } else {
            s.Type = c.type;
            s.Tail = c.tail;
            s.Serial = "!SN000001V" + std::string("202") + "    ";
        }
        // Set after both branches, so it holds for Bridge24's module too. A negative type leaves
        // no module present at address 0.
        s.Present = c.type >= 0;
        amps->Put(0, s);
        if (c.type >= 0)
            rec.Revision = c.revision;
        Open(0);
        Tick(2);
        // Both group boxes are checked in each branch, since the form is reused and the box of the
        // previous row must have gone. Only modules in the rack have rangeTyped checked.
        if (c.type >= 0) {
            EXPECT_TRUE(W<QWidget>("ModuleGroupBox")->isVisible());
            EXPECT_FALSE(W<QWidget>("NModulesGroupBox")->isVisible());
            EXPECT_EQ(SpecPage(), c.page);
            EXPECT_EQ(W<QComboBox>("RangeComboBox")->isEditable(), c.rangeTyped);
        } else {
            EXPECT_FALSE(W<QWidget>("ModuleGroupBox")->isVisible());
            EXPECT_TRUE(W<QWidget>("NModulesGroupBox")->isVisible());
            EXPECT_EQ(VyrnPage(), c.page);
        }
        Grab(c.png);
        // Hides the form without OK or Cancel, so the next row opens it again.
        form->hide();
    }
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(SetupPages, ScalingPagesAndTheResistorPage)
{
    TChannelData* ch = rig->Channel(0);
    // Revision 202 is given to the simulated module alone; the record below gets just its type and
    // address.
    amps->Put(0, Bridge24(5, "202", 3));
    TVoskModule& rec = *ch->GetModule();
    rec.ModuleType = 24;
    rec.Address = 0;
    rig->daq.Level = [] { return 1.7; };
    Open(0);
    Tick(3);
    EXPECT_EQ(SpecPage(), "BridgeARev2");
    auto* tabs = W<QTabWidget>("PageControl1");
    // Tabs are addressed by index, so their order matters here. The first picture takes the tab
    // that is current after opening; 1 and 2 are selected explicitly.
    EXPECT_TRUE(tabs->isTabVisible(2));   // "Bridge Cal" for a bridge
    Grab("scaling_points");
    tabs->setCurrentIndex(1);
    Grab("scaling_function");
    tabs->setCurrentIndex(2);
    Grab("bridge_cal");
    // The first button swaps the resistor page into the same notebook, the second swaps the bridge
    // page back. The edits are checked in between because isVisible is true only while their page
    // is shown.
    Click("BridgeARev2AdvButton1");
    EXPECT_EQ(SpecPage(), "BridgeARev2Adv");
    EXPECT_TRUE(W<QWidget>("BridgeRes2Edit")->isVisible());
    EXPECT_FALSE(W<QWidget>("BridgeRes3Edit")->isVisible());
    Grab("bridge_resistors");
    Click("BridgeARev2AdvButton2");
    EXPECT_EQ(SpecPage(), "BridgeARev2");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(SetupPages, BarGraphOfALiveSignalAndOfAnOverload)
{
    TChannelData* ch = rig->Channel(0);
    SimModule s;
    s.Type = 0;
    s.Range = 2;
    amps->Put(0, s);
    ch->GetModule()->ModuleType = 0;
    ch->GetModule()->Range = 2;
    ch->Scale = 2.0f;
    rig->daq.Constant = false;   // the card's own sine and noise
    // Started after Constant is cleared, so the run begins with the varying signal that the
    // maximum and minimum below need.
    rig->daq.Initiate();
    Open(0);
    Click("RMSSpeedButton");
    Tick(4);
    const TChannelSetupLogic& L = form->Logic();
    EXPECT_GT(L.LastMax, L.LastMin);
    EXPECT_GT(L.LastRms, 0.0f);
    Grab("bar_signal");
    // Full scale on both ends: the two overload boxes.
    form->hide();
    rig->daq.Constant = true;
    rig->daq.Level = [] { return 5.0; };
    Open(0);
    Tick(2);
    const QImage& img = form->Logic().BarBitmap;
    // Both probes lie 15 pixels left of the centre. The one 45 pixels down must hit the red upper
    // box; the one 15 pixels above the bottom must not be red, as the level is a constant +5.
    // Moving the boxes in the drawing means moving these points.
    const int xc = img.width() / 2;
    EXPECT_EQ(img.pixelColor(xc - 15, 45), ToQColor(clSetupRed));   // the upper box
    EXPECT_NE(img.pixelColor(xc - 15, img.height() - 15), ToQColor(clSetupRed));
    Grab("bar_overload");
}

TEST_F(SetupPages, ANewBarGraphShowsThePanelUntilTheTimerDrawsIt)
{
    // A fresh image holds whatever the memory held before.
    Open(0);
    // Stopped before the resize, since a tick during processEvents could draw the graph and hide
    // what the new image held.
    form->DaqTimer()->stop();
    form->resize(form->width() + 37, form->height() + 23);
    QCoreApplication::processEvents();
    const QImage& img = form->Logic().BarBitmap;
    // A null image has no pixels, so the loops would count nothing and the test would pass without
    // this check.
    ASSERT_FALSE(img.isNull());
    const QColor panel = ToQColor(clSetupPanel);
    // Counts the pixels that differ, so that a bad image gives one failure with a total and not
    // one for each pixel.
    int other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            other += img.pixelColor(x, y) != panel;
    EXPECT_EQ(other, 0);
}
