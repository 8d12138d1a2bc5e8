// The live-data server under clients that misbehave: one that asks for
// replies and never reads them, one that floods the server; and the probe
// stopped while it waits for a server that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqTestApp.h"
#include "LiveDataRig.h"
#include "support/RawTcpClient.h"

using namespace kv;
using kvtest::MsSince;
using kvtest::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

std::string SE() { return RawClient::LiveFrame("SE"); }

TEST(LiveDataPeers, StoppingIsPromptWhileAClientDoesNotReadItsReplies)
{
    kvtest::EnsureApp();
    TLiveData live;
    live.SetServerPort(0);
    live.StartServer();
    RawClient hog(live.ListeningPort());
    // Requests for 10 kB replies until neither side takes more: the server's
    // thread now waits in a write.
    EXPECT_GT(hog.FloodUntilHeld(SE(), 300), 0u);
    EXPECT_EQ(live.ActiveConnections(), 1);
    const auto t0 = Clock::now();
    live.StopServer();
    EXPECT_LT(MsSince(t0), 1000.0);
    EXPECT_FALSE(live.ServerActive());
    EXPECT_EQ(live.ActiveConnections(), 0);
    EXPECT_TRUE(hog.ClosedWithin(2000));
}

// A client that never takes its replies is closed once a reply has waited
// as long as a request may take to come (shortened here).
TEST(LiveDataPeers, AClientThatDoesNotTakeItsRepliesIsClosed)
{
    kvtest::EnsureApp();
    TLiveData live;
    live.ServerWaitMs = 1500;
    live.SetServerPort(0);
    live.StartServer();
    RawClient hog(live.ListeningPort());
    EXPECT_GT(hog.FloodUntilHeld(SE(), 300), 0u);
    EXPECT_TRUE(kvtest::PumpUntil([&] { return live.ActiveConnections() == 0; }, 20000));
    EXPECT_TRUE(hog.ClosedWithin(10000));
}

// Whatever a client sends without reading, the server reads only what a
// request takes: memory stays flat, and other clients are served meanwhile.
TEST(LiveDataPeers, AFloodingClientLeavesMemoryFlatAndOthersServed)
{
    kvtest::EnsureApp();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory: the resident size says nothing here";
#endif
    constexpr size_t kFlood = size_t(500) << 20;
    // A frame announcing just under the request limit, then zeros for ever.
    std::string endless = RawClient::LiveFrame("SD").substr(0, 3);
    const int32_t n = (1 << 20) - 16;
    endless.append(reinterpret_cast<const char*>(&n), 4);
    endless.resize(65536, '\0');
    struct Case {
        const char* what;
        std::string chunk;
        bool held;   // TCP flow control stops the client
    };
    const Case cases[] = {
        {"requests whose replies are never read", SE(), true},
        {"one frame that never ends", endless, false},
    };
    for (const Case& c : cases) {
        TLiveData live;
        live.SetServerPort(0);
        live.StartServer();
        const int port = live.ListeningPort();
        const kvtest::FloodResult r = kvtest::FloodWhileServing(port, c.chunk, kFlood, [](RawClient& k) {
            const auto reply = k.SendAll(SE()) ? k.ReadFrame(7, 5000) : std::nullopt;
            return reply && reply->size() == 10248u;
        });
        EXPECT_LT(r.growthKb, 16 * 1024) << c.what << ": " << r.growthKb << " kB more";
        EXPECT_GT(r.served, 0) << c.what;
        const size_t sent = r.sent;
        if (c.held)
            EXPECT_LT(sent, kFlood) << c.what;
        else
            EXPECT_EQ(sent, kFlood) << c.what;
    }
}

// The probe waits up to 10 s for a server that took the connection and
// never answers; stopping it then is prompt, and it writes nothing more.
TEST(LiveDataPeers, ProbeStoppedWhileItWaitsForAnAnswer)
{
    kvtest::EnsureApp();
    // A listener that never accepts: the system completes the connection,
    // and nobody ever answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);

    TLiveData live;
    live.SetClientPort(ntohs(a.sin_port));
    kvtest::ListView view;
    view.captions = {"127.0.0.1"};
    live.StartServerTest(view);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return view.cells[{0, 1}] == "Connected"; }, 5000));
    kvtest::PumpUntil([] { return false; }, 100);   // now in its wait
    const auto t0 = Clock::now();
    live.StopServerTest();
    EXPECT_LT(MsSince(t0), 1000.0);
    EXPECT_EQ((view.cells[{0, 1}]), "Connected");
    ::close(fd);
}

} // namespace
