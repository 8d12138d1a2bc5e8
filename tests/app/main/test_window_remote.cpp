// Remote control of the real main window (offscreen): what REC asks of the
// window and what it answers when the record button's checks refuse.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/main/MainWindowRig.h"
#include "app/main/RecordRig.h"
#include "recall/FileNameData.h"
#include "support/RawTcpClient.h"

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
                                std::to_string(f.RemoteListeningPort()) + " '" + f.DataFolder() + "' " + scenario;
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
    EXPECT_EQ(f.Session.Road.Recording, 0);
    EXPECT_TRUE(GlobalFileNameData->MultiFile);
    EXPECT_EQ(GlobalFileNameData->FixedName, fixed);
    kvtest::PumpUntil([&] { return f.RemoteControl->ConnectionCount() == 0; }, 5000);
    EXPECT_FALSE(f.Session.RemoteMode);
    EXPECT_FALSE(f.Session.Road.RemoteRecord);
    EXPECT_EQ(f.Session.MainMode, TMainMode::Empty);
}

const std::string kOK("OK\0\0", 4), kERR("ERR\0", 4), kREC("REC\0", 4);

// One command and its reply frame split into code and data.
struct Answer {
    std::string Code, Data;
    bool operator==(const Answer&) const = default;
};
std::optional<Answer> Ask(kvtest::RawClient& c, const std::string& code, const std::string& data = {})
{
    if (!c.SendAll(kvtest::RawClient::RemoteFrame(code, data))) return std::nullopt;
    const auto f = c.ReadFrame(9, 20000);
    if (!f || f->size() < 10) return std::nullopt;
    return Answer{f->substr(1, 4), f->substr(9, f->size() - 10)};
}

// GSET names the setup the window shows: the one saved last, none after
// File > New Setup.
TEST(WindowRemote, GsetAnswersTheSetupTheCaptionShows)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    const std::string setup = rig.Folder() + "/Setups/nu_setup.KVs";
    f.ChooseSetupFile = [&](bool, const std::string&, const std::string&) { return setup; };
    f.SavesetupasItem->trigger();
    ASSERT_EQ(f.windowTitle().toStdString(), "Kestrovan - Setup: nu_setup.KVs");
    kvtest::RawClient c(f.RemoteListeningPort());
    const auto gset = [&] {
        std::optional<Answer> a;
        std::atomic<bool> done{false};
        std::thread t([&] {
            a = Ask(c, "GSET");
            done = true;
        });
        kvtest::PumpUntil([&] { return done.load(); }, 20000);
        t.join();
        return a;
    };
    EXPECT_EQ(gset(), (Answer{kOK, setup}));
    f.NewsetupItem->trigger();
    ASSERT_EQ(f.windowTitle().toStdString(), "Kestrovan");
    EXPECT_EQ(gset(), (Answer{kOK, ""}));
}

// A client that records under a name and polls RECF until the recording
// is no longer running; the last answer in Last.
struct Recorder {
    explicit Recorder(int port) : Client(port) {}
    void Run(const std::string& name)
    {
        worker = std::thread([this, name] {
            if (Ask(Client, "MEAS") != Answer{kOK, ""}) return;
            const auto r = Ask(Client, kREC, name);
            if (!r || r->Code != kOK) return;
            Path = r->Data;
            Started = true;
            for (int i = 0; i < 2000; ++i) {
                const auto f = Ask(Client, "RECF");
                if (!f) return;
                if (f->Code != kOK || f->Data == "Y") {
                    Last = *f;
                    After = Ask(Client, "REC?");
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            Done = true;
        });
    }
    ~Recorder()
    {
        if (worker.joinable()) worker.join();
    }
    kvtest::RawClient Client;
    std::thread worker;
    std::atomic<bool> Started{false}, Done{false};
    std::string Path;
    Answer Last;
    std::optional<Answer> After;
};

// One client's SETU LOAD has the file dialog open when a second client
// starts a recording; the dialog is answered after: the load is refused and
// said in the log, and the recording completes whole.
TEST(WindowRemote, ALoadWhoseDialogWasOpenBeforeARecordingIsRefused)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2);
    // A setup that differs from the running one in its record times.
    const std::string setup = rig.Folder() + "/Setups/longer.KVs";
    kvtest::FirstGroup(f)->SetPreTrigTime(300.0f);
    f.Session.SetupFileName = setup;
    f.WriteSetupFile();
    kvtest::FirstGroup(f)->SetPreTrigTime(100.0f);
    f.Session.SetupFileName.clear();

    Recorder second(f.RemoteListeningPort());
    bool asked = false;
    f.ChooseSetupFile = [&](bool, const std::string&, const std::string&) {
        asked = true;
        second.Run("Run1.KVd");
        kvtest::PumpUntil([&] { return f.Session.Road.Recording != 0 || second.Done; }, 20000);
        return setup;
    };
    kvtest::RawClient first(f.RemoteListeningPort());
    ASSERT_TRUE(first.SendAll(kvtest::RawClient::RemoteFrame("SETU", "LOAD")));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return second.Done.load(); }, 60000));
    second.worker.join();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(second.Started);
    EXPECT_EQ(second.Last, (Answer{kOK, "Y"}));
    EXPECT_EQ(kvtest::FirstGroup(f)->GetPreTrigTime(), 100.0f);
    EXPECT_EQ(kvtest::CheckRecord(second.Path, kvtest::PreSamples(f), kvtest::TotalSamples(f)),
              "ok channels 2 blocks " + std::to_string(kvtest::TotalSamples(f) / 400));
    bool logged = false;
    for (const std::string& l : rig.ErrorLog()) logged = logged || l.find("Recording in progress: the setup file") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A recording the user aborts is no finished one for the client that
// started it: REC? and RECF say so, and the log has its line.
TEST(WindowRemote, ARecordingCutShortIsNotReportedAsFinished)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2, {100.0f, 20000.0f});
    kvtest::RawClient c(f.RemoteListeningPort());
    std::atomic<int> step{0};
    std::optional<Answer> rec, pending, finished, after;
    std::thread client([&] {
        if (Ask(c, "MEAS") != Answer{kOK, ""}) return;
        rec = Ask(c, kREC, "Cut.KVd");
        step = 1;
        while (step.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pending = Ask(c, "REC?");
        finished = Ask(c, "RECF");
        after = Ask(c, "REC?");
        step = 3;
    });
    ASSERT_TRUE(kvtest::PumpUntil([&] { return step.load() == 1; }, 20000));
    ASSERT_TRUE(rec && rec->Code == kOK);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return f.AbortButton->isVisible(); }, 5000));
    kvtest::Pump(200);
    QTest::mouseClick(f.AbortButton, Qt::LeftButton);
    ASSERT_EQ(f.Session.Road.Recording, 0);
    step = 2;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return step.load() == 3; }, 20000));
    client.join();
    EXPECT_EQ(pending, (Answer{kERR, "Recording aborted"}));
    EXPECT_EQ(finished, (Answer{kERR, "Recording aborted"}));
    EXPECT_EQ(after, (Answer{kOK, "N"}));
    bool logged = false;
    for (const std::string& l : rig.ErrorLog()) logged = logged || l.find("cut short: Recording aborted") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A flood of connections in waves, places freed in between: one box on
// the recorder's screen, the count in the error log.
TEST(WindowRemote, AConnectionFloodLeavesAtMostOneBox)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    const int port = f.RemoteListeningPort();
    const size_t before = rig.Boxes.size();
    std::vector<kvtest::RawClient> held(32);
    for (auto& c : held) ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return f.RemoteControl->ConnectionCount() == 32; }, 10000));
    for (int wave = 0; wave < 8; ++wave) {
        std::vector<kvtest::RawClient> flood(20);
        for (auto& c : flood) c.Connect(port);
        kvtest::Pump(100);
        held[size_t(wave)].Close();
        kvtest::PumpUntil([&] { return f.RemoteControl->ConnectionCount() < 32; }, 3000);
        kvtest::Pump(100);
        ASSERT_TRUE(held[size_t(wave)].Connect(port));
        kvtest::PumpUntil([&] { return f.RemoteControl->ConnectionCount() == 32; }, 3000);
    }
    kvtest::Pump(300);
    size_t boxes = 0;
    for (size_t i = before; i < rig.Boxes.size(); ++i) boxes += rig.Boxes[i].find("connections are open") != std::string::npos;
    EXPECT_LE(boxes, 1u);
    held.clear();
    rig.Close();
    bool counted = false;
    for (const std::string& l : rig.ErrorLog()) counted = counted || l.find("times") != std::string::npos;
    EXPECT_TRUE(counted);
}

TEST(WindowRemote, RemoteModeFoldsTheStoringSettings)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.ChangeMainMenu(f.MeasureToolButton, TMainMode::Measure);
    const int open = f.SettingsPanel->height();
    const uint64_t id = f.RemoteControl->Connected();
    kvtest::Pump(50);
    EXPECT_TRUE(f.Session.RemoteMode);
    EXPECT_LT(f.SettingsPanel->height(), open);
    if (const char* dir = std::getenv("KV_PNG_DIR")) f.grab().save(QString(dir) + "/remote_mode.png");
    f.RemoteControl->Disconnected(id);
    kvtest::Pump(50);
    EXPECT_FALSE(f.Session.RemoteMode);
    EXPECT_EQ(f.SettingsPanel->height(), open);
}

} // namespace
