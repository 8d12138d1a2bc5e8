// A driver change while the old driver's channels sit in the trigger, the
// graphs and the trigger panel: nothing may reach a freed channel (run
// under AddressSanitizer).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>

#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "MainWindowRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/DScopeFrame.h"

using namespace kv;
using namespace kvtest::window;

namespace {

TEST(DriverChange, NoPointerToAFreedChannelIsLeft)
{
    QTemporaryDir empty(QDir::currentPath() + "/kv_nolibs_XXXXXX");
    ::setenv("KV_LIBRARY_PATH", empty.path().toLocal8Bit().constData(), 1);
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    Ui(f).MeasureToolButton->click();
    Ui(f).DisplayScopeButton->click();
    kvtest::Pump(300);
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(f));
    ASSERT_NE(frame, nullptr);
    ASSERT_GT(frame->Graph(1)->ChannelCount(), 0);
    kv::GlobalTrigger->SourceChannel = Data(f)->Channels[3];
    kv::GlobalTrigger->Source = 2;
    f.ChangeMainMenu(Ui(f).DisplaySetup2, TMainMode::Empty);

    // No hardware: the channels go, and with them every pointer to them.
    DaqType(f) = 6;
    f.ChangeDaq();
    EXPECT_EQ(Data(f)->Channels.Count(), 0);
    EXPECT_EQ(kv::GlobalTrigger->SourceChannel, nullptr);
    for (TVisualControl* g : frame->Graphs) EXPECT_EQ(g->ChannelCount(), 0);
    frame->DrawData();
    for (TVisualControl* g : frame->Graphs) g->Paint();
    f.SetScreen(0);
    Ui(f).TrigSetupFrame1->Initiate();
    (void)kv::GlobalTrigger->TriggerDescription();
    Ui(f).MeasureToolButton->click();
    f.ChangeMeasureMenu(TMeasurePage::Scaling);   // no channel: back to the channel page
    EXPECT_EQ(Session(f).MeasurePage, TMeasurePage::ChannelSetup);

    // Back to the simulated card: a live preview as before.
    f.ChangeMainMenu(Ui(f).DisplaySetup2, TMainMode::Empty);
    DaqType(f) = 0;
    f.ChangeDaq();
    ASSERT_EQ(Data(f)->Channels.Count(), 8);
    Ui(f).MeasureToolButton->click();
    Ui(f).DisplayScopeButton->click();
    kvtest::Pump(300);
    EXPECT_TRUE(f.IsTickRunning());
    EXPECT_GT(frame->Graph(1)->ChannelCount(), 0);
    rig.Close();
    ::unsetenv("KV_LIBRARY_PATH");
}

} // namespace
