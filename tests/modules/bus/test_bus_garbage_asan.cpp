// Every sequence of the bus master against a rack that answers with random
// bytes: markers, carriage returns, frame bytes and binary noise in random
// lengths. Nothing may crash or read out of bounds (this executable also runs
// under AddressSanitizer), and every error stays a report.
#include <gtest/gtest.h>

#include <random>

#include "modules/bus/BusFixture.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

namespace {

std::string RandomText(std::mt19937& rng, const char* pool, size_t poolSize)
{
    std::uniform_int_distribution<int> len(0, 40);
    std::uniform_int_distribution<size_t> pick(0, poolSize - 2);
    std::string s;
    const int n = len(rng);
    for (int i = 0; i < n; ++i)
        s += pool[pick(rng)];
    return s;
}

// A complete reply with random contents, so that no wait runs to its
// time-out: noise, a marker, random fields and a CR; or for the analyser a
// good frame, sometimes after a damaged one.
std::string RandomReply(std::mt19937& rng, bool frame)
{
    static const char fields[] = "!?>\x02\x03+-.,;:0123456789ABCDEFabcdefVSD542 kmMG\xff\x80";
    static const char noise[] = "xyz\x01\xff\x02";
    // Frame bodies carry no STX or ETX (a reply with one inside is damaged).
    static const char frameFields[] = "!?>+-.,;:0123456789ABCDEFabcdefVSD542 kmMG\xff\x80";
    std::uniform_int_distribution<int> coin(0, 3);
    if (frame) {
        std::string f = SimRack::Frame(RandomText(rng, frameFields, sizeof frameFields));
        if (coin(rng) == 0) {
            std::string bad = SimRack::Frame(RandomText(rng, frameFields, sizeof frameFields));
            bad.back() ^= 0x5A;
            f = bad + f;
        }
        return f;
    }
    std::string body = RandomText(rng, fields, sizeof fields);
    for (char& c : body)
        if (c == '\r')
            c = ' ';
    return RandomText(rng, noise, sizeof noise) + "!?>"[coin(rng) % 3] + body + "\r";
}

} // namespace

class Garbage : public BusFixture {};

TEST_F(Garbage, EverySequenceSurvivesRandomReplies)
{
    std::mt19937 rng(20261219);
    std::mutex m;
    rack.OnText([&](const std::string&) {
        std::lock_guard lock(m);
        return Say(RandomReply(rng, false));
    });
    rack.OnFrame([&](const std::string&) {
        std::lock_guard lock(m);
        return Say(RandomReply(rng, true));
    });
    // Waits stay short: a reply that never completes costs one time-out.
    onProcess = [&] { bus.Busy = 0; };

    TVoskModule module;
    TRmxModule rmx;
    TAlgoDueModule analyser;
    bus.CurrentModule = &module;
    bus.CurrentRmx = &rmx;
    bus.CurrentAlgoDue = &analyser;
    const int types[] = {-1, 0, 5, 9, 22, 23, 24, 26, 27, 30, 31, 34};
    for (int round = 0; round < 12; ++round) {
        module.ModuleType = static_cast<int16_t>(types[round % std::size(types)]);
        module.Revision = round % 2 ? "202" : "100";
        module.Range = static_cast<uint8_t>(round % 3 == 0 ? kCustomRange : round % 6);
        module.CustomRange = 1.0f;
        module.ChargeRange = 1.0f;
        bus.ModuleCheck(round);
        bus.SendModuleSettings(2, true);
        bus.SendSetK();
        bus.SendSetX();
        bus.SendSetXFollowUp();
        bus.BridgeFollowUp();
        bus.ReadSerialNumbers();
        bus.ReadSensorMemory();
        bus.WriteSensorMemory();
        bus.ReadZero();
        bus.SetZero("+0000", round % 2 == 0);
        bus.StoreSettingsPFlag(true);
        bus.ModuleAddressSet(round);
        bus.FillRackStep(round);
        rmx.Model = static_cast<int16_t>(round % 11);
        bus.RmxCheck(round);
        bus.RmxGetAddParameter();
        bus.RmxSet(round + 1, true);
        for (int k = 0; k < 4; ++k) {
            rmx.Model = static_cast<int16_t>((round + k) % 11);
            bus.RmxPoll();
        }
        bus.AlgoDueCheck(round, true);
        bus.readAlgoLN(analyser.SerialNumber);
        bus.AlgoDueGetData();
        TStringListTarget memo;
        rmx.CopyToMemo(memo);
        rmx.CopyDataToMemo(memo);
        analyser.CopyToMemo(memo);
        analyser.AlgoDueCopyDataToMemo(memo);
        (void)rmx.RmxCopyToString();
        (void)analyser.AlgoDueCopyToString();
        bus.TimeOut = 30;
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}
