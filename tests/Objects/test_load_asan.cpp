// The load engine with record parameters and streams that do not fit each
// other: a clear error or zeros, never a read or write outside the rings
// (run under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "ContainerTestUtil.h"
#include "support/Recording.h"
#include "support/Watchdog.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

class LoadCraftedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchDir("loadc");
        path = dir + "/rec.KVd";
        recordFile(path, {{3, {0, 2}, 2}});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

} // namespace

TEST_F(LoadCraftedTest, BadRecordParametersGiveClearErrors)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const char* kTimes = "Invalid record times";
    const char* kRate = "Invalid sample rate";
    const auto all = [](const char* e) { return std::array<const char*, 3>{e, e, e}; };
    struct Case {
        const char* what;
        std::function<void(TScopeData&, TScopeChannelGroup&)> change;
        // A piece of the message for LoadViewBlocks of a narrow and a wide
        // window and for LoadInfoBlocks; "" for no error.
        std::array<const char*, 3> error;
    };
    const std::vector<Case> cases = {
        {"pre-trigger time NaN", [=](auto&, auto& g) { g.PreTrigTime = nan; }, all(kTimes)},
        {"post-trigger time infinite", [=](auto&, auto& g) { g.PostTrigTime = inf; }, all(kTimes)},
        {"record of negative length", [](auto&, auto& g) { g.PreTrigTime = -500; }, all(kTimes)},
        {"sample rate 0", [](auto& d, auto&) { d.SampleRate = 0; }, all(kRate)},
        {"block size 0", [](auto& d, auto&) { d.BlockSize = 0; }, all(kRate)},
        {"block count beyond 32 bits", [](auto&, auto& g) { g.PreTrigTime = 1e12f; }, all(kTimes)},
        {"mixed sample sizes", [](auto&, auto& g) { g.StoredChannels[1]->SetDataType(4); },
         {"differ in ring length or sample size", "differ in ring length or sample size", ""}},
        {"long record, short file", [](auto&, auto& g) { g.PostTrigTime = 2e6f; }, {"", "", ""}},
        // 2.1 billion blocks promised, 75 held.
        {"record times near the 32-bit limit", [](auto& d, auto& g) { d.SampleRate = 10000; g.PostTrigTime = 8.5e10f; },
         {"", "", ""}},
        {"more channels in use than the file holds",
         [](auto&, auto& g) {
             g[1]->Used = 1;
             g.UpdateUsed(false);
         },
         {"", "", ""}},
    };
    Watchdog dog;
    for (const auto& c : cases) {
        Analysis a(4000, 64);
        TLoadEngine2 engine;
        a.open(engine, path);
        c.change(a.data, *a.group(0));
        for (int op = 0; op < 3; ++op) {
            std::string error;
            // A load that would run without end fails the test here.
            dog.Arm(30, std::string(c.what) + " op " + std::to_string(op));
            const auto t0 = std::chrono::steady_clock::now();
            try {
                if (op == 0)
                    engine.LoadViewBlocks(a.group(0), 0, 10);
                else if (op == 1)
                    engine.LoadViewBlocks(a.group(0), -100, 0);
                else
                    engine.LoadInfoBlocks(a.group(0));
            } catch (const Exception& e) {
                error = e.what();
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            dog.Disarm();
            // Not a speed goal: a load bounded by the file takes milliseconds.
            EXPECT_LT(s, 10.0) << c.what << " op " << op;
            if (*c.error[size_t(op)])
                EXPECT_NE(error.find(c.error[size_t(op)]), std::string::npos) << c.what << " op " << op << ": " << error;
            else
                EXPECT_EQ(error, "") << c.what << " op " << op;
        }
    }
}

TEST_F(LoadCraftedTest, MissingStreamsAndForeignGroups)
{
    // A data file without its raw and information streams.
    const std::string bare = dir + "/bare.KVd";
    {
        TMultiStream64 src;
        src.Open(path, fmOpenRead);
        TMultiStream64 dst;
        dst.Description = "Kestrovan_002";
        dst.Open(bare, fmCreate);
        auto* from = src.GetStream("CHSETUP");
        std::vector<uint8_t> b(size_t(from->GetSize()));
        from->ReadBuffer(b.data(), int32_t(b.size()));
        dst.CreateStream("CHSETUP", 4096)->WriteBuffer(b.data(), int32_t(b.size()));
    }
    Analysis a(4000, 64);
    TLoadEngine2 engine;
    a.open(engine, bare);
    for (auto op : {0, 1}) {
        try {
            if (op == 0)
                engine.LoadViewBlocks(a.group(0), 0, 10);
            else
                engine.LoadInfoBlocks(a.group(0));
            ADD_FAILURE() << op;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
        }
    }
    // A group of a data set that is not the current one.
    TScopeData other;
    auto* g = new TScopeChannelGroup;
    other.AddGroup(g);
    EXPECT_THROW(engine.LoadViewBlocks(g, 0, 10), EAssertionFailed);
    EXPECT_THROW(engine.LoadInfoBlocks(g), EAssertionFailed);
}
