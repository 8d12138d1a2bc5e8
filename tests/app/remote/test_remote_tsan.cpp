// The remote-control server under the thread sanitizer: clients talking at
// once, commands run on the main thread in turn (some of them processing
// events while they run, beside a thread's plain Synchronize), one client
// that does not read, and the server stopped in the middle of it all.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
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
        if (Cmd == "SYNC") Synchronize([this] { ++OnMain; });
        // As a mode switch does: what is pending meanwhile waits its turn.
        if (Cmd == "PUMP")
            Synchronize([this] {
                for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
                ++OnMain;
            });
    }
    std::atomic<int>& OnMain;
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

} // namespace
