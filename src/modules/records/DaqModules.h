#pragma once
// TVoskModule: the settings and last known state of the amplifier module in
// front of one input channel, with its scaling, texts and custom-range maths.
// Every channel owns exactly one through its module chain.
#include <cstdint>
#include <string>

#include "modules/records/DaqModuleTypes.h"
#include "modules/records/StringsTarget.h"

namespace kv {

class TStream64;

// Program-wide settings of section "RS485", read at start-up (default false).
extern bool UseVYRP10VOut;
extern bool UseAD10VforVYRP;

// The BridgeMode of a bridge module (types 24 and 31) that measures a
// voltage without excitation; the other values are bridge configurations.
constexpr uint8_t kBridgeVoltage = 255;

class TVoskModule {
public:
    // The owner (the channel's module chain, or a form for scratch records)
    // is kept for reference only; the owner frees the record.
    explicit TVoskModule(void* owner = nullptr);

    void* Owner() const { return owner_; }

    // ---- reset and copy ----------------------------------------------------
    void ClearSettings();
    void ClearSensorData();
    void ClearCalibration();
    // Copies the settings (not the state fields, DAC values or calibration).
    void CopyModuleType(const TVoskModule& source);

    // Fills the record from a module's status reply ("!aatt rrff..." + CR).
    // A known type is taken over whatever range, filter or input mode it
    // reports; an index the type table lacks is kept (and sent back as the
    // module reported it) and shows as unknown.
    void DecodeStatus(const std::string& reply);
    // False for a range (or, type 23, input mode) or a filter that the type
    // table does not have; readers of the table never use such an index.
    bool RangeKnown() const;
    bool FilterKnown() const;

    // ---- module settings block ("Mod005"; the reader takes Mod001..Mod005)
    // Reports and returns.
    void WriteToStream(TStream64& stream);
    // Reports and returns.
    void ReadToStrem(TStream64& stream);
    // A missing stream writes nothing; the reader still resets the record.
    void WriteToStream(TStream64* stream);
    void ReadToStrem(TStream64* stream);

    // The unit of the module's output as the channel shows it.
    std::string CopyUnitTOString() const;

    // ---- scaling and bridge maths -------------------------------------------
    // Physical units per volt of module output, and the offset subtracted
    // after the multiplication.
    // Reports and returns.
    float ModuleAmpl() const;
    // Reports and returns.
    float ModuleOffset() const;
    float BridgeFactor() const;
    float GaugeFactor() const;
    float BridgeScale() const;
    float BridgeResistance(uint8_t index) const;   // ohm
    float ShuntResistance(uint8_t index) const;    // kilo-ohm
    float EffectiveExcitation() const;
    uint8_t ExcitationCode() const;    // type 24
    uint8_t ExcitationCodeB() const;   // type 31
    void SetExcitationCode(int32_t code);
    void SetExcitationCodeB(int32_t code);
    bool IsNotRev100() const;
    bool IsNewFirmware() const;
    void GainFromDac();
    void DacFromGain();
    float ChargeRangeIndex(float value, uint8_t& index) const;
    float BridgeSensitivity(float value) const;
    double HalfRangeFactor(bool enable) const;
    void SetNoHalfRange(bool value);

    // ---- texts and list fillers --------------------------------------------
    // The filter texts take the alternative names (AltFilterText) only when
    // asked: the program shows the standard set everywhere.
    std::string GetFilterString(bool alternative = false) const;
    // Reports and returns.
    std::string CopyToString() const;
    // Reports and returns.
    void CopyToMemo(TStringsTarget& memo) const;
    // Reports and returns.
    std::string ShortCopyToString() const;
    // Reports and returns.
    void SetRangeCombo(TStringsTarget& combo, std::string& unitText) const;
    void SelectRangeItem(TStringsTarget& combo) const;
    // Reports and returns.
    void SetFilterCombo(TStringsTarget& combo, bool alternative = false) const;
    void SetDefaultFilter(TStringsTarget& combo) const;

    // ---- custom range (Range 204) of types 24, 31 and 30 -----------------------
    void PrepareBridgeCustomRange();
    void CalcBridgeCalibration();
    void PrepareBridgeCustomRangeB();
    void CalcBridgeCalibrationB();
    void PrepareChargeCustomRange();
    void CalcChargeCustomRange();

    // ---- fields --------------------------------------------------------------
    uint8_t NoHalfRange = 0;
    int32_t ChannelNumber = 0;
    int16_t Address = -1;
    int16_t ModuleType = mtDirect;
    uint8_t Range = 0;
    uint8_t Filter = 0;
    uint8_t RemoteMode = 0;
    uint8_t NoAnswer = 0;
    uint8_t ReadSerialRequest = 0;
    std::string SerialNumber;
    std::string Revision;
    std::string SettingsText;
    uint8_t InputMode = 0;
    uint8_t FreqInputRange = 0;
    uint8_t CurrentSource = 0;
    uint8_t Highpass = 0;
    uint8_t AuxStatus = 0;
    uint8_t OverflowMode = 0;
    float ExcVoltage = 5.0f;
    float SpecLow = 0.0f;
    float SpecHigh = 100.0f;
    uint8_t TcType = 0;
    uint8_t CurrentShunt = 0;
    uint8_t SensorMemory = 0;
    uint8_t AutoZero = 0;
    uint8_t ZeroApplied = 0;
    uint8_t Integration = 0;
    float ChargeGain = 1.0f;
    int32_t ChargeDac = 4095;
    uint8_t BridgeMode = 0;
    uint8_t FilterType = 0;
    uint8_t StrainMode = 0;
    float StoredGaugeFactor = 0.0f;
    float StoredBridgeScale = 0.0f;
    float BridgeRes1 = 0.0f;
    float ShuntRes1 = 0.0f;
    float StoredBridgeFactor = 0.0f;
    float BridgeRes2 = 0.0f;
    float BridgeRes3 = 0.0f;
    float ShuntRes2 = 0.0f;
    float ShuntRes3 = 0.0f;
    float CustomRange = 0.0f;
    float OutputOffset = 0.0f;
    float CustomExcitation = 0.0f;
    float ZeroOffset = 0.0f;
    uint8_t ShuntType = 0;
    float ExcDacB = 0.0f;
    float GainDacB = 0.0f;
    float OutputOffsetDacB = 0.0f;
    float ZeroOffsetDacB = 0.0f;
    uint8_t SubRangeB = 0;
    float ExcCalB[7] = {};
    float GainCalB[10] = {};
    float ZeroCalB[11] = {};
    // A second type-31 table the module delivers; nothing reads it.
    float SpareCalB[11] = {};
    uint8_t ShortOn = 0;
    uint8_t ShuntOn = 0;
    float ExcDac = 0.0f;
    float GainDac = 0.0f;
    float OffsetDac = 0.0f;
    float ExcCal[7] = {};
    float GainCal[6] = {};
    float ZeroCal[7] = {};
    uint8_t Coupling = 0;
    uint8_t OutputFilter = 0;
    float TriggerLevel = 0.013f;
    uint8_t HighpassOn = 0;
    uint8_t ChargeFilterType = 0;
    float ChargeOffset = 0.0f;
    float ChargeRange = 0.0f;
    uint8_t ChargeShort = 0;
    uint8_t Isolation = 255;
    float ChargeOffsetDac = 0.0f;
    float ChargeGainDac = 0.0f;
    uint8_t ChargeSubRange = 0;
    float ChargeGainCal[7] = {};
    float ChargeZeroCal[8] = {};
    uint8_t Unipolar = 0;
    uint8_t CouplingAC = 0;
    uint8_t VFilterType = 0;

private:
    void* owner_ = nullptr;
};

// False for the modules that cannot be programmed (types -1, 1, 3, 25).
bool IsProgrammable(const TVoskModule& module);

} // namespace kv
