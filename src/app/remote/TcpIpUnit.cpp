#include "app/remote/TcpIpUnit.h"

#include <QTcpSocket>

#include <cstdio>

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
}

TTcpIpServer::~TTcpIpServer()
{
    Listener.Stop();
}

void TTcpIpServer::SetActive(bool Active)
{
    if (Active == Listener.Active()) return;
    if (Active)
        Listener.Start(Port_);
    else
        Listener.Stop();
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
    : Protocol(std::move(protocol)), Parser(std::move(parser)), Server(server), Descriptor(descriptor)
{
}

void TServerThread::Execute()
{
    QTcpSocket sock;
    if (!sock.setSocketDescriptor(qintptr(Descriptor))) return;
    const auto stop = [this] { return Terminated(); };
    Protocol->Thread = this;
    Protocol->ClientConnected();
    Parser->Clear();
    Parser->MaxSize = Protocol->MaxBlockSize();
    while (!Terminated() && sock.state() == QAbstractSocket::ConnectedState) {
        std::string code, data;
        if (Protocol->GetServerMessage(code, data)) SocketWriteAll(sock, Parser->MakePacket(code, data), -1);
        int64_t got = 0;
        do {
            got = 0;
            if (SocketWaitReadable(sock, -1, stop)) {
                char block[1000];
                got = std::max<qint64>(sock.read(block, sizeof block), 0);
                if (got > 0) Parser->AddData(std::string(block, size_t(got)));
            }
            // Every complete frame in the buffer is answered, not only the
            // first: a client that sends two commands at once gets both
            // replies without having to send more.
            std::string cmd, in;
            while (!Terminated() && got > 0 && Parser->GetPacket(cmd, in)) {
                std::string replyCode, replyData;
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
                    if (!SocketWriteAll(sock, Parser->MakePacket(replyCode, replyData), 600000)) got = 0;
                }
            }
        } while (!Terminated() && got > 0);
        if (got == 0) sock.abort();
    }
    Protocol->ClientDisconnected();
    Protocol->ThreadTerminating();
    Protocol->Thread = nullptr;
}

} // namespace kv::remote
