#pragma once
// TVoskModules: the single master of the module bus. It owns the serial line,
// writes a command and collects its reply with a time-out, and runs every
// command sequence of the amplifier modules, the remote modules and the power
// analysers on the records its current references point at.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "modules/bus/AlgoDueModules.h"
#include "modules/bus/BusReplies.h"
#include "modules/bus/RmxModules.h"
#include "modules/bus/SerialPort.h"

namespace kv {

class TVoskModule;
class TCommonDaq;

// What the bus master needs of the user interface. The main window installs
// its own; the defaults write a message box to stderr, run pending Qt events
// when an application object exists, sleep and sound the tone.
struct TBusUi {
    // A modal error box (text, caption).
    std::function<void(const std::string& text, const std::string& caption)> MessageBox;
    // A modal information message (the address-setting prompts).
    std::function<void(const std::string& text)> ShowMessage;
    // Lets the window process its pending messages during a wait.
    std::function<void()> ProcessMessages;
    // A pause of ms milliseconds inside a sequence.
    std::function<void(int ms)> Pause;
    // A tone (frequency in Hz, duration in ms).
    std::function<void(int frequency, int ms)> Beep;
};
TBusUi DefaultBusUi();

class TVoskModules {
public:
    // Largest number of bytes taken from the port by one read.
    static constexpr int kMaxRead = 10000;
    // Received bytes kept while a reply is awaited; older ones are dropped.
    static constexpr size_t kMaxRxBuffer = 65536;
    // Longest wait for a late reply before the next command of its kind.
    static constexpr int32_t kMaxLateWait = 1000;
    // Longest a stand-in device may hold a wait past its time-out.
    static constexpr int32_t kMaxStandInWait = 10000;

    explicit TVoskModules(void* owner = nullptr);
    ~TVoskModules();
    TVoskModules(const TVoskModules&) = delete;
    TVoskModules& operator=(const TVoskModules&) = delete;

    // ---- port and transport ------------------------------------------------
    // Reports and returns.
    void OpenComPort();
    void CloseComPort();
    // Reports and returns.
    void WriteRS232(const std::string& bytes);
    void readRS232();
    // Reports and returns.
    void SendComand(const std::string& command);
    // Reports and returns.
    void SendADComand(const std::string& frame);
    // The same, taking only a reply of the command's form (BusReplies.h);
    // whatever else arrives meanwhile is passed over and counted.
    void SendComand(const std::string& command, const TReplyForm& form);
    void SendADComand(const std::string& frame, const TReplyForm& form);
    // A handle is held (open, or the invalid value after a failed open).
    bool HasPortHandle() const { return handleState_ != 0; }
    bool PortOpen() const { return handleState_ == 1; }
    // The device the last open used.
    const std::string& DevicePath() const { return devicePath_; }

    // ---- text helpers ------------------------------------------------------
    static std::string ByteToHex2(uint8_t value);
    static std::string IntToHexN(int64_t value, int width);
    static int HexDigit(char c);
    static int32_t HexField(const std::string& text, int position, int count);
    static std::string SetDecimalSeparator(const std::string& text);

    // ---- amplifier modules (CurrentModule) ---------------------------------
    // Reports and returns.
    void ModuleCheck(int32_t address);
    bool SendModuleSettings(int mode, bool send);
    bool StoreSettingsP();
    bool StoreSettingsPFlag(bool flag);
    bool IsStorableType() const;
    std::string ReadZero();
    bool SetZero(const std::string& zero, bool skipQuery);
    bool SendSetX();
    bool SendSetXFollowUp();
    bool SendSetK();
    bool BridgeFollowUp();
    bool SendR7AndWait();
    bool SendR8AndWait();
    bool SendTAndWait();
    std::string SendValueV(int64_t value);
    bool ReadSerialNumbers();
    bool ReadSensorMemory();
    bool WriteSensorMemory();
    // Reports and returns.
    void ModuleAddressSet(int32_t address);
    void FillRackStep(int32_t address);
    bool AAFCheckFillFound();
    double ModuleScaleFactor(int32_t channel);
    // The front-panel lock of a module (remote mode), for the main window.
    // Reports and returns.
    void LockModule(TVoskModule* module, bool lock);

    // ---- remote modules (CurrentRmx) ---------------------------------------
    // Reports and returns.
    void RmxCheck(int32_t address);
    // Reports and returns.
    void RmxSet(int32_t newAddress, bool send);
    // Reports and returns.
    void RmxGetAddParameter();
    void RmxWriteAddParameter();
    void RmxSendRequest(int32_t timeOut);
    void RmxDecodeData();
    void RmxPoll();

    // ---- power analysers (CurrentAlgoDue) ----------------------------------
    // Reports and returns.
    void readAlgoLN(const std::string& serialNumber);
    // Reports and returns.
    void AlgoDueCheck(int32_t address, bool force);
    void AlgoDueSetAddress(int32_t address);
    void AlgoDueGetData();
    // One group of AlgoDueGetData (0..5), for loops that must be able to end
    // between groups.
    // Reports and returns.
    void AlgoDueGetGroup(int group);

    // ---- state -------------------------------------------------------------
    std::string PortName = "COM1";
    std::string RxBuffer;
    int32_t RxCount = 0;
    uint32_t StartTick = 0;
    int32_t TimeOut = 120;
    std::atomic<int16_t> Busy{0};
    std::string LastCommand;
    std::string Answer;
    TVoskModule* CurrentModule = nullptr;
    TRmxModule* CurrentRmx = nullptr;
    TAlgoDueModule* CurrentAlgoDue = nullptr;
    // The current acquisition driver (set by the main window), not owned.
    TCommonDaq* Daq = nullptr;
    TBusUi Ui;
    // Complete replies and frames passed over because they did not fit the
    // command they arrived for (noise, late replies).
    std::atomic<uint32_t> UnfitReplies{0};
    // A stand-in device on the line (a simulated rack, which shares the
    // machine with the bus master) may say, given the bytes written so far,
    // the bytes received since the last command and whether the wait is for
    // a late reply, that it is behind in taking them or in answering as it
    // means to; such a wait then goes on past its time-out, at most
    // kMaxStandInWait. Real devices keep their own time, so the program
    // leaves it empty.
    std::function<bool(uint64_t bytesWritten, uint64_t receivedSinceCommand, bool lateWait)> StandInBehind;
    uint64_t BytesWritten() const { return bytesWritten_; }

    TRmxModule& ScratchRmx() { return *scratchRmx_; }
    TAlgoDueModule& ScratchAlgoDue() { return *scratchAlgoDue_; }

private:
    void ReadFor(int32_t waitMs);
    void RmxReadSerial();
    // A complete reply taken: Answer, busy word 0, buffer emptied.
    bool TakeAnswer(std::string reply);
    bool WaitForText(const TReplyForm& form);
    bool TakeFrame(const TReplyForm& form);
    // Reads until complete() holds or ms have passed; false on time-out.
    bool CollectReply(const std::function<bool()>& complete, int32_t ms, bool lateWait = false);
    // Before a command goes out: waits out a late reply of the same kind
    // that may still come, then drops what has arrived.
    void PrepareToSend(const TReplyForm& form, bool frame);
    // After a command: notes an unanswered kind.
    void NoteOutcome(const TReplyForm& form);
    // A line fault is reported once until the line has worked again.
    void LineFault(const std::string& text, const char* logName);
    bool AnswerIsAck() const { return Answer == "!ACK\r"; }
    std::string AA() const;
    void Beep();
    void Process();
    void Pause(int ms);
    // Polls "??" AA until a reply comes or ms have passed.
    bool PollStatus(int ms);
    // Waits for "!ACK" without sending until ms have passed.
    bool WaitAck(int ms);
    bool R7R8B(bool r8);
    void ReadCalibrationIfNeeded();

    void* owner_;
    TSerialPort port_;
    int handleState_ = 0;   // 0 none, 1 open, -1 invalid (failed open)
    std::string devicePath_;
    std::recursive_mutex busMutex_;   // held for one transaction
    std::string lateKind_;            // kind of the last unanswered command
    std::chrono::steady_clock::time_point lateUntil_{};
    bool lineFaultReported_ = false;
    std::atomic<uint64_t> bytesWritten_{0};
    uint64_t receivedSinceCommand_ = 0;
    bool readFailed_ = false;         // the current wait hit a read fault
    std::unique_ptr<TRmxModule> scratchRmx_;
    std::unique_ptr<TAlgoDueModule> scratchAlgoDue_;
};

} // namespace kv
