#pragma once
// One exception base carrying a text, and the named subclasses the program
// raises and catches by class.
#include <exception>
#include <string>
#include <utility>

namespace kv {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    const std::string& message() const noexcept { return Message; }
    void setMessage(std::string m) { Message = std::move(m); }
    std::string Message;
    // The text already ends in ` in module "..."`: the routine where it
    // failed named it, and whoever reports it passes it on as it stands.
    bool InModule = false;
};

#define KV_DECLARE_EXCEPTION(Name, Base)                         \
    class Name : public Base {                                   \
    public:                                                      \
        explicit Name(std::string m) : Base(std::move(m)) {}     \
    };

KV_DECLARE_EXCEPTION(EConvertError, Exception)
KV_DECLARE_EXCEPTION(EStreamError, Exception)
KV_DECLARE_EXCEPTION(EReadError, EStreamError)
KV_DECLARE_EXCEPTION(EWriteError, EStreamError)
KV_DECLARE_EXCEPTION(EFOpenError, EStreamError)
KV_DECLARE_EXCEPTION(EFCreateError, EStreamError)
KV_DECLARE_EXCEPTION(EInOutError, Exception)
KV_DECLARE_EXCEPTION(EListError, Exception)
KV_DECLARE_EXCEPTION(EOutOfMemory, Exception)
KV_DECLARE_EXCEPTION(EAssertionFailed, Exception)
KV_DECLARE_EXCEPTION(EIniFileException, Exception)
// Floating-point faults: the family raised where the FPU traps on Windows.
KV_DECLARE_EXCEPTION(EMathError, Exception)
KV_DECLARE_EXCEPTION(EInvalidOp, EMathError)
KV_DECLARE_EXCEPTION(EZeroDivide, EMathError)
KV_DECLARE_EXCEPTION(EOverflow, EMathError)
KV_DECLARE_EXCEPTION(EUnderflow, EMathError)
KV_DECLARE_EXCEPTION(EIntError, Exception)
KV_DECLARE_EXCEPTION(EDivByZero, EIntError)
KV_DECLARE_EXCEPTION(ERangeError, EIntError)

// Internal consistency check carrying the source file and line.
[[noreturn]] void AssertFailed(const char* expr, const char* file, int line);
#define KV_ASSERT(cond) \
    do { if (!(cond)) ::kv::AssertFailed(#cond, __FILE__, __LINE__); } while (0)

} // namespace kv
