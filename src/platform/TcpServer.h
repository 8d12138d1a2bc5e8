#pragma once
// A thread-blocking TCP server: a listening thread accepts connections and
// hands each to a connection thread of the caller's making, which builds its
// own socket from the descriptor and uses it blocking. Plus the waits and
// writes those threads share.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Thread.h"

class QTcpSocket;

namespace kv {

class TTcpListener {
public:
    // Makes the (suspended) thread that serves one accepted connection.
    using TConnectionFactory = std::function<std::unique_ptr<TThread>(intptr_t Descriptor)>;

    explicit TTcpListener(TConnectionFactory Factory);
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Listens on every address. Port 0 takes a free port (BoundPort tells
    // which). Raises Exception with the socket's reason when it cannot.
    void Start(int32_t Port);
    // Ends the listening thread and every connection thread.
    void Stop();
    bool Active() const;
    int32_t BoundPort() const;

private:
    class TListenThread;
    TConnectionFactory Factory;
    std::unique_ptr<TListenThread> Thread;
};

// Blocking waits are cut into slices this long, so that a stop request is
// seen promptly.
constexpr int kSocketSliceMs = 50;

// Waits for data until TimeoutMs passed (negative: no limit), the peer went
// or Stop returned true. True when there is data to read.
bool SocketWaitReadable(QTcpSocket& s, int TimeoutMs, const std::function<bool()>& Stop);
// Writes all bytes within TimeoutMs; false when the socket failed or closed.
bool SocketWriteAll(QTcpSocket& s, const std::string& Bytes, int TimeoutMs);

} // namespace kv
