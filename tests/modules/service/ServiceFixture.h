#pragma once
// The service forms against the simulated rack: a bus master on the rack, a
// rack model, a data set of eight channels and a driver with eight inputs,
// and the host the main window would hand the forms.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <thread>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/bus/BusFixture.h"
#include "modules/bus/RackModel.h"
#include "modules/records/DaqModules.h"
#include "modules/service/ModuleFormHost.h"
#include "support/TestSupport.h"

namespace kvtest {

inline QApplication& App() { return *kvtest::WidgetApp(); }

class EightInputDaq : public kv::TCommonDaq {
public:
    void GetDeviceType() override {}
    void GetMonitorData() override {}
    void Clear() override {}
    void Initiate() override {}
};

class ServiceFixture : public BusFixture {
protected:
    void SetUp() override
    {
        App();
        BusFixture::SetUp();
        // The forms' waits process window events, as the main window's do.
        onProcess = [this] {
            QCoreApplication::processEvents();
            if (onEvents)
                onEvents();
        };
        for (int i = 0; i < 8; ++i) {
            auto* ch = new kv::TChannelData();
            ch->GetModule()->ChannelNumber = i;
            data.Channels.Add(ch);
        }
        daq.ChannelCount = 8;
        host.Bus = &bus;
        host.Driver = [this] { return driverPresent ? &daq : nullptr; };
        host.DataSet = [this] { return &data; };
        host.SetDisplay = [this] { ++redraws; };
        host.Settings.UseVyrp = true;
        host.Settings.UseRmx = true;
        host.Settings.UseAlgodue = true;
        host.Settings.EnableAlgoDue = true;
    }
    // Runs the event loop until done() or ms have passed.
    bool RunUntil(const std::function<bool()>& done, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // The addresses of the status queries in the rack's log.
    std::vector<int> StatusAddresses() const
    {
        std::vector<int> a;
        for (const std::string& c : rack.Log())
            if (c.size() == 4 && c.compare(0, 2, "??") == 0)
                a.push_back(std::stoi(c.substr(2), nullptr, 16));
        return a;
    }

    RackModel model{rack};
    kv::TScopeData data;
    EightInputDaq daq;
    bool driverPresent = true;
    kv::TModuleFormHost host;
    std::function<void()> onEvents;
    int redraws = 0;
};

} // namespace kvtest
