/*
 * Keeps the state of a hardware setup dialog in View, with no widgets: the operations read the
 * host, the settings file or the live-data link and put the outcome there. Load and FormActivate
 * give the opening values. A click on a type runs through ApplyDaqType, which replaces a driver
 * that does not fit and then rebuilds that type's page. Connecting, testing and switching the
 * server act at once, while check boxes and bus switches wait in View until Confirm writes them.
 * ReplaceDriver frees the old driver, so a pointer from CurrentDaq must be fetched again after it.
 */
#include "DaqObjects/BoardSetupRules.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/TcpIpDaq.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

namespace kv {

namespace {

constexpr const char* kTcp = "TCP/IP transfer";

} // namespace

// Takes every reply to be as long as the last one: 500 replies of 2048 bytes in 5000 ms are 100
// replies a second, so 200 kB per second. The whole product is worked out in long double, so large
// counts do not overflow an integer.
int32_t TransferSpeed(int32_t Replies, int32_t LastLength, double ElapsedMs)
{
    const long double seconds = ElapsedMs / 1000.0L;
    if (seconds <= 0) return 0;
    return Round32((long double)Replies / seconds * LastLength / 1024.0L);
}

// A type without a table row matches only when there is no driver at all, so a driver left from
// another type counts as wrong and ApplyDaqType replaces it.
bool DriverOfType(const TCommonDaq* Daq, int32_t Type)
{
    const TDaqKind* kind = FindDaqKind(Type);
    return kind ? Daq && kind->Owns(Daq) : Daq == nullptr;
}

TBoardSetup::TBoardSetup(TBoardSetupHost& Host) : host_(Host)
{
    // Page k belongs to row k of DaqKinds. ApplyDaqType, RefreshPage and ChoiceChanged use one
    // index for both, so the order must not change afterwards.
    for (const TDaqKind& k : DaqKinds()) View.Pages.push_back(k.Page());
}

TLiveData* TBoardSetup::Link() const
{
    return host_.LiveData();
}

// Null without a driver, and also when the driver has no client to give, so callers test the
// result before using it.
TLiveClient* TBoardSetup::Client() const
{
    TCommonDaq* d = host_.CurrentDaq();
    return d ? d->LiveClient() : nullptr;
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
    // The value the item already holds is the default, so a key absent from the file changes
    // nothing. Choices are not read here.
    for (THardwarePage& p : View.Pages)
        for (THardwareItem& i : p.Items)
            if (i.Kind == THardwareItemKind::Check) i.Checked = ini.ReadBool(i.Section, i.Key, i.Checked);
}

void TBoardSetup::FormActivate()
{
    // Another count leaves the choice as it is.
    const int32_t count = host_.SimulatedChannelCount();
    for (THardwarePage& p : View.Pages)
        for (THardwareItem& i : p.Items) {
            if (!i.SimulatedChannels) continue;
            // The list position becomes the index: with the values 4, 8 and 16, a count of 16
            // gives Index 2.
            const auto it = std::find(i.Values.begin(), i.Values.end(), count);
            if (it != i.Values.end()) i.Index = int32_t(it - i.Values.begin());
        }
    ApplyDaqType();
}

void TBoardSetup::TypePanelClick(int32_t Tag)
{
    // The host must hold the new type first, because ApplyDaqType reads it back from there.
    host_.SetDaqType(Tag);
    ApplyDaqType();
}

void TBoardSetup::ApplyDaqType()
{
    View.WaitShown = false;
    // Stays -1 for a type that has no row in the table, so no page shows.
    View.ShownPage = -1;
    const int32_t type = host_.DaqType();
    View.LoweredType = type;
    if (!DriverOfType(host_.CurrentDaq(), type)) {
        View.WaitShown = true;
        if (OnWaitChanged) OnWaitChanged();
        // Set before the call: if ReplaceDriver throws after freeing the old driver, Cancel still
        // rebuilds what depended on it.
        replaced_ = true;
        try {
            host_.ReplaceDriver(type, true);
        } catch (...) {
            View.WaitShown = false;
            if (OnWaitChanged) OnWaitChanged();
            throw;
        }
        View.WaitShown = false;
        if (OnWaitChanged) OnWaitChanged();
    }
    const std::span<const TDaqKind> kinds = DaqKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (kinds[k].Type != type) continue;
        RefreshPage(int32_t(k));
        // Tested after RefreshPage, which puts a new page object in this place.
        if (View.Pages[k].Connection) UpdateConnectionState();
        View.ShownPage = int32_t(k);
    }
}

// Builds the page in three layers: the table's defaults, then the values held in the old page,
// then what the driver fills in, which therefore has the last word.
void TBoardSetup::RefreshPage(int32_t Page)
{
    const TDaqKind& kind = DaqKinds()[size_t(Page)];
    THardwarePage fresh = kind.Page();
    const THardwarePage& old = View.Pages[size_t(Page)];
    // Items are matched by name. Those without a name cannot be told apart and keep their fresh
    // values.
    for (THardwareItem& i : fresh.Items)
        if (const THardwareItem* was = old.Item(i.Name); was && !i.Name.empty()) {
            i.Checked = was->Checked;
            i.Index = was->Index;
        }
    // The current driver can still be of another type, or absent, and must not fill a page that is
    // not its own.
    if (TCommonDaq* d = host_.CurrentDaq(); d && kind.Owns(d)) d->FillHardwarePage(fresh);
    View.Pages[size_t(Page)] = std::move(fresh);
}

void TBoardSetup::CheckChanged(int32_t Page, const std::string& Item, bool Checked)
{
    if (Page < 0 || Page >= int32_t(View.Pages.size())) return;
    if (THardwareItem* i = View.Pages[size_t(Page)].Item(Item)) i->Checked = Checked;
}

void TBoardSetup::ChoiceChanged(int32_t Page, const std::string& Item, int32_t Index)
{
    if (Page < 0 || Page >= int32_t(View.Pages.size())) return;
    THardwareItem* i = View.Pages[size_t(Page)].Item(Item);
    if (!i || Index < 0 || Index >= int32_t(i->Values.size())) return;
    i->Index = Index;
    // An ordinary choice only waits in View for Confirm. A simulated channel count goes on to the
    // host and the driver at once.
    if (!i->SimulatedChannels) return;
    // The window keeps the count; the type's current driver takes it as its
    // channel count.
    const int32_t n = i->Values[size_t(Index)];
    host_.SetSimulatedChannelCount(n);
    const TDaqKind& kind = DaqKinds()[size_t(Page)];
    if (TCommonDaq* d = host_.CurrentDaq(); d && kind.Owns(d)) d->ChannelCount = n;
}

// Copies the client's state into the controls. Without a client it leaves View as it was.
// ServerEdit is overwritten with the client's Host, so typed text has to reach the client before
// this runs.
void TBoardSetup::UpdateConnectionState()
{
    TLiveClient* c = Client();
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
    TLiveClient* c = Client();
    if (!c) return;
    // One button serves both ways: with a connection open it only disconnects.
    if (c->ClientConnected()) {
        c->ClientDisconnect();
        UpdateConnectionState();
        View.InfoShown = false;
        return;
    }
    TLiveData* link = host_.LiveData();
    // Stored before connecting, so that the typed name survives UpdateConnectionState even when
    // the attempt fails.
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
        // Inside the try as well, so a failure here also ends the hourglass and sets the controls
        // by what ClientConnected then reports.
        c->ClientGetServerInfo(version, card, channels, running);
    } catch (...) {
        Busy(false);
        UpdateConnectionState();
        throw;
    }
    Busy(false);
    View.TcpIpCapLabel = "Version:\r\nCard name:\r\nAcq. running:\r\nMax channels:";
    View.TcpIpInfoLabel = Format("%s\r\n%s\r\n%s\r\n%d", {version, card, std::string(running ? "Yes" : "No"), channels});
    // At most 64 channels are kept: a server reporting 100 is stored as 64, while the label above
    // shows the 100.
    if (link) link->ReportedChannelCount = std::min(channels, 64);
    View.InfoShown = true;
    UpdateConnectionState();
    // Must follow UpdateConnectionState, which sets navy for an open connection.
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
    // The time really passed is used, not SpeedTestMs, since serving other threads and stopping
    // the client can lengthen the run. The counters are read only after the stop.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Busy(false);
    View.SpeedLabel =
        Format("Transfer speed: %d kB/sec", {TransferSpeed(link->TestReplies, link->TestLastLength, ms)});
}

// Returns the state asked for once the call has succeeded, and false without a link. An exception
// passes on after the hourglass is off.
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
        // After a failure the panel shows what the server itself reports, and the rethrow keeps
        // the setting and StartServerFlag unchanged.
        View.ServerLowered = link->ServerActive();
        throw;
    }
    View.ServerLowered = state;
    TIniFile ini(host_.SettingsFileName());
    ini.WriteBool(kTcp, "StartServer", state);
    link->StartServerFlag = state;
}

// The order matters: settings go to the file first, then the driver is made from them, and the
// dependents are rebuilt last, when the driver object is final.
void TBoardSetup::Confirm()
{
    TLiveData* link = host_.LiveData();
    if (link) link->FullControl = View.FullControl;
    TIniFile ini(host_.SettingsFileName());
    ini.WriteInteger("General", "DaqType", host_.DaqType());
    // Every type's settings, whichever type is chosen.
    for (const THardwarePage& p : View.Pages)
        for (const THardwareItem& i : p.Items) {
            if (i.Kind == THardwareItemKind::Choice) ini.WriteInteger(i.Section, i.Key, i.Index);
            if (i.Kind == THardwareItemKind::Check) ini.WriteBool(i.Section, i.Key, i.Checked);
        }
    ini.WriteBool("RS485", "UseVyrp", View.UseVyrp);
    ini.WriteBool("RS485", "UseRmx", View.UseRmx);
    ini.WriteBool("RS485", "UseAlgodue", View.UseAlgodue);
    host_.SetBusOptions(View.UseVyrp, View.UseRmx, View.UseAlgodue);
    ini.WriteString(kTcp, "ClientHost", View.ServerEdit);
    ini.WriteBool(kTcp, "FullControl", View.FullControl);
    // Every driver is made afresh with the settings just written, but for
    // one of the chosen type that the driver selection does not make (the
    // network client, with the connection made here): the selection would
    // leave no driver in its place.
    const TDaqKind* kind = FindDaqKind(host_.DaqType());
    TCommonDaq* d = host_.CurrentDaq();
    if (!(kind && !kind->Selectable && d && kind->Owns(d))) host_.ReplaceDriver(host_.DaqType(), false);
    // The replacement may have freed the object d pointed to.
    d = host_.CurrentDaq();
    const TLiveClient* c = Client();
    // Testing c first also guards d: a client can only come from a current driver, so d is not
    // null when c is not.
    ini.WriteBool(kTcp, "AutoConnect", c && d->DeviceCode == TLiveClient::NetworkClientCode && c->ClientConnected());
    host_.RebuildDriverDependents();
    host_.ChangeMeasureMenu(0);
}

void TBoardSetup::Cancel()
{
    // Without a replacement the dependents still refer to a living driver and are left alone.
    if (replaced_) host_.RebuildDriverDependents();
}

void TBoardSetup::Finish()
{
    // Stays empty without a driver, and the panel then gets just the two spaces.
    std::string name;
    if (TCommonDaq* d = host_.CurrentDaq()) d->GetCardName(name);
    host_.ShowStoringInfo(name + "  ");
}

} // namespace kv
