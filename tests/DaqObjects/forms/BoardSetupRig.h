#pragma once
// The main window as the hardware setup dialog sees it, over the real
// drivers and the stand-in card libraries, plus small file helpers.
#include <QApplication>
#include <QCoreApplication>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DaqObjects/BoardSetupRules.h"
#include "DaqObjects/DaqType.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/NIScopeDaq.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqObjects/SpectrumM2iCns.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "FormsApp.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/DynLib.h"
#include "simhw/nidaq32/SimNi.h"
#include "simhw/spcm_win32/SimSpcm.h"
#include "support/ReportCollector.h"
#include "support/Files.h"

namespace kvtest {

using namespace kv;
namespace fs = std::filesystem;

inline QApplication* App() { return FormsApp(); }

inline fs::path Scratch(const std::string& name)
{
    const fs::path d = fs::path(KV_SIMHW_DIR).parent_path() / "boardsetup_scratch" / std::to_string(::getpid());
    fs::create_directories(d);
    return d / name;
}

// section/key -> value, as Python's configparser reads the file.
inline std::map<std::string, std::string> IniKeys(const fs::path& p)
{
    const fs::path out = p.string() + ".keys";
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/platform/ini_check.py '" + p.string() + "' '" +
                            out.string() + "'";
    std::map<std::string, std::string> keys;
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "ini reader failed";
        return keys;
    }
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        keys[line.substr(0, a) + "/" + line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    fs::remove(out);
    return keys;
}

// The keys whose values differ between two readings (added ones too).
inline std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : after) {
        auto it = before.find(k);
        if (it == before.end() || it->second != v) keys.push_back(k);
    }
    for (const auto& [k, v] : before)
        if (!after.count(k)) keys.push_back(k + " (gone)");
    return keys;
}

// The live-data server's view of a program with no driver.
class ServerHost : public TLiveDataHost {
public:
    std::string VersionText() override { return "6.5.2 b02"; }
    bool TickRunning() override { return false; }
    TCommonDaq* Driver() override { return nullptr; }
    TGData* DataSet() override { return nullptr; }
    void FullControl(bool) override {}
};

// The main window as the dialog sees it: the driver selection over the real
// drivers, the settings file and the live-data link.
class MainHost : public TBoardSetupHost {
public:
    MainHost()
    {
        App();
        current = &data;
        trigPtr = &trigger;
        BindDataGlobals({&current, &trigPtr, nullptr, {}});
        data.Pool = &pool;
        ini = Scratch("Setup.ini").string();
        fs::remove(ini);
        link.SetServerPort(0);
    }
    ~MainHost() override
    {
        if (daq) daq->Clear();
        daq.reset();
        data.ClearChannels();
        BindDataGlobals({});
    }
    int32_t DaqType() override { return daqType; }
    void SetDaqType(int32_t t) override { daqType = t; }
    TCommonDaq* CurrentDaq() override { return daq.get(); }
    void FreeDriver()
    {
        if (daq) daq->Clear();
        daq.reset();
        data.Groups.Clear();
        data.ClearChannels();
    }
    // The driver selection for the type chosen.
    void ChangeDaq() { MakeDriver(daqType); }
    void ReplaceDriver(int32_t type, bool anyType) override
    {
        if (anyType && type == kDaqNetwork) MakeNetworkClient();
        else MakeDriver(type);
    }
    void MakeDriver(int32_t type)
    {
        ++changeDaq;
        FreeDriver();
        switch (type) {
        case 0: {
            auto d = std::make_unique<TScopeTestDaq>();
            d->DataSet = &data;
            d->ChannelCount = 0;
            d->GetDeviceType();
            daq = std::move(d);
            break;
        }
        case 2: {
            auto d = std::make_unique<TNiDaqAll>();
            // A board library that is not there fails the driver's creation.
            if (!d->LibraryLoaded()) return;
            d->BoardNumber = 1;
            d->InputMode = 2;
            d->DataSet = &data;
            d->GetDeviceType();
            daq = std::move(d);
            break;
        }
        case 6: {
            auto m = std::make_unique<TSpectrumM2iDaq>(ini);
            if (m->LibraryVersion > 0) {
                m->DataSet = &data;
                m->GetDeviceType();
                if (m->Found) {
                    daq = std::move(m);
                    break;
                }
            }
            m.reset();
            auto s = std::make_unique<TSpectrumDaq>(ini);
            s->DataSet = &data;
            s->GetDeviceType();
            daq = std::move(s);
            break;
        }
        default: break;
        }
    }
    TTcpIpDaq* MakeNetworkClient()
    {
        ++clients;
        FreeDriver();
        auto c = std::make_unique<TTcpIpDaq>(&link);
        c->GetDeviceType();
        TTcpIpDaq* raw = c.get();
        daq = std::move(c);
        return raw;
    }
    TLiveData* LiveData() override { return &link; }
    std::string SettingsFileName() override { return ini; }
    int32_t SimulatedChannelCount() override { return simCount; }
    void SetSimulatedChannelCount(int32_t n) override { simCount = n; }
    void SetBusOptions(bool v, bool r, bool a) override { bus = {v, r, a}; }
    void RebuildDriverDependents() override { ++rebuilds; }
    void ChangeMeasureMenu(int32_t tag) override { measureMenu = tag; }
    void ShowStoringInfo(const std::string& t) override { storingInfo = t; }
    void EnterEmptyMode() override { ++emptyMode; }

    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeData* current = nullptr;
    TTrigger trigger;
    TTrigger* trigPtr = nullptr;
    std::unique_ptr<TCommonDaq> daq;
    TLiveData link;
    std::string ini;
    int32_t daqType = 0;
    int32_t simCount = 8;
    int changeDaq = 0, clients = 0, rebuilds = 0, emptyMode = 0, measureMenu = -1;
    std::array<bool, 3> bus{};
    std::string storingInfo = "unset";
};

// Binds the control side of both card stand-ins (the files the drivers load).
struct Stands {
    Stands()
    {
        ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
        spcm.Load(kSpcmLibraryName);
        ni.Load("nidaq32.dll");
        spcmReset = spcm.ProcAs<SimSpcmResetFn>("simspcm_reset");
        addCard = spcm.ProcAs<SimSpcmAddCardFn>("simspcm_add_card");
        niReset = ni.ProcAs<SimNiResetFn>("SimNiReset");
        niDevice = ni.ProcAs<SimNiSetDeviceFn>("SimNiSetDevice");
        if (spcmReset) spcmReset();
        if (niReset) niReset();
    }
    ~Stands()
    {
        if (spcmReset) spcmReset();
        if (niReset) niReset();
    }
    bool Ok() const { return spcmReset && addCard && niReset && niDevice; }
    TDynLib spcm, ni;
    SimSpcmResetFn spcmReset = nullptr;
    SimSpcmAddCardFn addCard = nullptr;
    SimNiResetFn niReset = nullptr;
    SimNiSetDeviceFn niDevice = nullptr;
};

// A control of the dialog by its name (none: the test fails).
template <class T>
T* Control(const QWidget* form, const char* name)
{
    T* c = form->findChild<T*>(QString::fromLatin1(name));
    if (!c) ADD_FAILURE() << "no control " << name;
    return c;
}

inline void Write(const std::string& file, const std::string& text)
{
    std::ofstream f(file, std::ios::binary);
    f << text;
}

inline const char* kIni =
    "[General]\r\nDaqType=0\r\nNoOfTestChannels=1\r\nComPort=2\r\n"
    "[Spectrum]\r\nM2iEnabled=1\r\nTrig50Ohm=0\r\n"
    "[RS485]\r\nUseVyrp=1\r\nUseRmx=1\r\nUseAlgodue=0\r\n"
    "[TCP/IP transfer]\r\nClientHost=bench-pc\r\nStartServer=0\r\n"
    "[Demo features]\r\nTCP/IP transfer=1\r\n";

// Runs body on a worker thread while the main thread serves Synchronize.
template <class F>
void OffMainThread(F body)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        body();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.join();
}

} // namespace kvtest
