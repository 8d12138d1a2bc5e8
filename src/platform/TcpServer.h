#pragma once
// A thread-blocking TCP server: a listening thread accepts connections and
// hands each descriptor to a connection thread of the caller's making, which
// takes it over (a TSocket) and uses it blocking.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "platform/Thread.h"

namespace kv {

// The peers a listener serves: addresses and networks in a list such as
// "127.0.0.1, 192.168.1.0/24, ::1". An IPv4 peer that reaches an IPv6
// listener as a mapped address is taken as the IPv4 address.
class TAllowedHosts {
public:
    TAllowedHosts() = default;
    // Entries are separated by commas, semicolons or white space. An empty
    // list allows every host; entries that are no address or network are
    // left out and named in Invalid, and a list with none valid allows no
    // host (a mistyped limit does not open the port to all).
    explicit TAllowedHosts(const std::string& List);
    bool Everyone() const { return everyone_; }
    bool Allows(const sockaddr_storage& Peer) const;
    // The list as it is applied ("every host" when empty).
    std::string Text() const;
    std::vector<std::string> Invalid;

private:
    struct TNet {
        bool V4 = true;
        uint8_t Bytes[16] = {};
        int Prefix = 32;
    };
    std::vector<TNet> nets_;
    std::vector<std::string> texts_;
    bool everyone_ = true;
};

class TTcpListener {
public:
    // Makes the (suspended) thread that serves one accepted connection; the
    // thread owns the descriptor from then on. None: the connection is closed.
    using TConnectionFactory = std::function<std::unique_ptr<TThread>(intptr_t Descriptor)>;
    // Told, on the listening thread, that a connection was refused because
    // MaxConnections were being served; once until the count falls below
    // the limit again.
    using TRefusedHandler = std::function<void(int32_t Limit)>;

    explicit TTcpListener(TConnectionFactory Factory);
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Listens on every address. Port 0 takes a free port (BoundPort tells
    // which). Raises Exception with the system's reason when it cannot.
    void Start(int32_t Port);
    // Ends the listening thread and every connection thread.
    void Stop();
    bool Active() const;
    int32_t BoundPort() const;
    // Connection threads not yet ended.
    int32_t Connections() const;

    // Most connections served at once (0: no limit); one more is closed at
    // once. Taken at Start.
    int32_t MaxConnections = 0;
    TRefusedHandler OnRefused;
    // The peers served; any other is closed at accept and told to
    // OnPeerRefused (on the listening thread, with its address). Taken at
    // Start.
    TAllowedHosts AllowedHosts;
    std::function<void(const std::string& Address)> OnPeerRefused;

private:
    class TListenThread;
    TConnectionFactory Factory;
    std::unique_ptr<TListenThread> Thread;
};

} // namespace kv
