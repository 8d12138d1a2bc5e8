#pragma once
// TScanChannels: the logic of the scan form. It walks the bus addresses and
// asks each for an amplifier module, a remote module and a power analyser
// (as far as the switches allow), one memo line per device that answers.
#include <functional>
#include <string>
#include <vector>

#include "modules/bus/AlgoDueModules.h"
#include "modules/bus/RmxModules.h"
#include "modules/records/DaqModules.h"
#include "modules/service/ModuleFormHost.h"

namespace kv {

class TScanChannels {
public:
    explicit TScanChannels(TModuleFormHost host);

    void FormShow();
    void FormHide();
    void StartTimerTimer();
    // Reports and returns.
    void StopButtonClick();
    void ExitButtonClick();

    // What the view shows.
    std::string GroupCaption = " Scan channels ";
    std::string StopCaption;
    std::vector<std::string> Memo;
    uint8_t StopFlag = 0;
    bool StartTimerEnabled = false;
    bool Closed = false;
    // The last address asked (the bus's top address; tests ask fewer).
    int LastAddress = 254;
    // Called whenever the view's texts changed.
    std::function<void()> Changed;
    bool Scanning() const { return running_; }

private:
    // Reports and returns.
    void Scan();
    void Notify();
    void Process();

    TModuleFormHost host_;
    TVoskModule module_;
    TRmxModule rmx_;
    TAlgoDueModule algoDue_;
    bool running_ = false;
    bool restart_ = false;
};

} // namespace kv
