// The live-data link: the frame codec, the "TS" record, and a real server on
// an ephemeral port answering a client written from the frame layout alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>
#include <thread>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqTestApp.h"
#include "DaqRig.h"
#include "LiveDataRig.h"
#include "Objects/StringUnit.h"
#include "support/RawTcpClient.h"

using namespace kv;
using Host = kvtest::LiveHost;
using kvtest::ListView;

namespace {

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

TEST(LiveDataFrame, EncodesAndParses)
{
    const std::string f = EncodePacket("SD", "abc");
    EXPECT_EQ(f, Bytes({2, 'S', 'D', 3, 0, 0, 0, 'a', 'b', 'c', 3}));
    EXPECT_EQ(TDataParser::GetCommand(f), "SD");
    EXPECT_EQ(TDataParser::GetData(f), "abc");

    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool complete;
        std::string frame;   // the buffer afterwards
    };
    const std::string ts = EncodePacket("TS", "");
    std::string badEnd = EncodePacket("RS", "1");
    badEnd.back() = 'x';
    std::string huge = Bytes({2, 'S', 'D', 0, 0, 0, 0x7F, 'x'});
    std::string negative = Bytes({2, 'S', 'D', 0xFF, 0xFF, 0xFF, 0xFF, 3});
    const std::vector<Case> cases = {
        {"noise before the start byte", {"xyz" + ts}, true, ts},
        {"no start byte empties the buffer", {"hello"}, false, ""},
        {"split over reads", {ts.substr(0, 3), ts.substr(3, 4), ts.substr(7)}, true, ts},
        {"complete at exactly N + 8", {ts.substr(0, 7), ts.substr(7, 1)}, true, ts},
        {"bytes after the frame are dropped", {ts + "tail"}, true, ts},
        {"a wrong end byte never completes", {badEnd, "more"}, false, badEnd},
        {"a length no frame has is skipped", {huge + ts}, true, ts},
        {"a negative length is skipped", {negative + ts}, true, ts},
    };
    for (const Case& c : cases) {
        TDataParser p(1024);
        bool done = false;
        for (const auto& piece : c.pieces) done = p.AddData(piece);
        EXPECT_EQ(done, c.complete) << c.what;
        EXPECT_EQ(p.Frame(), c.frame) << c.what;
    }
}

TEST(LiveDataFrame, ReplyTSRecord)
{
    const std::string r = EncodeReplyTS("6.5.2 b02", "Müller card", true, 24);
    ASSERT_EQ(r.size(), 521u);
    EXPECT_EQ(r.substr(0, 4), Bytes({15, 0, 0, 0}));
    EXPECT_EQ(uint8_t(r[4]), 9);
    EXPECT_EQ(r.substr(5, 9), "6.5.2 b02");
    EXPECT_EQ(uint8_t(r[260]), 11);   // one byte per character on the wire
    EXPECT_EQ(uint8_t(r[262]), 0xFC);
    EXPECT_EQ(r[516], '1');
    EXPECT_EQ(r.substr(517), Bytes({24, 0, 0, 0}));

    std::string v = "-", c = "-";
    int32_t n = 7;
    bool running = false;
    DecodeReplyTS(r, v, c, n, running);
    EXPECT_EQ(v, "6.5.2 b02");
    EXPECT_EQ(c, "Müller card");
    EXPECT_EQ(n, 24);
    EXPECT_TRUE(running);

    // Shorter than 4 bytes: nothing; flags without the running bit: it stays.
    v = "-";
    DecodeReplyTS("ab", v, c, n, running);
    EXPECT_EQ(v, "-");
    std::string noRun = r;
    noRun[0] = 3;
    noRun[516] = '0';
    running = true;
    DecodeReplyTS(noRun, v, c, n, running);
    EXPECT_TRUE(running);
}

// Runs the Python client while the main thread serves Synchronize.
int RunClient(int port, const std::string& scenario, const std::string& extra = "")
{
    int rc = -1;
    std::thread t([&] {
        const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/DaqObjects/livedata_client.py " +
                                std::to_string(port) + " " + scenario + " " + extra;
        rc = std::system(cmd.c_str());
    });
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        t.join();
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 60000);
    waiter.join();
    return rc;
}

TEST(LiveDataServer, AnswersEveryCommand)
{
    kvtest::EnsureApp();
    kvtest::SimRig rig;
    Host host(&rig);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.AllowFullControl = false;
    live.StartServer();
    ASSERT_TRUE(live.ServerActive());
    ASSERT_GT(live.ListeningPort(), 0);
    std::string card;
    rig.daq.GetCardName(card);
    EXPECT_EQ(RunClient(live.ListeningPort(), "commands",
                        "'" + card + "' " + std::to_string(rig.daq.ChannelCount)), 0);
    EXPECT_TRUE(host.calls.empty());   // "AQ" refused: nothing happened
    live.StopServer();
    EXPECT_FALSE(live.ServerActive());
}

// A one-shot client sends its request and shuts its sending side before it
// reads: the reply still comes, then the server closes.
TEST(LiveDataServer, RequestBeforeAHalfCloseIsAnswered)
{
    kvtest::EnsureApp();
    Host host(nullptr);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    EXPECT_EQ(RunClient(live.ListeningPort(), "half-close"), 0);
}

TEST(LiveDataServer, SixthClientIsTurnedAway)
{
    kvtest::EnsureApp();
    Host host(nullptr);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    EXPECT_EQ(RunClient(live.ListeningPort(), "too-many"), 0);
}

// The remote-control list of allowed hosts holds here too ("AQ" drives the
// display): a peer from another address is closed without an answer and
// told with its address; an allowed one is served.
TEST(LiveDataServer, OnlyAllowedHostsAreServed)
{
    kvtest::EnsureApp();
    Host host(nullptr);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.AllowedHosts = "127.0.0.1";
    std::mutex m;
    std::vector<std::string> refused;
    live.OnPeerRefused = [&](const std::string& address) {
        std::lock_guard lock(m);
        refused.push_back(address);
    };
    live.StartServer();
    kvtest::RawClient ok(live.ListeningPort());
    ASSERT_TRUE(ok.SendAll(kvtest::RawClient::LiveFrame("SE")));
    EXPECT_TRUE(ok.ReadFrame(7, 10000).has_value());
    kvtest::RawClient other;
    ASSERT_TRUE(other.ConnectTo(live.ListeningPort(), "127.0.0.1", "127.0.0.2"));
    other.SendAll(kvtest::RawClient::LiveFrame("SE"));
    EXPECT_FALSE(other.ReadFrame(7, 5000).has_value());
    std::lock_guard lock(m);
    EXPECT_EQ(refused, std::vector<std::string>{"127.0.0.2"});
}

TEST(LiveDataServer, BusyPortIsReportedAndLeavesNoServer)
{
    kvtest::EnsureApp();
    TLiveData first;
    first.SetServerPort(0);
    first.StartServer();
    TLiveData second;
    second.SetServerPort(first.ListeningPort());
    EXPECT_THROW(second.StartServer(), EDaqError);
    EXPECT_FALSE(second.ServerActive());
}

TEST(LiveDataServer, FullControlAndTSWithoutDriver)
{
    kvtest::EnsureApp();
    Host host(nullptr);
    TLiveData live(&host);
    auto tp = TThread::Create<TDispatchDataThread>(live, -1);
    TDispatchDataThread& t = *tp;
    EXPECT_EQ(t.Dispatch(EncodePacket("AQ", "1")), EncodePacket("AQ", "1"));
    EXPECT_EQ(t.Dispatch(EncodePacket("AQ", "0")), EncodePacket("AQ", "1"));
    EXPECT_EQ(host.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(t.AQRequest);
    const std::string ts = TDataParser::GetData(t.Dispatch(EncodePacket("TS", "")));
    std::string v, c;
    int32_t n = 0;
    bool running = false;
    DecodeReplyTS(ts, v, c, n, running);
    EXPECT_EQ(c, "Unknown");
    EXPECT_EQ(n, -1);
    // No data set: an empty sample reply rather than a crash.
    EXPECT_EQ(TDataParser::GetData(t.Dispatch(EncodePacket("SD", ""))), std::string(8, '\0'));
}

struct SD {
    int32_t used = 0, blocks = 0;
    std::vector<std::vector<int16_t>> samples;   // per block and channel, B each
};

SD DecodeSD(const std::string& frame, int32_t b)
{
    SD r;
    const std::string d = TDataParser::GetData(frame);
    std::memcpy(&r.used, d.data(), 4);
    std::memcpy(&r.blocks, d.data() + 4, 4);
    EXPECT_EQ(d.size(), 8 + size_t(r.used) * r.blocks * b * 2);
    for (int32_t k = 0; k < r.blocks * r.used; ++k) {
        std::vector<int16_t> v(static_cast<size_t>(b));
        std::memcpy(v.data(), d.data() + 8 + size_t(k) * b * 2, size_t(b) * 2);
        r.samples.push_back(v);
    }
    return r;
}

// Used channels with rings of 1000 samples and blocks of 100, and a client
// thread object whose Dispatch is called directly.
struct SmallRing {
    explicit SmallRing(std::initializer_list<int> used) : rig(used), host(&rig), live(&host)
    {
        rig.data.BlockSize = 100;
        for (TChannelData* ch : rig.data.Channels) {
            ch->SetRingLength(1000);
            ch->Clear();
        }
        thread = TThread::Create<TDispatchDataThread>(live, -1);
    }
    kvtest::SimRig rig;
    Host host;
    TLiveData live;
    std::unique_ptr<TDispatchDataThread> thread;
};

TEST(LiveDataServer, SamplesFollowTheRingAcrossItsWrap)
{
    kvtest::EnsureApp();
    SmallRing ring({0, 2});
    kvtest::SimRig& rig = ring.rig;
    TDispatchDataThread& t = *ring.thread;

    // Less than a block: the channel count, no blocks.
    auto put = [&](int from, int count) {
        for (int ci = 0; ci < 2; ++ci) {
            std::vector<int16_t> v;
            for (int i = from; i < from + count; ++i) v.push_back(int16_t(i + 10000 * ci));
            rig.data.UsedChannels[ci]->PutSamples(v.data(), count);
        }
    };
    put(0, 50);
    SD r = DecodeSD(t.Dispatch(EncodePacket("SD", "")), 100);
    EXPECT_EQ(r.used, 2);
    EXPECT_EQ(r.blocks, 0);
    EXPECT_EQ(t.ReadPosition, 0);

    // While the ring fills: whole blocks, the rest waits for the next call.
    put(50, 950);   // 1000 samples: the ring is full, written up to its end
    put(1000, 100);
    put(1100, 200);   // written up to index 300, samples 1000..1299
    t.ReadPosition = 800;
    r = DecodeSD(t.Dispatch(EncodePacket("SD", "")), 100);
    ASSERT_EQ(r.blocks, 5);
    for (int k = 0; k < 5; ++k)
        for (int ci = 0; ci < 2; ++ci)
            for (int i = 0; i < 100; ++i) {
                const int want = 800 + k * 100 + i;
                ASSERT_EQ(r.samples[size_t(k * 2 + ci)][size_t(i)], int16_t(want + 10000 * ci))
                    << "block " << k << " channel " << ci << " sample " << i;
            }
    EXPECT_EQ(t.ReadPosition, 300);

    // "RD" starts the client over at the ring's start.
    EXPECT_EQ(TDataParser::GetData(t.Dispatch(EncodePacket("RD", ""))), std::string(6, '\0'));
    EXPECT_EQ(t.ReadPosition, 0);

    // A fresh ring that has not filled yet: every whole block up to the
    // newest sample, and the next call goes on where this one ended.
    for (TChannelData* ch : rig.data.Channels) ch->Clear();
    put(0, 250);
    t.ReadPosition = 0;
    r = DecodeSD(t.Dispatch(EncodePacket("SD", "")), 100);
    EXPECT_EQ(r.blocks, 2);
    EXPECT_EQ(t.ReadPosition, 200);
    put(250, 50);
    r = DecodeSD(t.Dispatch(EncodePacket("SD", "")), 100);
    ASSERT_EQ(r.blocks, 1);
    EXPECT_EQ(r.samples[0][0], 200);
}

// A reply of 12 MB (more than a socket's send buffer grows to, 4 MB by
// default) to a client with a small receive buffer that does not read at
// first: the server writes the frame as the client reads it, the client
// gets every sample in order, twice in a row (the second reply shorter
// than the first, from the same kept buffer). Over TCP through the server,
// and over a socket pair whose send buffer takes pieces of an odd size.
TEST(LiveDataServer, ALargeReplyTakenInPiecesArrivesWhole)
{
    kvtest::EnsureApp();
    kvtest::SimRig rig({0, 2, 5}, 4400000);
    rig.data.BlockSize = 1000;
    const int32_t ring = rig.data.UsedChannels[0]->RingLength;
    ASSERT_GE(ring, 2200000);
    auto sample = [](int ci, int i) { return int16_t((i * 7 + ci * 12345) & 0xFFFF); };
    int written = 0;
    auto put = [&](int count) {
        for (int ci = 0; ci < 3; ++ci) {
            std::vector<int16_t> v;
            for (int i = written; i < written + count; ++i) v.push_back(sample(ci, i % ring));
            rig.data.UsedChannels[ci]->PutSamples(v.data(), count);
        }
        written += count;
    };
    Host host(&rig);
    TLiveData live(&host);

    auto scenario = [&](int fd) {
        auto request = [&](const std::string& f) {
            return ::send(fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
        };
        auto readFrame = [&]() {
            std::string got;
            char b[65536];
            int32_t n = -1;
            while (n < 0 || got.size() < 8 + size_t(n)) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0) break;
                const ssize_t r = ::recv(fd, b, sizeof b, 0);
                if (r <= 0) break;
                got.append(b, size_t(r));
                if (n < 0 && got.size() >= 7) std::memcpy(&n, got.data() + 3, 4);
            }
            return got;
        };
        auto check = [&](const std::string& frame, int from, int blocks) {
            ASSERT_EQ(frame.size(), 16 + size_t(blocks) * 3 * 1000 * 2);
            ASSERT_EQ(frame.substr(0, 3), "\x02SD");
            ASSERT_EQ(frame.back(), '\x03');
            const SD r = DecodeSD(frame, 1000);
            ASSERT_EQ(r.used, 3);
            ASSERT_EQ(r.blocks, blocks);
            for (int k = 0; k < blocks; ++k)
                for (int ci = 0; ci < 3; ++ci)
                    for (int i = 0; i < 1000; ++i)
                        ASSERT_EQ(r.samples[size_t(k * 3 + ci)][size_t(i)], sample(ci, (from + k * 1000 + i) % ring))
                            << "block " << k << " channel " << ci << " sample " << i;
        };
        for (TChannelData* ch : rig.data.Channels) ch->Clear();
        written = 0;
        put(2000000);
        ASSERT_TRUE(request(EncodePacket("RD", "")));
        ASSERT_EQ(readFrame().size(), 14u);
        ASSERT_TRUE(request(EncodePacket("SD", "")));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the socket fills up
        check(readFrame(), 0, 2000);
        put(20500);
        ASSERT_TRUE(request(EncodePacket("SD", "")));
        check(readFrame(), 2000000, 20);
    };

    {
        SCOPED_TRACE("TCP");
        live.SetServerPort(0);
        live.StartServer();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(live.ListeningPort()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        scenario(fd);
        ::close(fd);
        live.StopServer();
    }
    {
        SCOPED_TRACE("socket pair");
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // Pieces of 4097 - 64 bytes: an odd size.
        const int odd = 4097;
        ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &odd, sizeof odd);
        auto t = TThread::Create<TDispatchDataThread>(live, sv[1]);
        t->Resume();
        scenario(sv[0]);
        ::close(sv[0]);
        t->TerminateAndWait();
    }
}

// The driver writes its channels one after the other: "SD" sends only the
// blocks every used channel has finished, also when channel 0 is not used.
TEST(LiveDataServer, SamplesOnlyWhatEveryUsedChannelHasWritten)
{
    kvtest::EnsureApp();
    SmallRing ring({1, 3});
    kvtest::SimRig& rig = ring.rig;
    TDispatchDataThread& t = *ring.thread;
    auto put = [&](int ci, int from, int count) {
        std::vector<int16_t> v;
        for (int i = from; i < from + count; ++i) v.push_back(int16_t(i + 1000 * ci));
        rig.data.UsedChannels[ci]->PutSamples(v.data(), count);
    };
    struct Step {
        int first, second;   // samples written to each channel
        int blocks;          // whole blocks both have
    };
    // The first channel runs ahead, the second catches up, then passes it.
    const Step steps[] = {{300, 150, 1}, {300, 300, 2}, {350, 520, 0}, {500, 520, 2}};
    int written[2] = {0, 0};
    int sent = 0;
    for (const Step& st : steps) {
        put(0, written[0], st.first - written[0]);
        put(1, written[1], st.second - written[1]);
        written[0] = st.first;
        written[1] = st.second;
        const SD r = DecodeSD(t.Dispatch(EncodePacket("SD", "")), 100);
        EXPECT_EQ(r.used, 2);
        ASSERT_EQ(r.blocks, st.blocks) << st.first << "/" << st.second;
        for (int k = 0; k < r.blocks; ++k)
            for (int ci = 0; ci < 2; ++ci)
                EXPECT_EQ(r.samples[size_t(k * 2 + ci)][99], int16_t(sent + k * 100 + 99 + 1000 * ci));
        sent += r.blocks * 100;
        EXPECT_EQ(t.ReadPosition, sent);
    }
}

} // namespace

namespace {

TEST(LiveDataServer, ProbeAndThroughputClient)
{
    kvtest::EnsureApp();
    kvtest::SimRig rig;
    Host host(&rig);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    live.SetClientPort(live.ListeningPort());
    live.SetClientHost("127.0.0.1");

    ListView view;
    view.captions = {"127.0.0.1", "no-such-host.invalid"};
    live.StartServerTest(view);
    EXPECT_TRUE(kvtest::PumpUntil([&] {
        return view.cells[{0, 1}] == "OK" && !view.cells[{0, 3}].empty() &&
               view.cells[{1, 1}] == "Connect failed";
    }, 20000)) << view.cells[{0, 1}] << " / " << view.cells[{1, 1}];
    EXPECT_EQ((view.cells[{0, 2}]), "6.5.2 b02");
    EXPECT_EQ((view.cells[{0, 3}]), "Yes");
    live.StopServerTest();

    live.StartClientThread();
    kvtest::PumpUntil([&] { return false; }, 200);
    live.StopClientThread();
    EXPECT_GT(live.TestReplies, 0);
    EXPECT_EQ(live.TestLastLength, 10240);
}

} // namespace
