#include "app/remote/TcpIpUnit.h"

#include <cstdio>
#include <typeinfo>

#include "platform/Exception.h"

namespace kv::remote {

void TProtocol::Synchronize(const std::function<void()>& Method)
{
    if (Thread)
        Thread->SynchronizeMethod(Method);
    else
        kv::Synchronize(Method);
}

TTcpIpServer::TTcpIpServer()
    : Listener([this](intptr_t d) -> std::unique_ptr<TThread> {
          std::unique_ptr<TProtocol> protocol;
          GetProtocol(protocol);
          if (!protocol) return nullptr;
          std::unique_ptr<TBaseDataParser> parser;
          GetParser(parser);
          return TThread::Create<TServerThread>(*this, d, std::move(protocol), std::move(parser));
      })
{
    // Reported on the main thread, without holding the listening thread.
    Listener.OnRefused = [this](int32_t limit) {
        const std::string text = "Remote control: " + std::to_string(limit) +
                                 " connections are open; further connections are refused";
        QueueOnMainThread([show = ShowError, text] {
            if (show)
                show(text);
            else
                std::fprintf(stderr, "%s\n", text.c_str());
        });
    };
}

TTcpIpServer::~TTcpIpServer()
{
    Listener.Stop();
}

void TTcpIpServer::SetActive(bool Active)
{
    if (Active == Listener.Active()) return;
    if (Active) {
        Listener.MaxConnections = MaxConnections;
        Listener.Start(Port_);
    } else {
        Listener.Stop();
    }
}

void TTcpIpServer::GetProtocol(std::unique_ptr<TProtocol>& Protocol)
{
    if (OnGetProtocol) OnGetProtocol(this, Protocol);
}

void TTcpIpServer::GetParser(std::unique_ptr<TBaseDataParser>& Parser)
{
    if (OnGetParser) OnGetParser(this, Parser);
    if (!Parser) Parser = std::make_unique<TDataParser>();
}

TServerThread::TServerThread(TTcpIpServer& server, intptr_t descriptor, std::unique_ptr<TProtocol> protocol,
                             std::unique_ptr<TBaseDataParser> parser)
    : Protocol(std::move(protocol)), Parser(std::move(parser)), Server(server), Sock(descriptor)
{
}

void TServerThread::Execute()
{
    if (!Sock.Valid()) return;
    const auto stop = [this] { return Terminated(); };
    Protocol->Thread = this;
    Protocol->ClientConnected();
    Parser->Clear();
    Parser->MaxSize = Protocol->MaxBlockSize();
    // Kept across frames, so that large replies reuse their buffers.
    std::string cmd, in, replyCode, replyData;
    // The program's own codec: a reply goes out in pieces, without a copy.
    const bool plainCodec = typeid(*Parser) == typeid(TDataParser);
    while (!Terminated() && Sock.Connected()) {
        std::string code, data;
        if (Protocol->GetServerMessage(code, data)) Sock.WriteAll(Parser->MakePacket(code, data), -1, stop);
        int64_t got = 0;
        do {
            // One read of at most 1000 bytes, and only after the replies to
            // what came before are written: a client that does not read is
            // held by TCP flow control, and the buffer stays within MaxSize.
            char block[1000];
            // A failing read counts as 0 bytes.
            got = std::max<int64_t>(Sock.ReadWait(block, sizeof block, -1, stop), 0);
            if (got > 0) Parser->AddData(std::string(block, size_t(got)));
            // Every complete frame in the buffer is answered, not only the
            // first: a client that sends two commands at once gets both
            // replies without having to send more. A reply still goes out
            // when the client has finished sending (a half-close).
            while (!Terminated() && got > 0 && Parser->GetPacket(cmd, in)) {
                replyCode.clear();
                replyData.clear();
                try {
                    Protocol->ExecuteCommand(cmd, in, replyCode, replyData);
                } catch (const std::exception& e) {
                    const std::string text = std::string(e.what()) + "  " + cmd + " " + in + "  " + replyCode + " " +
                                             replyData;
                    Synchronize([&] {
                        if (Server.ShowError)
                            Server.ShowError(text);
                        else
                            std::fprintf(stderr, "%s\n", text.c_str());
                    });
                }
                // Codes are four bytes; a shorter one carries zero bytes.
                replyCode.resize(4, '\0');
                if (replyCode != std::string(4, '\0')) {
                    const bool written =
                        plainCodec ? Sock.WriteAll({TDataParser::FrameHead(replyCode, int32_t(replyData.size())),
                                                    replyData, std::string_view("\x03", 1)},
                                                   600000, stop)
                                   : Sock.WriteAll(Parser->MakePacket(replyCode, replyData), 600000, stop);
                    if (!written) got = 0;
                }
            }
        } while (!Terminated() && got > 0);
        if (got == 0) Sock.Close();
    }
    Sock.Close();
    Protocol->ClientDisconnected();
    Protocol->ThreadTerminating();
    Protocol->Thread = nullptr;
}

} // namespace kv::remote
