// The remote-control transport: the frame codec and a real server on an
// ephemeral port answering a client written from the frame layout alone.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "DaqObjects/DaqTestApp.h"
#include "app/remote/DataPacketUnit.h"
#include "app/remote/TcpIpUnit.h"
#include "platform/Exception.h"
#include "platform/Thread.h"
#include "support/RawTcpClient.h"

using namespace kv;
using namespace kv::remote;

namespace {

std::string Frame(const std::string& code, const std::string& data)
{
    TDataParser p;
    return p.MakePacket(code, data);
}

TEST(RemoteFrame, CodecCases)
{
    EXPECT_EQ(Frame(std::string("OK\0\0", 4), ""), std::string("\x02OK\0\0\0\0\0\0\x03", 10));
    struct Case {
        const char* what;
        std::string buffer;
        bool ok;
        std::string data, rest;
    };
    const std::string f = Frame("ECHO", "ab");
    std::string bad = f;
    bad.back() = 'x';
    const std::vector<Case> cases = {
        {"garbage dropped with the frame", "zz" + f + "tail", true, "ab", "tail"},
        {"header not complete", f.substr(0, 8), false, "", f.substr(0, 8)},
        {"data not complete", f.substr(0, 10), false, "", f.substr(0, 10)},
        {"wrong end byte stays in front", bad + f, false, "", bad + f},
        {"no start byte", "abc", false, "", "abc"},
        {"negative length", std::string("\x02" "ECHO\xFF\xFF\xFF\xFF\x03", 10), false, "",
         std::string("\x02" "ECHO\xFF\xFF\xFF\xFF\x03", 10)},
    };
    for (const Case& c : cases) {
        TDataParser p;
        p.Buffer = c.buffer;
        std::string cmd, data;
        EXPECT_EQ(p.GetPacket(cmd, data), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(cmd, "ECHO") << c.what;
            EXPECT_EQ(data, c.data) << c.what;
        }
        EXPECT_EQ(p.Buffer, c.rest) << c.what;
    }
    // The limit is tested before appending.
    TDataParser p;
    p.MaxSize = 4;
    p.AddData("12345");
    EXPECT_EQ(p.Buffer, "12345");
    p.AddData("6");
    EXPECT_EQ(p.Buffer, "6");
}

class EchoProtocol : public TProtocol {
public:
    explicit EchoProtocol(std::atomic<int>& mainRuns) : MainRuns(mainRuns) {}
    int32_t MaxBlockSize() override { return 100; }
    void ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                        std::string& ReplyData) override
    {
        ReplyCode = std::string("OK\0\0", 4);
        if (Cmd == "ECHO") {
            ReplyData = Data;
        } else if (Cmd == "NONE") {
            ReplyCode = std::string(4, '\0');
        } else if (Cmd == "FAIL") {
            ReplyCode = "ER";
            ReplyData = "partial";
            throw Exception("boom");
        } else if (Cmd == "SYNC") {
            Synchronize([runs = &MainRuns] {
                if (IsMainThread()) ++*runs;
            });
            ReplyData = "main";
        }
    }
    std::atomic<int>& MainRuns;
};

TEST(RemoteServer, AnswersAClientFrameByFrame)
{
    kvtest::EnsureApp();
    std::atomic<int> mainRuns{0};
    std::vector<std::string> errors;
    TTcpIpServer server;
    server.SetPort(0);
    server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
        p = std::make_unique<EchoProtocol>(mainRuns);
    };
    server.ShowError = [&](const std::string& t) { errors.push_back(t); };
    server.SetActive(true);
    ASSERT_TRUE(server.Active());

    std::atomic<bool> done{false};
    int rc = -1;
    std::thread client([&] {
        const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/remote/remote_client.py " +
                                std::to_string(server.BoundPort());
        rc = std::system(cmd.c_str());
        done = true;
    });
    kvtest::PumpUntil([&] { return done.load(); }, 60000);
    client.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mainRuns.load(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("boom  FAIL x  ER partial"));
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
}

// A command that fails again and again: one box, its first text and the
// counts in the log; a second error while the box is open only logged.
TEST(RemoteServer, ARepeatedErrorIsShownOnceAndCountedInTheLog)
{
    kvtest::EnsureApp();
    std::vector<std::string> shown, logged;
    TErrorGate gate;
    int depth = 0, deepest = 0;
    gate.Show = [&](const std::string& t) {
        shown.push_back(t);
        deepest = std::max(deepest, ++depth);
        // A modal box runs its own event loop; reports come in meanwhile.
        for (int i = 0; i < 5; ++i) gate.Report("boom  FAIL", "boom  FAIL again");
        gate.Report("other", "other error");
        --depth;
    };
    gate.Log = [&](const std::string& t) { logged.push_back(t); };
    for (int i = 0; i < 995; ++i) gate.Report("boom  FAIL", i == 0 ? "boom  FAIL first" : "boom  FAIL later");
    gate.Flush();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "boom  FAIL first");
    EXPECT_EQ(deepest, 1);
    const std::vector<std::string> expect = {"boom  FAIL first", "other error", "boom  FAIL first (10 times so far)",
                                             "boom  FAIL first (100 times so far)",
                                             "boom  FAIL first (1000 times so far)"};
    EXPECT_EQ(logged, expect);
    gate.Report("boom  FAIL", "x");
    gate.Flush();
    EXPECT_EQ(logged.back(), "boom  FAIL first (1001 times in all)");
    // Distinct errors beyond the bound count under one key.
    for (size_t i = 0; i < TErrorGate::MaxKeys + 50; ++i) gate.Report("k" + std::to_string(i), "e" + std::to_string(i));
    EXPECT_LT(logged.size(), TErrorGate::MaxKeys + 10);
}

// Fails every command, with the program's receive limit.
class FailingProtocol : public TProtocol {
public:
    int32_t MaxBlockSize() override { return 65536; }
    void ExecuteCommand(const std::string&, const std::string&, std::string&, std::string&) override
    {
        throw Exception("boom");
    }
};

// The client's data in a failed command's text is cut.
TEST(RemoteServer, AFailedCommandsTextCutsTheClientsData)
{
    kvtest::EnsureApp();
    std::vector<std::string> errors;
    TTcpIpServer server;
    server.SetPort(0);
    server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) { p = std::make_unique<FailingProtocol>(); };
    server.ShowError = [&](const std::string& t) { errors.push_back(t); };
    server.LogError = [](const std::string&) {};
    server.SetActive(true);
    kvtest::RawClient c(server.BoundPort());
    ASSERT_TRUE(c.SendAll(kvtest::RawClient::RemoteFrame("FAIL", std::string(60000, 'x'))));
    kvtest::PumpUntil([&] { return !errors.empty(); }, 20000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_LT(errors[0].size(), 400u);
    EXPECT_NE(errors[0].find("(60000 characters)"), std::string::npos) << errors[0];
}

// Commands that run on the main thread, for the order in which they run:
// "SLOW" processes pending events while it runs (as a mode switch does)
// until "FAST" of another client has been sent, and a while longer; "DLOG"
// shows a dialog (a nested event loop) that stays open until "FAST" ran.
class TurnProtocol : public TProtocol {
public:
    struct TShared {
        std::mutex M;
        std::vector<std::string> Log;
        std::atomic<bool> FastSent{false}, FastRan{false};
        void Add(const std::string& what)
        {
            std::lock_guard lock(M);
            Log.push_back(what);
        }
    };
    explicit TurnProtocol(TShared& shared) : S(shared) {}
    void ExecuteCommand(const std::string& Cmd, const std::string&, std::string& ReplyCode, std::string&) override
    {
        ReplyCode = "OK";
        if (Cmd == "FAST") {
            S.FastSent = true;
            Synchronize([&] {
                S.Add("fast");
                S.FastRan = true;
            });
        } else if (Cmd == "SLOW") {
            Synchronize([&] {
                S.Add("slow begins");
                kvtest::PumpUntil([&] { return S.FastSent.load(); }, 20000);
                // Long enough for the other client's request to be queued.
                kvtest::PumpUntil([&] { return S.FastRan.load(); }, 300);
                S.Add("slow ends");
            });
        } else if (Cmd == "DLOG") {
            Synchronize([&] {
                S.Add("dialog opens");
                QEventLoop dialog;
                QTimer look;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                QObject::connect(&look, &QTimer::timeout, [&] {
                    if (S.FastRan || std::chrono::steady_clock::now() > end) dialog.quit();
                });
                look.start(5);
                dialog.exec();
                S.Add("dialog closes");
            });
        }
    }
    TShared& S;
};

// A command that reaches the main thread while another one runs there is
// run after it, however much the first one lets pending events through;
// only a dialog of the first (its own event loop) serves the next meanwhile.
TEST(RemoteServer, MainThreadCommandsRunFirstComeFirstServed)
{
    kvtest::EnsureApp();
    struct Case {
        const char* first;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"SLOW", {"slow begins", "slow ends", "fast"}},
        {"DLOG", {"dialog opens", "fast", "dialog closes"}},
    };
    for (const Case& c : cases) {
        TurnProtocol::TShared shared;
        TTcpIpServer server;
        server.SetPort(0);
        server.OnGetProtocol = [&](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
            p = std::make_unique<TurnProtocol>(shared);
        };
        server.LogError = [](const std::string&) {};
        server.SetActive(true);
        kvtest::RawClient a(server.BoundPort()), b(server.BoundPort());
        std::atomic<int> replies{0};
        std::thread first([&] {
            if (a.SendAll(kvtest::RawClient::RemoteFrame(c.first)) && a.ReadFrame(9, 60000)) ++replies;
        });
        // Sent once the first one runs on the main thread.
        std::thread second([&] {
            for (int i = 0; i < 20000; ++i) {
                {
                    std::lock_guard lock(shared.M);
                    if (!shared.Log.empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (b.SendAll(kvtest::RawClient::RemoteFrame("FAST")) && b.ReadFrame(9, 60000)) ++replies;
        });
        kvtest::PumpUntil([&] { return replies.load() == 2; }, 60000);
        first.join();
        second.join();
        EXPECT_EQ(replies.load(), 2) << c.first;
        EXPECT_EQ(shared.Log, c.order) << c.first;
    }
}

TEST(RemoteServer, BusyPortRaises)
{
    kvtest::EnsureApp();
    TTcpIpServer a;
    a.SetPort(0);
    a.OnGetProtocol = [](TTcpIpServer*, std::unique_ptr<TProtocol>&) {};
    a.SetActive(true);
    TTcpIpServer b;
    b.SetPort(a.BoundPort());
    EXPECT_THROW(b.SetActive(true), Exception);
    EXPECT_FALSE(b.Active());
}

} // namespace
