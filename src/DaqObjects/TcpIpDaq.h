#pragma once
// The client routines of the network-client driver (hardware type
// kDaqNetwork): live data from another instance over the live-data link.
#include <cstdint>
#include <string>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/HardwarePage.h"
#include "DaqObjects/LiveDataUnit.h"

namespace kv {

// The connection to a live-data server, as the hardware setup dialog and
// the connect dialog work it; a driver that takes its data from a server
// answers it as its LiveClient.
class TLiveClient {
public:
    // Link: the program's live-data object (its FullControl flag decides
    // whether the client may stop the server's acquisition).
    explicit TLiveClient(TLiveData* Link = nullptr);
    virtual ~TLiveClient() = default;
    TLiveClient(const TLiveClient&) = delete;
    TLiveClient& operator=(const TLiveClient&) = delete;

    // Opens the connection and checks that a live-data server answers "TS";
    // raises "Server not responding" otherwise (the socket is then closed).
    void ClientConnect();
    // One reply frame within TimeOut; false when none came.
    bool ClientReadReply(std::string& Reply);
    void ClientSendFrame(const std::string& Frame);
    void ClientDisconnect();
    bool ClientConnected() const;
    // With full control: "AQ" "0" to the server.
    void ClientSendAcquire();
    void ClientGetServerInfo(std::string& Version, std::string& CardName, int32_t& ServerChannelCount,
                             bool& Running);
    // The server's channel count, as the connection reported it, becomes
    // the driver's.
    virtual void SetServerChannels(int32_t ServerChannelCount) = 0;

    TLiveData* Link;
    TBlockingClient ClientSocket;
    int32_t Port = 3323;
    std::string Host = "localhost";
    int32_t TimeOut = 5000;
    TDataParser Parser;
};

// The hardware setup's page of the network client: the dialog's connection
// controls.
THardwarePage NetworkHardwarePage();

class TTcpIpDaq : public TCommonDaq, public TLiveClient {
public:
    explicit TTcpIpDaq(TLiveData* Link = nullptr);

    void GetDeviceType() override;
    void GetMonitorData() override {}
    TLiveClient* LiveClient() override { return this; }
    bool NetworkClient() const override { return true; }
    void SetServerChannels(int32_t ServerChannelCount) override { ChannelCount = ServerChannelCount; }
};

} // namespace kv
