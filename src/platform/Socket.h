#pragma once
// A blocking TCP socket for worker threads, over the system's sockets.
//
// Every wait (connect, read, write) is cut into short slices that ask a stop
// function, so a thread told to end leaves any wait within a slice. Nothing
// is read unless the caller asks: a peer that sends without reading its
// replies is held by TCP flow control instead of filling our memory. A peer
// that has finished sending (a half-close) can still receive: the socket
// reports that it finished and keeps writing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

struct sockaddr_storage;

namespace kv {

// The bytes of an address: 4 for IPv4 (also when mapped into IPv6, V4 then
// true), else 16. False for another family.
bool AddressBytes(const sockaddr_storage& Address, bool& V4, uint8_t* Bytes);
// An address as text ("192.168.1.7", "::1"; a mapped IPv4 address as the
// IPv4 one).
std::string AddressText(const sockaddr_storage& Address);

// Blocking waits are cut into slices this long.
constexpr int kSocketSliceMs = 50;

// Asked between the slices of a wait: true ends the wait.
using TSocketStop = std::function<bool()>;

class TSocket {
public:
    TSocket() = default;
    // Takes over an accepted descriptor (negative: none).
    explicit TSocket(intptr_t Descriptor);
    ~TSocket();
    TSocket(TSocket&& Other) noexcept;
    TSocket& operator=(TSocket&& Other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Looks the host up and connects within TimeoutMs (negative: no limit).
    // Raises Exception "Cannot connect to HOST:PORT: reason" (also when Stop
    // ends the wait: "cancelled").
    void Connect(const std::string& Host, int32_t Port, int TimeoutMs, const TSocketStop& Stop = {});

    // A descriptor is open.
    bool Valid() const { return Fd >= 0; }
    // Open, no error seen, and the peer has not finished sending.
    bool Connected() const { return Fd >= 0 && !Failed && !PeerDone; }
    // The peer has finished sending (a read gave 0 bytes); it may still
    // take what we write.
    bool PeerFinished() const { return PeerDone; }
    // The peer has finished sending or the connection is broken, as the
    // system sees it now; nothing is read, so bytes still unread stay.
    bool PeerHungUp();
    // A call failed on an error of the connection (not a time-out or stop).
    bool Broken() const { return Failed; }

    // Waits until a read would not block (data, or the peer's end) within
    // TimeoutMs (negative: no limit). False on time-out, stop or error.
    bool WaitReadable(int TimeoutMs, const TSocketStop& Stop = {});
    // One read of at most Max bytes, without waiting: the count read; 0 when
    // the peer has finished sending; -1 when nothing is there or on error.
    int64_t Read(char* Buffer, int64_t Max);
    // Read, waiting first (as WaitReadable) only when nothing is there yet:
    // the count read; 0 when the peer has finished sending; -1 on time-out,
    // stop or error.
    int64_t ReadWait(char* Buffer, int64_t Max, int TimeoutMs, const TSocketStop& Stop = {});
    // Writes every byte within TimeoutMs (negative: no limit). False on
    // error, time-out or stop (what was written stays written).
    bool WriteAll(const void* Data, size_t Size, int TimeoutMs, const TSocketStop& Stop = {});
    bool WriteAll(const std::string& Bytes, int TimeoutMs, const TSocketStop& Stop = {})
    {
        return WriteAll(Bytes.data(), Bytes.size(), TimeoutMs, Stop);
    }
    // The pieces (at most 8) one after another, in gathered writes.
    bool WriteAll(std::initializer_list<std::string_view> Pieces, int TimeoutMs, const TSocketStop& Stop = {});
    // Tells the peer we send nothing more; reading goes on.
    void ShutdownWrite();
    void Close();

    intptr_t Descriptor() const { return Fd; }
    // The connected peer's address as text ("" when none).
    std::string PeerAddress() const;
    // Why the last call failed.
    const std::string& ErrorText() const { return Error; }

private:
    void Fail(const std::string& What, int Errno);
    int Fd = -1;
    bool Failed = false;
    bool PeerDone = false;
    std::string Error;
};

} // namespace kv
