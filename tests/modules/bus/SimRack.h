#pragma once
// A simulated module rack on a pseudo-terminal: a thread that reads what the
// bus master writes, splits it into plain-text commands (up to CR) and framed
// analyser commands (STX .. ETX + check byte), and answers through handlers
// that the tests install. Replies may come in pieces with pauses between
// them, carry noise, or never come.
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
    std::thread thread_;
};

} // namespace kvtest
