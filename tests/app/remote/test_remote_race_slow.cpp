// FILE and REC against a second thread that swaps what the names point at,
// over real sockets: a folder of the data folder against a link out of it
// (FILE), and the record's name against a link and a hard link to files
// outside (REC, with the real store engine). Nothing outside is ever read
// or written. KV_RACE_SECONDS sets how long each race runs (5 s here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DaqObjects/DaqTestApp.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "app/remote/QuietScopeHost.h"
#include "app/remote/ScopeServerProto.h"
#include "recall/FileNameData.h"
#include "support/Files.h"
#include "support/RawTcpClient.h"
#include "support/ScratchDir.h"
#include "support/Watchdog.h"

using namespace kv;
using namespace kv::remote;
namespace fs = std::filesystem;
using kvtest::RawClient;

namespace {

const std::string OK("OK\0\0", 4);

double RaceSeconds()
{
    const char* s = std::getenv("KV_RACE_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    return v > 0.0 ? v : 5.0;
}

// A recording is the real store engine making its file and closing it at
// once; the recording has ended before REC is answered.
class StoreHost : public kvtest::QuietScopeHost {
public:
    explicit StoreHost(TFileNameData& naming) : Naming(naming) {}
    // A recording runs until the protocol has asked once after its start.
    bool IsRecording() override
    {
        if (Polls <= 0) return false;
        --Polls;
        return true;
    }
    std::string StartRemoteRecording() override
    {
        Store.FileName = Naming.MakeFileName();
        Store.DataSet = &Data;
        Store.StartStoring();
        Store.StopStoring();
        Polls = 1;
        return Store.FileName;
    }
    void AbortRecording() override { Polls = 0; }

    TFileNameData& Naming;
    int Polls = 0;
    TScopeData Data;
    TStoreEngine Store;
};

class RemoteRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        data = scratch.Path() / "Data";
        fs::create_directories(data);
        Host.Folder = data.string() + "/";
        Naming.Folder = data.string();
        Server.SetPort(0);
        Server.OnGetProtocol = [this](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
            p = std::make_unique<TScopeServerProto>(Remote);
        };
        Server.ShowError = [](const std::string& t) { ADD_FAILURE() << t; };
        Server.SetActive(true);
    }
    void TearDown() override { Server.SetActive(false); }

    // Runs client and swapper for the race's time while the main thread
    // serves Synchronize.
    template <class Client, class Swapper> void Race(Client client, Swapper swapper)
    {
        kvtest::Watchdog dog;
        dog.Arm(RaceSeconds() + 60.0, "the race");
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(RaceSeconds()));
        std::atomic<bool> stop{false}, clientDone{false};
        std::thread s([&] {
            while (!stop.load()) swapper();
        });
        std::thread c([&] {
            while (std::chrono::steady_clock::now() < end && client()) {}
            clientDone = true;
        });
        kvtest::PumpUntil([&] { return clientDone.load(); }, int(RaceSeconds() * 1000) + 30000);
        stop = true;
        c.join();
        s.join();
        dog.Disarm();
    }

    static std::optional<std::string> Cmd(RawClient& c, const std::string& code, const std::string& d = {})
    {
        if (!c.SendAll(RawClient::RemoteFrame(code, d))) return std::nullopt;
        return c.ReadFrame(9, 10000);
    }
    static std::string Reply(const std::string& code, const std::string& d = {}) { return RawClient::RemoteFrame(code, d); }

    kvtest::ScratchDir scratch{"remote_race"};
    fs::path data;
    TFileNameData Naming;
    StoreHost Host{Naming};
    TRemoteControl Remote{Host, Naming, "race"};
    TTcpIpServer Server;
};

TEST_F(RemoteRace, FileNeverReadsOutsideWhileAFolderIsSwappedForALink)
{
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(data / "sub");
    kvtest::WriteAll((data / "sub" / "f.KVd").string(), "inside");
    kvtest::WriteAll((outside / "f.KVd").string(), "OUTSIDE");
    fs::create_symlink(outside, data / "link");
    const std::string sub = (data / "sub").string(), link = (data / "link").string();

    int64_t tries = 0, inside = 0, outsideReads = 0, refused = 0;
    RawClient c(Server.BoundPort());
    bool measuring = false;
    Race(
        [&] {
            // The first step runs in the client's thread too: the main
            // thread serves what the commands ask of it.
            if (!measuring && !(measuring = Cmd(c, "MEAS") == Reply(OK))) return false;
            const auto r = Cmd(c, "FILE", "sub/f.KVd");
            if (!r) return false;
            ++tries;
            if (*r != Reply(OK)) {
                ++refused;
                return true;
            }
            const auto got = Cmd(c, "SEND");
            if (!got) return false;
            if (*got == Reply(OK, "OUTSIDE")) ++outsideReads;
            if (*got == Reply(OK, "inside")) ++inside;
            return Cmd(c, "QUIT") == Reply(OK);
        },
        // The folder and the link change places, atomically.
        [&] { ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE); });
    std::printf("FILE race: %lld tries, %lld inside, %lld refused, %lld outside reads\n", (long long)tries,
                (long long)inside, (long long)refused, (long long)outsideReads);
    EXPECT_TRUE(measuring);
    EXPECT_EQ(outsideReads, 0);
    EXPECT_GT(tries, 100);
    EXPECT_GT(inside, 0);   // the race ran both ways
    EXPECT_GT(refused, 0);
}

TEST_F(RemoteRace, RecNeverWritesOutsideWhileTheNameIsSwappedForLinks)
{
    const fs::path outside = scratch.Path() / "outside.KVd", victim = scratch.Path() / "victim.KVd";
    kvtest::WriteAll(outside.string(), "outside file");
    kvtest::WriteAll(victim.string(), "hard-linked file");
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);
    const std::string name = (data / "x.KVd").string();

    int64_t tries = 0, recorded = 0, refused = 0;
    RawClient c(Server.BoundPort());
    bool measuring = false;
    int turn = 0;
    Race(
        [&] {
            if (!measuring && !(measuring = Cmd(c, "MEAS") == Reply(OK))) return false;
            const auto r = Cmd(c, std::string("REC\0", 4), "x.KVd");
            if (!r) return false;
            ++tries;
            if (r->compare(0, 5, RawClient::RemoteFrame(OK).substr(0, 5)) != 0) {
                ++refused;
                return true;
            }
            ++recorded;
            return Cmd(c, "RECF") == Reply(OK, "Y");
        },
        // The name becomes a link out, a hard link to a file outside and
        // nothing, in turn.
        [&] {
            ::unlink(name.c_str());
            if (++turn % 2)
                ::symlink(outside.c_str(), name.c_str());
            else
                ::link(victim.c_str(), name.c_str());
        });
    std::printf("REC race: %lld tries, %lld recorded, %lld refused\n", (long long)tries, (long long)recorded,
                (long long)refused);
    EXPECT_TRUE(measuring);
    EXPECT_TRUE(kvtest::ReadAll(outside.string()) == "outside file") << "the file a link named was written";
    EXPECT_TRUE(kvtest::ReadAll(victim.string()) == "hard-linked file") << "a hard-linked file was written";
    struct stat after {};
    ASSERT_EQ(::stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_GT(recorded, 10);
    EXPECT_GT(tries, 100);
}

} // namespace
