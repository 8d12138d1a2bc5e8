#pragma once
// The recorder's remote-control command set: one TScopeServerProto per
// connection (its small state machine and transfer file), and one
// TRemoteControl shared by all connections, which holds the program-wide
// remote flags and talks to the main window through TScopeServerHost.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/remote/TcpIpUnit.h"

namespace kv {
class TFileNameData;
}

namespace kv::remote {

// Four-byte codes.
inline const std::string kReplyOK("OK\0\0", 4);
inline const std::string kReplyERR("ERR\0", 4);
inline const std::string kReplyUNKN("UNKN", 4);
inline const std::string kReplyEOFR("EOFR", 4);
inline const std::string kReplyNone(4, '\0');

// The most a SEND reply carries, and so the receive buffer's limit too.
constexpr int32_t kTransferBlockSize = 65536;

// The driver's state as GetDriverState gives it and RECF sends it (one
// byte): the state of its slowest card, in the drivers' numbers of the card
// states. From dsPostTrigger on the card has triggered; a driver without
// cards of its own, or whose cards have all finished, is dsDone.
enum TDriverState : uint8_t {
    dsPreparing = 0,
    dsPreTrigger = 1,
    dsWaitTrigger = 2,
    dsPostTrigger = 3,
    dsWaitRead = 4,
    dsReading = 5,
    dsDone = 6,
};

// A connection's state; which commands it takes depends on it.
enum class TRemoteState : int32_t {
    Start = 0,        // after connect, after MSQT
    Measuring = 1,    // after MEAS
    Recording = 2,    // after REC, until RECF sees its end or ABRT ends it
    Transfer = 100,   // a file is open for download (FILE until QUIT)
};

enum class TRemoteSetupCommand { Save, SaveAs, Load };

// What remote control asks of the main window. Every call runs on the main
// thread; a failure is raised as Exception.
class TScopeServerHost {
public:
    virtual ~TScopeServerHost() = default;
    virtual void SetremonteMode(bool On) = 0;
    // The main window's remote-record flag: while set, the end of a
    // recording returns to Measure and asks no header questions. MEAS sets
    // it, and nothing clears it while the program runs.
    virtual void SetRemoteRecordFlag(bool On) = 0;
    virtual void SetFullScreenMode(bool On) = 0;
    virtual void SetupCommand(TRemoteSetupCommand Command) = 0;
    // Every card setup frame's maximum-record-length option.
    virtual void SetMaxRecordLength(bool On) = 0;
    virtual std::string GetSetupName() = 0;
    // Measure mode on the channel page / the empty mode.
    virtual void EnterMeasureMode() = 0;
    virtual void EnterEmptyMode() = 0;
    // The screen switch with the button of that tag (1 channels, 2 preview,
    // 3 trigger, 4 cursors).
    virtual void SetScreenButton(int32_t Tag) = 0;
    // The data folder, ending in a separator.
    virtual std::string GetDataFolder() = 0;
    // The recording flag (set from the record mode's entry until the end of
    // the recording has been handled).
    virtual bool IsRecording() = 0;
    // The current driver's state (dsDone without a driver).
    virtual TDriverState GetDriverState() = 0;
    // Starts a recording into the name the file naming now gives, with the
    // record button's checks but no dialogs; returns the store engine's file
    // name. Raises with the checks' message when they refuse.
    virtual std::string StartRemoteRecording() = 0;
    // The Abort button.
    virtual void AbortRecording() = 0;
    // Why the last recording was cut short (a full disk ...); empty when
    // it was stored whole.
    virtual std::string LastRecordingFailure() { return {}; }
};

// The remote state shared by every connection. All members run on the main
// thread (connections reach them through Synchronize).
class TRemoteControl {
public:
    TRemoteControl(TScopeServerHost& Host, TFileNameData& Naming, std::string VersionText);
    TRemoteControl(const TRemoteControl&) = delete;
    TRemoteControl& operator=(const TRemoteControl&) = delete;

    // Read by the connection threads; fixed at creation.
    const std::string VersionText;

    // Connection ids start at 1. A connection switches remote mode on; its
    // end leaves it on (only REM0 switches it off).
    uint64_t Connected();
    void Disconnected(uint64_t Id);

    // The commands; false with Error filled when refused.
    bool Measure(uint64_t Id, std::string& Error);
    bool Quit(std::string& Error);
    void RemoteOff();
    // SETU: Save and SaveAs are carried out; Load only while no recording
    // runs. While one SETU of remote control runs (its dialog is open),
    // another one is refused. A refusal is reported (the log and the
    // window's error line); SETU has no reply either way.
    void SetupCommand(TRemoteSetupCommand Command);
    // A SETU of remote control runs (its dialog may be open).
    bool SetupDialogOpen() const { return SetupRunning; }
    // False with "Recording in progress" while a recording runs.
    bool NotRecording(std::string& Error);
    // REC: the recorded file's full path in Reply, or the reason in Reply.
    // The naming is switched to that one file and stays so after the
    // recording; a start that fails gives the naming back as it was.
    bool StartRecord(uint64_t Id, const std::string& Name, std::string& Reply);
    // True while the recording this connection started is running; State
    // then holds the driver's state.
    bool OwnRecordingRunning(uint64_t Id, TDriverState& State);
    enum class TAbortResult { Aborted, Triggered, NotRunning };
    TAbortResult Abort(uint64_t Id);
    // Why the recording this connection started was cut short, once it has
    // ended; empty when it completed (or none ended). Finished takes it,
    // Pending only looks.
    std::string FinishedOutcome(uint64_t Id);
    std::string PendingOutcome(uint64_t Id);

    // The record road calls this once it has handled the end of a recording
    // (also after Abort and after a start that failed): the recording's
    // outcome is kept for the connection that started it.
    void RecordingEnded();
    // Set while a recording started by REC runs.
    bool RemoteRecording() const { return RecordingOwner != 0; }
    bool RemoteRecordFlag() const { return Flag; }
    int32_t ConnectionCount() const { return Connections; }

    // The main window goes: later calls change nothing.
    void Shutdown() { Host = nullptr; }

    TScopeServerHost* Host;

private:
    TFileNameData& Naming;
    uint64_t NextId = 1;
    int32_t Connections = 0;
    uint64_t RecordingOwner = 0;
    // The cut-short outcomes not yet told to their connections.
    std::map<uint64_t, std::string> Outcomes;
    bool SavedMultiFile = false;
    std::string SavedFixedName;
    bool Flag = false;
    bool SetupRunning = false;
};

// FILE: opens the name ("\" taken as "/") read-only below the data folder
// (a full path only when it begins with the data folder, as given or
// resolved), through a descriptor of the folder: no step of it may leave
// the folder, a link that stays inside is followed. The descriptor of a
// regular file inside, else -1; Path (when asked) gets the file's path.
int OpenTransferFile(const std::string& DataFolder, const std::string& Name, std::string* Path = nullptr);
// REC: the file-name part of Name (its folders are dropped); false with the
// reason in Error for an empty name, ".", "..", a folder part that climbs
// out with "..", or a name that is taken by something other than a regular
// file inside the data folder.
bool RemoteRecordName(const std::string& DataFolder, const std::string& Name, std::string& FileName,
                      std::string& Error);

class TScopeServerProto : public TProtocol {
public:
    explicit TScopeServerProto(TRemoteControl& Remote);
    ~TScopeServerProto() override;

    int32_t MaxBlockSize() override { return kTransferBlockSize; }
    void ClientConnected() override;
    // Looks the command up in Commands: a code the table does not hold, or
    // one sent in another state than its own, is answered "UNKN".
    void ExecuteCommand(const std::string& Cmd, const std::string& Data, std::string& ReplyCode,
                        std::string& ReplyData) override;
    void ClientDisconnected() override;

    TRemoteState State = TRemoteState::Start;
    std::string FileName;
    std::string RecordName;
    std::string SetupNameText;

private:
    // The reply being built; it starts as "UNKN" without data.
    struct TReply;
    using THandler = void (TScopeServerProto::*)(const std::string& Data, TReply& Reply);
    // One command: its four-byte code, the state it is taken in (none: in
    // every state) and what it does.
    struct TCommand {
        std::string_view Code;
        std::optional<TRemoteState> State;
        THandler Handler;
    };
    static const TCommand Commands[];

    void cmdFSCR(const std::string& Data, TReply& Reply);
    void cmdTEST(const std::string& Data, TReply& Reply);
    void cmdSETU(const std::string& Data, TReply& Reply);
    void cmdSETR(const std::string& Data, TReply& Reply);
    void cmdREM0(const std::string& Data, TReply& Reply);
    void cmdGSET(const std::string& Data, TReply& Reply);
    void cmdMEAS(const std::string& Data, TReply& Reply);
    void cmdFILE(const std::string& Data, TReply& Reply);
    void cmdSETM(const std::string& Data, TReply& Reply);
    void cmdREC(const std::string& Data, TReply& Reply);
    void cmdMSQT(const std::string& Data, TReply& Reply);
    void cmdRECQuery(const std::string& Data, TReply& Reply);
    void cmdRECF(const std::string& Data, TReply& Reply);
    void cmdABRT(const std::string& Data, TReply& Reply);
    void cmdSEND(const std::string& Data, TReply& Reply);
    void cmdSIZE(const std::string& Data, TReply& Reply);
    void cmdRSET(const std::string& Data, TReply& Reply);
    void cmdQUIT(const std::string& Data, TReply& Reply);

    void closeFile();
    // Runs f(Remote) on the main thread and gives what it returned; none
    // when the main window has gone (Shutdown) or the peer went while f
    // waited. f captures by value: it may outlive the command.
    template <class F> auto onMain(F f) -> std::optional<decltype(f(std::declval<TRemoteControl&>()))>;

    TRemoteControl& Remote;
    uint64_t Id = 0;
    int FileHandle = -1;   // the transfer file, read-only
};

} // namespace kv::remote
