#pragma once
// The remote-control server: one thread per connection, each with its own
// protocol object (the command set) and frame parser.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/remote/DataPacketUnit.h"
#include "platform/TcpServer.h"
#include "platform/Thread.h"

namespace kv::remote {

class TServerThread;

// The command handler of one connection.
class TProtocol {
public:
    virtual ~TProtocol() = default;
    virtual int32_t MaxBlockSize() { return 32768; }
    virtual void ClientConnected() {}
    virtual void ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                                std::string& ReplyData) = 0;
    virtual bool GetServerMessage(std::string& /*Code*/, std::string& /*Data*/) { return false; }
    virtual void ClientDisconnected() {}
    virtual void ThreadTerminating() {}

    // Runs Method on the main thread and waits for it, in turn with the
    // other connections' commands (SynchronizeInTurn). A connection whose
    // peer has gone stops waiting (see TServerThread::WaitOnMain): false,
    // and Method either never runs or finishes for nobody, so it must own
    // what it uses (captures by value). True when Method has run.
    bool Synchronize(std::function<void()> Method);

    TServerThread* Thread = nullptr;
    // The peer's address ("192.168.1.7", "::1"), set before ClientConnected.
    std::string PeerAddress;
};

// The server's errors as the user sees them (main thread only): an error is
// shown once, in one box at a time, so that no flood of connections or
// failing commands stacks boxes or nests event loops; every error is logged
// at its first time, and its repeats are counted in the log (at 10, 100,
// 1000 ... times, and in all when the server stops).
class TErrorGate {
public:
    using TText = std::function<void(const std::string& Text)>;
    // Key: what makes two errors the same (the text without the peer's data).
    // Shown false: logged and counted, never shown in a box.
    void Report(const std::string& Key, const std::string& Text, bool Shown = true);
    // The final counts of what repeated.
    void Flush();
    TText Show;
    TText Log;
    // Distinct errors counted; later new ones count under one key.
    static constexpr size_t MaxKeys = 64;

private:
    struct TSeen {
        std::string Text;
        int64_t Count = 0;
        int64_t Logged = 1;
    };
    void log(const std::string& t);
    std::map<std::string, TSeen> seen_;
    bool showing_ = false;
};

class TTcpIpServer {
public:
    using TGetProtocol = std::function<void(TTcpIpServer* Sender, std::unique_ptr<TProtocol>& Protocol)>;
    using TGetParser = std::function<void(TTcpIpServer* Sender, std::unique_ptr<TBaseDataParser>& Parser)>;
    // How a failed command is shown (on the main thread): the main window
    // shows a message box; without one the text goes to stderr. A refused
    // connection is shown the same way, once per run of refusals.
    using TShowError = std::function<void(const std::string& Text)>;
    // Most connections served at once; one more is closed at once.
    static constexpr int32_t DefaultMaxConnections = 32;
    // A connection that sends no complete frame for this long is closed, and
    // so is one whose peer does not take a reply in this time.
    static constexpr int32_t DefaultIdleTimeoutMs = 300000;

    TTcpIpServer();
    ~TTcpIpServer();

    void SetPort(int32_t Port) { Port_ = Port; }
    int32_t Port() const { return Port_; }
    // Raises Exception when the port cannot be listened on.
    void SetActive(bool Active);
    bool Active() const { return Listener.Active(); }
    int32_t BoundPort() const { return Listener.BoundPort(); }
    // Connections being served now.
    int32_t Connections() const { return Listener.Connections(); }
    // Taken when the server is activated.
    int32_t MaxConnections = DefaultMaxConnections;
    // Taken by each connection when it starts (0 or less: no limit).
    int32_t IdleTimeoutMs = DefaultIdleTimeoutMs;
    // The hosts that may connect ([General] RemoteAllowedHosts; empty:
    // every host), taken when the server is activated. A peer outside it is
    // closed at accept and logged with its address, as every connect is.
    std::string AllowedHosts;

    void GetProtocol(std::unique_ptr<TProtocol>& Protocol);
    void GetParser(std::unique_ptr<TBaseDataParser>& Parser);

    TGetProtocol OnGetProtocol;
    TGetParser OnGetParser;
    TShowError ShowError;
    // Where a reported error is logged (main thread); without one, stderr.
    TShowError LogError;
    // Where a connect is logged (main thread), a line of the program's own
    // log, not of its error log; without one, stderr.
    TShowError LogConnect;
    // Shows or counts an error (main thread); see TErrorGate.
    void ReportError(const std::string& Key, const std::string& Text);
    // A connection from Address began (any thread): logged through
    // LogConnect, its repeats counted.
    void NoteConnect(const std::string& Address);
    // The peer at Address did not take a reply within the idle time and its
    // connection was closed (any thread): an error-log line, no box.
    void NoteReplyNotTaken(const std::string& Address, int32_t TimeoutMs);
    // The gate of the server's errors, for reports that may outlive the
    // server (a box still open when it stops).
    std::shared_ptr<TErrorGate> ErrorGate() const { return Gate; }

private:
    // Shared with the reports queued to the main thread, which may run
    // after the server has gone.
    std::shared_ptr<TErrorGate> Gate = std::make_shared<TErrorGate>();
    std::shared_ptr<TErrorGate> Connects = std::make_shared<TErrorGate>();
    TTcpListener Listener;
    int32_t Port_ = 0;
};

class TServerThread : public TThread {
public:
    TServerThread(TTcpIpServer& Server, intptr_t Descriptor, std::unique_ptr<TProtocol> Protocol,
                  std::unique_ptr<TBaseDataParser> Parser);

    std::unique_ptr<TProtocol> Protocol;
    std::unique_ptr<TBaseDataParser> Parser;

    // Runs f on the main thread in turn (connection thread only) while
    // watching the peer: once the peer has hung up and its idle time is
    // over (at once without an idle limit), or the server stops, the wait
    // ends with false and the connection is closed after the command, its
    // reply unsent. f may then still be running (a dialog for the person
    // at the bench), and must own what it uses.
    bool WaitOnMain(std::function<void()> f);

protected:
    void Execute() override;

private:
    // Milliseconds of the idle time left since the last complete frame
    // (-1: no limit). Reading the next frame and writing a reply both wait
    // at most this long.
    int idleLeftMs() const;
    bool peerGone();
    TTcpIpServer& Server;
    TSocket Sock;
    int32_t IdleTimeoutMs;
    std::chrono::steady_clock::time_point lastFrame_;
    bool abandoned_ = false;
};

} // namespace kv::remote
