#include "DaqObjects/LiveDataUnit.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Streams.h"
#include "platform/Codec.h"
#include "platform/TcpServer.h"

namespace kv {

namespace {

constexpr int kClientWaitMs = 10000;
// Requests are a command and a flag byte: anything near this is not ours.
constexpr int32_t kMaxRequestData = 1024 * 1024;

void PutInt32(std::string& s, int32_t v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
}

int32_t GetInt32(const std::string& s, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// A length-prefixed short string in a 256-byte field.
void PutShortString(std::string& s, const std::string& utf8)
{
    std::string t = Utf8ToCp1252(utf8);
    if (t.size() > 255) t.resize(255);
    std::string field(256, '\0');
    field[0] = char(uint8_t(t.size()));
    std::memcpy(field.data() + 1, t.data(), t.size());
    s += field;
}

std::string GetShortString(const std::string& s, size_t at)
{
    const size_t n = uint8_t(s[at]);
    return Cp1252ToUtf8(s.substr(at + 1, n));
}

} // namespace

// ---- frames -----------------------------------------------------------------

std::string EncodePacket(const std::string& Command, const std::string& Data)
{
    std::string f;
    f.reserve(Data.size() + 8);
    f += '\x02';
    std::string c = Command;
    c.resize(2, ' ');
    f += c;
    PutInt32(f, int32_t(Data.size()));
    f += Data;
    f += '\x03';
    return f;
}

bool TDataParser::AddData(const std::string& Bytes)
{
    Buffer += Bytes;
    const size_t start = Buffer.find('\x02');
    if (start == std::string::npos) {
        Buffer.clear();
        return false;
    }
    if (start > 0) Buffer.erase(0, start);
    if (Buffer.size() < 8) return false;
    const int32_t n = GetInt32(Buffer, 3);
    if (n < 0 || n > MaxData) {
        // A length no frame of ours has: drop this start byte and look for
        // the next frame in what is left.
        Buffer.erase(0, 1);
        return AddData(std::string());
    }
    const size_t total = size_t(n) + 8;
    if (Buffer.size() < total) return false;
    Buffer.resize(total);
    return Buffer[total - 1] == '\x03';
}

std::string TDataParser::GetCommand(const std::string& Frame)
{
    return Frame.size() >= 3 ? Frame.substr(1, 2) : std::string();
}

std::string TDataParser::GetData(const std::string& Frame)
{
    if (Frame.size() < 8) return {};
    const int32_t n = GetInt32(Frame, 3);
    if (n < 0 || size_t(n) + 8 > Frame.size()) return {};
    return Frame.substr(7, size_t(n));
}

std::string EncodeReplyTS(const std::string& Version, const std::string& CardName, bool Running,
                          int32_t ChannelCount)
{
    std::string r;
    PutInt32(r, 15);
    PutShortString(r, Version);
    PutShortString(r, CardName);
    r += Running ? '1' : '0';
    PutInt32(r, ChannelCount);
    return r;
}

void DecodeReplyTS(const std::string& Data, std::string& Version, std::string& CardName,
                   int32_t& ChannelCount, bool& Running)
{
    if (Data.size() < 4) return;
    const int32_t flags = GetInt32(Data, 0);
    // A field is taken only when it is wholly there.
    if ((flags & 1) && Data.size() >= 260) Version = GetShortString(Data, 4);
    if ((flags & 2) && Data.size() >= 516) CardName = GetShortString(Data, 260);
    if ((flags & 4) && Data.size() >= 517) Running = Data[516] == '1';
    if ((flags & 8) && Data.size() >= 521) ChannelCount = GetInt32(Data, 517);
}

// ---- blocking client ----------------------------------------------------------

TBlockingClient::TBlockingClient() = default;
TBlockingClient::~TBlockingClient() = default;

bool TBlockingClient::StopAsked() const
{
    return CloseRequested.load() || (Stop && Stop());
}

bool TBlockingClient::Cancelled()
{
    if (!CloseRequested.exchange(false)) return false;
    Close();
    return true;
}

void TBlockingClient::Open(int TimeoutMs)
{
    // A close asked for before the owner got here counts (a cancel that
    // came before the connection began).
    if (CloseRequested.exchange(false)) throw EDaqError("Cannot connect to " + Host + ": cancelled");
    try {
        Socket.Connect(Host, Port, TimeoutMs, [this] { return StopAsked(); });
    } catch (const Exception& e) {
        CloseRequested = false;
        throw EDaqError(e.Message);
    }
}

void TBlockingClient::Close()
{
    Socket.Close();
}

bool TBlockingClient::Connected() const
{
    return Socket.Connected();
}

void TBlockingClient::Write(const std::string& Bytes, int TimeoutMs)
{
    if (Cancelled() || !Socket.WriteAll(Bytes, TimeoutMs, [this] { return StopAsked(); })) {
        Cancelled();
        throw EDaqError("Write to " + Host + " failed");
    }
}

bool TBlockingClient::WaitForData(int TimeoutMs)
{
    if (Cancelled() || !Socket.Valid()) return false;
    // On the main thread the wait keeps serving Synchronize: a server of this
    // program builds its replies there, and may be the one asked.
    const bool main = IsMainThread();
    const bool got = Socket.WaitReadable(TimeoutMs, [this, main] {
        if (main) CheckSynchronize();
        return StopAsked();
    });
    if (Cancelled()) return false;
    return got;
}

void TBlockingClient::HandTo(QThread*)
{
    // A descriptor serves any thread: nothing moves.
}

std::string TBlockingClient::Read(int64_t Max)
{
    std::string b(size_t(std::max<int64_t>(Max, 0)), '\0');
    const int64_t n = Socket.Read(b.data(), int64_t(b.size()));
    b.resize(size_t(std::max<int64_t>(n, 0)));
    return b;
}

bool ReadFrame(TBlockingClient& c, TDataParser& p, int64_t BlockSize, int TimeoutMs)
{
    p.Clear();
    for (;;) {
        if (!c.WaitForData(TimeoutMs)) return false;
        const std::string b = c.Read(BlockSize);
        if (b.empty()) return false;
        if (p.AddData(b)) return true;
    }
}

// ---- server -------------------------------------------------------------------

TDispatchDataThread::TDispatchDataThread(TLiveData& owner, intptr_t descriptor)
    : Owner(owner), Sock(descriptor), Parser(kMaxRequestData)
{
}

void TDispatchDataThread::Execute()
{
    if (!Sock.Valid()) return;
    Owner.Active.fetch_add(1);
    struct Leave {
        std::atomic<int32_t>& n;
        ~Leave() { n.fetch_sub(1); }
    } leave{Owner.Active};
    const auto stop = [this] { return Terminated(); };
    try {
        while (!Terminated() && Sock.Connected()) {
            if (Owner.Active.load() > Owner.MaxConnections) {
                Sock.WriteAll(EncodePacket("DC", "Too many connections."), Owner.ServerWaitMs, stop);
                break;
            }
            if (!Sock.WaitReadable(Owner.ServerWaitMs, stop)) break;
            Parser.Clear();
            // Only what the request needs is read: while a reply is being
            // written nothing is read, so a client that does not read its
            // replies is held by TCP flow control.
            bool complete = false;
            while (!complete && !Terminated()) {
                char block[1000];
                const int64_t n = Sock.ReadWait(block, sizeof block, Owner.ServerWaitMs, stop);
                if (n <= 0) break;   // the peer sends nothing more, or no data in time
                complete = Parser.AddData(block, n);
            }
            if (!complete) break;
            // Answered even when the peer has finished sending (a half-close);
            // the connection is closed after the reply.
            // A reply the client does not take within the wait closes the connection.
            if (!Sock.WriteAll(Dispatch(Parser.Frame()), Owner.ServerWaitMs, stop)) break;
        }
    } catch (...) {
        // Silent: an error closes this client's connection without a report.
    }
    Sock.Close();
}

const std::string& TDispatchDataThread::Dispatch(const std::string& Frame)
{
    const std::string c = TDataParser::GetCommand(Frame);
    const std::string d = TDataParser::GetData(Frame);
    TLiveDataHost* host = Owner.Host;
    if (c == "TS") {
        std::string version, card = "Unknown";
        bool running = false;
        int32_t channels = -1;
        Synchronize([&] {
            if (!host) return;
            version = host->VersionText();
            running = host->TickRunning();
            if (TCommonDaq* daq = host->Driver()) {
                daq->GetCardName(card);
                channels = daq->ChannelCount;
            }
        });
        return reply_ = EncodePacket(c, EncodeReplyTS(version, card, running, channels));
    }
    if (c == "RS") {
        bool storing = false;
        Synchronize([&] {
            if (TGData* s = host ? host->DataSet() : nullptr) storing = s->Storing != 0;
        });
        return reply_ = EncodePacket(c, storing ? "1" : "0");
    }
    if (c == "SE") return reply_ = EncodePacket(c, std::string(10240, '\0'));
    if (c == "SS") {
        TMemoryStream64 m;
        {
            const TReadGuard binding(Owner.BindingSync);
            const TReadGuard setup(Owner.SetupSync);
            if (TGData* s = host ? host->DataSet() : nullptr) s->WriteOwnSetup(m);
        }
        return reply_ = EncodePacket(c, std::string(reinterpret_cast<const char*>(m.Memory()), size_t(m.GetSize())));
    }
    if (c == "RD") {
        {
            const TReadGuard binding(Owner.BindingSync);
            TCommonDaq* daq = host ? host->Driver() : nullptr;
            const TReadGuard samples(daq ? &daq->RWSync : nullptr);
        }
        ReadPosition = 0;
        return reply_ = EncodePacket(c, std::string(6, '\0'));
    }
    if (c == "SD") return ReplySD();
    if (c == "AQ") {
        AQRequest = d == "1";
        if (!Owner.AllowFullControl) return reply_ = EncodePacket(c, "0");
        const bool start = AQRequest;
        Synchronize([&] {
            if (host) host->FullControl(start);
        });
        return reply_ = EncodePacket(c, "1");
    }
    return reply_ = EncodePacket("UC", {});
}

const std::string& TDispatchDataThread::ReplySD()
{
    // The whole frame is built in place, in a buffer the client thread keeps
    // (the samples can be megabytes), and sent after the guards are left.
    std::string& out = samples_;
    const auto frame = [&out](int32_t u, int32_t k, size_t dataBytes) {
        // Start byte, command, length, U and K; the samples follow, then the
        // end byte.
        out.resize(7 + 8 + dataBytes + 1);
        const int32_t n = int32_t(8 + dataBytes);
        std::memcpy(out.data(), "\x02SD", 3);
        std::memcpy(out.data() + 3, &n, 4);
        std::memcpy(out.data() + 7, &u, 4);
        std::memcpy(out.data() + 11, &k, 4);
        out.back() = '\x03';
    };
    TLiveDataHost* host = Owner.Host;
    const TReadGuard binding(Owner.BindingSync);
    TCommonDaq* daq = host ? host->Driver() : nullptr;
    const TReadGuard samples(daq ? &daq->RWSync : nullptr);
    TGData* s = host ? host->DataSet() : nullptr;
    const int32_t u = s ? s->UsedChannels.Count() : 0;
    const int32_t b = s ? s->BlockSize : 0;
    // One ring length for the data set's channels (their rings are alike);
    // a channel whose ring differs sends zeros, as it cannot follow the
    // shared position.
    const int32_t r = u > 0 ? s->UsedChannels[0]->RingLength : 0;
    if (u <= 0 || b <= 0 || r <= 0) {
        frame(u, 0, 0);
        return out;
    }
    // The driver writes the channels one after the other: only what every
    // used channel has written counts. Per channel the write position is
    // read before the valid count, so a count below the ring's length means
    // that the position has not wrapped yet.
    struct TState {
        int32_t w, valid;
    };
    std::vector<TState> state;
    state.reserve(size_t(u));
    for (TChannelData* ch : s->UsedChannels) {
        if (ch->RingLength != r) continue;
        const int32_t w = std::clamp(ch->DBPos.load(std::memory_order_acquire), 0, r - 1);
        state.push_back({w, ch->ValidCount.load(std::memory_order_acquire)});
    }
    int32_t p = ReadPosition;
    // Outside the ring, or ahead of a ring that was cleared and is filling
    // again: start over.
    bool restart = p < 0 || p >= r;
    for (const TState& c : state) restart = restart || (c.valid < r && p > c.w);
    if (restart) p = 0;
    int64_t a = int64_t(r);
    for (const TState& c : state) {
        const int64_t mine = c.valid < r ? int64_t(c.w) - p : (int64_t(c.w) - p + r) % r;
        a = std::min(a, std::max<int64_t>(mine, 0));
    }
    if (state.empty()) a = 0;
    const int32_t k = int32_t(a / b);
    if (k <= 0) {
        frame(u, 0, 0);
        return out;
    }
    const size_t run = size_t(b) * 2;
    frame(u, k, size_t(k) * size_t(u) * run);
    char* at = out.data() + 15;
    for (int32_t blk = 0; blk < k; ++blk)
        for (TChannelData* ch : s->UsedChannels) {
            const int32_t from = int32_t((int64_t(p) + int64_t(blk) * b) % r);
            if (ch->RingLength == r) {
                // Up to the ring's end, then on from its start.
                const int32_t first = std::min(b, r - from);
                ch->GetRawWordBytes(from, first, at);
                ch->GetRawWordBytes(0, b - first, at + size_t(first) * 2);
            } else {
                std::memset(at, 0, run);
            }
            at += run;
        }
    ReadPosition = int32_t((int64_t(p) + int64_t(k) * b) % r);
    return out;
}

// ---- server probe ---------------------------------------------------------------

TTestServerThread::TTestServerThread(TServerListView& view, int32_t item, std::string host, int32_t port)
    : View(view), Item(item), Host(std::move(host)), Port(port)
{
}

void TTestServerThread::Show(int32_t Column, const std::string& Text)
{
    // A probe told to end leaves the list alone: its dialog is closing.
    if (Terminated()) return;
    Synchronize([&] { View.SetColumn(Item, Column, Text); });
}

void TTestServerThread::Execute()
{
    TBlockingClient c;
    c.Host = Host;
    c.Port = Port;
    c.Stop = [this] { return Terminated(); };
    bool connected = false;
    try {
        Show(1, "Connecting ...");
        c.Open(kClientWaitMs);
        connected = true;
        Show(1, "Connected");
        bool handled = false;
        TDataParser p;
        while (!Terminated() && c.Connected() && !handled) {
            c.Write(EncodePacket("TS", {}), kClientWaitMs);
            if (!c.WaitForData(kClientWaitMs)) continue;
            bool complete = false;
            for (;;) {
                const std::string b = c.Read(10);
                if (b.empty()) {
                    if (c.Connected() && c.WaitForData(kClientWaitMs)) continue;
                    break;
                }
                if ((complete = p.AddData(b))) break;
            }
            if (Terminated()) break;
            handled = true;
            if (complete && TDataParser::GetCommand(p.Frame()) == "TS") {
                std::string version, card;
                int32_t channels = -1;
                bool running = false;
                DecodeReplyTS(TDataParser::GetData(p.Frame()), version, card, channels, running);
                Show(1, "OK");
                Show(2, version.empty() ? "Unknown" : version);
                Show(3, running ? "Yes" : "No");
            } else {
                Show(1, "Not responding");
            }
        }
        c.Close();
    } catch (...) {
        c.Close();
        try {
            Show(1, connected ? "Error" : "Connect failed");
        } catch (...) {
            // Silent: the list is gone with its dialog: nothing left to tell.
        }
    }
}

TGetServers::TGetServers(TServerListView& View, int32_t Port)
{
    const int32_t n = View.Count();
    for (int32_t i = 0; i < n; ++i) {
        Threads.push_back(TThread::Create<TTestServerThread>(View, i, View.Caption(i), Port));
        Threads.back()->Resume();
    }
}

TGetServers::~TGetServers()
{
    // Told to end all at once, then awaited one by one.
    for (auto& t : Threads) t->Terminate();
    Threads.clear();
}

// ---- throughput client ------------------------------------------------------------

TClientThread::TClientThread(std::string host, int32_t port) : Host(std::move(host)), Port(port)
{
}

void TClientThread::Execute()
{
    TBlockingClient c;
    c.Host = Host;
    c.Port = Port;
    c.Stop = [this] { return Terminated(); };
    try {
        c.Open(kClientWaitMs);
        TDataParser p;
        while (c.Connected() && !Terminated()) {
            c.Write(EncodePacket("SE", {}), kClientWaitMs);
            if (!ReadFrame(c, p, 1000, kClientWaitMs)) continue;
            Replies.fetch_add(1);
            LastLength = int32_t(TDataParser::GetData(p.Frame()).size());
        }
    } catch (...) {
        // Silent: the throughput test ends; its reply count tells how far it came.
    }
    c.Close();
}

// ---- TLiveData ----------------------------------------------------------------------

TLiveData::TLiveData(TLiveDataHost* host) : Host(host)
{
}

TLiveData::~TLiveData()
{
    StopClientThread();
    StopServerTest();
    StopServer();
}

void TLiveData::StartServer()
{
    StopServer();
    Server = std::make_unique<TTcpListener>(
        [this](intptr_t d) { return TThread::Create<TDispatchDataThread>(*this, d); });
    Server->AllowedHosts = TAllowedHosts(AllowedHosts);
    Server->OnPeerRefused = OnPeerRefused;
    try {
        Server->Start(ServerPort);
    } catch (const Exception& e) {
        StopServer();
        throw EDaqError(e.Message);
    }
}

void TLiveData::StopServer()
{
    Server.reset();
}

bool TLiveData::ServerActive() const
{
    return Server != nullptr;
}

int32_t TLiveData::ListeningPort() const
{
    return Server ? Server->BoundPort() : 0;
}

void TLiveData::SetServerPort(int32_t Value)
{
    if (ServerPort != Value) ServerPort = Value;
}

void TLiveData::SetMaxConnections(int32_t Value)
{
    if (MaxConnections != Value) MaxConnections = Value;
}

void TLiveData::SetClientHost(const std::string& Value)
{
    if (ClientHost != Value) ClientHost = Value;
}

void TLiveData::SetClientPort(int32_t Value)
{
    if (ClientPort != Value) ClientPort = Value;
}

void TLiveData::GetServerList(std::vector<std::string>& Target)
{
    // No browsable network neighbourhood on this platform: the walk finds
    // nothing and the list stays empty, as after a failed enumeration.
    std::vector<std::string> names;
    std::sort(names.begin(), names.end());
    Target = names;
}

void TLiveData::StartServerTest(TServerListView& View)
{
    if (!Probe) Probe = std::make_unique<TGetServers>(View, ClientPort);
}

void TLiveData::StopServerTest()
{
    Probe.reset();
}

void TLiveData::StartClientThread()
{
    if (Client) return;
    Client = TThread::Create<TClientThread>(ClientHost, ClientPort);
    Client->Resume();
}

void TLiveData::StopClientThread()
{
    if (!Client) return;
    Client->Terminate();
    Client->WaitFor(-1);
    TestReplies = Client->Replies.load();
    TestLastLength = Client->LastLength.load();
    Client.reset();
}

} // namespace kv
