// Live-data clients ask for samples while the session replaces the driver
// again and again: the server threads read the driver and the data set
// under the link's binding guard, and the session changes them only under
// its write side (run under the thread sanitizer).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "DaqObjects/DaqTestApp.h"
#include "DaqObjects/DaqType.h"
#include "DaqObjects/LiveDataUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/session/MainSession.h"
#include "app/settings/MainSettings.h"

using namespace kv;

namespace {

// The window's answers to the server: the session's driver and data set.
class SessionHost : public TLiveDataHost {
public:
    explicit SessionHost(TMainSession& s) : session_(s) {}
    std::string VersionText() override { return "6.5.2 b02"; }
    bool TickRunning() override { return false; }
    TCommonDaq* Driver() override { return session_.Driver(); }
    TGData* DataSet() override { return session_.Data; }
    void FullControl(bool) override {}

private:
    TMainSession& session_;
};

TEST(DriverPlaceTsan, ClientsReadWhileTheDriverIsReplaced)
{
    kvtest::EnsureApp();
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeData* current = &data;
    TTrigger trigger;
    TTrigger* trigPtr = &trigger;
    BindDataGlobals({&current, &trigPtr, nullptr, {}});
    data.Pool = &pool;
    int32_t blockSize = 0;
    TMainSettings settings;
    TMainSession session;
    SessionHost host(session);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    session.SetDataSets(&data, nullptr);
    session.SetTrigger(&trigger);
    session.Place = {&pool, &live, &blockSize, &settings, {}};
    const int port = live.ListeningPort();

    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c)
        clients.emplace_back([&] {
            TBlockingClient s;
            s.Host = "127.0.0.1";
            s.Port = port;
            s.Open();
            TDataParser p;
            for (int i = 0; i < 2000 && !stop; ++i) {
                s.Write(EncodePacket(i % 2 ? "SD" : "RD", {}));
                if (!ReadFrame(s, p, 65536, 10000)) break;
                ++replies;
            }
            s.Close();
        });
    // At least 40 replacements, and on until the clients have been served
    // (on a loaded machine they may connect only after the first 40).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 40 || (replies.load() < 4 && std::chrono::steady_clock::now() < until); ++i) {
        session.ReplaceDriver(i % 2 ? 1 : kDaqSimulated);
        QCoreApplication::processEvents();
    }
    stop = true;
    for (auto& t : clients) t.join();
    live.StopServer();
    session.ReplaceDriver(-1);
    BindDataGlobals({});
    EXPECT_GT(replies.load(), 0);
}

} // namespace
