#pragma once
// The live-data link: a TCP server that lets other instances read this
// instance's live samples and state, the frame codec both sides share, a
// probe of listed servers and a throughput test client.
//
// Sockets are the platform's blocking sockets, whose waits a thread's stop
// request cuts short.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DaqObjects/ReadWriteSync.h"
#include "platform/Socket.h"
#include "platform/TcpServer.h"
#include "platform/Thread.h"

class QThread;

namespace kv {

class TCommonDaq;
class TGData;
class TLiveData;

// Frame: 0x02, two command characters, int32 N, N data bytes, 0x03.
std::string EncodePacket(const std::string& Command, const std::string& Data);

class TDataParser {
public:
    // A frame announcing more data than this is refused (the buffer is
    // emptied and the bytes up to it dropped): the length comes from the wire.
    static constexpr int32_t DefaultMaxData = 256 * 1024 * 1024;
    explicit TDataParser(int32_t maxData = DefaultMaxData) : MaxData(maxData) {}

    void Clear() { Buffer.clear(); }
    // Appends the bytes; true once a whole frame with its end byte 0x03 is
    // in the buffer, which is then cut to exactly that frame.
    bool AddData(const std::string& Bytes);
    bool AddData(const char* p, int64_t n) { return AddData(std::string(p, size_t(n))); }
    const std::string& Frame() const { return Buffer; }

    static std::string GetCommand(const std::string& Frame);
    static std::string GetData(const std::string& Frame);

private:
    std::string Buffer;
    int32_t MaxData;
};

// The "TS" reply record (521 bytes).
std::string EncodeReplyTS(const std::string& Version, const std::string& CardName, bool Running,
                          int32_t ChannelCount);
void DecodeReplyTS(const std::string& Data, std::string& Version, std::string& CardName,
                   int32_t& ChannelCount, bool& Running);

// What the server needs of the program around it (the main window).
// The value calls run on the main thread.
class TLiveDataHost {
public:
    virtual ~TLiveDataHost() = default;
    // The main window's version label text.
    virtual std::string VersionText() = 0;
    // The acquisition tick runs.
    virtual bool TickRunning() = 0;
    // The current driver and the main window's data set; read by the server
    // threads under the read side of TLiveData::BindingSync, changed by the
    // main window only under its write side.
    virtual TCommonDaq* Driver() = 0;
    virtual TGData* DataSet() = 0;
    // "AQ": start (true) or stop the display.
    virtual void FullControl(bool start) = 0;
};

// A blocking TCP client socket, used by one thread at a time; another
// thread asks for it to be closed with RequestClose, which makes the
// owner's waiting call fail within a moment.
class TBlockingClient {
public:
    TBlockingClient();
    ~TBlockingClient();
    std::string Host;
    int32_t Port = 0;
    // Raises EDaqError when the connection cannot be made in TimeoutMs.
    void Open(int TimeoutMs = 10000);
    void Close();
    bool Connected() const;
    // Raises EDaqError when the bytes cannot all be written in TimeoutMs.
    void Write(const std::string& Bytes, int TimeoutMs = 10000);
    // Waits up to TimeoutMs for data; false when none came.
    bool WaitForData(int TimeoutMs);
    // At most Max bytes; an empty result means the peer closed.
    std::string Read(int64_t Max);
    // Any thread: the socket is closed by its owner at its next wait (or
    // the next Open fails at once).
    void RequestClose() { CloseRequested = true; }
    void ClearCloseRequest() { CloseRequested = false; }
    // The owning thread gives the open socket to another thread (a
    // descriptor serves any thread: nothing to do).
    void HandTo(QThread* Thread);
    // Asked between the slices of every wait (the owning thread's stop
    // request): true makes the wait fail like a close.
    TSocketStop Stop;

private:
    bool Cancelled();
    bool StopAsked() const;
    TSocket Socket;
    std::atomic<bool> CloseRequested{false};
};

// Reads one reply frame: blocks of at most BlockSize bytes into the parser
// until a frame is complete or the peer closes. False without a frame.
bool ReadFrame(TBlockingClient& c, TDataParser& p, int64_t BlockSize, int TimeoutMs);


// One per client of the server.
class TDispatchDataThread : public TThread {
public:
    TDispatchDataThread(TLiveData& Owner, intptr_t Descriptor);
    int32_t ReadPosition = 0;
    bool AQRequest = false;
    // Builds the reply frame of one request; it stays valid until the next
    // request.
    const std::string& Dispatch(const std::string& Frame);

protected:
    void Execute() override;

private:
    // The whole "SD" reply frame, built in samples_.
    const std::string& ReplySD();
    // The reply of the last request; the "SD" replies have their own
    // buffer, kept from one request to the next, so that megabytes of
    // samples do not land in freshly allocated pages every time.
    std::string reply_;
    std::string samples_;
    TLiveData& Owner;
    TSocket Sock;
    TDataParser Parser;
};

// The list view of the server list dialog: columns 0 "Server" (the
// caption), 1 "Status", 2 "Version", 3 "Acq. running". Called on the main
// thread only.
class TServerListView {
public:
    virtual ~TServerListView() = default;
    virtual int32_t Count() = 0;
    virtual std::string Caption(int32_t Item) = 0;
    virtual void SetColumn(int32_t Item, int32_t Column, const std::string& Text) = 0;
};

class TTestServerThread : public TThread {
public:
    TTestServerThread(TServerListView& View, int32_t Item, std::string Host, int32_t Port);

protected:
    void Execute() override;

private:
    void Show(int32_t Column, const std::string& Text);
    TServerListView& View;
    int32_t Item;
    std::string Host;
    int32_t Port;
};

class TGetServers {
public:
    TGetServers(TServerListView& View, int32_t Port);
    ~TGetServers();

private:
    std::vector<std::unique_ptr<TTestServerThread>> Threads;
};

class TClientThread : public TThread {
public:
    TClientThread(std::string Host, int32_t Port);
    std::atomic<int32_t> Replies{0};
    std::atomic<int32_t> LastLength{0};

protected:
    void Execute() override;

private:
    std::string Host;
    int32_t Port;
};

class TLiveData {
public:
    explicit TLiveData(TLiveDataHost* Host = nullptr);
    ~TLiveData();
    TLiveData(const TLiveData&) = delete;
    TLiveData& operator=(const TLiveData&) = delete;

    // Listens on ServerPort (any address). A failure frees the server again
    // and raises EDaqError with the socket's reason.
    void StartServer();
    void StopServer();
    bool ServerActive() const;
    // The port the server listens on (ServerPort, or the one the system
    // chose when ServerPort is 0).
    int32_t ListeningPort() const;

    void SetServerPort(int32_t Value);
    void SetMaxConnections(int32_t Value);
    void SetClientHost(const std::string& Value);
    void SetClientPort(int32_t Value);

    // The computers of the network, sorted, into Target.
    void GetServerList(std::vector<std::string>& Target);
    void StartServerTest(TServerListView& View);
    void StopServerTest();
    void StartClientThread();
    void StopClientThread();

    // Clients being served now.
    int32_t ActiveConnections() const { return Active.load(); }

    TLiveDataHost* Host;
    // The client side of the network-client driver: host and port follow
    // ClientHost / ClientPort when the client opens.
    TBlockingClient ClientSocket;
    int32_t ServerPort = 3323;
    std::string ClientHost = "localhost";
    int32_t ClientPort = 3323;
    int32_t MaxConnections = 5;
    // The first guards the "SS" reply; the second the driver and data-set
    // binding the server threads read (see TLiveDataHost).
    TReadWriteSync SetupSync;
    TReadWriteSync BindingSync;
    bool StartServerFlag = false;
    int32_t TestReplies = 0;
    int32_t TestLastLength = 0;
    bool FullControl = false;
    bool AllowFullControl = true;
    // The hosts the server serves (the remote-control list: "AQ" drives the
    // display); empty: every host. Taken when the server starts.
    std::string AllowedHosts;
    // A host outside AllowedHosts was refused (on the listening thread).
    std::function<void(const std::string& Address)> OnPeerRefused;
    // How long a client thread waits for a request, and for the client to
    // take a reply; a reply not taken in it closes the connection.
    int32_t ServerWaitMs = 600000;
    bool AutoConnect = false;
    int32_t ReportedChannelCount = 8;

private:
    friend class TDispatchDataThread;
    std::unique_ptr<TTcpListener> Server;
    std::unique_ptr<TGetServers> Probe;
    std::unique_ptr<TClientThread> Client;
    std::atomic<int32_t> Active{0};
};

// The write side of a link's binding guard for a scope: the driver and the
// data set its server threads read change only under it. Nothing without a
// link.
class TBindingWrite {
public:
    explicit TBindingWrite(TLiveData* Link) : link_(Link)
    {
        if (link_) link_->BindingSync.BeginWrite();
    }
    ~TBindingWrite()
    {
        if (link_) link_->BindingSync.EndWrite();
    }
    TBindingWrite(const TBindingWrite&) = delete;
    TBindingWrite& operator=(const TBindingWrite&) = delete;

private:
    TLiveData* link_;
};

} // namespace kv
