// The network client's routines against a real live-data server, and the
// connect dialog with its thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/TcpIpDaq.h"
#include "DaqObjects/forms/ConnectFormUnit.h"
#include "FormsApp.h"

using namespace kv;

namespace {

QApplication* App() { return kvtest::FormsApp(); }

class Host : public TLiveDataHost {
public:
    std::string VersionText() override { return "6.5.2 b02"; }
    bool TickRunning() override { return false; }
    TCommonDaq* Driver() override { return nullptr; }
    TGData* DataSet() override { return nullptr; }
    void FullControl(bool start) override { calls.push_back(start); }
    std::vector<bool> calls;
};

// Runs f on a worker thread while the main thread serves Synchronize.
template <class F>
void OffMainThread(F f)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        f();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
}

struct Served {
    Served()
    {
        App();
        live.SetServerPort(0);
        live.StartServer();
        daq.Host = "127.0.0.1";
        daq.Port = live.ListeningPort();
    }
    Host host;
    TLiveData live{&host};
    TTcpIpDaq daq{&live};
};

TEST(NetworkClient, ConnectInfoAndAcquire)
{
    Served s;
    OffMainThread([&] {
        s.daq.ClientConnect();
        std::string v, c;
        int32_t n = 0;
        bool running = true;
        s.daq.ClientGetServerInfo(v, c, n, running);
        EXPECT_EQ(v, "6.5.2 b02");
        EXPECT_EQ(c, "Unknown");
        EXPECT_EQ(n, -1);
        EXPECT_FALSE(running);
        // Full control off: nothing is sent, so no reply is waited for.
        s.live.FullControl = false;
        s.daq.ClientSendAcquire();
        s.live.FullControl = true;
        s.daq.ClientSendAcquire();
        s.daq.ClientDisconnect();
        EXPECT_FALSE(s.daq.ClientConnected());
        try {
            s.daq.ClientSendAcquire();
            ADD_FAILURE() << "no error without a connection";
        } catch (const EDaqError& e) {
            EXPECT_STREQ(e.what(), "socket not active");
        }
    });
    EXPECT_EQ(s.host.calls, std::vector<bool>{false});
}

TEST(NetworkClient, ServerThatClosesAtOnceIsNotResponding)
{
    App();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread closer([&] {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
    });
    TTcpIpDaq daq;
    daq.Host = "127.0.0.1";
    daq.Port = ntohs(a.sin_port);
    try {
        daq.ClientConnect();
        ADD_FAILURE() << "connected";
    } catch (const EDaqError& e) {
        EXPECT_STREQ(e.what(), "Server not responding");
    }
    EXPECT_FALSE(daq.ClientConnected());
    closer.join();
    ::close(fd);
}

TEST(ConnectForm, ConnectsAndKeepsTheConnection)
{
    Served s;
    s.live.FullControl = true;
    s.daq.ChannelCount = 8;
    EXPECT_TRUE(ShowConnectForm(s.daq, nullptr));
    EXPECT_EQ(s.daq.ChannelCount, -1);   // what the server reported
    ASSERT_TRUE(s.daq.ClientConnected());
    // The connection now belongs to the main thread, which uses it ("SE"
    // needs nothing of the main thread on the server's side).
    s.daq.ClientSendFrame(EncodePacket("SE", {}));
    std::string reply;
    ASSERT_TRUE(s.daq.ClientReadReply(reply));
    EXPECT_EQ(TDataParser::GetCommand(reply), "SE");
    EXPECT_EQ(TDataParser::GetData(reply).size(), 10240u);
    s.daq.ClientDisconnect();
}

TEST(ConnectForm, CancelClosesTheDialogAndFails)
{
    App();
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TTcpIpDaq daq;
    daq.Host = "127.0.0.1";
    daq.Port = silent.serverPort();
    daq.TimeOut = 30000;
    bool shown = false;
    QString label;
    QTimer::singleShot(150, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TConnectForm*>(w); f && f->isVisible()) {
                shown = true;
                label = f->ConnectLabel->text();
                f->CancelButton->click();
            }
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ShowConnectForm(daq, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(shown);
    EXPECT_EQ(label, "Connecting to 127.0.0.1");
    EXPECT_FALSE(daq.ClientConnected());
}

} // namespace
