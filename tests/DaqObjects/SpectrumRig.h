#pragma once
// The older-card driver over the stand-in library: the stand-in's control
// entry points, and a driver set up as the main window does it (data set
// with its pool, the trigger and the globals bound, the boards probed).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumScopeDaq.h"
#include "DaqRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/DynLib.h"
#include "simhw/spectrum/SimSpectrum.h"

namespace kvtest {

// The stand-in's control side, bound from the same library file the driver
// loads (so both see one state).
struct SpcSim {
    explicit SpcSim(const std::string& windowsName = "spectrum.dll")
    {
        ::setenv("KV_LIBRARY_PATH", KV_SIMHW_DIR, 1);
        lib.Load(windowsName);
        Reset = lib.ProcAs<SimSpcResetFn>("SimSpcReset");
        AddBoard = lib.ProcAs<SimSpcAddBoardFn>("SimSpcAddBoard");
        SetInitResult = lib.ProcAs<SimSpcSetInitResultFn>("SimSpcSetInitResult");
        FailRegister = lib.ProcAs<SimSpcFailRegisterFn>("SimSpcFailRegister");
        FailData = lib.ProcAs<SimSpcFailDataFn>("SimSpcFailData");
        SetTriggerMs = lib.ProcAs<SimSpcSetTriggerMsFn>("SimSpcSetTriggerMs");
        SetDataDelayMs = lib.ProcAs<SimSpcSetDataDelayMsFn>("SimSpcSetDataDelayMs");
        SetBoardTiming = lib.ProcAs<SimSpcSetBoardTimingFn>("SimSpcSetBoardTiming");
        LogCount = lib.ProcAs<SimSpcLogCountFn>("SimSpcLogCount");
        LogGet = lib.ProcAs<SimSpcLogGetFn>("SimSpcLogGet");
        LogClear = lib.ProcAs<SimSpcLogClearFn>("SimSpcLogClear");
        Register = lib.ProcAs<SimSpcRegisterFn>("SimSpcRegister");
        if (Reset) Reset();
    }
    bool Ok() const { return lib.Loaded() && Reset && Register; }
    std::vector<SimSpcLogEntry> Log() const
    {
        std::vector<SimSpcLogEntry> v(static_cast<size_t>(LogCount()));
        for (size_t i = 0; i < v.size(); ++i) LogGet(int(i), &v[i]);
        return v;
    }
    // The values written to a register of a board, in order.
    std::vector<int32_t> Writes(int16_t board, int32_t reg) const
    {
        std::vector<int32_t> v;
        for (const SimSpcLogEntry& e : Log())
            if (e.Kind == 'W' && e.Board == board && e.Reg == reg) v.push_back(e.Value);
        return v;
    }

    kv::TDynLib lib;
    SimSpcResetFn Reset = nullptr;
    SimSpcAddBoardFn AddBoard = nullptr;
    SimSpcSetInitResultFn SetInitResult = nullptr;
    SimSpcFailRegisterFn FailRegister = nullptr;
    SimSpcFailDataFn FailData = nullptr;
    SimSpcSetTriggerMsFn SetTriggerMs = nullptr;
    SimSpcSetDataDelayMsFn SetDataDelayMs = nullptr;
    SimSpcSetBoardTimingFn SetBoardTiming = nullptr;
    SimSpcLogCountFn LogCount = nullptr;
    SimSpcLogGetFn LogGet = nullptr;
    SimSpcLogClearFn LogClear = nullptr;
    SimSpcRegisterFn Register = nullptr;
};

inline SimSpcBoard MiBoard(int32_t type = 0x3122, int32_t features = 0)
{
    SimSpcBoard b;
    b.Type = type;
    b.Features = features;
    const int32_t n = (type >> 8) & 0xFF;   // the two digits after "MI."
    const int32_t tens = n >> 4, ones = n & 0xF;
    const int32_t num = tens * 10 + ones;
    b.Bits = num >= 20 && num <= 29 ? 8 : num >= 30 && num <= 39 ? 12 : num >= 40 && num <= 44 ? 14 : 16;
    return b;
}

inline SimSpcBoard PciBoard(int32_t type = 0x1600)
{
    SimSpcBoard b;
    b.Type = type;
    b.Bits = 8;
    b.MaxRate = 500000000;
    return b;
}

struct SpcRig {
    explicit SpcRig(const std::vector<SimSpcBoard>& boards, const std::string& ini = {},
                    int32_t poolBytes = 800000)
        : pool(poolBytes, 5000, 5000)
    {
        for (const SimSpcBoard& b : boards) sim.AddBoard(&b);
        iniPath = TempPath("kv_spc_setup") + ".ini";
        std::ofstream(iniPath) << "[Spectrum]\n" << ini;
        current = &data;
        trigPtr = &trigger;
        kv::BindDataGlobals({&current, &trigPtr, nullptr, {}});
        storePtr = nullptr;
        kv::BindDaqGlobals({&storePtr, &idle, nullptr});
        data.Pool = &pool;
        daq = std::make_unique<kv::TSpectrumDaq>(iniPath);
        daq->DataSet = &data;
        daq->GetDeviceType();
        Reserve();
    }
    ~SpcRig()
    {
        daq.reset();
        kv::BindDataGlobals({});
        kv::BindDaqGlobals({});
        std::error_code ec;
        std::filesystem::remove(iniPath, ec);
    }
    void Reserve()
    {
        pool.ResetBuffers();
        data.Channels.ReserveBuffers(pool);
    }
    void SetUsed(std::initializer_list<int> used)
    {
        Reserve();
        for (kv::TChannelData* c : data.Channels) c->Used = 0;
        for (int i : used) data.Channels[i]->Used = 1;
        data.UpdateUsedChannels(false);
    }
    kv::TSpectrumCard* Card(int i) const { return daq->SpecCard(i); }
    kv::TScopeChannelGroup* Group(int i) const { return static_cast<kv::TScopeChannelGroup*>(Card(i)->Group); }

    SpcSim sim;
    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
    kv::TTrigger trigger;
    kv::TTrigger* trigPtr = nullptr;
    kv::TStoreEngine* storePtr = nullptr;
    int32_t idle = 10000;
    std::string iniPath;
    std::unique_ptr<kv::TSpectrumDaq> daq;
};

} // namespace kvtest
