#pragma once
// The hardware setup dialog apart from its widgets: which hardware type is
// chosen and what its driver found, the few hardware options of the settings
// file, the module-bus switches, the live-data server and the network
// client's connection and speed test. The form shows View and hands the
// user's actions to the operations here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DaqObjects/DaqType.h"
#include "DaqObjects/HardwarePage.h"

namespace kv {

class TCommonDaq;
class TLiveClient;
class TLiveData;

// What the dialog takes from the main window.
class TBoardSetupHost {
public:
    virtual ~TBoardSetupHost() = default;
    // [General] DaqType as the main window holds it.
    virtual int32_t DaqType() = 0;
    virtual void SetDaqType(int32_t Type) = 0;
    // The current driver, none when there is none.
    virtual TCommonDaq* CurrentDaq() = 0;
    // Frees the driver and makes the one of Type as the driver selection
    // makes it (ChangeDaq), or with AnyType the driver of any type that has
    // one: the network client too, which the selection makes none for (its
    // host and port from the live-data link).
    virtual void ReplaceDriver(int32_t Type, bool AnyType) = 0;
    virtual TLiveData* LiveData() = 0;
    virtual std::string SettingsFileName() = 0;
    // The count of simulated channels (4, 8, 16, 32, 48 or 64).
    virtual int32_t SimulatedChannelCount() = 0;
    virtual void SetSimulatedChannelCount(int32_t Count) = 0;
    // The main window's copies of the module-bus switches.
    virtual void SetBusOptions(bool UseVyrp, bool UseRmx, bool UseAlgodue) = 0;
    // What depends on the driver object: the math setup frame takes the
    // current driver, the math list is emptied and the trend graph cleared.
    virtual void RebuildDriverDependents() = 0;
    virtual void ChangeMeasureMenu(int32_t Tag) = 0;
    // The text of the storing information panel.
    virtual void ShowStoringInfo(const std::string& Text) = 0;
    // The main mode becomes 0 (the General setup item's Tag).
    virtual void EnterEmptyMode() = 0;
};

// kB per second of a throughput test: replies / seconds x bytes / 1024, rounded.
int32_t TransferSpeed(int32_t Replies, int32_t LastLength, double ElapsedMs);
// Whether Daq is the driver kept for the hardware type (none for a type
// without a driver).
bool DriverOfType(const TCommonDaq* Daq, int32_t Type);

// Everything the form shows.
struct TBoardSetupView {
    int32_t LoweredType = -1;   // the type panel shown lowered
    bool WaitShown = false;
    // The types shown only with [Demo features] TCP/IP transfer (the
    // network client) and TcpIpServerPanel.
    bool NetworkTypesVisible = false;

    // One page per hardware type, in the order of the driver table (and of
    // the type panels); the one of ShownPage shows (-1: none).
    std::vector<THardwarePage> Pages;
    int32_t ShownPage = -1;

    // The connection controls (a page of Connection)
    std::string ServerEdit;
    std::string TCPStatus = "NOT connected";
    std::string ConnectCaption = "Connect";
    bool ServerEditEnabled = true;
    bool ServersButtonEnabled = true;
    bool TestEnabled = false;
    uint32_t TestTextColor = 0x00808080;   // 0x00BBGGRR
    bool FullControl = false;
    bool SpeedShown = false;
    std::string SpeedLabel;
    bool InfoShown = false;   // TcpIpCapLabel and TcpIpInfoLabel
    std::string TcpIpCapLabel;
    std::string TcpIpInfoLabel;

    // Top panel
    bool UseVyrp = true;
    bool UseRmx = true;
    bool UseAlgodue = false;
    bool AlgodueVisible = false;
    bool ServerLowered = false;
};

class TBoardSetup {
public:
    explicit TBoardSetup(TBoardSetupHost& Host);

    TBoardSetupView View;
    // The WaitPanel is shown or hidden: the form shows it at once (pending
    // window messages are processed).
    std::function<void()> OnWaitChanged;
    // The hourglass cursor on (true) or off.
    std::function<void(bool)> OnBusy;
    // Repaint now ("Connecting ...", "Measuring transfer speed ...").
    std::function<void()> OnRefresh;
    // The pause of the speed test (the main thread keeps serving the
    // threads that wait for it).
    int32_t SpeedTestMs = 5000;

    // The dialog's creation and the values it opens with.
    void FormCreate();
    void Load();
    void FormActivate();
    // A type panel (or its label) was clicked.
    void TypePanelClick(int32_t Tag);
    void ApplyDaqType();
    // The user changed a page's check box or choice (Index the item chosen).
    void CheckChanged(int32_t Page, const std::string& Item, bool Checked);
    void ChoiceChanged(int32_t Page, const std::string& Item, int32_t Index);
    void ConnectButtonClick();
    void UpdateConnectionState();
    void TestConnClick();
    void TcpIpServerPanelClick();
    bool SetLiveServer(bool Run);

    // OK: the settings written, the driver recreated (a network client of
    // the chosen type is kept with its connection), the dependents rebuilt.
    void Confirm();
    // Cancel: no setting is written; what depends on a driver object that
    // the dialog replaced is rebuilt.
    void Cancel();
    // Either way: the storing information shows the driver's card name.
    void Finish();

    TLiveData* Link() const;
    // The dialog made a new driver object.
    bool DriverReplaced() const { return replaced_; }

private:
    TLiveClient* Client() const;
    // The page of row Page afresh, with the values the user set kept and
    // what the current driver found when it is of the page's type.
    void RefreshPage(int32_t Page);
    void Busy(bool on);
    TBoardSetupHost& host_;
    bool replaced_ = false;
};

} // namespace kv
