#include "DaqObjects/BoardSetupRules.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/NIDAQCNS.h"
#include "DaqObjects/NIScopeDaq.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "Objects/StringUnit.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

namespace kv {

namespace {

constexpr const char* kTcp = "TCP/IP transfer";

std::string Msg(const char* key) { return MsgStrings().GetMsg(key); }

// "Not found", and why when the card library did not load.
std::string NotFoundText(const TCommonDaq* d)
{
    return d && !d->LibraryError.empty() ? "Not found (" + d->LibraryError + ")" : "Not found";
}

} // namespace

std::string SpectrumRateText(int32_t MaxRate)
{
    if (MaxRate >= 1000000) return IntToStr(MaxRate / 1000000) + " Ms/s";
    return IntToStr(MaxRate / 1000) + " ks/s";
}

std::string SpectrumMemoryText(int64_t Bytes)
{
    return IntToStr(Round((long double)Bytes / 1024.0L / 1024.0L)) + " MB";
}

int32_t TransferSpeed(int32_t Replies, int32_t LastLength, double ElapsedMs)
{
    const long double seconds = ElapsedMs / 1000.0L;
    if (seconds <= 0) return 0;
    return Round32((long double)Replies / seconds * LastLength / 1024.0L);
}

bool DriverOfType(const TCommonDaq* Daq, int32_t Type)
{
    const TDaqKind* kind = FindDaqKind(Type);
    return kind ? Daq && kind->Owns(Daq) : Daq == nullptr;
}

TBoardSetup::TBoardSetup(TBoardSetupHost& Host) : host_(Host) {}

TLiveData* TBoardSetup::Link() const
{
    return host_.LiveData();
}

TTcpIpDaq* TBoardSetup::Client() const
{
    return dynamic_cast<TTcpIpDaq*>(host_.CurrentDaq());
}

void TBoardSetup::Busy(bool on)
{
    if (OnBusy) OnBusy(on);
}

void TBoardSetup::FormCreate()
{
    const TIniFile ini(host_.SettingsFileName());
    View.NetworkTypesVisible = ini.ReadBool("Demo features", "TCP/IP transfer", false);
}

void TBoardSetup::Load()
{
    const TIniFile ini(host_.SettingsFileName());
    View.InfoShown = false;
    View.UseVyrp = ini.ReadBool("RS485", "UseVyrp", true);
    View.UseRmx = ini.ReadBool("RS485", "UseRmx", true);
    View.UseAlgodue = ini.ReadBool("RS485", "UseAlgodue", false);
    View.AlgodueVisible = ini.ReadBool("General", "EnableAlgoDue", false);
    TLiveData* link = host_.LiveData();
    View.ServerLowered = link && link->ServerActive();
    View.FullControl = link && link->FullControl;
    UpdateConnectionState();
    View.Trig50Ohm = ini.ReadBool("Spectrum", "Trig50Ohm", false);
    View.Channels50Ohm = ini.ReadBool("Spectrum", "Channels50Ohm", false);
    View.DiffInput = ini.ReadBool("Spectrum", "DiffInput", false);
    View.TrigOut = ini.ReadBool("Spectrum", "TrigOut", false);
}

void TBoardSetup::FormActivate()
{
    const auto it = std::find(kTestChannelCounts.begin(), kTestChannelCounts.end(), host_.SimulatedChannelCount());
    if (it != kTestChannelCounts.end()) View.TestChIndex = int32_t(it - kTestChannelCounts.begin());
    ApplyDaqType();
}

void TBoardSetup::TypePanelClick(int32_t Tag)
{
    host_.SetDaqType(Tag);
    ApplyDaqType();
}

void TBoardSetup::ApplyDaqType()
{
    View.WaitShown = View.NoHWShown = View.NIShown = View.TCPShown = View.SpectrumShown = false;
    const int32_t type = host_.DaqType();
    View.LoweredType = type;
    if (!DriverOfType(host_.CurrentDaq(), type)) {
        View.WaitShown = true;
        if (OnWaitChanged) OnWaitChanged();
        replaced_ = true;
        try {
            if (type == kDaqNetwork) host_.MakeNetworkClient();
            else host_.ChangeDaq();
        } catch (...) {
            View.WaitShown = false;
            if (OnWaitChanged) OnWaitChanged();
            throw;
        }
        View.WaitShown = false;
        if (OnWaitChanged) OnWaitChanged();
    }
    switch (type) {
    case kDaqSimulated: View.NoHWShown = true; break;
    case kDaqNational:
        FillNI();
        View.NIShown = true;
        break;
    case kDaqSpectrum:
        FillSpectrum();
        View.SpectrumShown = true;
        break;
    case kDaqNetwork:
        UpdateConnectionState();
        View.TCPShown = true;
        break;
    default: break;
    }
}

void TBoardSetup::FillNI()
{
    auto* ni = dynamic_cast<TNiDaqAll*>(host_.CurrentDaq());
    if (!ni || !ni->Found || ni->BoardCount == 0) {
        View.NiCardLabel = NotFoundText(ni);
        View.DeviceInfoShown = false;
        return;
    }
    const TNiBoardInfo& t = NiBoardInfo(ni->DeviceCode);
    const std::string unknown = Msg("Unknown");
    View.NiCardLabel = ni->BoardCount > 1 ? t.Name + " (" + IntToStr(ni->BoardCount) + " cards)"
                                          : t.Name + " Type: " + IntToStr(ni->DeviceCode);
    View.NICardsCountLabel = IntToStr(ni->BoardCount);
    if (t.AIChannels == -1) {
        View.AIChLabel = unknown;
    } else {
        static const char* const kModes[3] = {" DIFF", " RSE", " NRSE"};
        const int32_t n = ni->InputMode == 0 ? t.AIChannels / 2 : t.AIChannels;
        View.AIChLabel = IntToStr(n) + (ni->InputMode >= 0 && ni->InputMode <= 2 ? kModes[ni->InputMode] : "");
    }
    View.MaxRateLabel = t.MaxRate > 0 ? IntToStr(Round((long double)t.MaxRate * 1000)) + " s/s" : unknown;
    View.AIResLabel = t.AIBits > 0 ? IntToStr(t.AIBits) + " " + Msg("Bits") : unknown;
    View.AOChLabel = t.AOChannels == -1 ? unknown : IntToStr(t.AOChannels);
    View.AOResLabel = t.AOBits > 0 ? IntToStr(t.AOBits) + " bits" : "-";
    View.DeviceInfoShown = true;
}

void TBoardSetup::FillSpectrum()
{
    View.SpectrumGrid.assign(1, {" ID", " Name", " Sample rate", " AI channels", " AI resolution", " Memory size"});
    View.SpectrumTypeLabel = "Not found";
    TCommonDaq* d = host_.CurrentDaq();
    if (!DriverOfType(d, kDaqSpectrum)) return;
    // The M2i cards show their serial numbers, the older ones their index.
    auto* m2i = dynamic_cast<TSpectrumM2iDaq*>(d);
    if (!d->Found) {
        View.SpectrumTypeLabel = NotFoundText(d);
        return;
    }
    for (int i = 0; i < std::min<int>(d->CardCount, TCommonDaq::MaxCards); ++i) {
        TCommonCard* c = d->Cards[size_t(i)].get();
        if (!c) continue;
        const std::string id = m2i ? IntToStr(m2i->M2iCard(i)->SerialNumber) : IntToStr(i);
        View.SpectrumGrid.push_back({id, c->CardName, SpectrumRateText(c->MaxCardRate), IntToStr(c->ChannelsOnCard),
                                     IntToStr(c->Bits), SpectrumMemoryText(c->MemorySize)});
    }
    View.SpectrumTypeLabel = "Found";
}

void TBoardSetup::TestChNoComboBoxChange(int32_t Index)
{
    if (Index < 0 || Index >= int32_t(kTestChannelCounts.size())) return;
    View.TestChIndex = Index;
    const int32_t n = kTestChannelCounts[size_t(Index)];
    host_.SetSimulatedChannelCount(n);
    if (TCommonDaq* d = host_.CurrentDaq(); DriverOfType(d, kDaqSimulated)) d->ChannelCount = n;
}

void TBoardSetup::UpdateConnectionState()
{
    TTcpIpDaq* c = Client();
    if (!c) return;
    View.ServerEdit = c->Host;
    if (c->ClientConnected()) {
        View.TCPStatus = "Connected to " + c->Host;
        View.ConnectCaption = "Disconnect";
        View.TestEnabled = true;
        View.TestTextColor = 0x00800000;   // navy
        View.ServerEditEnabled = false;
        View.ServersButtonEnabled = false;
    } else {
        View.TCPStatus = "NOT connected";
        View.ConnectCaption = "Connect";
        View.TestEnabled = false;
        View.TestTextColor = 0x00808080;   // grey
        View.SpeedShown = false;
        View.InfoShown = false;
        View.ServerEditEnabled = true;
        View.ServersButtonEnabled = true;
    }
}

void TBoardSetup::ConnectButtonClick()
{
    TTcpIpDaq* c = Client();
    if (!c) return;
    if (c->ClientConnected()) {
        c->ClientDisconnect();
        UpdateConnectionState();
        View.InfoShown = false;
        return;
    }
    TLiveData* link = host_.LiveData();
    c->Host = View.ServerEdit;
    if (link) {
        link->SetClientHost(View.ServerEdit);
        c->Port = link->ClientPort;
    }
    Busy(true);
    View.TCPStatus = "Connecting ...";
    if (OnRefresh) OnRefresh();
    std::string version, card;
    int32_t channels = 0;
    bool running = false;
    try {
        c->ClientSocket.ClearCloseRequest();
        c->ClientConnect();
        c->ClientGetServerInfo(version, card, channels, running);
    } catch (...) {
        Busy(false);
        UpdateConnectionState();
        throw;
    }
    Busy(false);
    View.TcpIpCapLabel = "Version:\r\nCard name:\r\nAcq. running:\r\nMax channels:";
    View.TcpIpInfoLabel = Format("%s\r\n%s\r\n%s\r\n%d", {version, card, std::string(running ? "Yes" : "No"), channels});
    if (link) link->ReportedChannelCount = std::min(channels, 64);
    View.InfoShown = true;
    UpdateConnectionState();
    View.TestTextColor = 0;   // black
}

void TBoardSetup::TestConnClick()
{
    TLiveData* link = host_.LiveData();
    if (!link) return;
    View.SpeedShown = true;
    View.SpeedLabel = "Measuring transfer speed ...";
    if (OnRefresh) OnRefresh();
    Busy(true);
    const auto start = std::chrono::steady_clock::now();
    link->StartClientThread();
    // The pause keeps serving the threads that wait for the main thread
    // (a server of this program answers its own client).
    const auto end = start + std::chrono::milliseconds(SpeedTestMs);
    while (std::chrono::steady_clock::now() < end) {
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    link->StopClientThread();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Busy(false);
    View.SpeedLabel =
        Format("Transfer speed: %d kB/sec", {TransferSpeed(link->TestReplies, link->TestLastLength, ms)});
}

bool TBoardSetup::SetLiveServer(bool Run)
{
    TLiveData* link = host_.LiveData();
    if (!link) return false;
    Busy(true);
    try {
        if (Run) link->StartServer();
        else link->StopServer();
    } catch (...) {
        Busy(false);
        throw;
    }
    Busy(false);
    return Run;
}

void TBoardSetup::TcpIpServerPanelClick()
{
    TLiveData* link = host_.LiveData();
    if (!link) return;
    bool state = false;
    try {
        state = SetLiveServer(!View.ServerLowered);
    } catch (...) {
        View.ServerLowered = link->ServerActive();
        throw;
    }
    View.ServerLowered = state;
    TIniFile ini(host_.SettingsFileName());
    ini.WriteBool(kTcp, "StartServer", state);
    link->StartServerFlag = state;
}

void TBoardSetup::Confirm()
{
    TLiveData* link = host_.LiveData();
    if (link) link->FullControl = View.FullControl;
    TIniFile ini(host_.SettingsFileName());
    ini.WriteInteger("General", "DaqType", host_.DaqType());
    ini.WriteInteger("General", "NoOfTestChannels", View.TestChIndex);
    ini.WriteBool("Spectrum", "Trig50Ohm", View.Trig50Ohm);
    ini.WriteBool("Spectrum", "Channels50Ohm", View.Channels50Ohm);
    ini.WriteBool("Spectrum", "DiffInput", View.DiffInput);
    ini.WriteBool("Spectrum", "TrigOut", View.TrigOut);
    ini.WriteBool("RS485", "UseVyrp", View.UseVyrp);
    ini.WriteBool("RS485", "UseRmx", View.UseRmx);
    ini.WriteBool("RS485", "UseAlgodue", View.UseAlgodue);
    host_.SetBusOptions(View.UseVyrp, View.UseRmx, View.UseAlgodue);
    ini.WriteString(kTcp, "ClientHost", View.ServerEdit);
    ini.WriteBool(kTcp, "FullControl", View.FullControl);
    // A network client of the chosen type keeps the connection made here;
    // every other driver is made afresh with the settings just written.
    if (!(host_.DaqType() == kDaqNetwork && Client())) host_.ChangeDaq();
    TTcpIpDaq* c = Client();
    ini.WriteBool(kTcp, "AutoConnect", c && c->DeviceCode == TTcpIpDaq::NetworkClientCode && c->ClientConnected());
    host_.RebuildDriverDependents();
    host_.ChangeMeasureMenu(0);
}

void TBoardSetup::Cancel()
{
    if (replaced_) host_.RebuildDriverDependents();
}

std::string TBoardSetup::NoHardwareText(int32_t Type, const TCommonDaq* Daq)
{
    const bool ni = Type == kDaqNational;
    const std::string kind = ni ? "National Instruments" : "Spectrum";
    std::string why;
    if (Daq && !Daq->LibraryError.empty()) why = Daq->LibraryError;
    else if (Daq) why = ni ? "the driver found no board" : "the driver found no card";
    else why = "its board library could not be loaded";
    return "No " + kind + (ni ? " board" : " card") + " was found: " + why +
           ".\n\nKestrovan runs with the simulated card (test signals) instead. Choose " + kind +
           " again in System > Hardware setup once the " + (ni ? "board" : "card") + " is installed.";
}

bool TBoardSetup::FallBackWithoutHardware()
{
    const int32_t type = host_.DaqType();
    if (type != kDaqNational && type != kDaqSpectrum) return false;
    TCommonDaq* d = host_.CurrentDaq();
    if (d && d->Found) return false;
    const std::string text = NoHardwareText(type, d);
    host_.SetDaqType(kDaqSimulated);
    host_.ChangeDaq();
    replaced_ = true;
    host_.RebuildDriverDependents();
    host_.ChangeMeasureMenu(0);
    host_.ShowMessage(text);
    return true;
}

void TBoardSetup::Finish()
{
    std::string name;
    if (TCommonDaq* d = host_.CurrentDaq()) d->GetCardName(name);
    host_.ShowStoringInfo(name + "  ");
}

} // namespace kv
