// The command sequences of the remote modules (CurrentRmx) and the power
// analysers (CurrentAlgoDue).
#include <algorithm>
#include <cmath>

#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "modules/bus/VoskModules.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// The cast keeps the low byte alone, so 0x105 is written as 05 and a negative number wraps instead
// of failing.
std::string Hex2(int value) { return ByteToHex2(static_cast<uint8_t>(value)); }

// n decimal digits, left-padded with "0"; the value is held to what fits.
std::string DecN(int value, int n)
{
    // top becomes 10 to the power n, so the text can't grow past n digits: with n = 2, 7 gives 07,
    // 123 is held at 99 and -4 becomes 00. An n above 9 would overflow int; the callers here use 2
    // and 5.
    int top = 1;
    for (int i = 0; i < n; ++i)
        top *= 10;
    value = std::clamp(value, 0, top - 1);
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < n)
        s.insert(0, static_cast<size_t>(n) - s.size(), '0');
    return s;
}

// A character that is no digit reads as 0, so the result alone can't tell a missing digit from a
// real zero.
uint8_t DigitAt(const std::string& text, int position)
{
    const char c = CharAt(text, position);
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

// Saturates instead of wrapping: 40000 becomes 32767, not a negative number.
int16_t ToInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The hex digits of a text (others skipped), at most 8 of them.
float HexTextValue(const std::string& text)
{
    uint32_t v = 0;
    int digits = 0;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            continue;
        // Eight hex digits fill the 32 bits of v; a ninth would push the first one out, so reading
        // stops before it is added.
        if (++digits > 8)
            break;
        v = v * 16 + static_cast<uint32_t>(HexDigit(c));
    }
    // A float holds 24 significant bits, so counts above 16777216 lose their lowest digits here.
    return static_cast<float>(v);
}

// The finite test is made on the double, so a number too large for that type also gives the
// fallback.
float NumberOr(const std::string& text, float fallback)
{
    long double v = 0;
    if (!TryStrToFloat(Trim(text), v) || !std::isfinite(static_cast<double>(v)))
        return fallback;
    return static_cast<float>(v);
}

} // namespace

// ---- remote modules ----------------------------------------------------------------

void TVoskModules::RmxCheck(int32_t address)
{
    Guarded("VoskModules.RmxCheck", [&] {
        TRmxModule* r = CurrentRmx;
        TimeOut = 80;
        if (!r)
            return;
        // These values are taken before any command runs, because RmxClear, ReadName and the
        // config decoding work on the same object. They decide below whether the module has to be
        // read in full again.
        const int16_t oldModel = r->Model;
        const std::string oldSerial = r->SerialNumber;
        const std::string oldRevision = r->Revision;
        const uint8_t oldNoAnswer = r->NoAnswer;
        const int16_t oldMode = r->Mode;
        const std::string aa = Hex2(address);
        SendComand("$" + aa + "M\r", replies::Addressed(address));
        r->NoAnswer = Answer.empty() ? 1 : 0;
        if (Answer.empty()) {
            r->RmxClear();
            // Set again after RmxClear, so that the module counts as silent whatever the clearing
            // does to this field. The next check then finds oldNoAnswer set and reads the serial
            // number and parameters anew.
            r->NoAnswer = 1;
            return;
        }
        r->ReadName(Answer);
        SendComand("$" + aa + "2\r", replies::RmxConfig(address));
        if (Answer.empty())
            return;
        // The commands that follow overwrite Answer and LastCommand. Both are put back at the end,
        // so the caller finds the configuration exchange there and not the last parameter query.
        const std::string keptAnswer = Answer;
        const std::string keptCommand = LastCommand;
        r->RmxDecodeConfig(Answer);
        // With send false nothing goes out on the bus; the call only brings DataFormat and
        // ConfigText in line with the configuration just decoded.
        RmxSet(address, false);
        // The slow extra queries run only after a change of model, after a silent spell or on
        // request. Otherwise the values saved at the top are put back, which keeps a repeated
        // check down to two commands.
        if (r->Model != oldModel || oldNoAnswer || r->ReadSerialRequest) {
            RmxReadSerial();
            RmxGetAddParameter();
            r->ReadSerialRequest = 0;
        } else {
            r->SerialNumber = oldSerial;
            r->Revision = oldRevision;
            r->Mode = oldMode;
        }
        Answer = keptAnswer;
        LastCommand = keptCommand;
    });
}

// Only models 9 and 10 are asked; for other models both texts are emptied, so that nothing stays
// behind from a module that was at this address before. Answer is overwritten on the way.
void TVoskModules::RmxReadSerial()
{
    TRmxModule* r = CurrentRmx;
    if (!r)
        return;
    if (r->Model == 9 || r->Model == 10) {
        const std::string aa = Hex2(r->Address);
        TimeOut = 200;
        SendComand("??" + aa + "SNR\r", replies::Addressed(r->Address));
        r->SerialNumber = RemoveChars(Copy(Answer, 4, 8), " \r");
        SendComand("$" + aa + "F\r", replies::Addressed(r->Address));
        r->Revision = RemoveChars(Copy(Answer, 5, 4), " ");
    } else {
        r->SerialNumber.clear();
        r->Revision.clear();
    }
}

// Builds the configuration command in ConfigText and, if send is set, sends it and then the extra
// parameters. With send false, newAddress affects the text but not r->Address.
void TVoskModules::RmxSet(int32_t newAddress, bool send)
{
    Guarded("VoskModules.RmxSet", [&] {
        TRmxModule* r = CurrentRmx;
        TimeOut = 120;
        if (!r)
            return;
        if (r->Model == 9 || r->Model == 10)
            r->DataFormat = r->PFormat;
        // For model 6 the bit of value 4 in DataFormat mirrors CounterOption: 3 becomes 7 with the
        // option on, and 7 becomes 3 with it off.
        if (r->Model == 6)
            r->DataFormat = static_cast<int16_t>(r->CounterOption ? (r->DataFormat | 4) : (r->DataFormat & ~4));
        const int range = r->RangeCode < 0 ? r->DefaultRange : r->RangeCode;
        // Each field is two hex digits: address 1, new address 2, range 8 and format 0 give
        // %0102080600.
        r->ConfigText = "%" + Hex2(r->Address) + Hex2(newAddress) + Hex2(range) + "06" + Hex2(r->DataFormat);
        if (!send)
            return;
        SendComand(r->ConfigText + "\r", replies::AnyAddressed());
        // The module confirms with "!" and its new address in hex.
        if (Copy(Answer, 1, 3) == "!" + Hex2(newAddress))
            r->Address = static_cast<int16_t>(newAddress & 0xFF);
        // Must come after the address update, because the parameter commands are addressed with
        // r->Address.
        RmxWriteAddParameter();
    });
}

// Reads back the fields that RmxWriteAddParameter writes, under the same model, CounterSetup and
// RangeCode conditions; keep the two in step. An empty reply in the model 6 chain leaves the
// fields not yet read as they were.
void TVoskModules::RmxGetAddParameter()
{
    Guarded("VoskModules.RmxGetAddParameter", [&] {
        TRmxModule* r = CurrentRmx;
        TimeOut = 80;
        if (!r)
            return;
        const std::string aa = Hex2(r->Address);
        const TReplyForm own = replies::Addressed(r->Address);
        if (r->Model == 6) {
            SendComand("$" + aa + "B\r", own);
            if (Answer.empty())
                return;
            r->CounterSetup = DigitAt(Answer, 4);
            if (r->CounterSetup == 0) {
                SendComand("$" + aa + "1H\r", own);
                if (!Answer.empty()) {
                    // The two digits stand at positions 4 and 5, so a reply shorter than five
                    // characters leaves the limit unchanged.
                    if (Answer.size() > 4)
                        r->Limit1H = ToInt16(DecField(Answer, 4, 2));
                    SendComand("$" + aa + "1L\r", own);
                    if (Answer.size() > 4)
                        r->Limit1L = ToInt16(DecField(Answer, 4, 2));
                }
            }
            if (r->RangeCode == 80) {
                SendComand("$" + aa + "A\r", own);
                if (Answer.empty())
                    return;
                r->ParamA = DigitAt(Answer, 4);
                SendComand("$" + aa + "4\r", own);
                if (Answer.empty())
                    return;
                r->Param4 = DigitAt(Answer, 4);
                SendComand("$" + aa + "0H\r", own);
                if (Answer.empty())
                    return;
                r->Limit0H = ToInt16(DecField(Answer, 4, 5));
                SendComand("$" + aa + "0L\r", own);
                if (Answer.empty())
                    return;
                r->Limit0L = ToInt16(DecField(Answer, 4, 5));
            }
        } else if (r->Model == 9 || r->Model == 10) {
            SendComand("??" + aa + "\r", own);
            // Silence is stored as mode 1, not as an error.
            r->Mode = Answer.empty() ? 1 : static_cast<int16_t>(HexField(Answer, 6, 2));
        }
    });
}

// Sets no timeout of its own and so runs with the one RmxSet has set.
void TVoskModules::RmxWriteAddParameter()
{
    TRmxModule* r = CurrentRmx;
    if (!r)
        return;
    const std::string aa = Hex2(r->Address);
    const TReplyForm own = replies::Addressed(r->Address);
    if (r->Model == 6) {
        SendComand("$" + aa + "B" + Dec(r->CounterSetup) + "\r", own);
        if (!Answer.empty() && r->CounterSetup == 0) {
            SendComand("$" + aa + "1H" + DecN(r->Limit1H, 2) + "\r", own);
            if (!Answer.empty())
                SendComand("$" + aa + "1L" + DecN(r->Limit1L, 2) + "\r", own);
        }
        // Answer still holds the reply to the last command above, so one unanswered step also
        // cancels this group.
        if (r->RangeCode == 80 && !Answer.empty()) {
            // The limits go out as five digits, 123 as 0H00123, and a negative limit is sent as
            // 00000.
            const std::string steps[] = {"A" + Dec(r->ParamA), "4" + Dec(r->Param4), "0H" + DecN(r->Limit0H, 5),
                                         "0L" + DecN(r->Limit0L, 5)};
            for (const std::string& step : steps) {
                SendComand("$" + aa + step + "\r", own);
                if (Answer.empty())
                    break;
            }
        }
    } else if (r->Model == 9 || r->Model == 10) {
        SendComand("%" + aa + "M" + Hex2(r->Mode) + "\r", own);
    }
}

void TVoskModules::RmxSendRequest(int32_t timeOut)
{
    Guarded("VoskModules.RmxSendRequest", [&] {
        TRmxModule* r = CurrentRmx;
        TimeOut = timeOut;
        if (!r)
            return;
        const std::string aa = Hex2(r->Address);
        const TReplyForm data = replies::RmxData(r->Model);
        switch (r->Model) {
        case 1: case 2: case 3: SendComand("#" + aa + "\r", data); break;
        case 4: SendComand("#" + aa + "A\r", data); break;
        case 6: {
            SendComand("#" + aa + "0\r", data);
            if (Answer.empty())
                break;
            const std::string first = Answer;
            SendComand("#" + aa + "1\r", data);
            // The two counter replies are joined as first;second; because RmxDecodeData splits
            // them at the semicolons. A silent second counter gives first;; and decodes as 0.
            Answer = first + ";" + Answer + ";";
            break;
        }
        case 7: SendComand("$" + aa + "6\r", data); break;
        case 9: case 10: SendComand("$" + aa + "A\r", data); break;
        default: break;
        }
    });
}

// Works on the Answer left by RmxSendRequest. For the models with signed decimal values, a short
// reply or one without the leading > keeps the old Values, while model 6 sets a value it can't
// read to 0.
void TVoskModules::RmxDecodeData()
{
    TRmxModule* r = CurrentRmx;
    if (!r)
        return;
    const std::string& a = Answer;
    switch (r->Model) {
    case 1: case 2: case 3: case 9: case 10: {
        if (a.size() < 7 || a[0] != '>')
            return;
        std::string s = SetDecimalSeparatorText(a);
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        size_t pos = 1;
        for (int i = 0; i < kRmxInputs; ++i) {
            float v = 0.0f;
            if (pos < s.size()) {
                // The search starts one past pos, so that a number's own sign doesn't end it. The
                // text >+1.5-2.0 gives 1.5 and -2.0, and the remaining inputs are set to 0.
                size_t next = s.find_first_of("+-", pos + 1);
                if (next == std::string::npos)
                    next = s.size();
                v = NumberOr(s.substr(pos, next - pos), 0.0f);
                pos = next;
            }
            r->Values[static_cast<size_t>(i)] = v;
        }
        break;
    }
    case 4:
        // One lead character and three fields of seven make 22; the fields start at positions 2, 9
        // and 16.
        if (a.size() < 22 || a[0] != '>')
            return;
        for (int i = 0; i < 3; ++i)
            r->Values[static_cast<size_t>(i)] = NumberOr(SetDecimalSeparatorText(Copy(a, 2 + 7 * i, 7)), 0.0f);
        break;
    case 6: {
        const size_t semi = a.find(';');
        const int p = semi == std::string::npos ? 0 : static_cast<int>(semi) + 1;
        if (p < 6) {
            r->Values[0] = r->Values[1] = 0.0f;
            break;
        }
        // p is the 1-based position of the semicolon. Copying p - 3 characters from position 2
        // drops the lead character and the one just before the semicolon: >0000012A, a carriage
        // return and the semicolon give p = 11 and the digits 0000012A, or 298.
        r->Values[0] = HexTextValue(Copy(a, 2, p - 3));
        const std::string rest = a.substr(semi + 1);
        const size_t semi2 = rest.find(';');
        const int p2 = semi2 == std::string::npos ? 0 : static_cast<int>(semi2) + 1;
        r->Values[1] = p2 < 6 ? 0.0f : HexTextValue(Copy(rest, 2, p2 - 3));
        break;
    }
    case 7: {
        const int v = HexField(a, 2, 2);
        // One byte carries eight inputs, lowest bit first: 05 sets Values 0 and 2 to 1 and the
        // others to 0.
        for (int i = 0; i < 8; ++i)
            r->Values[static_cast<size_t>(i)] = static_cast<float>((v >> i) & 1);
        break;
    }
    default: break;
    }
}

void TVoskModules::RmxPoll()
{
    RmxSendRequest(250);
    RmxDecodeData();
}

// ---- power analysers ---------------------------------------------------------------

void TVoskModules::readAlgoLN(const std::string& serialNumber)
{
    Guarded("VoskModules.readAlgoLN", [&] {
        TAlgoDueModule* d = CurrentAlgoDue;
        if (!d)
            return;
        TimeOut = 300;
        // The module is asked by its serial number because its address isn't known yet. The
        // address in the reply is stored and then used for a forced full check.
        SendADComand(std::string(1, kSTX) + "S" + serialNumber + "R84" + kETX, replies::AlgoAddress());
        if (Answer.size() > 4) {
            d->Address = static_cast<int16_t>(HexField(Answer, 2, 2));
            AlgoDueCheck(d->Address, true);
        }
    });
}

void TVoskModules::AlgoDueCheck(int32_t address, bool force)
{
    Guarded("VoskModules.AlgoDueCheck", [&] {
        TAlgoDueModule* d = CurrentAlgoDue;
        if (!d)
            return;
        TimeOut = 200;
        const std::string oldSerial = d->SerialNumber;
        // Emptied before the request, so that the comparison below sees what this reply delivers
        // and not the number of the module read before.
        d->SerialNumber.clear();
        d->Address = static_cast<int16_t>(address);
        SendADComand(std::string(1, kSTX) + Hex2(address) + "R63" + kETX, replies::AlgoModel());
        if (!d->DecodeModelReply(ADDataText(Answer)))
            return;
        // The same serial number means the same device, so the four register reads are skipped
        // unless force is set.
        if (!force && d->SerialNumber == oldSerial)
            return;
        TimeOut = 500;
        // Address 0 is replaced by the serial number as the target. The prefix can therefore be
        // built only after DecodeModelReply has supplied that number.
        const std::string prefix = address == 0 ? "S" + d->SerialNumber : Hex2(address);
        auto read = [&](const char* reg) {
            SendADComand(std::string(1, kSTX) + prefix + reg + kETX, replies::AlgoRegister());
            return ADDataText(Answer);
        };
        d->HardwareSetupText = read("R7F");
        d->CommSetupText = read("R80");
        // A ratio that can't be read counts as 1.
        d->CtRatio = NumberOr(SetDecimalSeparator(read("R90")), 1.0f);
        d->VtRatio = NumberOr(SetDecimalSeparator(read("R92")), 1.0f);
    });
}

// The target is named by serial number, so AlgoDueCheck must have filled it first. d->Address
// isn't changed here.
void TVoskModules::AlgoDueSetAddress(int32_t address)
{
    TAlgoDueModule* d = CurrentAlgoDue;
    if (!d)
        return;
    TimeOut = 2000;
    SendADComand(std::string(1, kSTX) + "S" + d->SerialNumber + "W84=" + Hex2(address) + kETX);
}

void TVoskModules::AlgoDueGetData()
{
    for (int g = 0; g < kAlgoGroups; ++g)
        AlgoDueGetGroup(g);
}

void TVoskModules::AlgoDueGetGroup(int g)
{
    Guarded("VoskModules.AlgoDueGetData", [&] {
        TAlgoDueModule* d = CurrentAlgoDue;
        // The range test stands before GroupOn[g] because g is used there as an index; groups
        // switched off cost no bus time.
        if (!d || g < 0 || g >= kAlgoGroups || !d->GroupOn[static_cast<size_t>(g)])
            return;
        SendADComand(std::string(1, kSTX) + Hex2(d->Address) + AlgoGroupCommand[static_cast<size_t>(g)] + kETX,
                     replies::AlgoData(g));
        d->DecodeData(Answer, AlgoGroupFirst[static_cast<size_t>(g)]);
    });
}

} // namespace kv
