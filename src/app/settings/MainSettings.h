#pragma once
// The main program's settings in Setup.ini: every key the main window reads
// at start-up with its default, in the order it is read, and the checks
// that keep a bad value from reaching the objects it sets. The main window
// applies the values; this unit only reads and checks them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DaqObjects/DaqType.h"
#include "platform/DateTime.h"

namespace kv {

class TIniFile;

struct TExtEventSetting {
    bool Used = false;   // stored under "Event<n>Line"
    int32_t Line = 0;    // stored under "Event<n>Used"
};

// The highest [General] DefaultExport: the export page's last file type
// (the main window checks that the two agree).
constexpr int32_t kLastDefaultExport = 8;

struct TMainSettings {
    // [MemManager], read first by the window's creation.
    int32_t DBSize = 800000;
    int32_t IBSize = 50000;
    int32_t RBSize = 50000;
    bool UseMarlowinSetup = false;
    bool EnableAlgoDue = false;
    int32_t SamplingTypeIndex = 1;
    std::string DataDir;            // as stored; the window checks the folder
    int32_t DefaultExport = 0;
    int32_t NoOfTestChannels = 1;
    int32_t DaqType = kDaqSimulated;
    int32_t ComPort = 1;
    bool SettingsMenu = false;
    int32_t MemReloadSize = 0;
    bool UseVyrp = true;
    bool UseVYRP10VOut = false;
    bool UseAD10VforVYRP = false;
    bool UseRmx = true;
    bool UseAlgodue = false;
    int32_t RmxSleep = -1;
    bool ForgetRMX = true;
    int32_t UseRmxNames = 0;
    int32_t ComPriority = 4;
    std::array<TExtEventSetting, 8> ExtEvents{};
    bool TcpIpDemo = false;          // [Demo features] TCP/IP transfer
    bool ShowTest = false;
    bool Integration = false;
    TDateTime TextExportSince = 1900.0;
    bool TextExportUseSeconds = false;
    bool AutoLoadEnabled = false;
    std::string AutoLoadFileName;
    bool AutoStart = false;
    int32_t AutoStartScreen = 2;
    int32_t StoringType = 0;
    int32_t ServerPort = 3323;
    int32_t MaxConnections = 5;
    bool StartServer = false;
    int32_t ClientPort = 3323;
    std::string ClientHost = "localhost";
    bool AllowFullControl = true;
    bool AutoConnect = false;
    bool FullControl = false;
    double TestMinVoltage = 1.0;
    double TestMaxVoltage = 10.0;
    bool ShowDegF = false;
    bool HWTrig = true;
    int32_t AveDepth = 5;
    int32_t StopAfter = 30;
    float HoldOff = 100.0f;
    int32_t ModulesOffset = 0;
    std::string ManualReader = "c:\\program files\\adobe\\acrobat 5.0\\reader\\acrord32.exe";
    int32_t Priority = 32;
    bool M2iEnabled = true;
    // The remote-control server's port ([General] RemoteControlPort); the
    // command line's "/P" wins over it.
    int32_t RemoteControlPort = 199;
    // Seconds a remote-control connection may stay without a complete
    // frame before it is closed ([General] RemoteIdleTimeout).
    int32_t RemoteIdleTimeout = 300;
    // The hosts that may connect to remote control and to the live-data
    // server ([General] RemoteAllowedHosts: addresses and networks such as
    // "127.0.0.1, 192.168.1.0/24, ::1"; empty: every host).
    std::string RemoteAllowedHosts;

    // The test channel count NoOfTestChannels stands for (0..5: 4, 8, 16,
    // 32, 48, 64; any other: 8).
    int32_t TestChannelCount() const;
    bool AlgoDueOn() const { return UseAlgodue && EnableAlgoDue; }
};

// Bounds of the checked keys.
constexpr int32_t kMinDBSize = 400000;     // 200000 16-bit samples per channel ring
constexpr int32_t kMinInfoLength = 50000;  // the rings' summary lengths
constexpr int32_t kMaxAveDepth = 50;       // the general settings dialog's limit
// The pool must fit this many channels (the most a driver has) into half of
// the machine's memory: a channel's block at most half of its share, each
// summary array at most a quarter.
constexpr int64_t kPoolChannels = 64;
// The longest part of a key's value a report quotes.
constexpr size_t kMaxQuotedValue = 100;
constexpr double kMaxTestVoltage = 10.0;   // the card's analogue output range (V)
constexpr double kMaxHoldOffMs = 2147483647.0;

// Reads and checks the settings. A key whose value is not of its type or
// outside its range takes its default, and one text per such key is added
// to problems. Each key is read on its own: a bad one changes no other.
class TMainSettingsReader {
public:
    // programFolder: the defaults of DataDir and AutoLoad FileName lie
    // under it.
    TMainSettingsReader(const TIniFile& ini, std::string programFolder);

    // The machine's memory in bytes (the physical pages); tests set less.
    int64_t MachineMemory;

    // The four keys the window reads before everything else.
    void ReadEarly(TMainSettings& s);
    // The rest, in the order the window reads them; the [Spectrum] key too.
    void ReadIniFile(TMainSettings& s);

    std::vector<std::string> Problems;

private:
    int32_t Int(const char* section, const char* key, int32_t def, int64_t lo, int64_t hi);
    bool Bool(const char* section, const char* key, bool def);
    double Float(const char* section, const char* key, double def, double lo, double hi);
    std::string Str(const char* section, const char* key, const std::string& def);
    void Bad(const char* section, const char* key, const std::string& value, const std::string& def);
    // Bounds a pool size by the machine's memory, with a report.
    int32_t PoolSize(const char* key, int32_t v, int64_t unitBytes, int64_t share);
    const TIniFile& ini_;
    std::string folder_;
};

// What keeps a settings file's bytes from being read as settings ("" when
// nothing does): empty, UTF-16 or other text with zero bytes, or no section
// with a key in it. The program then runs on the defaults.
std::string SettingsFileProblem(const std::string& Bytes);

} // namespace kv
