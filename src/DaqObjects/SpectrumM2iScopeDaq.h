#pragma once
// The driver of the M2i digitizer cards: detection (with a star-hub that
// synchronises several cards), the card properties and channel layout, the
// programming of every card's registers for one record, and the card thread
// that starts the cards, follows their status and moves the records into the
// transfer buffers (live view) or the channel rings and the data file
// (recording).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/SpectrumM2iCard.h"
#include "DaqObjects/SpectrumM2iCns.h"
#include "platform/Thread.h"

namespace kv {

class TIniFile;

class TSpectrumM2iDaq : public TScopeDaq {
public:
    // The card thread: one for all active cards.
    class TSpecThread : public TThread {
    public:
        explicit TSpecThread(TSpectrumM2iDaq* Driver);

        TSpectrumM2iDaq* Driver;
        std::atomic<int32_t> Result{0};

        bool SleepFor(int64_t ms) { return Sleep(ms); }

    protected:
        void Execute() override;

    private:
        // One record; false when the thread is to end.
        bool Pass(bool Recording);
        // Polls the card's status register until Bit is set; false when told
        // to end.
        bool PollStatus(TSpectrumM2iCard* Card, int32_t Bit, int64_t Wait);
        void TransferData(TSpectrumM2iCard* Card, bool Recording);
    };

    // Settings seam: the program's settings file (the main window passes
    // its Setup.ini), and where the plain message boxes of the driver go.
    explicit TSpectrumM2iDaq(std::string SettingsFileName);
    ~TSpectrumM2iDaq() override;

    int64_t LibraryVersion = 0;
    uint8_t Channels50Ohm = 0;
    uint8_t Trig50Ohm = 0;
    uint8_t DiffInput = 0;
    uint8_t TrigOut = 0;
    std::mutex CountLock;
    std::unique_ptr<TSpecThread> Thread;
    TSpectrumM2iCard* MasterCard = nullptr;
    TSpectrumM2iCard* TriggerCard = nullptr;
    TSpectrumM2iCard* CarrierCard = nullptr;
    uint8_t StarHubPresent = 0;
    TSpcmHandle StarHub = nullptr;
    int32_t TransferCount = 0;           // under CountLock
    uint8_t NoActiveCarrier = 0;
    uint8_t ExtTriggerShared = 0;
    std::vector<TSpectrumM2iCard*> PendingCards;   // the card thread's
    uint8_t UseTransBufferWorkAround = 0;
    std::string SettingsFileName;
    std::function<void(const std::string&)> OnShowMessage;

    // Raises "M2iErr:..." with the handle's error information when
    // ErrorCode is not 0 and RaiseIt is set.
    void Err(uint32_t ErrorCode, TSpcmHandle Handle, bool RaiseIt);

    void SetSampleRate(int32_t Rate) override;
    int32_t SetSR(int32_t Rate, int32_t NChannels, std::span<const uint8_t> U) override;
    void GetCardName(std::string& Name) override;
    void GetDeviceType() override;
    void Initiate() override;
    void GetMonitorData() override;   // GetData
    int32_t GetMaxADCValue(int32_t CardIndex) override;
    void Clear() override;
    // The cards found, each with its serial number.
    void FillHardwarePage(THardwarePage& Page) const override;
    void SetTrigLevels() override;
    void SetTrigDirection() override;
    void SetTrigMode() override;
    void SetTrigChannel() override;
    void SetPreTrigTime() override;
    void SetCardRate(TScopeCard* Card) override;
    // The card thread has ended (a record is one pass of it).
    bool RecordingFinished() override;
    bool RecordIncomplete(std::string& Why) override { return CardShortOfItsRecord(Why); }

    void GetData();
    void InitAcquisition() override;
    void StartThread();
    void EndThread() override;
    // Returns the library's error code (reported, not raised).
    // Reports and returns.
    uint32_t StartCards(TSpecThread* Caller);
    // Reports and returns.
    uint32_t StopCards();
    void IncTransferCount();
    int32_t ReadTransferCount();
    // I is the ActiveList index of the card's first channel; it advances
    // past the card's channels.
    void DemuxData(TSpectrumM2iCard* Card, int32_t& I, int32_t N, int32_t SampleCount);
    // Reports and returns.
    void CopyDataFromBoard(TSpectrumM2iCard* Card, int64_t Offset, int32_t SampleCount, int32_t Slot);

    TSpectrumM2iCard* M2iCard(int32_t I) const;
    static int32_t ValidDivider(int32_t D);
    // The value of register 40610 + c for a channel trigger mode (-1: none).
    static int64_t ChannelTrigModeValue(int32_t Mode, int32_t Direction, int32_t TimeCondition);
    int32_t LevelToRegister(float Level, const TSpectrumM2iCard* Card) const;
    // The card the start and stop commands go to.
    TSpcmHandle CommandTarget() const;
    bool LibraryCounted() const { return libraryCounted_; }

    // A plain message box (OnShowMessage; stderr while none is set).
    void ShowMessage(const std::string& Text);

private:
    // The steps of GetDeviceType.
    struct TProbeDevice;
    struct TProbe;
    void StartDetection(const TIniFile& Ini);
    void ProbeDevices(const TIniFile& Ini, TProbe& Probe);
    void TakeCards(TProbe& Probe);
    void TakeCard(TProbeDevice& P, int32_t K);
    void TakeHubOrder(TProbe& Probe, int32_t OnHub);
    void TakeSingleCard(TProbe& Probe);
    void DescribeCards();
    void TakeGains(const TSpectrumM2iCard* Card, bool First);
    int32_t ReadRegister(TSpcmHandle Handle, int32_t Register);

    // Before the cards are initiated: every used card's handle opened anew.
    void OpenCards() override;
    void CloseHandles();
    bool libraryCounted_ = false;
};

} // namespace kv
