// Every sequence of the bus master against a rack that answers with random
// bytes: markers, carriage returns, frame bytes and binary noise in random
// lengths, each followed most of the time by a reply of the command's form
// with random fields (so that waits end early and the decoders see random
// contents). Nothing may crash or read out of bounds (this executable also
// runs under AddressSanitizer), and every error stays a report.
#include <gtest/gtest.h>

#include <random>

#include "modules/bus/BusFixture.h"
#include "modules/bus/BusReplies.h"
#include "modules/bus/RackModel.h"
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

std::string HexDigits(std::mt19937& rng, int n)
{
    static const char hex[] = "0123456789ABCDEF";
    std::uniform_int_distribution<int> d(0, 15);
    std::string s;
    for (int i = 0; i < n; ++i)
        s += hex[d(rng)];
    return s;
}

std::string Fields(std::mt19937& rng, int count, bool sign)
{
    std::uniform_int_distribution<int> coin(0, 1);
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (sign ? std::string(coin(rng) ? "+" : "-") : std::string()) + HexDigits(rng, 4) + " ";
    return s;
}

// A reply of the form the command expects, with random fields; empty for a
// command without a form here.
std::string FittingReply(std::mt19937& rng, const std::string& c)
{
    std::uniform_int_distribution<int> pick(0, 2), type(0, 35), digit(0, 9);
    if (c.size() == 4 && c.compare(0, 2, "??") == 0) {
        const int t = type(rng);
        const int length = replies::StatusLength(t);
        std::string r = "!" + c.substr(2, 2) + Hex(t, 2);
        return r + HexDigits(rng, std::max(0, length - 6)) + "\r";
    }
    if (c.compare(0, 2, "##") == 0) {
        const std::string rest = c.size() > 4 ? c.substr(4) : std::string();
        if (rest == "SETB")
            return "!" + HexDigits(rng, 8) + "V" + HexDigits(rng, 7) + "\r";
        if (rest == "SETK")
            return "!" + Fields(rng, 17, false) + "\r";
        // The layouts of the three module types, one after the other: the
        // bus master takes the one its sequence expects.
        if (rest == "SETZ")
            return "!" + Fields(rng, 6, true) + HexDigits(rng, 4) + "\r!" + Fields(rng, 10, true) + HexDigits(rng, 4)
                + "\r!" + Fields(rng, 8, false) + "\r";
        if (rest == "SETX")
            return "!" + HexDigits(rng, 4) + " +" + HexDigits(rng, 4) + " " + HexDigits(rng, 4) + "\r!"
                + HexDigits(rng, 4) + " -" + HexDigits(rng, 4) + " +" + HexDigits(rng, 4) + " " + HexDigits(rng, 4) + " "
                + std::to_string(digit(rng) % 3) + "\r!" + HexDigits(rng, 4) + " " + HexDigits(rng, 4) + " "
                + std::to_string(digit(rng) % 3) + "\r";
        if (rest == "SETR0")
            return std::string(pick(rng) ? "!DS542:" : "!DS542A:") + std::to_string(100 + digit(rng)) + "1011" + "\r";
        if (rest == "SETR1")
            return "!" + std::to_string(digit(rng)) + ".5;;" + std::to_string(digit(rng)) + ",25;1e3;;\r";
        return pick(rng) ? "!ACK\r" : "!NOACK\r";
    }
    if (c.size() >= 3 && (c[0] == '$' || c[0] == '%')) {
        const std::string aa = c.substr(1, 2);
        if (c.size() == 4 && c[3] == '2')
            return "!" + aa + HexDigits(rng, 6) + "\r";
        if (c.size() == 4 && c[3] == '6')
            return "!" + HexDigits(rng, 4) + "\r";
        return "!" + aa + (c.size() == 4 && c[3] == 'M' ? std::string("RMX-V8") : HexDigits(rng, 5)) + "\r";
    }
    if (c[0] == '#')
        return ">+" + std::to_string(digit(rng)) + ".25-" + std::to_string(digit(rng)) + "+1.5e3\r";
    return {};
}

std::string FittingFrame(std::mt19937& rng, const std::string& body)
{
    std::uniform_int_distribution<int> count(3, 10), digit(0, 9);
    std::string text;
    if (body.size() >= 3 && body.compare(body.size() - 3, 3, "R63") == 0)
        return SimRack::Frame("F" + HexDigits(rng, 10));
    // A data group gets its own count of numbers, as a fitting frame has.
    static const std::pair<const char*, int> groups[] = {{"R00", 7}, {"R06", 8}, {"R18", 8},
                                                         {"R28", 6}, {"R30", 4}, {"R61", 9}};
    int n = count(rng);
    for (const auto& [reg, c] : groups)
        if (body.size() >= 3 && body.compare(body.size() - 3, 3, reg) == 0)
            n = c;
    for (int i = 0; i < n; ++i)
        text += "+" + std::to_string(digit(rng)) + (i % 2 ? "k" : ",");
    return SimRack::Frame(text);
}

} // namespace

class Garbage : public BusFixture {};

TEST_F(Garbage, EverySequenceSurvivesRandomReplies)
{
    std::mt19937 rng(20261219);
    std::mutex m;
    std::uniform_int_distribution<int> often(0, 19);   // now and then no fitting reply
    rack.OnText([&](const std::string& c) {
        std::lock_guard lock(m);
        Reply r = Say(RandomReply(rng, false));
        if (often(rng) > 0)
            r.push_back({0, FittingReply(rng, c)});
        return r;
    });
    rack.OnFrame([&](const std::string& b) {
        std::lock_guard lock(m);
        Reply r = Say(RandomReply(rng, true));
        if (often(rng) > 0)
            r.push_back({0, FittingFrame(rng, b)});
        return r;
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
