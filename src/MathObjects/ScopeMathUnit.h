#pragma once
// Math channels: measurements over an input channel's newest record and
// formulas over other math channels, each with a ring of its last values.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MathObjects/MathUnit.h"
#include "MathObjects/formulas/FormulaUnit.h"
#include "Objects/Streams.h"

namespace kv {

class TChannelData;
class TChannelConnection;
class TScopeCalc;

// The main window's owning list of math channels.
using TMathList = std::vector<std::unique_ptr<TScopeCalc>>;

class TScopeCalc : public TValueMathItem {
public:
    static constexpr int32_t kHistorySize = 6400;

    TScopeCalc();
    ~TScopeCalc() override;

    // Appends Value to the history.
    bool Calculate() override;
    bool ValueReady() override { return true; }
    virtual std::string GetName() const { return Name; }
    virtual std::string GetUnit() const { return Unit; }
    virtual bool IsValid() const { return false; }
    virtual void LoadFromStream(TStream64& s);
    virtual void SaveToStream(TStream64& s) const;

    void ClearHistory();
    // k-th value before the newest (k = 0 the newest, k < HistoryCount).
    float HistoryValue(int32_t k) const;

    float ScaleMin = -5.0f;
    float ScaleMax = 5.0f;
    int32_t Id = 0;
    bool Shown = true;
    std::string Name = "AutoName";
    std::string Unit = "AutoUnit";
    float Value = 0.0f;
    std::array<float, kHistorySize> History{};
    int32_t HistoryIndex = 0;
    int32_t HistoryCount = 0;
    int32_t Color = 0;
    int32_t Kind = 0;
    uint8_t ItemType = 0;

protected:
    void WriteCommon(TStream64& s) const;
    // False when the record is absent or of version 0.
    bool ReadCommon(TStream64& s);
    void AppendHistory();
};

// Measurement kinds.
enum : int32_t {
    mkMin = 0, mkMax, mkPeakPeak, mkAve, mkRms, mkCrossTime, mkFrequency, mkPeriod, mkRaiseTime,
};

class TScopeMathCalc : public TScopeCalc {
public:
    TScopeMathCalc();
    ~TScopeMathCalc() override;

    // Connects to Ch (newest samples, physical values) and prepares.
    // Raises "Connection could not connect to source" for no channel.
    void SetChannel(TChannelData* Ch);
    bool Prepare() override;
    bool Calculate() override;
    std::string GetName() const override;
    std::string GetUnit() const override;
    bool IsValid() const override;
    void LoadFromStream(TStream64& s) override;
    void SaveToStream(TStream64& s) const override;

    // The name of a kind ("Min" .. "Raise time"); empty outside 0..8.
    static std::string KindName(int32_t kind);

    int32_t Board = 0;
    TChannelID ChannelId;
    TChannelData* Channel = nullptr;
    uint8_t Direction = 0;
    float StartTime = -9999.0f;
    float EndTime = 9999.0f;
    float Level = 0.0f;
    std::unique_ptr<TChannelConnection> Connection;
};

class TScopeFormulaCalc : public TScopeCalc {
public:
    TScopeFormulaCalc();

    // Compiles Formula; true when it compiled. Errors of the compilation
    // (a number that does not convert) pass to the caller with Compiled
    // false.
    bool Prepare() override;
    bool Calculate() override;
    std::string GetName() const override;
    std::string GetUnit() const override { return Unit; }
    bool IsValid() const override { return Compiled; }
    void LoadFromStream(TStream64& s) override;
    void SaveToStream(TStream64& s) const override;

    // The binding handler of Calc: a quoted name binds to the first channel
    // of AllItems whose name it is.
    void FormulaFindVariable(TFormulaVar& entry, const std::string& name);

    bool Compiled = false;
    std::string Formula;
    const TMathList* AllItems = nullptr;
    // The channels the compiled formula reads, by identity, in the order of
    // its variables; resolved in AllItems at each calculation, so that a
    // removed channel is never read.
    std::vector<int32_t> Inputs;
    TFormulaCalc Calc;

private:
    const TScopeCalc* FindItem(int32_t id) const;
};

} // namespace kv
