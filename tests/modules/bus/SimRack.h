#pragma once
// A simulated module rack on a pseudo-terminal: a thread that reads what the
// bus master writes, splits it into plain-text commands (up to CR) and framed
// analyser commands (STX .. ETX + check byte), and answers through handlers
// that the tests install. Replies may come in pieces with pauses between
// them, carry noise, or never come.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

struct Chunk {
    int delayMs = 0;      // pause before these bytes
    std::string bytes;
    // Sent delayMs after the command without holding up the rack: a module
    // that answers late while the others go on answering their commands.
    bool detached = false;
};
using Reply = std::vector<Chunk>;

inline Reply Say(const std::string& text) { return {{0, text}}; }
inline Reply Silent() { return {}; }

class SimRack {
public:
    // Handler of a plain-text command (without its CR) or of an analyser
    // frame (its body between STX and ETX).
    using Handler = std::function<Reply(const std::string& command)>;

    SimRack();
    ~SimRack();

    const std::string& Path() const { return path_; }

    void OnText(Handler h);
    void OnFrame(Handler h);
    // Fixed replies by exact command, looked up before the handler; a CR is
    // added when the reply lacks one, and an empty reply is silence.
    void Table(const std::string& command, const std::string& reply);

    // Commands received, in order (text commands without CR, frames as their
    // body; a frame with a wrong check byte as "BADFRAME:" + body).
    std::vector<std::string> Log() const;
    size_t LogCount(const std::string& command) const;
    void ClearLog();
    // Waits until n commands have been received (at most ms).
    bool WaitLog(size_t n, int ms) const;

    // Bytes sent to the bus master without a command.
    void Send(const std::string& bytes);

    // For the bus master's StandInBehind: the rack shares the machine with
    // the bus master, so under load it may not yet have taken what was
    // written, may still be answering (not in one of its planned pauses),
    // or its reply may still be on its way; a late reply (detached chunk) is
    // still to come when the bus master waits for it. A detached chunk goes
    // out only once the bus master has given up the command it answers, so
    // it is late whatever the load.
    bool Behind(uint64_t busBytesWritten, uint64_t busReceived, bool lateWait);

    // The framed reply STX body ETX + XOR check byte.
    static std::string Frame(const std::string& body);

private:
    void Run();
    void Dispatch(const std::string& command, bool frame);
    void Write(const std::string& bytes);

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable logChanged_;
    Handler text_;
    Handler frame_;
    std::map<std::string, std::string> table_;
    std::vector<std::string> log_;
    struct Detached {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        uint64_t command;   // the taken command it answers
    };
    std::vector<Detached> detached_;
    uint64_t received_ = 0;    // bytes read from the bus master
    uint64_t taken_ = 0;       // of them, those parsed (and answered, unless dispatching_)
    uint64_t commands_ = 0;    // commands taken
    bool dispatching_ = false;
    std::chrono::steady_clock::time_point pauseUntil_{};   // a planned pause runs until then
    uint64_t answeredBytes_ = 0;   // written for the last command taken
    uint64_t gaveUp_ = 0;      // the bus master gave up the commands up to this one
    std::chrono::steady_clock::time_point gaveUpAt_{};
    std::thread thread_;
};

// The rack's line opened as a plain raw terminal, for the baselines that
// talk to the rack without the bus master.
inline int OpenRawLine(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// ---- implementation (header-only, so every test executable can use it) ----


inline SimRack::SimRack()
{
    termios t{};
    ::cfmakeraw(&t);
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, &t, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

inline SimRack::~SimRack()
{
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
}

inline void SimRack::OnText(Handler h)
{
    std::lock_guard lock(mutex_);
    text_ = std::move(h);
}

inline void SimRack::OnFrame(Handler h)
{
    std::lock_guard lock(mutex_);
    frame_ = std::move(h);
}

inline void SimRack::Table(const std::string& command, const std::string& reply)
{
    std::lock_guard lock(mutex_);
    table_[command] = reply;
}

inline std::vector<std::string> SimRack::Log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

inline size_t SimRack::LogCount(const std::string& command) const
{
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), command));
}

inline void SimRack::ClearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

inline bool SimRack::WaitLog(size_t n, int ms) const
{
    std::unique_lock lock(mutex_);
    return logChanged_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return log_.size() >= n; });
}

inline void SimRack::Send(const std::string& bytes)
{
    Write(bytes);
    std::lock_guard lock(mutex_);
    answeredBytes_ += bytes.size();
}

inline bool SimRack::Behind(uint64_t busBytesWritten, uint64_t busReceived, bool lateWait)
{
    using namespace std::chrono;
    std::lock_guard lock(mutex_);
    const auto now = steady_clock::now();
    if (taken_ < busBytesWritten)
        return true;
    if (dispatching_ && now >= pauseUntil_)
        return true;
    if (lateWait && !detached_.empty())
        return true;
    if (busReceived < answeredBytes_)
        return true;   // written, not yet through the terminal
    if (gaveUp_ < commands_) {
        gaveUp_ = commands_;
        gaveUpAt_ = now;
    }
    return false;
}

inline std::string SimRack::Frame(const std::string& body)
{
    std::string f = "\x02" + body + "\x03";
    unsigned char x = 0;
    for (char c : f)
        x ^= static_cast<unsigned char>(c);
    return f + static_cast<char>(x);
}

inline void SimRack::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 20);
            if (stop_)
                return;
        }
    }
}

inline void SimRack::Dispatch(const std::string& command, bool frame)
{
    Reply reply;
    Handler handler;
    bool fixed = false;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(command);
        logChanged_.notify_all();
        ++commands_;
        answeredBytes_ = 0;
        if (!frame) {
            auto it = table_.find(command);
            if (it != table_.end()) {
                if (!it->second.empty())
                    reply = Say(it->second.back() == '\r' ? it->second : it->second + "\r");
                fixed = true;
            } else {
                handler = text_;
            }
        } else if (command.rfind("BADFRAME:", 0) != 0) {
            handler = frame_;
        }
    }
    // Handlers run without the lock, so they may use the rack themselves.
    if (!fixed && handler)
        reply = handler(command);
    for (const Chunk& c : reply) {
        const auto now = std::chrono::steady_clock::now();
        if (c.detached) {
            std::lock_guard lock(mutex_);
            detached_.push_back({now + std::chrono::milliseconds(c.delayMs), c.bytes, commands_});
            continue;
        }
        if (c.delayMs > 0) {
            {
                std::lock_guard lock(mutex_);
                pauseUntil_ = now + std::chrono::milliseconds(c.delayMs);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        }
        Write(c.bytes);
        std::lock_guard lock(mutex_);
        answeredBytes_ += c.bytes.size();
    }
}

inline void SimRack::Run()
{
    std::string in;
    while (!stop_) {
        std::vector<std::string> due;
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = detached_.begin(); it != detached_.end();) {
                // Never before the bus master has given up its command.
                if (it->due <= now && gaveUp_ >= it->command && now - gaveUpAt_ >= std::chrono::milliseconds(10)) {
                    due.push_back(it->bytes);
                    it = detached_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const std::string& bytes : due)
            Write(bytes);
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 2) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        in.append(buf, static_cast<size_t>(n));
        {
            std::lock_guard lock(mutex_);
            received_ += static_cast<uint64_t>(n);
            taken_ = received_;
            dispatching_ = true;
            pauseUntil_ = {};
        }
        for (;;) {
            if (!in.empty() && in[0] == '\x02') {
                size_t etx = in.find('\x03', 1);
                if (etx == std::string::npos || etx + 1 >= in.size())
                    break;
                std::string body = in.substr(1, etx - 1);
                unsigned char x = 0;
                for (size_t i = 0; i <= etx; ++i)
                    x ^= static_cast<unsigned char>(in[i]);
                const bool good = static_cast<unsigned char>(in[etx + 1]) == x;
                in.erase(0, etx + 2);
                Dispatch(good ? body : "BADFRAME:" + body, true);
                continue;
            }
            size_t cr = in.find('\r');
            size_t stx = in.find('\x02');
            if (stx != std::string::npos && (cr == std::string::npos || stx < cr)) {
                in.erase(0, stx);   // stray bytes before a frame
                continue;
            }
            if (cr == std::string::npos)
                break;
            std::string command = in.substr(0, cr);
            in.erase(0, cr + 1);
            Dispatch(command, false);
        }
        std::lock_guard lock(mutex_);
        dispatching_ = false;
    }
}

} // namespace kvtest
