// The remote-control server under the thread sanitizer: clients talking at
// once, commands run on the main thread in turn (some of them processing
// events while they run, beside a thread's plain Synchronize), one client
// that does not read, and the server stopped in the middle of it all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "DaqObjects/DaqTestApp.h"
#include "app/remote/TcpIpUnit.h"
#include "support/RawTcpClient.h"

using namespace kv;
using namespace kv::remote;
using kvtest::RawClient;

namespace {

const std::string OK("OK\0\0", 4);

class Counter : public TProtocol {
public:
    explicit Counter(std::atomic<int>& onMain) : OnMain(onMain) {}
    int32_t MaxBlockSize() override { return 65536; }
    void ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                        std::string& ReplyData) override
    {
        ReplyCode = OK;
        ReplyData = Data;
        // What runs on the main thread owns what it uses: a connection that
        // stops waiting for it may be gone before it ends.
        std::atomic<int>* const n = &OnMain;
        if (Cmd == "SYNC") Synchronize([n] { ++*n; });
        // As a mode switch does: what is pending meanwhile waits its turn.
        if (Cmd == "PUMP")
            Synchronize([n] {
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                ++*n;
            });
        // As a dialog does: an event loop of its own until the bench answers.
        if (Cmd == "DLOG")
            Synchronize([n, answered = Answered, opened = Opened] {
                ++*opened;
                QEventLoop dialog;
                QTimer look;
                QObject::connect(&look, &QTimer::timeout, [&] {
                    if (answered->load()) dialog.quit();
                });
                look.start(5);
                dialog.exec();
                ++*n;
            });
    }
    std::atomic<int>& OnMain;
    std::shared_ptr<std::atomic<bool>> Answered = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> Opened = std::make_shared<std::atomic<int>>(0);
};

TEST(RemoteTsan, ClientsAtOnceAndAStopInTheMiddle)
{
    kvtest::EnsureApp();
    std::atomic<int> onMain{0};
    for (int round = 0; round < 3; ++round) {
        TTcpIpServer server;
        server.SetPort(0);
        server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
            p = std::make_unique<Counter>(onMain);
        };
        server.SetActive(true);
        const int port = server.BoundPort();
        std::atomic<bool> stop{false};
        std::atomic<int> replies{0};
        std::vector<std::thread> clients;
        // A worker's plain requests beside the connections' in-turn ones.
        std::atomic<bool> plainDone{false};
        std::thread plain([&] {
            while (!stop.load()) kv::Synchronize([&] { ++onMain; });
            plainDone = true;
        });
        for (int c = 0; c < 6; ++c)
            clients.emplace_back([&, c] {
                RawClient k(port);
                static const char* const codes[] = {"ECHO", "SYNC", "PUMP"};
                while (!stop.load()) {
                    const std::string req = RawClient::RemoteFrame(codes[c % 3], "x");
                    if (!k.SendAll(req) || !k.ReadFrame(9, 5000)) return;
                    ++replies;
                }
            });
        RawClient hog(port);
        hog.FloodUntilHeld(RawClient::RemoteFrame("ECHO", std::string(30000, 'h')), 200);
        kvtest::PumpUntil([&] { return replies.load() > 50; }, 10000);
        server.SetActive(false);   // while commands wait for the main thread
        stop = true;
        for (auto& t : clients) t.join();
        // Its last request may still wait for the main thread.
        kvtest::PumpUntil([&] { return plainDone.load(); }, 10000);
        plain.join();
        EXPECT_GT(replies.load(), 50);
    }
    EXPECT_GT(onMain.load(), 0);
}

// Peers that send a command which opens a "dialog" on the main thread and
// leave at once: the first one's dialog stays open, the others' requests
// wait behind it or run inside it; every connection is closed once its idle
// time is over, while the dialog is still open, and the requests that had
// not started never run.
TEST(RemoteTsan, PeersThatLeaveWhileTheirCommandsWaitAreClosed)
{
    kvtest::EnsureApp();
    std::atomic<int> onMain{0};
    // One answer for every dialog, also for one whose connection was taken
    // only after the bench had answered (its dialog then ends at once).
    auto answer = std::make_shared<std::atomic<bool>>(false);
    auto opened = std::make_shared<std::atomic<int>>(0);
    TTcpIpServer server;
    server.SetPort(0);
    server.IdleTimeoutMs = 500;
    server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
        auto c = std::make_unique<Counter>(onMain);
        c->Answered = answer;
        c->Opened = opened;
        p = std::move(c);
    };
    server.SetActive(true);
    std::vector<std::thread> peers;
    for (int i = 0; i < 8; ++i)
        peers.emplace_back([&, i] {
            RawClient k(server.BoundPort());
            k.SendAll(RawClient::RemoteFrame(i % 2 ? "DLOG" : "SYNC"));
        });
    for (auto& t : peers) t.join();
    // The bench answers once a dialog is open and every place is free (or
    // after 20 s each).
    std::atomic<bool> freed{false}, answered{false};
    std::thread bench([&] {
        for (int i = 0; i < 2000 && opened->load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 2000 && server.Connections() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        freed = server.Connections() == 0 && opened->load() > 0;
        *answer = true;
        answered = true;
    });
    kvtest::PumpUntil([&] { return answered.load(); }, 30000);
    bench.join();
    EXPECT_TRUE(freed);
    kvtest::PumpUntil([] { return false; }, 200);
    // Whatever ran is counted; nothing ran twice.
    EXPECT_LE(onMain.load(), 8);
    server.SetActive(false);
}

} // namespace
