// The remote-control server under clients that misbehave: one that asks for
// large replies and never reads them, one that floods it, one that
// half-closes, a hundred at once; and the end of the program while such a
// client is connected.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DaqObjects/DaqTestApp.h"
#include "app/remote/EchoProtocol.h"
#include "app/remote/TcpIpUnit.h"
#include "support/ProcStats.h"
#include "support/RawTcpClient.h"
#include "support/Watchdog.h"

using namespace kv;
using namespace kv::remote;
using kvtest::MsSince;
using kvtest::RawClient;

namespace {

using Clock = std::chrono::steady_clock;
const std::string OK("OK\0\0", 4);

class RemotePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        server.SetPort(0);
        server.OnGetProtocol = [](TTcpIpServer*, std::unique_ptr<TProtocol>& p) { p = std::make_unique<kvtest::EchoProtocol>(); };
        server.ShowError = [this](const std::string& t) { reports.push_back(t); };
    }
    int Port() const { return server.BoundPort(); }
    // One round trip; false when no reply came.
    static bool Served(RawClient& c, const std::string& text)
    {
        return c.SendAll(RawClient::RemoteFrame("ECHO", text)) &&
               c.ReadFrame(9, 5000) == RawClient::RemoteFrame(OK, text);
    }
    TTcpIpServer server;
    std::vector<std::string> reports;
};

TEST_F(RemotePeers, StoppingIsPromptWhileAClientDoesNotReadItsReplies)
{
    server.SetActive(true);
    RawClient hog(Port());
    EXPECT_GT(hog.FloodUntilHeld(RawClient::RemoteFrame("ECHO", std::string(60000, 'r')), 300), 0u);
    EXPECT_EQ(server.Connections(), 1);
    // The stop ends the blocked write at once rather than when the write's
    // ten-minute limit runs out, which would trip the watchdog.
    kvtest::Watchdog dog;
    dog.Arm(60, "stopping the server while a client does not read its replies");
    server.SetActive(false);
    dog.Disarm();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(hog.ClosedWithin(2000));
}

TEST_F(RemotePeers, AFloodingClientLeavesMemoryFlatAndOthersServed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory: the resident size says nothing here";
#endif
    constexpr size_t kFlood = size_t(500) << 20;
    struct Case {
        const char* what;
        std::string chunk;
        bool held;   // TCP flow control stops the client
    };
    const Case cases[] = {
        {"large requests whose replies are never read", RawClient::RemoteFrame("ECHO", std::string(60000, 'f')), true},
        {"bytes that never make a frame", std::string(65536, 'z'), false},
    };
    server.SetActive(true);
    for (const Case& c : cases) {
        const kvtest::FloodResult r =
            kvtest::FloodWhileServing(Port(), c.chunk, kFlood, [](RawClient& k) { return Served(k, "still here"); });
        EXPECT_LT(r.growthKb, 16 * 1024) << c.what << ": " << r.growthKb << " kB more";
        EXPECT_GT(r.served, 0) << c.what;
        const size_t sent = r.sent;
        if (c.held)
            EXPECT_LT(sent, kFlood) << c.what;
        else
            EXPECT_EQ(sent, kFlood) << c.what;
    }
}

// A one-shot client sends its request and shuts its sending side before it
// reads: the reply still comes, then the server closes (20 of 20).
TEST_F(RemotePeers, RequestBeforeAHalfCloseIsAnswered)
{
    server.SetActive(true);
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread client([&] {
        const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/remote/remote_client.py " +
                                std::to_string(Port()) + " half-close";
        rc = std::system(cmd.c_str());
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 60000);
    client.join();
    EXPECT_EQ(rc, 0);
}

TEST_F(RemotePeers, ConnectionsOverTheLimitAreRefusedAtOnce)
{
    ASSERT_EQ(server.MaxConnections, 32);
    server.SetActive(true);
    const int idle = kvtest::ThreadCount();
    std::vector<RawClient> conns(100);
    for (auto& c : conns) ASSERT_TRUE(c.Connect(Port()));
    // Those over the limit are closed without having sent anything; the
    // others stay open (and are served below).
    std::vector<bool> closed(conns.size(), false);
    int refused = 0;
    kvtest::PumpUntil(
        [&] {
            for (size_t i = 0; i < conns.size(); ++i)
                if (!closed[i] && conns[i].ClosedWithin(1)) {
                    closed[i] = true;
                    ++refused;
                }
            return refused >= 68;
        },
        30000);
    EXPECT_EQ(refused, 68);
    int served = 0;
    for (size_t i = 0; i < conns.size(); ++i) {
        RawClient& c = conns[i];
        if (c.RecvSome(1, 0).has_value() && Served(c, "n" + std::to_string(i))) ++served;
    }
    EXPECT_EQ(served, 32);
    EXPECT_EQ(server.Connections(), 32);
    // One report for the whole run of refusals.
    kvtest::PumpUntil([&] { return !reports.empty(); }, 2000);
    kvtest::PumpUntil([] { return false; }, 100);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("32 connections"), std::string::npos) << reports[0];
    conns.clear();
    EXPECT_TRUE(kvtest::PumpUntil([&] { return kvtest::ThreadCount() == idle; }, 3000))
        << kvtest::ThreadCount() << " threads, " << idle << " before";
    EXPECT_TRUE(kvtest::PumpUntil([&] { return server.Connections() == 0; }, 1000));
    // Below the limit again: served.
    RawClient again(Port());
    EXPECT_TRUE(Served(again, "again"));
}

// 32 connections that send nothing hold every place: after the idle limit
// they are closed and a new client is served; a client that polls keeps its
// connection, one that drips bytes without ever making a frame does not.
TEST_F(RemotePeers, IdleConnectionsGiveTheirPlacesToANewClient)
{
    server.IdleTimeoutMs = 1500;
    server.SetActive(true);
    std::vector<RawClient> idle(31);
    for (auto& c : idle) ASSERT_TRUE(c.Connect(Port()));
    RawClient dripper(Port());
    ASSERT_TRUE(kvtest::PumpUntil([&] { return server.Connections() == 32; }, 5000));
    RawClient poller;
    const auto t0 = Clock::now();
    // The new client tries until it is served (refused while all are held).
    bool served = false;
    int refusals = 0;
    while (!served && MsSince(t0) < 20000) {
        RawClient c(Port());
        if (Served(c, "new"))
            served = true;
        else
            ++refusals;
        dripper.SendAll("\x02");   // a byte, never a frame
        if (!served) kvtest::PumpUntil([] { return false; }, 100);
        if (served) poller = std::move(c);
    }
    EXPECT_TRUE(served);
    EXPECT_GT(refusals, 0);
    for (auto& c : idle) EXPECT_TRUE(c.ClosedWithin(2000));
    EXPECT_TRUE(dripper.ClosedWithin(3000));
    // Polling at half the limit for three times the limit keeps it.
    const auto p0 = Clock::now();
    bool kept = true;
    while (kept && MsSince(p0) < 4500) {
        kept = Served(poller, "poll");
        kvtest::PumpUntil([] { return false; }, 700);
    }
    EXPECT_TRUE(kept);
}

// 32 clients that ask for large replies and never read them hold every
// place, each thread waiting in a write: a reply not taken within the idle
// time closes its connection, with a log line naming the peer (once, its
// repeats counted), and a new client is served then.
TEST_F(RemotePeers, ClientsThatNeverReadTheirRepliesGiveTheirPlacesBack)
{
    server.IdleTimeoutMs = 3000;
    std::vector<std::string> logged;
    server.LogError = [&](const std::string& t) { logged.push_back(t); };
    server.SetActive(true);
    std::vector<RawClient> hogs(size_t(server.MaxConnections));
    std::vector<std::thread> flooding;
    std::atomic<int> held{0};
    for (auto& h : hogs)
        flooding.emplace_back([&] {
            if (h.Connect(Port()) && h.FloodUntilHeld(RawClient::RemoteFrame("ECHO", std::string(60000, 'r')), 300) > 0)
                ++held;
        });
    for (auto& t : flooding) t.join();
    EXPECT_EQ(held.load(), server.MaxConnections);
    const auto t0 = Clock::now();
    bool served = false;
    while (!served && MsSince(t0) < 30000) {
        RawClient c(Port());
        served = Served(c, "new");
        if (!served) kvtest::PumpUntil([] { return false; }, 100);
    }
    EXPECT_TRUE(served);
    for (auto& h : hogs) EXPECT_TRUE(h.ClosedWithin(10000));
    kvtest::PumpUntil([&] { return !logged.empty(); }, 2000);
    // Stopped here: its last counts go to this test's log.
    server.SetActive(false);
    const std::string line = "Remote control: client 127.0.0.1 did not take its reply within 3 s; the connection is closed";
    EXPECT_EQ(std::count(logged.begin(), logged.end(), line), 1) << (logged.empty() ? "" : logged[0]);
}

// Every place held by a client that sends a command well within the idle
// limit, for several times the limit: none of them is dropped (each is
// answered on its own connection), so a further client is refused all
// the while.
TEST_F(RemotePeers, ClientsThatKeepSendingAreNeverDroppedForIdleness)
{
    server.IdleTimeoutMs = 1500;
    server.LogError = [](const std::string&) {};
    server.SetActive(true);
    constexpr int kRounds = 14, kEveryMs = 300;
    std::vector<std::thread> keepers;
    std::atomic<int> answered{0}, lost{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < server.MaxConnections; ++i)
        keepers.emplace_back([&, i] {
            RawClient c(Port());
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int r = 0; r < kRounds; ++r) {
                if (!Served(c, "keep " + std::to_string(i))) {
                    ++lost;
                    return;
                }
                ++answered;
                std::this_thread::sleep_for(std::chrono::milliseconds(kEveryMs));
            }
        });
    ASSERT_TRUE(kvtest::PumpUntil([&] { return server.Connections() == server.MaxConnections; }, 10000));
    go = true;
    int tries = 0, servedExtra = 0;
    const auto t0 = Clock::now();
    while (MsSince(t0) < kRounds * kEveryMs - 500) {
        RawClient extra(Port());
        ++tries;
        if (extra.Open() && extra.SendAll(RawClient::RemoteFrame("ECHO", "extra")) && extra.ReadFrame(9, 200))
            ++servedExtra;
        kvtest::PumpUntil([] { return false; }, 100);
    }
    for (auto& k : keepers) k.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(answered.load(), server.MaxConnections * kRounds);
    EXPECT_GT(tries, 10);
    EXPECT_EQ(servedExtra, 0);
}

// With a list of allowed hosts, a peer from another address of the loopback
// range is closed at accept without an answer; one log line tells its
// address (repeats counted, no box), and each connect is logged with its
// address too.
TEST_F(RemotePeers, OnlyAllowedHostsAreServed)
{
    std::vector<std::string> logged, connects;
    server.LogError = [&](const std::string& t) { logged.push_back(t); };
    server.LogConnect = [&](const std::string& t) { connects.push_back(t); };
    server.AllowedHosts = "127.0.0.1, ::1, 10.9.8.0/24";
    server.SetActive(true);
    RawClient ok(Port());
    EXPECT_TRUE(Served(ok, "allowed"));
    RawClient six;
    const bool hasSix = six.ConnectTo(Port(), "::1");
    if (hasSix) {
        EXPECT_TRUE(Served(six, "allowed too"));
    }
    for (int i = 0; i < 3; ++i) {
        RawClient other;
        ASSERT_TRUE(other.ConnectTo(Port(), "127.0.0.1", "127.0.0.2"));
        other.SendAll(RawClient::RemoteFrame("ECHO", "refused"));
        EXPECT_FALSE(other.ReadFrame(9, 5000).has_value());
    }
    EXPECT_TRUE(Served(ok, "still allowed"));
    kvtest::PumpUntil([] { return false; }, 300);
    const auto count = [](const std::vector<std::string>& lines, const std::string& what) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    // The refusal in the error log, the connects in the program's log.
    EXPECT_EQ(count(logged, "connection from 127.0.0.2 refused"), 1) << ::testing::PrintToString(logged);
    EXPECT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_EQ(count(connects, "client 127.0.0.1 connected"), 1) << ::testing::PrintToString(connects);
    if (hasSix) {
        EXPECT_EQ(count(connects, "client ::1 connected"), 1) << ::testing::PrintToString(connects);
    }
    EXPECT_TRUE(reports.empty());
    // Before what they log into goes.
    server.SetActive(false);
    // A mistyped entry is said once when the server starts.
    std::vector<std::string> shown;
    TTcpIpServer typo;
    typo.SetPort(0);
    typo.OnGetProtocol = [](TTcpIpServer*, std::unique_ptr<TProtocol>& p) { p = std::make_unique<kvtest::EchoProtocol>(); };
    typo.ShowError = [&](const std::string& t) { shown.push_back(t); };
    typo.LogError = [](const std::string&) {};
    typo.AllowedHosts = "127.0.0.1, 192.168.1.300";
    typo.SetActive(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\"192.168.1.300\""), std::string::npos) << shown[0];
    RawClient toTypo(typo.BoundPort());
    EXPECT_TRUE(Served(toTypo, "the valid entry holds"));
}

// A flood of connections beyond the limit, in waves, with places freed in
// between: the refusal is reported once, not once per wave.
TEST_F(RemotePeers, AConnectionFloodLeavesAtMostOneBox)
{
    int boxes = 0, depth = 0, deepest = 0;
    std::vector<std::string> logged;
    server.ShowError = [&](const std::string&) {
        ++boxes;
        deepest = std::max(deepest, ++depth);
        // As a modal box does: its own event loop runs while it is open.
        kvtest::PumpUntil([] { return false; }, 300);
        --depth;
    };
    server.LogError = [&](const std::string& t) { logged.push_back(t); };
    server.SetActive(true);
    std::vector<RawClient> held(32);
    for (auto& c : held) ASSERT_TRUE(c.Connect(Port()));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return server.Connections() == 32; }, 5000));
    for (int wave = 0; wave < 12; ++wave) {
        std::vector<RawClient> flood(20);
        for (auto& c : flood) c.Connect(Port());
        for (auto& c : flood) c.ClosedWithin(1000);
        // A place frees and is taken again: the next wave is a new run of
        // refusals.
        held[size_t(wave)].Close();
        kvtest::PumpUntil([&] { return server.Connections() < 32; }, 2000);
        ASSERT_TRUE(held[size_t(wave)].Connect(Port()));
        kvtest::PumpUntil([&] { return server.Connections() == 32; }, 2000);
    }
    kvtest::PumpUntil([] { return false; }, 500);
    EXPECT_LE(boxes, 1);
    EXPECT_EQ(deepest, 1);
    // The connects are logged too; the refusal once, counted.
    const auto refusal = std::find_if(logged.begin(), logged.end(),
                                      [](const std::string& l) { return l.find("32 connections") != std::string::npos; });
    ASSERT_NE(refusal, logged.end());
    EXPECT_EQ(refusal->find("times"), std::string::npos) << *refusal;
    server.SetActive(false);
    EXPECT_NE(logged.back().find("times"), std::string::npos) << logged.back();
}

// The program ends (both servers stopped and freed) while a client of each
// waits for replies it does not read.
TEST(RemoteProgramEnd, EndsPromptlyWithClientsConnected)
{
    kvtest::EnsureApp();
    QProcess host;
    host.start(KV_SERVER_HOST, {});
    ASSERT_TRUE(host.waitForStarted(5000));
    while (!host.canReadLine() && host.waitForReadyRead(10000)) {}
    ASSERT_TRUE(host.canReadLine());
    const QStringList ports = QString::fromUtf8(host.readLine()).split(' ');
    ASSERT_EQ(ports.size(), 2);
    RawClient live(ports[0].toInt()), remote(ports[1].toInt());
    EXPECT_GT(live.FloodUntilHeld(RawClient::LiveFrame("SE"), 300), 0u);
    EXPECT_GT(remote.FloodUntilHeld(RawClient::RemoteFrame("ECHO", std::string(60000, 'e')), 300), 0u);
    // The servers' blocked writes would hold the end for minutes.
    host.write("quit\n");
    ASSERT_TRUE(host.waitForFinished(10000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

} // namespace
