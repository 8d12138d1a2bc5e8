#include "DaqObjects/NIScopeDaq.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "DaqObjects/HardwarePage.h"
#include "DaqObjects/NIDAQCNS.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"

namespace kv {

const char* const TNiDaqAll::EntryPointNames[TNiDaqAll::EntryPointCount] = {
    "Get_DAQ_Device_Info", "AI_Configure", "AI_VRead", "AI_Read", "AO_Configure", "AO_VWrite",
    "AO_Update", "Config_DAQ_Event_Message", "CTR_Config", "CTR_EvCount", "CTR_EvRead", "CTR_Reset",
    "DAQ_Clear", "DAQ_Config", "DAQ_Check", "DAQ_DB_Config", "DAQ_DB_HalfReady", "DAQ_DB_Transfer",
    "DAQ_Rate", "DAQ_Monitor", "DAQ_Start", "Init_DA_Brds", "TSCAN_Sequence_Setup", "SCAN_Setup",
    "SCAN_Start", "Lab_ISCAN_Check", "Lab_ISCAN_Start", "Select_Signal", "DIG_Prt_Config", "DIG_In_Port",
    "DIG_In_Line", "DIG_Out_Line", "DIG_Line_Config", "GPCTR_Set_Application", "GPCTR_Change_Parameter",
    "GPCTR_Control", "GPCTR_Watch", "DAQ_Set_Clock", "AI_Change_Parameter", "RTSI_Clear",
    "WFM_Chan_Control", "WFM_Check", "WFM_ClockRate", "WFM_DB_Config", "WFM_DB_Transfer", "WFM_from_Disk",
    "WFM_Group_Control", "WFM_Group_Setup", "WFM_Load", "WFM_Op", "WFM_Rate", "WFM_Scale",
};

namespace {

constexpr int16_t kNoAcquisitionStatus = -10608;   // DAQ_Clear with nothing running

void Check(int16_t status, const char* text)
{
    if (status < 0) throw EDaqError(text + std::to_string(status));
}

uint16_t Interval(int64_t v)
{
    return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

// The gain class that decides whether a further board matches the first.
int32_t MatchClass(int32_t code)
{
    const int32_t k = NiBoardInfo(code).GainClass;
    return code == 19 || code == 204 || code == 220 || code == 221 || code == 222 ? k + 10000 : k;
}

int32_t FullScaleOf(int32_t code)
{
    return Round32(std::pow(2.0L, (long double)NiBoardInfo(code).AIBits));
}

} // namespace

// ---- creation --------------------------------------------------------------

TNiDaqAll::TNiDaqAll()
{
    DeviceCode = 0;
    BoardNumber = 1;
    Guarded("NiDaqAll.Create", [&] {
        BindLibrary();
        if (!Library.Loaded()) return;
        Count = 1;
        InputMode = 1;
        InputSpan = 10;
        AISense = 0;
        TimebaseCode = -1;
        ActualRate = 1000;
        for (int i = 0; i < MaxBoards; ++i) {
            Boards[size_t(i)] = std::make_unique<TNiDaqData>();
            Boards[size_t(i)]->DeviceNumber = int16_t(i + 1);
        }
        ResetCounter = 1;
        CounterNumber = 13300;
        ChannelTrigModes = {1, 0, 0, 0, 0, 0};
        ExternalTrigModes = {0, 0, 0, 0, 0, 0};
        AnyDirection = 0;
        SecondLevel = 0;
        OffsetCapable = 0;
        ExtLevelShown = 0;
    });
}

TNiDaqAll::~TNiDaqAll()
{
    try {
        // The library must not go on writing into buffers that are freed here.
        if (Library.Loaded() && Acquiring)
            for (TNiDaqData* b : BoardList) Api_.DAQ_Clear(b->DeviceNumber);
    } catch (...) {
        // Silent: nothing may leave a destructor.
    }
}

void TNiDaqAll::BindLibrary()
{
    if (!Library.Load("nidaq32.dll")) {
        LibraryError = Library.Error();
        return;
    }
    for (int i = 0; i < EntryPointCount; ++i) EntryPoints[size_t(i)] = Library.Proc(EntryPointNames[i]);
    Api_.Init_DA_Brds = Library.ProcAs<nidaq::Init_DA_Brds_t>("Init_DA_Brds");
    Api_.AI_Configure = Library.ProcAs<nidaq::AI_Configure_t>("AI_Configure");
    Api_.DAQ_DB_Config = Library.ProcAs<nidaq::DAQ_DB_Config_t>("DAQ_DB_Config");
    Api_.Select_Signal = Library.ProcAs<nidaq::Select_Signal_t>("Select_Signal");
    Api_.DAQ_Start = Library.ProcAs<nidaq::DAQ_Start_t>("DAQ_Start");
    Api_.Lab_ISCAN_Start = Library.ProcAs<nidaq::Lab_ISCAN_Start_t>("Lab_ISCAN_Start");
    Api_.SCAN_Setup = Library.ProcAs<nidaq::SCAN_Setup_t>("SCAN_Setup");
    Api_.SCAN_Start = Library.ProcAs<nidaq::SCAN_Start_t>("SCAN_Start");
    Api_.DAQ_Check = Library.ProcAs<nidaq::DAQ_Check_t>("DAQ_Check");
    Api_.Lab_ISCAN_Check = Library.ProcAs<nidaq::Lab_ISCAN_Check_t>("Lab_ISCAN_Check");
    Api_.DAQ_Clear = Library.ProcAs<nidaq::DAQ_Clear_t>("DAQ_Clear");
    Api_.GPCTR_Control = Library.ProcAs<nidaq::GPCTR_Control_t>("GPCTR_Control");
    Api_.AO_VWrite = Library.ProcAs<nidaq::AO_VWrite_t>("AO_VWrite");
    Api_.DIG_Line_Config = Library.ProcAs<nidaq::DIG_Line_Config_t>("DIG_Line_Config");
    Api_.DIG_In_Line = Library.ProcAs<nidaq::DIG_In_Line_t>("DIG_In_Line");
    Api_.DIG_Out_Line = Library.ProcAs<nidaq::DIG_Out_Line_t>("DIG_Out_Line");
    // A library without one of the entry points this driver calls is taken
    // as no library: the driver then finds no boards.
    const std::pair<const void*, const char*> used[] = {
        {(void*)Api_.Init_DA_Brds, "Init_DA_Brds"},     {(void*)Api_.AI_Configure, "AI_Configure"},
        {(void*)Api_.DAQ_DB_Config, "DAQ_DB_Config"},   {(void*)Api_.Select_Signal, "Select_Signal"},
        {(void*)Api_.DAQ_Start, "DAQ_Start"},           {(void*)Api_.Lab_ISCAN_Start, "Lab_ISCAN_Start"},
        {(void*)Api_.SCAN_Setup, "SCAN_Setup"},         {(void*)Api_.SCAN_Start, "SCAN_Start"},
        {(void*)Api_.DAQ_Check, "DAQ_Check"},           {(void*)Api_.Lab_ISCAN_Check, "Lab_ISCAN_Check"},
        {(void*)Api_.DAQ_Clear, "DAQ_Clear"},           {(void*)Api_.GPCTR_Control, "GPCTR_Control"},
        {(void*)Api_.AO_VWrite, "AO_VWrite"},           {(void*)Api_.DIG_Line_Config, "DIG_Line_Config"},
        {(void*)Api_.DIG_In_Line, "DIG_In_Line"},       {(void*)Api_.DIG_Out_Line, "DIG_Out_Line"},
    };
    for (const auto& [p, name] : used) {
        if (!p) {
            LibraryError = "Library " + Library.Path() + " lacks the entry point " + name;
            Api_ = Api{};
            EntryPoints.fill(nullptr);
            Library.Unload();
            return;
        }
    }
}

int TNiDaqAll::BoundEntryPoints() const
{
    return int(std::count_if(EntryPoints.begin(), EntryPoints.end(), [](void* p) { return p != nullptr; }));
}

void TNiDaqAll::ShowMessage(const std::string& Text)
{
    if (OnShowMessage)
        OnShowMessage(Text);
    else
        std::cerr << Text << '\n';
}

// ---- detection -------------------------------------------------------------

void TNiDaqAll::GetDeviceType()
{
    Guarded("NiDaqAll.GetDeviceType", [&] {
        BoardCount = 0;
        Found = 0;
        if (!Library.Loaded()) return;
        for (auto& b : Boards) b->Present = 0;
        int32_t d = BoardNumber;
        FullScale = 4096;
        int32_t k0 = 0;
        bool ended = false;
        int16_t s = 0;
        // A library that answers every device number must not keep the
        // search going for ever.
        const int32_t lastDevice = std::min<int32_t>(int32_t(BoardNumber) + 255, 32767);
        do {
            TNiDaqData& b = *Boards[BoardCount];
            int16_t code = 0;
            s = Api_.Init_DA_Brds(int16_t(d), &code);
            b.DeviceCode = code;
            bool present = false;
            if (s != 0 || NiIsDynamicSignal(code)) {
                ended = true;
            } else if (d == BoardNumber) {
                present = true;
                FullScale = std::max(FullScale, FullScaleOf(code));
                k0 = MatchClass(code);
            } else {
                present = FullScaleOf(code) == FullScale && MatchClass(code) == k0;
            }
            b.Present = present ? 1 : 0;
            if (present) {
                b.DeviceNumber = int16_t(d);
                if (NiEndsSearch(code)) ended = true;
                ++BoardCount;
            }
            ++d;
        } while (s == 0 && !ended && BoardCount < MaxBoards && d <= lastDevice);

        Found = Boards[0]->Present;
        if (!Found) return;
        DeviceCode = Boards[0]->DeviceCode;
        ChannelCount = 0;
        MaxTotalRate = 40000000;
        const int32_t div = InputMode == 0 ? 2 : 1;
        for (auto& c : Cards) c.reset();
        for (int i = 0; i < BoardCount; ++i) {
            TNiDaqData& b = *Boards[size_t(i)];
            const TNiBoardInfo& t = NiBoardInfo(b.DeviceCode);
            // A board the table gives no input count for is taken with 8,
            // the count its channels add; all boards together serve at most
            // 64 channels.
            int32_t ch = t.AIChannels == -1 ? 8 : std::max(t.AIChannels / div, int32_t(0));
            ch = std::clamp(ch, int32_t(0), int32_t(MaxChannels) - ChannelCount);
            b.Channels = ch;
            const int32_t first = ChannelCount;
            ChannelCount += ch;
            MaxTotalRate = std::min(MaxTotalRate, t.MaxRate == 0.0f ? 100000 : Round32((long double)t.MaxRate * 1000));
            ChannelMode = 1;
            auto card = std::make_unique<TScopeCard>(this);
            card->Index = i;
            card->Bits = Round32(std::log2((long double)FullScale));
            card->CardNumber = int16_t(i);
            card->CardName = "NI " + std::to_string(i);
            card->MemorySize = 16777216;
            card->MinCardRate = 1000;
            card->MaxCardRate = 1000000;
            card->ChannelsOnCard = ch;
            card->FirstChannel = first;
            TScopeCard* raw = card.get();
            Cards[size_t(i)] = std::move(card);
            raw->Group = CreateGroup(ch);
        }
        CardCount = 1;
        const int32_t c0 = Boards[0]->DeviceCode;
        const TNiBoardInfo& t0 = NiBoardInfo(c0);
        ChannelMode = NiIsLabPcType(c0) ? 2 : 1;
        AOCount = t0.AOChannels;
        const std::vector<int16_t>& gains = NiGainList(t0.GainClass);
        GainCount = std::min(int32_t(gains.size()), int32_t(MaxGains));
        for (int32_t i = 0; i < GainCount; ++i)
            Gains[size_t(i)] = NiHasHalvedGains(c0) ? gains[size_t(i)] * 0.5 : double(gains[size_t(i)]);
        if ((c0 == 366 || c0 == 367) && InputMode == 1) {
            ShowMessage("InputMode RSE not possible for 6013 or 6014. Will switch to NRSE");
            InputMode = 2;
        }
    });
}

// ---- rates -----------------------------------------------------------------

int32_t TNiDaqAll::SetSR(int32_t Rate, int32_t /*NChannels*/, std::span<const uint8_t> /*U*/)
{
    int32_t r = Rate;
    Guarded("NiDaqAll.SetSR", [&] {
        const TGData* ds = CurrentDataSet() ? static_cast<const TGData*>(CurrentDataSet()) : DataSet;
        int32_t m = 0, x = 0;
        for (int i = 0; i < BoardCount; ++i) {
            int32_t n = 0;
            for (int32_t j = 0; j < Boards[size_t(i)]->Channels; ++j, ++x)
                if (ds && x < ds->Channels.Count() && ds->Channels[x]->Used) ++n;
            m = std::max(m, n);
        }
        if (m > 0 && int64_t(MaxTotalRate) < int64_t(r) * m) r = Trunc32((long double)MaxTotalRate / m);
        if (r > 1000 && MaxTotalRate > 100000)
            TimebaseCode = -3;
        else if (r > 100)
            TimebaseCode = -1;
        else
            TimebaseCode = 4;
        const int32_t tb = NiTimebaseFrequency(TimebaseCode);
        // A rate below 1 Hz cannot be timed; the slowest clock is taken.
        ScanInterval = std::clamp<int32_t>(Round32((long double)tb / std::max(r, int32_t(1))), 1, 65535);
        r = Round32((long double)tb / ScanInterval);
    });
    return r;
}

void TNiDaqAll::SetSampleRate(int32_t Rate)
{
    Guarded("NiDaqAll.SetSampleRate", [&] {
        if (!Library.Loaded()) return;
        if (DataSet) GetActiveChannels();
        const std::vector<uint8_t> u = UsedBytes();
        SetSR(Rate, std::max<int32_t>(ScanCount, 1), u);
    });
}

void TNiDaqAll::GetCardName(std::string& Name)
{
    Name = DeviceCode > 0 ? "NI (" + NiBoardInfo(DeviceCode).Name + ")" : "No NI card";
    // Without its library the user learns which one and why.
    if (DeviceCode <= 0 && !LibraryError.empty()) Name += " (" + LibraryError + ")";
}

// ---- start -----------------------------------------------------------------

void TNiDaqAll::Initiate()
{
    Guarded("NiDaq.Initiate", [&] {
        TScopeDaq::Initiate();
        LastReadPos = 0;
        Clear();
        BoardList.clear();
        MasterBoard = nullptr;
        if (!Library.Loaded() || !Found || !DataSet) return;
        if (Count < 1) throw EDaqError("Invalid block size (" + std::to_string(Count) + ")");

        const TChannelList& chans = DataSet->Channels;
        int32_t x = 0;
        for (int i = 0; i < BoardCount; ++i) {
            TNiDaqData& b = *Boards[size_t(i)];
            b.UsedCount = 0;
            b.LastChan = 0;
            for (int32_t j = 0; j < b.Channels; ++j, ++x) {
                if (x < chans.Count() && chans[x]->Used && b.UsedCount < TNiDaqData::MaxEntries) {
                    b.ChanList[size_t(b.UsedCount)] = int16_t(j);
                    b.ChanIndex[size_t(b.UsedCount)] = int16_t(x);
                    b.LastChan = j + 1;
                    ++b.UsedCount;
                }
            }
            if (b.UsedCount > 0) ConfigureBoard(&b);
        }
        if (BoardList.empty()) {
            TNiDaqData& b = *Boards[0];
            b.ChanList[0] = 0;
            b.ChanIndex[0] = 0;
            b.LastChan = 1;
            b.UsedCount = 1;
            ConfigureBoard(&b);
        }
        ActiveCards.clear();
        ActiveCards.push_back(ScopeCard(0));
        MasterBoard = BoardList.front();

        const char* routeError = "Select_Signal error with code: ";
        Route(*MasterBoard, 20100, 19500, 24100, routeError);
        Route(*MasterBoard, 20700, 19500, 24100, routeError);
        Route(*MasterBoard, 20900, 11400, 15900, routeError);
        Route(*MasterBoard, 31500, 20900, 24100, routeError);
        Route(*MasterBoard, 31600, 20700, 24100, routeError);
        for (size_t i = 1; i < BoardList.size(); ++i) {
            Route(*BoardList[i], 20900, 31500, 24100, routeError);
            Route(*BoardList[i], BoardList[i]->UsedCount == 1 ? 20100 : 20700, 31600, 24100, routeError);
        }
        // The master board starts last, so the others already follow its clock.
        for (size_t i = BoardList.size(); i-- > 0;) StartBoard(*BoardList[i]);

        ReadBlock = 0;
        NewestBlock = 0;
        Overrun = 0;
        Status = 0;
        LastTick = int32_t(GetTickCount());
        Acquiring = 1;
        for (TNiDaqData* b : BoardList) {
            b->Pos = 0;
            b->ReadPos = 0;
        }
    });
}

void TNiDaqAll::Route(TNiDaqData& B, int32_t Signal, int32_t Source, int32_t SourceSpec, const char* ErrorText)
{
    Check(Api_.Select_Signal(B.DeviceNumber, Signal, Source, SourceSpec), ErrorText);
}

void TNiDaqAll::ConfigureBoard(TNiDaqData* Board)
{
    TNiDaqData& b = *Board;
    BoardList.push_back(Board);
    // The buffer's layout follows how the board will be started.
    b.LabScan = b.UsedCount > 1 && (NiIsLabIScanFirstForm(b.DeviceCode) || NiIsLabIScanSecondForm(b.DeviceCode));
    if (b.UsedCount == 1) {
        b.ScanWidth = 1;
        b.Slot[0] = 0;
    } else if (b.LabScan) {
        b.ScanWidth = b.LastChan;
        for (int32_t u = 0; u < b.UsedCount; ++u) b.Slot[size_t(u)] = b.ChanList[size_t(u)];
    } else {
        b.ScanWidth = b.UsedCount;
        for (int32_t u = 0; u < b.UsedCount; ++u) b.Slot[size_t(u)] = int16_t(u);
    }
    const int64_t l = int64_t(Count) * 2 * RingBlocks * b.ScanWidth;
    if (l <= 0 || l > std::numeric_limits<int32_t>::max() / 2)
        throw EDaqError("Acquisition buffer too large (" + std::to_string(l) + " samples)");
    if (l != b.BufferSamples)
        b.Buffer.assign(size_t(l), 0);
    else
        std::fill(b.Buffer.begin(), b.Buffer.end(), int16_t(0));
    b.BufferSamples = int32_t(l);

    const char* aiError = "AI_Configure error in module Nidaq.Initiate with code: ";
    if (NiIsConfiguredPerChannel(b.DeviceCode)) {
        for (int32_t k = 0; k < b.UsedCount; ++k)
            Check(Api_.AI_Configure(b.DeviceNumber, b.ChanList[size_t(k)], InputMode, InputSpan, 0, AISense), aiError);
    } else {
        Check(Api_.AI_Configure(b.DeviceNumber, -1, InputMode, InputSpan, 0, AISense), aiError);
    }
    Check(Api_.DAQ_DB_Config(b.DeviceNumber, 1), "Daq_DB_Config error with code: ");
}

void TNiDaqAll::StartBoard(TNiDaqData& b)
{
    const TChannelList& chans = DataSet->Channels;
    for (int32_t k = 0; k < b.UsedCount; ++k) {
        const int32_t idx = b.ChanIndex[size_t(k)];
        if (idx < 0 || idx >= chans.Count()) throw EDaqError("Channel index out of range (" + std::to_string(idx) + ")");
        const int32_t gi = GetGainIndex(float(chans[idx]->RangeDivisor));
        const double g = Gains[size_t(std::clamp(gi, int32_t(1), int32_t(MaxGains)) - 1)];
        const int64_t code = NiHasHalvedGains(b.DeviceCode) ? Round((long double)g * 2.0) : Round((long double)g);
        b.Gains[size_t(k)] = int16_t(std::clamp<int64_t>(code, -32768, 32767));
    }
    const uint16_t scan = Interval(std::max(ScanInterval, int32_t(1)));
    const int32_t blocks = 2 * RingBlocks;
    if (b.UsedCount == 1) {
        Check(Api_.DAQ_Start(b.DeviceNumber, b.ChanList[0], b.Gains[0], b.Buffer.data(), Count * blocks,
                             TimebaseCode, scan),
              "Daq_Start error with code: ");
        return;
    }
    SampleInterval = 10;
    const char* labError = "Lab_IScan_Start error with code: ";
    const int32_t labCount = Count * b.LastChan * blocks;
    if (NiIsLabIScanFirstForm(b.DeviceCode)) {
        Check(Api_.Lab_ISCAN_Start(b.DeviceNumber, int16_t(b.LastChan), b.Gains[0], b.Buffer.data(), labCount,
                                   TimebaseCode, Interval(Trunc((long double)ScanInterval / b.LastChan)), 0),
              labError);
    } else if (NiIsLabIScanSecondForm(b.DeviceCode)) {
        Check(Api_.Lab_ISCAN_Start(b.DeviceNumber, int16_t(b.LastChan), b.Gains[0], b.Buffer.data(), labCount,
                                   TimebaseCode, Interval(SampleInterval), scan),
              labError);
    } else {
        Check(Api_.SCAN_Setup(b.DeviceNumber, int16_t(b.UsedCount), b.ChanList.data(), b.Gains.data()),
              "Scan_Setup error with code: ");
        const int32_t tb = NiTimebaseFrequency(TimebaseCode);
        const int64_t t = Round((long double)tb / scan) * b.UsedCount;
        const int32_t maxRate = std::max(MaxTotalRate, int32_t(1));
        int16_t sampleTb;
        int64_t sampleInt;
        if (maxRate > 500000) {
            sampleTb = -3;
            sampleInt = t > 1000000 ? Trunc(20000000.0L / maxRate) : t > 800000 ? 20 : t > 500000 ? 25 : 40;
        } else {
            sampleTb = -1;
            sampleInt = Trunc(5000000.0L / maxRate);
        }
        Check(Api_.SCAN_Start(b.DeviceNumber, b.Buffer.data(), b.BufferSamples, sampleTb, Interval(sampleInt),
                              TimebaseCode, scan),
              "Scan_Start error with code: ");
    }
}

// ---- positions and hand-over -------------------------------------------------

int32_t TNiDaqAll::GetBoardPosition(TNiDaqData* Board)
{
    try {
        if (!Library.Loaded() || !Board || Board->BufferSamples <= 0) return -1;
        TNiDaqData& b = *Board;
        int16_t stopped = 0;
        int32_t retrieved = 0;
        if (NiIsLabPcType(b.DeviceCode)) {
            std::array<int16_t, TNiDaqData::MaxEntries> order{};
            Check(Api_.Lab_ISCAN_Check(b.DeviceNumber, &stopped, &retrieved, order.data()),
                  "Lab_IScan_Check error with code: ");
        } else {
            Check(Api_.DAQ_Check(b.DeviceNumber, &stopped, &retrieved), "Daq_Check error with code: ");
        }
        b.Retrieved = retrieved;
        if (retrieved < 0) return -1;
        const int32_t w = std::max(b.ScanWidth, int32_t(1));
        // A count past the buffer's end means the buffer went round.
        return (retrieved / w * w) % b.BufferSamples;
    } catch (...) {
        // Silent: -1 is the callers' "no position", as for a board without buffer.
        return -1;
    }
}

int32_t TNiDaqAll::Wrap(const TNiDaqData& B, int64_t i)
{
    const int64_t n = B.BufferSamples;
    return int32_t(((i % n) + n) % n);
}

void TNiDaqAll::GetMonitorData()
{
    Guarded("NiDaq.GetMonitorData", [&] {
        const uint32_t now = GetTickCount();
        if (now - uint32_t(LastTick) < 100u) return;
        LastTick = int32_t(now);
        ReadDigLines();
        // Not started: nothing is due.
        if (BoardList.empty() || !MasterBoard || !DataSet || Count < 1) {
            Status = 0;
            return;
        }
        int32_t status = RingBlocks;
        for (TNiDaqData* b : BoardList) {
            std::lock_guard lock(Lock);
            b->Pos = GetBoardPosition(b);
            if (b->Pos < 0) {
                // A board whose position is unknown hands nothing over.
                b->Pos = b->ReadPos;
                status = 0;
                continue;
            }
            if (b->Pos < b->ReadPos) b->ReadPos -= b->BufferSamples;
            status = std::min<int32_t>(status, int32_t((b->Pos - b->ReadPos) / Count / b->ScanWidth));
        }
        Status = int16_t(status);
        DataSet->NoNewData = 1;
        if (Status > MaxBlocks) {
            Status = int16_t(MaxBlocks);
            Overrun = 1;
            for (TNiDaqData* b : BoardList) b->ReadPos = b->Pos - MaxBlocks * Count * b->ScanWidth;
        }
        if (Status <= 0) return;
        TTrigger* trig = DataSet->GetTrigger();
        if (trig && trig->Source != 0 && DataSet->Mode != dmIdle) {
            if (!SoftwareTriggerDone()) return;
        } else {
            for (int32_t i = 0; i < Status; ++i) DeliverBlock();
        }
        DataSet->NoNewData = 0;
        for (TNiDaqData* b : BoardList) b->Pos = b->ReadPos;
        std::lock_guard lock(Lock);
        LastReadPos = MasterBoard->ReadPos;
    });
}

bool TNiDaqAll::SoftwareTriggerDone()
{
    TTrigger* trig = DataSet->GetTrigger();
    TChannelData* src = trig->SourceChannel;
    TNiDaqData& m = *MasterBoard;
    int32_t k = -1;
    for (int32_t u = 0; u < m.UsedCount; ++u) {
        const int32_t idx = m.ChanIndex[size_t(u)];
        if (src && idx >= 0 && idx < DataSet->Channels.Count() && DataSet->Channels[idx] == src) k = u;
    }
    if (k < 0) return true;
    const double v0 = src->RawToValue(0);
    const int64_t level = Round(((long double)trig->Level1 - v0) / ((long double)src->RawToValue(1) - v0));
    const int32_t slot = m.Slot[size_t(k)];
    const int32_t w = m.ScanWidth;
    for (int32_t b = 1; b <= Status; ++b) {
        int32_t p = 0;
        for (int32_t j = -1; j < Count; ++j) {
            const int32_t i = Wrap(m, int64_t(m.ReadPos) + slot + int64_t(w) * j);
            const int32_t v = m.Buffer[size_t(i)];
            if (j == -1) {
                p = v;
                continue;
            }
            const bool hit = (trig->Direction == 0 && p < level && level <= v) ||
                             (trig->Direction == 1 && p > level && level >= v);
            p = v;
            if (!hit) continue;
            if (int64_t(Status) * Count - Count / 2 < int64_t(Count) * b + j) {
                // Too few samples after the hit yet: look again next pass.
                m.ReadPos -= Count * w;
                return false;
            }
            m.ReadPos = int32_t(int64_t(m.ReadPos) + int64_t(w) * j - int64_t(Count / 2) * w);
            DeliverBlock();
            return true;
        }
        m.ReadPos += Count * w;
    }
    return true;
}

void TNiDaqAll::DeliverBlock()
{
    TChannelList& chans = DataSet->Channels;
    std::vector<int16_t> samples(size_t(std::max(Count, int32_t(0))));
    for (TNiDaqData* b : BoardList) {
        for (int32_t u = 0; u < b->UsedCount; ++u) {
            const int32_t idx = b->ChanIndex[size_t(u)];
            if (idx < 0 || idx >= chans.Count()) throw EDaqError("Channel index out of range (" + std::to_string(idx) + ")");
            for (int32_t s = 0; s < Count; ++s)
                samples[size_t(s)] = b->Buffer[size_t(Wrap(*b, int64_t(b->ReadPos) + b->Slot[size_t(u)] + int64_t(s) * b->ScanWidth))];
            TChannelData* x = chans[idx];
            if (x->RingLength <= 0) continue;
            x->PutWords(samples.data(), Count);
        }
        b->ReadPos += Count * b->ScanWidth;
    }
    DataSet->DoNewData();
    LockData();
}

double TNiDaqAll::GetAcqTime()
{
    double r = -1.0;
    Guarded("NiDaqAll.GetAcqTime", [&] {
        if (!Library.Loaded() || !Boards[0]) return;
        std::lock_guard lock(Lock);
        const int32_t p = GetBoardPosition(Boards[0].get());
        if (p == -1) return;
        const int32_t n = MasterBoard ? MasterBoard->BufferSamples : Boards[0]->BufferSamples;
        int64_t d = int64_t(p) - LastReadPos;
        if (d < 0) d += n;
        if (ScanCount <= 0 || !DataSet || DataSet->SampleRate <= 0) return;
        r = double(d / ScanCount) / DataSet->SampleRate;
    });
    return r;
}

// ---- stop ------------------------------------------------------------------

void TNiDaqAll::Clear()
{
    Guarded("NiDaqAll.Clear", [&] {
        TCommonDaq::Clear();
        if (!Library.Loaded()) return;
        const char* routeError = "Select_Signal error in module Nidaq.Initiate with code: ";
        for (int i = 0; i < BoardCount; ++i) {
            TNiDaqData& b = *Boards[size_t(i)];
            const int16_t s = Api_.DAQ_Clear(b.DeviceNumber);
            if (s < 0 && s != kNoAcquisitionStatus)
                throw EDaqError("Daq_Clear error in module Nidaq.Clear with code: " + std::to_string(s));
            Route(b, 20100, 19500, 24100, routeError);
            Route(b, 20700, 19500, 24100, routeError);
            Route(b, 20900, 11400, 15900, routeError);
        }
        if (ResetCounter) Api_.GPCTR_Control(BoardNumber, CounterNumber, 31200);
    });
}

// ---- test output and digital lines -----------------------------------------

void TNiDaqAll::UpdateTest(float Value)
{
    Guarded("NiDaqAll.UpdateTest", [&] {
        if (Library.Loaded() && AOCount > 1) Api_.AO_VWrite(BoardNumber, 1, double(Value));
    });
}

void TNiDaqAll::SetDigLines()
{
    Guarded("NiDaqAll.SetDigLines", [&] {
        if (!Library.Loaded()) return;
        for (int32_t i = 0; i < std::min(ExtEventCount, int32_t(MaxEvents)); ++i)
            if (TExtEvent* e = ExtEvents[size_t(i)]) Api_.DIG_Line_Config(BoardNumber, 0, int16_t(e->Line), 0);
        for (int32_t i = 0; i < std::min(OutputEventCount, int32_t(MaxEvents)); ++i)
            if (TExtEvent* e = OutputEvents[size_t(i)]) Api_.DIG_Line_Config(BoardNumber, 0, int16_t(e->Line), 1);
    });
}

void TNiDaqAll::ReadDigLines()
{
    Guarded("NiDaqAll.ReadDigLines", [&] {
        if (!Library.Loaded()) return;
        for (int32_t i = 0; i < std::min(ExtEventCount, int32_t(MaxEvents)); ++i) {
            TExtEvent* e = ExtEvents[size_t(i)];
            if (!e) continue;
            int16_t state = 0;
            Api_.DIG_In_Line(BoardNumber, 0, int16_t(e->Line), &state);
            e->State = state == 1 ? 1 : 0;
            if (OnDaqEvent && e->LastState != e->State) OnDaqEvent(e);
        }
    });
}

void TNiDaqAll::SetDigLine(int32_t Line, bool Value)
{
    Guarded("NiDaqAll.SetDigLine", [&] {
        if (Library.Loaded()) Api_.DIG_Out_Line(BoardNumber, 0, int16_t(Line), Value ? 1 : 0);
    });
}

THardwarePage NiHardwarePage()
{
    THardwarePage p;
    p.Name = "NIPanel";
    p.Items = {HardwareText("National instruments hardware", {16, 14, 400, 20}, true),
               HardwareText("Device information", {16, 46, 200, 17}, true),
               HardwareFound("NiCardLabel", {16, 64, 600, 28})};
    THardwareItem info;
    info.Kind = THardwareItemKind::Rows;
    info.Name = "DeviceInfoPanel";
    info.Place = {16, 94, 440, 150};
    info.Shown = false;
    info.Rows = {{"AI channels:", "AIChLabel"},     {"Max sample rate:", "MaxRateLabel"},
                 {"AI resolution:", "AIResLabel"},   {"AO resolution:", "AOResLabel"},
                 {"AO channels:", "AOChLabel"},      {"Number of cards:", "NICardsCountLabel"}};
    p.Items.push_back(info);
    // No manual board setup exists: the button does nothing.
    THardwareItem manual = HardwareText("Manual setup", {476, 94, 120, 28});
    manual.Kind = THardwareItemKind::Button;
    p.Items.push_back(manual);
    return p;
}

void TNiDaqAll::FillHardwarePage(THardwarePage& Page) const
{
    THardwareItem* line = Page.FoundItem();
    THardwareItem* info = Page.Item("DeviceInfoPanel");
    if (!Found || BoardCount == 0 || !line || !info) {
        TCommonDaq::FillHardwarePage(Page);
        if (info) info->Shown = false;
        return;
    }
    const auto set = [info](const char* name, const std::string& value) {
        for (THardwareRow& r : info->Rows)
            if (r.Name == name) r.Value = value;
    };
    const TNiBoardInfo& t = NiBoardInfo(DeviceCode);
    const std::string unknown = MsgStrings().GetMsg("Unknown");
    line->Text = BoardCount > 1 ? t.Name + " (" + IntToStr(BoardCount) + " cards)"
                                : t.Name + " Type: " + IntToStr(DeviceCode);
    set("NICardsCountLabel", IntToStr(BoardCount));
    if (t.AIChannels == -1) {
        set("AIChLabel", unknown);
    } else {
        static const char* const kModes[3] = {" DIFF", " RSE", " NRSE"};
        const int32_t n = InputMode == 0 ? t.AIChannels / 2 : t.AIChannels;
        set("AIChLabel", IntToStr(n) + (InputMode >= 0 && InputMode <= 2 ? kModes[InputMode] : ""));
    }
    set("MaxRateLabel", t.MaxRate > 0 ? IntToStr(Round((long double)t.MaxRate * 1000)) + " s/s" : unknown);
    set("AIResLabel", t.AIBits > 0 ? IntToStr(t.AIBits) + " " + MsgStrings().GetMsg("Bits") : unknown);
    set("AOChLabel", t.AOChannels == -1 ? unknown : IntToStr(t.AOChannels));
    set("AOResLabel", t.AOBits > 0 ? IntToStr(t.AOBits) + " bits" : "-");
    info->Shown = true;
}

} // namespace kv
