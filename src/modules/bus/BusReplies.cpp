#include "modules/bus/BusReplies.h"

#include "modules/bus/AlgoDueModules.h"
#include "modules/bus/BusText.h"
#include "modules/records/DaqModuleTypes.h"

namespace kv::replies {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The reply without its final CR; false when it has none.
bool Body(const std::string& reply, std::string& body)
{
    if (reply.size() < 2 || reply.back() != '\r')
        return false;
    body = reply.substr(0, reply.size() - 1);
    return true;
}

// count hex digits from the 1-based position, all inside the body.
bool HexAt(const std::string& body, int position, int count)
{
    if (position < 1 || static_cast<size_t>(position - 1 + count) > body.size())
        return false;
    for (int i = 0; i < count; ++i)
        if (!IsHex(body[static_cast<size_t>(position - 1 + i)]))
            return false;
    return true;
}

bool SignAt(const std::string& body, int position)
{
    const char c = CharAt(body, position);
    return c == '+' || c == '-' || c == ' ';
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool AddressAt(const std::string& body, int address)
{
    return HexAt(body, 2, 2) && HexField(body + "\r", 2, 2) == (address & 0xFF);
}

// Unsigned fields at first + step * i, signed ones (sign, 4 digits) at
// sfirst + 6 * i, and one more unsigned field at extra.
bool Table(const std::string& reply, int first, int count, int step, int sfirst, int scount, int extra)
{
    std::string body;
    if (!Body(reply, body) || body[0] != '!' || IsAck(reply))
        return false;
    for (int i = 0; i < count; ++i)
        if (!HexAt(body, first + step * i, 4))
            return false;
    for (int i = 0; i < scount; ++i)
        if (!SignAt(body, sfirst + 6 * i) || !HexAt(body, sfirst + 6 * i + 1, 4))
            return false;
    return extra <= 0 || HexAt(body, extra, 4);
}

TReplyForm Form(std::function<bool(const std::string&)> fits, std::string kind = {})
{
    return TReplyForm{std::move(fits), std::move(kind)};
}

bool NumberChars(const std::string& text, const char* extra)
{
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
        if (!ok && std::string(extra).find(c) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

TReplyForm Any() { return {}; }

bool IsAck(const std::string& reply) { return reply == "!ACK\r" || reply == "!NOACK\r"; }

TReplyForm Ack() { return Form([](const std::string& r) { return IsAck(r); }, "ack"); }

int StatusLength(int type)
{
    // The last field the status decoding reads for the type, plus the CR.
    if (IsRefusedStatusType(type))
        return 0;
    switch (type) {
    case mtVyrpCharge: return 16;
    case mtVyrpFreq: return 12;
    case mtVyrpAcc: return 14;
    case mtVyrpAaf: return 9;
    case mtVyrpChargeA: return 20;
    case mtVyrpBridgeA: return 17;
    case mtVyrpFreqA: return 19;
    case mtVyrpAccA: return 15;
    case mtVyrpChargeB: return 16;
    case mtVyrpBridgeB: return 18;
    case mtVyrpVA:
    case mtVyrpVB: return 14;
    default: return type >= 0 && type <= 35 ? 11 : 0;
    }
}

bool IsStatus(const std::string& reply, int address)
{
    std::string body;
    if (!Body(reply, body) || body.size() < 5 || body[0] != '!')
        return false;
    for (size_t i = 1; i < body.size(); ++i)
        if (!IsHex(body[i]))
            return false;
    if (!AddressAt(body, address))
        return false;
    const int length = StatusLength(HexField(reply, 4, 2));
    // A type the record does not decode leaves it as it is; its length is
    // the module's own.
    return length == 0 ? reply.size() >= 6 : static_cast<int>(reply.size()) == length;
}

TReplyForm Status(int address)
{
    return Form([address](const std::string& r) { return IsStatus(r, address); });
}

TReplyForm Serial()
{
    return Form([](const std::string& r) { return r.size() == 18 && r[0] == '!' && r.back() == '\r'; }, "serial");
}

TReplyForm CalibrationGain(int type)
{
    switch (type) {
    case mtVyrpBridgeA: return Form([](const std::string& r) { return Table(r, 2, 7, 5, 0, 0, 0) && Table(r, 37, 6, 5, 0, 0, 0); }, "setk");
    case mtVyrpChargeB: return Form([](const std::string& r) { return Table(r, 2, 7, 5, 0, 0, 0); }, "setk");
    case mtVyrpBridgeB: return Form([](const std::string& r) { return Table(r, 2, 7, 5, 0, 0, 0) && Table(r, 37, 10, 5, 0, 0, 0); }, "setk");
    default: return {};
    }
}

TReplyForm CalibrationZero(int type)
{
    switch (type) {
    case mtVyrpBridgeA: return Form([](const std::string& r) { return Table(r, 0, 0, 0, 2, 6, 38); }, "setz");
    case mtVyrpChargeB: return Form([](const std::string& r) { return Table(r, 2, 8, 5, 0, 0, 0); }, "setz");
    case mtVyrpBridgeB: return Form([](const std::string& r) { return Table(r, 0, 0, 0, 2, 10, 62); }, "setz");
    default: return {};
    }
}

TReplyForm CustomReadBack(int type)
{
    switch (type) {
    case mtVyrpBridgeA: return Form([](const std::string& r) { return Table(r, 2, 1, 0, 7, 1, 13); }, "setx");
    case mtVyrpBridgeB:
        return Form([](const std::string& r) {
            std::string body;
            return Table(r, 2, 1, 0, 7, 2, 19) && Body(r, body) && HexAt(body, 24, 1);
        }, "setx");
    case mtVyrpChargeB:
        return Form([](const std::string& r) {
            std::string body;
            return Table(r, 2, 1, 0, 0, 0, 7) && Body(r, body) && CharAt(body, 12) >= '0' && CharAt(body, 12) <= '9';
        }, "setx");
    default: return {};
    }
}

TReplyForm ZeroText()
{
    return Form([](const std::string& r) {
        std::string body;
        return Body(r, body) && body[0] == '!' && !IsAck(r) && body.size() - 1 > 6
            && NumberChars(body.substr(1), " ABCDEFabcdef");
    });
}

TReplyForm SensorFlags(const std::string& prefix)
{
    return Form([prefix](const std::string& r) {
        std::string body;
        return Body(r, body) && StartsWith(body, prefix) && NumberChars(body.substr(prefix.size()), "");
    }, "sensor-flags");
}

TReplyForm SensorValues()
{
    return Form([](const std::string& r) {
        std::string body;
        return Body(r, body) && body[0] == '!' && !IsAck(r) && NumberChars(body.substr(1), ";, eE");
    }, "sensor-values");
}

TReplyForm Addressed(int address)
{
    return Form([address](const std::string& r) {
        std::string body;
        return Body(r, body) && body[0] == '!' && AddressAt(body, address);
    });
}

TReplyForm AnyAddressed()
{
    return Form([](const std::string& r) {
        std::string body;
        return Body(r, body) && (body[0] == '!' || body[0] == '?') && HexAt(body, 2, 2);
    });
}

TReplyForm RmxConfig(int address)
{
    return Form([address](const std::string& r) {
        std::string body;
        return Body(r, body) && body.size() == 9 && body[0] == '!' && AddressAt(body, address) && HexAt(body, 4, 6);
    });
}

TReplyForm RmxData(int model)
{
    switch (model) {
    case 1: case 2: case 3: case 9: case 10:
        // ">" and signed numbers: "+1.234-0.500..."
        return Form([](const std::string& r) {
            std::string body;
            return Body(r, body) && body.size() >= 3 && body[0] == '>' && (body[1] == '+' || body[1] == '-')
                && NumberChars(body.substr(1), "");
        });
    case 4:
        return Form([](const std::string& r) {
            std::string body;
            return Body(r, body) && body.size() >= 22 && body[0] == '>' && NumberChars(body.substr(1), " ");
        });
    case 6:
    case 7:
        return Form([](const std::string& r) {
            std::string body;
            if (!Body(r, body) || body.size() < 3 || (body[0] != '>' && body[0] != '!'))
                return false;
            for (size_t i = 1; i < body.size(); ++i)
                if (!IsHex(body[i]))
                    return false;
            return true;
        });
    default: return {};
    }
}

int AlgoNumberCount(const std::string& frame)
{
    // Counted as the data decoder counts: a run of digits, points and signs
    // ended by any other character, up to the first ETX.
    int n = 0;
    bool inToken = false;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        const char c = frame[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            inToken = true;
            continue;
        }
        if (inToken)
            ++n;
        inToken = false;
        if (c == kETX)
            break;
    }
    return n;
}

TReplyForm AlgoData(int group)
{
    const int count = group >= 0 && group < kAlgoGroups ? AlgoGroupCount[static_cast<size_t>(group)] : 0;
    return Form([count](const std::string& f) { return AlgoNumberCount(f) == count; },
                "algo-data-" + std::to_string(count));
}

TReplyForm AlgoModel()
{
    return Form([](const std::string& f) { return ADDataText(f).size() > 8; });
}

TReplyForm AlgoAddress()
{
    return Form([](const std::string& f) { return f.size() > 4 && IsHex(f[1]) && IsHex(f[2]); });
}

TReplyForm AlgoRegister() { return Form({}, "algo-register"); }

} // namespace kv::replies
