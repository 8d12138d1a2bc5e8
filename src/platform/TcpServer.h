#pragma once
// A thread-blocking TCP server: a listening thread accepts connections and
// hands each descriptor to a connection thread of the caller's making, which
// takes it over (a TSocket) and uses it blocking.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Socket.h"
#include "platform/Thread.h"

namespace kv {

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

private:
    class TListenThread;
    TConnectionFactory Factory;
    std::unique_ptr<TListenThread> Thread;
};

} // namespace kv
