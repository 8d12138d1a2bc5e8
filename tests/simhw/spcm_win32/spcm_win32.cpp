// Stand-in for the M2i card library: simulated cards and a star-hub behind
// the nine entry points the driver binds. Each card keeps its registers,
// runs through the phases of a record in real time once started (pre-trigger
// memory filled, trigger, post-trigger part complete), and hands out a known
// sample pattern (SimSpcmSample) in the frame layout of its channel mask.
// Tests steer it through the simspcm_* functions of SimSpcm.h. Built once
// whole and once without each export in turn (SIM_OMIT), for the binding's
// missing-export case.
#include "simhw/spcm_win32/SimSpcm.h"

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef SIM_OMIT
#define SIM_OMIT -1
#endif

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

struct Dev {
    std::string Name;
    bool IsHub = false;
    int32_t Number = -1;
    bool Present = false;
    bool FailOpen = false;
    int OpenCount = 0;
    SimSpcmCard Cfg;
    std::map<int32_t, int64_t> Regs;
    // run state
    bool Started = false;
    Clock::time_point T0;
    bool Forced = false;
    Clock::time_point ForcedAt;
    int Starts = 0;
    // transfer
    bool Defined = false;
    void* Buffer = nullptr;
    uint64_t Offset = 0;
    uint64_t Length = 0;
    // last error
    uint32_t ErrCode = 0;
    uint32_t ErrReg = 0;
    int32_t ErrVal = 0;
    std::string ErrText;
    // hub
    int32_t HubCount = 0;
    int32_t HubIndex[16] = {};
    int32_t HubDevice[16] = {};
    int32_t HubOrder[16] = {};

    int64_t Reg(int32_t r, int64_t def = 0) const
    {
        auto it = Regs.find(r);
        return it == Regs.end() ? def : it->second;
    }
};

struct Fault {
    std::string Device;
    int32_t Kind = 0;
    int32_t Reg = 0;
    int64_t Value = 0;
    uint32_t Code = 0;
    std::string Text;
    int32_t Times = 0;
};

std::mutex gLock;
Dev gCards[16];
Dev gHub;
std::vector<Fault> gFaults;
std::vector<SimSpcmLogEntry> gLog;
uint32_t gLastCode = 0;
std::string gLastText;

struct Init {
    Init()
    {
        for (int i = 0; i < 16; ++i) {
            gCards[i] = Dev{};
            gCards[i].Name = "/dev/spcm" + std::to_string(i);
            gCards[i].Number = i;
        }
        gHub = Dev{};
        gHub.Name = "synch0";
        gHub.IsHub = true;
        gFaults.clear();
        gLog.clear();
        gLastCode = 0;
        gLastText.clear();
    }
};

void resetAll() { Init(); }
Init gInit;

// A whole program run against the stand-in (no test to add cards) finds
// KV_SIMSPCM_CARDS cards of the default kind at /dev/spcm0 ...
struct EnvCards {
    EnvCards()
    {
        const char* n = std::getenv("KV_SIMSPCM_CARDS");
        const int count = n ? std::atoi(n) : 0;
        for (int i = 0; i < count && i < 16; ++i) {
            gCards[i].Present = true;
            gCards[i].Cfg = SimSpcmCard{};
            gCards[i].Cfg.SerialNo = 1000 + i;
        }
    }
} gEnvCards;

Dev* devOf(void* h)
{
    if (h == &gHub) return &gHub;
    for (Dev& d : gCards)
        if (h == &d) return &d;
    return nullptr;
}

Dev* devByName(const char* name)
{
    if (!name) return nullptr;
    if (gHub.Name == name) return &gHub;
    for (Dev& d : gCards)
        if (d.Name == name) return &d;
    return nullptr;
}

void log(const Dev& d, char kind, int32_t reg, int64_t value, int64_t extra = 0)
{
    SimSpcmLogEntry e;
    std::snprintf(e.Device, sizeof e.Device, "%s", d.Name.c_str());
    e.Kind = kind;
    e.Reg = reg;
    e.Value = value;
    e.Extra = extra;
    gLog.push_back(e);
}

uint32_t fail(Dev& d, uint32_t code, int32_t reg, int64_t value, const std::string& text)
{
    d.ErrCode = code;
    d.ErrReg = uint32_t(reg);
    d.ErrVal = int32_t(value);
    d.ErrText = text;
    gLastCode = code;
    gLastText = text;
    return code;
}

// An injected failure that matches this call, if any.
const Fault* injected(const Dev& d, int32_t kind, int32_t reg, int64_t value)
{
    for (Fault& f : gFaults) {
        if (f.Times == 0) continue;
        if (!f.Device.empty() && f.Device != d.Name) continue;
        if (f.Kind != kind || (kind != kSimSpcmTransfer && f.Reg != reg)) continue;
        if (f.Value != kSimSpcmAnyValue && f.Value != value) continue;
        if (f.Times > 0) --f.Times;
        return &f;
    }
    return nullptr;
}

int32_t cpm(const Dev& d) { return std::clamp(d.Cfg.ChannelsPerModule, 0, 8); }

// The card channels of one sample frame, in their order in the frame.
std::vector<int32_t> frameChannels(const Dev& d)
{
    const int64_t mask = d.Reg(11000, 1);
    std::vector<int32_t> mod[2];
    for (int m = 0; m < std::min(d.Cfg.Modules, 2); ++m)
        for (int c = 0; c < cpm(d); ++c)
            if (mask & (int64_t(1) << (m * cpm(d) + c))) mod[m].push_back(m * cpm(d) + c);
    std::vector<int32_t> out;
    if (!mod[0].empty() && !mod[1].empty()) {
        for (size_t i = 0; i < mod[0].size(); ++i) {
            out.push_back(mod[0][i]);
            out.push_back(mod[1][i]);
        }
    } else {
        out = mod[0].empty() ? mod[1] : mod[0];
    }
    return out;
}

bool validMask(const Dev& d, int64_t mask)
{
    if (mask <= 0 || mask >= (int64_t(1) << (std::min(d.Cfg.Modules, 2) * cpm(d)))) return false;
    int counts[2] = {0, 0};
    for (int m = 0; m < std::min(d.Cfg.Modules, 2); ++m)
        for (int c = 0; c < cpm(d); ++c)
            if (mask & (int64_t(1) << (m * cpm(d) + c))) ++counts[m];
    for (int n : counts)
        if (n != 0 && n != 1 && n != 2 && n != 4 && n != 8) return false;
    return counts[0] == 0 || counts[1] == 0 || counts[0] == counts[1];
}

// Milliseconds of the record's phases.
struct Phases {
    double preMs = 0, postMs = 0;
};
Phases phases(const Dev& d)
{
    const double rate = double(std::max<int64_t>(d.Reg(20000, 1), 1));
    const int64_t mem = d.Reg(10000), post = d.Reg(10100);
    return {double(mem - post) * 1000.0 / rate, double(post) * 1000.0 / rate};
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int32_t status(const Dev& d)
{
    if (d.IsHub || !d.Started) return 0;
    const Phases p = phases(d);
    const double el = msSince(d.T0);
    int32_t st = 0;
    if (el >= p.preMs) st |= 1;
    double trig = -1.0;
    if (d.Cfg.TriggerDelayMs >= 0) trig = p.preMs + d.Cfg.TriggerDelayMs;
    else if (d.Forced) trig = std::max(p.preMs, std::chrono::duration<double, std::milli>(d.ForcedAt - d.T0).count());
    if (trig >= 0.0 && el >= trig) {
        st |= 2;
        if (d.Cfg.StatusError) st |= 2048;
        if (el >= trig + p.postMs) st |= 4;
    }
    return st;
}

void start(Dev& d)
{
    d.Started = true;
    d.T0 = Clock::now();
    d.Forced = false;
    ++d.Starts;
}

uint32_t command(Dev& d, int32_t cmd)
{
    if (d.IsHub) {
        const int64_t mask = d.Reg(49200);
        auto each = [&](auto f) {
            for (int s = 0; s < d.HubCount && s < 16; ++s)
                if (mask & (int64_t(1) << s)) {
                    const int dev = d.HubDevice[s];
                    if (dev >= 0 && dev < 16 && gCards[dev].Present) f(gCards[dev]);
                }
        };
        if (cmd == 12) {
            ++d.Starts;
            each([](Dev& c) { start(c); });
        } else if (cmd == 64) {
            each([](Dev& c) { c.Started = false; });
        }
        return 0;
    }
    switch (cmd) {
    case 1:
        d.Started = false;
        d.Defined = false;
        return 0;
    case 12:
        if (d.Reg(10000) <= 0 || d.Reg(20000) <= 0)
            return fail(d, kSimSpcmErrSequence, 100, cmd, "card started without memory size or sample rate");
        start(d);
        return 0;
    case 64: d.Started = false; return 0;
    case 262144: d.Defined = false; return 0;
    default: return 0;
    }
}

uint32_t setParam(void* h, int32_t reg, int64_t value, char kind)
{
    std::lock_guard lock(gLock);
    Dev* d = devOf(h);
    if (!d || d->OpenCount <= 0) {
        gLastCode = kSimSpcmErrSequence;
        gLastText = "invalid handle";
        return gLastCode;
    }
    log(*d, kind, reg, value);
    if (const Fault* f = injected(*d, kSimSpcmSet, reg, value)) return fail(*d, f->Code, reg, value, f->Text);
    if (!d->IsHub) {
        if (reg == 20000 && (value < d->Cfg.MinRate || value > d->Cfg.MaxRate))
            return fail(*d, kSimSpcmErrValue, reg, value, "sample rate out of range");
        if (reg == 11000 && !validMask(*d, value))
            return fail(*d, kSimSpcmErrValue, reg, value, "channel enable mask not allowed");
        if (reg == 10000) {
            const int64_t frameBytes = int64_t(frameChannels(*d).size()) * d->Cfg.BytesPerSample;
            if (value <= 0 || value % 4 != 0) return fail(*d, kSimSpcmErrValue, reg, value, "memory size not allowed");
            if (value * frameBytes > d->Cfg.Memory)
                return fail(*d, kSimSpcmErrRange, reg, value, "memory size above the card's memory");
        }
        if (reg == 10100 && (value < 0 || value > d->Reg(10000)))
            return fail(*d, kSimSpcmErrValue, reg, value, "post-trigger size above the memory size");
    }
    if (reg == 20000 && !d->IsHub) value -= value % std::max(d->Cfg.RateStep, 1);
    if (reg == 100 && value == 196608) {
        // The transfer runs outside the lock, like a DMA that takes its time.
        if (!d->Defined) return fail(*d, kSimSpcmErrSequence, reg, value, "no transfer defined");
        if (!(status(*d) & 4)) return fail(*d, kSimSpcmErrSequence, reg, value, "no complete record to transfer");
        const std::vector<int32_t> chans = frameChannels(*d);
        const int64_t b = d->Cfg.BytesPerSample;
        const int64_t frameBytes = int64_t(chans.size()) * b;
        const int64_t first = int64_t(d->Offset) / frameBytes;
        const int64_t frames = int64_t(d->Length) / frameBytes;
        const int64_t trigAt = d->Reg(10000) - d->Reg(10100);
        auto* out = static_cast<uint8_t*>(d->Buffer);
        const int dev = d->Number;
        const int delay = d->Cfg.TransferDelayMs;
        d->Regs[reg] = value;
        gLock.unlock();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        for (int64_t p = 0; p < frames; ++p)
            for (size_t i = 0; i < chans.size(); ++i) {
                const int32_t v = SimSpcmSample(dev, chans[i], first + p - trigAt, int32_t(b));
                uint8_t* at = out + (p * int64_t(chans.size()) + int64_t(i)) * b;
                if (b == 1) {
                    at[0] = uint8_t(int8_t(v));
                } else {
                    at[0] = uint8_t(v & 0xFF);
                    at[1] = uint8_t((v >> 8) & 0xFF);
                }
            }
        gLock.lock();
        return 0;
    }
    d->Regs[reg] = value;
    if (reg == 100) return command(*d, int32_t(value));
    return 0;
}

uint32_t getParam(void* h, int32_t reg, int64_t* out)
{
    std::lock_guard lock(gLock);
    Dev* d = devOf(h);
    if (!d || d->OpenCount <= 0 || !out) {
        gLastCode = kSimSpcmErrSequence;
        gLastText = "invalid handle";
        return gLastCode;
    }
    if (const Fault* f = injected(*d, kSimSpcmGet, reg, kSimSpcmAnyValue)) return fail(*d, f->Code, reg, 0, f->Text);
    const SimSpcmCard& c = d->Cfg;
    // The star-hub's slot registers read the same on the hub and on a card.
    if (reg == 48990) return *out = gHub.HubCount, 0;
    if (reg >= 49000 && reg < 49016) return *out = reg - 49000 < gHub.HubCount ? gHub.HubIndex[reg - 49000] : -1, 0;
    if (reg >= 49100 && reg < 49116) return *out = reg - 49100 < gHub.HubCount ? gHub.HubOrder[reg - 49100] : -1, 0;
    if (d->IsHub) return *out = d->Reg(reg), 0;
    switch (reg) {
    case 110: *out = status(*d); return 0;
    case 1100: *out = c.Modules; return 0;
    case 1110: *out = c.ChannelsPerModule; return 0;
    case 1120: *out = c.BytesPerSample; return 0;
    case 1125: *out = c.Bits; return 0;
    case 1130: *out = c.MinRate; return 0;
    case 1140: *out = c.MaxRate; return 0;
    case 1175: *out = c.Demo; return 0;
    case 2000: *out = c.CardType; return 0;
    case 2001: *out = c.FunctionType; return 0;
    case 2030: *out = c.SerialNo; return 0;
    case 2110: *out = c.Memory; return 0;
    case 2120: *out = c.Features; return 0;
    case 2500: *out = c.LevelMax; return 0;
    case 3000: *out = c.RangeCount; return 0;
    case 3100: *out = c.OffsetPercent; return 0;
    case 3101: *out = c.InputCaps; return 0;
    case 44100: *out = c.MaxPulse; return 0;
    default: break;
    }
    if (reg >= 4100 && reg < 4108) return *out = c.RangesMv[reg - 4100], 0;
    *out = d->Reg(reg);
    return 0;
}

} // namespace

// ---- the library's entry points --------------------------------------------

#if SIM_OMIT != 0
SIM_EXPORT void* spcm_hOpen(const char* name)
{
    std::lock_guard lock(gLock);
    Dev* d = devByName(name);
    if (!d || !d->Present || d->FailOpen) return nullptr;
    ++d->OpenCount;
    log(*d, 'O', 0, 0);
    return d;
}
#endif

#if SIM_OMIT != 1
SIM_EXPORT void spcm_vClose(void* h)
{
    std::lock_guard lock(gLock);
    Dev* d = devOf(h);
    if (!d || d->OpenCount <= 0) return;
    --d->OpenCount;
    log(*d, 'C', 0, 0);
}
#endif

#if SIM_OMIT != 2
SIM_EXPORT uint32_t spcm_dwGetErrorInfo_i32(void* h, uint32_t* reg, int32_t* val, char* text)
{
    std::lock_guard lock(gLock);
    Dev* d = devOf(h);
    const uint32_t code = d ? d->ErrCode : gLastCode;
    const std::string& t = d ? d->ErrText : gLastText;
    if (reg) *reg = d ? d->ErrReg : 0;
    if (val) *val = d ? d->ErrVal : 0;
    if (text) {
        const size_t n = std::min<size_t>(t.size(), 255);
        std::memcpy(text, t.data(), n);
        text[n] = 0;
    }
    return code;
}
#endif

#if SIM_OMIT != 3
SIM_EXPORT uint32_t spcm_dwSetParam_i32(void* h, int32_t reg, int32_t value) { return setParam(h, reg, value, 'W'); }
#endif

#if SIM_OMIT != 4
SIM_EXPORT uint32_t spcm_dwSetParam_i64(void* h, int32_t reg, int64_t value) { return setParam(h, reg, value, 'L'); }
#endif

#if SIM_OMIT != 5
SIM_EXPORT uint32_t spcm_dwGetParam_i32(void* h, int32_t reg, int32_t* value)
{
    int64_t v = 0;
    const uint32_t r = getParam(h, reg, &v);
    if (value && r == 0) *value = int32_t(v);
    return r;
}
#endif

#if SIM_OMIT != 6
SIM_EXPORT uint32_t spcm_dwGetParam_i64(void* h, int32_t reg, int64_t* value) { return getParam(h, reg, value); }
#endif

#if SIM_OMIT != 7
SIM_EXPORT uint32_t spcm_dwDefTransfer_i64(void* h, uint32_t type, uint32_t dir, uint32_t notify, void* buffer,
                                           uint64_t offset, uint64_t length)
{
    std::lock_guard lock(gLock);
    Dev* d = devOf(h);
    if (!d || d->OpenCount <= 0 || d->IsHub) {
        gLastCode = kSimSpcmErrSequence;
        gLastText = "invalid handle";
        return gLastCode;
    }
    log(*d, 'T', int32_t(type), int64_t(offset), int64_t(length));
    if (const Fault* f = injected(*d, kSimSpcmTransfer, 0, kSimSpcmAnyValue))
        return fail(*d, f->Code, 0, int64_t(offset), f->Text);
    const int64_t frameBytes = int64_t(frameChannels(*d).size()) * d->Cfg.BytesPerSample;
    const int64_t memBytes = d->Reg(10000) * frameBytes;
    if (type != 1000 || dir != 1 || notify != 0)
        return fail(*d, kSimSpcmErrValue, 0, type, "transfer of this buffer type or direction not supported");
    if (!buffer || length == 0 || frameBytes <= 0 || offset % uint64_t(frameBytes) != 0 ||
        length % uint64_t(frameBytes) != 0 || int64_t(offset + length) > memBytes)
        return fail(*d, kSimSpcmErrRange, 0, int64_t(offset), "transfer outside the recorded memory");
    d->Defined = true;
    d->Buffer = buffer;
    d->Offset = offset;
    d->Length = length;
    return 0;
}
#endif

#if SIM_OMIT != 8
SIM_EXPORT uint32_t spcm_dwInvalidateBuf(void* h, uint32_t /*type*/)
{
    std::lock_guard lock(gLock);
    if (Dev* d = devOf(h)) d->Defined = false;
    return 0;
}
#endif

// ---- control side ----------------------------------------------------------

SIM_EXPORT void simspcm_reset()
{
    std::lock_guard lock(gLock);
    resetAll();
}

SIM_EXPORT int simspcm_add_card(int32_t device, const SimSpcmCard* card)
{
    std::lock_guard lock(gLock);
    if (device < 0 || device >= 16 || !card) return -1;
    gCards[device].Present = true;
    gCards[device].Cfg = *card;
    return 0;
}

SIM_EXPORT void simspcm_set_hub(int32_t count, const int32_t* cardIndex, const int32_t* devices, const int32_t* order)
{
    std::lock_guard lock(gLock);
    gHub.Present = count > 0;
    gHub.HubCount = std::clamp(count, 0, 16);
    for (int s = 0; s < gHub.HubCount; ++s) {
        gHub.HubIndex[s] = cardIndex ? cardIndex[s] : s;
        gHub.HubDevice[s] = devices ? devices[s] : s;
        gHub.HubOrder[s] = order ? order[s] : s;
    }
}

SIM_EXPORT void simspcm_fail_open(const char* device, int32_t failIt)
{
    std::lock_guard lock(gLock);
    if (Dev* d = devByName(device)) d->FailOpen = failIt != 0;
}

SIM_EXPORT void simspcm_fail(const char* device, int32_t kind, int32_t reg, int64_t value, uint32_t code,
                             const char* text, int32_t times)
{
    std::lock_guard lock(gLock);
    Fault f;
    f.Device = device ? device : "";
    f.Kind = kind;
    f.Reg = reg;
    f.Value = value;
    f.Code = code;
    f.Text = text ? text : "";
    f.Times = times;
    gFaults.push_back(f);
}

SIM_EXPORT void simspcm_set_timing(int32_t device, int32_t triggerDelayMs, int32_t transferDelayMs,
                                   int32_t statusError)
{
    std::lock_guard lock(gLock);
    if (device < 0 || device >= 16) return;
    gCards[device].Cfg.TriggerDelayMs = triggerDelayMs;
    gCards[device].Cfg.TransferDelayMs = transferDelayMs;
    gCards[device].Cfg.StatusError = statusError;
}

SIM_EXPORT void simspcm_trigger()
{
    std::lock_guard lock(gLock);
    for (Dev& d : gCards)
        if (d.Started && !d.Forced) {
            d.Forced = true;
            d.ForcedAt = Clock::now();
        }
}

SIM_EXPORT int simspcm_log_count()
{
    std::lock_guard lock(gLock);
    return int(gLog.size());
}

SIM_EXPORT int simspcm_log_get(int index, SimSpcmLogEntry* out)
{
    std::lock_guard lock(gLock);
    if (index < 0 || index >= int(gLog.size()) || !out) return -1;
    *out = gLog[size_t(index)];
    return 0;
}

SIM_EXPORT void simspcm_log_clear()
{
    std::lock_guard lock(gLock);
    gLog.clear();
}

SIM_EXPORT int64_t simspcm_reg(const char* device, int32_t reg)
{
    std::lock_guard lock(gLock);
    Dev* d = devByName(device);
    return d ? d->Reg(reg, INT64_MIN) : INT64_MIN;
}

SIM_EXPORT int simspcm_open_handles()
{
    std::lock_guard lock(gLock);
    int n = gHub.OpenCount;
    for (const Dev& d : gCards) n += d.OpenCount;
    return n;
}

SIM_EXPORT int simspcm_starts(const char* device)
{
    std::lock_guard lock(gLock);
    Dev* d = devByName(device);
    return d ? d->Starts : 0;
}
