#pragma once
// A command set that answers every command "OK" with the data it was sent,
// under the program's receive limit: the peer for tests and benchmarks of
// the remote-control server itself.
#include <string>

#include "app/remote/TcpIpUnit.h"

namespace kvtest {

class EchoProtocol : public kv::remote::TProtocol {
public:
    int32_t MaxBlockSize() override { return 65536; }
    void ExecuteCommand(const std::string&, const std::string& Data, std::string& ReplyCode,
                        std::string& ReplyData) override
    {
        ReplyCode = std::string("OK\0\0", 4);
        ReplyData = Data;
    }
};

} // namespace kvtest
