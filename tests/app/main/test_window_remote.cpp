// Remote control of the real main window (offscreen): what REC asks of the
// window and what it answers when the record button's checks refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/main/MainWindowRig.h"
#include "recall/FileNameData.h"

using namespace kv;

namespace {

// Runs a scenario of the remote test client while the window's event loop
// runs.
int RunClient(TMainForm& f, const std::string& scenario)
{
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread t([&] {
        const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/remote/scope_client.py " +
                                std::to_string(f.RemoteListeningPort()) + " '" + f.DataDir + "' " + scenario;
        rc = std::system(cmd.c_str());
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 60000);
    t.join();
    return rc;
}

TEST(WindowRemote, RecordRefusalsGoToThePeer)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    ASSERT_GT(f.RemoteListeningPort(), 0);
    for (TChannelData* ch : f.Data->Channels) ch->Used = 0;
    GlobalFileNameData->MultiFile = true;
    const std::string fixed = GlobalFileNameData->FixedName;
    const size_t boxes = rig.Boxes.size();   // the start's own (the bus port)
    EXPECT_EQ(RunClient(f, "refused"), 0);
    // No box on the recorder's screen, nothing recording, and the user's
    // naming as it was.
    for (size_t i = boxes; i < rig.Boxes.size(); ++i) ADD_FAILURE() << "box: " << rig.Boxes[i];
    EXPECT_EQ(f.Recording, 0);
    EXPECT_TRUE(GlobalFileNameData->MultiFile);
    EXPECT_EQ(GlobalFileNameData->FixedName, fixed);
    kvtest::PumpUntil([&] { return f.RemoteControl->ConnectionCount() == 0; }, 5000);
    EXPECT_FALSE(f.RemoteMode);
    EXPECT_FALSE(f.RemoteRecord);
    EXPECT_EQ(f.MainMode_, 0);
}

TEST(WindowRemote, RemoteModeFoldsTheStoringSettings)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.ChangeMainMenu(f.MeasureToolButton, 1);
    const int open = f.SettingsPanel->height();
    const uint64_t id = f.RemoteControl->Connected();
    kvtest::Pump(50);
    EXPECT_TRUE(f.RemoteMode);
    EXPECT_LT(f.SettingsPanel->height(), open);
    if (const char* dir = std::getenv("KV_PNG_DIR")) f.grab().save(QString(dir) + "/remote_mode.png");
    f.RemoteControl->Disconnected(id);
    kvtest::Pump(50);
    EXPECT_FALSE(f.RemoteMode);
    EXPECT_EQ(f.SettingsPanel->height(), open);
}

} // namespace
