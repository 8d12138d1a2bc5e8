#pragma once
// The module bus line: one serial device at 9600 baud, 8 data bits, no
// parity, one stop bit, raw. Real ports go through libserialport; a terminal
// device that libserialport does not list (a pseudo-terminal, as the
// simulated rack and some virtual port tools provide) is driven through
// termios directly, with the same behaviour. The handle may be used from any
// thread; the caller serialises transactions.
#include <cstddef>
#include <memory>
#include <string>

namespace kv {

class TSerialPort {
public:
    TSerialPort();
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Opens the device exclusively for reading and writing and sets 9600 8N1,
    // no flow control; empties both queues. False on failure (ErrorText).
    bool Open(const std::string& device);
    // Drops what is still queued for the line, then closes.
    void Close();
    bool IsOpen() const;

    // Writes every byte and waits until the line has sent them, at most
    // timeoutMs in all; false on failure.
    bool Write(const char* data, size_t count, int timeoutMs);
    // Waits at most timeoutMs for a byte, then reads what has arrived, at most
    // max bytes; 0 ms (or less) takes what has arrived without waiting.
    // Returns the number read (0 when the wait ran out), -1 on a failed read.
    int ReadSome(char* buffer, size_t max, int timeoutMs);
    // Empties the receive and/or the transmit queue.
    void Flush(bool input, bool output);

    // The system's reason of the last failure ("No such file or directory"),
    // and its error number (0 when the system gave none).
    const std::string& ErrorText() const { return error_; }
    int ErrorCode() const { return code_; }
    // True while the open port is driven through libserialport.
    bool UsesLibSerialPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
    int code_ = 0;
};

// The message of a port that did not open: the port name, the device and
// the system's reason; for a refused access also what the user must do (be
// a member of the device's group, usually "dialout").
std::string PortOpenFailureText(const std::string& portName, const std::string& device, const std::string& reason,
                                int errorCode);

// The device path of a port name. "COMn" (n >= 1) is the device named by the
// environment variable KV_COMn when that is set (USB adapters, test rigs),
// else /dev/ttyS(n-1). A name that is already a path ("/dev/ttyUSB0") is
// used as it is; anything else gives an empty text.
std::string ComPortDevicePath(const std::string& portName);

} // namespace kv
