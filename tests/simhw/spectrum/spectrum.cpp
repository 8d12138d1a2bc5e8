// Stand-in for the older cards' driver library: a few simulated boards with
// registers, an acquisition status that runs over time (armed, triggered,
// complete), on-board memory filled with a known pattern, and faults on
// demand. Every call is logged for the tests.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "simhw/spectrum/SimSpectrum.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

struct Board {
    SimSpcBoard Cfg;
    std::map<int32_t, int32_t> Regs;
    bool Armed = false;
    Clock::time_point ArmedAt;
    int16_t DataError = 0;
};

struct Sim {
    std::mutex M;
    std::vector<Board> Boards;
    int16_t InitResult = 0;
    std::map<std::pair<int16_t, int32_t>, int16_t> FailRegs;
    int32_t TriggerMs = 20;
    int32_t DataDelayMs = 0;
    Clock::time_point LastArm;
    std::vector<SimSpcLogEntry> Log;
    // The details board 0's error registers give: code, register, value.
    int32_t ErrCode = 0, ErrReg = 0, ErrValue = 0;

    void Add(char kind, int16_t b, int32_t r, int32_t v, int32_t x = 0)
    {
        if (Log.size() < 500000) Log.push_back({kind, b, r, v, x});
    }
    int16_t Fail(int16_t code, int32_t reg, int32_t value)
    {
        ErrCode = code;
        ErrReg = reg;
        ErrValue = value;
        return code;
    }
    // 0 armed and waiting, 1 triggered, 20 complete; 0 also when not armed.
    int32_t StatusOf(const Board& b) const
    {
        if (!b.Armed || TriggerMs < 0) return 0;
        const auto trig = LastArm + std::chrono::milliseconds(TriggerMs);
        const auto now = Clock::now();
        if (now < trig) return 0;
        if (b.Cfg.CompleteMs < 0 || now < trig + std::chrono::milliseconds(b.Cfg.CompleteMs)) return 1;
        return 20;
    }
    int32_t Reg(const Board& b, int32_t r) const
    {
        auto it = b.Regs.find(r);
        return it == b.Regs.end() ? 0 : it->second;
    }
    bool IsPci(const Board& b) const { return b.Cfg.Type == 0x1600 || b.Cfg.Type == 0x1300; }
    // Channel slots module m samples, and the board channel of its first slot.
    void ModuleLayout(const Board& b, int m, int32_t& slots, int32_t& first) const
    {
        if (IsPci(b)) {
            slots = 1;
            first = m;
            return;
        }
        const int32_t cpm = std::max(1, b.Cfg.ChPerModule);
        const uint32_t mask = uint32_t(Reg(b, 11000));
        slots = std::popcount((mask >> (m * cpm)) & ((1u << cpm) - 1u));
        first = m * cpm + Reg(b, m == 0 ? 11010 : 11020);
    }
};

Sim& S()
{
    static Sim s;
    return s;
}

} // namespace

// ---- the library's entry points ---------------------------------------------------

SIM_EXPORT int16_t SpcInitPCIBoards(int16_t* count, int16_t* version)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Add('I', 0, 0, int32_t(s.Boards.size()));
    if (count) *count = s.InitResult ? 0 : int16_t(s.Boards.size());
    if (version) *version = 2;
    return s.InitResult;
}

SIM_EXPORT int16_t SpcSetParam(int16_t board, int32_t reg, int32_t value)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Add('W', board, reg, value);
    if (board < 0 || board >= int16_t(s.Boards.size())) return s.Fail(kSimErrNoBoard, reg, value);
    if (auto it = s.FailRegs.find({board, reg}); it != s.FailRegs.end()) return s.Fail(it->second, reg, value);
    Board& b = s.Boards[size_t(board)];
    if (reg == 20040) {
        if (b.Cfg.DividerMode == 1) value = std::max(1, value / 2);
        if (b.Cfg.DividerMode == 2) value = 1;
    }
    b.Regs[reg] = value;
    if (reg == 0) {
        if (value == 10) {
            b.Armed = true;
            b.ArmedAt = Clock::now();
            s.LastArm = b.ArmedAt;
        } else if (value == 20 || value == 0) {
            b.Armed = false;
        }
    }
    return 0;
}

SIM_EXPORT int16_t SpcGetParam(int16_t board, int32_t reg, int32_t* value)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Add('R', board, reg, 0);
    int32_t v = 0;
    int16_t code = 0;
    if (board == 0 && reg >= 999997 && reg <= 999999) {
        v = reg == 999999 ? s.ErrCode : reg == 999998 ? s.ErrReg : s.ErrValue;
    } else if (board < 0 || board >= int16_t(s.Boards.size())) {
        code = s.Fail(kSimErrNoBoard, reg, 0);
    } else if (auto it = s.FailRegs.find({board, reg}); it != s.FailRegs.end()) {
        code = s.Fail(it->second, reg, 0);
    } else {
        const Board& b = s.Boards[size_t(board)];
        const bool pci = s.IsPci(b);
        switch (reg) {
        case 10: v = s.StatusOf(b); break;
        case 1100: v = pci ? 0 : b.Cfg.Modules; break;
        case 1110: v = pci ? 0 : b.Cfg.ChPerModule; break;
        case 1130: v = pci ? 0 : b.Cfg.MinRate; break;
        case 1140: v = pci ? 0 : b.Cfg.MaxRate; break;
        case 2000: v = b.Cfg.Type; break;
        case 2100: v = pci ? b.Cfg.MaxRate : 0; break;
        case 2110: v = b.Cfg.MemBytes; break;
        case 2120: v = b.Cfg.Features; break;
        default: v = s.Reg(b, reg); break;
        }
    }
    if (value) *value = v;
    return code;
}

SIM_EXPORT int16_t SpcGetData(int16_t board, int16_t module, int32_t start, int32_t length, void* dest)
{
    Sim& s = S();
    int32_t delay = 0;
    {
        std::lock_guard lock(s.M);
        delay = s.DataDelayMs;
    }
    // A slow bus: the copy takes its time outside the lock, as a real one
    // would not block register access.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard lock(s.M);
    s.Add('D', board, module, start, length);
    if (board < 0 || board >= int16_t(s.Boards.size())) return s.Fail(kSimErrNoBoard, 0, 0);
    Board& b = s.Boards[size_t(board)];
    if (b.DataError) return s.Fail(b.DataError, 0, 0);
    if (s.StatusOf(b) <= 10) return s.Fail(kSimErrNotReady, 10, 0);
    int32_t slots = 0, first = 0;
    const int32_t modules = s.IsPci(b) ? 2 : b.Cfg.Modules;
    if (module < 0 || module >= modules) return s.Fail(kSimErrRange, 0, module);
    s.ModuleLayout(b, module, slots, first);
    const int64_t mem = int64_t(s.Reg(b, 10000));
    const int64_t trig = mem - int64_t(s.Reg(b, 10100));
    if (!dest || slots <= 0 || start < 0 || length < 0 || int64_t(start) + length > mem * slots)
        return s.Fail(kSimErrRange, start, length);
    const int32_t bytes = b.Cfg.Bits <= 8 ? 1 : 2;
    auto* out = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < length; ++i) {
        const int64_t j = int64_t(start) + i;
        const int32_t v = SimSpcSample(b.Cfg.Bits, first + int32_t(j % slots), j / slots - trig);
        if (bytes == 1) {
            out[i] = uint8_t(int8_t(v));
        } else {
            const int16_t w = int16_t(v);
            std::memcpy(out + 2 * size_t(i), &w, 2);
        }
    }
    return 0;
}

// ---- control, for the tests ------------------------------------------------------------

SIM_EXPORT void SimSpcReset()
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Boards.clear();
    s.InitResult = 0;
    s.FailRegs.clear();
    s.TriggerMs = 20;
    s.DataDelayMs = 0;
    s.Log.clear();
    s.ErrCode = s.ErrReg = s.ErrValue = 0;
}

SIM_EXPORT int SimSpcAddBoard(const SimSpcBoard* cfg)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    Board b;
    if (cfg) b.Cfg = *cfg;
    s.Boards.push_back(b);
    return int(s.Boards.size()) - 1;
}

SIM_EXPORT void SimSpcSetInitResult(int16_t code)
{
    std::lock_guard lock(S().M);
    S().InitResult = code;
}

SIM_EXPORT void SimSpcFailRegister(int16_t board, int32_t reg, int16_t code)
{
    std::lock_guard lock(S().M);
    if (code)
        S().FailRegs[{board, reg}] = code;
    else
        S().FailRegs.erase({board, reg});
}

SIM_EXPORT void SimSpcFailData(int16_t board, int16_t code)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (board >= 0 && board < int16_t(s.Boards.size())) s.Boards[size_t(board)].DataError = code;
}

SIM_EXPORT void SimSpcSetTriggerMs(int32_t ms)
{
    std::lock_guard lock(S().M);
    S().TriggerMs = ms;
}

SIM_EXPORT void SimSpcSetDataDelayMs(int32_t ms)
{
    std::lock_guard lock(S().M);
    S().DataDelayMs = ms;
}

SIM_EXPORT void SimSpcSetBoardTiming(int16_t board, int32_t completeMs)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (board >= 0 && board < int16_t(s.Boards.size())) s.Boards[size_t(board)].Cfg.CompleteMs = completeMs;
}

SIM_EXPORT int SimSpcLogCount()
{
    std::lock_guard lock(S().M);
    return int(S().Log.size());
}

SIM_EXPORT int SimSpcLogGet(int index, SimSpcLogEntry* out)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (index < 0 || index >= int(s.Log.size()) || !out) return 0;
    *out = s.Log[size_t(index)];
    return 1;
}

SIM_EXPORT void SimSpcLogClear()
{
    std::lock_guard lock(S().M);
    S().Log.clear();
}

SIM_EXPORT int32_t SimSpcRegister(int16_t board, int32_t reg)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (board < 0 || board >= int16_t(s.Boards.size())) return 0;
    return s.Reg(s.Boards[size_t(board)], reg);
}
