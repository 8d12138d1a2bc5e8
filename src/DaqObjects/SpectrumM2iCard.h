#pragma once
// One M2i card of the driver: its properties as the library reports them,
// the channel layout of its modules, and the programming of its registers
// for one record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/SpectrumM2iCns.h"

namespace kv {

class TSpectrumM2iDaq;

// The channels one module of a card acquires.
struct TM2iModuleLayout {
    std::array<uint8_t, 8> Flags{};
    uint8_t Count = 0;
    uint8_t Running = 0;
};

class TSpectrumM2iCard : public TScopeCard {
public:
    static constexpr int MaxModules = 2;
    static constexpr int MaxModuleChannels = 8;

    explicit TSpectrumM2iCard(TSpectrumM2iDaq* Owner);
    ~TSpectrumM2iCard() override;

    int32_t ChannelMask = 0;
    uint8_t Used = 0;
    uint8_t Placed = 0;
    TSpcmHandle Handle = nullptr;
    uint8_t IsDemo = 0;
    int32_t FunctionType = 0;
    int32_t FoundIndex = 0;
    int32_t SerialNumber = 0;   // regSerialNumber
    int32_t DeviceNumber = 0;
    int32_t HubOrder = -1;
    int32_t HubSlot = -1;
    uint8_t HasStarHub = 0;
    uint8_t IsHubCarrier = 0;
    int32_t SampleBytes = 0;
    int32_t LevelSteps = 0;
    int32_t MaxPulseWidth = 0;
    int32_t MinPulseWidth = 2;
    std::string Features;
    int32_t RangeCount = 0;
    std::vector<double> Ranges;
    double OffsetRange = 0.0;
    uint8_t Can50Ohm = 0;
    uint8_t CanDiff = 0;
    uint8_t CanDiff2 = 0;
    int64_t CardPreSamples = 0;
    int64_t AlignedPre = 0;
    int64_t MemSamples = 0;
    int32_t RecordSamples = 0;
    int32_t Modules = 0;
    int32_t ChannelsPerModule = 0;
    std::array<TM2iModuleLayout, MaxModules> ModuleLayout{};
    std::vector<int16_t> FrameOffset;
    std::vector<int16_t> ChannelModule;
    std::vector<uint8_t> DataBuffer;     // BufferSamples x BytesPerSample bytes
    uint8_t* StagingBuffer = nullptr;    // page-allocated
    int32_t StagingSamples = 0;
    uint8_t UseWorkAround = 0;

    void GetCardName(std::string& Name) override;
    // The channels of the card's sample frame (switched-on channels padded
    // to what the modules can acquire).
    int32_t GetActiveChannels() override;
    void Initiate() override;

    void GetCardInfo();
    void InitAcquisition();
    // Reports and returns.
    void SetRate(int32_t Rate);
    void SetupChannelLayout();
    void SetupChannelOffsets();

    // Takes the channels and pads them per module (the layout rules);
    // DataSetMode0 also takes every channel when nothing runs.
    void LayoutChannels(std::array<TM2iModuleLayout, MaxModules>& Layout, bool WithMode0) const;

    TSpectrumM2iDaq* Daq() const;
    int32_t GroupRate() const;

    // The register helpers: every call's result goes through the driver's Err.
    void Set32(int32_t Register, int32_t Value);
    void Set64(int32_t Register, int64_t Value);
    int32_t Get32(int32_t Register);
    int64_t Get64(int32_t Register);

private:
    void FreeStaging();
    bool ChannelTaken(int32_t CardChannel, bool WithMode0) const;
    size_t StagingBytes = 0;
};

} // namespace kv
