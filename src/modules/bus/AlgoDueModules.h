#pragma once
// The power analyser on the module bus: its record, the framed protocol's
// check byte, and the decoding and description of its replies.
#include <array>
#include <cstdint>
#include <string>

#include "modules/bus/RmxModules.h"

namespace kv {

constexpr int kAlgoQuantities = 42;
constexpr int kAlgoGroups = 6;
constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

// Constant tables: quantity names and units, and per group its data command,
// first quantity, count and caption.
extern const std::array<const char*, kAlgoQuantities> AlgoQuantityName;
extern const std::array<const char*, kAlgoQuantities> AlgoQuantityUnit;
extern const std::array<const char*, kAlgoGroups> AlgoGroupCommand;
extern const std::array<int, kAlgoGroups> AlgoGroupFirst;
extern const std::array<int, kAlgoGroups> AlgoGroupCount;
extern const std::array<const char*, kAlgoGroups> AlgoGroupCaption;

// The frame (STX .. ETX) followed by the XOR of all its bytes.
std::string BuildADFrame(const std::string& frame);
// True when the byte after the first ETX (searched from the second byte on)
// is the XOR of the bytes up to that ETX.
bool CheckADFrame(const std::string& reply);
// The reply without STX, ETX and the check byte (empty for a short reply).
std::string ADDataText(const std::string& reply);

class TAlgoDueModule : public TRS232Module {
public:
    explicit TAlgoDueModule(void* owner = nullptr);

    void AlgoDueClear();
    void AlgoDueQuantityGroups();
    bool DecodeModelReply(const std::string& dataText);
    // Reports and returns.
    void DecodeData(const std::string& reply, int firstIndex);
    std::string ModuleName() const override { return ModelName; }
    std::string AlgoDueOptionsText() const;
    std::string AlgoDueCopyToString() const;
    // Reports and returns.
    void CopyToMemo(TStringsTarget& memo) const;
    // Reports and returns.
    void AlgoDueCopyDataToMemo(TStringsTarget& memo) const;

    std::string ModelName;
    std::string SerialNumber;
    std::string CommSetupText;
    std::string HardwareSetupText;
    float CtRatio = 0.0f;
    float VtRatio = 0.0f;
    std::array<uint8_t, kAlgoQuantities> QuantityOn{};
    std::array<uint8_t, kAlgoGroups> GroupOn{};
    std::array<float, kAlgoQuantities> Values{};
};

} // namespace kv
