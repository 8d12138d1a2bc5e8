#pragma once
// The forms of the replies that answer the bus commands. A reply is taken for
// its command only when it has the form that command expects; anything else
// (noise, a late reply to an earlier command) is passed over.
#include <functional>
#include <string>

namespace kv {

struct TReplyForm {
    // True for a reply (from its marker through CR, or a whole frame) that
    // fits the command; empty: the first complete reply is taken.
    std::function<bool(const std::string& reply)> Fits;
    // Replies of one kind that carry nothing of their command ("!ACK", a
    // serial number, an analyser data frame of n values). After a command of
    // a kind went unanswered, the next command of the same kind first waits
    // out the late reply, so that it cannot take it for its own.
    std::string Kind;
};

namespace replies {

// Any reply, as the plain rule takes it.
TReplyForm Any();
// "!ACK" or "!NOACK".
TReplyForm Ack();
bool IsAck(const std::string& reply);
// The length with CR of the status reply of a module type; 0 for a type
// whose reply the record does not decode (16, 17, above 35).
int StatusLength(int type);
// A status reply "!" AA TT RR FF ... CR of the module at address: hex digits
// only, the address asked, the exact length of its type.
TReplyForm Status(int address);
bool IsStatus(const std::string& reply, int address);
// The 18 characters of a serial number and revision.
TReplyForm Serial();
// The calibration tables of a bridge or charge module (types 24, 30, 31):
// "SETK" gives excitation and gain DAC values, "SETZ" the zero table; each
// field has its hex digits (and sign) where the sequence reads it.
TReplyForm CalibrationGain(int type);
TReplyForm CalibrationZero(int type);
// The custom-range DAC values read back with "SETX" (types 24, 30, 31).
TReplyForm CustomReadBack(int type);
// The zero of a bridge module as text: "!" and more than 6 characters.
TReplyForm ZeroText();
// The sensor memory's flags ("!DS542:" or "!DS542A:") and values ("!" and
// numbers separated by ";").
TReplyForm SensorFlags(const std::string& prefix);
TReplyForm SensorValues();
// A remote module's reply that names it: "!" and its address in hex.
TReplyForm Addressed(int address);
// "!" or "?" and an address in hex (the answer to a configuration command).
TReplyForm AnyAddressed();
// A remote module's configuration: "!" AA TT CC FF, hex, 9 characters.
TReplyForm RmxConfig(int address);
// A remote module's data reply by model; empty form for models without data.
TReplyForm RmxData(int model);

// Framed analyser replies (whole frames with check byte).
// A data frame of a group: exactly the group's count of numbers.
TReplyForm AlgoData(int group);
// The count of numbers in a data frame, as the decoder counts them.
int AlgoNumberCount(const std::string& frame);
// The identification: a data text longer than 8 characters.
TReplyForm AlgoModel();
// The address register: hex digits at positions 2 and 3.
TReplyForm AlgoAddress();
// The configuration registers read after an identification.
TReplyForm AlgoRegister();

} // namespace replies

} // namespace kv
