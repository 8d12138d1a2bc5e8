// The remote-control transport: the frame codec and a real server on an
// ephemeral port answering a client written from the frame layout alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
            Synchronize([&] {
                if (IsMainThread()) ++MainRuns;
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
