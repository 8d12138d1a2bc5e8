// Remote control of the real main window (offscreen): what REC asks of the
// window and what it answers when the record button's checks refuse.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/main/MainWindowRig.h"
#include "app/main/RecordRig.h"
#include "recall/FileNameData.h"
#include "support/PngPath.h"
#include "support/ProcStats.h"
#include "support/RawTcpClient.h"

using namespace kv;
using namespace kvtest::window;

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
    for (TChannelData* ch : Data(f)->Channels) ch->Used = 0;
    GlobalFileNameData->MultiFile = true;
    const std::string fixed = GlobalFileNameData->FixedName;
    const size_t boxes = rig.Boxes.size();   // the start's own (the bus port)
    EXPECT_EQ(RunClient(f, "refused"), 0);
    // No box on the recorder's screen, nothing recording, and the user's
    // naming as it was.
    for (size_t i = boxes; i < rig.Boxes.size(); ++i) ADD_FAILURE() << "box: " << rig.Boxes[i];
    EXPECT_EQ(Session(f).Road.Recording, 0);
    EXPECT_TRUE(GlobalFileNameData->MultiFile);
    EXPECT_EQ(GlobalFileNameData->FixedName, fixed);
    kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() == 0; }, 5000);
    // The client has left; its MEAS keeps the remote-record flag set, and
    // only REM0 would end remote mode.
    EXPECT_TRUE(Session(f).RemoteMode);
    EXPECT_TRUE(Session(f).Road.RemoteRecord);
    EXPECT_EQ(Session(f).MainMode, TMainMode::Empty);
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

// RECF until the recording is no longer running; the last answer.
std::optional<Answer> PollUntilEnd(kvtest::RawClient& c)
{
    std::optional<Answer> a;
    for (int i = 0; i < 2000; ++i) {
        a = Ask(c, "RECF");
        if (!a || a->Code != kOK || a->Data == "Y") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return a;
}

// Runs a peer's session on a thread of its own while the window's event
// loop runs.
void AsPeer(const std::function<void()>& session)
{
    std::atomic<bool> done{false};
    std::thread peer([&] {
        session();
        done = true;
    });
    EXPECT_TRUE(kvtest::PumpUntil([&] { return done.load(); }, 60000));
    peer.join();
}

bool Logged(const kvtest::MainWindowRig& rig, const std::string& what)
{
    for (const std::string& l : rig.ErrorLog())
        if (l.find(what) != std::string::npos) return true;
    return false;
}

// Waits as a dialog does, in an event loop of its own, until cond holds or
// ms have passed.
void DialogUntil(const std::function<bool()>& cond, int ms)
{
    QEventLoop loop;
    QTimer look;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (cond() || std::chrono::steady_clock::now() > end) loop.quit();
    });
    look.start(5);
    loop.exec();
}

// GSET names the setup the window shows: the one saved last, none after
// File > New Setup.
TEST(WindowRemote, GsetAnswersTheSetupTheCaptionShows)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    const std::string setup = rig.Folder() + "/Setups/nu_setup.KVs";
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) { return setup; };
    Ui(f).SavesetupasItem->trigger();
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
    Ui(f).NewsetupItem->trigger();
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
            // Done however it ends, so that nobody waits out a refusal.
            struct Finish {
                std::atomic<bool>& done;
                ~Finish() { done = true; }
            } finish{Done};
            if (Ask(Client, "MEAS") != Answer{kOK, ""}) return;
            const auto r = Ask(Client, kREC, name);
            if (!r || r->Code != kOK) return;
            Path = r->Data;
            Started = true;
            if (const auto f = PollUntilEnd(Client)) {
                Last = *f;
                After = Ask(Client, "REC?");
            }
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
    Session(f).SetupFileName = setup;
    f.WriteSetupFile();
    kvtest::FirstGroup(f)->SetPreTrigTime(100.0f);
    Session(f).SetupFileName.clear();

    Recorder second(f.RemoteListeningPort());
    bool asked = false;
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) {
        asked = true;
        second.Run("Run1.KVd");
        DialogUntil([&] { return Session(f).Road.Recording != 0 || second.Done; }, 20000);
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
    EXPECT_TRUE(Logged(rig, "Recording in progress: the setup file"));
}

// SETU has no reply, also when a running recording refuses its LOAD: a
// peer that follows the protocol reads the reply of its next command (RECF)
// as the next frame. The refusal is in the log, and no dialog opened.
TEST(WindowRemote, ASetupLoadRefusedDuringARecordingSendsNoReply)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2, {100.0f, 3000.0f});
    bool asked = false;
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) {
        asked = true;
        return std::string();
    };
    kvtest::RawClient c(f.RemoteListeningPort());
    std::optional<Answer> rec, recf, last;
    AsPeer([&] {
        if (Ask(c, "MEAS") != Answer{kOK, ""}) return;
        rec = Ask(c, kREC, "Setu.KVd");
        if (!rec || rec->Code != kOK || !c.SendAll(kvtest::RawClient::RemoteFrame("SETU", "LOAD"))) return;
        recf = Ask(c, "RECF");
        if (recf) last = PollUntilEnd(c);
    });
    ASSERT_TRUE(rec && rec->Code == kOK);
    ASSERT_TRUE(recf.has_value());
    EXPECT_EQ(recf->Code, kOK);
    EXPECT_TRUE(recf->Data.size() == 1 && uint8_t(recf->Data[0]) <= 6) << recf->Data;
    EXPECT_EQ(last, (Answer{kOK, "Y"}));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Logged(rig, "Recording in progress: the setup load"));
}

// 32 peers that each send SETU LOAD and leave at once. One load dialog opens
// on the recorder's screen; the others are refused (the log says why, no
// reply, no second dialog inside the first) or, once their peer's idle time
// is over, withdrawn. While that dialog is still
// open, the connection that waits for it is closed once its peer's idle time
// is over: every place, thread and descriptor comes back, and a new client
// is served. The answer the bench gives afterwards still loads the setup.
TEST(WindowRemote, PeersThatSendSetupLoadAndLeaveHoldNothing)
{
    kvtest::MainWindowRig rig("[General]\r\nRemoteIdleTimeout=1\r\n");
    TMainForm& f = rig.Open();
    const std::string setup = rig.Folder() + "/Setups/chosen.KVs";
    Session(f).SetupFileName = setup;
    f.WriteSetupFile();
    Session(f).SetupFileName.clear();
    const int port = f.RemoteListeningPort();
    // What the window has running once it has settled and served a client.
    {
        std::optional<Answer> first;
        AsPeer([&] {
            kvtest::RawClient c(port);
            first = Ask(c, "TEST");
        });
        ASSERT_TRUE(first.has_value());
    }
    ASSERT_TRUE(kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() == 0; }, 10000));
    kvtest::Pump(1000);
    const int threads = kvtest::OwnThreadCount(), fds = kvtest::SocketCount();

    int asked = 0, open = 0, most = 0;
    bool placesBack = false, threadsBack = false, fdsBack = false;
    std::optional<Answer> test;
    Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) {
        ++asked;
        most = std::max(most, ++open);
        // The bench has not answered yet.
        DialogUntil([&] { return RemoteControl(f)->ConnectionCount() == 0; }, 30000);
        placesBack = RemoteControl(f)->ConnectionCount() == 0;
        DialogUntil([&] { return kvtest::OwnThreadCount() <= threads && kvtest::SocketCount() <= fds; }, 10000);
        threadsBack = kvtest::OwnThreadCount() <= threads;
        fdsBack = kvtest::SocketCount() <= fds;
        std::atomic<bool> done{false};
        std::thread peer([&] {
            kvtest::RawClient c(port);
            test = Ask(c, "TEST");
            done = true;
        });
        DialogUntil([&] { return done.load(); }, 20000);
        peer.join();
        --open;
        return setup;
    };
    {
        std::vector<kvtest::RawClient> peers(32);
        for (auto& c : peers) {
            ASSERT_TRUE(c.Connect(port));
            ASSERT_TRUE(c.SendAll(kvtest::RawClient::RemoteFrame("SETU", "LOAD")));
        }
    }
    ASSERT_TRUE(kvtest::PumpUntil([&] { return asked > 0 && open == 0; }, 60000));
    kvtest::Pump(300);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(most, 1);
    EXPECT_TRUE(placesBack);
    EXPECT_TRUE(threadsBack) << kvtest::OwnThreadCount() << " threads, " << threads << " before";
    EXPECT_TRUE(fdsBack) << kvtest::SocketCount() << " sockets, " << fds << " before";
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->Code, kOK);
    EXPECT_EQ(Session(f).Data->SetupName, setup);
    int refused = 0;
    for (const std::string& l : rig.ErrorLog())
        refused += l.find("A setup dialog of remote control is open: the setup load asked for by remote control is "
                          "not carried out") != std::string::npos;
    // A SETU whose peer's idle time ran out before its turn came is withdrawn
    // unrun, so a loaded machine logs fewer than the 31 refusals.
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 31);
}

// ABRT once the card has triggered: the recording cannot be stopped any
// more and goes on to its end, so an "OK" would report an abort that did
// not happen. The reply says so, the connection keeps following its
// recording with RECF, and the file is whole.
TEST(WindowRemote, AnAbortAfterTheTriggerIsRefusedAndTheRecordingCompletes)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    const kvtest::RecordTimes times{100.0f, 3000.0f};
    kvtest::SetUpRecord(f, 2, times);
    kvtest::RawClient c(f.RemoteListeningPort());
    std::optional<Answer> rec, abrt, running, last;
    AsPeer([&] {
        if (Ask(c, "MEAS") == Answer{kOK, ""}) rec = Ask(c, kREC, "Triggered.KVd");
        // Until the card has triggered.
        for (int i = 0; rec && rec->Code == kOK && i < 2000 && !abrt; ++i) {
            const auto r = Ask(c, "RECF");
            if (!r || r->Code != kOK || r->Data.size() != 1) return;
            if (uint8_t(r->Data[0]) >= 3) {
                abrt = Ask(c, "ABRT");
                running = Ask(c, "REC?");
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (abrt) last = PollUntilEnd(c);
    });
    ASSERT_TRUE(rec && rec->Code == kOK);
    EXPECT_EQ(abrt, (Answer{kERR, "Recording already triggered"}));
    EXPECT_EQ(running, (Answer{kOK, "Y"}));
    EXPECT_EQ(last, (Answer{kOK, "Y"}));
    EXPECT_EQ(kvtest::CheckRecord(rec->Data, kvtest::PreSamples(f, times), kvtest::TotalSamples(f, times)),
              "ok channels 2 blocks " + std::to_string(kvtest::RecordBlocks(kvtest::TotalSamples(f, times))));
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
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Ui(f).AbortButton->isVisible(); }, 5000));
    kvtest::Pump(200);
    QTest::mouseClick(Ui(f).AbortButton, Qt::LeftButton);
    ASSERT_EQ(Session(f).Road.Recording, 0);
    step = 2;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return step.load() == 3; }, 20000));
    client.join();
    EXPECT_EQ(pending, (Answer{kERR, "Recording aborted"}));
    EXPECT_EQ(finished, (Answer{kERR, "Recording aborted"}));
    EXPECT_EQ(after, (Answer{kOK, "N"}));
    EXPECT_TRUE(Logged(rig, "cut short: Recording aborted"));
}

// A name as long as the file system takes records: the peer gets its path
// and a whole file.
TEST(WindowRemote, TheLongestNameRecords)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2);
    const std::string name = std::string(251, 'n') + ".KVd";
    Recorder r(f.RemoteListeningPort());
    r.Run(name);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return r.Done.load(); }, 60000));
    r.worker.join();
    ASSERT_TRUE(r.Started);
    EXPECT_EQ(std::filesystem::path(r.Path), std::filesystem::path(f.DataFolder()) / name);
    EXPECT_EQ(r.Last, (Answer{kOK, "Y"}));
    // The reader's notes go beside the file it reads: a copy with a short name.
    const std::string copy = rig.Folder() + "/long.KVd";
    std::filesystem::copy_file(r.Path, copy);
    EXPECT_EQ(kvtest::CheckRecord(copy, kvtest::PreSamples(f), kvtest::TotalSamples(f)),
              "ok channels 2 blocks " + std::to_string(kvtest::TotalSamples(f) / 400));
}

// Another process takes the recording's name while it records (the file
// renamed away, a link to another file put in its place): the samples do
// not go where the name leads, so the recording is reported failed with
// the reason to the peer, in the window's box and in the log; never "Y".
TEST(WindowRemote, ARecordingWhoseNameWasTakenIsReportedFailed)
{
    namespace fs = std::filesystem;
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    kvtest::SetUpRecord(f, 2, {100.0f, 1500.0f});
    kvtest::RawClient c(f.RemoteListeningPort());
    std::atomic<int> step{0};
    std::optional<Answer> rec, finished;
    std::thread client([&] {
        if (Ask(c, "MEAS") != Answer{kOK, ""}) return;
        rec = Ask(c, kREC, "Taken.KVd");
        step = 1;
        while (step.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 1000; ++i) {
            finished = Ask(c, "RECF");
            if (!finished || finished->Code != kOK || finished->Data == "Y") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        step = 3;
    });
    ASSERT_TRUE(kvtest::PumpUntil([&] { return step.load() == 1; }, 20000));
    ASSERT_TRUE(rec && rec->Code == kOK);
    const std::string path = rec->Data, outside = rig.Folder() + "/outside.txt";
    kvtest::WriteText(outside, "keep");
    fs::rename(path, path + ".moved");
    fs::create_symlink(outside, path);
    step = 2;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return step.load() == 3; }, 60000));
    client.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->Code, kERR) << finished->Data;
    EXPECT_NE(finished->Data.find("no longer is the recording's file"), std::string::npos) << finished->Data;
    bool boxed = false;
    for (const std::string& b : rig.Boxes) boxed = boxed || b.find("no longer is the recording's file") != std::string::npos;
    EXPECT_TRUE(boxed);
    EXPECT_TRUE(Logged(rig, "cut short: the file " + path + " no longer is the recording's file"));
    EXPECT_EQ(kvtest::ReadAll(outside), "keep");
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
    ASSERT_TRUE(kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() == 32; }, 10000));
    for (int wave = 0; wave < 8; ++wave) {
        std::vector<kvtest::RawClient> flood(20);
        for (auto& c : flood) c.Connect(port);
        kvtest::Pump(100);
        held[size_t(wave)].Close();
        kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() < 32; }, 3000);
        kvtest::Pump(100);
        ASSERT_TRUE(held[size_t(wave)].Connect(port));
        kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() == 32; }, 3000);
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

// With remote clients connected the status line keeps its four panels
// (no address shown there); the refused host is in the error log.
TEST(WindowRemote, TheStatusLineKeepsItsFourPanelsWhileClientsAreConnected)
{
    kvtest::MainWindowRig rig("[General]\r\nRemoteAllowedHosts=127.0.0.1, 127.0.0.3\r\n");
    TMainForm& f = rig.Open();
    f.resize(1280, 900);
    const int port = f.RemoteListeningPort();
    ASSERT_GT(port, 0);
    auto* bar = f.findChild<QFrame*>("StatusBarPanel");
    ASSERT_NE(bar, nullptr);
    const auto panels = [&] {
        std::vector<std::string> names;
        for (QLabel* l : bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            EXPECT_EQ(l->text().indexOf("127.0.0"), -1) << l->text().toStdString();
            if (l->isVisible()) names.push_back(l->objectName().toStdString());
        }
        return names;
    };
    const std::vector<std::string> four{"SysTimePanel", "TimeInfoPanel", "StoringInfoPanel", "ErrMsgLabel"};
    EXPECT_EQ(panels(), four);
    kvtest::RawClient a, b, refused;
    // Asked from a thread of its own: the main thread answers meanwhile.
    const auto ask = [](kvtest::RawClient& c, const std::string& code) {
        std::optional<Answer> answer;
        std::atomic<bool> done{false};
        std::thread t([&] {
            answer = Ask(c, code);
            done = true;
        });
        kvtest::PumpUntil([&] { return done.load(); }, 30000);
        t.join();
        return answer;
    };
    ASSERT_TRUE(a.ConnectTo(port, "127.0.0.1"));
    EXPECT_TRUE(ask(a, "TEST"));
    ASSERT_TRUE(b.ConnectTo(port, "127.0.0.1", "127.0.0.3"));
    EXPECT_EQ(ask(b, "MEAS"), (Answer{kOK, ""}));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return RemoteControl(f)->ConnectionCount() == 2; }, 5000));
    EXPECT_TRUE(Session(f).RemoteMode);
    EXPECT_EQ(panels(), four);
    f.grab().save(QString::fromStdString(kvtest::PngPath("window_remote_clients.png")));
    ASSERT_TRUE(refused.ConnectTo(port, "127.0.0.1", "127.0.0.2"));
    EXPECT_FALSE(ask(refused, "MEAS"));
    kvtest::Pump(200);
    EXPECT_TRUE(Logged(rig, "Remote control: connection from 127.0.0.2 refused"));
    EXPECT_EQ(panels(), four);
    a.Close();
    b.Close();
}

TEST(WindowRemote, RemoteModeFoldsTheStoringSettings)
{
    kvtest::MainWindowRig rig;
    TMainForm& f = rig.Open();
    f.ChangeMainMenu(Ui(f).MeasureToolButton, TMainMode::Measure);
    const int open = SetupUi(f).SettingsPanel->height();
    const uint64_t id = RemoteControl(f)->Connected();
    kvtest::Pump(50);
    EXPECT_TRUE(Session(f).RemoteMode);
    EXPECT_LT(SetupUi(f).SettingsPanel->height(), open);
    if (const char* dir = std::getenv("KV_PNG_DIR")) f.grab().save(QString(dir) + "/remote_mode.png");
    // Leaving does not end remote mode; REM0 does.
    RemoteControl(f)->Disconnected(id);
    kvtest::Pump(50);
    EXPECT_TRUE(Session(f).RemoteMode);
    EXPECT_LT(SetupUi(f).SettingsPanel->height(), open);
    RemoteControl(f)->RemoteOff();
    kvtest::Pump(50);
    EXPECT_FALSE(Session(f).RemoteMode);
    EXPECT_EQ(SetupUi(f).SettingsPanel->height(), open);
}

} // namespace
