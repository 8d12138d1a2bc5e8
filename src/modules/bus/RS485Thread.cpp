#include "modules/bus/RS485Thread.h"

#include <algorithm>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/Clock.h"

namespace kv {

// ---- module check thread -------------------------------------------------------

TShowTimer::TShowTimer(TModuleCheckHost host) : host_(std::move(host)) {}

void TShowTimer::Execute()
{
    while (!Terminated()) {
        const bool any = host_.Settings.AnyChecking();
        const int32_t index = ChannelIndex;
        if (any && OnBeforeCheck)
            Synchronize([&] { OnBeforeCheck(this, index); });
        TGData* data = nullptr;
        {
            std::unique_lock<std::mutex> lock;
            if (host_.ModuleLock)
                lock = std::unique_lock<std::mutex>(*host_.ModuleLock);
            data = host_.DataSet ? host_.DataSet() : nullptr;
            CheckChannel(data);
        }
        if (OnAfterCheck)
            Synchronize([&] { OnAfterCheck(this, index); });
        if (!Sleep(ChannelPauseMs(host_.Settings)))
            break;
        data = host_.DataSet ? host_.DataSet() : nullptr;
        const int32_t n = data ? data->GetChannelCount() : 0;
        ChannelIndex = n > 0 ? (ChannelIndex + 1) % n : 0;
    }
}

void TShowTimer::CheckChannel(TGData* data)
{
    TVoskModules* bus = host_.Bus;
    if (!bus || !data || ChannelIndex < 0 || ChannelIndex >= data->GetChannelCount())
        return;
    TChannelData* channel = data->Channels[ChannelIndex];
    TVoskModule* module = channel ? channel->GetModule() : nullptr;
    bus->CurrentModule = module;
    if (!host_.Settings.UseVyrp || !module)
        return;
    const int16_t oldType = module->ModuleType;
    const float oldAmpl = module->ModuleAmpl();
    bus->ModuleCheck(ChannelIndex);
    if (module->ModuleType != oldType) {
        channel->SetdefaultDaqUnit(module->ModuleType);
        const float newAmpl = module->ModuleAmpl();
        // The displayed physical values keep their size.
        if (newAmpl != 0.0f)
            channel->Scale = static_cast<float>(static_cast<double>(channel->Scale) * oldAmpl / newAmpl);
        const double factor = bus->ModuleScaleFactor(ChannelIndex);
        TCommonDaq* driver = AskDriver(host_.Driver);
        if (factor != channel->CardGain && driver) {
            if (driver->OneRangeForAll) {
                const int32_t n = std::min(driver->ChannelCount, data->GetChannelCount());
                for (int32_t i = 0; i < n; ++i)
                    data->Channels[i]->CardGain = factor;
            } else {
                channel->CardGain = factor;
            }
            driver->Clear();
            driver->Initiate();
        }
    }
    if (module->ModuleType > 0 && module->RemoteMode == 0)
        bus->LockModule(module, true);
}

// ---- polling thread ------------------------------------------------------------------

TRS485Timer::TRS485Timer(TVoskModules* bus, TModuleBusSettings settings) : bus_(bus), settings_(settings) {}

void TRS485Timer::SetPollPriority(int32_t priority)
{
    if (Started())
        return;
    priority = std::clamp<int32_t>(priority, 0, 6);
    SetPriority(static_cast<TThreadPriority>(priority));
}

void TRS485Timer::PollNext()
{
    if (DeviceList.empty() || !bus_)
        return;
    if (DeviceIndex < 0 || DeviceIndex >= static_cast<int32_t>(DeviceList.size()))
        DeviceIndex = 0;
    TRS232Module* device = DeviceList[static_cast<size_t>(DeviceIndex)];
    if (device) {
        device->PollTick = GetTickCount();
        bool polled = false;
        if (device->Kind == 0) {
            if (auto* rmx = dynamic_cast<TRmxModule*>(device)) {
                bus_->CurrentRmx = rmx;
                bus_->RmxPoll();
                polled = true;
            }
        } else if (device->Kind == 1) {
            if (auto* analyser = dynamic_cast<TAlgoDueModule*>(device)) {
                bus_->TimeOut = 1000;
                bus_->CurrentAlgoDue = analyser;
                bus_->AlgoDueGetData();
                polled = true;
            }
        }
        if (polled && bus_->Answer.size() > 1) {
            const float last = static_cast<float>(GetTickCount() - device->PollTick);
            device->LastResponse = last;
            device->AveResponse = device->AveResponse == 0.0f ? last : 0.7f * device->AveResponse + 0.3f * last;
            if (last > device->MaxResponse)
                device->MaxResponse = last;
        } else {
            ++device->ErrorCount;
        }
    }
    DeviceIndex = DeviceIndex + 1 >= static_cast<int32_t>(DeviceList.size()) ? 0 : DeviceIndex + 1;
}

void TRS485Timer::Execute()
{
    while (!Terminated()) {
        if (DeviceList.empty()) {
            // Nothing to poll: wait instead of spinning.
            if (!Sleep(10))
                break;
            continue;
        }
        PollNext();
        if (settings_.RmxSleep >= 0 && !Sleep(settings_.RmxSleep))
            break;
    }
}

// ---- remote-module timer ----------------------------------------------------------

void TRmxPollTimer::Tick()
{
    Guarded("SetupFrame.RmxTimerTimer", [&] {
        if (bus_.CurrentRmx) {
            PollCounter = 0;
            bus_.RmxPoll();
        } else if (bus_.CurrentAlgoDue && PollCounter > 15) {
            bus_.AlgoDueGetData();
            PollCounter = 0;
        }
        ++PollCounter;
    });
}

} // namespace kv
