#pragma once
// The polled bus devices: the common base TRS232Module (address, polling
// statistics, kind) and the RS-485 remote measurement module TRmxModule with
// its model and range tables, reply decoders and description texts.
#include <array>
#include <cstdint>
#include <string>

#include "modules/records/StringsTarget.h"

namespace kv {

// Naming family of remote modules, from [RS485] UseRmxNames (0 the maker's
// own names, 1 the "7000", 2 the "6000" family); read by each new record.
extern int16_t UseRmxNames;

class TRS232Module {
public:
    explicit TRS232Module(void* owner = nullptr) : owner_(owner) {}
    virtual ~TRS232Module() = default;
    TRS232Module(const TRS232Module&) = delete;
    TRS232Module& operator=(const TRS232Module&) = delete;

    virtual std::string ModuleName() const = 0;
    void* Owner() const { return owner_; }

    int16_t Address = -1;
    uint32_t PollTick = 0;
    int32_t ErrorCount = 0;
    float LastResponse = 0.0f;
    float AveResponse = 0.0f;
    float MaxResponse = 0.0f;
    uint8_t Kind = 0;

private:
    void* owner_;
};

constexpr int kRmxModels = 11;
constexpr int kRmxInputs = 8;

class TRmxModule : public TRS232Module {
public:
    explicit TRmxModule(void* owner = nullptr);

    void RmxClear();
    static int16_t AddressToBaudCode(int32_t baud);
    std::string ModuleName() const override;
    // Reports and returns.
    void ReadName(const std::string& reply);
    void RmxDecodeConfig(const std::string& reply);
    std::string RmxCopyToString() const;
    // Reports and returns.
    void CopyToMemo(TStringsTarget& memo) const;
    // Reports and returns.
    void CopyDataToMemo(TStringsTarget& memo) const;

    // The model index, 0 for a value outside the table.
    int ModelIndex() const { return Model >= 0 && Model < kRmxModels ? Model : 0; }
    // The range text of a code for this record's model ("" when it has none),
    // and the text shown for the record's own range.
    static bool ModelHasRange(int model, int code);
    static std::string ModelRangeText(int model, int code);
    std::string RangeText() const;
    // The number of inputs of the record's model.
    int InputCount() const;
    // 1200..115200 for the codes 3..10, 0 otherwise.
    static int32_t BaudRateOfCode(int code);

    std::string NameText;
    int16_t Model = 0;
    int16_t RangeCode = 0;
    int16_t BaudCode = 6;
    int16_t DataFormat = 0;
    int16_t PFormat = 0;
    int16_t Mode = 0;
    uint8_t CounterSetup = 0;
    uint8_t CounterOption = 0;
    uint8_t ParamA = 2;
    uint8_t Param4 = 0;
    int16_t Limit1H = 24;
    int16_t Limit1L = 8;
    int16_t Limit0H = 4;
    int16_t Limit0L = 4;
    int16_t DefaultRange = -1;
    int16_t NameScheme = 0;
    uint8_t NoAnswer = 0;
    uint8_t ReadSerialRequest = 0;
    std::string SerialNumber;
    std::string Revision;
    std::string ConfigText;
    std::array<uint8_t, kRmxInputs> ChannelOn{};
    std::array<float, kRmxInputs> Values{};
};

} // namespace kv
