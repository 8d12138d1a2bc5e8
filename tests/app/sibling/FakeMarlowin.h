/*
 * Answers the sibling interfaces from one shared FakeWorld, which holds both the values a test
 * chooses and the log of calls made. BoundFake creates the world and binds a System over it; the
 * code under test then gets an App from the System, Data from the App, and lists and channels from
 * there. The objects below the System hold plain references to the world, so it must outlive them.
 * A logged call is recorded before it takes effect and may throw at that point, so a call made to
 * fail shows in the log but changes nothing else.
 */
#pragma once
// A recording stand-in for the sibling product: every call on its
// application, data, list and channel objects and on the machine around it
// is logged as one line, in order. Channel values, version and the setup
// bytes it saves are the test's.
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/sibling/Marlowin_TLB.h"
#include "app/sibling/VoskEvents.h"
#include "platform/Exception.h"

namespace siblingtest {

struct FakeChannel {
    // Holds 0 for off and -1 for on, as SetUsed writes it, so a comparison with 1 would miss a
    // channel in use.
    int16_t Used = 0;
    // This pair and the next are independent of each other and of Gain and Shift; a test that
    // needs them to agree has to set them so.
    double Zero = 0.0, RangeDivisor = 1.0;
    double Zero63 = 0.0, RangeDivisor63 = 1.0;
    // The scaling f(x) = Gain x + Shift.
    double Gain = 1.0, Shift = 0.0;
    double Low = -10.0, High = 10.0;
    int32_t Color = 0xFF;
    std::string Name = "Ch", Quantity = "U", Unit = "V";
};

struct FakeWorld {
    // One log for all objects, so the order of calls between different objects can be compared
    // too. Tests may clear it midway to look at a later phase alone.
    std::vector<std::string> Calls;
    // Machine
    std::string Unavailable;             // empty: the sibling runs
    // One copy runs by default, so a test of a clean start has to clear this list.
    std::vector<int32_t> Running{4711};  // ids of running copies
    bool Missing = false;                // the server cannot be started
    // Application
    int32_t Major = 6, Minor = 3, Revision = 7;
    // Not derived from the three numbers above; a test that changes one sets the other to match.
    std::string VersionText = "6.3.7";
    std::vector<FakeChannel> Channels = std::vector<FakeChannel>(4);
    // Positions in Channels, so each value must be below its size. The order here is the order in
    // which the list hands the channels out.
    std::vector<int32_t> AnalogChannels{0, 1, 2, 3};   // group list item 1
    std::vector<std::array<std::string, 3>> Descriptions;
    // The text has a zero byte inside, so the length is given explicitly: 23 for the array less 1
    // for the terminator makes 22 bytes. Built from the bare literal, the string would end after
    // the 13 characters before the zero.
    std::string SavedSetup = std::string("sibling setup\0\x86\x87 bytes", sizeof("sibling setup\0\x86\x87 bytes") - 1);
    bool SaveWritesFile = true;
    std::string LoadedSetup;
    kv::TWindowHandle Parent = 0;
    int32_t Top = 0;
    // Not owned, and null while nobody is connected.
    kv::TEventSink* Sink = nullptr;
    int32_t Cookie = 0;
    // A call of this name raises (once "Name" is logged).
    std::string FailOn;
    // Weak so that the world does not keep the application alive; a strong pointer here would hold
    // back the "App released" entry when the link lets go.
    std::weak_ptr<kv::TMarlowinApp> App;

    void Log(const std::string& call)
    {
        Calls.push_back(call);
        // The name is all the text before the bracket, object prefix included: "Initialize()"
        // fails on "Initialize", but a channel call needs "Channel[2].GetZero". Text without a
        // bracket is compared whole.
        const std::string name = call.substr(0, call.find('('));
        if (!FailOn.empty() && name == FailOn) throw kv::Exception(FailOn + " failed");
    }
    int32_t Fire(int32_t id, const std::vector<std::string>& args)
    {
        // The -1 tells a test that no sink was connected, as distinct from whatever a connected
        // sink answers.
        return Sink ? Sink->Invoke(id, args) : -1;
    }
    // The calls from the first one named from on.
    std::vector<std::string> From(const std::string& from) const
    {
        // Compares only the start of each entry, so "SetSetup" would already stop at
        // "SetSetupActive(1)"; add the bracket to name one call exactly. Without a match the
        // result is empty.
        for (size_t i = 0; i < Calls.size(); ++i)
            if (Calls[i].rfind(from, 0) == 0) return {Calls.begin() + long(i), Calls.end()};
        return {};
    }
    // Only the calls whose text begins with one of the prefixes.
    std::vector<std::string> Only(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> v;
        for (const std::string& c : Calls)
            for (const std::string& p : prefixes)
                if (c.rfind(p, 0) == 0) {
                    v.push_back(c);
                    // One match is enough; without this a call that fits two prefixes would be
                    // listed twice.
                    break;
                }
        return v;
    }
};

inline std::string B(bool b) { return b ? "1" : "0"; }

// Keeps an index instead of a copy, so several objects for one channel share its state, and a
// value the test changes later is seen by objects already handed out.
class Channel : public kv::TMarlowinChannel {
public:
    Channel(FakeWorld& w, int32_t i) : w_(w), i_(i) {}
    FakeChannel& c() { return w_.Channels[size_t(i_)]; }
    std::string at(const char* op) { return "Channel[" + std::to_string(i_) + "]." + op; }
    void SetUsed(bool u) override
    {
        w_.Log(at("SetUsed(") + B(u) + ")");
        c().Used = u ? -1 : 0;
    }
    // The comma runs the log first and yields the value after it, so a call set to fail throws
    // before anything is read. The other one-line getters work the same way.
    int16_t GetUsed() override { return w_.Log(at("GetUsed()")), c().Used; }
    double GetZero() override { return w_.Log(at("GetZero()")), c().Zero; }
    double GetRangeDivisor() override { return w_.Log(at("GetRangeDivisor()")), c().RangeDivisor; }
    double GetZero63() override { return w_.Log(at("GetZero63()")), c().Zero63; }
    double GetRangeDivisor63() override { return w_.Log(at("GetRangeDivisor63()")), c().RangeDivisor63; }
    // With Gain 2 and Shift 1, an x of 3 gives 7.
    double Scaled(double x) override { return w_.Log(at("Scaled()")), c().Gain * x + c().Shift; }
    double GetRangeLow() override { return w_.Log(at("GetRangeLow()")), c().Low; }
    double GetRangeHigh() override { return w_.Log(at("GetRangeHigh()")), c().High; }
    int32_t GetColor() override { return w_.Log(at("GetColor()")), c().Color; }
    std::string GetName() override { return w_.Log(at("GetName()")), c().Name; }
    std::string GetQuantity() override { return w_.Log(at("GetQuantity()")), c().Quantity; }
    std::string GetUnit() override { return w_.Log(at("GetUnit()")), c().Unit; }

private:
    FakeWorld& w_;
    int32_t i_;
};

// The membership is fixed when the list is made, while the channels behind it stay live. Position
// and channel number may differ: with members {2, 0}, Item(0) is logged on the list but returns
// the object that logs as Channel[2].
class ChannelList : public kv::TMarlowinChannelList {
public:
    ChannelList(FakeWorld& w, std::string name, std::vector<int32_t> members)
        : w_(w), name_(std::move(name)), members_(std::move(members))
    {
    }
    int32_t Count() override { return w_.Log(name_ + ".Count()"), int32_t(members_.size()); }
    std::shared_ptr<kv::TMarlowinChannel> Item(int32_t i) override
    {
        w_.Log(name_ + ".Item(" + std::to_string(i) + ")");
        if (i < 0 || size_t(i) >= members_.size()) throw kv::Exception("list index out of bounds");
        return std::make_shared<Channel>(w_, members_[size_t(i)]);
    }

private:
    FakeWorld& w_;
    std::string name_;
    std::vector<int32_t> members_;
};

class GroupList : public kv::TMarlowinGroupList {
public:
    explicit GroupList(FakeWorld& w) : w_(w) {}
    int32_t Count() override { return w_.Log("Groups.Count()"), 2; }
    std::shared_ptr<kv::TMarlowinChannelList> Item(int32_t i) override
    {
        w_.Log("Groups.Item(" + std::to_string(i) + ")");
        // Any index other than the analog group gets an empty list and no exception, even one
        // beyond the count of 2.
        if (i == kv::kMarlowinAnalogGroup) return std::make_shared<ChannelList>(w_, "Analog", w_.AnalogChannels);
        return std::make_shared<ChannelList>(w_, "Digital", std::vector<int32_t>{});
    }

private:
    FakeWorld& w_;
};

class Data : public kv::TMarlowinData {
public:
    explicit Data(FakeWorld& w) : w_(w) {}
    std::shared_ptr<kv::TMarlowinGroupList> Groups() override
    {
        w_.Log("Data.Groups()");
        return std::make_shared<GroupList>(w_);
    }
    std::shared_ptr<kv::TMarlowinChannelList> Channels() override
    {
        w_.Log("Data.Channels()");
        // Lists every channel by its own number, so here position and channel number are the same.
        std::vector<int32_t> all;
        for (size_t i = 0; i < w_.Channels.size(); ++i) all.push_back(int32_t(i));
        return std::make_shared<ChannelList>(w_, "Channels", all);
    }

private:
    FakeWorld& w_;
};

class Descriptions : public kv::TMarlowinDescriptions {
public:
    explicit Descriptions(FakeWorld& w) : w_(w) {}
    int32_t Count() override { return w_.Log("Descriptions.Count()"), int32_t(w_.Descriptions.size()); }
    std::vector<std::string> Item(int32_t i) override
    {
        w_.Log("Descriptions.Item(" + std::to_string(i) + ")");
        // A bad index raises std::out_of_range here, not the kv::Exception of the channel lists; a
        // negative one turns into a huge size_t and is caught as well.
        const auto& d = w_.Descriptions.at(size_t(i));
        return {d.begin(), d.end()};
    }

private:
    FakeWorld& w_;
};

class App : public kv::TMarlowinApp {
public:
    explicit App(FakeWorld& w) : w_(w) {}
    // Written straight to the list because Log can throw, and an exception leaving a destructor
    // would end the program.
    ~App() override { w_.Calls.push_back("App released"); }
    std::shared_ptr<kv::TMarlowinData> GetData() override
    {
        w_.Log("GetData()");
        return std::make_shared<Data>(w_);
    }
    void SetSetupActive(bool a) override { w_.Log("SetSetupActive(" + B(a) + ")"); }
    void StopAcquisition() override { w_.Log("StopAcquisition()"); }
    void Initialize() override { w_.Log("Initialize()"); }
    kv::TWindowHandle GetSetupParent() override { return w_.Log("GetSetupParent()"), w_.Parent; }
    void SetSetupParent(kv::TWindowHandle p) override
    {
        // The handle differs from run to run, so the log only tells a window from none.
        w_.Log(p ? "SetSetupParent(panel)" : "SetSetupParent(0)");
        w_.Parent = p;
    }
    void SetDisplayOption1(bool on) override { w_.Log("SetDisplayOption1(" + B(on) + ")"); }
    void SetDisplayOption2(bool on) override { w_.Log("SetDisplayOption2(" + B(on) + ")"); }
    void SetDisplayOption3(bool on) override { w_.Log("SetDisplayOption3(" + B(on) + ")"); }
    void PrepareSetup() override { w_.Log("PrepareSetup()"); }
    void ShowSetup(int32_t page) override { w_.Log("ShowSetup(" + std::to_string(page) + ")"); }
    void LoadSetup(const std::string& file) override
    {
        w_.Log("LoadSetup(" + file + ")");
        std::ifstream f(file, std::ios::binary);
        if (!f) throw kv::Exception("setup file missing");
        // Keeps the raw bytes, zeros included, so a test can compare them with what was handed
        // over even if the file is deleted afterwards.
        w_.LoadedSetup.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void SaveSetup(const std::string& file) override
    {
        w_.Log("SaveSetup(" + file + ")");
        // Returns as if all went well but leaves no file, which lets a test see how the caller
        // copes with a silent failure.
        if (!w_.SaveWritesFile) return;
        std::ofstream f(file, std::ios::binary);
        f << w_.SavedSetup;
    }
    void NewSetup() override { w_.Log("NewSetup()"); }
    void SetProgramFolder(const std::string& folder) override { w_.Log("SetProgramFolder(" + folder + ")"); }
    void SetSetupLeft(int32_t v) override { w_.Log("SetSetupLeft(" + std::to_string(v) + ")"); }
    void SetSetupTop(int32_t v) override
    {
        w_.Log("SetSetupTop(" + std::to_string(v) + ")");
        // Remembered because it can be read back; left, width and height are only logged.
        w_.Top = v;
    }
    int32_t GetSetupTop() override { return w_.Log("GetSetupTop()"), w_.Top; }
    void SetSetupWidth(int32_t v) override { w_.Log("SetSetupWidth(" + std::to_string(v) + ")"); }
    void SetSetupHeight(int32_t v) override { w_.Log("SetSetupHeight(" + std::to_string(v) + ")"); }
    std::string GetVersionText() override { return w_.Log("GetVersionText()"), w_.VersionText; }
    void GetVersion(int32_t& a, int32_t& b, int32_t& c) override
    {
        w_.Log("GetVersion()");
        a = w_.Major;
        b = w_.Minor;
        c = w_.Revision;
    }
    std::shared_ptr<kv::TMarlowinDescriptions> GetDescriptions() override
    {
        w_.Log("GetDescriptions()");
        return std::make_shared<Descriptions>(w_);
    }
    int32_t Advise(kv::TEventSink& sink) override
    {
        w_.Log("Advise()");
        // Only the address is kept, so the sink must live until Unadvise clears it.
        w_.Sink = &sink;
        return w_.Cookie = 77;
    }
    void Unadvise(int32_t cookie) override
    {
        w_.Log("Unadvise(" + std::to_string(cookie) + ")");
        // Disconnects whatever the cookie; a wrong one shows only in the log.
        w_.Sink = nullptr;
    }

private:
    FakeWorld& w_;
};

// Shares ownership of the world, so the world lasts at least as long as the binding that holds
// this object.
class System : public kv::TMarlowinSystem {
public:
    explicit System(std::shared_ptr<FakeWorld> w) : w_(std::move(w)) {}
    // Not logged, so asking leaves no trace in the sequences that tests compare.
    std::string Unavailable() override { return w_->Unavailable; }
    std::shared_ptr<kv::TMarlowinApp> CreateApp() override
    {
        w_->Log("CreateApp()");
        if (w_->Missing) throw kv::Exception("Class not registered");
        auto app = std::make_shared<App>(*w_);
        w_->App = app;
        return app;
    }
    std::vector<int32_t> ProcessesNamed(const std::string& name) override
    {
        w_->Log("ProcessesNamed(" + name + ")");
        // The same ids for any name; the name asked for is checked through the log.
        return w_->Running;
    }
    bool KillProcess(int32_t pid) override
    {
        w_->Log("KillProcess(" + std::to_string(pid) + ")");
        // Reports success but leaves Running as it was, so a second search finds the same ids
        // again.
        return true;
    }
    void RegisterLocalServer(const std::string& exe) override { w_->Log("RegisterLocalServer(" + exe + ")"); }
    void SetCardUsageCheck(bool on) override { w_->Log("SetCardUsageCheck(" + B(on) + ")"); }

private:
    std::shared_ptr<FakeWorld> w_;
};

// Binds a fake sibling for the scope of a test, the platform's after.
class BoundFake {
public:
    BoundFake() : World(std::make_shared<FakeWorld>()) { kv::BindMarlowinSystem(std::make_shared<System>(World)); }
    // Undoes the binding so that the next test does not run against this world.
    ~BoundFake() { kv::BindMarlowinSystem(nullptr); }
    std::shared_ptr<FakeWorld> World;
};

} // namespace siblingtest
