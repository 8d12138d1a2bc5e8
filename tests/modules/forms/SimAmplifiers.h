#pragma once
// Amplifier modules in the simulated rack: each answers its status query,
// takes the settings command (range, filter and its type's option digits),
// and answers the serial, calibration, zero, custom-range and sensor-memory
// commands in the forms the bus master reads. Modules can be taken out of
// the rack while a test runs.
#include <map>
#include <mutex>
#include <string>

#include "modules/bus/SimRack.h"
#include "platform/SysUtils.h"

namespace kvtest {

struct SimModule {
    int Type = 0;
    int Range = 0;
    int Filter = 0;
    // The type's digits after the filter, as the status reply carries them.
    std::string Tail = "0";
    std::string Serial = "!123456  V1.02   ";   // the "SETB" reply (17 characters)
    std::string Calibration;                    // "SETK"
    std::string Zero;                           // "SETZ"
    std::string CustomRange = "!0000 +0000 0000";   // the "SETX" query
    bool Present = true;
};

// A type-24 module with new firmware: full bridge, 5 V excitation.
inline SimModule Bridge24(int range, const std::string& revision = "202", int mode = 0)
{
    SimModule m;
    m.Type = 24;
    m.Range = range;
    // excitation code 3 (5 V), short, shunt, bridge mode, filter type,
    // remote mode, sensor memory
    m.Tail = "300" + std::to_string(mode) + "000";
    m.Serial = "!SN240001V" + revision + "    ";
    std::string k = "!";
    for (int v : {100, 4000, 10000, 20000, 40000, 1000, 2000})
        k += kv::IntToHex(v, 4) + " ";
    for (int v : {5000, 15000, 30000, 45000, 55000, 60000})
        k += kv::IntToHex(v, 4) + " ";
    m.Calibration = k;
    m.Zero = "!+0010 -0020 +0000 +0000 +0000 +0000 3E80";
    return m;
}

class SimAmplifiers {
public:
    explicit SimAmplifiers(SimRack& rack) : rack_(rack)
    {
        rack_.OnText([this](const std::string& c) { return Answer(c); });
    }
    ~SimAmplifiers() { rack_.OnText(nullptr); }

    void Put(int address, const SimModule& m)
    {
        std::lock_guard lock(mutex_);
        modules_[address] = m;
    }
    void Remove(int address)
    {
        std::lock_guard lock(mutex_);
        modules_[address].Present = false;
    }
    SimModule Get(int address)
    {
        std::lock_guard lock(mutex_);
        return modules_[address];
    }

    static std::string Status(int address, const SimModule& m)
    {
        return "!" + kv::IntToHex(address, 2) + kv::IntToHex(m.Type, 2) + kv::IntToHex(m.Range, 2) +
               kv::IntToHex(m.Filter, 2) + m.Tail + "\r";
    }

private:
    static bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

    Reply Answer(const std::string& c)
    {
        std::lock_guard lock(mutex_);
        if (c.size() < 4)
            return Silent();
        const int address = static_cast<int>(std::stoi(c.substr(2, 2), nullptr, 16));
        auto it = modules_.find(address);
        if (it == modules_.end() || !it->second.Present)
            return Silent();
        SimModule& m = it->second;
        if (c.rfind("??", 0) == 0)
            return Say(Status(address, m));
        if (c.rfind("##", 0) != 0)
            return Silent();
        const std::string rest = c.substr(4);
        const std::string ack = "!ACK\r";
        if (rest == "SETB")
            return Say(m.Serial + "\r");
        if (rest == "SETK")
            return m.Calibration.empty() ? Say("!NOACK\r") : Say(m.Calibration + "\r");
        if (rest == "SETZ")
            return m.Zero.empty() ? Say("!NOACK\r") : Say(m.Zero + "\r");
        if (rest == "SETX")
            return Say(m.CustomRange + "\r");
        if (rest.rfind("SETX ", 0) == 0) {
            m.CustomRange = "!" + rest.substr(5);
            m.Range = 204;
            return Say(ack);
        }
        if (rest == "SETR0")
            return Say("!DS542:000000000\r");
        if (rest == "SETR1")
            return Say("!;;;;;;;;\r");
        if (rest.size() >= 4 && Hex(rest[0]) && Hex(rest[1]) && Hex(rest[2]) && Hex(rest[3])) {
            // The settings command: range, filter and the type's digits,
            // which the status reply then carries in the same order.
            m.Range = std::stoi(rest.substr(0, 2), nullptr, 16);
            m.Filter = std::stoi(rest.substr(2, 2), nullptr, 16);
            std::string digits = rest.substr(4);
            if (!digits.empty())
                digits.pop_back();   // the closing "1"
            if (m.Type == 24 || m.Type == 31 || m.Type == 30 || m.Type == 34 || m.Type == 35)
                m.Tail = digits + m.Tail.substr(std::min(digits.size(), m.Tail.size()));
            return Say(ack);
        }
        if (rest.size() == 6 && rest[0] == 'V' && m.Type == 26 && m.Tail.size() >= 9) {
            // The trigger level in mV + 5; the status reply carries it.
            const int mv = std::stoi(rest.substr(1), nullptr, 16) - 5;
            m.Tail = m.Tail.substr(0, 4) + kv::IntToHex(std::max(mv, 0), 5);
        }
        return Say(ack);   // zero, lock, store, balance, trigger search
    }

    SimRack& rack_;
    std::mutex mutex_;
    std::map<int, SimModule> modules_;
};

} // namespace kvtest
