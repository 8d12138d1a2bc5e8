#pragma once
// TTerminal: the logic of the bus terminal. Free commands with their raw
// and decoded replies, and the operations of the three pages: amplifier
// modules ("Daq"), remote modules ("Rmx") and power analysers ("AlgoDue"),
// with the two live-data loops and their speed read-out.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modules/bus/AlgoDueModules.h"
#include "modules/bus/RmxModules.h"
#include "modules/records/DaqModules.h"
#include "modules/records/StringsTarget.h"
#include "modules/service/ModuleFormHost.h"

namespace kv {

class TTerminal {
public:
    enum TPage { pgDaq = 0, pgRmx = 1, pgAlgoDue = 2 };

    explicit TTerminal(TModuleFormHost host);

    void FormShow();
    void FormClose();
    void SendButtonClick();
    void GetConfigButtonClick();
    // The toggle buttons get their new state (down = pressed).
    // Reports and returns.
    void SetAddressButtonClick(bool down);
    void AddressSpinEditChange();
    // Reports and returns.
    void RmxCheckButtonClick();
    void RmxSetSpeedButtonClick();
    // Reports and returns.
    void RMXGetDataSpeedButtonClick(bool down);
    void Ch0CheckBoxClick(int tag, bool checked);
    // Reports and returns.
    void ReadADSNButtonClick();
    void SetADAddressButtonClick();
    void ReadADAddressButtonClick();
    // Reports and returns.
    void AlgoDueGetDataSpeedButtonClick(bool down);
    void VoltageCheckBoxClick(int tag, bool checked);

    // The controls' state, by the names of the form's controls.
    struct TControl {
        bool Enabled = true;
        bool Visible = true;
        bool Down = false;     // toggle buttons and check boxes
        std::string Text;
    };
    TControl& C(const std::string& name) { return controls_[name]; }
    const std::map<std::string, TControl>& Controls() const { return controls_; }
    TStringListTarget UncodedMemo;
    int Address = 0;          // AddressSpinEdit
    int SetAddress = 0;       // SetAddressSpinEdit
    int SetADAddress = 0;     // SetADAddressSpin
    TPage Page = pgDaq;
    std::function<void()> Changed;

    // The decoded memo's line for a "Get config" that no device answered.
    static std::string NoReplyText(int address, const char* device);

    bool RmxRunning() const { return rmxRunning_; }
    bool AlgoDueRunning() const { return algoRunning_; }
    TVoskModule& Module() { return module_; }
    TRmxModule& Rmx() { return rmx_; }
    TAlgoDueModule& AlgoDue() { return algoDue_; }

private:
    void DataRead();
    void DataReadFrame();
    // Reports and returns.
    void DetRmxData();
    // Reports and returns.
    void DetAlgoDueData();
    void SetLiveButtons(bool enabled, const char* except);
    std::string SpeedText(const std::string& caption, int errors) const;
    void Notify();
    void Process();

    TModuleFormHost host_;
    TVoskModule module_;
    TRmxModule rmx_;
    TAlgoDueModule algoDue_;
    std::map<std::string, TControl> controls_;
    bool rmxRunning_ = false;
    bool algoRunning_ = false;
    uint32_t replyCount_ = 0;
    std::chrono::steady_clock::time_point startTick_{};
};

} // namespace kv
