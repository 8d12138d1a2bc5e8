#pragma once
// Plain loopback sockets for the benchmarks' baselines and clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

// A listening socket on a free loopback port.
inline int ListenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool SendAll(int fd, const std::string& b)
{
    for (size_t at = 0; at < b.size();) {
        const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// Fills n bytes at p from the socket.
inline bool RecvInto(int fd, char* p, size_t n)
{
    for (size_t at = 0; at < n;) {
        const ssize_t r = ::recv(fd, p + at, n - at, 0);
        if (r <= 0) return false;
        at += size_t(r);
    }
    return true;
}

inline bool RecvExactly(int fd, std::string& into, size_t n)
{
    into.resize(n);
    return RecvInto(fd, into.data(), n);
}

// Reads one frame whose length field ends headerBytes into it, straight
// into frame (as the baseline's RecvExactly does: no second copy, and a
// frame of the size it had before is not cleared first).
inline bool RecvFrame(int fd, std::string& frame, size_t headerBytes)
{
    std::string head;
    if (!RecvExactly(fd, head, headerBytes)) return false;
    int32_t n = 0;
    std::memcpy(&n, head.data() + headerBytes - 4, 4);
    if (n < 0) return false;
    frame.resize(headerBytes + size_t(n) + 1);
    std::memcpy(frame.data(), head.data(), headerBytes);
    return RecvInto(fd, frame.data() + headerBytes, size_t(n) + 1);
}

// A thread that serves the first client of a loopback port: serve(fd) on
// its connection (TCP_NODELAY set), closed when serve returns.
class OneClientServer {
public:
    explicit OneClientServer(std::function<void(int)> serve)
    {
        listener_ = ListenLoopback(port);
        worker_ = std::thread([this, serve = std::move(serve)] {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            serve(c);
            ::close(c);
        });
    }
    OneClientServer(const OneClientServer&) = delete;
    OneClientServer& operator=(const OneClientServer&) = delete;
    ~OneClientServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        worker_.join();
        ::close(listener_);
    }
    int port = 0;

private:
    int listener_ = -1;
    std::thread worker_;
};

inline std::string Frame(std::string code, const std::string& data, size_t codeBytes)
{
    code.resize(codeBytes, '\0');
    std::string f = "\x02" + code;
    const int32_t n = int32_t(data.size());
    f.append(reinterpret_cast<const char*>(&n), 4);
    return f + data + '\x03';
}

} // namespace
