// The command sequences of the amplifier modules (CurrentModule).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, so a change of the system time during a wait can neither
// cut it short nor stretch it.
int64_t ElapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A DAC value as hex digits: rounded to nearest, halves to even.
std::string Hex(float value, int width) { return kv::IntToHexN(Round(value), width); }

std::string SignedHex4(float value)
{
    // Rounded before the sign is chosen, so the sign belongs to the rounded value: -0.3 becomes 0
    // and goes out as "+0000", and -26 as "-001A".
    const int64_t v = Round(value);
    return (v < 0 ? "-" : "+") + kv::IntToHexN(v < 0 ? -v : v, 4);
}

// A string shorter than the prefix compares unequal, so an empty reply gives false without a
// length test of its own.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The 4 hex digits after the sign at a position; negative for "-".
float SignedField(const std::string& text, int position)
{
    // The position is that of the sign; the digits begin one place after it, so a signed field
    // takes five places in a reply.
    const float v = static_cast<float>(HexField(text, position + 1, 4));
    return CharAt(text, position) == '-' ? -v : v;
}

// No module counts as mtDirect, so callers can compare types without a null test.
int TypeOf(const TVoskModule* m) { return m ? m->ModuleType : mtDirect; }

} // namespace

std::string TVoskModules::AA() const
{
    // The address goes on the wire as its low byte in two hex digits; without a module, commands
    // are addressed to "00".
    return CurrentModule ? ByteToHex2(static_cast<uint8_t>(CurrentModule->Address)) : std::string("00");
}

// ---- module check ----------------------------------------------------------------

void TVoskModules::ModuleCheck(int32_t address)
{
    // Lives outside the guarded body so that the second handler can tell whether this call took
    // Busy. If another operation holds it, that handler must leave it alone.
    bool busySet = false;
    Guarded("VoskModules.ModuleCheck", [&] {
        TVoskModule* m = CurrentModule;
        // The old state is taken before the status is decoded, because the steps below compare
        // with it and may put the serial number and revision back.
        const int oldType = TypeOf(m);
        const std::string oldSerial = m ? m->SerialNumber : std::string();
        const std::string oldRevision = m ? m->Revision : std::string();
        const uint8_t oldNoAnswer = m ? m->NoAnswer : 0;
        TimeOut = 60;
        // While another operation holds Busy the check ends here, leaving Answer, NoAnswer and the
        // module's settings as they were.
        if (Busy >= 1)
            return;
        Busy = 1;
        busySet = true;
        SendComand("??" + ByteToHex2(static_cast<uint8_t>(address)) + "\r", replies::Status(address));
        const bool answered = !Answer.empty();
        if (answered && m) {
            m->DecodeStatus(Answer);
            // The follow-up commands below replace Answer and LastCommand. Both are put back
            // afterwards, so that the caller sees the status query and its reply.
            const std::string keptAnswer = Answer;
            const std::string keptCommand = LastCommand;
            // Builds only SettingsText from the settings just decoded; nothing is sent.
            SendModuleSettings(0, false);
            const bool typeChanged = m->ModuleType != oldType;
            // After a change of type or a silent spell another module may be in the slot, so the
            // sensor data held here no longer counts.
            if (typeChanged || oldNoAnswer)
                m->ClearSensorData();
            // Serial number and sensor memory cost extra exchanges on the bus, so they are read
            // only for a module that is new, is back after silence or has a pending request.
            // Otherwise the saved serial number and revision are restored.
            if (typeChanged || oldNoAnswer || m->ReadSerialRequest) {
                ReadSerialNumbers();
                m->ReadSerialRequest = 0;
                if (m->SensorMemory == 1)
                    ReadSensorMemory();
            } else {
                m->SerialNumber = oldSerial;
                m->Revision = oldRevision;
            }
            // SendSetX stores -1 in ExcVoltage to mark a custom excitation. Either this mark or
            // the custom range means that the real values must be read back from the module; other
            // bridge settings need only the zero offset.
            if (m->Range == kCustomRange || m->ExcVoltage < -0.99f)
                SendSetXFollowUp();
            else if ((m->ModuleType == mtVyrpBridgeA && m->IsNewFirmware()) || m->ModuleType == mtVyrpBridgeB)
                BridgeFollowUp();
            Answer = keptAnswer;
            LastCommand = keptCommand;
            // A bridge module that has just appeared with its short or shunt switched on gets both
            // switched off, and the settings are sent to it at once.
            if ((m->ModuleType == mtVyrpBridgeA || m->ModuleType == mtVyrpBridgeB) && typeChanged && (m->ShortOn || m->ShuntOn)) {
                m->ShortOn = 0;
                m->ShuntOn = 0;
                SendModuleSettings(0, true);
            }
        }
        if (m) {
            // ModuleType may have been changed by the decode above. A slot of type mtDirect is
            // never marked as silent, since no answer is expected there.
            m->NoAnswer = (m->ModuleType != mtDirect && !answered) ? 1 : 0;
            if (m->ModuleType == mtDirect) {
                Answer.clear();
                // Only a slot that was mtDirect before and still is gets cleared and takes over
                // the checked address.
                if (oldType == mtDirect) {
                    m->ClearSettings();
                    m->Address = static_cast<int16_t>(address);
                }
            }
        }
        Busy = 0;
    }, [&] {
        if (busySet)
            Busy = 0;
    });
}

// ---- settings command ----------------------------------------------------------

bool TVoskModules::SendModuleSettings(int mode, bool send)
{
    // The result is true only when the command was sent and acknowledged; a build-only call (send
    // false) returns false even though SettingsText is now up to date.
    TVoskModule* m = CurrentModule;
    TimeOut = 100;
    if (!m || m->ModuleType == mtDirect)
        return false;
    const int type = m->ModuleType;
    // Modes 1 and 2 first send the custom range. Mode 1 stops there and returns its result, while
    // mode 2 goes on to the normal settings command whatever the result. Mode 0 skips this, which
    // lets SendSetXFollowUp call back here without a loop.
    if ((type == mtVyrpBridgeA || type == mtVyrpChargeB || type == mtVyrpBridgeB) && (mode == 1 || mode == 2)) {
        const bool ok = SendSetX();
        if (type == mtVyrpChargeB)
            Pause(500);
        if (mode == 1)
            return ok;
    }
    int32_t timeOut = 100;
    std::string tail;
    // Voltage mode has no digit of its own: it goes out as bridge mode 0, and the excitation code
    // is forced to 0 with it in the cases below.
    const uint8_t b = m->BridgeMode == kBridgeVoltage ? 0 : m->BridgeMode;
    switch (type) {
    case mtVyrpCharge: tail = Dec(m->InputMode) + "199" + "1"; break;
    case mtVyrpFreq: tail = Dec(m->FreqInputRange) + "1"; break;
    case mtVyrpAcc:
    case mtVyrpAccA: tail = Dec(m->CurrentSource) + Dec(m->Highpass) + "1"; break;
    case mtVyrpChargeA:
        // Refreshes ChargeDac before it enters the command as three hex digits.
        m->DacFromGain();
        tail = Dec(m->Integration) + "0" + Dec(m->Highpass) + Dec(m->InputMode) + kv::IntToHexN(m->ChargeDac, 3) + "1";
        break;
    case mtVyrpBridgeA: {
        timeOut = 600;
        const int c = m->BridgeMode == kBridgeVoltage ? 0 : m->ExcitationCode();
        tail = kv::IntToHexN(c, 1) + Dec(m->ShortOn) + Dec(m->ShuntOn) + Dec(b) + Dec(m->FilterType) + "1";
        break;
    }
    case mtVyrpFreqA:
        timeOut = 200;
        tail = "1" + Dec(m->Coupling) + Dec(m->OutputFilter);
        break;
    case mtVyrpChargeB:
        timeOut = 600;
        tail = Dec(m->ChargeShort) + Dec(m->HighpassOn) + Dec(m->ChargeFilterType) + "1";
        break;
    case mtVyrpBridgeB: {
        timeOut = 600;
        const int c = m->BridgeMode == kBridgeVoltage ? 0 : m->ExcitationCodeB();
        // The filter digit of this type is inverted: FilterType 0 is sent as 1, and other values
        // as 0.
        const int f = m->FilterType == 0 ? 1 : 0;
        tail = kv::IntToHexN(c, 1) + Dec(m->ShortOn) + Dec(m->ShuntType) + Dec(m->ShuntOn) + Dec(b) + Dec(f) + "1";
        break;
    }
    case mtVyrpVA:
    case mtVyrpVB: tail = Dec(m->Unipolar) + Dec(m->CouplingAC) + Dec(m->VFilterType) + "1"; break;
    default: tail = "1"; break;
    }
    // Assigned only now because SendSetX above may have left its own, much longer time-out behind.
    TimeOut = timeOut;
    // With address 5, range 2, filter 3 and the default tail this gives "##0502031": address,
    // range and filter as two hex digits each, then the fields of the type.
    const std::string command = "##" + AA() + ByteToHex2(m->Range) + ByteToHex2(m->Filter) + tail;
    m->SettingsText = command;
    if (!send)
        return false;
    if (type == mtVyrpChargeA)
        m->GainFromDac();
    SendComand(command + "\r", replies::Ack());
    const bool ok = AnswerIsAck();
    // A ChargeShort of 2 is good for one command: it is cleared after sending, acknowledged or
    // not, so the next settings command does not repeat it.
    if (type == mtVyrpChargeB && m->ChargeShort == 2)
        m->ChargeShort = 0;
    // The zero offset depends on the range just set. The follow-up may send commands of its own
    // and replace Answer, which is why the verdict was taken into ok beforehand.
    if (ok && (type == mtVyrpBridgeA || type == mtVyrpBridgeB))
        BridgeFollowUp();
    if (ok && type == mtVyrpFreqA) {
        // The trigger level goes out in a second command, in thousandths and limited to 120;
        // TriggerLevel itself keeps its value. A level of 2.5 becomes 2500, which SendValueV turns
        // into "##05V009C9" for address 5.
        const double level = std::min<double>(m->TriggerLevel, 120.0);
        const std::string v = SendValueV(Trunc(1000.0L * static_cast<long double>(level)));
        Pause(5);
        TimeOut = 100;
        SendComand(v + "\r");
    }
    return ok;
}

// Adds 5 to the value before it is written as five hex digits, so callers pass the plain value:
// 2500 is sent as 2505, "009C9".
std::string TVoskModules::SendValueV(int64_t value) { return "##" + AA() + "V" + kv::IntToHexN(value + 5, 5); }

// ---- store commands ------------------------------------------------------------

bool TVoskModules::IsStorableType() const
{
    // These are the types that StoreSettingsP and StoreSettingsPFlag accept. Those two also
    // require a known serial number for mtVyrpV and mtVyrpDmm, which is not tested here, so true
    // does not promise that a store will succeed.
    switch (TypeOf(CurrentModule)) {
    case mtVyrpV: case mtVyrpDmm: case mtVyrpChargeA: case mtVyrpBridgeA: case mtVyrpFreqA: case mtVyrpAccA: case mtVyrpChargeB:
    case mtVyrpBridgeB: case mtVyrpVA: case mtVyrpVB: return true;
    default: return false;
    }
}

// Sends the bare "P" without any settings, unlike StoreSettingsPFlag, which spells them out in the
// command.
bool TVoskModules::StoreSettingsP()
{
    TVoskModule* m = CurrentModule;
    TimeOut = 200;
    if (!m)
        return false;
    switch (m->ModuleType) {
    case mtVyrpChargeA: case mtVyrpBridgeA: case mtVyrpFreqA: case mtVyrpAccA: case mtVyrpChargeB: case mtVyrpBridgeB: case mtVyrpVA: case mtVyrpVB: break;
    case mtVyrpV:
    case mtVyrpDmm:
        if (m->SerialNumber.empty())
            return false;
        break;
    default: return false;
    }
    SendComand("##" + AA() + "P\r", replies::Ack());
    return AnswerIsAck();
}

// Sends "P" with range, filter and the fields of the type. The flag is the last digit, except for
// mtVyrpFreqA, where it comes directly after the filter. The field lists differ from those in
// SendModuleSettings, so a change to one cannot simply be copied to the other.
bool TVoskModules::StoreSettingsPFlag(bool flag)
{
    TVoskModule* m = CurrentModule;
    const std::string s = flag ? "1" : "0";
    TimeOut = 200;
    if (!m)
        return false;
    const std::string head = "##" + AA() + "P" + ByteToHex2(m->Range) + ByteToHex2(m->Filter);
    const uint8_t b = m->BridgeMode == kBridgeVoltage ? 0 : m->BridgeMode;
    std::string command;
    switch (m->ModuleType) {
    case mtVyrpV:
    case mtVyrpDmm:
        if (m->SerialNumber.empty())
            return false;
        command = head + s;
        break;
    case mtVyrpChargeA:
        command = head + Dec(m->Integration) + "0" + Dec(m->Highpass) + Dec(m->InputMode)
            + kv::IntToHexN(m->ChargeDac, 3) + s;
        break;
    case mtVyrpBridgeA: {
        TimeOut = 600;
        const int c = m->BridgeMode == kBridgeVoltage ? 0 : m->ExcitationCode();
        // The short and shunt switches that SendModuleSettings sends for this type have no digit
        // here.
        command = head + kv::IntToHexN(c, 1) + Dec(b) + Dec(m->FilterType) + s;
        break;
    }
    case mtVyrpFreqA: {
        const int64_t t = Trunc(1000.0L * static_cast<long double>(m->TriggerLevel));
        command = head + s + Dec(m->Coupling) + Dec(m->OutputFilter) + kv::IntToHexN(t + 5, 5);
        break;
    }
    case mtVyrpAccA: command = head + Dec(m->CurrentSource) + Dec(m->Highpass) + s; break;
    // A fixed 0 stands where the settings command has ChargeShort.
    case mtVyrpChargeB: command = head + "0" + Dec(m->HighpassOn) + Dec(m->ChargeFilterType) + s; break;
    case mtVyrpBridgeB: {
        TimeOut = 600;
        const int c = m->BridgeMode == kBridgeVoltage ? 0 : m->ExcitationCodeB();
        const int f = m->FilterType == 0 ? 1 : 0;
        command = head + kv::IntToHexN(c, 1) + Dec(m->ShuntType) + Dec(b) + Dec(f) + s;
        break;
    }
    case mtVyrpVA:
    case mtVyrpVB: command = head + Dec(m->Unipolar) + Dec(m->CouplingAC) + Dec(m->VFilterType) + s; break;
    default: return false;
    }
    SendComand(command + "\r", replies::Ack());
    return AnswerIsAck();
}

// ---- zero of a bridge module -----------------------------------------------------

std::string TVoskModules::ReadZero()
{
    const int type = TypeOf(CurrentModule);
    if (type != mtVyrpBridgeA && type != mtVyrpBridgeB)
        return {};
    TimeOut = 600;
    SendComand("##" + AA() + "SETZ\r", replies::ZeroText());
    const std::string& a = Answer;
    // Accepts only a complete reply, from "!" to the carriage return, with more than six
    // characters between them. The text is returned without these two; a shorter or broken reply
    // gives an empty string. The length is tested first because back() needs a non-empty string.
    if (a.size() >= 2 && a[0] == '!' && a.back() == '\r' && a.size() - 2 > 6)
        return a.substr(1, a.size() - 2);
    return {};
}

// Takes one of three ways by module type: the zero text is written with SETZ, the settings are
// stored with "P", or SETS is sent. The result is the acknowledgement of the last command only.
bool TVoskModules::SetZero(const std::string& zero, bool skipQuery)
{
    TVoskModule* m = CurrentModule;
    TimeOut = 200;
    if (!m)
        return false;
    const int type = m->ModuleType;
    // Only this branch uses the zero text. It is refused in the custom range.
    if ((type == mtVyrpBridgeA && m->IsNotRev100()) || type == mtVyrpBridgeB) {
        TimeOut = 600;
        if (m->Range == kCustomRange)
            return false;
        // Only the exchange matters here: what is written below is the caller's text, not the one
        // just read.
        if (!skipQuery)
            ReadZero();
        TimeOut = 600;
        SendComand("##" + AA() + "SETZ" + zero + "S\r", replies::Ack());
        m->ClearCalibration();
    } else if (type == mtVyrpBridgeA) {
        // The settings are sent with flag 0 first, and the bare "P" that follows completes the
        // sequence.
        if (!skipQuery)
            StoreSettingsPFlag(false);
        SendComand("##" + AA() + "P\r", replies::Ack());
    } else if (type == mtVyrpFreqA) {
        // For this type skipQuery means that nothing is sent at all, and the result is false.
        if (skipQuery)
            return false;
        SendComand("##" + AA() + "SETS\r", replies::Ack());
    } else {
        return false;
    }
    return AnswerIsAck();
}

// ---- calibration and custom range ------------------------------------------------

bool TVoskModules::SendSetK()
{
    // Reads the gain table with SETK, then the zero table with SETZ. Tables are cleared first
    // because a zero entry is the sign for "not read" that SendSetX, SendSetXFollowUp and
    // BridgeFollowUp test. True means only that the gain reply came: the zero table may still be
    // empty, so callers must test its reference entry themselves.
    TVoskModule* m = CurrentModule;
    TimeOut = 300;
    if (!m)
        return false;
    const std::string aa = AA();
    switch (m->ModuleType) {
    case mtVyrpBridgeA: {
        std::fill(std::begin(m->ExcCal), std::end(m->ExcCal), 0.0f);
        std::fill(std::begin(m->GainCal), std::end(m->GainCal), 0.0f);
        std::fill(std::begin(m->ZeroCal), std::end(m->ZeroCal), 0.0f);
        SendComand("##" + aa + "SETK\r", replies::CalibrationGain(m->ModuleType));
        if (Answer.empty())
            return false;
        // Seven fields of four hex digits, each followed by a separator, begin at 2, 7 and so on
        // up to 32. The gains continue at 37, which is 2 + 5 * 7.
        for (int i = 0; i < 7; ++i)
            m->ExcCal[i] = static_cast<float>(HexField(Answer, 2 + 5 * i, 4));
        for (int i = 0; i < 6; ++i)
            m->GainCal[i] = static_cast<float>(HexField(Answer, 37 + 5 * i, 4));
        SendComand("##" + aa + "SETZ\r", replies::CalibrationZero(m->ModuleType));
        // A table without its reference entry is none: it stays cleared, so
        // that the next check reads it again.
        if (!Answer.empty() && HexField(Answer, 38, 4) > 0) {
            // Signed entries are one place wider, hence the step of 6. Six of them end before
            // position 38, where the unsigned reference entry stands.
            for (int i = 0; i < 6; ++i)
                m->ZeroCal[i] = SignedField(Answer, 2 + 6 * i);
            m->ZeroCal[6] = static_cast<float>(HexField(Answer, 38, 4));
        }
        return true;
    }
    case mtVyrpChargeB: {
        std::fill(std::begin(m->ChargeGainCal), std::end(m->ChargeGainCal), 0.0f);
        std::fill(std::begin(m->ChargeZeroCal), std::end(m->ChargeZeroCal), 0.0f);
        SendComand("##" + aa + "SETK\r", replies::CalibrationGain(m->ModuleType));
        if (Answer.empty())
            return false;
        for (int i = 0; i < 7; ++i)
            m->ChargeGainCal[i] = static_cast<float>(HexField(Answer, 2 + 5 * i, 4));
        SendComand("##" + aa + "SETZ\r", replies::CalibrationZero(m->ModuleType));
        // Position 37 is that of the eighth entry (2 + 5 * 7). If it is zero the whole table is
        // left cleared.
        if (!Answer.empty() && HexField(Answer, 37, 4) > 0)
            for (int i = 0; i < 8; ++i)
                m->ChargeZeroCal[i] = static_cast<float>(HexField(Answer, 2 + 5 * i, 4));
        return true;
    }
    case mtVyrpBridgeB: {
        std::fill(std::begin(m->ExcCalB), std::end(m->ExcCalB), 0.0f);
        std::fill(std::begin(m->GainCalB), std::end(m->GainCalB), 0.0f);
        std::fill(std::begin(m->ZeroCalB), std::end(m->ZeroCalB), 0.0f);
        SendComand("##" + aa + "SETK\r", replies::CalibrationGain(m->ModuleType));
        if (Answer.empty())
            return false;
        for (int i = 0; i < 7; ++i)
            m->ExcCalB[i] = static_cast<float>(HexField(Answer, 2 + 5 * i, 4));
        for (int i = 0; i < 10; ++i)
            m->GainCalB[i] = static_cast<float>(HexField(Answer, 37 + 5 * i, 4));
        SendComand("##" + aa + "SETZ\r", replies::CalibrationZero(m->ModuleType));
        if (!Answer.empty() && HexField(Answer, 62, 4) > 0) {
            // Ten signed entries with a step of 6 fill the positions up to the reference entry at
            // 62, which is 2 + 6 * 10.
            for (int i = 0; i < 10; ++i)
                m->ZeroCalB[i] = SignedField(Answer, 2 + 6 * i);
            m->ZeroCalB[10] = static_cast<float>(HexField(Answer, 62, 4));
        }
        return true;
    }
    default: return false;
    }
}

// Sends the custom range and excitation to the module. The module's state here changes to custom
// only after the acknowledgement, so after a refusal Range and ExcVoltage still describe the
// former setting.
bool TVoskModules::SendSetX()
{
    TVoskModule* m = CurrentModule;
    TimeOut = 200;
    if (!m)
        return false;
    const std::string aa = AA();
    switch (m->ModuleType) {
    case mtVyrpBridgeA:
    case mtVyrpBridgeB: {
        // With all three custom values at zero there is nothing to set, and the module is left as
        // it is.
        if (m->CustomExcitation == 0.0f && m->CustomRange == 0.0f && m->OutputOffset == 0.0f)
            return false;
        const bool b = m->ModuleType == mtVyrpBridgeB;
        // The DAC values are worked out from the calibration tables, so missing ones are read
        // first. One entry of the excitation table and the reference entry of the zero table stand
        // for the whole.
        if (b ? (m->ExcCalB[1] == 0.0f || m->ZeroCalB[10] == 0.0f) : (m->ExcCal[1] == 0.0f || m->ZeroCal[6] == 0.0f))
            SendSetK();
        std::string command;
        if (!b) {
            m->PrepareBridgeCustomRange();
            // For address 5 and DAC values of 4000, -16 and 8000 the command reads "##05SETX 0FA0
            // -0010 1F40".
            command = "##" + aa + "SETX " + Hex(m->ExcDac, 4) + " " + SignedHex4(m->OffsetDac) + " " + Hex(m->GainDac, 4);
        } else {
            m->PrepareBridgeCustomRangeB();
            command = "##" + aa + "SETX " + Hex(m->ExcDacB, 4) + " " + SignedHex4(m->OutputOffsetDacB) + " "
                + SignedHex4(m->ZeroOffsetDacB) + " " + Hex(m->GainDacB, 4) + " " + Dec(m->SubRangeB);
        }
        // Set after SendSetK, which puts its own shorter time-out in place; this command is given
        // up to five seconds for its acknowledgement.
        TimeOut = 5000;
        SendComand(command + "\r", replies::Ack());
        if (!AnswerIsAck())
            return false;
        m->Range = kCustomRange;
        // Must be exactly -1: SendSetXFollowUp compares for equality when it decides whether a
        // custom excitation is in use.
        m->ExcVoltage = -1.0f;
        if (b)
            m->CalcBridgeCalibrationB();
        else
            m->CalcBridgeCalibration();
        return true;
    }
    case mtVyrpChargeB: {
        TimeOut = 300;
        if (m->ChargeOffset == 0.0f && m->ChargeRange == 0.0f)
            return false;
        if (m->ChargeGainCal[0] == 0.0f)
            SendSetK();
        m->PrepareChargeCustomRange();
        TimeOut = 300;
        SendComand("##" + aa + "SETX " + Hex(m->ChargeOffsetDac, 4) + " " + Hex(m->ChargeGainDac, 4) + " "
                   + Dec(m->ChargeSubRange) + "\r", replies::Ack());
        if (!AnswerIsAck())
            return false;
        m->CalcChargeCustomRange();
        m->Range = kCustomRange;
        return true;
    }
    default: return false;
    }
}

// Reads the custom setting back from the module and recalculates the calibration from it. If the
// module holds none, it is put back to a standard range and the result is false.
bool TVoskModules::SendSetXFollowUp()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    const std::string aa = AA();
    const int type = m->ModuleType;
    // The way back to a standard setting: excitation code 0 if the custom mark is set, range 0 if
    // the range was custom, then the settings are sent. It returns false so that the cases below
    // can return its result directly.
    auto standardRange = [&](bool b) {
        if (m->ExcVoltage < -0.99f) {
            if (b)
                m->SetExcitationCodeB(0);
            else
                m->SetExcitationCode(0);
        }
        if (m->Range == kCustomRange)
            m->Range = 0;
        SendModuleSettings(0, true);
        return false;
    };
    switch (type) {
    case mtVyrpBridgeA: {
        // Without the new firmware the custom values are not read back, so the module goes to the
        // standard range at once.
        if (!m->IsNewFirmware())
            return standardRange(false);
        TimeOut = 300;
        m->ExcDac = m->OffsetDac = m->GainDac = 0.0f;
        SendComand("##" + aa + "SETX\r", replies::CustomReadBack(type));
        m->ExcDac = static_cast<float>(HexField(Answer, 2, 4));
        m->OffsetDac = SignedField(Answer, 7);
        m->GainDac = static_cast<float>(HexField(Answer, 13, 4));
        // A DAC value of zero is invalid only if the matching custom mark is set. A module with a
        // custom excitation but a standard range may therefore report a gain of zero.
        if ((m->ExcDac == 0.0f && m->ExcVoltage == -1.0f) || (m->GainDac == 0.0f && m->Range == kCustomRange))
            return standardRange(false);
        if (m->ExcCal[1] == 0.0f || m->ZeroCal[6] == 0.0f)
            SendSetK();
        m->CalcBridgeCalibration();
        return true;
    }
    case mtVyrpBridgeB: {
        TimeOut = 500;
        m->ExcDacB = m->GainDacB = m->OutputOffsetDacB = 0.0f;
        SendComand("##" + aa + "SETX\r", replies::CustomReadBack(type));
        // The fields come in the order in which SendSetX writes them: excitation, two signed
        // offsets, gain and sub-range. The signed ones take an extra place, which moves the gain
        // to 19 and the sub-range to 24.
        m->ExcDacB = static_cast<float>(HexField(Answer, 2, 4));
        m->OutputOffsetDacB = SignedField(Answer, 7);
        m->ZeroOffsetDacB = SignedField(Answer, 13);
        m->GainDacB = static_cast<float>(HexField(Answer, 19, 4));
        m->SubRangeB = static_cast<uint8_t>(HexField(Answer, 24, 1));
        if ((m->ExcDacB == 0.0f && m->ExcVoltage == -1.0f) || (m->GainDacB == 0.0f && m->Range == kCustomRange))
            return standardRange(true);
        if (m->ExcCalB[1] == 0.0f || m->ZeroCalB[10] == 0.0f)
            SendSetK();
        m->CalcBridgeCalibrationB();
        return true;
    }
    case mtVyrpChargeB: {
        TimeOut = 300;
        m->ChargeGainDac = m->ChargeOffsetDac = 0.0f;
        m->ChargeSubRange = 0;
        SendComand("##" + aa + "SETX\r", replies::CustomReadBack(type));
        m->ChargeOffsetDac = static_cast<float>(HexField(Answer, 2, 4));
        m->ChargeGainDac = static_cast<float>(HexField(Answer, 7, 4));
        m->ChargeSubRange = static_cast<uint8_t>(DecField(Answer, 12, 1));
        // A gain of zero matters only in the custom range. There it means that no custom setting
        // is stored, and range 0 is sent instead.
        if (m->ChargeGainDac != 0.0f || m->Range != kCustomRange) {
            if (m->ChargeGainCal[0] == 0.0f)
                SendSetK();
            m->CalcChargeCustomRange();
            return true;
        }
        m->Range = 0;
        SendModuleSettings(0, true);
        return false;
    }
    default: return true;
    }
}

bool TVoskModules::BridgeFollowUp()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    long double zero;
    if (m->ModuleType == mtVyrpBridgeA) {
        // A cleared reference entry means that the table has not been read, or was dropped after
        // an R7 or R8 operation, so it is fetched now. If it is still missing afterwards,
        // ZeroOffset keeps its value and the result is false.
        if (m->ZeroCal[6] < 0.00001f)
            SendSetK();
        // The range indexes the zero table; a range beyond it has no zero.
        if (!(m->ZeroCal[6] > 0.00001f) || m->Range == kCustomRange || m->Range > 6)
            return false;
        // Scales the entry of the range to 200 per reference entry and rounds it to one decimal.
        // An entry of 50 with a reference of 3000 gives 3.33, then 3.3, and -3.3 after the change
        // of sign; the other bridge type keeps the positive sign.
        zero = -(Round(static_cast<long double>(m->ZeroCal[m->Range]) * 200.0L / m->ZeroCal[6] * 10.0L) / 10.0L);
    } else if (m->ModuleType == mtVyrpBridgeB) {
        if (m->ZeroCalB[10] < 0.00001f)
            SendSetK();
        if (!(m->ZeroCalB[10] > 0.00001f) || m->Range == kCustomRange || m->Range > 10)
            return false;
        zero = Round(static_cast<long double>(m->ZeroCalB[m->Range]) * 200.0L / m->ZeroCalB[10] * 10.0L) / 10.0L;
    } else {
        return false;
    }
    // The value is already in tenths, so this catches only zero itself, including the negative
    // zero that the change of sign above can produce.
    m->ZeroOffset = std::fabs(static_cast<double>(zero)) <= 0.01 ? 0.0f : static_cast<float>(zero);
    return true;
}

// ---- long operations ---------------------------------------------------------------

bool TVoskModules::PollStatus(int ms)
{
    // Asks for the status again and again until a reply comes or the time is over. The time is
    // checked only between queries, so the last one may run past the limit. On success the status
    // reply stays in Answer, where SendTAndWait reads it.
    const auto start = Clock::now();
    Answer.clear();
    while (ElapsedMs(start) < ms) {
        TimeOut = 100;
        SendComand("??" + AA() + "\r", replies::Status(CurrentModule ? CurrentModule->Address : 0));
        if (!Answer.empty())
            return true;
        Process();
    }
    return false;
}

// Only listens and sends nothing, because a new command could disturb the module while its
// operation is running.
bool TVoskModules::WaitAck(int ms)
{
    // One reply may straddle the windows: what arrived stays in the buffer.
    const TReplyForm ack{[](const std::string& r) { return replies::IsAck(r); }, {}};
    const auto start = Clock::now();
    Answer.clear();
    while (ElapsedMs(start) < ms) {
        TimeOut = 100;
        {
            // The bus is held for one window of 100 ms at a time and released before Process()
            // runs.
            std::lock_guard lock(busMutex_);
            CollectReply([&] { return WaitForText(ack); }, TimeOut);
        }
        if (AnswerIsAck())
            return true;
        Answer.clear();
        Process();
    }
    return false;
}

bool TVoskModules::R7R8B(bool r8)
{
    // There is no null test here: SendR7AndWait and SendR8AndWait have made sure of the module
    // before they call.
    TVoskModule* m = CurrentModule;
    TimeOut = 100;
    // The acknowledgement comes when the operation has ended, long after
    // this command's own time-out; the wait below takes it.
    SendComand("##" + AA() + (r8 ? "R8\r" : "R7\r"), {[](const std::string& r) { return replies::IsAck(r); }, {}});
    // The acknowledgement may already have come within the command's own time-out; only otherwise
    // does the long wait begin, with 16 seconds for R8 and 7 for R7.
    if (!AnswerIsAck() && !WaitAck(r8 ? 16000 : 7000))
        return false;
    // The old zero table is out of date after the operation. Clearing its reference entry makes
    // either follow-up below read it again through SendSetK.
    std::fill(std::begin(m->ZeroCalB), std::end(m->ZeroCalB), 0.0f);
    if (m->Range == kCustomRange)
        SendSetXFollowUp();
    else
        BridgeFollowUp();
    return true;
}

bool TVoskModules::SendR7AndWait()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    if (m->ModuleType == mtVyrpBridgeB)
        return R7R8B(false);
    if (m->ModuleType != mtVyrpBridgeA)
        return false;
    TimeOut = 100;
    SendComand("##" + AA() + "R7\r");
    // This type is not waited for by acknowledgement: the operation counts as ended when the
    // module answers a status query again.
    const bool came = PollStatus(6000);
    if (came && m->IsNewFirmware()) {
        std::fill(std::begin(m->ZeroCal), std::end(m->ZeroCal), 0.0f);
        if (m->Range == kCustomRange)
            SendSetXFollowUp();
        else
            BridgeFollowUp();
    }
    return came;
}

bool TVoskModules::SendR8AndWait()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    if (m->ModuleType == mtVyrpBridgeB)
        return R7R8B(true);
    if (m->ModuleType != mtVyrpBridgeA)
        return false;
    const uint8_t oldMode = m->BridgeMode;
    // Without the new firmware, bridge mode 0 is replaced by mode 1 for the length of the
    // operation.
    const bool changed = m->BridgeMode == 0 && !m->IsNewFirmware();
    if (changed) {
        m->BridgeMode = 1;
        SendModuleSettings(0, true);
    }
    TimeOut = 100;
    SendComand("##" + AA() + "R8\r");
    const bool came = PollStatus(16000);
    // The former mode is restored even if the module never answered, so a time-out does not leave
    // it in the temporary one.
    if (changed) {
        m->BridgeMode = oldMode;
        SendModuleSettings(0, true);
    }
    if (came) {
        if (m->Range != kCustomRange) {
            std::fill(std::begin(m->ZeroCal), std::end(m->ZeroCal), 0.0f);
            BridgeFollowUp();
        } else {
            // The reference entry at index 6 is kept on purpose: SendSetX takes a zero there as
            // "not read" and would fetch the table again. With the entry in place it prepares the
            // custom range with zero corrections of 0.
            std::fill(m->ZeroCal, m->ZeroCal + 6, 0.0f);
            m->ZeroOffset = 0.0f;
            SendSetX();
        }
    }
    return came;
}

bool TVoskModules::SendTAndWait()
{
    TVoskModule* m = CurrentModule;
    if (!m || m->ModuleType != mtVyrpFreqA)
        return false;
    TimeOut = 100;
    SendComand("##" + AA() + "T\r");
    if (!PollStatus(5000))
        return false;
    // Five hex digits in thousandths: "009C4" is 2500 and gives a level of 2.5. Answer still holds
    // the status reply that PollStatus accepted.
    m->TriggerLevel = static_cast<float>(HexField(Answer, 14, 5) / 1000.0);
    return true;
}

// ---- serial number, sensor memory ---------------------------------------------

bool TVoskModules::ReadSerialNumbers()
{
    // The rack unit is read first and on its own account; the result below speaks only for the
    // module.
    if (CurrentRmx)
        RmxReadSerial();
    TVoskModule* m = CurrentModule;
    if (!m || m->ModuleType < 0)
        return false;
    const int type = m->ModuleType;
    if ((type >= 0 && type <= 9) || type == mtVyrnOhm) {
        TimeOut = 100;
        SendComand("##" + AA() + "SETB\r", replies::Serial());
        // The reply must have its full 18 characters with "V" between serial number and revision.
        // Anything else returns false and leaves the stored values untouched.
        if (Answer.size() == 18 && CharAt(Answer, 10) == 'V') {
            m->SerialNumber = Copy(Answer, 2, 6);
            m->Revision = Copy(Answer, 11, 4);
            return true;
        }
        return false;
    }
    switch (type) {
    case mtVyrpChargeA: case mtVyrpBridgeA: case mtVyrpFreqA: case mtVyrpAccA: case mtVyrpChargeB: case mtVyrpBridgeB: case mtVyrpVA: case mtVyrpVB:
        TimeOut = 200;
        SendComand("##" + AA() + "SETB\r", replies::Serial());
        if (Answer.size() != 18)
            return false;
        // With "V" in tenth place the reply holds eight places of serial number and three of
        // revision, padded with blanks: "!1234567 V1.0" gives "1234567" and "1.0". Without it all
        // 16 characters are the serial number, and there is no revision.
        if (CharAt(Answer, 10) == 'V') {
            m->SerialNumber = RemoveChars(Copy(Answer, 2, 8), " ");
            m->Revision = RemoveChars(Copy(Answer, 11, 3), " ");
        } else {
            m->SerialNumber = Copy(Answer, 2, 16);
            m->Revision.clear();
        }
        return true;
    default:
        // Types that are not asked for a serial number must not keep one from an earlier module.
        m->SerialNumber.clear();
        m->Revision.clear();
        return false;
    }
}

namespace {

// Sensor memory fields in their order on the wire; null is the strain-mode
// flag (a digit without a value) and a slot whose value is dropped.
struct SensorField {
    // Points to the module's member, so that reading and writing share one table. Null means that
    // the slot has no member to fill.
    float TVoskModule::*field;
    // The default value; WriteSensorMemory treats a member equal to it as not set.
    float def;
    // Significant digits used when the value is written as text.
    int digits;
    bool strain;
};

// The index of an entry is also the index of its flag digit, and values follow in the same order,
// so entries must not be moved. The nine entries here make nine flags but only eight values, as
// the strain flag has none.
const SensorField kSensor24[] = {
    {&TVoskModule::OutputOffset, 0.0f, 4, false},     {&TVoskModule::BridgeRes1, 120.0f, 4, false},
    {&TVoskModule::BridgeRes2, 350.0f, 6, false},     {&TVoskModule::ShuntRes1, 59880.0f, 6, false},
    {&TVoskModule::ShuntRes2, 175000.0f, 6, false},   {nullptr, 0.0f, 0, true},
    {&TVoskModule::StoredGaugeFactor, 2.0f, 4, false}, {&TVoskModule::StoredBridgeScale, 1.0f, 4, false},
    {&TVoskModule::StoredBridgeFactor, 1.0f, 5, false}};

const SensorField kSensor31[] = {
    {nullptr, 0.0f, 0, false},                         {&TVoskModule::BridgeRes1, 120.0f, 4, false},
    {&TVoskModule::BridgeRes2, 350.0f, 4, false},      {&TVoskModule::BridgeRes3, 120.0f, 6, false},
    {&TVoskModule::ShuntRes1, 59880.0f, 6, false},     {&TVoskModule::ShuntRes2, 175000.0f, 6, false},
    {&TVoskModule::ShuntRes3, 59880.0f, 6, false},     {nullptr, 0.0f, 0, true},
    {&TVoskModule::StoredGaugeFactor, 2.0f, 4, false}, {&TVoskModule::StoredBridgeScale, 1.0f, 4, false},
    {&TVoskModule::StoredBridgeFactor, 1.0f, 5, false}};

float SensorValue(const std::string& token)
{
    long double v = 0;
    // Text that is not a number, an infinity or a NaN becomes 0, which also stands for "not set"
    // in these members.
    if (!TryStrToFloat(ChangeComma(Trim(token)), v) || !std::isfinite(static_cast<double>(v)))
        return 0.0f;
    return static_cast<float>(v);
}

} // namespace

bool TVoskModules::ReadSensorMemory()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    const int type = m->ModuleType;
    if (type != mtVyrpBridgeA && type != mtVyrpBridgeB)
        return false;
    const std::string prefix = type == mtVyrpBridgeA ? "!DS542:" : "!DS542A:";
    TimeOut = type == mtVyrpBridgeA ? 300 : 500;
    SendComand("##" + AA() + "SETR0\r", replies::SensorFlags(prefix));
    // Without the new firmware this type's memory is not used, even if the reply has the right
    // prefix.
    if (!StartsWith(Answer, prefix) || (type == mtVyrpBridgeA && !m->IsNewFirmware()))
        return false;
    // A copy is needed because the next command replaces Answer.
    const std::string flags = Answer.substr(prefix.size());
    SendComand("##" + AA() + "SETR1\r", replies::SensorValues());
    if (Answer.empty())
        return false;
    std::string values = Answer.substr(1);
    if (!values.empty() && values.back() == '\r')
        values.pop_back();
    size_t pos = 0;
    // Splits at semicolons and keeps empty parts, so "5;;7" gives "5", an empty string and "7".
    // Past the end it goes on returning empty strings, so a short reply needs no special case.
    auto nextToken = [&]() {
        if (pos >= values.size())
            return std::string();
        size_t semi = values.find(';', pos);
        if (semi == std::string::npos)
            semi = values.size();
        std::string t = values.substr(pos, semi - pos);
        pos = semi + 1;
        return t;
    };
    const SensorField* table = type == mtVyrpBridgeA ? kSensor24 : kSensor31;
    const size_t count = type == mtVyrpBridgeA ? std::size(kSensor24) : std::size(kSensor31);
    for (size_t k = 0; k < count; ++k) {
        // Flags missing at the end of a short reply count as 0.
        const char flag = k < flags.size() ? flags[k] : '0';
        const SensorField& f = table[k];
        if (f.strain) {
            const int d = flag >= '0' && flag <= '9' ? flag - '0' : 0;
            // The digit is limited to 0 or 1, and no value is taken for it, since the writer sends
            // none.
            m->StrainMode = static_cast<uint8_t>(std::min(d, 1));
            continue;
        }
        // A value is taken even if its flag is 0 or its slot is dropped; otherwise all later
        // values would move to the wrong member.
        const std::string token = nextToken();
        if (f.field)
            m->*(f.field) = flag == '1' ? SensorValue(token) : 0.0f;
    }
    return true;
}

bool TVoskModules::WriteSensorMemory()
{
    TVoskModule* m = CurrentModule;
    if (!m)
        return false;
    const int type = m->ModuleType;
    if (!((type == mtVyrpBridgeA && m->IsNewFirmware()) || type == mtVyrpBridgeB))
        return false;
    TimeOut = 500;
    const SensorField* table = type == mtVyrpBridgeA ? kSensor24 : kSensor31;
    const size_t count = type == mtVyrpBridgeA ? std::size(kSensor24) : std::size(kSensor31);
    // Decides whether a value is worth storing. Only OutputOffset may be negative, so its size is
    // tested; the others must be positive and differ from their default, so a BridgeRes1 of 120 is
    // written as flag 0.
    auto isSet = [&](const SensorField& f) {
        if (!f.field)
            return false;
        const float v = m->*(f.field);
        if (f.field == &TVoskModule::OutputOffset)
            return std::fabs(v) > 0.00001f;
        return v > 0.00001f && v != f.def;
    };
    // If nothing is set, both strings stay empty and the two commands go out without prefix or
    // values.
    bool any = m->StrainMode != 0;
    for (size_t k = 0; k < count; ++k)
        any = any || isSet(table[k]);
    std::string flags, values;
    if (any) {
        flags = type == mtVyrpBridgeA ? "!DS542:" : "!DS542A:";
        values = "!";
        for (size_t k = 0; k < count; ++k) {
            const SensorField& f = table[k];
            if (f.strain) {
                flags += Dec(std::min<int>(m->StrainMode, 1));
            } else if (isSet(f)) {
                flags += "1";
                values += FloatToStrF(m->*(f.field), TFloatFormat::ffGeneral, f.digits, 0) + ";";
            } else {
                flags += "0";
                // An unset value still gets its semicolon, which keeps the later ones in the place
                // where ReadSensorMemory looks for them.
                values += ";";
            }
        }
    }
    SendComand("##" + AA() + "SETW0" + flags + "\r");
    SendComand("##" + AA() + "SETW1" + values + "\r");
    return !Answer.empty();
}

// ---- address setting -------------------------------------------------------------

void TVoskModules::ModuleAddressSet(int32_t address)
{
    Guarded("VoskModules.ModuleAddressSet", [&] {
        TimeOut = 80;
        Busy = 2;
        Answer.clear();
        // A reply does not end the loop: the command is repeated until Busy is changed from 2,
        // which no statement in this body does directly. The status decoded afterwards is that of
        // the last pass.
        while (Busy == 2) {
            SendComand("##" + ByteToHex2(static_cast<uint8_t>(address)) + "SETD\r", replies::Status(address));
            Process();
        }
        if (!Answer.empty() && CurrentModule)
            CurrentModule->DecodeStatus(Answer);
    });
}

void TVoskModules::FillRackStep(int32_t address)
{
    TimeOut = 80;
    Busy = 2;
    Answer.clear();
    // Address 0 is replaced by 255 for the rack unit, while the module command keeps 0.
    const int target = address == 0 ? 255 : address;
    const std::string aa = ByteToHex2(static_cast<uint8_t>(address));
    const std::string target2 = ByteToHex2(static_cast<uint8_t>(target));
    auto rmxSerial = [&] {
        if (CurrentRmx && (CurrentRmx->Model == 9 || CurrentRmx->Model == 10)) {
            CurrentRmx->ReadSerialRequest = 1;
            Pause(100);
            ReadSerialNumbers();
        }
    };
    // Each pass tries three things in turn: a rack unit at address 0, a module that answers SETD,
    // and a reply to SETP at the target address. The first success beeps and ends the step;
    // without one, the loop runs until Busy leaves 2.
    while (Busy == 2) {
        RmxCheck(0);
        if (CurrentRmx && CurrentRmx->Model > 0) {
            RmxSet(target, true);
            Beep();
            rmxSerial();
            return;
        }
        TimeOut = 80;
        SendComand("##" + aa + "SETD\r", replies::Status(address));
        // The order of the tests matters: AAFCheckFillFound may open a dialogue and clear Answer,
        // so it runs only when a reply and a module exist. If it returns true the reply has been
        // dealt with, and the pass goes on to the next attempt.
        if (!Answer.empty() && CurrentModule && !AAFCheckFillFound()) {
            TVoskModule* m = CurrentModule;
            m->DecodeStatus(Answer);
            m->ClearSensorData();
            Beep();
            if (m->Range == kCustomRange || m->ExcVoltage < -0.99f) {
                Pause(200);
                SendSetXFollowUp();
            }
            if (m->SensorMemory)
                ReadSensorMemory();
            // The request stays set after the read below, so the next ModuleCheck reads the serial
            // number once more.
            m->ReadSerialRequest = 1;
            Pause(100);
            ReadSerialNumbers();
            return;
        }
        TimeOut = 80;
        SendComand("##" + target2 + "SETP\r");
        if (!Answer.empty()) {
            RmxCheck(target);
            Beep();
            rmxSerial();
            return;
        }
        Process();
    }
}

bool TVoskModules::AAFCheckFillFound()
{
    return GuardedOr("VoskModules.AAFCheckFillFound", false, [&] {
        // The type digits are hex: the anti-aliasing filter module is type 22.
        if (Answer.size() < 7 || HexField(Answer, 4, 2) != 22)
            return false;
        Answer.clear();
        // Set again because the loop below waits for a change of Busy, just as the loop in
        // FillRackStep does.
        Busy = 2;
        const TMsgStrings& msg = MsgStrings();
        if (Ui.ShowMessage)
            Ui.ShowMessage(msg.GetMsg("strPressOk") + "\r\n\r\n" + msg.GetMsg("strPressUpperButton"));
        bool came = false;
        while (Busy == 2) {
            SendComand("##FESETD\r", replies::Status(0xFE));
            if (!Answer.empty()) {
                came = true;
                Beep();
            }
            Process();
        }
        if (came) {
            Answer.clear();
            // Puts Busy back to 2 after the inner loop has used up the change, so that
            // FillRackStep continues with the rack address.
            Busy = 2;
            if (Ui.ShowMessage)
                Ui.ShowMessage(msg.GetMsg("strAAFSet"));
        }
        // True even if the filter module was not set: the reply came from such a module and must
        // not be decoded as an amplifier in this slot.
        return true;
    });
}

// ---- lock and half-range factor ---------------------------------------------------

void TVoskModules::LockModule(TVoskModule* module, bool lock)
{
    Guarded("MainForm.LockModule", [&] {
        if (!module || module->ModuleType == mtDirect)
            return;
        TimeOut = 80;
        // The address is that of the module passed in, not of CurrentModule. No reply form is
        // given and the answer is not looked at.
        SendComand("##" + ByteToHex2(static_cast<uint8_t>(module->Address)) + (lock ? "R1\r" : "R0\r"));
    });
}

double TVoskModules::ModuleScaleFactor(int32_t /*channel*/)
{
    try {
        TVoskModule* m = CurrentModule;
        if (!m)
            return 1.0;
        // The factor is taken without the previous verdict, so that the
        // result does not swing between calls.
        m->SetNoHalfRange(false);
        double factor = m->HalfRangeFactor(true);
        // Without a device or a gain list there is nothing to check against, and the factor stands
        // as it is.
        bool matched = true;
        if (Daq && Daq->GainCount > 0) {
            matched = false;
            const int n = std::min<int>(Daq->GainCount, TCommonDaq::MaxGains);
            // Gains below 0.5 are compared as 0.5. With gains of 1, 2 and 4 a factor of 2 is
            // found, while 0.5 is not and falls back to 1.
            for (int i = 0; i < n; ++i)
                if (std::max(Daq->Gains[static_cast<size_t>(i)], 0.5) == factor)
                    matched = true;
            if (!matched)
                factor = 1.0;
        }
        // Keeps the verdict in the module for later uses of the factor; this is the state that the
        // reset above clears before each calculation.
        m->SetNoHalfRange(!matched);
        return factor;
    } catch (...) {
        // Silent: a factor that cannot be checked is the plain one.
        return 1.0;
    }
}

} // namespace kv
