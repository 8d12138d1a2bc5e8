/*
 * Turns the text of the settings file into checked values in a TMainSettings, and judges whether a
 * file's bytes can be settings at all. ReadEarly and ReadIniFile fill different fields of the same
 * struct, passing numbers and switches through Int, Bool and Float. A blank value takes its
 * default silently; one that fails its check takes the default too, and Bad adds a text to
 * Problems. Pool sizes then pass a second bound taken from the machine's memory. Problems is not
 * cleared between calls, so reading twice with one reader repeats the reports.
 */
#include "app/settings/MainSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

constexpr int64_t kAnyInt = std::numeric_limits<int32_t>::max();

std::string Key(const char* prefix, int n, const char* suffix)
{
    return std::string(prefix) + std::to_string(n) + suffix;
}

std::string FloatText(double v)
{
    return FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0);
}

} // namespace

// An index outside the table gives 8, the same as index 1, so ReadIniFile can let nearly any
// integer through for this key.
int32_t TMainSettings::TestChannelCount() const
{
    static constexpr int32_t counts[6] = {4, 8, 16, 32, 48, 64};
    return NoOfTestChannels >= 0 && NoOfTestChannels <= 5 ? counts[NoOfTestChannels] : 8;
}

// The reader keeps a reference to ini, which must outlive it. Both factors are widened before the
// multiplication so that the byte count does not overflow where long has 32 bits. If one sysconf
// call fails with -1, the product is negative, and PoolSize treats the memory as unknown.
TMainSettingsReader::TMainSettingsReader(const TIniFile& ini, std::string programFolder)
    : MachineMemory(int64_t(::sysconf(_SC_PHYS_PAGES)) * int64_t(::sysconf(_SC_PAGE_SIZE))), ini_(ini),
      folder_(std::move(programFolder))
{
}

void TMainSettingsReader::Bad(const char* section, const char* key, const std::string& value, const std::string& def)
{
    Problems.push_back(Format("%s: [%s] %s = \"%s\" is not valid; the default %s is used",
                              {ini_.FileName(), section, key, CutText(value, kMaxQuotedValue), def}));
}

// Bounds v, a count of units of unitBytes each. With 8 GiB, half is 4 GiB and a channel's part of
// it 64 MiB. DBSize (unit 1, share 2) may then reach 33554432, and IBSize (unit 16, share 4) 16
// MiB / 16 = 1048576. A larger value is cut to that bound and reported, not replaced by the
// default.
int32_t TMainSettingsReader::PoolSize(const char* key, int32_t v, int64_t unitBytes, int64_t share)
{
    // A channel's part of half the machine, this size's share of it.
    const int64_t budget = MachineMemory > 0 ? MachineMemory / 2 / kPoolChannels / share : int64_t(INT32_MAX);
    // At least one unit stays allowed, so the bound never becomes zero on a tiny memory figure.
    const int64_t most = std::max<int64_t>(budget / unitBytes, 1);
    if (int64_t(v) <= most) return v;
    const int32_t bound = int32_t(std::min<int64_t>(most, INT32_MAX));
    Problems.push_back(Format("%s: [MemManager] %s = %d asks for more memory than this machine has "
                              "(%d MB for %d channels); %d is used",
                              {ini_.FileName(), std::string(key), v, MachineMemory >> 20, kPoolChannels, bound}));
    return bound;
}

// Both limits are inclusive, and def itself is not checked against them. The limits are 64-bit, so
// v is widened for the comparison and kAnyInt can serve as an open upper end.
int32_t TMainSettingsReader::Int(const char* section, const char* key, int32_t def, int64_t lo, int64_t hi)
{
    const std::string raw = Trim(ini_.ReadString(section, key, ""));
    if (raw.empty()) return def;
    int32_t v = 0;
    if (!TryStrToInt(raw, v) || v < lo || v > hi) {
        Bad(section, key, raw, IntToStr(def));
        return def;
    }
    return v;
}

// Only integers count: 0 is false and any other number true. A word such as "yes" does not parse,
// so it is reported and the default used.
bool TMainSettingsReader::Bool(const char* section, const char* key, bool def)
{
    const std::string raw = Trim(ini_.ReadString(section, key, ""));
    if (raw.empty()) return def;
    int32_t v = 0;
    if (!TryStrToInt(raw, v)) {
        Bad(section, key, raw, def ? "1" : "0");
        return def;
    }
    return v != 0;
}

double TMainSettingsReader::Float(const char* section, const char* key, double def, double lo, double hi)
{
    const std::string raw = Trim(ini_.ReadString(section, key, ""));
    if (raw.empty()) return def;
    std::string s = raw;
    // Point and comma both become the separator TryStrToFloat expects, so "2.5" and "2,5" read
    // alike under either locale. The report still quotes the text as it stood in the file.
    for (char& c : s)
        if (c == '.' || c == ',') c = DecimalSeparator();
    long double v = 0;
    // The finite test is made after narrowing to double, because a long double can hold a value
    // that becomes infinite as a double.
    if (!TryStrToFloat(s, v) || !std::isfinite(double(v)) || double(v) < lo || double(v) > hi) {
        Bad(section, key, raw, FloatText(def));
        return def;
    }
    return double(v);
}

std::string TMainSettingsReader::Str(const char* section, const char* key, const std::string& def)
{
    return ini_.ReadString(section, key, def);
}

void TMainSettingsReader::ReadEarly(TMainSettings& s)
{
    // Int checks the lower limit first, then PoolSize the upper one. A rejected value has become
    // the default by then, and that default is bounded by the memory as well.
    s.DBSize = PoolSize("DBSize", Int("MemManager", "DBSize", 800000, kMinDBSize, kAnyInt), 1, 2);
    s.IBSize = PoolSize("IBSize", Int("MemManager", "IBSize", 50000, kMinInfoLength, kAnyInt), 16, 4);
    s.RBSize = PoolSize("RBSize", Int("MemManager", "RBSize", 50000, kMinInfoLength, kAnyInt), 16, 4);
    s.UseMarlowinSetup = Bool("General", "UseMarlowinSetup", false);
}

void TMainSettingsReader::ReadIniFile(TMainSettings& s)
{
    s.SamplingTypeIndex = Int("Scope", "SamplingTypeIndex", 1, 0, 2);
    s.DataDir = Str("General", "DataDir", folder_ + "/Data");
    s.DefaultExport = Int("General", "DefaultExport", 0, 0, kLastDefaultExport);
    // The range -kAnyInt to kAnyInt checks little more than that the text is an integer; whoever
    // uses such a field must cope with odd numbers.
    s.NoOfTestChannels = Int("General", "NoOfTestChannels", 1, -kAnyInt, kAnyInt);
    s.DaqType = Int("General", "DaqType", kDaqSimulated, -kAnyInt, kAnyInt);
    s.ComPort = Int("General", "ComPort", 1, 1, 256);
    s.SettingsMenu = Bool("General", "SettingsMenu", false);
    s.EnableAlgoDue = Bool("General", "EnableAlgoDue", false);
    s.MemReloadSize = Int("General", "MemReloadSize", 0, 0, kAnyInt);
    s.UseVyrp = Bool("RS485", "UseVyrp", true);
    s.UseVYRP10VOut = Bool("RS485", "UseVYRP10VOut", false);
    s.UseAD10VforVYRP = Bool("RS485", "UseAD10VforVYRP", false);
    s.UseRmx = Bool("RS485", "UseRmx", true);
    s.UseAlgodue = Bool("RS485", "UseAlgodue", false);
    s.RmxSleep = Int("RS485", "RmxSleep", -1, -1, kAnyInt);
    s.ForgetRMX = Bool("RS485", "ForgetRMX", true);
    s.UseRmxNames = Int("RS485", "UseRmxNames", 0, -kAnyInt, kAnyInt);
    s.ComPriority = Int("COM", "Priority", 4, 0, 6);
    for (int n = 0; n < 8; ++n) {
        s.ExtEvents[size_t(n)].Used = Bool("External events", Key("Event", n, "Line").c_str(), false);
        // An event without a stored line number gets its own index as the line.
        s.ExtEvents[size_t(n)].Line = Int("External events", Key("Event", n, "Used").c_str(), n, 0, kAnyInt);
    }
    // Event 4 stays off whatever the file says. Its two keys are still read above, so a bad value
    // there is reported like the others.
    s.ExtEvents[4].Used = false;
    s.TcpIpDemo = Bool("Demo features", "TCP/IP transfer", false);
    s.ShowTest = Bool("General", "ShowTest", false);
    s.Integration = Bool("Demo features", "Integration", false);
    {
        // Any text that is no date-time gives 1900.0, silently.
        TDateTime t = 1900.0;
        s.TextExportSince = TryStrToDateTime(Trim(ini_.ReadString("Export", "Text export since", "")), t) ? t : 1900.0;
    }
    s.TextExportUseSeconds = Bool("Export", "Text export use seconds", false);
    s.AutoLoadEnabled = Bool("AutoLoad", "Enabled", false);
    s.AutoLoadFileName = Str("AutoLoad", "FileName", folder_ + "/Setups/AutoLoad.KVs");
    s.AutoStart = Bool("AutoLoad", "AutoStart", false);
    s.AutoStartScreen = Int("AutoLoad", "AutoStartScreen", 2, 0, kAnyInt);
    s.StoringType = Int("Database", "StoringType", 0, -kAnyInt, kAnyInt);
    // Port 0 is accepted for the server ports, but ClientPort starts at 1, since a client cannot
    // connect to port 0.
    s.ServerPort = Int("TCP/IP transfer", "ServerPort", 3323, 0, 65535);
    s.MaxConnections = Int("TCP/IP transfer", "MaxConnections", 5, 1, 1000);
    s.StartServer = Bool("TCP/IP transfer", "StartServer", false);
    s.ClientPort = Int("TCP/IP transfer", "ClientPort", 3323, 1, 65535);
    s.ClientHost = Str("TCP/IP transfer", "ClientHost", "localhost");
    s.AllowFullControl = Bool("TCP/IP transfer", "AllowFullControl", true);
    s.AutoConnect = Bool("TCP/IP transfer", "AutoConnect", false);
    s.FullControl = Bool("TCP/IP transfer", "FullControl", false);
    // The test output is an analogue output of the card: within its range.
    s.TestMinVoltage = Float("Test output", "Minimum voltage", 1.0, -kMaxTestVoltage, kMaxTestVoltage);
    s.TestMaxVoltage = Float("Test output", "Maximum voltage", 10.0, -kMaxTestVoltage, kMaxTestVoltage);
    s.ShowDegF = Bool("General", "ShowDegF", false);
    s.HWTrig = Bool("General", "HWTrig", true);
    s.AveDepth = Int("General", "AveDepth", 5, 1, kMaxAveDepth);
    s.StopAfter = Int("General", "StopAfter", 30, 0, kAnyInt);
    s.HoldOff = float(Float("Scope", "HoldOff", 100.0, 0.0, kMaxHoldOffMs));
    s.ModulesOffset = Int("General", "ModulesOffset", 0, -kAnyInt, kAnyInt);
    // The default is the value already in s, so the path set by the struct's initializer is stated
    // in one place only.
    s.ManualReader = Str("General", "Manual reader", s.ManualReader);
    s.Priority = Int("General", "Priority", 32, 0, kAnyInt);
    // The range check cannot express this list of four classes, so a second check follows. A value
    // of 100 passes Int and is reported here; -1 is reported by Int, comes back as 32 and passes,
    // so neither is reported twice.
    if (s.Priority != 32 && s.Priority != 64 && s.Priority != 128 && s.Priority != 256) {
        Bad("General", "Priority", IntToStr(s.Priority), "32");
        s.Priority = 32;
    }
    s.M2iEnabled = Bool("Spectrum", "M2iEnabled", true);
    s.RemoteControlPort = Int("General", "RemoteControlPort", 199, 0, 65535);
    s.RemoteIdleTimeout = Int("General", "RemoteIdleTimeout", 300, 1, 86400);
    s.RemoteAllowedHosts = Str("General", "RemoteAllowedHosts", "");
}

// The tests run from the cheapest to the line scan, and the first that matches gives the reason.
// The text is worded to follow a file name or a similar lead-in.
std::string SettingsFileProblem(const std::string& Bytes)
{
    if (Trim(Bytes).empty()) return "it holds no settings";
    if (Bytes.size() >= 2 && ((uint8_t(Bytes[0]) == 0xFF && uint8_t(Bytes[1]) == 0xFE) ||
                              (uint8_t(Bytes[0]) == 0xFE && uint8_t(Bytes[1]) == 0xFF)))
        return "it is UTF-16 text; settings are read as 8-bit text";
    // UTF-16 text without a byte order mark is caught here, since its ASCII characters each carry
    // a zero byte.
    if (Bytes.find('\0') != std::string::npos) return "it holds zero bytes (UTF-16 or binary); settings are read as 8-bit text";
    // At least one key under a section, as the ini layer reads them.
    bool inSection = false;
    size_t at = 0;
    while (at < Bytes.size()) {
        size_t end = Bytes.find('\n', at);
        if (end == std::string::npos) end = Bytes.size();
        const std::string line = Trim(std::string_view(Bytes).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.find(']') != std::string::npos) {
            inSection = true;
            continue;
        }
        // One key under a section is enough, and the scan stops there: "[General]" followed by
        // "Priority=64" passes. A key before the first section does not count, nor does a line
        // that starts with "=".
        if (inSection && line.find('=') != std::string::npos && line.front() != '=') return {};
    }
    return "it holds no section with a key";
}

} // namespace kv
