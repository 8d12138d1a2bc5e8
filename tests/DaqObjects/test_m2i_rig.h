#pragma once
// M2i cards in the stand-in library, set up as the main window sets up the
// driver: a data set with its buffer pool and the trigger, the settings
// file, the driver probed and the rings reserved.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqRig.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "platform/DynLib.h"
#include "simhw/spcm_win32/SimSpcm.h"

namespace kvtest {

// The control side of the stand-in, loaded from dir (the same library the
// driver then loads: KV_LIBRARY_PATH points there).
struct SimSpcm {
    explicit SimSpcm(const std::string& dir = KV_SIMHW_DIR)
    {
        ::setenv("KV_LIBRARY_PATH", dir.c_str(), 1);
        if (!lib.Load(kv::kSpcmLibraryName)) {
            ADD_FAILURE() << "stand-in not loaded: " << lib.Error();
            return;
        }
        reset = lib.ProcAs<SimSpcmResetFn>("simspcm_reset");
        addCard = lib.ProcAs<SimSpcmAddCardFn>("simspcm_add_card");
        setHub = lib.ProcAs<SimSpcmSetHubFn>("simspcm_set_hub");
        failOpen = lib.ProcAs<SimSpcmFailOpenFn>("simspcm_fail_open");
        fail = lib.ProcAs<SimSpcmFailFn>("simspcm_fail");
        setTiming = lib.ProcAs<SimSpcmSetTimingFn>("simspcm_set_timing");
        trigger = lib.ProcAs<SimSpcmTriggerFn>("simspcm_trigger");
        logCount = lib.ProcAs<SimSpcmLogCountFn>("simspcm_log_count");
        logGet = lib.ProcAs<SimSpcmLogGetFn>("simspcm_log_get");
        logClear = lib.ProcAs<SimSpcmLogClearFn>("simspcm_log_clear");
        reg = lib.ProcAs<SimSpcmRegFn>("simspcm_reg");
        openHandles = lib.ProcAs<SimSpcmOpenHandlesFn>("simspcm_open_handles");
        starts = lib.ProcAs<SimSpcmStartsFn>("simspcm_starts");
        reset();
    }
    ~SimSpcm()
    {
        if (reset) reset();
    }

    std::vector<SimSpcmLogEntry> Log() const
    {
        std::vector<SimSpcmLogEntry> v(static_cast<size_t>(logCount()));
        for (size_t i = 0; i < v.size(); ++i) logGet(int(i), &v[i]);
        return v;
    }
    // The register writes of one device, in order.
    std::vector<std::pair<int32_t, int64_t>> Writes(const std::string& device) const
    {
        std::vector<std::pair<int32_t, int64_t>> w;
        for (const SimSpcmLogEntry& e : Log())
            if (device == e.Device && (e.Kind == 'W' || e.Kind == 'L')) w.emplace_back(e.Reg, e.Value);
        return w;
    }
    int Count(const std::string& device, char kind) const
    {
        int n = 0;
        for (const SimSpcmLogEntry& e : Log()) n += device == e.Device && e.Kind == kind;
        return n;
    }

    kv::TDynLib lib;
    SimSpcmResetFn reset = nullptr;
    SimSpcmAddCardFn addCard = nullptr;
    SimSpcmSetHubFn setHub = nullptr;
    SimSpcmFailOpenFn failOpen = nullptr;
    SimSpcmFailFn fail = nullptr;
    SimSpcmSetTimingFn setTiming = nullptr;
    SimSpcmTriggerFn trigger = nullptr;
    SimSpcmLogCountFn logCount = nullptr;
    SimSpcmLogGetFn logGet = nullptr;
    SimSpcmLogClearFn logClear = nullptr;
    SimSpcmRegFn reg = nullptr;
    SimSpcmOpenHandlesFn openHandles = nullptr;
    SimSpcmStartsFn starts = nullptr;
};

struct M2iRig {
    explicit M2iRig(const std::string& dir = KV_SIMHW_DIR) : sim(dir), pool(800000, 5000, 5000)
    {
        current = &data;
        trigPtr = &trigger;
        kv::BindDataGlobals({&current, &trigPtr, nullptr, {}});
        data.Pool = &pool;
        ini = TempPath("kv_m2i_setup") + ".ini";
        std::filesystem::remove(ini);
    }
    ~M2iRig()
    {
        if (daq) daq->Clear();
        daq.reset();
        kv::BindDataGlobals({});
        kv::BindDaqGlobals({});
        std::filesystem::remove(ini);
    }
    void Settings(const std::string& lines)
    {
        std::ofstream f(ini);
        f << "[Spectrum]\n" << lines;
    }
    // The driver made and probed, the rings reserved, the channels switched on.
    void Make(std::initializer_list<int> used = {0})
    {
        daq = std::make_unique<kv::TSpectrumM2iDaq>(ini);
        daq->OnShowMessage = [this](const std::string& m) { messages.push_back(m); };
        daq->DataSet = &data;
        daq->GetDeviceType();
        SetUsed(used);
    }
    void SetUsed(std::initializer_list<int> used)
    {
        pool.ResetBuffers();
        data.Channels.ReserveBuffers(pool);
        for (kv::TChannelData* c : data.Channels) c->Used = 0;
        for (int i : used)
            if (i < data.Channels.Count()) data.Channels[i]->Used = 1;
        data.UpdateUsedChannels(false);
    }
    kv::TSpectrumM2iCard* Card(int k) const { return daq->M2iCard(k); }
    kv::TScopeChannelGroup* Group(int k) const { return static_cast<kv::TScopeChannelGroup*>(Card(k)->Group); }
    // Live view at rate with blocks of block samples.
    void StartLive(int32_t rate, int32_t block)
    {
        data.Mode = kv::dmLive;
        data.SampleRate = rate;
        data.BlockSize = block;
        daq->Initiate();
    }

    SimSpcm sim;
    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
    kv::TTrigger trigger;
    kv::TTrigger* trigPtr = nullptr;
    std::string ini;
    std::unique_ptr<kv::TSpectrumM2iDaq> daq;
    std::vector<std::string> messages;
};

// The value of a register in a list of writes: the last one, or INT64_MIN.
inline int64_t LastWrite(const std::vector<std::pair<int32_t, int64_t>>& w, int32_t reg)
{
    int64_t v = INT64_MIN;
    for (const auto& [r, x] : w)
        if (r == reg) v = x;
    return v;
}

} // namespace kvtest
