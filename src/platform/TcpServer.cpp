#include "platform/TcpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <future>
#include <vector>

#include "platform/Exception.h"

namespace kv {

class TTcpListener::TListenThread : public TThread {
public:
    TListenThread(TConnectionFactory& factory, int32_t port) : Factory(factory), Port(port) {}

    std::string Start()
    {
        auto f = Listening.get_future();
        Resume();
        return f.get();
    }
    std::atomic<int32_t> Bound{0};

protected:
    void Execute() override
    {
        Acceptor server;
        if (!server.listen(QHostAddress::Any, quint16(Port))) {
            Listening.set_value("Cannot listen on port " + std::to_string(Port) + ": " +
                                server.errorString().toStdString());
            return;
        }
        Bound = int32_t(server.serverPort());
        Listening.set_value({});
        std::vector<std::unique_ptr<TThread>> clients;
        while (!Terminated()) {
            server.waitForNewConnection(kSocketSliceMs);
            for (qintptr d : server.Taken) {
                if (auto c = Factory(intptr_t(d))) {
                    c->Resume();
                    clients.push_back(std::move(c));
                }
            }
            server.Taken.clear();
            std::erase_if(clients, [](const auto& c) { return c->Finished(); });
        }
        for (auto& c : clients) c->Terminate();
        clients.clear();
    }

private:
    class Acceptor : public QTcpServer {
    public:
        std::vector<qintptr> Taken;

    protected:
        void incomingConnection(qintptr d) override { Taken.push_back(d); }
    };
    TConnectionFactory& Factory;
    int32_t Port;
    std::promise<std::string> Listening;
};

TTcpListener::TTcpListener(TConnectionFactory factory) : Factory(std::move(factory)) {}

TTcpListener::~TTcpListener()
{
    Stop();
}

void TTcpListener::Start(int32_t Port)
{
    Stop();
    Thread = TThread::Create<TListenThread>(Factory, Port);
    const std::string error = Thread->Start();
    if (!error.empty()) {
        Thread.reset();
        throw Exception(error);
    }
}

void TTcpListener::Stop()
{
    Thread.reset();
}

bool TTcpListener::Active() const
{
    return Thread != nullptr;
}

int32_t TTcpListener::BoundPort() const
{
    return Thread ? Thread->Bound.load() : 0;
}

bool SocketWaitReadable(QTcpSocket& s, int TimeoutMs, const std::function<bool()>& Stop)
{
    if (s.bytesAvailable() > 0) return true;
    const auto start = std::chrono::steady_clock::now();
    while (s.state() == QAbstractSocket::ConnectedState) {
        if (Stop && Stop()) return false;
        int slice = kSocketSliceMs;
        if (TimeoutMs >= 0) {
            const auto left = TimeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start).count();
            if (left <= 0) return false;
            slice = int(std::min<int64_t>(left, kSocketSliceMs));
        }
        if (s.waitForReadyRead(slice)) return true;
        if (s.bytesAvailable() > 0) return true;
    }
    return s.bytesAvailable() > 0;
}

bool SocketWriteAll(QTcpSocket& s, const std::string& Bytes, int TimeoutMs)
{
    if (s.write(Bytes.data(), qint64(Bytes.size())) != qint64(Bytes.size())) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (s.bytesToWrite() > 0) {
        if (s.state() != QAbstractSocket::ConnectedState) return false;
        if (std::chrono::steady_clock::now() > end) return false;
        s.waitForBytesWritten(kSocketSliceMs);
    }
    return true;
}

} // namespace kv
