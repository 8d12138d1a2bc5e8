/*
 * Runs the client side of the live-data link as blocking exchanges: send one encoded packet, wait
 * up to TimeOut for one reply frame, and accept it only if its command equals the one sent.
 * ClientConnect comes first, since the other exchanges use the socket it opens. Replies are read
 * through the one Parser member, and the text is copied out before the next read.
 */
#include "DaqObjects/TcpIpDaq.h"

#include "DaqObjects/DaqType.h"

namespace kv {

TLiveClient::TLiveClient(TLiveData* link) : Link(link)
{
    // Without a link, the header's defaults stay: localhost and port 3323.
    if (Link) {
        Port = Link->ClientPort;
        Host = Link->ClientHost;
    }
}

TTcpIpDaq::TTcpIpDaq(TLiveData* link) : TLiveClient(link) {}

void TTcpIpDaq::GetDeviceType()
{
    // Its device code is its hardware type.
    DeviceCode = int16_t(kDaqNetwork);
}

void TLiveClient::ClientConnect()
{
    ClientSocket.Host = Host;
    ClientSocket.Port = Port;
    try {
        ClientSocket.Open(TimeOut);
        ClientSendFrame(EncodePacket("TS", {}));
        std::string reply;
        if (!ClientReadReply(reply) || TDataParser::GetCommand(reply) != "TS")
            throw EDaqError("Server not responding");
    } catch (...) {
        // A timeout or a reply with another command gets here with the socket already open, so it
        // is closed before the error goes on.
        ClientSocket.Close();
        throw;
    }
}

bool TLiveClient::ClientReadReply(std::string& Reply)
{
    // Cleared first, so a failed read can't leave an earlier reply in the caller's string.
    Reply.clear();
    if (!ReadFrame(ClientSocket, Parser, 1000, TimeOut)) return false;
    Reply = Parser.Frame();
    return true;
}

void TLiveClient::ClientSendFrame(const std::string& Frame)
{
    ClientSocket.Write(Frame, TimeOut);
}

void TLiveClient::ClientDisconnect()
{
    ClientSocket.Close();
}

bool TLiveClient::ClientConnected() const
{
    return ClientSocket.Connected();
}

void TLiveClient::ClientSendAcquire()
{
    if (!Link || !Link->FullControl) return;
    if (!ClientConnected()) throw EDaqError("socket not active");
    ClientSendFrame(EncodePacket("AQ", "0"));
    std::string reply;
    if (!ClientReadReply(reply) || TDataParser::GetCommand(reply) != "AQ")
        throw EDaqError("invalid or no reply");
}

void TLiveClient::ClientGetServerInfo(std::string& Version, std::string& CardName, int32_t& ServerChannelCount,
                                      bool& Running)
{
    ClientSendFrame(EncodePacket("TS", {}));
    std::string reply;
    if (!ClientReadReply(reply) || TDataParser::GetCommand(reply) != "TS")
        throw EDaqError("invalid or no reply");
    DecodeReplyTS(TDataParser::GetData(reply), Version, CardName, ServerChannelCount, Running);
}

THardwarePage NetworkHardwarePage()
{
    THardwarePage p;
    p.Name = "TCPPanel";
    p.Connection = true;
    return p;
}

} // namespace kv
