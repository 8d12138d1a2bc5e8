// Stand-in for the boards' acquisition library: boards on device numbers,
// input configuration and signal routing that are only recorded, one
// acquisition per board into the caller's buffer (single channel, Lab-PC
// style scan from channel 0, or a scan list), the position queries, digital
// lines, and faults on demand. Every call is logged for the tests.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "simhw/nidaq32/SimNi.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Step {
    int32_t Scan = 0;
    int16_t Low = 0, High = 0;
};

struct Board {
    int16_t Code = 0;
    int16_t DbMode = 0;
    bool Running = false;
    bool Stopped = false;
    int16_t* Buffer = nullptr;
    int32_t Count = 0;
    int64_t Total = 0;
    std::vector<int16_t> Scan;       // board channels in scan order
    std::vector<int16_t> ScanList;   // from SCAN_Setup
    std::map<int16_t, Step> Steps;
    std::map<int16_t, int16_t> Lines;
};

struct Sim {
    std::mutex M;
    std::map<int16_t, Board> Boards;
    std::map<std::pair<std::string, int16_t>, int16_t> Fails;
    std::vector<SimNiCall> Log;

    Board* Find(int16_t dev)
    {
        auto it = Boards.find(dev);
        return it == Boards.end() ? nullptr : &it->second;
    }
    SimNiCall& Add(const char* name, int16_t dev, std::initializer_list<int32_t> args)
    {
        SimNiCall c;
        std::strncpy(c.Name, name, sizeof c.Name - 1);
        c.Device = dev;
        size_t i = 0;
        for (int32_t a : args)
            if (i < 8) c.Args[i++] = a;
        if (Log.size() > 200000) Log.erase(Log.begin(), Log.begin() + 100000);
        Log.push_back(c);
        return Log.back();
    }
    // The injected status of an entry point, or 0.
    int16_t Fault(const char* name, int16_t dev) const
    {
        auto it = Fails.find({name, dev});
        if (it != Fails.end()) return it->second;
        it = Fails.find({name, int16_t(-1)});
        return it != Fails.end() ? it->second : 0;
    }
    int16_t Sample(int16_t dev, Board& b, int16_t chan, int64_t scan)
    {
        auto it = b.Steps.find(chan);
        if (it != b.Steps.end()) return scan < it->second.Scan ? it->second.Low : it->second.High;
        return SimNiSample(dev, chan, scan);
    }
    int16_t Start(Board& b, int16_t* buffer, int32_t count, std::vector<int16_t> scan)
    {
        if (b.Running) return kSimNiBusy;
        if (!buffer || count <= 0 || scan.empty() || count % int32_t(scan.size()) != 0)
            return kSimNiBadArgument;
        b.Running = true;
        b.Stopped = false;
        b.Buffer = buffer;
        b.Count = count;
        b.Total = 0;
        b.Scan = std::move(scan);
        return 0;
    }
};

Sim& S()
{
    static Sim s;
    return s;
}

// An entry point's prologue: lock, log, the injected fault, the board.
#define SIM_ENTER(name, dev, ...)                                \
    Sim& s = S();                                                \
    std::lock_guard lock(s.M);                                   \
    SimNiCall& call = s.Add(name, dev, {__VA_ARGS__});           \
    (void)call;                                                  \
    if (int16_t f = s.Fault(name, dev)) return f;                \
    Board* b = s.Find(dev);                                      \
    if (!b) return kSimNiNoDevice;

} // namespace

// ---- control side ----------------------------------------------------------

SIM_EXPORT void SimNiReset()
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Boards.clear();
    s.Fails.clear();
    s.Log.clear();
}

SIM_EXPORT void SimNiSetDevice(int16_t device, int16_t code)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Boards[device].Code = code;
}

SIM_EXPORT void SimNiFail(const char* entry, int16_t device, int16_t status)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (status == 0)
        s.Fails.erase({entry, device});
    else
        s.Fails[{entry, device}] = status;
}

SIM_EXPORT int32_t SimNiAdvance(int16_t device, int32_t samples)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    Board* b = s.Find(device);
    if (!b || !b->Running || b->Stopped) return -1;
    const int64_t n = int64_t(b->Scan.size());
    int32_t done = 0;
    for (; done < samples; ++done) {
        if (b->DbMode != 1 && b->Total >= b->Count) {
            b->Stopped = true;   // single buffer: full
            break;
        }
        const int16_t chan = b->Scan[size_t(b->Total % n)];
        b->Buffer[size_t(b->Total % b->Count)] = s.Sample(device, *b, chan, b->Total / n);
        ++b->Total;
    }
    return done;
}

SIM_EXPORT void SimNiSetStep(int16_t device, int16_t chan, int32_t scan, int16_t low, int16_t high)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Boards[device].Steps[chan] = {scan, low, high};
}

SIM_EXPORT void SimNiSetLine(int16_t device, int16_t line, int16_t state)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Boards[device].Lines[line] = state;
}

SIM_EXPORT int16_t SimNiLine(int16_t device, int16_t line)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    Board* b = s.Find(device);
    if (!b) return -1;
    auto it = b->Lines.find(line);
    return it == b->Lines.end() ? 0 : it->second;
}

SIM_EXPORT int SimNiLogCount()
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    return int(s.Log.size());
}

SIM_EXPORT int SimNiLogGet(int index, SimNiCall* out)
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    if (index < 0 || size_t(index) >= s.Log.size() || !out) return 0;
    *out = s.Log[size_t(index)];
    return 1;
}

SIM_EXPORT void SimNiLogClear()
{
    Sim& s = S();
    std::lock_guard lock(s.M);
    s.Log.clear();
}

// ---- the entry points the driver calls -----------------------------------------

SIM_EXPORT int16_t Init_DA_Brds(int16_t device, int16_t* code)
{
    SIM_ENTER("Init_DA_Brds", device);
    if (code) *code = b->Code;
    return 0;
}

SIM_EXPORT int16_t AI_Configure(int16_t device, int16_t chan, int16_t inputMode, int16_t inputRange,
                                int16_t polarity, int16_t driveAIS)
{
    SIM_ENTER("AI_Configure", device, chan, inputMode, inputRange, polarity, driveAIS);
    return 0;
}

SIM_EXPORT int16_t DAQ_DB_Config(int16_t device, int16_t dbMode)
{
    SIM_ENTER("DAQ_DB_Config", device, dbMode);
    b->DbMode = dbMode;
    return 0;
}

SIM_EXPORT int16_t Select_Signal(int16_t device, int32_t signal, int32_t source, int32_t sourceSpec)
{
    SIM_ENTER("Select_Signal", device, signal, source, sourceSpec);
    return 0;
}

SIM_EXPORT int16_t DAQ_Start(int16_t device, int16_t chan, int16_t gain, int16_t* buffer, int32_t count,
                             int16_t timebase, uint16_t sampleInterval)
{
    SIM_ENTER("DAQ_Start", device, chan, gain, count, timebase, sampleInterval);
    return s.Start(*b, buffer, count, {chan});
}

SIM_EXPORT int16_t Lab_ISCAN_Start(int16_t device, int16_t numChans, int16_t gain, int16_t* buffer,
                                   int32_t count, int16_t timebase, uint16_t sampleInterval,
                                   uint16_t scanInterval)
{
    SIM_ENTER("Lab_ISCAN_Start", device, numChans, gain, count, timebase, sampleInterval, scanInterval);
    if (numChans <= 0 || numChans > 64) return kSimNiBadArgument;
    std::vector<int16_t> scan;
    for (int16_t c = 0; c < numChans; ++c) scan.push_back(c);
    return s.Start(*b, buffer, count, std::move(scan));
}

SIM_EXPORT int16_t SCAN_Setup(int16_t device, int16_t numChans, const int16_t* chans, const int16_t* gains)
{
    SIM_ENTER("SCAN_Setup", device, numChans);
    if (numChans <= 0 || numChans > 64 || !chans || !gains) return kSimNiBadArgument;
    for (int i = 0; i < numChans; ++i) {
        call.Vector[i] = chans[i];
        call.Vector[64 + i] = gains[i];
    }
    b->ScanList.assign(chans, chans + numChans);
    return 0;
}

SIM_EXPORT int16_t SCAN_Start(int16_t device, int16_t* buffer, int32_t count, int16_t sampleTimebase,
                              uint16_t sampleInterval, int16_t scanTimebase, uint16_t scanInterval)
{
    SIM_ENTER("SCAN_Start", device, count, sampleTimebase, sampleInterval, scanTimebase, scanInterval);
    if (b->ScanList.empty()) return kSimNiNoScanList;
    return s.Start(*b, buffer, count, b->ScanList);
}

static int16_t Check(Board* b, int16_t* stopped, int32_t* retrieved)
{
    if (!b->Running) return kSimNiNoAcquisition;
    if (stopped) *stopped = b->Stopped ? 1 : 0;
    // Double buffered: the position in the buffer; else the samples so far.
    if (retrieved) *retrieved = int32_t(b->DbMode == 1 ? b->Total % b->Count : b->Total);
    return 0;
}

SIM_EXPORT int16_t DAQ_Check(int16_t device, int16_t* stopped, int32_t* retrieved)
{
    SIM_ENTER("DAQ_Check", device);
    return Check(b, stopped, retrieved);
}

SIM_EXPORT int16_t Lab_ISCAN_Check(int16_t device, int16_t* stopped, int32_t* retrieved, int16_t* finalScanOrder)
{
    SIM_ENTER("Lab_ISCAN_Check", device);
    const int16_t r = Check(b, stopped, retrieved);
    if (r == 0 && finalScanOrder)
        for (size_t i = 0; i < b->Scan.size(); ++i) finalScanOrder[i] = b->Scan[i];
    return r;
}

SIM_EXPORT int16_t DAQ_Clear(int16_t device)
{
    SIM_ENTER("DAQ_Clear", device);
    if (!b->Running) return kSimNiNoAcquisition;
    b->Running = false;
    b->Buffer = nullptr;   // the caller may free it now
    return 0;
}

SIM_EXPORT int16_t GPCTR_Control(int16_t device, int32_t counter, int32_t action)
{
    SIM_ENTER("GPCTR_Control", device, counter, action);
    return 0;
}

SIM_EXPORT int16_t AO_VWrite(int16_t device, int16_t chan, double voltage)
{
    SIM_ENTER("AO_VWrite", device, chan);
    call.Real = voltage;
    return 0;
}

SIM_EXPORT int16_t DIG_Line_Config(int16_t device, int16_t port, int16_t line, int16_t dir)
{
    SIM_ENTER("DIG_Line_Config", device, port, line, dir);
    return 0;
}

SIM_EXPORT int16_t DIG_In_Line(int16_t device, int16_t port, int16_t line, int16_t* state)
{
    SIM_ENTER("DIG_In_Line", device, port, line);
    auto it = b->Lines.find(line);
    if (state) *state = it == b->Lines.end() ? 0 : it->second;
    return 0;
}

SIM_EXPORT int16_t DIG_Out_Line(int16_t device, int16_t port, int16_t line, int16_t state)
{
    SIM_ENTER("DIG_Out_Line", device, port, line, state);
    b->Lines[line] = state;
    return 0;
}

// ---- entry points the driver binds but never calls -----------------------------

#define SIM_UNUSED(name)                              \
    SIM_EXPORT int16_t name()                         \
    {                                                 \
        Sim& s = S();                                 \
        std::lock_guard lock(s.M);                    \
        s.Add(#name, 0, {});                          \
        return 0;                                     \
    }

SIM_UNUSED(Get_DAQ_Device_Info)
SIM_UNUSED(AI_VRead)
SIM_UNUSED(AI_Read)
SIM_UNUSED(AO_Configure)
SIM_UNUSED(AO_Update)
SIM_UNUSED(Config_DAQ_Event_Message)
SIM_UNUSED(CTR_Config)
SIM_UNUSED(CTR_EvCount)
SIM_UNUSED(CTR_EvRead)
SIM_UNUSED(CTR_Reset)
SIM_UNUSED(DAQ_Config)
SIM_UNUSED(DAQ_DB_HalfReady)
SIM_UNUSED(DAQ_DB_Transfer)
SIM_UNUSED(DAQ_Rate)
SIM_UNUSED(DAQ_Monitor)
SIM_UNUSED(TSCAN_Sequence_Setup)
SIM_UNUSED(DIG_Prt_Config)
SIM_UNUSED(DIG_In_Port)
SIM_UNUSED(GPCTR_Set_Application)
SIM_UNUSED(GPCTR_Change_Parameter)
SIM_UNUSED(GPCTR_Watch)
SIM_UNUSED(DAQ_Set_Clock)
SIM_UNUSED(AI_Change_Parameter)
SIM_UNUSED(RTSI_Clear)
SIM_UNUSED(WFM_Chan_Control)
SIM_UNUSED(WFM_Check)
SIM_UNUSED(WFM_ClockRate)
SIM_UNUSED(WFM_DB_Config)
SIM_UNUSED(WFM_DB_Transfer)
SIM_UNUSED(WFM_from_Disk)
SIM_UNUSED(WFM_Group_Control)
SIM_UNUSED(WFM_Group_Setup)
SIM_UNUSED(WFM_Load)
SIM_UNUSED(WFM_Op)
SIM_UNUSED(WFM_Rate)
SIM_UNUSED(WFM_Scale)
