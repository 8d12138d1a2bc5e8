// TVoskModule: reset, copy, status reply and the module settings block.
#include "modules/records/DaqModules.h"

#include <cstring>

#include "Objects/Streams.h"
#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

// Keeps one amplifier module's record in step with the hardware and the setup file: resets it,
// copies it, fills it from a status reply, and stores or loads it as a tagged binary block.
// DecodeStatus and ReadToStrem both call ClearSettings before they set ModuleType, and the type
// then decides how the remaining characters or bytes are laid out. The writer emits one layout,
// while the reader also takes older tags and blocks without a tag. Range and filter values a
// module reported are kept even where the type table lacks them; RangeKnown and FilterKnown tell
// whether the table covers them.
bool UseVYRP10VOut = false;
bool UseAD10VforVYRP = false;

namespace {

// Lies outside the type codes -24..35, so the first two bytes of a block tell two layouts apart:
// 32767 announces a tag, another value is itself the type code.
constexpr int16_t kVersionMarker = 32767;
constexpr int32_t kCurrentTagLength = 6;
// Tags are "Mod001".."Mod005"; a longer length in a block is corruption.
constexpr int32_t kMaxTagLength = 32;
// Also the size of the buffers in WriteFixedText and ReadFixedText, so a width passed to them must
// not exceed 16.
constexpr int kSerialWidth = 16;
constexpr int kRevisionWidth = 8;

// For other types from 0 up, 204 is treated like an ordinary index and has to be below the range
// count.
bool HasCustomRange(int type) { return type == mtVyrpBridgeA || type == mtVyrpChargeB || type == mtVyrpBridgeB; }

// A range index is in the table when it names one of the type's ranges
// (types >= 0: 0-based, 0 also for a type without ranges; types < 0:
// 1-based with 0 = no range), or the custom range of types 24, 30, 31.
bool RangeInTable(int type, int range)
{
    int n = ModuleRangeCount(type);
    if (type < 0)
        return range >= 0 && range <= n;
    if (range == kCustomRange && HasCustomRange(type))
        return true;
    return range >= 0 && range < (n > 0 ? n : 1);
}

// Keeps a range the table has and replaces another with the type's last one. The numbering decides
// the result: with 4 ranges, a stored 9 becomes 4 for a type below 0 (1-based) and 3 for a type
// from 0 up (0-based). Without ranges both give 0.
uint8_t ClampRange(int type, int range)
{
    if (RangeInTable(type, range))
        return static_cast<uint8_t>(range);
    int n = ModuleRangeCount(type);
    if (type < 0)
        return static_cast<uint8_t>(n);
    return static_cast<uint8_t>(n > 0 ? n - 1 : 0);
}

// Type 5 keeps a filter code in the byte, not an index.
bool FilterInTable(int type, int filter)
{
    // Codes such as 127 or 116 lie far beyond the 11 filter columns, so an index test would refuse
    // valid settings.
    if (type == mtVyrpCharge)
        return true;
    int n = ModuleFilterCount(type);
    // A type without filter names still accepts 0, the value ClearSettings gives Filter, so a
    // freshly reset record does not show as unknown.
    return filter >= 0 && filter < (n > 0 ? n : 1);
}

// Hex digits of a status field; any other character is skipped and an empty
// field gives 0. Positions count from 1 at the reply's first character.
int32_t HexField(const std::string& reply, size_t pos, size_t width)
{
    int32_t v = 0;
    // The bound on reply.size() lets callers ask for positions past the end of a short reply; such
    // a field reads as 0.
    for (size_t i = pos - 1; i < pos - 1 + width && i < reply.size(); ++i) {
        char c = reply[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            continue;
        // "18" gives 1 * 16 + 8 = 24. A skipped character adds no place: "1" followed by CR gives
        // 1, not 16.
        v = v * 16 + d;
    }
    return v;
}

// One hex digit, so 0..15. DecodeStatus relies on the 0 returned for a CR or a position past the
// end: options that a short reply lacks become 0.
uint8_t Digit(const std::string& reply, size_t pos)
{
    return static_cast<uint8_t>(HexField(reply, pos, 1));
}

// Reads a value only when all of its bytes are there, so a block that ends
// early leaves the field as it was.
template <class T> void ReadField(TStream64& s, T& field)
{
    // Read into a local first, because a partial read straight into the field would overwrite some
    // of its bytes.
    T v;
    if (s.Read(&v, sizeof(T)) == static_cast<int32_t>(sizeof(T)))
        field = v;
}

// Writes exactly width bytes, padded with zeros. The conversion comes first so that the width
// counts stored bytes, not UTF-8 bytes; longer text is cut. Text that fills the field gets no
// closing zero.
void WriteFixedText(TStream64& s, const std::string& text, int width)
{
    std::string raw = Utf8ToCp1252(text);
    char buf[kSerialWidth] = {};
    std::memcpy(buf, raw.data(), std::min<size_t>(raw.size(), width));
    s.WriteBuffer(buf, width);
}

// The characters before the first zero byte of a fixed-width field.
void ReadFixedText(TStream64& s, std::string& text, int width)
{
    char buf[kSerialWidth] = {};
    int32_t n = s.Read(buf, width);
    if (n <= 0)
        return;
    // Bounded by the bytes read, since a full field, such as an 8-character revision, has no zero
    // byte to stop at.
    size_t len = strnlen(buf, static_cast<size_t>(n));
    text = Cp1252ToUtf8(std::string_view(buf, len));
}

bool TagIn(const std::string& tag, std::initializer_list<const char*> tags)
{
    for (const char* t : tags)
        if (tag == t)
            return true;
    return false;
}

} // namespace

// The fields assigned before the two calls are ones that ClearSettings and ClearSensorData leave
// alone, so they get their start values here and survive later resets.
TVoskModule::TVoskModule(void* owner) : owner_(owner)
{
    NoHalfRange = 0;
    ChannelNumber = 0;
    ExcVoltage = 5.0f;
    CurrentShunt = 0;
    AutoZero = 0;
    ZeroApplied = 0;
    ClearSettings();
    ClearSensorData();
}

// Returns the record to a direct card input without an address. Status replies and block reads
// both pass through here, so what it omits outlives them unless they set it themselves: InputMode,
// FreqInputRange, CurrentSource, ExcVoltage, RemoteMode and the data of ClearSensorData. A new
// field that must not carry over from one module to the next has to be reset here.
void TVoskModule::ClearSettings()
{
    Address = -1;
    ModuleType = mtDirect;
    Range = 0;
    Filter = 0;
    NoAnswer = 0;
    SpecLow = 0.0f;
    SpecHigh = 100.0f;
    TcType = 0;
    Highpass = 0;
    Integration = 0;
    ChargeGain = 1.0f;
    ChargeDac = 4095;
    BridgeMode = 0;
    FilterType = 0;
    ShortOn = 0;
    ShuntOn = 0;
    CustomRange = 0.0f;
    CustomExcitation = 0.0f;
    ZeroOffset = 0.0f;
    ShuntType = 0;
    ExcDac = 0.0f;
    GainDac = 0.0f;
    OffsetDac = 0.0f;
    Coupling = 0;
    OutputFilter = 0;
    TriggerLevel = 0.013f;
    HighpassOn = 0;
    ChargeFilterType = 0;
    ChargeOffset = 0.0f;
    ChargeRange = 0.0f;
    ChargeShort = 0;
    Isolation = 255;
    SensorMemory = 0;
    Unipolar = 0;
    CouplingAC = 0;
    VFilterType = 0;
    SerialNumber.clear();
    Revision.clear();
    SettingsText.clear();
}

// Separate from ClearSettings, which is the reset that DecodeStatus uses: a status reply carries
// no gauge, resistor or calibration values, so it must not wipe them.
void TVoskModule::ClearSensorData()
{
    StrainMode = 0;
    StoredGaugeFactor = 0.0f;
    StoredBridgeScale = 0.0f;
    BridgeRes1 = 0.0f;
    BridgeRes2 = 0.0f;
    BridgeRes3 = 0.0f;
    ShuntRes1 = 0.0f;
    ShuntRes2 = 0.0f;
    ShuntRes3 = 0.0f;
    StoredBridgeFactor = 0.0f;
    OutputOffset = 0.0f;
    ClearCalibration();
}

void TVoskModule::ClearCalibration()
{
    // Takes the array by reference, which keeps its length, so one loop fits tables of 6 to 11
    // entries.
    auto zero = [](auto& a) { for (auto& v : a) v = 0.0f; };
    zero(ChargeGainCal);
    zero(ChargeZeroCal);
    zero(ExcCal);
    zero(GainCal);
    zero(ZeroCal);
    zero(ExcCalB);
    zero(GainCalB);
    zero(ZeroCalB);
    zero(SpareCalB);
}

// Assigns field by field without a check against the type table, so type, range, filter and input
// mode travel together, unknown indexes included. Fields without a line here keep the target's
// value, for instance ChannelNumber, NoHalfRange and RemoteMode; a new setting is not copied until
// it is added.
void TVoskModule::CopyModuleType(const TVoskModule& source)
{
    Address = source.Address;
    ModuleType = source.ModuleType;
    Range = source.Range;
    Filter = source.Filter;
    InputMode = source.InputMode;
    FreqInputRange = source.FreqInputRange;
    CurrentSource = source.CurrentSource;
    Highpass = source.Highpass;
    ExcVoltage = source.ExcVoltage;
    Integration = source.Integration;
    BridgeMode = source.BridgeMode;
    FilterType = source.FilterType;
    SerialNumber = source.SerialNumber;
    Revision = source.Revision;
    StrainMode = source.StrainMode;
    StoredGaugeFactor = source.StoredGaugeFactor;
    StoredBridgeScale = source.StoredBridgeScale;
    BridgeRes1 = source.BridgeRes1;
    BridgeRes2 = source.BridgeRes2;
    BridgeRes3 = source.BridgeRes3;
    ShuntRes1 = source.ShuntRes1;
    ShuntRes2 = source.ShuntRes2;
    ShuntRes3 = source.ShuntRes3;
    StoredBridgeFactor = source.StoredBridgeFactor;
    CustomRange = source.CustomRange;
    ShuntType = source.ShuntType;
    OutputOffset = source.OutputOffset;
    ZeroOffset = source.ZeroOffset;
    CustomExcitation = source.CustomExcitation;
    ChargeGain = source.ChargeGain;
    Coupling = source.Coupling;
    OutputFilter = source.OutputFilter;
    TriggerLevel = source.TriggerLevel;
    HighpassOn = source.HighpassOn;
    ChargeFilterType = source.ChargeFilterType;
    ChargeOffset = source.ChargeOffset;
    ChargeRange = source.ChargeRange;
    SpecLow = source.SpecLow;
    SpecHigh = source.SpecHigh;
    TcType = source.TcType;
    CurrentShunt = source.CurrentShunt;
    Unipolar = source.Unipolar;
    CouplingAC = source.CouplingAC;
    VFilterType = source.VFilterType;
}

// ---- status reply ----------------------------------------------------------

bool TVoskModule::RangeKnown() const
{
    // The test below looks at Range alone, so for type 23 an input mode of 2 or more has to be
    // refused first.
    if (ModuleType == mtVyrpChargeA && InputMode > 1)
        return false;   // the gain column is range + input mode
    return RangeInTable(ModuleType, Range);
}

bool TVoskModule::FilterKnown() const
{
    // Type 22 passes whatever Filter holds, as its status reply has no filter field and
    // DecodeStatus stores 0.
    return ModuleType == mtVyrpAaf || FilterInTable(ModuleType, Filter);
}

// Position 1 is "!", 2-3 the address, 4-5 the type, 6-7 the range and 8-9 the filter, in hex;
// type-specific digits follow. "!03180201" plus CR gives address 3, type 24, range 2 and filter 1.
// A refused reply returns before ClearSettings, so the record keeps its former state.
void TVoskModule::DecodeStatus(const std::string& reply)
{
    if (reply.size() < 6 || reply == "!NOACK\r" || reply == "!ACK\r")
        return;
    // Hex 10 and 11 are the refused codes 16 and 17. HexField knows no sign, so a reply cannot
    // produce one of the hand-picked types below 0.
    const int type = HexField(reply, 4, 2);
    if (IsRefusedStatusType(type) || type > kMaxModuleType)
        return;

    // A module of a known type is taken over whatever index it reports (it
    // must not vanish from the rack for one index the table lacks); such an
    // index is kept as reported and shows as unknown.
    const bool hasRange = reply.size() >= 8;
    // The sizes count the closing CR: 7 characters up to the range make 8, and 9 up to the filter
    // make 10.
    const bool hasFilter = reply.size() >= 10;
    // Taken before ClearSettings, which sets Range to 0 and would lose the old range that a short
    // reply falls back on. A missing filter becomes 0 instead.
    const int range = hasRange ? HexField(reply, 6, 2) : Range;
    const int filter = hasFilter ? HexField(reply, 8, 2) : 0;

    ClearSettings();
    ModuleType = static_cast<int16_t>(type);
    Address = static_cast<int16_t>(HexField(reply, 2, 2));
    // A short reply keeps the range the record had, which may belong to
    // another type: that one is held within the new type's table.
    Range = hasRange ? static_cast<uint8_t>(range) : ClampRange(type, range);
    Filter = static_cast<uint8_t>(filter);

    switch (type) {
    case mtVyrpVA:
    case mtVyrpVB:
        Unipolar = Digit(reply, 10);
        CouplingAC = Digit(reply, 11);
        VFilterType = Digit(reply, 12);
        RemoteMode = Digit(reply, 13);
        break;
    case mtVyrpBridgeB: {
        int c = Digit(reply, 10);
        // Called before BridgeMode is read, so the mode digit has the last word when the
        // excitation code is not 0. With code 0 that digit is ignored and BridgeMode stays as the
        // call left it. Type 24 below keeps the same order, with its mode at position 13.
        SetExcitationCodeB(c);
        if (c != 0)
            BridgeMode = Digit(reply, 14);
        ShortOn = Digit(reply, 11);
        ShuntType = Digit(reply, 12);
        ShuntOn = Digit(reply, 13);
        // Inverted: digit 0 is stored as 1 and a non-zero digit as 0, whereas type 24 stores its
        // digit unchanged.
        FilterType = Digit(reply, 15) == 0 ? 1 : 0;
        RemoteMode = Digit(reply, 16);
        SensorMemory = Digit(reply, 17);
        break;
    }
    case mtVyrpChargeB:
        ChargeShort = Digit(reply, 10);
        HighpassOn = Digit(reply, 11);
        ChargeFilterType = Digit(reply, 12);
        RemoteMode = Digit(reply, 13);
        SensorMemory = Digit(reply, 14);
        Isolation = Digit(reply, 15);
        break;
    case mtVyrpAccA:
        CurrentSource = Digit(reply, 10);
        Highpass = Digit(reply, 11);
        AuxStatus = Digit(reply, 12);
        SensorMemory = Digit(reply, 13);
        RemoteMode = Digit(reply, 14);
        break;
    case mtVyrpFreqA:
        RemoteMode = Digit(reply, 10);
        Coupling = Digit(reply, 11);
        OutputFilter = Digit(reply, 12);
        SensorMemory = Digit(reply, 13);
        // Five hex digits in thousandths: "0000D" is 13 and gives 0.013, the same level
        // ClearSettings sets.
        TriggerLevel = static_cast<float>(HexField(reply, 14, 5) / 1000.0);
        break;
    case mtVyrpBridgeA: {
        int c = Digit(reply, 10);
        SetExcitationCode(c);
        if (c != 0)
            BridgeMode = Digit(reply, 13);
        ShortOn = Digit(reply, 11);
        ShuntOn = Digit(reply, 12);
        FilterType = Digit(reply, 14);
        RemoteMode = Digit(reply, 15);
        SensorMemory = Digit(reply, 16);
        break;
    }
    case mtVyrpChargeA:
        Integration = Digit(reply, 10);
        Highpass = static_cast<uint8_t>(HexField(reply, 11, 2));
        InputMode = Digit(reply, 13);
        // Three hex digits cover 0..4095. Stored before GainFromDac, so that the call sees the
        // reported value and not the 4095 left by ClearSettings.
        ChargeDac = HexField(reply, 14, 3);
        GainFromDac();
        AuxStatus = Digit(reply, 17);
        RemoteMode = Digit(reply, 19);
        break;
    case mtVyrpAaf:
        // Position 8 is the remote mode for this type, so whatever the general filter read took
        // from there is dropped.
        Filter = 0;
        RemoteMode = Digit(reply, 8);
        break;
    case mtVyrpAcc:
        CurrentSource = Digit(reply, 10);
        Highpass = Digit(reply, 11);
        AuxStatus = Digit(reply, 12);
        RemoteMode = Digit(reply, 13);
        break;
    case mtVyrpFreq:
        FreqInputRange = Digit(reply, 10);
        RemoteMode = Digit(reply, 11);
        break;
    case mtVyrpCharge:
        InputMode = Digit(reply, 10);
        OverflowMode = Digit(reply, 14);
        RemoteMode = Digit(reply, 15);
        break;
    default:
        RemoteMode = Digit(reply, 10);
        break;
    }
}

// ---- module settings block -------------------------------------------------

void TVoskModule::WriteToStream(TStream64* stream)
{
    if (stream)
        WriteToStream(*stream);
}

void TVoskModule::ReadToStrem(TStream64* stream)
{
    if (stream)
        ReadToStrem(*stream);
    else
        ClearSettings();
}

// Writes marker, tag and type, then fields chosen by type. Nothing in the block names a field or
// gives its total length, so ReadToStrem has to read the same fields in the same order and widths.
// A new field needs a new tag and a matching branch there, or existing blocks would be misread.
void TVoskModule::WriteToStream(TStream64& s)
{
    Guarded("Voskmodule.WriteToStream", [&] {
        s.WriteValue(kVersionMarker);
        s.WriteValue(kCurrentTagLength);
        WriteCharsToStream64(s, "Mod005", kCurrentTagLength);
        s.WriteValue(ModuleType);
        s.WriteValue(AutoZero);
        s.WriteValue(CurrentShunt);
        const int t = ModuleType;
        // The block of a type below 0 ends in this branch, without address, filter, serial number
        // or revision. The return leaves just the lambda.
        if (t <= -1) {
            s.WriteValue(Range);
            if (t == mtVyrnCharge)
                s.WriteValue(InputMode);
            if (t == mtVyrnBridge)
                s.WriteValue(ExcVoltage);
            if (t == mtVyrnRtdSpec || t == mtVyrnThermSpec) {
                s.WriteValue(TcType);
                s.WriteValue(SpecLow);
                s.WriteValue(SpecHigh);
            }
            return;
        }
        s.WriteValue(Address);
        s.WriteValue(Range);
        s.WriteValue(Filter);
        if (t == mtVyrpBridge)
            s.WriteValue(ExcVoltage);
        if (t == mtVyrpCharge)
            s.WriteValue(InputMode);
        if (t == mtVyrpFreq)
            s.WriteValue(FreqInputRange);
        if (t == mtVyrpAcc || t == mtVyrpAccA) {
            s.WriteValue(CurrentSource);
            s.WriteValue(Highpass);
        }
        // Everything from here on exists since Mod005. The InputMode of type 23 is therefore
        // absent from older blocks, while that of type 5, written above, is present in them.
        WriteFixedText(s, SerialNumber, kSerialWidth);
        WriteFixedText(s, Revision, kRevisionWidth);
        if (t == mtVyrpChargeA) {
            s.WriteValue(InputMode);
            s.WriteValue(Highpass);
            s.WriteValue(Integration);
            s.WriteValue(ChargeGain);
        }
        if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
            s.WriteValue(ExcVoltage);
            s.WriteValue(BridgeMode);
            s.WriteValue(FilterType);
            s.WriteValue(StrainMode);
            // Thirteen bare floats: the list in ReadToStrem must keep this order, since a swap
            // would raise no error and put values into the wrong fields.
            for (float v : {StoredGaugeFactor, StoredBridgeScale, BridgeRes1, ShuntRes1,
                            StoredBridgeFactor, BridgeRes2, BridgeRes3, ShuntRes2, ShuntRes3,
                            CustomRange, OutputOffset, CustomExcitation, ZeroOffset})
                s.WriteValue(v);
        }
        if (t == mtVyrpFreqA) {
            s.WriteValue(Coupling);
            s.WriteValue(OutputFilter);
            s.WriteValue(TriggerLevel);
        }
        if (t == mtVyrpChargeB) {
            s.WriteValue(HighpassOn);
            s.WriteValue(ChargeFilterType);
            s.WriteValue(ChargeOffset);
            s.WriteValue(ChargeRange);
            s.WriteValue(Isolation);
        }
        if (t == mtVyrpVA || t == mtVyrpVB) {
            s.WriteValue(Unipolar);
            s.WriteValue(CouplingAC);
            s.WriteValue(VFilterType);
        }
    });
}

// Clears first, so a block that ends early or is refused leaves defaults, not the former module's
// values, in the fields ClearSettings covers.
void TVoskModule::ReadToStrem(TStream64& s)
{
    ClearSettings();
    Guarded("VoskModule.ReadToStrem", [&] {
        // Stays in force for a block without the marker: a first value of 4 means type 4 in the
        // Mod001 layout.
        std::string tag = "Mod001";
        int16_t first = -1;
        if (s.Read(&first, sizeof first) != sizeof first)
            return;
        int16_t type = first;
        if (first == kVersionMarker) {
            int32_t len = 0;
            if (s.Read(&len, sizeof len) != sizeof len)
                return;
            // Tested before the length is used, so a corrupt value such as -1 or 100000 never
            // sizes a read.
            if (len < 1 || len > kMaxTagLength)
                throw EReadError(Format("Invalid module block tag length %d in stream", {len}));
            ReadCharsFromStream64(s, tag, len);
            type = -1;
            if (s.Read(&type, sizeof type) != sizeof type)
                return;
        }
        // Serves both layouts. ModuleType is assigned after the check, so a refused code leaves
        // the record at mtDirect.
        if (!IsValidModuleType(type))
            throw EReadError(Format("Invalid module type %d in stream", {type}));
        ModuleType = type;

        // The tags add fields in steps: AutoZero since Mod003, CurrentShunt since Mod004, serial
        // number, revision and the fields behind them since Mod005. The tests name the old tags,
        // so an unfamiliar one such as "Mod006" is read in the Mod005 layout.
        const bool v12 = TagIn(tag, {"Mod001", "Mod002"});
        if (v12)
            AutoZero = 0;
        else
            ReadField(s, AutoZero);
        if (TagIn(tag, {"Mod001", "Mod002", "Mod003"}))
            CurrentShunt = 0;
        else
            ReadField(s, CurrentShunt);

        const int t = type;
        if (t <= -1) {
            // Mod001 and Mod002 store nothing after the type for types below 0; reading a range
            // here would take bytes that belong to whatever follows in the stream.
            if (v12) {
                Range = 0;
            } else {
                ReadField(s, Range);
                if (t == mtVyrnCharge)
                    ReadField(s, InputMode);
                if (t == mtVyrnBridge)
                    ReadField(s, ExcVoltage);
                if (t == mtVyrnRtdSpec || t == mtVyrnThermSpec) {
                    ReadField(s, TcType);
                    ReadField(s, SpecLow);
                    ReadField(s, SpecHigh);
                }
            }
        } else {
            ReadField(s, Address);
            ReadField(s, Range);
            ReadField(s, Filter);
            if (t == mtVyrpBridge) {
                // ClearSettings does not touch ExcVoltage, so without this default an older block
                // would leave the previous module's voltage in the record.
                if (v12)
                    ExcVoltage = 5.0f;
                else
                    ReadField(s, ExcVoltage);
            }
            if (t == mtVyrpCharge)
                ReadField(s, InputMode);
            if (t == mtVyrpFreq)
                ReadField(s, FreqInputRange);
            // Type 9 has these two bytes since Mod002, type 27 whatever the tag.
            if ((t == mtVyrpAcc && tag != "Mod001") || t == mtVyrpAccA) {
                ReadField(s, CurrentSource);
                ReadField(s, Highpass);
            }
            if (!TagIn(tag, {"Mod001", "Mod002", "Mod003", "Mod004"})) {
                ReadFixedText(s, SerialNumber, kSerialWidth);
                ReadFixedText(s, Revision, kRevisionWidth);
                if (t == mtVyrpChargeA) {
                    ReadField(s, InputMode);
                    ReadField(s, Highpass);
                    ReadField(s, Integration);
                    ReadField(s, ChargeGain);
                }
                if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
                    ReadField(s, ExcVoltage);
                    ReadField(s, BridgeMode);
                    ReadField(s, FilterType);
                    ReadField(s, StrainMode);
                    for (float* v : {&StoredGaugeFactor, &StoredBridgeScale, &BridgeRes1, &ShuntRes1,
                                     &StoredBridgeFactor, &BridgeRes2, &BridgeRes3, &ShuntRes2,
                                     &ShuntRes3, &CustomRange, &OutputOffset, &CustomExcitation,
                                     &ZeroOffset})
                        ReadField(s, *v);
                    // Relies on Revision, read above. For a revision starting with "100" a stored
                    // mode 4 becomes kBridgeVoltage; for another one, or an empty one, mode 4
                    // stays and 6 is replaced. Type 31 keeps its mode as stored.
                    if (t == mtVyrpBridgeA) {
                        // Codes the module's revision cannot have.
                        if (Revision.compare(0, 3, "100") == 0) {
                            if (BridgeMode == 4)
                                BridgeMode = kBridgeVoltage;
                        } else if (BridgeMode == 6) {
                            BridgeMode = kBridgeVoltage;
                        }
                    }
                }
                if (t == mtVyrpFreqA) {
                    ReadField(s, Coupling);
                    ReadField(s, OutputFilter);
                    ReadField(s, TriggerLevel);
                }
                if (t == mtVyrpChargeB) {
                    ReadField(s, HighpassOn);
                    ReadField(s, ChargeFilterType);
                    ReadField(s, ChargeOffset);
                    ReadField(s, ChargeRange);
                    ReadField(s, Isolation);
                }
                if (t == mtVyrpVA || t == mtVyrpVB) {
                    ReadField(s, Unipolar);
                    ReadField(s, CouplingAC);
                    ReadField(s, VFilterType);
                }
            }
        }

        // The range, filter and input mode of an addressable module are the
        // module's own: a setup load sends them back to it, so they are kept
        // as stored even where the type table lacks them (they show as
        // unknown, and the table's readers never index with them). The other
        // indexes are the program's own choices and are held within the
        // tables, which is what their readers show.
        if (t < 0)
            Range = ClampRange(t, Range);
        // Both bytes are unsigned, so an upper bound is enough to keep them within the shunt and
        // TcType tables.
        if (CurrentShunt >= kShuntEntries)
            CurrentShunt = 0;
        if (TcType >= kTcTypes)
            TcType = 0;
    });
}

std::string TVoskModule::CopyUnitTOString() const
{
    switch (ModuleType) {
    case mtVyrnCharge:
    case mtVyrpCharge:
        // Mode 0 means mV here, whereas for type 23 below mode 1 is mV and other values, 0
        // included, give pC.
        return InputMode == 0 ? "mV" : "pC";
    case mtVyrpChargeA: {
        std::string u = InputMode == 1 ? "mV" : "pC";
        // Input mode 0 with Integration 1 gives "pC*s", with 2 "pC*s2"; other values add nothing.
        if (Integration == 1)
            u += "*s";
        else if (Integration == 2)
            u += "*s2";
        return u;
    }
    case mtVyrnV:
    case mtVyrpV:
    case mtVyrpVA:
    case mtVyrpVB:
        return ShuntUnitTextOf(CurrentShunt);
    case mtVyrpBridgeA:
    case mtVyrpBridgeB: {
        if (BridgeMode == kBridgeVoltage)
            return "mV";
        std::string u = StrainMode == 0 ? "mV/V" : "um/m";
        // An exact comparison, so even a factor of 1.001 turns "mV/V" into "mV/V*". The voltage
        // mode has returned above and carries no asterisk.
        if (BridgeFactor() != 1.0f)
            u += "*";
        return u;
    }
    default:
        return ModuleUnitTextOf(ModuleType);
    }
}

bool IsProgrammable(const TVoskModule& module)
{
    return IsProgrammableType(module.ModuleType);
}

} // namespace kv
