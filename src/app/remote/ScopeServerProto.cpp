#include "app/remote/ScopeServerProto.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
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
        if (!After(given, rel, rest) && (ec || !After(real, rel, rest))) {
            errno = ENOENT;
            return -1;
        }
        rel = rest;
    }
    const int folder = OpenFolder(DataFolder);
    if (folder < 0) return -1;
    const int fd = OpenBeneath(folder, rel.string(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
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
    const bool inside = base.empty() || at.empty() || (at.size() > base.size() + 1 && at.compare(0, base.size(), base) == 0 &&
                                                       (base.back() == '/' || at[base.size()] == '/'));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !inside) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    // Reads block as usual from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (Path) *Path = at;
    return fd;
}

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

uint64_t TRemoteControl::Connected()
{
    ++Connections;
    try {
        if (Host) Host->SetremonteMode(true);
    } catch (...) {
        ReportCurrentException("MainForm.SetremonteMode");
    }
    return NextId++;
}

void TRemoteControl::Disconnected(uint64_t Id)
{
    Connections = std::max(Connections - 1, 0);
    Holders.erase(Id);
    Outcomes.erase(Id);
    try {
        if (Connections == 0 && Host) Host->SetremonteMode(false);
        updateFlag();
    } catch (...) {
        ReportCurrentException("MainForm.SetremonteMode");
    }
}

bool TRemoteControl::NotRecording(std::string& Error)
{
    if (Host && Host->IsRecording()) {
        Error = "Recording in progress";
        return false;
    }
    return true;
}

bool TRemoteControl::Measure(uint64_t Id, std::string& Error)
{
    if (!Host || !NotRecording(Error)) return false;
    Holders.insert(Id);
    updateFlag();
    Host->EnterMeasureMode();
    return true;
}

bool TRemoteControl::Quit(std::string& Error)
{
    if (!Host || !NotRecording(Error)) return false;
    Host->EnterEmptyMode();
    Holders.clear();
    updateFlag();
    return true;
}

void TRemoteControl::RemoteOff()
{
    if (!Host) return;
    Host->SetremonteMode(false);
    Holders.clear();
    updateFlag();
}

bool TRemoteControl::StartRecord(uint64_t Id, const std::string& Name, std::string& Reply)
{
    Reply.clear();
    if (!Host || !NotRecording(Reply)) return false;
    Outcomes.erase(Id);
    std::string folder = Host->GetDataFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string file;
    if (!RemoteRecordName(folder, Name, file, Reply)) return false;
    // Single-file naming gives exactly this path; the user's naming comes
    // back when the recording has ended.
    SavedMultiFile = Naming.MultiFile;
    SavedFixedName = Naming.FixedName;
    Naming.FixedName = folder + file;
    Naming.MultiFile = false;
    RecordingOwner = Id;
    updateFlag();
    try {
        Reply = Host->StartRemoteRecording();
    } catch (const std::exception& e) {
        Reply = e.what();
        RecordingEnded();
        Outcomes.erase(Id);   // the reply tells it
        return false;
    }
    if (!Host->IsRecording()) {
        Reply = "Recording did not start";
        RecordingEnded();
        Outcomes.erase(Id);
        return false;
    }
    return true;
}

bool TRemoteControl::OwnRecordingRunning(uint64_t Id, int32_t& State)
{
    if (!Host || RecordingOwner != Id || !Host->IsRecording()) return false;
    State = Host->GetDriverState();
    return true;
}

TRemoteControl::TAbortResult TRemoteControl::Abort(uint64_t Id)
{
    int32_t state = 0;
    if (!OwnRecordingRunning(Id, state)) return TAbortResult::NotRunning;
    // Once the card has triggered the record is kept: it completes and can
    // be fetched.
    if (state >= 3) return TAbortResult::Triggered;
    Host->AbortRecording();
    RecordingEnded();
    // The peer asked for it: nothing to tell.
    Outcomes.erase(Id);
    return TAbortResult::Aborted;
}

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

std::string TRemoteControl::PendingOutcome(uint64_t Id)
{
    if (Host && RecordingOwner == Id && !Host->IsRecording()) RecordingEnded();
    const auto it = Outcomes.find(Id);
    return it == Outcomes.end() ? std::string() : it->second;
}

void TRemoteControl::RecordingEnded()
{
    if (RecordingOwner != 0) {
        std::string why;
        try {
            if (Host) why = Host->LastRecordingFailure();
        } catch (...) {
            why = "Recording ended; its outcome is unknown";
        }
        if (!why.empty()) Outcomes[RecordingOwner] = why;
        Naming.MultiFile = SavedMultiFile;
        Naming.FixedName = SavedFixedName;
        RecordingOwner = 0;
    }
    updateFlag();
}

void TRemoteControl::updateFlag()
{
    const bool f = !Holders.empty() || RecordingOwner != 0;
    if (f == Flag) return;
    Flag = f;
    if (Host) Host->SetRemoteRecordFlag(f);
}

// ---- TScopeServerProto -----------------------------------------------------

TScopeServerProto::TScopeServerProto(TRemoteControl& remote) : Remote(remote) {}

TScopeServerProto::~TScopeServerProto()
{
    closeFile();
}

template <class F> void TScopeServerProto::onMain(F&& f)
{
    Synchronize([&] {
        if (Remote.Host) f();
    });
}

void TScopeServerProto::closeFile()
{
    if (FileHandle >= 0) ::close(FileHandle);
    FileHandle = -1;
}

void TScopeServerProto::ClientConnected()
{
    Synchronize([&] { Id = Remote.Connected(); });
}

void TScopeServerProto::ClientDisconnected()
{
    closeFile();
    Synchronize([&] { Remote.Disconnected(Id); });
}

void TScopeServerProto::ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                                       std::string& ReplyData)
{
    ReplyCode = kReplyUNKN;
    ReplyData.clear();
    const auto ok = [&](std::string d = {}) {
        ReplyCode = kReplyOK;
        ReplyData = std::move(d);
    };
    const auto err = [&](std::string d) {
        ReplyCode = kReplyERR;
        ReplyData = std::move(d);
    };
    // A refusal of the recording guard, or success.
    const auto guardedReply = [&](bool done, const std::string& error) {
        if (!error.empty())
            err(error);
        else if (done)
            ok();
    };
    const std::string c = Cmd.size() == 4 ? Cmd : (Cmd + std::string(4, '\0')).substr(0, 4);
    const char first = Data.empty() ? '\0' : Data[0];

    if (c == "FSCR") {
        if (Data.empty()) return;
        if (first == 'Y' || first == 'N') onMain([&] { Remote.Host->SetFullScreenMode(first == 'Y'); });
        ok();
    } else if (c == "TEST") {
        ok(Utf8ToCp1252("Kestrovan " + Remote.VersionText));
    } else if (c == "SETU") {
        ReplyCode = kReplyNone;
        TRemoteSetupCommand command;
        if (Data == "SAVE")
            command = TRemoteSetupCommand::Save;
        else if (Data == "SAVEAS")
            command = TRemoteSetupCommand::SaveAs;
        else if (Data == "LOAD")
            command = TRemoteSetupCommand::Load;
        else
            return;
        std::string error;
        onMain([&] {
            if (command != TRemoteSetupCommand::Load || Remote.NotRecording(error)) Remote.Host->SetupCommand(command);
        });
        if (!error.empty()) err(error);
    } else if (c == "SETR") {
        std::string error;
        if (first == '0' || first == '1')
            onMain([&] {
                if (Remote.NotRecording(error)) Remote.Host->SetMaxRecordLength(first == '1');
            });
        guardedReply(true, error);
    } else if (c == "REM0") {
        onMain([&] { Remote.RemoteOff(); });
        ok();
    } else if (c == "GSET") {
        onMain([&] { SetupNameText = Remote.Host->GetSetupName(); });
        ok(Utf8ToCp1252(SetupNameText));
    } else if (c == "MEAS" && State == 0) {
        bool done = false;
        std::string error;
        onMain([&] { done = Remote.Measure(Id, error); });
        guardedReply(done, error);
        if (done) State = 1;
    } else if (c == "FILE" && State == 1) {
        FileName = Cp1252ToUtf8(Data);
        std::string folder;
        onMain([&] { folder = Remote.Host->GetDataFolder(); });
        // Opened once, below the folder; the name is never opened again.
        const int fd = OpenTransferFile(folder, FileName);
        if (fd < 0) {
            err(errno == EACCES || errno == EMFILE || errno == ENFILE ? "Cannot open file" : "File does not exist");
            return;
        }
        closeFile();
        FileHandle = fd;
        ok();
        State = 100;
    } else if (c == "SETM" && State == 1) {
        if (Data.empty()) return;
        std::string error;
        if (first >= '1' && first <= '4')
            onMain([&] {
                if (Remote.NotRecording(error)) Remote.Host->SetScreenButton(first - '0');
            });
        guardedReply(true, error);
    } else if (c == std::string("REC\0", 4) && State == 1) {
        RecordName = Cp1252ToUtf8(Data);
        bool started = false;
        std::string reply;
        onMain([&] { started = Remote.StartRecord(Id, RecordName, reply); });
        if (started) {
            ok(Utf8ToCp1252(reply));
            State = 2;
        } else if (!reply.empty()) {
            err(reply);
        }
    } else if (c == "MSQT" && State == 1) {
        bool done = false;
        std::string error;
        onMain([&] { done = Remote.Quit(error); });
        guardedReply(done, error);
        if (done) State = 0;
    } else if (c == "REC?") {
        bool recording = false;
        std::string why;
        onMain([&] {
            recording = Remote.Host->IsRecording();
            if (!recording) why = Remote.PendingOutcome(Id);
        });
        // A recording of this connection that was cut short is not "done".
        if (!why.empty())
            err(Utf8ToCp1252(why));
        else
            ok(recording ? "Y" : "N");
    } else if (c == "RECF" && State == 2) {
        bool running = false;
        int32_t state = 0;
        std::string why;
        onMain([&] {
            running = Remote.OwnRecordingRunning(Id, state);
            if (!running) why = Remote.FinishedOutcome(Id);
        });
        if (running) {
            ok(std::string(1, char(uint8_t(state))));
        } else {
            // A record cut short is no finished one: the peer gets why.
            if (why.empty())
                ok("Y");
            else
                err(Utf8ToCp1252(why));
            State = 1;
        }
    } else if (c == "ABRT" && State == 2) {
        auto result = TRemoteControl::TAbortResult::NotRunning;
        onMain([&] { result = Remote.Abort(Id); });
        switch (result) {
        case TRemoteControl::TAbortResult::Aborted:
            ok();
            State = 1;
            break;
        case TRemoteControl::TAbortResult::Triggered:
            err("Recording already triggered");
            break;
        case TRemoteControl::TAbortResult::NotRunning:
            err("No recording in progress");
            State = 1;
            break;
        }
    } else if (c == "SEND" && State == 100) {
        // Straight into the reply, whose buffer the connection keeps.
        ReplyData.resize(size_t(kTransferBlockSize));
        size_t got = 0;
        while (got < ReplyData.size()) {
            const ssize_t n = ::read(FileHandle, ReplyData.data() + got, ReplyData.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err("Cannot read file");
                return;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        ReplyData.resize(got);
        ReplyCode = got == 0 ? kReplyEOFR : kReplyOK;
    } else if (c == "SIZE" && State == 100) {
        struct stat st {};
        if (::fstat(FileHandle, &st) != 0) {
            err("Cannot read file");
            return;
        }
        const uint32_t low = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
        ok(std::string(reinterpret_cast<const char*>(&low), 4));
    } else if (c == "RSET" && State == 100) {
        ::lseek(FileHandle, 0, SEEK_SET);
        ok();
    } else if (c == "QUIT" && State == 100) {
        closeFile();
        ok();
        State = 1;
    }
}

} // namespace kv::remote
