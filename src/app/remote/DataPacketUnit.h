#pragma once
// The remote-control frame: STX, a 4-byte command or reply code, int32 N,
// N data bytes, ETX. No checksum, no escaping.
#include <cstdint>
#include <string>

namespace kv::remote {

class TBaseDataParser {
public:
    virtual ~TBaseDataParser() = default;
    // One complete frame from the front of the buffer; false while none is
    // there (or while a frame without its end byte blocks the front).
    virtual bool GetPacket(std::string& Cmd, std::string& Data) = 0;
    virtual std::string MakePacket(const std::string& Cmd, const std::string& Data) = 0;

    // A buffer that has grown beyond MaxSize is emptied before more is
    // appended.
    void AddData(const std::string& S);
    void Clear() { Buffer.clear(); }

    int32_t MaxSize = 32768;
    std::string Buffer;
};

class TDataParser : public TBaseDataParser {
public:
    bool GetPacket(std::string& Cmd, std::string& Data) override;
    std::string MakePacket(const std::string& Cmd, const std::string& Data) override;
    // The frame's first nine bytes (STX, Cmd, N); the data and ETX follow.
    static std::string FrameHead(const std::string& Cmd, int32_t N);
};

} // namespace kv::remote
