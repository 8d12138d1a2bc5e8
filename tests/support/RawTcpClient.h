#pragma once
// A TCP client on the system's sockets, independent of the program's own
// socket layer, for playing the peers of the two servers (well-behaved and
// not).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "support/ProcStats.h"

namespace kvtest {

class RawClient {
public:
    RawClient() = default;
    explicit RawClient(int port) { Connect(port); }
    ~RawClient() { Close(); }
    RawClient(RawClient&& o) noexcept : fd(o.fd) { o.fd = -1; }
    RawClient& operator=(RawClient&& o) noexcept
    {
        if (this != &o) {
            Close();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }

    bool Connect(int port) { return ConnectTo(port, "127.0.0.1"); }
    // To host (a numeric address, IPv4 or IPv6) from the local address from
    // when one is given (another of the loopback range, 127.0.0.2 ...).
    bool ConnectTo(int port, const std::string& host, const std::string& from = {})
    {
        Close();
        sockaddr_storage to{}, src{};
        socklen_t toLen = 0, srcLen = 0;
        if (!Numeric(host, port, to, toLen) || (!from.empty() && !Numeric(from, 0, src, srcLen))) return false;
        fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if ((!from.empty() && ::bind(fd, reinterpret_cast<sockaddr*>(&src), srcLen) != 0) ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), toLen) != 0) {
            Close();
            return false;
        }
        return true;
    }
    // A numeric address and port as a socket address.
    static bool Numeric(const std::string& host, int port, sockaddr_storage& a, socklen_t& len)
    {
        a = {};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(uint16_t(port));
            len = sizeof *v4;
            return true;
        }
        if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(uint16_t(port));
            len = sizeof *v6;
            return true;
        }
        return false;
    }
    void Close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool Open() const { return fd >= 0; }
    int Fd() const { return fd; }

    bool SendAll(const std::string& b)
    {
        size_t at = 0;
        while (at < b.size()) {
            const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    // Sends what the socket takes now without waiting; the bytes sent.
    size_t SendSome(const char* p, size_t n)
    {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        return r > 0 ? size_t(r) : 0;
    }
    void ShutdownWrite() { ::shutdown(fd, SHUT_WR); }

    // Up to max bytes within timeoutMs: the bytes (empty on time-out),
    // or nullopt when the peer closed.
    std::optional<std::string> RecvSome(size_t max, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::string();
        std::string b(max, '\0');
        const ssize_t n = ::recv(fd, b.data(), max, 0);
        if (n <= 0) return std::nullopt;
        b.resize(size_t(n));
        return b;
    }
    // True when the peer closes (or resets) within timeoutMs, reading and
    // dropping whatever comes before.
    bool ClosedWithin(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            if (!RecvSome(65536, std::max(left, 1))) return true;
        }
        return false;
    }

    // One live-data frame: 0x02, two command bytes, int32 N, data, 0x03.
    static std::string LiveFrame(const std::string& cmd, const std::string& data = {})
    {
        std::string f(1, '\x02');
        f += cmd;
        const int32_t n = int32_t(data.size());
        f.append(reinterpret_cast<const char*>(&n), 4);
        return f + data + '\x03';
    }
    // One remote-control frame: 0x02, four code bytes, int32 N, data, 0x03.
    static std::string RemoteFrame(std::string code, const std::string& data = {})
    {
        code.resize(4, '\0');
        return LiveFrame(code, data);
    }
    // Reads one frame whose header is headerBytes long (7 live data, 9
    // remote control); nullopt when none came within timeoutMs.
    std::optional<std::string> ReadFrame(size_t headerBytes, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t start = buf.find('\x02');
            if (start != std::string::npos && buf.size() >= start + headerBytes) {
                int32_t n = 0;
                std::memcpy(&n, buf.data() + start + headerBytes - 4, 4);
                const size_t total = headerBytes + size_t(n) + 1;
                if (n >= 0 && buf.size() >= start + total) {
                    std::string f = buf.substr(start, total);
                    buf.erase(0, start + total);
                    return f;
                }
            }
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return std::nullopt;
            auto got = RecvSome(1 << 20, left);
            if (!got) return std::nullopt;
            buf += *got;
        }
    }

    // Sends request after request without reading a reply until the socket
    // takes nothing for quietMs: the server no longer reads either.
    size_t FloodUntilHeld(const std::string& request, int quietMs, size_t limit = size_t(-1))
    {
        size_t sent = 0;
        std::string chunk;
        while (chunk.size() < 65536) chunk += request;
        auto last = std::chrono::steady_clock::now();
        while (sent < limit) {
            const size_t n = SendSome(chunk.data(), std::min(chunk.size(), limit - sent));
            if (n > 0) {
                sent += n;
                last = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(quietMs)) break;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return sent;
    }

private:
    int fd = -1;
    std::string buf;
};

// What a flood did: the bytes the flooding client got sent, how much this
// process's resident peak grew meanwhile (kB), and how many round trips
// another client made meanwhile (-1 when one failed).
struct FloodResult {
    size_t sent = 0;
    long growthKb = 0;
    int served = 0;
};

// One client sends chunk after chunk to port without reading (until limit
// bytes or until the server takes nothing for a second), while this thread
// repeats roundTrip on a client of its own; the flooding client stays
// connected until the memory is read.
inline FloodResult FloodWhileServing(int port, const std::string& chunk, size_t limit,
                                     const std::function<bool(RawClient&)>& roundTrip)
{
    FloodResult r;
    const long before = ProcStatusKb("VmRSS");
    const bool peak = ResetPeakRss();
    std::atomic<bool> done{false}, release{false};
    std::thread flood([&] {
        RawClient f(port);
        r.sent = f.FloodUntilHeld(chunk, 1000, limit);
        done = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    RawClient polite(port);
    while (!done.load() && r.served >= 0) r.served = roundTrip(polite) ? r.served + 1 : -1;
    r.growthKb = (peak ? ProcStatusKb("VmHWM") : ProcStatusKb("VmRSS")) - before;
    release = true;
    flood.join();
    return r;
}

} // namespace kvtest
