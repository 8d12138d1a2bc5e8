// The remote-control command set over real sockets: a Python client written
// from the frame layout drives a server whose main window is a test host
// with a simulated recording (a timer walks the card states as the record
// road would see them).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <QTimer>

#include "DaqObjects/DaqTestApp.h"
#include "app/remote/ScopeServerProto.h"
#include "platform/Exception.h"
#include "recall/FileNameData.h"
#include "support/ReportCollector.h"
#include "support/RawTcpClient.h"

using namespace kv;
using namespace kv::remote;
namespace fs = std::filesystem;

namespace {

class TestHost : public TScopeServerHost {
public:
    explicit TestHost(TFileNameData& naming) : Naming(naming) {}

    void SetremonteMode(bool On) override { RemoteMode = On; }
    void SetRemoteRecordFlag(bool On) override { RemoteFlag = On; }
    void SetFullScreenMode(bool On) override { FullScreen = On; }
    void SetupCommand(TRemoteSetupCommand c) override { SetupCommands.push_back(c); }
    void SetMaxRecordLength(bool On) override { MaxRL = On; }
    std::string GetSetupName() override { return "Motor.KVs"; }
    void EnterMeasureMode() override { Mode = 1; }
    void EnterEmptyMode() override { Mode = 0; }
    void SetScreenButton(int32_t Tag) override { Screen = Tag; }
    std::string GetDataFolder() override { return Folder; }
    bool IsRecording() override { return Recording; }
    // Each poll moves the card on one state; after the last one the record
    // road sees the end on its next tick.
    remote::TDriverState GetDriverState() override
    {
        if (!Recording) return remote::dsDone;
        const auto v = remote::TDriverState(Plan[Step]);
        if (Step + 1 < Plan.size())
            ++Step;
        else if (Plan.size() > 1)
            finishLater(0);
        return v;
    }
    std::string StartRemoteRecording() override
    {
        const std::string path = Naming.MakeFileName();
        MultiFileAtStart = Naming.MultiFile;
        if (path.find("refuse") != std::string::npos) throw Exception("Please select at least one channel.");
        if (path.find("fail") != std::string::npos) throw Exception("Cannot create file " + path + ": File name too long");
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 3 * 65536 + 123; ++i) f.put(char((i * 7 + 3) & 0xFF));
        Plan = path.find("early") != std::string::npos  ? std::vector<int>{2}
               : path.find("late") != std::string::npos ? std::vector<int>{3, 4, 5, 6}
                                                        : std::vector<int>{1, 2, 2, 3, 4, 5, 6};
        Step = 0;
        Recording = true;
        Outcome.clear();
        ++Generation;
        Mode = 2;
        Started.push_back(path);
        // Nobody polls this one: it ends by itself.
        if (path.find("gone") != std::string::npos) finishLater(1500);
        return path;
    }
    void AbortRecording() override
    {
        Recording = false;
        Outcome = "Recording aborted";
        fs::remove(Started.back());
        Mode = 1;
    }
    std::string LastRecordingFailure() override { return Outcome; }

    void finishLater(int ms)
    {
        QTimer::singleShot(ms, [this, g = Generation] {
            if (!Recording || g != Generation) return;
            Recording = false;
            Mode = 1;
            if (Remote) Remote->RecordingEnded();
        });
    }

    TFileNameData& Naming;
    TRemoteControl* Remote = nullptr;
    std::string Folder;
    bool RemoteMode = false, RemoteFlag = false, FullScreen = false, MaxRL = false, Recording = false;
    bool MultiFileAtStart = true;
    int Mode = 0, Screen = 0;
    std::vector<TRemoteSetupCommand> SetupCommands;
    std::vector<std::string> Started;
    std::vector<int> Plan{6};
    std::string Outcome;
    size_t Step = 0;
    int Generation = 0;
};

class ScopeProto : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        Root = fs::temp_directory_path() / ("kv_scope_proto_" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "Data" / "sub");
        Folder = (Root / "Data").string();
        Host.Folder = Folder + "/";
        std::ofstream(Root / "outside.KVd") << "outside";
        std::ofstream(Root / "Data" / "inside.txt") << "inside";
        fs::create_symlink("/etc/passwd", Root / "Data" / "out.KVd");
        fs::create_symlink("inside.txt", Root / "Data" / "inlink.KVd");
        fs::resize_file((std::ofstream(Root / "Data" / "big.KVd"), Root / "Data" / "big.KVd"), 5ull << 30);
        Naming.MultiFile = true;
        Naming.FixedName = "user fixed";
        Naming.Folder = Folder;
        Host.Remote = &Remote;
        Server.SetPort(0);
        Server.OnGetProtocol = [this](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
            p = std::make_unique<TScopeServerProto>(Remote);
        };
        Server.ShowError = [this](const std::string& t) { Errors.push_back(t); };
        Server.SetActive(true);
    }
    void TearDown() override
    {
        Server.SetActive(false);
        fs::remove_all(Root);
    }

    // Runs a scenario of the Python client while the event loop runs; its
    // output in Output.
    int Run(const std::string& scenario)
    {
        std::atomic<bool> done{false};
        int rc = -1;
        const fs::path out = Root / "client.out";
        std::thread client([&] {
            const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/remote/scope_client.py " +
                                    std::to_string(Server.BoundPort()) + " '" + Folder + "' " + scenario + " > '" +
                                    out.string() + "'";
            rc = std::system(cmd.c_str());
            done = true;
        });
        kvtest::PumpUntil([&] { return done.load(); }, 120000);
        client.join();
        std::ifstream f(out);
        Output.assign(std::istreambuf_iterator<char>(f), {});
        return rc;
    }

    // Until every connection has been seen to end.
    void AwaitDisconnects()
    {
        kvtest::PumpUntil([&] { return Remote.ConnectionCount() == 0; }, 10000);
    }

    fs::path Root;
    std::string Folder, Output;
    TFileNameData Naming;
    TestHost Host{Naming};
    TRemoteControl Remote{Host, Naming, "1.0 test"};
    TTcpIpServer Server;
    std::vector<std::string> Errors;
    kvtest::ReportCollector Reports;
};

TEST_F(ScopeProto, WholeSessionWithASecondClient)
{
    ASSERT_EQ(Run("session"), 0) << Output;
    AwaitDisconnects();
    EXPECT_TRUE(Host.FullScreen);
    EXPECT_TRUE(Host.MaxRL);
    EXPECT_EQ(Host.Screen, 3);
    // LOAD before the recording; the two during it refused, unanswered, and
    // reported.
    ASSERT_EQ(Host.SetupCommands.size(), 1u);
    EXPECT_EQ(Host.SetupCommands[0], TRemoteSetupCommand::Load);
    const std::vector<std::string> reports = Reports.Messages();
    ASSERT_EQ(reports.size(), 2u) << Reports.All();
    for (const std::string& r : reports) {
        EXPECT_EQ(r.rfind("Recording in progress", 0), 0u) << r;
        EXPECT_NE(r.find("in module \"MainForm.LoadSetupMenuItemClick\""), std::string::npos) << r;
    }
    ASSERT_EQ(Host.Started.size(), 1u);
    EXPECT_EQ(Host.Started[0], Folder + "/Run1.KVd");
    EXPECT_FALSE(Host.MultiFileAtStart);
    // REC leaves the single naming with its path for later recordings.
    EXPECT_FALSE(Naming.MultiFile);
    EXPECT_EQ(Naming.FixedName, Folder + "/Run1.KVd");
    EXPECT_EQ(Host.Mode, 0);   // MSQT
    // MEAS set the remote-record flag for good; REM0 ended remote mode.
    EXPECT_TRUE(Host.RemoteFlag);
    EXPECT_FALSE(Host.RemoteMode);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ScopeProto, AbortBeforeAndAfterTheTrigger)
{
    ASSERT_EQ(Run("aborts"), 0) << Output;
    AwaitDisconnects();
    ASSERT_EQ(Host.Started.size(), 2u);   // the refused one never started
    EXPECT_FALSE(fs::exists(Host.Started[0]));
    EXPECT_TRUE(fs::exists(Host.Started[1]));
    EXPECT_FALSE(Host.Recording);
    EXPECT_TRUE(Host.RemoteFlag);
    // The refused start gave back the naming the last REC left.
    EXPECT_FALSE(Naming.MultiFile);
    EXPECT_EQ(Naming.FixedName, Folder + "/late.KVd");
}

TEST_F(ScopeProto, TransferFileStaysInTheDataFolder)
{
    ASSERT_EQ(Run("negative"), 0) << Output;
}

// A transfer file whose read fails answers SEND with an error, never with
// the file's end, which a client would take for a whole file.
TEST_F(ScopeProto, AFailingReadOfTheTransferFileIsAnErrorNotItsEnd)
{
    Host.Folder = "/proc/self/";
    ASSERT_EQ(Run("unreadable"), 0) << Output;
    AwaitDisconnects();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(ScopeProto, ClientLeavingDuringARecording)
{
    ASSERT_EQ(Run("disconnect"), 0) << Output;
    AwaitDisconnects();
    // The recording goes on as a remote one, and remote mode stays on.
    EXPECT_TRUE(Host.RemoteMode);
    EXPECT_TRUE(Host.Recording);
    EXPECT_TRUE(Host.RemoteFlag);
    EXPECT_TRUE(kvtest::PumpUntil([&] { return !Host.Recording; }, 10000));
    EXPECT_TRUE(fs::exists(Folder + "/gone.KVd"));
    // Afterwards the flag and the naming of the remote recording stay.
    EXPECT_TRUE(Host.RemoteFlag);
    EXPECT_TRUE(Host.RemoteMode);
    EXPECT_FALSE(Naming.MultiFile);
    EXPECT_EQ(Naming.FixedName, Folder + "/gone.KVd");
}

TEST_F(ScopeProto, BrokenFramesBlockNoOne)
{
    ASSERT_EQ(Run("garbage"), 0) << Output;
    AwaitDisconnects();
    EXPECT_EQ(Host.Mode, 0);
}

TEST_F(ScopeProto, RemoteModeAndTheRemoteRecordFlagOutliveTheConnections)
{
    // Driven directly: a connection switches remote mode on, MEAS sets the
    // flag; leaving, MSQT and REM0 never clear the flag, and only REM0
    // ends remote mode.
    const uint64_t a = Remote.Connected(), b = Remote.Connected();
    EXPECT_TRUE(Host.RemoteMode);
    EXPECT_FALSE(Host.RemoteFlag);
    std::string error;
    ASSERT_TRUE(Remote.Measure(a, error));
    EXPECT_TRUE(Host.RemoteFlag);
    Remote.Disconnected(a);
    Remote.Disconnected(b);
    EXPECT_TRUE(Host.RemoteFlag);
    EXPECT_TRUE(Host.RemoteMode);
    const uint64_t c = Remote.Connected();
    ASSERT_TRUE(Remote.Measure(c, error));
    ASSERT_TRUE(Remote.Quit(error));
    EXPECT_TRUE(Host.RemoteFlag);
    EXPECT_TRUE(Host.RemoteMode);
    Remote.RemoteOff();
    EXPECT_FALSE(Host.RemoteMode);
    EXPECT_TRUE(Host.RemoteFlag);
    Remote.Disconnected(c);
    EXPECT_FALSE(Host.RemoteMode);
    Remote.Connected();
    EXPECT_TRUE(Host.RemoteMode);
    // Once the main window has gone nothing reaches it.
    Remote.Shutdown();
    EXPECT_FALSE(Remote.Measure(Remote.Connected(), error));
}

// Names and texts on the wire are Windows-1252: the name's "é" (the byte
// 0xE9) is the file "é" (UTF-8 on this system), the reply's path gives it
// back as 0xE9, and so does an error text that holds the name.
TEST_F(ScopeProto, NamesOnTheWireAreWindows1252EveryWay)
{
    const std::string OK("OK\0\0", 4), ERR("ERR\0", 4);
    const auto ask = [](kvtest::RawClient& c, const std::string& code, const std::string& data = {}) {
        c.SendAll(kvtest::RawClient::RemoteFrame(code, data));
        const auto f = c.ReadFrame(9, 20000);
        return f && f->size() >= 10 ? f->substr(1, 4) + "|" + f->substr(9, f->size() - 10) : std::string("none");
    };
    std::vector<std::string> answers;
    std::atomic<bool> done{false};
    std::thread client([&] {
        kvtest::RawClient c(Server.BoundPort());
        answers.push_back(ask(c, "MEAS"));
        answers.push_back(ask(c, std::string("REC\0", 4), "\xE9t\xE9.KVd"));
        for (int i = 0; i < 100 && ask(c, "RECF") != OK + "|Y"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answers.push_back(ask(c, std::string("REC\0", 4), "\xE9-fail.KVd"));
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 60000);
    client.join();
    const std::string utf8 = Folder + "/\xC3\xA9t\xC3\xA9.KVd";
    ASSERT_EQ(Host.Started.size(), 1u);
    EXPECT_EQ(Host.Started[0], utf8);
    EXPECT_TRUE(fs::exists(utf8));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], OK + "|");
    EXPECT_EQ(answers[1], OK + "|" + Folder + "/\xE9t\xE9.KVd");
    EXPECT_EQ(answers[2], ERR + "|Cannot create file " + Folder + "/\xE9-fail.KVd: File name too long");
}

TEST(RemoteNames, RecordAndTransferNames)
{
    const fs::path root = fs::temp_directory_path() / ("kv_remote_names_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Data" / "dir");
    std::ofstream(root / "Data" / "a.KVd") << "a";
    std::ofstream(root / "b.KVd") << "b";
    fs::create_symlink("../b.KVd", root / "Data" / "up.KVd");
    fs::create_symlink(root / "Data", root / "alias");
    const std::string data = (root / "Data").string() + "/";
    struct Case {
        const char* name;
        bool ok;
        const char* file;   // REC: the name recorded; FILE: the file served
    };
    const Case rec[] = {
        {"Run1.KVd", true, "Run1.KVd"},
        {"C:\\Temp\\Run1.KVd", true, "Run1.KVd"},
        {"/abs/path/Run2.KVd", true, "Run2.KVd"},
        {"a.KVd", true, "a.KVd"},   // overwriting stays
        {"", false, ""},
        {".", false, ""},
        {"x/..", false, ""},
        {"..\\x.KVd", false, ""},
        {"sub/../x.KVd", false, ""},
        {"up.KVd", false, ""},   // a link out
        {"dir", false, ""},
    };
    for (const Case& c : rec) {
        std::string file, error;
        EXPECT_EQ(RemoteRecordName(data, c.name, file, error), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(file, c.file) << c.name;
        } else {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
    const Case transfer[] = {
        {"a.KVd", true, "a.KVd"},
        {"./dir/../a.KVd", true, "a.KVd"},
        {"", false, ""},
        {"../b.KVd", false, ""},
        {"up.KVd", false, ""},
        {"dir", false, ""},
        {"missing.KVd", false, ""},
    };
    // Opened once: the path of what was opened is the file's.
    const auto opens = [](const std::string& folder, const std::string& name, std::string& path) {
        const int fd = OpenTransferFile(folder, name, &path);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    };
    for (const Case& c : transfer) {
        std::string path;
        EXPECT_EQ(opens(data, c.name, path), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(path, (fs::canonical(root / "Data") / c.file).string()) << c.name;
        }
    }
    // Full paths work, also through a link to the data folder itself.
    std::string path;
    EXPECT_TRUE(opens(data, data + "a.KVd", path));
    EXPECT_TRUE(opens((root / "alias").string(), data + "a.KVd", path));
    EXPECT_FALSE(opens(data, (root / "b.KVd").string(), path));
    EXPECT_FALSE(opens(data, data + "../b.KVd", path));
    fs::remove_all(root);
}

} // namespace
