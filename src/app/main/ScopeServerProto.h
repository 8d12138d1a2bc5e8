#pragma once
// The command set of the remote-control server: one object per connection
// with its own state. Commands that change the program run on the main
// thread.
#include <cstdint>
#include <string>

#include "app/remote/TcpIpUnit.h"

namespace kv {

class TScopeServerProto : public remote::TProtocol {
public:
    int32_t State = 0;   // 0 start, 1 measuring, 2 recording, 100 file transfer
    std::string FileName;
    std::string RecordName;
    std::string SetupNameText;

    int32_t MaxBlockSize() override { return 65536; }
    void ClientConnected() override;
    void ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                        std::string& ReplyData) override;
};

} // namespace kv
