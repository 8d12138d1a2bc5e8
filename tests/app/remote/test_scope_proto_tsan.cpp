// Several clients at once against the remote-control server and its shared
// state (run under the thread checker): each measures, downloads a file in
// blocks, and one records meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <QTimer>

#include "DaqObjects/DaqTestApp.h"
#include "app/remote/QuietScopeHost.h"
#include "app/remote/ScopeServerProto.h"
#include "recall/FileNameData.h"

using namespace kv;
using namespace kv::remote;
namespace fs = std::filesystem;

namespace {

// Four client threads talk to one TCP server over loopback, and the protocol objects the server is
// given all refer to one TRemoteControl, which asks Host about the recording. Client frames each
// request and blocks for its reply. Client 0 also records, while the others are free to download.
// The atomics hold the threads in step: no recording before all have measured, no final MSQT
// before client 0 has finished with its recording. Meanwhile the test's own thread pumps events
// until all are done.
class Host : public kvtest::QuietScopeHost {
public:
    TRemoteControl* Remote = nullptr;
    bool Recording = false;
    int Polls = 0;
    std::string GetSetupName() override { return "s"; }
    bool IsRecording() override { return Recording; }
    remote::TDriverState GetDriverState() override
    {
        // The sixth poll since the start ends the recording. The zero timer puts that off until
        // the event loop runs again, so RecordingEnded is not called from inside this query.
        // Further polls may queue more timers; the Recording check lets only the first act.
        if (++Polls > 5) QTimer::singleShot(0, [this] {
                if (!Recording) return;
                Recording = false;
                Remote->RecordingEnded();
            });
        return remote::dsPostTrigger;
    }
    std::string StartRemoteRecording() override
    {
        Recording = true;
        Polls = 0;
        return Folder + "rec.KVd";
    }
    void AbortRecording() override { Recording = false; }
};

class Client {
public:
    explicit Client(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd); }
    // Sends one frame and returns the reply's four-letter code, or an empty string if the
    // connection fails. An empty request is 10 bytes: 0x02, four of code, four of length in host
    // byte order, 0x03.
    std::string Ask(const char* code, const std::string& data, std::string& reply)
    {
        std::string f(1, '\x02');
        // Exactly four bytes are taken, so the zero in "REC\0" is sent too; a shorter code would
        // be read past its end.
        f.append(code, 4);
        const int32_t n = int32_t(data.size());
        f.append(reinterpret_cast<const char*>(&n), 4);
        f += data + '\x03';
        if (!all(f.data(), f.size(), true)) return "";
        char head[9];
        if (!all(head, 9, false)) return "";
        int32_t m = 0;
        std::memcpy(&m, head + 5, 4);
        // One byte more than the data, so the closing byte is read off the stream and then
        // dropped.
        reply.resize(size_t(m) + 1);
        if (!all(reply.data(), reply.size(), false)) return "";
        reply.pop_back();
        return std::string(head + 1, 4);
    }
    bool ok = false;

private:
    bool all(char* p, size_t n, bool out)
    {
        // A stream socket may move only part of the bytes per call. MSG_NOSIGNAL makes a closed
        // peer a failed send instead of a SIGPIPE.
        while (n > 0) {
            const ssize_t k = out ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    bool all(const char* p, size_t n, bool out) { return all(const_cast<char*>(p), n, out); }
    int fd = -1;
};

TEST(ScopeProtoThreads, ClientsAtOnce)
{
    kvtest::EnsureApp();
    const fs::path dir = fs::temp_directory_path() / ("kv_proto_tsan_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "data.KVd", std::ios::binary);
        for (int i = 0; i < 300000; ++i) f.put(char(i));
    }
    Host host;
    host.Folder = dir.string() + "/";
    TFileNameData naming;
    TRemoteControl remote(host, naming, "t");
    host.Remote = &remote;
    TTcpIpServer server;
    // Port 0 lets the system pick a free one, which BoundPort tells the clients.
    server.SetPort(0);
    server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
        p = std::make_unique<TScopeServerProto>(remote);
    };
    server.SetActive(true);

    std::atomic<int> good{0}, done{0}, measuring{0};
    std::atomic<bool> recorded{false};
    std::vector<std::thread> clients;
    for (int k = 0; k < 4; ++k)
        clients.emplace_back([&, k] {
            Client c(server.BoundPort());
            std::string r;
            bool fine = c.ok && c.Ask("MEAS", "", r) == kReplyOK;
            // Everyone measures before the recording starts (MEAS and MSQT
            // are refused while it runs).
            ++measuring;
            while (measuring < 4) std::this_thread::yield();
            if (fine && k == 0) {
                fine = c.Ask("REC\0", "rec.KVd", r) == kReplyOK;
                while (fine && c.Ask("RECF", "", r) == kReplyOK && r != "Y") {}
            }
            // Set even after a failure, or the other clients would wait forever.
            if (k == 0) recorded = true;
            for (int round = 0; fine && round < 3; ++round) {
                fine = c.Ask("FILE", "data.KVd", r) == kReplyOK;
                size_t total = 0;
                std::string code;
                while (fine && (code = c.Ask("SEND", "", r)) == kReplyOK) total += r.size();
                // Three downloads share one connection, and each must end with EOFR after exactly
                // 300000 bytes.
                fine = fine && code == kReplyEOFR && total == 300000 && c.Ask("QUIT", "", r) == kReplyOK;
            }
            while (!recorded) std::this_thread::yield();
            if (fine && c.Ask("MSQT", "", r) == kReplyOK) ++good;
            ++done;
        });
    // Joining first would block this thread's event loop. done also counts failed clients; good
    // does not.
    EXPECT_TRUE(kvtest::PumpUntil([&] { return done == 4; }, 60000));
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), 4);
    kvtest::PumpUntil([&] { return remote.ConnectionCount() == 0; }, 10000);
    // MEAS set it; nothing clears it.
    EXPECT_TRUE(remote.RemoteRecordFlag());
    server.SetActive(false);
    fs::remove_all(dir);
}

} // namespace
