#pragma once
// The two bus threads: TShowTimer walks the channels and checks each one's
// amplifier module while the setup screen shows the channel list;
// TRS485Timer polls remote modules and power analysers round robin. Beside
// them TRmxPollTimer, the logic of the main window's 100 ms remote-module
// timer that polls on the main thread instead.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "DaqObjects/DriverSource.h"
#include "platform/Thread.h"

namespace kv {

class TCommonDaq;
class TGData;
class TRS232Module;
class TVoskModules;

// The bus switches of Setup.ini ([RS485] UseVyrp, UseRmx, UseAlgodue,
// RmxSleep; [General] EnableAlgoDue), as the main window read them.
struct TModuleBusSettings {
    bool UseVyrp = true;
    bool UseRmx = true;
    bool UseAlgodue = false;
    bool EnableAlgoDue = false;
    int32_t RmxSleep = -1;
    bool AlgoDueOn() const { return UseAlgodue && EnableAlgoDue; }
    bool AnyChecking() const { return UseVyrp || UseRmx || AlgoDueOn(); }
};

// What the module check thread takes from the main window.
struct TModuleCheckHost {
    TVoskModules* Bus = nullptr;
    // The current data set and driver, asked for at every channel (may be
    // none).
    std::function<TGData*()> DataSet;
    TDriverSource Driver;
    // The program-wide module lock, held around each channel's check. The
    // main thread takes it too while it reads or writes a channel's scale,
    // units and card gain, so it never sees them half-changed.
    std::mutex* ModuleLock = nullptr;
    TModuleBusSettings Settings;
};

class TShowTimer : public TThread {
public:
    using THandler = std::function<void(TShowTimer* sender, int32_t channelIndex)>;

    // Made with TThread::Create, suspended: the creator sets the handlers,
    // then resumes it.
    explicit TShowTimer(TModuleCheckHost host);

    // The pause after each channel: short while any module checking is on,
    // long while the walk only follows the current module.
    static int32_t ChannelPauseMs(const TModuleBusSettings& settings) { return settings.AnyChecking() ? 10 : 100; }

    int32_t ChannelIndex = 0;
    THandler OnAfterCheck;
    THandler OnBeforeCheck;

protected:
    void Execute() override;

private:
    void CheckChannel(TGData* data);
    TModuleCheckHost host_;
};

class TRS485Timer : public TThread {
public:
    // Made with TThread::Create, suspended.
    TRS485Timer(TVoskModules* bus, TModuleBusSettings settings);

    // [COM] Priority 2 ("below normal") .. 6 ("real time"); taken only while
    // the thread has not been started.
    void SetPollPriority(int32_t priority);

    // The polled devices, not owned; filled before the thread is started.
    std::vector<TRS232Module*> DeviceList;
    int32_t DeviceIndex = 0;

    // One round-robin step (what the thread repeats).
    void PollNext();

protected:
    void Execute() override;

private:
    TVoskModules* bus_;
    TModuleBusSettings settings_;
};

// The main window's remote-module timer: a remote module every tick, else an
// analyser every 16th tick.
class TRmxPollTimer {
public:
    explicit TRmxPollTimer(TVoskModules& bus) : bus_(bus) {}
    // Entering the remote-module screen.
    void Restart() { PollCounter = 0; }
    // One 100 ms tick (handler of RS232Timer).
    void Tick();

    int32_t PollCounter = 0;

private:
    TVoskModules& bus_;
};

} // namespace kv
