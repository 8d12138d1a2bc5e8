#pragma once
// What the program uses of the sibling product Marlowin: its application
// object, the data, list and channel objects it hands out, its event
// connection, and the few services of the machine around it (its process,
// the registration of its server). Exactly these members; a backend binds
// them to a real Marlowin. This platform has none: its backend says so and
// does nothing to other processes or to any registry. Tests bind a fake.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// A window the sibling docks its setup window into; 0 undocks.
using TWindowHandle = uint64_t;

class TEventSink;

// One channel of the sibling, as the program switches and reads it back.
class TMarlowinChannel {
public:
    virtual ~TMarlowinChannel() = default;
    virtual void SetUsed(bool Used) = 0;
    // A 16-bit boolean: not 0 is used.
    virtual int16_t GetUsed() = 0;
    // The older sibling's zero and range divisor, and the newer one's.
    virtual double GetZero() = 0;
    virtual double GetRangeDivisor() = 0;
    virtual double GetZero63() = 0;
    virtual double GetRangeDivisor63() = 0;
    // The channel's scaling of an input value.
    virtual double Scaled(double X) = 0;
    virtual double GetRangeLow() = 0;
    virtual double GetRangeHigh() = 0;
    virtual int32_t GetColor() = 0;   // 0x00BBGGRR
    virtual std::string GetName() = 0;
    virtual std::string GetQuantity() = 0;
    virtual std::string GetUnit() = 0;
};

class TMarlowinChannelList {
public:
    virtual ~TMarlowinChannelList() = default;
    virtual int32_t Count() = 0;
    virtual std::shared_ptr<TMarlowinChannel> Item(int32_t I) = 0;
};

// The sibling's channel groups; each item is the list of its channels.
class TMarlowinGroupList {
public:
    virtual ~TMarlowinGroupList() = default;
    virtual int32_t Count() = 0;
    virtual std::shared_ptr<TMarlowinChannelList> Item(int32_t I) = 0;
};

// Item 1 of the group list holds the analogue channels.
constexpr int32_t kMarlowinAnalogGroup = 1;

class TMarlowinData {
public:
    virtual ~TMarlowinData() = default;
    virtual std::shared_ptr<TMarlowinGroupList> Groups() = 0;
    // Every channel of every group.
    virtual std::shared_ptr<TMarlowinChannelList> Channels() = 0;
};

// The channel descriptions: three texts per channel.
class TMarlowinDescriptions {
public:
    virtual ~TMarlowinDescriptions() = default;
    virtual int32_t Count() = 0;
    virtual std::vector<std::string> Item(int32_t I) = 0;
};

// The sibling's application object. Every call that fails raises.
class TMarlowinApp {
public:
    virtual ~TMarlowinApp() = default;
    virtual std::shared_ptr<TMarlowinData> GetData() = 0;
    virtual void SetSetupActive(bool Active) = 0;
    virtual void StopAcquisition() = 0;
    // Initialisation after the start.
    virtual void Initialize() = 0;
    virtual TWindowHandle GetSetupParent() = 0;
    virtual void SetSetupParent(TWindowHandle Parent) = 0;
    // Three display options of the sibling's own window.
    virtual void SetDisplayOption1(bool On) = 0;
    virtual void SetDisplayOption2(bool On) = 0;
    virtual void SetDisplayOption3(bool On) = 0;
    // Prepares the setup before it becomes active.
    virtual void PrepareSetup() = 0;
    virtual void ShowSetup(int32_t Page) = 0;
    virtual void LoadSetup(const std::string& FileName) = 0;
    virtual void SaveSetup(const std::string& FileName) = 0;
    virtual void NewSetup() = 0;
    // This program's folder, with a trailing separator.
    virtual void SetProgramFolder(const std::string& Folder) = 0;
    // The docked setup window's place in its parent.
    virtual void SetSetupLeft(int32_t Left) = 0;
    virtual void SetSetupTop(int32_t Top) = 0;
    virtual int32_t GetSetupTop() = 0;
    virtual void SetSetupWidth(int32_t Width) = 0;
    virtual void SetSetupHeight(int32_t Height) = 0;
    virtual std::string GetVersionText() = 0;
    virtual void GetVersion(int32_t& Major, int32_t& Minor, int32_t& Revision) = 0;
    virtual std::shared_ptr<TMarlowinDescriptions> GetDescriptions() = 0;
    // The event connection: the sink receives the sibling's events on the
    // main thread until Unadvise with the cookie Advise gave.
    virtual int32_t Advise(TEventSink& Sink) = 0;
    virtual void Unadvise(int32_t Cookie) = 0;
};

// The machine around the sibling.
class TMarlowinSystem {
public:
    virtual ~TMarlowinSystem() = default;
    // Empty when the sibling product can run here, else why it cannot.
    virtual std::string Unavailable() = 0;
    // Starts the sibling's automation server and gives its application
    // object; raises when there is none.
    virtual std::shared_ptr<TMarlowinApp> CreateApp() = 0;
    // The ids of the running processes whose executable is Name (any case).
    virtual std::vector<int32_t> ProcessesNamed(const std::string& Name) = 0;
    virtual bool KillProcess(int32_t Pid) = 0;
    // Names ExeFile as the local server of the sibling's class.
    virtual void RegisterLocalServer(const std::string& ExeFile) = 0;
    // The card driver's usage-count check, which the sibling needs off.
    virtual void SetCardUsageCheck(bool On) = 0;
};

// The text the platform backend gives for Unavailable.
constexpr const char* kMarlowinUnavailable = "the sibling product is not available on this platform";

// This platform's backend: no sibling, no process is looked at or ended,
// no registry is written.
std::shared_ptr<TMarlowinSystem> PlatformMarlowinSystem();
// Binds a backend (none: the platform's again).
void BindMarlowinSystem(std::shared_ptr<TMarlowinSystem> System);
TMarlowinSystem& MarlowinSystem();

// The creator of the sibling's application object.
struct CoApp {
    static std::shared_ptr<TMarlowinApp> Create();
};

} // namespace kv
