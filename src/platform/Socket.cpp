/*
 * Gives worker threads blocking calls on top of a non-blocking TCP descriptor. Connect resolves
 * the host, tries its addresses in list order and keeps the first descriptor that connects.
 * ReadWait and WriteAll try the system call first and wait in PollSliced only when it would block,
 * so the stop function and the time limit are looked at between slices. Connection errors met in
 * reads, writes and waits go through Fail; they then return at once until Connect or a move
 * assignment resets the state. Connect reports its own errors by exception instead.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Exception.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int e)
{
    return std::generic_category().message(e);
}

// The next wait slice in ms, or -1 when the time is up.
class TDeadline {
public:
    // For a negative limit End is just the present moment; Slice tests Unlimited first and does
    // not look at it.
    explicit TDeadline(int timeoutMs)
        : Unlimited(timeoutMs < 0), End(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs))
    {
    }
    int Slice() const
    {
        if (Unlimited) return kSocketSliceMs;
        // The rest is cut to whole milliseconds, so less than 1 ms left counts as time up. A limit
        // of 120 ms gives slices of about 50, 50 and 20, then -1.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count();
        if (left <= 0) return -1;
        return int(std::min<int64_t>(left, kSocketSliceMs));
    }

private:
    bool Unlimited;
    Clock::time_point End;
};

// Waits for the events on fd in slices; the events seen, 0 on time-out or
// stop, -1 on a failed poll (errno set).
int PollSliced(int fd, short events, int timeoutMs, const TSocketStop& stop)
{
    const TDeadline deadline(timeoutMs);
    for (;;) {
        if (stop && stop()) return 0;
        const int slice = deadline.Slice();
        if (slice < 0) return 0;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, slice);
        if (r < 0) {
            // A signal only restarts the loop; the deadline is fixed, so signals do not lengthen
            // the wait.
            if (errno == EINTR) continue;
            return -1;
        }
        // poll reports POLLERR and POLLHUP unasked, so a result above 0 need not contain the event
        // the caller wanted.
        if (r > 0) return p.revents;
    }
}

// Frees the address list on every way out of Connect, exceptions included.
struct TAddresses {
    addrinfo* List = nullptr;
    ~TAddresses()
    {
        if (List) ::freeaddrinfo(List);
    }
};

// A name lookup cannot be interrupted; it runs on a helper thread that the
// caller leaves behind when told to stop or out of time (the helper frees
// the result itself then).
struct TLookup {
    // Guards the fields below. The caller and the helper each hold the struct by shared_ptr, so it
    // outlives whichever ends first.
    std::mutex M;
    std::condition_variable Done;
    bool Finished = false;
    // Decides who frees the list: if the caller sets this before the helper publishes, the helper
    // frees it; otherwise the list passes to the caller's TAddresses.
    bool Abandoned = false;
    int Rc = 0;
    addrinfo* Result = nullptr;
};

int Resolve(const std::string& host, int32_t port, int timeoutMs, const TSocketStop& stop, TAddresses& out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    // A numeric address is converted right here without a name lookup, so it needs no helper
    // thread.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.List) == 0) return 0;
    // The content of the pointer is not defined after a failed call, and TAddresses would free it.
    out.List = nullptr;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    auto lookup = std::make_shared<TLookup>();
    // Captures copies, because the detached thread can outlive the caller's strings.
    std::thread([lookup, host, service, hints] {
        addrinfo* r = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &r);
        // The lock is taken only after the lookup, so the waiting caller can still reach its
        // deadline and stop checks meanwhile.
        std::lock_guard lock(lookup->M);
        if (lookup->Abandoned) {
            if (r) ::freeaddrinfo(r);
        } else {
            lookup->Rc = rc;
            lookup->Result = r;
        }
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    const TDeadline deadline(timeoutMs);
    std::unique_lock lock(lookup->M);
    for (;;) {
        // Checked before the deadline, so a result that arrives in the last slice is still used.
        if (lookup->Finished) {
            out.List = lookup->Result;
            return lookup->Rc;
        }
        const int slice = deadline.Slice();
        if (slice < 0 || (stop && stop())) {
            lookup->Abandoned = true;
            // A stop gives the same code as a time-out; Connect tells them apart by asking Stop
            // before it looks at the code.
            return EAI_AGAIN;
        }
        // Releases M while waiting, which lets the helper publish. A spurious wake-up only runs
        // the checks again.
        lookup->Done.wait_for(lock, std::chrono::milliseconds(slice));
    }
}

void Tune(int fd)
{
    // Reads the flags first so that adding O_NONBLOCK keeps the others. TCP_NODELAY below sends
    // small writes at once instead of holding them back to be merged.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// Bytes needs room for 16. For another family neither V4 nor Bytes is written.
bool AddressBytes(const sockaddr_storage& Address, bool& V4, uint8_t* Bytes)
{
    if (Address.ss_family == AF_INET) {
        V4 = true;
        std::memcpy(Bytes, &reinterpret_cast<const sockaddr_in&>(Address).sin_addr, 4);
        return true;
    }
    if (Address.ss_family != AF_INET6) return false;
    const in6_addr& x = reinterpret_cast<const sockaddr_in6&>(Address).sin6_addr;
    V4 = IN6_IS_ADDR_V4MAPPED(&x);
    // A mapped address is ::ffff:a.b.c.d, so its IPv4 part is the last 4 of the 16 bytes, from
    // offset 12.
    std::memcpy(Bytes, V4 ? x.s6_addr + 12 : x.s6_addr, V4 ? 4 : 16);
    return true;
}

std::string AddressText(const sockaddr_storage& Address)
{
    bool v4 = true;
    uint8_t bytes[16] = {};
    char text[INET6_ADDRSTRLEN] = {};
    if (!AddressBytes(Address, v4, bytes) || !::inet_ntop(v4 ? AF_INET : AF_INET6, bytes, text, sizeof text))
        return "an unknown address";
    return text;
}

std::string TSocket::PeerAddress() const
{
    if (Fd < 0) return {};
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return AddressText(a);
}

TSocket::TSocket(intptr_t Descriptor) : Fd(int(Descriptor))
{
    if (Fd >= 0) Tune(Fd);
}

TSocket::~TSocket()
{
    Close();
}

TSocket::TSocket(TSocket&& o) noexcept : Fd(o.Fd), Failed(o.Failed), PeerDone(o.PeerDone), Error(std::move(o.Error))
{
    // Ownership has moved; without this the destructor of o would close the descriptor now in use
    // here.
    o.Fd = -1;
}

TSocket& TSocket::operator=(TSocket&& o) noexcept
{
    // Moving onto itself would close the descriptor and then keep its dead number.
    if (this != &o) {
        Close();
        Fd = o.Fd;
        Failed = o.Failed;
        PeerDone = o.PeerDone;
        Error = std::move(o.Error);
        o.Fd = -1;
    }
    return *this;
}

void TSocket::Fail(const std::string& What, int Errno)
{
    Failed = true;
    Error = What + ": " + ErrnoText(Errno);
}

void TSocket::Connect(const std::string& Host, int32_t Port, int TimeoutMs, const TSocketStop& Stop)
{
    Close();
    Failed = false;
    PeerDone = false;
    Error.clear();
    const std::string target = "Cannot connect to " + Host + ":" + std::to_string(Port) + ": ";
    const auto start = Clock::now();
    // The lookup and all addresses share one limit: with 1000 ms and 300 used, 700 remain. The
    // floor of 0 matters, since a negative value would mean no limit.
    auto left = [&] {
        if (TimeoutMs < 0) return -1;
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return int(std::max<int64_t>(0, TimeoutMs - used));
    };
    TAddresses addresses;
    const int rc = Resolve(Host, Port, TimeoutMs, Stop, addresses);
    if (Stop && Stop()) throw Exception(target + "cancelled");
    if (rc != 0) throw Exception(target + (rc == EAI_AGAIN ? std::string("host lookup timed out") : ::gai_strerror(rc)));
    // Holds the reason of the latest failed address, which the final exception reports.
    std::string why = "no address";
    for (addrinfo* a = addresses.List; a; a = a->ai_next) {
        // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, so the wait can be
        // sliced; SOCK_CLOEXEC keeps the descriptor from programs started by exec.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = ErrnoText(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                const int ev = PollSliced(fd, POLLOUT, left(), Stop);
                // An event only says the attempt has ended; SO_ERROR tells whether it succeeded
                // (0) or why it failed.
                if (ev > 0) {
                    socklen_t len = sizeof err;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                } else if (ev < 0) {
                    err = errno;
                } else {
                    ::close(fd);
                    // Time-out and stop end the whole call rather than moving to the next address,
                    // as the limit is shared.
                    if (Stop && Stop()) throw Exception(target + "cancelled");
                    throw Exception(target + "timed out");
                }
            }
        }
        if (err == 0) {
            Fd = fd;
            Tune(Fd);
            return;
        }
        why = ErrnoText(err);
        ::close(fd);
    }
    throw Exception(target + why);
}

bool TSocket::WaitReadable(int TimeoutMs, const TSocketStop& Stop)
{
    if (Fd < 0 || Failed) return false;
    if (PeerDone) return true;   // a read gives 0 at once
    const int ev = PollSliced(Fd, POLLIN, TimeoutMs, Stop);
    if (ev < 0) {
        Fail("poll", errno);
        return false;
    }
    // An error or hang-up counts as readable too; the Read that follows reports it.
    return ev != 0;
}

bool TSocket::PeerHungUp()
{
    if (Fd < 0 || Failed || PeerDone) return true;
    // Only POLLRDHUP has to be asked for; poll reports the other three flags tested below by
    // itself. The zero time-out makes this a look, not a wait.
    pollfd p{Fd, POLLRDHUP, 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int64_t TSocket::Read(char* Buffer, int64_t Max)
{
    // recv with length 0 would return 0, which would be taken for the peer's end.
    if (Fd < 0 || Failed || Max <= 0) return -1;
    for (;;) {
        const ssize_t n = ::recv(Fd, Buffer, size_t(Max), MSG_DONTWAIT);
        if (n > 0) return n;
        if (n == 0) {
            PeerDone = true;
            return 0;
        }
        if (errno == EINTR) continue;
        // An empty socket leaves Failed clear, which is how ReadWait tells "nothing yet" from an
        // error when both give -1.
        if (errno != EAGAIN && errno != EWOULDBLOCK) Fail("read", errno);
        return -1;
    }
}

int64_t TSocket::ReadWait(char* Buffer, int64_t Max, int TimeoutMs, const TSocketStop& Stop)
{
    const auto start = Clock::now();
    for (;;) {
        const int64_t n = Read(Buffer, Max);
        if (n >= 0 || Failed || Fd < 0) return n;
        int left = -1;
        if (TimeoutMs >= 0) {
            const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (used >= TimeoutMs) return -1;
            // Counted from the start of the call, so repeated wake-ups without data do not extend
            // the limit.
            left = int(TimeoutMs - used);
        }
        if (!WaitReadable(left, Stop)) return -1;
    }
}

bool TSocket::WriteAll(const void* Data, size_t Size, int TimeoutMs, const TSocketStop& Stop)
{
    return WriteAll({std::string_view(static_cast<const char*>(Data), Size)}, TimeoutMs, Stop);
}

bool TSocket::WriteAll(std::initializer_list<std::string_view> Pieces, int TimeoutMs, const TSocketStop& Stop)
{
    if (Fd < 0 || Failed) return false;
    iovec iov[8];
    size_t count = 0;
    for (std::string_view p : Pieces) {
        // Empty pieces do not count towards the 8, and the loop below would never get past one at
        // the end. With nothing but empty pieces the call succeeds without sending.
        if (p.empty()) continue;
        if (count == std::size(iov)) {
            Fail("write", EINVAL);
            return false;
        }
        iov[count++] = {const_cast<char*>(p.data()), p.size()};
    }
    size_t first = 0;
    const auto start = Clock::now();
    while (first < count) {
        msghdr m{};
        m.msg_iov = iov + first;
        m.msg_iovlen = count - first;
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process.
        ssize_t n = ::sendmsg(Fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // Steps past what was taken. For pieces of 10 and 20 bytes with 15 sent, the first is
            // done and the second resumes 5 bytes in, with 15 left.
            while (n > 0) {
                const size_t k = std::min(size_t(n), iov[first].iov_len);
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + k;
                iov[first].iov_len -= k;
                n -= ssize_t(k);
                if (iov[first].iov_len == 0) ++first;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail("write", errno);
            return false;
        }
        int left = -1;
        if (TimeoutMs >= 0) {
            const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (used >= TimeoutMs) return false;
            left = int(TimeoutMs - used);
        }
        const int ev = PollSliced(Fd, POLLOUT, left, Stop);
        if (ev < 0) {
            Fail("poll", errno);
            return false;
        }
        if (ev == 0) return false;   // out of time or told to stop
        if (ev & (POLLERR | POLLNVAL)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &err, &len);
            // SO_ERROR may hold nothing, so EPIPE stands in to give the error a text.
            Fail("write", err ? err : EPIPE);
            return false;
        }
    }
    return true;
}

void TSocket::ShutdownWrite()
{
    if (Fd >= 0) ::shutdown(Fd, SHUT_WR);
}

void TSocket::Close()
{
    if (Fd >= 0) ::close(Fd);
    // Makes a second Close harmless; the number may by then belong to another descriptor. Failed,
    // PeerDone and Error stay readable.
    Fd = -1;
}

} // namespace kv
