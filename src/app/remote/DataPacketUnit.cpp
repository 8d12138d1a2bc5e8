#include "app/remote/DataPacketUnit.h"

#include <cstring>

namespace kv::remote {

void TBaseDataParser::AddData(const std::string& S)
{
    if (int64_t(Buffer.size()) > MaxSize) Buffer.clear();
    Buffer += S;
}

bool TDataParser::GetPacket(std::string& Cmd, std::string& Data)
{
    Cmd.clear();
    Data.clear();
    const size_t p = Buffer.find('\x02');
    if (p == std::string::npos) return false;
    if (Buffer.size() < p + 9) return false;
    int32_t n = 0;
    std::memcpy(&n, Buffer.data() + p + 5, 4);
    // A negative length is no frame: it blocks the front like a frame
    // without its end byte, until the buffer overflows and is emptied.
    if (n < 0) return false;
    const size_t end = p + 9 + size_t(n);
    if (Buffer.size() < end + 1) return false;
    if (Buffer[end] != '\x03') return false;
    Cmd = Buffer.substr(p + 1, 4);
    Data = Buffer.substr(p + 9, size_t(n));
    Buffer.erase(0, end + 1);
    return true;
}

std::string TDataParser::FrameHead(const std::string& Cmd, int32_t N)
{
    std::string f;
    f += '\x02';
    f += Cmd;
    f.append(reinterpret_cast<const char*>(&N), 4);
    return f;
}

std::string TDataParser::MakePacket(const std::string& Cmd, const std::string& Data)
{
    std::string f = FrameHead(Cmd, int32_t(Data.size()));
    f.reserve(f.size() + Data.size() + 1);
    f += Data;
    f += '\x03';
    return f;
}

} // namespace kv::remote
