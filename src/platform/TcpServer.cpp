/*
 * Opens a listening TCP socket and runs one thread that accepts peers, filters them by address and
 * count, and gives each remaining descriptor to a thread made by the caller's factory. Start binds
 * the socket first, so a port that cannot be had raises in the caller, and only then creates and
 * resumes the listening thread. That thread alone holds the list of client threads; other threads
 * see its size through an atomic count. The address list is parsed once into binary networks,
 * which are compared with each peer at accept. The limit and the address list are copied when the
 * thread is made, while the handlers and the factory are reached through the owner during the run.
 */
#include "platform/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <vector>

#include "platform/Exception.h"

namespace kv {
namespace {

// A listening socket on every address: IPv6 with IPv4 mapped where the
// system has IPv6, else IPv4. Returns the descriptor or raises.
int ListenOn(int32_t port)
{
    // Builds the exception without throwing it. It takes the error number as an argument because
    // each caller must save errno before close, which may overwrite it.
    auto fail = [&](int e) {
        return Exception("Cannot listen on port " + std::to_string(port) + ": " + std::generic_category().message(e));
    };
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1, zero = 0;
    // Turning IPV6_V6ONLY off lets this one socket take IPv4 peers too, which then arrive as
    // mapped addresses.
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(uint16_t(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            const int e = errno;
            ::close(fd);
            // Only these two errors mean that IPv6 cannot be used here, and lead on to the IPv4
            // attempt. Any other, such as a port already in use, is raised at once.
            if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) throw fail(e);
            fd = -1;
        }
    }
    // Reached with no descriptor either when the IPv6 socket could not be made or when its bind
    // found no IPv6 address.
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw fail(errno);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            const int e = errno;
            ::close(fd);
            throw fail(e);
        }
    }
    if (::listen(fd, 64) != 0) {
        const int e = errno;
        ::close(fd);
        throw fail(e);
    }
    return fd;
}

// Asks the system for the port, so a socket bound to port 0 gives the number really assigned.
// Gives 0 when the query fails.
int32_t PortOf(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Compares whole bytes first, then the leading bits of the next one. For 20 bits, two bytes are
// compared and the third is masked with 0xF0. A prefix of 0 matches every address of the same
// family.
bool PrefixMatches(const uint8_t* a, const uint8_t* b, int bits)
{
    const int whole = bits / 8;
    if (std::memcmp(a, b, size_t(whole)) != 0) return false;
    const int rest = bits % 8;
    // Needed for 128 bits, where a[whole] would be index 16, one past the end of the address.
    if (rest == 0) return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

} // namespace

TAllowedHosts::TAllowedHosts(const std::string& List)
{
    std::string entry;
    // Ends the current entry and files it as a network or as invalid. Empty entries are skipped,
    // so a comma followed by a space does no harm.
    const auto take = [&] {
        if (entry.empty()) return;
        const size_t slash = entry.find('/');
        const std::string address = entry.substr(0, slash);
        TNet n;
        bool ok = false;
        if (::inet_pton(AF_INET, address.c_str(), n.Bytes) == 1) {
            ok = true;
        } else {
            in6_addr six{};
            if (::inet_pton(AF_INET6, address.c_str(), &six) == 1) {
                ok = true;
                n.V4 = IN6_IS_ADDR_V4MAPPED(&six);
                std::memcpy(n.Bytes, n.V4 ? six.s6_addr + 12 : six.s6_addr, n.V4 ? 4 : 16);
                n.Prefix = n.V4 ? 32 : 128;
            }
        }
        const int most = n.V4 ? 32 : 128;
        if (ok && slash != std::string::npos) {
            const std::string bits = entry.substr(slash + 1);
            ok = !bits.empty() && bits.size() <= 3 && bits.find_first_not_of("0123456789") == std::string::npos &&
                 std::stoi(bits) <= most;
            if (ok) n.Prefix = std::stoi(bits);
        }
        if (ok) {
            nets_.push_back(n);
            texts_.push_back(entry);
        } else {
            Invalid.push_back(entry);
        }
        entry.clear();
    };
    for (const char c : List) {
        if (c == ',' || c == ';' || std::isspace(uint8_t(c)))
            take();
        else
            entry += c;
    }
    take();
    // Both lists must be empty: a single mistyped entry leaves this false, and Allows then finds
    // no network to match.
    everyone_ = nets_.empty() && Invalid.empty();
}

bool TAllowedHosts::Allows(const sockaddr_storage& Peer) const
{
    if (everyone_) return true;
    bool v4 = true;
    uint8_t bytes[16] = {};
    // A peer whose address cannot be read is refused.
    if (!AddressBytes(Peer, v4, bytes)) return false;
    // The family must agree first, or a four-byte network could match the first bytes of an IPv6
    // address.
    for (const TNet& n : nets_)
        if (n.V4 == v4 && PrefixMatches(n.Bytes, bytes, n.Prefix)) return true;
    return false;
}

std::string TAllowedHosts::Text() const
{
    if (everyone_) return "every host";
    if (texts_.empty()) return "no host";
    std::string t;
    for (const std::string& e : texts_) t += (t.empty() ? "" : ", ") + e;
    return t;
}

class TTcpListener::TListenThread : public TThread {
public:
    TListenThread(TTcpListener& owner, int fd)
        : Owner(owner), Fd(fd), Limit(owner.MaxConnections), Allowed(owner.AllowedHosts)
    {
    }
    ~TListenThread() override { ::close(Fd); }
    int Descriptor() const { return Fd; }
    std::atomic<int32_t> Count{0};

protected:
    void Execute() override
    {
        std::vector<std::unique_ptr<TThread>> clients;
        bool refusing = false;
        while (!Terminated()) {
            pollfd p{Fd, POLLIN, 0};
            // The wait is limited to one slice, so Terminated is checked again even when no peer
            // connects.
            const int r = ::poll(&p, 1, kSocketSliceMs);
            std::erase_if(clients, [](const auto& c) { return c->Finished(); });
            // Rearms the refusal report once a finished client has made room. With a limit of 2,
            // any number of refusals while both are busy gives one OnRefused call.
            if (Limit <= 0 || int32_t(clients.size()) < Limit) refusing = false;
            if (r > 0) {
                // Takes all waiting connections in one round. The listening socket is
                // non-blocking, so accept4 fails instead of waiting when none is left.
                for (;;) {
                    sockaddr_storage peer{};
                    socklen_t peerLen = sizeof peer;
                    const int d =
                        ::accept4(Fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (d < 0) break;
                    // Checked before the limit, so a peer that is not allowed never causes an
                    // OnRefused report.
                    if (!Allowed.Allows(peer)) {
                        // Said before the close, so that the peer that sees its
                        // connection end finds the refusal already logged.
                        if (Owner.OnPeerRefused) {
                            try {
                                Owner.OnPeerRefused(AddressText(peer));
                            } catch (...) {
                                // Silent: a report that fails must not end the server.
                            }
                        }
                        ::close(d);
                        continue;
                    }
                    if (Limit > 0 && int32_t(clients.size()) >= Limit) {
                        ::close(d);
                        if (!refusing && Owner.OnRefused) {
                            try {
                                Owner.OnRefused(Limit);
                            } catch (...) {
                                // Silent: a report that fails must not end the server.
                            }
                        }
                        refusing = true;
                        continue;
                    }
                    std::unique_ptr<TThread> c;
                    try {
                        c = Owner.Factory(intptr_t(d));
                    } catch (...) {
                        // Silent: a client the factory cannot serve is closed at once, as one over the limit.
                        c.reset();
                    }
                    // Without a thread nobody has taken over the descriptor, so it is closed here.
                    if (!c) {
                        ::close(d);
                        continue;
                    }
                    c->Resume();
                    clients.push_back(std::move(c));
                }
            }
            // Updated once a round, so Connections can lag behind by about one poll slice.
            Count = int32_t(clients.size());
        }
        // Told to end all at once, then awaited one by one.
        for (auto& c : clients) c->Terminate();
        clients.clear();
        Count = 0;
    }

private:
    TTcpListener& Owner;
    int Fd;
    int32_t Limit;
    const TAllowedHosts Allowed;
};

TTcpListener::TTcpListener(TConnectionFactory factory) : Factory(std::move(factory)) {}

TTcpListener::~TTcpListener()
{
    Stop();
}

void TTcpListener::Start(int32_t Port)
{
    // An earlier run is ended first, releasing its port for reuse. If listening then fails, the
    // listener stays stopped.
    Stop();
    const int fd = ListenOn(Port);
    try {
        Thread = TThread::Create<TListenThread>(*this, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    Thread->Resume();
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
    // Gives 0 while stopped.
    return Thread ? PortOf(Thread->Descriptor()) : 0;
}

int32_t TTcpListener::Connections() const
{
    return Thread ? Thread->Count.load() : 0;
}

} // namespace kv
