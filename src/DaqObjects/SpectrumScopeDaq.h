#pragma once
// The driver of the older Spectrum transient-recorder cards (PCI.248,
// PCI.258 and the MI series) through the vendor's driver library, bound at
// run time: board detection, the settings of section "Spectrum", the
// sample-rate rules, the register programming before each acquisition, and
// the card thread that starts the boards, waits for the trigger and copies
// the records out (live blocks for the tick, or one record into the file).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DaqObjects/ScopeDaq.h"
#include "platform/DynLib.h"
#include "platform/Thread.h"

namespace kv {

class TSpectrumDaq;
class TSpectrumCard;
class TChannelData;

// The library's entry points (cdecl; each returns 0 or an error code).
using TSpcInitPCIBoards = int16_t (*)(int16_t* Count, int16_t* PCIVersion);
using TSpcSetParam = int16_t (*)(int16_t Board, int32_t Register, int32_t Value);
using TSpcGetParam = int16_t (*)(int16_t Board, int32_t Register, int32_t* Value);
using TSpcGetData = int16_t (*)(int16_t Board, int16_t Module, int32_t Start, int32_t Length, void* Destination);

// One module of a board: the channels of it that are used, and how the board
// samples it.
struct TSpectrumModule {
    std::array<uint8_t, 4> Channels{};
    uint8_t Count = 0;
    uint8_t Offset = 0;
    uint8_t Slots = 0;
};

class TSpectrumCard : public TScopeCard {
public:
    explicit TSpectrumCard(TSpectrumDaq* Owner);
    ~TSpectrumCard() override;

    int32_t ChannelMask = 0;
    uint8_t HasStar = 0;
    uint8_t StarOnly = 0;
    uint8_t IsMI = 0;
    int32_t PreTrigSamples = 0;
    int32_t PreTrigRounded = 0;
    int32_t MemSamples = 0;
    int32_t RecordSamples = 0;
    uint8_t ModuleCount = 0;
    uint8_t ModuleChannels = 0;
    std::array<TSpectrumModule, 2> Modules{};
    std::array<int16_t, 64> Position{};
    std::array<int16_t, 64> Module{};
    std::string FeatureText;
    std::vector<uint8_t> TransferBuffer;   // BufferSamples x BytesPerSample bytes

    void GetCardName(std::string& Name) override;
    int32_t GetActiveChannels() override;
    void Initiate() override;
    virtual void GetDeviceType();
    virtual void InitAcquisition();
    // Reports and returns.
    virtual void SetRate();
    int32_t GetUsedModules() override;

    // Count samples of each of the card's UsedOnCard channels from slot Block
    // of the transfer buffer into the channel rings; Chan runs over the
    // driver's ActiveList.
    // Reports and returns.
    void DemuxData(int32_t& Chan, int32_t& Block, int32_t Count);

    TSpectrumDaq* Daq() const { return Spc; }
    // The number n of the MI type in characters 4 and 5 of CardName, -1 when
    // they are no number.
    int32_t TypeNumber() const;
    bool Is45() const;

private:
    // The card's channel c (0-based) in the data set, or none.
    TChannelData* ChannelOf(int32_t c) const;
    bool Taken(int32_t c) const;
    int32_t LevelToCard(float L);

    TSpectrumDaq* Spc;
};

class TSpectrumDaq : public TScopeDaq {
public:
    // IniFileName: the Setup.ini whose section "Spectrum" the driver reads;
    // empty for the one in the program's folder.
    explicit TSpectrumDaq(std::string IniFileName = {});
    ~TSpectrumDaq() override;

    class TSpecThread : public TThread {
    public:
        explicit TSpecThread(TSpectrumDaq* Driver);

        TSpectrumDaq* Driver;
        std::atomic<int32_t> TransferError{0};

    protected:
        void Execute() override;

    private:
        bool Wait(double Ms);
        // Polls register 10 of C every 5 ms until its value is above Min;
        // false when told to end first.
        bool PollStatus(TSpectrumCard* C, int32_t Above);
        void TransferData(TSpectrumCard* C);
        // Reports and returns.
        void FetchBlock(TSpectrumCard* C, int32_t Start, int32_t Length, int32_t Slot);
        void SetAllStates(uint8_t S);
    };

    std::atomic<int32_t> LastError{0};
    TSpcGetData SpcGetData = nullptr;
    TSpcGetParam SpcGetParam = nullptr;
    TSpcInitPCIBoards SpcInitPCIBoards = nullptr;
    uint8_t Channels50Ohm = 0;
    uint8_t Trig50Ohm = 0;
    uint8_t DiffInput = 0;
    uint8_t TrigOut = 0;
    std::mutex ParamLock;
    std::mutex BlockLock;
    std::unique_ptr<TSpecThread> Thread;
    TSpectrumCard* MasterCard = nullptr;
    TSpectrumCard* TriggerCard = nullptr;
    TDynLib Library;
    int32_t WrittenBlocks = 0;   // under BlockLock
    uint8_t MakeLog = 0;
    TSpcSetParam SpcSetParam = nullptr;
    std::vector<TSpectrumCard*> PendingCards;   // the card thread's, not owning

    // Shows the divider message (a dialog in the program); unset: written to
    // the error output.
    std::function<void(const std::string&)> OnShowMessage;

    void SetSampleRate(int32_t Rate) override;
    int32_t SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> U) override;
    void GetCardName(std::string& Name) override;
    void GetDeviceType() override;
    void Initiate() override;
    void GetMonitorData() override;
    void Clear() override;
    // The cards found, each with its index.
    void FillHardwarePage(THardwarePage& Page) const override;
    void GetInputProtection(float& Max, float& Min, int32_t Channel, std::string& Text) override;
    void SetTrigLevels() override;
    void SetTrigDirection() override;
    void SetTrigMode() override;
    void SetTrigChannel() override;
    void SetPreTrigTime() override;
    void SetCardRate(TScopeCard* Card) override;
    // The card thread has ended (a record is one cycle of it).
    bool RecordingFinished() override;
    bool RecordIncomplete(std::string& Why) override { return CardShortOfItsRecord(Why); }

    int16_t ReadRegister(int16_t Board, int32_t Register, int32_t& Value);
    int16_t WriteRegister(int16_t Board, int32_t Register, int32_t Value);
    void InitBoards(int16_t& BoardCount, int16_t& Version);
    int16_t ReadCardData(int16_t Board, int16_t Module, int32_t Start, int32_t Length, void* Destination);
    // Reports and returns.
    void SetError(int32_t Code);
    void InitAcquisition() override;
    // Reports and returns.
    void StartThread();
    void StartCards();
    // Reports and returns.
    void EndThread() override;
    void SetTriggerTime();

    TSpectrumCard* SpecCard(int32_t I) const;
    // Register access of the card programming: the code goes to SetError.
    void Write(int16_t Board, int32_t Register, int32_t Value);
    int32_t Read(int16_t Board, int32_t Register);

    // Rate-divider table and the card-rate rules.
    static constexpr std::array<int32_t, 13> DividerTable{1, 2, 4, 8, 10, 16, 20, 40, 50, 80, 100, 200, 400};
    static int32_t DividerFor(int32_t Step, double X);
    int32_t DataRateFactor(const TSpectrumCard* C) const;

    const std::string& IniFileName() const { return IniFile_; }

    // The divider message through OnShowMessage.
    void ShowMessageText(const std::string& Text);

private:
    std::string IniFile_;
};

} // namespace kv
