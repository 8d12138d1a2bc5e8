#include "app/remote/TcpIpUnit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <typeinfo>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv::remote {

bool TProtocol::Synchronize(std::function<void()> Method)
{
    // The connections' commands reach the main thread in the order they
    // came: a command that processes pending events while it runs (a mode
    // switch) must not let later ones pass it again and again.
    if (Thread) return Thread->WaitOnMain(std::move(Method));
    SynchronizeInTurn(Method);
    return true;
}

namespace {

// The peer's bytes in a message: long ones cut.
std::string Cut(const std::string& s, size_t max = 200)
{
    return CutText(s, max);
}

std::string FormatSeconds(int32_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

bool PowerOfTen(int64_t n)
{
    while (n >= 10 && n % 10 == 0) n /= 10;
    return n == 1;
}

} // namespace

void TErrorGate::log(const std::string& t)
{
    if (Log)
        Log(t);
    else
        std::fprintf(stderr, "%s\n", t.c_str());
}

void TErrorGate::Report(const std::string& Key, const std::string& Text, bool Shown)
{
    const std::string key = seen_.count(Key) || seen_.size() < MaxKeys ? Key : std::string("(other errors)");
    TSeen& s = seen_[key];
    if (++s.Count == 1) {
        s.Text = Text;
        log(Text);
        // One box at a time: what comes while it is open (its own event
        // loop runs) is counted, not shown.
        if (!Shown || showing_ || !Show) return;
        showing_ = true;
        try {
            Show(Text);
        } catch (...) {
            showing_ = false;
            throw;
        }
        showing_ = false;
        return;
    }
    if (PowerOfTen(s.Count)) {
        s.Logged = s.Count;
        log(s.Text + " (" + std::to_string(s.Count) + " times so far)");
    }
}

void TErrorGate::Flush()
{
    for (auto& [key, s] : seen_)
        if (s.Count > s.Logged) {
            s.Logged = s.Count;
            log(s.Text + " (" + std::to_string(s.Count) + " times in all)");
        }
}

void TTcpIpServer::ReportError(const std::string& Key, const std::string& Text)
{
    Gate->Report(Key, Text);
}

void TTcpIpServer::NoteConnect(const std::string& Address)
{
    const std::string text = "Remote control: client " + Address + " connected";
    QueueOnMainThread([gate = Connects, text] { gate->Report(text, text, false); });
}

void TTcpIpServer::NoteReplyNotTaken(const std::string& Address, int32_t TimeoutMs)
{
    const std::string text = "Remote control: client " + Address + " did not take its reply within " +
                             FormatSeconds(TimeoutMs) + "; the connection is closed";
    QueueOnMainThread([gate = Gate, text] { gate->Report(text, text, false); });
}

TTcpIpServer::TTcpIpServer()
    : Listener([this](intptr_t d) -> std::unique_ptr<TThread> {
          std::unique_ptr<TProtocol> protocol;
          GetProtocol(protocol);
          if (!protocol) return nullptr;
          std::unique_ptr<TBaseDataParser> parser;
          GetParser(parser);
          return TThread::Create<TServerThread>(*this, d, std::move(protocol), std::move(parser));
      })
{
    // Reported on the main thread, without holding the listening thread.
    Listener.OnRefused = [this](int32_t limit) {
        const std::string text = "Remote control: " + std::to_string(limit) +
                                 " connections are open; further connections are refused";
        QueueOnMainThread([gate = Gate, text] { gate->Report(text, text); });
    };
    // A line per refused host (its repeats counted), and no box: a host
    // that keeps trying must not keep the screen busy.
    Listener.OnPeerRefused = [this](const std::string& address) {
        const std::string text = "Remote control: connection from " + address +
                                 " refused (not in [General] RemoteAllowedHosts)";
        QueueOnMainThread([gate = Gate, text] { gate->Report(text, text, false); });
    };
}

TTcpIpServer::~TTcpIpServer()
{
    Listener.Stop();
    Gate->Flush();
    Connects->Flush();
    // A report still queued finds nothing of its owner's.
    Gate->Show = nullptr;
    Gate->Log = nullptr;
    Connects->Log = nullptr;
}

void TTcpIpServer::SetActive(bool Active)
{
    if (Active == Listener.Active()) return;
    if (Active) {
        Gate->Show = ShowError;
        Gate->Log = LogError;
        Connects->Log = LogConnect;
        Listener.MaxConnections = MaxConnections;
        Listener.AllowedHosts = TAllowedHosts(AllowedHosts);
        for (const std::string& bad : Listener.AllowedHosts.Invalid) {
            const std::string text = "Remote control: \"" + CutText(bad, 100) +
                                     "\" in [General] RemoteAllowedHosts is no address or network; it is left out";
            Gate->Report(text, text);
        }
        Listener.Start(Port_);
    } else {
        Listener.Stop();
        Gate->Flush();
        Connects->Flush();
        Gate->Show = nullptr;
        Gate->Log = nullptr;
        Connects->Log = nullptr;
    }
}

void TTcpIpServer::GetProtocol(std::unique_ptr<TProtocol>& Protocol)
{
    if (OnGetProtocol) OnGetProtocol(this, Protocol);
}

void TTcpIpServer::GetParser(std::unique_ptr<TBaseDataParser>& Parser)
{
    if (OnGetParser) OnGetParser(this, Parser);
    if (!Parser) Parser = std::make_unique<TDataParser>();
}

TServerThread::TServerThread(TTcpIpServer& server, intptr_t descriptor, std::unique_ptr<TProtocol> protocol,
                             std::unique_ptr<TBaseDataParser> parser)
    : Protocol(std::move(protocol)), Parser(std::move(parser)), Server(server), Sock(descriptor),
      IdleTimeoutMs(server.IdleTimeoutMs)
{
}

int TServerThread::idleLeftMs() const
{
    if (IdleTimeoutMs <= 0) return -1;
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastFrame_);
    return int(std::max<int64_t>(int64_t(IdleTimeoutMs) - idle.count(), 0));
}

bool TServerThread::peerGone()
{
    // A peer that has only finished sending may still wait for replies (a
    // half-close): it keeps what is left of its idle time. One that stays
    // connected is waiting for its reply and keeps its place.
    return Terminated() || (Sock.PeerHungUp() && idleLeftMs() <= 0);
}

bool TServerThread::WaitOnMain(std::function<void()> f)
{
    if (abandoned_) return false;
    if (SynchronizeInTurnUnless(std::move(f), [this] { return peerGone(); })) return true;
    abandoned_ = true;
    return false;
}

void TServerThread::Execute()
{
    if (!Sock.Valid()) return;
    const auto stop = [this] { return Terminated(); };
    Protocol->Thread = this;
    Protocol->PeerAddress = Sock.PeerAddress();
    Server.NoteConnect(Protocol->PeerAddress);
    lastFrame_ = std::chrono::steady_clock::now();
    Protocol->ClientConnected();
    Parser->Clear();
    Parser->MaxSize = Protocol->MaxBlockSize();
    // Kept across frames, so that large replies reuse their buffers.
    std::string cmd, in, replyCode, replyData;
    // The program's own codec: a reply goes out in pieces, without a copy.
    const bool plainCodec = typeid(*Parser) == typeid(TDataParser);
    // A reply the peer does not take while its idle time runs (the same
    // clock as for reading) closes the connection: a client that never
    // reads gives its place to others.
    const auto send = [&](bool written) {
        if (written || Terminated()) return written;
        if (!Sock.Broken()) Server.NoteReplyNotTaken(Protocol->PeerAddress, IdleTimeoutMs);
        return false;
    };
    while (!Terminated() && Sock.Connected() && !abandoned_) {
        std::string code, data;
        if (Protocol->GetServerMessage(code, data) && !send(Sock.WriteAll(Parser->MakePacket(code, data), idleLeftMs(), stop)))
            break;
        int64_t got = 0;
        do {
            // One read of at most 1000 bytes, and only after the replies to
            // what came before are written: a client that does not read is
            // held by TCP flow control, and the buffer stays within MaxSize.
            char block[1000];
            // A failing read counts as 0 bytes, and so does a peer that
            // stayed idle too long.
            const int wait = idleLeftMs();
            got = wait == 0 ? 0 : std::max<int64_t>(Sock.ReadWait(block, sizeof block, wait, stop), 0);
            if (got > 0) Parser->AddData(std::string(block, size_t(got)));
            // Every complete frame in the buffer is answered, not only the
            // first: a client that sends two commands at once gets both
            // replies without having to send more. A reply still goes out
            // when the client has finished sending (a half-close).
            while (!Terminated() && got > 0 && Parser->GetPacket(cmd, in)) {
                lastFrame_ = std::chrono::steady_clock::now();
                replyCode.clear();
                replyData.clear();
                try {
                    Protocol->ExecuteCommand(cmd, in, replyCode, replyData);
                } catch (const std::exception& e) {
                    const std::string text = std::string(e.what()) + "  " + cmd + " " + Cut(in) + "  " + replyCode +
                                             " " + Cut(replyData);
                    // Its box waits for the user; a peer that goes meanwhile
                    // is not held by it.
                    WaitOnMain([gate = Server.ErrorGate(), key = Cut(e.what(), 1000) + "  " + cmd, text] {
                        gate->Report(key, text);
                    });
                }
                // The peer has gone while its command waited: nothing more
                // is sent or read.
                if (abandoned_) {
                    got = 0;
                    break;
                }
                lastFrame_ = std::chrono::steady_clock::now();
                // Codes are four bytes; a shorter one carries zero bytes.
                replyCode.resize(4, '\0');
                if (replyCode != std::string(4, '\0')) {
                    const bool written =
                        plainCodec ? Sock.WriteAll({TDataParser::FrameHead(replyCode, int32_t(replyData.size())),
                                                    replyData, std::string_view("\x03", 1)},
                                                   idleLeftMs(), stop)
                                   : Sock.WriteAll(Parser->MakePacket(replyCode, replyData), idleLeftMs(), stop);
                    if (!send(written)) got = 0;
                }
            }
        } while (!Terminated() && got > 0);
        if (got == 0) Sock.Close();
    }
    Sock.Close();
    Protocol->ClientDisconnected();
    Protocol->ThreadTerminating();
    Protocol->Thread = nullptr;
}

} // namespace kv::remote
