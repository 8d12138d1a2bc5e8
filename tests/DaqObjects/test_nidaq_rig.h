#pragma once
// The NI-board driver over the stand-in library: the stand-in's control
// entry points, and a driver set up as the main window does it (data set
// with its pool, the trigger bound, the boards probed, channels chosen).
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DaqObjects/NIScopeDaq.h"
#include "DaqRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/DynLib.h"
#include "simhw/nidaq32/SimNi.h"

namespace kvtest {

// The stand-in's control side, bound from the same library file the driver
// loads, so both see one state.
struct NiSim {
    NiSim()
    {
        ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
        lib.Load("nidaq32.dll");
        Reset = lib.ProcAs<SimNiResetFn>("SimNiReset");
        SetDevice = lib.ProcAs<SimNiSetDeviceFn>("SimNiSetDevice");
        Fail = lib.ProcAs<SimNiFailFn>("SimNiFail");
        Advance = lib.ProcAs<SimNiAdvanceFn>("SimNiAdvance");
        SetStep = lib.ProcAs<SimNiSetStepFn>("SimNiSetStep");
        SetLine = lib.ProcAs<SimNiSetLineFn>("SimNiSetLine");
        Line = lib.ProcAs<SimNiLineFn>("SimNiLine");
        LogCount = lib.ProcAs<SimNiLogCountFn>("SimNiLogCount");
        LogGet = lib.ProcAs<SimNiLogGetFn>("SimNiLogGet");
        LogClear = lib.ProcAs<SimNiLogClearFn>("SimNiLogClear");
        if (Reset) Reset();
    }
    bool Ok() const { return lib.Loaded() && Reset && LogGet; }
    std::vector<SimNiCall> Log() const
    {
        std::vector<SimNiCall> v(static_cast<size_t>(LogCount()));
        for (size_t i = 0; i < v.size(); ++i) LogGet(int(i), &v[i]);
        return v;
    }
    // The calls as "Name(device,arg,...)" with the arguments that matter for
    // each entry point; only the entry points named in names (all when empty).
    std::vector<std::string> Calls(std::initializer_list<std::string> names = {}) const
    {
        static const std::map<std::string, int> args = {
            {"Init_DA_Brds", 0},  {"AI_Configure", 5},    {"DAQ_DB_Config", 1},  {"Select_Signal", 3},
            {"DAQ_Start", 5},     {"Lab_ISCAN_Start", 6}, {"SCAN_Setup", 1},     {"SCAN_Start", 5},
            {"DAQ_Check", 0},     {"Lab_ISCAN_Check", 0}, {"DAQ_Clear", 0},      {"GPCTR_Control", 2},
            {"AO_VWrite", 1},     {"DIG_Line_Config", 3}, {"DIG_In_Line", 2},    {"DIG_Out_Line", 3},
        };
        std::vector<std::string> out;
        for (const SimNiCall& c : Log()) {
            const std::string name = c.Name;
            if (names.size() && std::find(names.begin(), names.end(), name) == names.end()) continue;
            std::string s = name + "(" + std::to_string(c.Device);
            auto it = args.find(name);
            for (int i = 0; it != args.end() && i < it->second; ++i) s += "," + std::to_string(c.Args[i]);
            out.push_back(s + ")");
        }
        return out;
    }

    kv::TDynLib lib;
    SimNiResetFn Reset = nullptr;
    SimNiSetDeviceFn SetDevice = nullptr;
    SimNiFailFn Fail = nullptr;
    SimNiAdvanceFn Advance = nullptr;
    SimNiSetStepFn SetStep = nullptr;
    SimNiSetLineFn SetLine = nullptr;
    SimNiLineFn Line = nullptr;
    SimNiLogCountFn LogCount = nullptr;
    SimNiLogGetFn LogGet = nullptr;
    SimNiLogClearFn LogClear = nullptr;
};

struct NiRig {
    // codes: the boards on device numbers 1, 2, ...
    explicit NiRig(std::vector<int16_t> codes, std::initializer_list<int> used = {0}, int16_t inputMode = 2)
        : pool(200000, 5000, 5000)
    {
        for (size_t i = 0; i < codes.size(); ++i) sim.SetDevice(int16_t(i + 1), codes[i]);
        current = &data;
        trigPtr = &trigger;
        kv::BindDataGlobals({&current, &trigPtr, nullptr, {}});
        data.Pool = &pool;
        daq = std::make_unique<kv::TNiDaqAll>();
        daq->OnShowMessage = [this](const std::string& t) { messages.push_back(t); };
        daq->BoardNumber = 1;
        daq->InputMode = inputMode;
        daq->DataSet = &data;
        daq->GetDeviceType();
        SetUsed(used);
    }
    ~NiRig()
    {
        daq.reset();
        kv::BindDataGlobals({});
    }
    void SetUsed(std::initializer_list<int> used)
    {
        pool.ResetBuffers();
        data.Channels.ReserveBuffers(pool);
        for (kv::TChannelData* c : data.Channels) c->Used = 0;
        for (int i : used) data.Channels[i]->Used = 1;
        data.UpdateUsedChannels(false);
    }
    // Live start with this block size and rate.
    void Start(int32_t block = 100, int32_t rate = 10000)
    {
        data.Mode = kv::dmLive;
        data.BlockSize = block;
        data.SampleRate = rate;
        daq->Initiate();
    }
    // One pass: the boards acquire, 100 ms go by, the tick asks for data.
    void Pass(std::initializer_list<std::pair<int16_t, int32_t>> samples)
    {
        for (auto [dev, n] : samples) sim.Advance(dev, n);
        clock.AddMs(100);
        daq->GetMonitorData();
    }
    kv::TNiDaqData& Board(int i) const { return *daq->Boards[size_t(i)]; }

    NiSim sim;
    ManualClock clock;
    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
    kv::TTrigger trigger;
    kv::TTrigger* trigPtr = nullptr;
    std::vector<std::string> messages;
    std::unique_ptr<kv::TNiDaqAll> daq;
};

} // namespace kvtest
