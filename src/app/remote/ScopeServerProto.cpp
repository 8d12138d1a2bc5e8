/*
 * Lets a peer drive measuring, recording and file transfer through four-character commands. Each
 * connection has a protocol object that looks a command up in a table, checks it against the
 * connection's state and runs a handler. Handlers that need the program pass a function to the
 * main thread, where one shared controller talks to the host and remembers which connection owns
 * the recording and how it ended. File transfer works on a descriptor opened once below the data
 * folder, which the handlers read without the main thread.
 */
#include "app/remote/ScopeServerProto.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/FolderFiles.h"
#include "recall/FileNameData.h"

namespace kv::remote {

namespace fs = std::filesystem;

namespace {

// Lets names with Windows separators split into components here: "a\b.dat" becomes "a/b.dat".
std::string Slashed(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The components of p after those of base, or false when p does not begin
// with base.
bool After(const fs::path& base, const fs::path& p, fs::path& rest)
{
    auto b = base.begin();
    auto q = p.begin();
    // Whole components are compared, not characters: with base "/data/", "/data/x/y.dat" leaves
    // "x/y.dat", while "/database/y.dat" fails at the second component.
    for (; b != base.end(); ++b) {
        if (b->empty()) continue;   // a trailing separator
        if (q == p.end() || *q != *b) return false;
        ++q;
    }
    rest.clear();
    for (; q != p.end(); ++q)
        if (!q->empty()) rest /= *q;
    return true;
}

} // namespace

// Returns a descriptor that the caller must close, or -1 with errno saying why; cmdFILE picks its
// error text from that errno. Path is written only on success.
int OpenTransferFile(const std::string& DataFolder, const std::string& Name, std::string* Path)
{
    errno = ENOENT;   // what every refusal below that sets nothing else means
    if (Name.empty() || Name.find('\0') != std::string::npos || DataFolder.empty()) return -1;
    fs::path rel(Slashed(Name));
    if (rel.is_absolute()) {
        // Only the data folder's own path may lead in; the rest is resolved
        // below the folder like any relative name.
        std::error_code ec;
        const fs::path given = fs::path(DataFolder).lexically_normal();
        const fs::path real = fs::canonical(fs::path(DataFolder), ec);
        fs::path rest;
        // The folder is tried as configured and then with its links resolved, so a peer may use
        // either spelling. If resolving failed, only the configured spelling counts.
        if (!After(given, rel, rest) && (ec || !After(real, rel, rest))) {
            errno = ENOENT;
            return -1;
        }
        rel = rest;
    }
    const int folder = OpenFolder(DataFolder);
    if (folder < 0) return -1;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the file type is known only
    // after opening.
    const int fd = OpenBeneath(folder, rel.string(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // Saved at once, since the calls that follow may overwrite errno before the failure is
    // returned.
    const int e = errno;
    const std::string base = DescriptorPath(folder);
    ::close(folder);
    if (fd < 0) {
        errno = e;
        return -1;
    }
    // What was opened is checked, never a name: a regular file, inside.
    struct stat st {};
    const std::string at = DescriptorPath(fd);
    // The character after the prefix must be a separator: with base "/data", "/data/a.dat" is
    // inside, but "/database" has a 'b' there and is not.
    const bool inside = base.empty() || at.empty() || (at.size() > base.size() + 1 && at.compare(0, base.size(), base) == 0 &&
                                                       (base.back() == '/' || at[base.size()] == '/'));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !inside) {
        ::close(fd);
        // Set after the close, so that a folder or device is reported just like a missing file,
        // whatever fstat or close left in errno.
        errno = ENOENT;
        return -1;
    }
    // Reads block as usual from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (Path) *Path = at;
    return fd;
}

// Reduces the peer's name to its last component: "C:\data\run1.dat" gives "run1.dat", to be
// recorded in the data folder itself. Leading folders are dropped, but a ".." among them is
// refused rather than ignored. FileName is written only on success and Error only on refusal.
bool RemoteRecordName(const std::string& DataFolder, const std::string& Name, std::string& FileName,
                      std::string& Error)
{
    const std::string n = Slashed(Name);
    const size_t cut = n.rfind('/');
    const std::string last = cut == std::string::npos ? n : n.substr(cut + 1);
    const std::string folder = cut == std::string::npos ? std::string() : n.substr(0, cut);
    if (Name.find('\0') != std::string::npos) {
        Error = "Invalid file name";
        return false;
    }
    if (last.empty()) {
        Error = "Empty file name";
        return false;
    }
    if (last == "." || last == "..") {
        Error = "Invalid file name";
        return false;
    }
    for (const fs::path& part : fs::path(folder))
        if (part == "..") {
            Error = "File name leaves the data folder";
            return false;
        }
    // An existing entry is overwritten only when it is a file of the data
    // folder itself, not a link out of it or a folder.
    std::error_code ec;
    const fs::path target = fs::path(DataFolder) / last;
    // symlink_status does not follow links, so a dangling link also counts as an existing entry.
    // It then fails to open and the name is refused, instead of the recording creating the link's
    // target.
    if (fs::exists(fs::symlink_status(target, ec))) {
        const int fd = OpenTransferFile(DataFolder, last);
        if (fd < 0) {
            Error = "File name does not name a file in the data folder";
            return false;
        }
        ::close(fd);
    }
    FileName = last;
    return true;
}

// ---- TRemoteControl --------------------------------------------------------

TRemoteControl::TRemoteControl(TScopeServerHost& host, TFileNameData& naming, std::string versionText)
    : VersionText(std::move(versionText)), Host(&host), Naming(naming)
{
}

// The number returned identifies the connection in RecordingOwner and Outcomes for as long as it
// lasts.
uint64_t TRemoteControl::Connected()
{
    ++Connections;
    Guarded("MainForm.SetremonteMode", [&] {
        if (Host) Host->SetremonteMode(true);
    });
    return NextId++;
}

// Drops an outcome that this connection can no longer fetch. A recording it started is not stopped
// here and keeps its owner.
void TRemoteControl::Disconnected(uint64_t Id)
{
    Connections = std::max(Connections - 1, 0);
    Outcomes.erase(Id);
}

// Error is written only on refusal. Without a host this returns true, which is why callers that go
// on to use Host test it themselves.
bool TRemoteControl::NotRecording(std::string& Error)
{
    if (Host && Host->IsRecording()) {
        Error = "Recording in progress";
        return false;
    }
    return true;
}

// Without a host this returns false with Error left alone, which is a different answer from a
// refusal with a text.
bool TRemoteControl::Measure(uint64_t, std::string& Error)
{
    if (!Host || !NotRecording(Error)) return false;
    // Flag is remembered across connections, so once it is set a further MEAS only enters measure
    // mode again.
    if (!Flag) {
        Flag = true;
        Host->SetRemoteRecordFlag(true);
    }
    Host->EnterMeasureMode();
    return true;
}

bool TRemoteControl::Quit(std::string& Error)
{
    if (!Host || !NotRecording(Error)) return false;
    Host->EnterEmptyMode();
    return true;
}

void TRemoteControl::RemoteOff()
{
    if (Host) Host->SetremonteMode(false);
}

void TRemoteControl::SetupCommand(TRemoteSetupCommand Command)
{
    if (!Host) return;
    const auto refuse = [Command](const std::string& why) {
        // The peer expects no reply to SETU, so a refusal goes where a
        // failed load or save goes: the log and the error line.
        switch (Command) {
        case TRemoteSetupCommand::Load:
            Guarded("MainForm.LoadSetupMenuItemClick",
                    [&] { throw Exception(why + ": the setup load asked for by remote control is not carried out"); });
            break;
        case TRemoteSetupCommand::Save:
            Guarded("MainForm.SaveSetupClick",
                    [&] { throw Exception(why + ": the setup save asked for by remote control is not carried out"); });
            break;
        case TRemoteSetupCommand::SaveAs:
            Guarded("MainForm.SaveSetupAsClick",
                    [&] { throw Exception(why + ": the setup save asked for by remote control is not carried out"); });
            break;
        }
    };
    // One setup command of remote control at a time: each may open a file
    // dialog, and the next one would open its own inside it (peers that
    // send SETU and leave stacked dialogs on the screen).
    if (SetupRunning) {
        refuse("A setup dialog of remote control is open");
        return;
    }
    std::string error;
    // A setup never loads into a recording.
    if (Command == TRemoteSetupCommand::Load && !NotRecording(error)) {
        refuse(error);
        return;
    }
    // Clears the flag on every way out, including an exception from the host; a flag left set
    // would refuse all later setup commands. A plain bool is enough, since a second command can
    // only arrive on this same thread, from inside the open dialog.
    struct TRunning {
        bool& flag;
        explicit TRunning(bool& f) : flag(f) { flag = true; }
        ~TRunning() { flag = false; }
    } running(SetupRunning);
    Host->SetupCommand(Command);
}

// On success Reply holds the host's answer, on failure the reason. It stays empty when there is no
// host. The steps run in a fixed order: refuse, check the name, switch the naming, claim
// ownership, start.
bool TRemoteControl::StartRecord(uint64_t Id, const std::string& Name, std::string& Reply)
{
    Reply.clear();
    if (!Host || !NotRecording(Reply)) return false;
    // An outcome left from this connection's previous recording must not be reported for the new
    // one.
    Outcomes.erase(Id);
    std::string folder = Host->GetDataFolder();
    // The separator allows plain joining below: "/data" and "run1.dat" give "/data/run1.dat".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string file;
    if (!RemoteRecordName(folder, Name, file, Reply)) return false;
    // Single-file naming gives exactly this path, and stays after the
    // recording. A start that fails changed nothing: the naming goes back.
    SavedMultiFile = Naming.MultiFile;
    SavedFixedName = Naming.FixedName;
    Naming.FixedName = folder + file;
    Naming.MultiFile = false;
    // Claimed before the start, so that a recording that ends during the start already has an
    // owner to report to.
    RecordingOwner = Id;
    // RecordingEnded comes before the erase because it may itself store an outcome for this Id; in
    // the other order the peer would hear of the same failure again through REC? or RECF.
    const auto failed = [&](std::string why) {
        Reply = std::move(why);
        RecordingEnded();
        Outcomes.erase(Id);   // the reply tells it
        Naming.MultiFile = SavedMultiFile;
        Naming.FixedName = SavedFixedName;
        return false;
    };
    try {
        Reply = Host->StartRemoteRecording();
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    // A start that returns normally but leaves nothing recording counts as failed, and the host's
    // answer is replaced by this text.
    if (!Host->IsRecording()) return failed("Recording did not start");
    return true;
}

// A recording started by another connection or at the program itself counts as not running here,
// so a peer can neither poll nor abort it. State is written only when the result is true.
bool TRemoteControl::OwnRecordingRunning(uint64_t Id, TDriverState& State)
{
    if (!Host || RecordingOwner != Id || !Host->IsRecording()) return false;
    State = Host->GetDriverState();
    return true;
}

TRemoteControl::TAbortResult TRemoteControl::Abort(uint64_t Id)
{
    TDriverState state = dsPreparing;
    if (!OwnRecordingRunning(Id, state)) return TAbortResult::NotRunning;
    // Once the card has triggered the record is kept: it completes and can
    // be fetched.
    if (state >= dsPostTrigger) return TAbortResult::Triggered;
    Host->AbortRecording();
    // Releases the ownership now, so that a later query does not take this abort for an unexpected
    // end.
    RecordingEnded();
    // The peer asked for it: nothing to tell.
    Outcomes.erase(Id);
    return TAbortResult::Aborted;
}

// Hands the outcome over once: it is removed here, so a second call returns an empty text. Empty
// also stands for a recording that ended without a failure.
std::string TRemoteControl::FinishedOutcome(uint64_t Id)
{
    // The end may not have been handed over yet (the window looks every
    // 50 ms): it is taken now.
    if (Host && RecordingOwner == Id && !Host->IsRecording()) RecordingEnded();
    const auto it = Outcomes.find(Id);
    if (it == Outcomes.end()) return {};
    std::string why = it->second;
    Outcomes.erase(it);
    return why;
}

// Like FinishedOutcome, but the text stays stored, so REC? can be repeated and RECF still gets the
// reason afterwards.
std::string TRemoteControl::PendingOutcome(uint64_t Id)
{
    if (Host && RecordingOwner == Id && !Host->IsRecording()) RecordingEnded();
    const auto it = Outcomes.find(Id);
    return it == Outcomes.end() ? std::string() : it->second;
}

// May be called repeatedly for one recording: the first call stores the outcome and clears the
// owner, and later calls do nothing. Owner 0 means that no connection is waiting for a result.
void TRemoteControl::RecordingEnded()
{
    if (RecordingOwner != 0) {
        std::string why;
        try {
            if (Host) why = Host->LastRecordingFailure();
        } catch (...) {
            // If the host throws, a text is stored all the same; an empty one would read as a
            // recording that finished normally.
            why = "Recording ended; its outcome is unknown";
        }
        if (!why.empty()) Outcomes[RecordingOwner] = why;
        RecordingOwner = 0;
    }
}

// ---- TScopeServerProto -----------------------------------------------------

TScopeServerProto::TScopeServerProto(TRemoteControl& remote) : Remote(remote) {}

TScopeServerProto::~TScopeServerProto()
{
    // Does nothing if ClientDisconnected has already closed the file, because closeFile leaves the
    // handle at -1.
    closeFile();
}

// Runs f on the main thread and returns its result, or nullopt if the request was not carried out
// or there is no host; handlers may therefore use r.Host without a test. Since f may run after the
// caller has gone, it must capture values such as id = Id, never this or references to locals.
template <class F>
auto TScopeServerProto::onMain(F f) -> std::optional<decltype(f(std::declval<TRemoteControl&>()))>
{
    using R = decltype(f(std::declval<TRemoteControl&>()));
    // The request owns its result and what it uses: a peer that goes while
    // it waits (a dialog of the bench) leaves it behind.
    auto result = std::make_shared<std::optional<R>>();
    // Taken as a pointer of its own, because reaching Remote through this would fail once the
    // protocol object is gone.
    TRemoteControl* remote = &Remote;
    if (!Synchronize([result, remote, f = std::move(f)] {
            if (remote->Host) *result = f(*remote);
        }))
        return std::nullopt;
    return std::move(*result);
}

void TScopeServerProto::closeFile()
{
    if (FileHandle >= 0) ::close(FileHandle);
    FileHandle = -1;
}

// Coming and going are told whatever the peer does meanwhile, so these two
// wait until they have run.
void TScopeServerProto::ClientConnected()
{
    // Capturing by reference is possible here, unlike in onMain, because the call returns only
    // after the function has run.
    SynchronizeInTurn([&] {
        Id = Remote.Connected();
    });
}

void TScopeServerProto::ClientDisconnected()
{
    closeFile();
    SynchronizeInTurn([&] {
        Remote.Disconnected(Id);
    });
}

// Writes straight into the output strings of ExecuteCommand. A handler that sets nothing leaves
// the reply at UNKN with empty data.
struct TScopeServerProto::TReply {
    std::string& Code;
    std::string& Data;

    void Ok(std::string d = {})
    {
        Code = kReplyOK;
        Data = std::move(d);
    }
    // Every error text goes out in the wire's encoding, Windows-1252, like
    // the names it may hold.
    void Err(const std::string& d)
    {
        Code = kReplyERR;
        Data = Utf8ToCp1252(d);
    }
    // A refusal of the recording guard, or success.
    void OkOrRefusal(bool done, const std::string& error)
    {
        // An error text wins even if done is true. With neither an error nor done, as when onMain
        // returned nothing for MEAS, the reply stays UNKN.
        if (!error.empty())
            Err(error);
        else if (done)
            Ok();
    }
};

namespace {

constexpr std::nullopt_t kAnyState = std::nullopt;

// The zero byte for empty data matches none of the letters or digits that handlers compare with,
// so they need no separate test before the call.
char First(const std::string& Data)
{
    return Data.empty() ? '\0' : Data[0];
}

} // namespace

// Each row holds a code, the state it requires and its handler. MEAS leads from Start to Measuring
// and MSQT back; REC leads to Recording, left by RECF or ABRT; FILE leads to Transfer, left by
// QUIT. The code for REC needs its explicit length, since a plain literal would end before the
// zero byte and never match four characters.
const TScopeServerProto::TCommand TScopeServerProto::Commands[] = {
    {"FSCR", kAnyState, &TScopeServerProto::cmdFSCR},
    {"TEST", kAnyState, &TScopeServerProto::cmdTEST},
    {"SETU", kAnyState, &TScopeServerProto::cmdSETU},
    {"SETR", kAnyState, &TScopeServerProto::cmdSETR},
    {"REM0", kAnyState, &TScopeServerProto::cmdREM0},
    {"GSET", kAnyState, &TScopeServerProto::cmdGSET},
    {"MEAS", TRemoteState::Start, &TScopeServerProto::cmdMEAS},
    {"FILE", TRemoteState::Measuring, &TScopeServerProto::cmdFILE},
    {"SETM", TRemoteState::Measuring, &TScopeServerProto::cmdSETM},
    {std::string_view("REC\0", 4), TRemoteState::Measuring, &TScopeServerProto::cmdREC},
    {"MSQT", TRemoteState::Measuring, &TScopeServerProto::cmdMSQT},
    {"REC?", kAnyState, &TScopeServerProto::cmdRECQuery},
    {"RECF", TRemoteState::Recording, &TScopeServerProto::cmdRECF},
    {"ABRT", TRemoteState::Recording, &TScopeServerProto::cmdABRT},
    {"SEND", TRemoteState::Transfer, &TScopeServerProto::cmdSEND},
    {"SIZE", TRemoteState::Transfer, &TScopeServerProto::cmdSIZE},
    {"RSET", TRemoteState::Transfer, &TScopeServerProto::cmdRSET},
    {"QUIT", TRemoteState::Transfer, &TScopeServerProto::cmdQUIT},
};

void TScopeServerProto::ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                                       std::string& ReplyData)
{
    ReplyCode = kReplyUNKN;
    ReplyData.clear();
    // Brings the code to exactly four characters: "REC" gets one zero byte and then matches its
    // row, and a longer code is cut.
    const std::string c = Cmd.size() == 4 ? Cmd : (Cmd + std::string(4, '\0')).substr(0, 4);
    for (const TCommand& command : Commands) {
        if (command.Code != c) continue;
        // A known command in the wrong state is answered like an unknown one. This also protects
        // FileHandle: SEND, SIZE and RSET run only in Transfer, which is entered only after FILE
        // has opened a file.
        if (command.State && *command.State != State) return;
        TReply reply{ReplyCode, ReplyData};
        (this->*command.Handler)(Data, reply);
        return;
    }
}

// Empty data leaves UNKN. A first letter other than Y or N changes nothing but still gets OK.
void TScopeServerProto::cmdFSCR(const std::string& Data, TReply& Reply)
{
    if (Data.empty()) return;
    const char first = First(Data);
    if (first == 'Y' || first == 'N') onMain([on = first == 'Y'](TRemoteControl& r) {
            r.Host->SetFullScreenMode(on);
            return true;
        });
    Reply.Ok();
}

void TScopeServerProto::cmdTEST(const std::string&, TReply& Reply)
{
    // Answered without onMain, so a busy main thread does not delay it.
    Reply.Ok(Utf8ToCp1252("Kestrovan " + Remote.VersionText));
}

void TScopeServerProto::cmdSETU(const std::string& Data, TReply& Reply)
{
    // Set before the data is looked at, so an unknown word also goes without a reply. The match is
    // exact: "save" does nothing.
    Reply.Code = kReplyNone;
    TRemoteSetupCommand command;
    if (Data == "SAVE")
        command = TRemoteSetupCommand::Save;
    else if (Data == "SAVEAS")
        command = TRemoteSetupCommand::SaveAs;
    else if (Data == "LOAD")
        command = TRemoteSetupCommand::Load;
    else
        return;
    onMain([command](TRemoteControl& r) {
        r.SetupCommand(command);
        return true;
    });
}

void TScopeServerProto::cmdSETR(const std::string& Data, TReply& Reply)
{
    const char first = First(Data);
    std::string error;
    // Only '0' and '1' reach the host; other data leaves error empty and is answered with OK. The
    // recording check runs in the same main-thread call as the change, so no recording can start
    // between them.
    if (first == '0' || first == '1')
        error = onMain([on = first == '1'](TRemoteControl& r) {
                    std::string refusal;
                    if (r.NotRecording(refusal)) r.Host->SetMaxRecordLength(on);
                    return refusal;
                }).value_or(std::string());
    Reply.OkOrRefusal(true, error);
}

void TScopeServerProto::cmdREM0(const std::string&, TReply& Reply)
{
    onMain([](TRemoteControl& r) {
        r.RemoteOff();
        return true;
    });
    Reply.Ok();
}

void TScopeServerProto::cmdGSET(const std::string&, TReply& Reply)
{
    // If the main thread gives no name, the last one fetched is sent again.
    if (auto name = onMain([](TRemoteControl& r) { return r.Host->GetSetupName(); })) SetupNameText = std::move(*name);
    Reply.Ok(Utf8ToCp1252(SetupNameText));
}

void TScopeServerProto::cmdMEAS(const std::string&, TReply& Reply)
{
    const auto [done, error] = onMain([id = Id](TRemoteControl& r) {
                                   std::string refusal;
                                   const bool ok = r.Measure(id, refusal);
                                   return std::pair(ok, refusal);
                               }).value_or(std::pair(false, std::string()));
    Reply.OkOrRefusal(done, error);
    // The state moves only on success, so after a refusal the peer can simply send MEAS again.
    if (done) State = TRemoteState::Measuring;
}

void TScopeServerProto::cmdFILE(const std::string& Data, TReply& Reply)
{
    FileName = Cp1252ToUtf8(Data);
    const std::string folder =
        onMain([](TRemoteControl& r) { return r.Host->GetDataFolder(); }).value_or(std::string());
    // Opened once, below the folder; the name is never opened again.
    const int fd = OpenTransferFile(folder, FileName);
    if (fd < 0) {
        // errno still comes from OpenTransferFile, so no other call may be put between the two.
        // Missing rights and a lack of descriptors are told apart from a missing file.
        Reply.Err(errno == EACCES || errno == EMFILE || errno == ENFILE ? "Cannot open file" : "File does not exist");
        return;
    }
    // The earlier file is given up only once the new one is open; a failed FILE leaves the handle
    // and the state as they were.
    closeFile();
    FileHandle = fd;
    Reply.Ok();
    State = TRemoteState::Transfer;
}

void TScopeServerProto::cmdSETM(const std::string& Data, TReply& Reply)
{
    if (Data.empty()) return;
    const char first = First(Data);
    std::string error;
    // The digit itself is the button's tag: '3' gives 3. Other non-empty data changes nothing and
    // gets OK.
    if (first >= '1' && first <= '4')
        error = onMain([tag = first - '0'](TRemoteControl& r) {
                    std::string refusal;
                    if (r.NotRecording(refusal)) r.Host->SetScreenButton(tag);
                    return refusal;
                }).value_or(std::string());
    Reply.OkOrRefusal(true, error);
}

void TScopeServerProto::cmdREC(const std::string& Data, TReply& Reply)
{
    RecordName = Cp1252ToUtf8(Data);
    // The lambda takes copies of the id and name because it may outlast this object. A start moves
    // to Recording, a refusal sends its text, and an empty answer leaves UNKN.
    const auto [started, reply] = onMain([id = Id, name = RecordName](TRemoteControl& r) {
                                      std::string answer;
                                      const bool ok = r.StartRecord(id, name, answer);
                                      return std::pair(ok, answer);
                                  }).value_or(std::pair(false, std::string()));
    if (started) {
        Reply.Ok(Utf8ToCp1252(reply));
        State = TRemoteState::Recording;
    } else if (!reply.empty()) {
        Reply.Err(reply);
    }
}

void TScopeServerProto::cmdMSQT(const std::string&, TReply& Reply)
{
    const auto [done, error] = onMain([](TRemoteControl& r) {
                                   std::string refusal;
                                   const bool ok = r.Quit(refusal);
                                   return std::pair(ok, refusal);
                               }).value_or(std::pair(false, std::string()));
    Reply.OkOrRefusal(done, error);
    if (done) State = TRemoteState::Start;
}

void TScopeServerProto::cmdRECQuery(const std::string&, TReply& Reply)
{
    // Y stands for any recording, whoever started it, while the failure text concerns only this
    // connection's own and is looked up only when nothing is recording.
    const auto [recording, why] = onMain([id = Id](TRemoteControl& r) {
                                      const bool on = r.Host->IsRecording();
                                      return std::pair(on, on ? std::string() : r.PendingOutcome(id));
                                  }).value_or(std::pair(false, std::string()));
    // A recording of this connection that was cut short is not "done".
    if (!why.empty())
        Reply.Err(why);
    else
        Reply.Ok(recording ? "Y" : "N");
}

void TScopeServerProto::cmdRECF(const std::string&, TReply& Reply)
{
    const auto [running, state, why] = onMain([id = Id](TRemoteControl& r) {
                                           TDriverState s = dsPreparing;
                                           const bool on = r.OwnRecordingRunning(id, s);
                                           return std::tuple(on, s, on ? std::string() : r.FinishedOutcome(id));
                                       }).value_or(std::tuple(false, dsPreparing, std::string()));
    if (running) {
        // The driver state goes out as one raw byte, not as a digit: a state numbered 3 is sent as
        // 0x03. The connection stays in Recording so the peer can keep polling.
        Reply.Ok(std::string(1, char(state)));
        return;
    }
    // A record cut short is no finished one: the peer gets why.
    if (why.empty())
        Reply.Ok("Y");
    else
        Reply.Err(why);
    State = TRemoteState::Measuring;
}

void TScopeServerProto::cmdABRT(const std::string&, TReply& Reply)
{
    const auto result = onMain([id = Id](TRemoteControl& r) { return r.Abort(id); })
                            .value_or(TRemoteControl::TAbortResult::NotRunning);
    switch (result) {
    case TRemoteControl::TAbortResult::Aborted:
        Reply.Ok();
        State = TRemoteState::Measuring;
        break;
    case TRemoteControl::TAbortResult::Triggered:
        // The state stays Recording, so the peer can go on polling with RECF until the kept record
        // is complete.
        Reply.Err("Recording already triggered");
        break;
    case TRemoteControl::TAbortResult::NotRunning:
        Reply.Err("No recording in progress");
        // Leaves Recording although nothing was aborted, as the recording has already ended. A
        // stored failure is not removed and can still be asked for with REC?.
        State = TRemoteState::Measuring;
        break;
    }
}

void TScopeServerProto::cmdSEND(const std::string&, TReply& Reply)
{
    // Straight into the reply, whose buffer the connection keeps.
    std::string& block = Reply.Data;
    // Sized to a full block for reading and trimmed afterwards to what arrived.
    block.resize(size_t(kTransferBlockSize));
    size_t got = 0;
    while (got < block.size()) {
        const ssize_t n = ::read(FileHandle, block.data() + got, block.size() - got);
        // A read interrupted by a signal is repeated. Short reads are collected until the block is
        // full or the file ends, so a block below full size is the last one with data.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Reply.Err("Cannot read file");
            return;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    block.resize(got);
    // If 100 bytes remain and the block is larger, this SEND returns those 100 with OK, and the
    // next one returns no data with the end-of-file code.
    Reply.Code = got == 0 ? kReplyEOFR : kReplyOK;
}

void TScopeServerProto::cmdSIZE(const std::string&, TReply& Reply)
{
    struct stat st {};
    if (::fstat(FileHandle, &st) != 0) {
        Reply.Err("Cannot read file");
        return;
    }
    // The reply has room for the low 32 bits only, sent in the machine's byte order: 1000 goes out
    // as E8 03 00 00 on a little-endian one.
    const uint32_t low = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
    Reply.Ok(std::string(reinterpret_cast<const char*>(&low), 4));
}

// The next SEND starts at the first byte again, on the same open file, so the name is not resolved
// a second time.
void TScopeServerProto::cmdRSET(const std::string&, TReply& Reply)
{
    ::lseek(FileHandle, 0, SEEK_SET);
    Reply.Ok();
}

void TScopeServerProto::cmdQUIT(const std::string&, TReply& Reply)
{
    // Closed before the state changes, so outside Transfer no descriptor stays open. QUIT ends
    // only the transfer; leaving measure mode is MSQT's work.
    closeFile();
    Reply.Ok();
    State = TRemoteState::Measuring;
}

} // namespace kv::remote
