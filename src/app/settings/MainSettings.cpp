#include "app/settings/MainSettings.h"

#include <cmath>
#include <limits>

#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {
namespace {

constexpr int64_t kAnyInt = std::numeric_limits<int32_t>::max();
constexpr double kAnyFloat = 1e300;

std::string Key(const char* prefix, int n, const char* suffix)
{
    return std::string(prefix) + std::to_string(n) + suffix;
}

std::string FloatText(double v)
{
    return FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0);
}

} // namespace

int32_t TMainSettings::TestChannelCount() const
{
    static constexpr int32_t counts[6] = {4, 8, 16, 32, 48, 64};
    return NoOfTestChannels >= 0 && NoOfTestChannels <= 5 ? counts[NoOfTestChannels] : 8;
}

TMainSettingsReader::TMainSettingsReader(const TIniFile& ini, std::string programFolder)
    : ini_(ini), folder_(std::move(programFolder))
{
}

void TMainSettingsReader::Bad(const char* section, const char* key, const std::string& value, const std::string& def)
{
    Problems.push_back(Format("%s: [%s] %s = \"%s\" is not valid; the default %s is used",
                              {ini_.FileName(), section, key, value, def}));
}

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
    for (char& c : s)
        if (c == '.' || c == ',') c = DecimalSeparator();
    long double v = 0;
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
    s.DBSize = Int("MemManager", "DBSize", 800000, kMinDBSize, kAnyInt);
    s.IBSize = Int("MemManager", "IBSize", 50000, kMinInfoLength, kAnyInt);
    s.RBSize = Int("MemManager", "RBSize", 50000, kMinInfoLength, kAnyInt);
    s.UseMarlowinSetup = Bool("General", "UseMarlowinSetup", false);
}

void TMainSettingsReader::ReadIniFile(TMainSettings& s)
{
    s.SamplingTypeIndex = Int("Scope", "SamplingTypeIndex", 1, 0, 2);
    s.DataDir = Str("General", "DataDir", folder_ + "/Data");
    s.DefaultExport = Int("General", "DefaultExport", 0, 0, 8);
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
        s.ExtEvents[size_t(n)].Line = Int("External events", Key("Event", n, "Used").c_str(), n, 0, kAnyInt);
    }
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
    s.ServerPort = Int("TCP/IP transfer", "ServerPort", 3323, 0, 65535);
    s.MaxConnections = Int("TCP/IP transfer", "MaxConnections", 5, 1, 1000);
    s.StartServer = Bool("TCP/IP transfer", "StartServer", false);
    s.ClientPort = Int("TCP/IP transfer", "ClientPort", 3323, 1, 65535);
    s.ClientHost = Str("TCP/IP transfer", "ClientHost", "localhost");
    s.AllowFullControl = Bool("TCP/IP transfer", "AllowFullControl", true);
    s.AutoConnect = Bool("TCP/IP transfer", "AutoConnect", false);
    s.FullControl = Bool("TCP/IP transfer", "FullControl", false);
    s.TestMinVoltage = Float("Test output", "Minimum voltage", 1.0, -kAnyFloat, kAnyFloat);
    s.TestMaxVoltage = Float("Test output", "Maximum voltage", 10.0, -kAnyFloat, kAnyFloat);
    s.ShowDegF = Bool("General", "ShowDegF", false);
    s.HWTrig = Bool("General", "HWTrig", true);
    s.AveDepth = Int("General", "AveDepth", 5, 1, kMaxAveDepth);
    s.StopAfter = Int("General", "StopAfter", 30, 0, kAnyInt);
    s.HoldOff = float(Float("Scope", "HoldOff", 100.0, 0.0, 3.0e38));
    s.ModulesOffset = Int("General", "ModulesOffset", 0, -kAnyInt, kAnyInt);
    s.ManualReader = Str("General", "Manual reader", s.ManualReader);
    s.Priority = Int("General", "Priority", 32, 0, kAnyInt);
    if (s.Priority != 32 && s.Priority != 64 && s.Priority != 128 && s.Priority != 256) {
        Bad("General", "Priority", IntToStr(s.Priority), "32");
        s.Priority = 32;
    }
    s.M2iEnabled = Bool("Spectrum", "M2iEnabled", true);
    s.RemoteControlPort = Int("General", "RemoteControlPort", 199, 0, 65535);
}

std::string DefaultSettingsText(const std::string& folder)
{
    const TMainSettings d;
    std::string t;
    auto sec = [&](const char* name) { t += (t.empty() ? "[" : "\r\n[") + std::string(name) + "]\r\n"; };
    auto key = [&](const std::string& k, const std::string& v) { t += k + "=" + v + "\r\n"; };
    auto num = [&](const std::string& k, int64_t v) { key(k, IntToStr(v)); };
    sec("General");
    num("DaqType", d.DaqType);
    key("DataDir", folder + "/Data");
    num("DefaultExport", d.DefaultExport);
    num("NoOfTestChannels", d.NoOfTestChannels);
    num("ComPort", d.ComPort);
    num("SettingsMenu", d.SettingsMenu);
    num("EnableAlgoDue", d.EnableAlgoDue);
    num("MemReloadSize", d.MemReloadSize);
    num("UseMarlowinSetup", d.UseMarlowinSetup);
    num("ShowTest", d.ShowTest);
    num("ShowDegF", d.ShowDegF);
    num("HWTrig", d.HWTrig);
    num("AveDepth", d.AveDepth);
    num("StopAfter", d.StopAfter);
    num("ModulesOffset", d.ModulesOffset);
    key("Manual reader", d.ManualReader);
    num("Priority", d.Priority);
    num("RemoteControlPort", d.RemoteControlPort);
    sec("Scope");
    num("SamplingTypeIndex", d.SamplingTypeIndex);
    key("HoldOff", FloatText(d.HoldOff));
    sec("MemManager");
    num("DBSize", d.DBSize);
    num("IBSize", d.IBSize);
    num("RBSize", d.RBSize);
    sec("RS485");
    num("UseVyrp", d.UseVyrp);
    num("UseVYRP10VOut", d.UseVYRP10VOut);
    num("UseAD10VforVYRP", d.UseAD10VforVYRP);
    num("UseRmx", d.UseRmx);
    num("UseAlgodue", d.UseAlgodue);
    num("RmxSleep", d.RmxSleep);
    num("ForgetRMX", d.ForgetRMX);
    num("UseRmxNames", d.UseRmxNames);
    sec("COM");
    num("Priority", d.ComPriority);
    sec("External events");
    for (int n = 0; n < 8; ++n) {
        num(Key("Event", n, "Line"), 0);
        num(Key("Event", n, "Used"), n);
    }
    sec("Demo features");
    num("TCP/IP transfer", d.TcpIpDemo);
    num("Integration", d.Integration);
    sec("Export");
    key("Text export since", DateTimeToStr(d.TextExportSince));
    num("Text export use seconds", d.TextExportUseSeconds);
    sec("AutoLoad");
    num("Enabled", d.AutoLoadEnabled);
    key("FileName", folder + "/Setups/AutoLoad.KVs");
    num("AutoStart", d.AutoStart);
    num("AutoStartScreen", d.AutoStartScreen);
    sec("Database");
    num("StoringType", d.StoringType);
    sec("TCP/IP transfer");
    num("ServerPort", d.ServerPort);
    num("MaxConnections", d.MaxConnections);
    num("StartServer", d.StartServer);
    num("ClientPort", d.ClientPort);
    key("ClientHost", d.ClientHost);
    num("AllowFullControl", d.AllowFullControl);
    num("AutoConnect", d.AutoConnect);
    num("FullControl", d.FullControl);
    sec("Test output");
    key("Minimum voltage", FloatText(d.TestMinVoltage));
    key("Maximum voltage", FloatText(d.TestMaxVoltage));
    sec("Spectrum");
    num("M2iEnabled", d.M2iEnabled);
    return t;
}

} // namespace kv
