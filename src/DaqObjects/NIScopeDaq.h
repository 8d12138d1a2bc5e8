#pragma once
// The driver for NI multifunction boards: up to six boards acquire
// continuously into circular buffers that the vendor library fills; the
// acquisition tick reads how far they got, applies a software edge trigger
// and copies whole blocks into the channel rings. It also serves the boards'
// digital lines (external events) and one analogue test output.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DaqObjects/HardwarePage.h"
#include "DaqObjects/ScopeDaq.h"
#include "platform/DynLib.h"

namespace kv {

// The library's entry points as this driver calls them (C names, C calling
// convention); every one returns a status, negative for an error.
namespace nidaq {
using Init_DA_Brds_t = int16_t (*)(int16_t Device, int16_t* DeviceCode);
using AI_Configure_t = int16_t (*)(int16_t Device, int16_t Chan, int16_t InputMode, int16_t InputRange,
                                   int16_t Polarity, int16_t DriveAIS);
using DAQ_DB_Config_t = int16_t (*)(int16_t Device, int16_t DbMode);
using Select_Signal_t = int16_t (*)(int16_t Device, int32_t Signal, int32_t Source, int32_t SourceSpec);
using DAQ_Start_t = int16_t (*)(int16_t Device, int16_t Chan, int16_t Gain, int16_t* Buffer, int32_t Count,
                                int16_t Timebase, uint16_t SampleInterval);
using Lab_ISCAN_Start_t = int16_t (*)(int16_t Device, int16_t NumChans, int16_t Gain, int16_t* Buffer,
                                      int32_t Count, int16_t Timebase, uint16_t SampleInterval,
                                      uint16_t ScanInterval);
using SCAN_Setup_t = int16_t (*)(int16_t Device, int16_t NumChans, const int16_t* ChanVector,
                                 const int16_t* GainVector);
using SCAN_Start_t = int16_t (*)(int16_t Device, int16_t* Buffer, int32_t Count, int16_t SampleTimebase,
                                 uint16_t SampleInterval, int16_t ScanTimebase, uint16_t ScanInterval);
using DAQ_Check_t = int16_t (*)(int16_t Device, int16_t* Stopped, int32_t* Retrieved);
using Lab_ISCAN_Check_t = int16_t (*)(int16_t Device, int16_t* Stopped, int32_t* Retrieved,
                                      int16_t* FinalScanOrder);
using DAQ_Clear_t = int16_t (*)(int16_t Device);
using GPCTR_Control_t = int16_t (*)(int16_t Device, int32_t Counter, int32_t Action);
using AO_VWrite_t = int16_t (*)(int16_t Device, int16_t Chan, double Voltage);
using DIG_Line_Config_t = int16_t (*)(int16_t Device, int16_t Port, int16_t Line, int16_t Dir);
using DIG_In_Line_t = int16_t (*)(int16_t Device, int16_t Port, int16_t Line, int16_t* State);
using DIG_Out_Line_t = int16_t (*)(int16_t Device, int16_t Port, int16_t Line, int16_t State);
} // namespace nidaq

class TNiDaqAll;

// One possible board.
class TNiDaqData {
public:
    static constexpr int MaxEntries = 64;

    int32_t BufferSamples = 0;
    std::vector<int16_t> Buffer;   // in place of the global memory block
    int16_t DeviceCode = 0;
    int16_t DeviceNumber = 0;
    std::array<int16_t, MaxEntries> ChanList{};
    std::array<int16_t, MaxEntries> ChanIndex{};
    std::array<int16_t, MaxEntries> Gains{};
    int32_t UsedCount = 0;
    int32_t LastChan = 0;
    int32_t Channels = 0;
    uint8_t Present = 0;
    int32_t Retrieved = 0;
    int32_t Pos = 0;
    int32_t ReadPos = 0;
    // The buffer's layout as the board was started: samples per scan, and
    // for each entry its place in the scan. A single channel or a scan list
    // holds the used channels only; a Lab-PC type scan runs over channels
    // 0 .. LastChan-1, used or not.
    int32_t ScanWidth = 1;
    std::array<int16_t, MaxEntries> Slot{};
    bool LabScan = false;   // started with Lab_ISCAN_Start
};

// The hardware setup's page of the NI boards: the board line and the
// board's information rows.
THardwarePage NiHardwarePage();

class TNiDaqAll : public TScopeDaq {
public:
    static constexpr int MaxBoards = 6;
    static constexpr int EntryPointCount = 52;
    static const char* const EntryPointNames[EntryPointCount];

    TNiDaqAll();
    ~TNiDaqAll() override;

    TDynLib Library;
    std::array<void*, EntryPointCount> EntryPoints{};
    int32_t AOCount = 0;
    uint8_t BoardCount = 0;
    std::array<std::unique_ptr<TNiDaqData>, MaxBoards> Boards;
    TNiDaqData* MasterBoard = nullptr;
    std::vector<TNiDaqData*> BoardList;   // not owning
    uint8_t ResetCounter = 0;
    int32_t CounterNumber = 0;
    int32_t LastReadPos = 0;
    std::mutex Lock;
    // The message box of the RSE warning (stderr while none is set).
    std::function<void(const std::string&)> OnShowMessage;

    bool LibraryLoaded() const { return Library.Loaded(); }
    int BoundEntryPoints() const;

    void SetSampleRate(int32_t Rate) override;
    int32_t SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> U) override;
    void GetCardName(std::string& Name) override;
    void GetDeviceType() override;
    void Initiate() override;
    void UpdateTest(float Value) override;
    bool TestOutput() const override { return true; }
    void GetMonitorData() override;
    double GetAcqTime() override;
    void SetDigLines() override;
    void ReadDigLines() override;
    void SetDigLine(int32_t Line, bool Value) override;
    void Clear() override;
    // The board's name, channels, rates and resolutions from the board
    // table, or why none was found.
    void FillHardwarePage(THardwarePage& Page) const override;

    void ConfigureBoard(TNiDaqData* Board);
    int32_t GetBoardPosition(TNiDaqData* Board);
    void DeliverBlock();

private:
    struct Api {
        nidaq::Init_DA_Brds_t Init_DA_Brds = nullptr;
        nidaq::AI_Configure_t AI_Configure = nullptr;
        nidaq::DAQ_DB_Config_t DAQ_DB_Config = nullptr;
        nidaq::Select_Signal_t Select_Signal = nullptr;
        nidaq::DAQ_Start_t DAQ_Start = nullptr;
        nidaq::Lab_ISCAN_Start_t Lab_ISCAN_Start = nullptr;
        nidaq::SCAN_Setup_t SCAN_Setup = nullptr;
        nidaq::SCAN_Start_t SCAN_Start = nullptr;
        nidaq::DAQ_Check_t DAQ_Check = nullptr;
        nidaq::Lab_ISCAN_Check_t Lab_ISCAN_Check = nullptr;
        nidaq::DAQ_Clear_t DAQ_Clear = nullptr;
        nidaq::GPCTR_Control_t GPCTR_Control = nullptr;
        nidaq::AO_VWrite_t AO_VWrite = nullptr;
        nidaq::DIG_Line_Config_t DIG_Line_Config = nullptr;
        nidaq::DIG_In_Line_t DIG_In_Line = nullptr;
        nidaq::DIG_Out_Line_t DIG_Out_Line = nullptr;
    } Api_;

    void BindLibrary();
    void ShowMessage(const std::string& Text);
    // The edge search on the master board; false when it steps back and
    // the pass hands nothing over.
    bool SoftwareTriggerDone();
    // Buffer index i brought into 0 .. BufferSamples-1.
    static int32_t Wrap(const TNiDaqData& B, int64_t i);
    void Route(TNiDaqData& B, int32_t Signal, int32_t Source, int32_t SourceSpec, const char* ErrorText);
    void StartBoard(TNiDaqData& B);
};

} // namespace kv
