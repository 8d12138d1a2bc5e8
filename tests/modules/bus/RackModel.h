/*
 * Answers the rack's commands from tables of devices that the test fills. The constructor installs
 * two handlers, Text for plain commands and Frame for analyser frames; each looks up the address,
 * builds the reply and passes it to Deliver, which adds any delay or noise set for that command.
 * Handlers run on the rack's thread while tests call the public methods, so one mutex guards all
 * device state. An unknown address or command gives an empty reply, which means silence.
 */
#pragma once
// A rack of simulated devices behind a SimRack: amplifier modules by
// address (status, settings, serial number, calibration tables), remote
// modules and one power analyser, each answering as its protocol says, with
// late replies and noise that a test injects per command.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "modules/bus/BusReplies.h"
#include "modules/bus/SimRack.h"

namespace kvtest {

// The width is a minimum, padded with zeros: Hex(10, 2) is "0A", but Hex(0x1A3, 2) stays "1A3".
// Negative values would come out as their unsigned form, so Bridge24 writes the sign itself.
inline std::string Hex(int v, int width)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

// A settings command changes range and filter here, so a later status reply shows them. An empty
// setk or setz leaves that command unanswered.
struct SimModule {
    int type = 0;
    int range = 0;
    int filter = 0;
    char last = '0';                 // the status reply's last digit
    std::string serial = "000000";   // 6..8 characters
    std::string revision = "202";
    bool refuses = false;            // settings answered "!NOACK"
    // Calibration of bridge modules: SETK and SETZ replies (without CR).
    std::string setk, setz;
};

struct SimRmx {
    std::string name = "RMX-V8";
    int range = 8;
    std::string data = ">+1.000+2.000+3.000+4.000+5.000+6.000+7.000+8.000";
};

class RackModel {
public:
    explicit RackModel(SimRack& rack) : rack_(rack)
    {
        rack_.OnText([this](const std::string& c) { return Text(c); });
        rack_.OnFrame([this](const std::string& b) { return Frame(b); });
    }
    ~RackModel()
    {
        // The handlers hold this, so they are taken out of the rack again. Commands without a
        // fixed reply in the rack's own table then stay unanswered.
        rack_.OnText(nullptr);
        rack_.OnFrame(nullptr);
    }

    void Add(int address, const SimModule& m)
    {
        std::lock_guard lock(mutex_);
        // A second Add at the same address replaces the module and its settings.
        modules_[address] = m;
    }
    void AddRmx(int address, const SimRmx& r)
    {
        std::lock_guard lock(mutex_);
        rmx_[address] = r;
    }
    // An analyser at address whose quantity i reads base + i.
    void AddAnalyser(int address, const std::string& serial, int base)
    {
        // There is one analyser, so a second call moves it and replaces its values.
        std::lock_guard lock(mutex_);
        analyserAddress_ = address;
        analyserSerial_ = serial;
        analyserBase_ = base;
    }
    SimModule Module(int address)
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, with the range and filter as the last accepted settings command left
        // them.
        return modules_[address];
    }
    // The next reply to this exact command (text without CR, or a frame
    // body) comes ms late; noise goes out right before it.
    void Late(const std::string& command, int ms, int times = 1)
    {
        // A repeated call replaces the pending entry. With times 2 the next two replies are
        // delayed and the third is prompt.
        std::lock_guard lock(mutex_);
        late_[command] = {ms, times};
    }
    void Noise(const std::string& command, const std::string& bytes)
    {
        std::lock_guard lock(mutex_);
        // Used up by one reply.
        noise_[command] = bytes;
    }

    // The status reply of a module as the record decodes it, with its CR.
    static std::string Status(int address, const SimModule& m)
    {
        // The zeros stop two short of the full length, leaving room for the last digit and the CR.
        // Type 24 at address 1 with range 2 and filter 0 starts "!01180200"; for a length of 12
        // one zero is added before the last two. Type 22 has no filter field.
        const int length = kv::replies::StatusLength(m.type);
        std::string s = "!" + Hex(address, 2) + Hex(m.type, 2) + Hex(m.range, 2);
        if (m.type != 22)
            s += Hex(m.filter, 2);
        while (static_cast<int>(s.size()) < length - 2)
            s += '0';
        return s + m.last + "\r";
    }
    // A type-24 calibration whose zero entry of range r is zeros[r] and
    // whose reference is ref.
    static void Bridge24(SimModule& m, const int (&zeros)[6], int ref)
    {
        // Thirteen values from 1000 to 1C00 in hex, with a space between them and none at the end.
        m.setk = "!";
        for (int i = 0; i < 13; ++i)
            m.setk += Hex(0x1000 + 0x100 * i, 4) + (i < 12 ? " " : "");
        // Sign and magnitude are written apart: a zero of -18 becomes "-0012 ". The reference
        // follows without a sign.
        m.setz = "!";
        for (int i = 0; i < 6; ++i)
            m.setz += std::string(zeros[i] < 0 ? "-" : "+") + Hex(zeros[i] < 0 ? -zeros[i] : zeros[i], 4) + " ";
        m.setz += Hex(ref, 4);
    }

private:
    Reply Deliver(const std::string& command, const std::string& reply)
    {
        // Returning here leaves a pending delay or noise in place for the next time the command
        // has an answer.
        if (reply.empty())
            return Silent();
        Reply out;
        std::lock_guard lock(mutex_);
        int delay = 0;
        // The entry counts down with each reply and is removed at zero.
        if (auto it = late_.find(command); it != late_.end() && it->second.second > 0) {
            delay = it->second.first;
            if (--it->second.second == 0)
                late_.erase(it);
        }
        // Noise gets the reply's delay and stands before it in the list, so the order holds for
        // late replies too. Any delay makes both detached, and the rack goes on answering other
        // commands meanwhile.
        if (auto it = noise_.find(command); it != noise_.end()) {
            out.push_back({delay, it->second, delay > 0});
            noise_.erase(it);
        }
        out.push_back({delay, reply, delay > 0});
        return out;
    }

    Reply Text(const std::string& c)
    {
        std::string reply;
        {
            // This lock ends with the block because Deliver takes the same mutex, which cannot be
            // locked twice by one thread.
            std::lock_guard lock(mutex_);
            if (c.size() >= 4 && (c.compare(0, 2, "??") == 0 || c.compare(0, 2, "##") == 0)) {
                const int a = std::stoi(c.substr(2, 2), nullptr, 16);
                const std::string rest = c.substr(4);
                if (auto it = modules_.find(a); it != modules_.end()) {
                    SimModule& m = it->second;
                    if (c[0] == '?' && rest.empty())
                        reply = Status(a, m);
                    else if (rest == "SETB")
                        reply = "!" + (m.serial + "        ").substr(0, 8) + "V" + (m.revision + "       ").substr(0, 7)
                            + "\r";
                    else if (rest == "SETK")
                        reply = m.setk.empty() ? "" : m.setk + "\r";
                    else if (rest == "SETZ")
                        reply = m.setz.empty() ? "" : m.setz + "\r";
                    else if (rest == "R7")
                        reply = "!ACK\r";
                    else if (c[0] == '#' && rest.size() >= 4 && std::isxdigit(static_cast<unsigned char>(rest[0]))) {
                        // A refusing module keeps its old range and filter.
                        if (m.refuses) {
                            reply = "!NOACK\r";
                        } else {
                            // "##010203" sets module 1 to range 2 and filter 3; characters after
                            // those four digits are ignored.
                            m.range = std::stoi(rest.substr(0, 2), nullptr, 16);
                            m.filter = std::stoi(rest.substr(2, 2), nullptr, 16);
                            reply = "!ACK\r";
                        }
                    }
                }
            } else if (c.size() >= 3 && (c[0] == '$' || c[0] == '#')) {
                // One prefix character here, so the address starts at index 1: "$03M" asks module
                // 3 and gets "!03RMX-V8" with the default name.
                const int a = std::stoi(c.substr(1, 2), nullptr, 16);
                const std::string rest = c.substr(3);
                if (auto it = rmx_.find(a); it != rmx_.end()) {
                    if (rest == "M")
                        reply = "!" + Hex(a, 2) + it->second.name + "\r";
                    else if (rest == "2")
                        reply = "!" + Hex(a, 2) + Hex(it->second.range, 2) + "0600\r";
                    else if (c[0] == '#' && rest.empty())
                        reply = it->second.data + "\r";
                }
            }
        }
        return Deliver(c, reply);
    }

    Reply Frame(const std::string& body)
    {
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            // The body is two hex address digits and a register name, so at least 5 characters;
            // the address stays negative until AddAnalyser is called.
            if (analyserAddress_ >= 0 && body.size() >= 5 && body.compare(0, 2, Hex(analyserAddress_, 2)) == 0) {
                const std::string reg = body.substr(2);
                // Three parallel tables: register groups[g] returns count[g] quantities starting
                // at number first[g]. Each start is the previous start plus its count, as in 7 + 8
                // = 15, so a changed count shifts all later starts.
                static const char* groups[] = {"R00", "R06", "R18", "R28", "R30", "R61"};
                static const int first[] = {0, 7, 15, 23, 29, 33};
                static const int count[] = {7, 8, 8, 6, 4, 9};
                if (reg == "R63")
                    reply = analyserSerial_;
                else if (reg == "R7F")
                    reply = "1301";
                else if (reg == "R80")
                    reply = "9600";
                else if (reg == "R90" || reg == "R92")
                    reply = "1.00";
                for (int g = 0; g < 6; ++g)
                    if (reg == groups[g]) {
                        // With base 100, R06 gives +107 to +114, each followed by a comma, the
                        // last one too.
                        for (int i = 0; i < count[g]; ++i)
                            reply += "+" + std::to_string(analyserBase_ + first[g] + i) + ",";
                    }
            }
        }
        // An empty reply must stay empty: framing it would send STX, ETX and a check byte instead
        // of silence.
        return Deliver(body, reply.empty() ? std::string() : SimRack::Frame(reply));
    }

    SimRack& rack_;
    std::mutex mutex_;
    std::map<int, SimModule> modules_;
    std::map<int, SimRmx> rmx_;
    int analyserAddress_ = -1;
    std::string analyserSerial_;
    int analyserBase_ = 0;
    // Per command, the delay in ms and the number of replies it still applies to.
    std::map<std::string, std::pair<int, int>> late_;
    std::map<std::string, std::string> noise_;
};

} // namespace kvtest
