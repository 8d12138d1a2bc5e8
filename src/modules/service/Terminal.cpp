/*
 * Runs the terminal's commands and keeps the state of its controls in a map by name, which a view
 * reads when Changed fires. A typical handler clears the old record and texts, calls the bus
 * master, then shows LastCommand, the raw Answer and the decoded record. The bus master fills the
 * records that FormShow lends it, so FormShow must come before any command and FormClose after the
 * last. The two live-data loops run inside their button's handler and pump window events;
 * releasing the toggle from such an event clears the running flag and ends them.
 */
#include "modules/service/Terminal.h"

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "modules/bus/VoskModules.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// The buttons a live-data loop disables (the toggle of the other loop
// among them).
const char* const kLiveButtons[] = {"GetConfigButton",  "SendButton",          "SetAddressButton",
                                    "RmxCheckButton",   "RmxSetSpeedButton",   "ReadADSNButton",
                                    "SetADAddressButton", "ReadADAddressButton", "AlgoDueGetDataSpeedButton",
                                    "RMXGetDataSpeedButton"};
// Disabled while an address is being set. SetAddressButton is left out because releasing it is how
// the user ends the wait.
const char* const kAddressButtons[] = {"GetConfigButton", "SendButton", "RmxCheckButton", "RmxSetSpeedButton",
                                       "RMXGetDataSpeedButton"};

// Control characters of a frame are not shown.
std::string Printable(const std::string& s)
{
    std::string out;
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative and be dropped with the control characters.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    return out;
}

} // namespace

std::string TTerminal::NoReplyText(int address, const char* device)
{
    return "No reply from address " + std::to_string(address) + ": no " + device + " answered.";
}

// Gives the controls their starting texts and visibility. C() creates an entry on first use, so a
// misspelt name adds a new control state instead of failing.
TTerminal::TTerminal(TModuleFormHost host) : host_(std::move(host)), rmx_(this), algoDue_(this)
{
    C("SendButton").Text = "Send > >";
    C("HexLabel").Text = "Hex: 0";
    C("GetConfigButton").Text = "Get config";
    C("SetAddressButton").Text = "Set address";
    C("RmxCheckButton").Text = "Get config";
    C("RmxSetSpeedButton").Text = "Set address";
    C("RMXGetDataSpeedButton").Text = "Get data";
    // The fields are Enabled, Visible, Down and Text in that order: the speed label starts hidden
    // until its loop runs.
    C("SpeedLabel") = {true, false, false, "Speed:"};
    C("RmxChPanel").Visible = false;
    for (int i = 0; i < kRmxInputs; ++i)
        C("Ch" + std::to_string(i) + "CheckBox").Text = std::to_string(i);
    C("ReadADSNButton").Text = "Get config";
    C("SetADAddressButton").Text = "Set address";
    C("ReadADAddressButton").Text = "Read address";
    C("AlgoDueGetDataSpeedButton").Text = "Get data";
    C("ADSpeedLabel") = {true, false, false, "Speed:"};
    C("AlgoChPanel").Visible = false;
    // The bare calls create empty entries, so that Controls() lists the edit fields from the
    // start.
    C("InputStringEdit");
    C("CodedEdit");
    C("AlgoDueSNEdit");
}

void TTerminal::Notify()
{
    if (Changed)
        Changed();
}

void TTerminal::Process()
{
    if (host_.Bus->Ui.ProcessMessages)
        host_.Bus->Ui.ProcessMessages();
}

void TTerminal::FormShow()
{
    TVoskModules& bus = *host_.Bus;
    bus.CurrentModule = &module_;
    bus.CurrentRmx = &rmx_;
    bus.CurrentAlgoDue = &algoDue_;
    C("CodedEdit").Text.clear();
    UncodedMemo.Clear();
    Page = pgDaq;
    Notify();
}

void TTerminal::FormClose()
{
    TVoskModules& bus = *host_.Bus;
    Guarded("TerminalForm.FormClose", [&] {
        // Both loops are ended through their own release path, which clears the running flag. A
        // loop still on the stack leaves at its next check of that flag.
        C("RMXGetDataSpeedButton").Down = false;
        RMXGetDataSpeedButtonClick(false);
        C("AlgoDueGetDataSpeedButton").Down = false;
        AlgoDueGetDataSpeedButtonClick(false);
        // A running address wait ends too.
        if (C("SetAddressButton").Down) {
            C("SetAddressButton").Down = false;
            SetAddressButtonClick(false);
        }
    });
    // The users after the form find the bus master's own records, never
    // the form's freed ones.
    bus.CurrentModule = nullptr;
    bus.CurrentRmx = &bus.ScratchRmx();
    bus.CurrentAlgoDue = &bus.ScratchAlgoDue();
}

// Ends a command of the text protocol: releases the address toggle, enables two buttons again and
// shows the reply without its last character. A reply "ABC" plus terminator shows as "ABC".
void TTerminal::DataRead()
{
    TVoskModules& bus = *host_.Bus;
    C("SetAddressButton").Down = false;
    C("GetConfigButton").Enabled = true;
    C("SendButton").Enabled = true;
    const std::string& a = bus.Answer;
    C("CodedEdit").Text = a.empty() ? std::string() : a.substr(0, a.size() - 1);
    Notify();
}

void TTerminal::DataReadFrame()
{
    // STX, ETX and the check byte are not shown; a shorter reply shows
    // nothing.
    const std::string& a = host_.Bus->Answer;
    // For the five bytes STX, A, B, ETX and check byte this takes two characters from index 1,
    // "AB".
    C("CodedEdit").Text = a.size() > 3 ? a.substr(1, a.size() - 3) : std::string();
    Notify();
}

void TTerminal::SendButtonClick()
{
    Guarded("TerminalForm.SendButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        module_.ClearSettings();
        const std::string text = C("InputStringEdit").Text;
        // The amplifier and remote module pages share the text protocol, a command ended by a
        // carriage return; the analyser page uses framed commands.
        if (Page != pgAlgoDue) {
            bus.SendComand(text + "\r");
            DataRead();
        } else {
            // The typed body goes out between STX and ETX; the bus master
            // adds the check byte.
            std::string frame = text;
            // Markers the user typed are not doubled. Empty input becomes a lone STX here, which
            // also makes the back() call below valid; the frame then goes out as STX, ETX.
            if (frame.empty() || frame.front() != kSTX)
                frame = std::string(1, kSTX) + frame;
            if (frame.back() != kETX)
                frame += kETX;
            bus.SendADComand(frame);
            DataReadFrame();
        }
    });
}

void TTerminal::GetConfigButtonClick()
{
    Guarded("TerminalForm.GetConfigButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        module_.ClearSettings();
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        // An empty Answer is the test for silence below, so a reply left from an earlier command
        // must not survive.
        bus.Answer.clear();
        bus.ModuleCheck(Address);
        C("InputStringEdit").Text = bus.LastCommand;
        // The cleared record would read as a module's configuration.
        if (bus.Answer.empty())
            UncodedMemo.Add(NoReplyText(Address, "module"));
        else
            module_.CopyToMemo(UncodedMemo);
        DataRead();
    });
}

// Press and release of the toggle both arrive here. A press stays inside ModuleAddressSet until
// the wait is over; a release then comes in as a nested call from an event.
void TTerminal::SetAddressButtonClick(bool down)
{
    Guarded("TerminalForm.SetAddressButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        module_.ClearSettings();
        C("SetAddressButton").Down = down;
        // Release is handled before the Busy test because it has to work while the bus is busy.
        // Setting Busy to 0 is its signal to the bus master.
        if (!down) {
            bus.Busy = 0;
            for (const char* b : kAddressButtons)
                C(b).Enabled = true;
            Notify();
            return;
        }
        // Another bus operation is under way: the press is refused and the toggle goes back up.
        if (bus.Busy >= 1) {
            C("SetAddressButton").Down = false;
            Notify();
            return;
        }
        for (const char* b : kAddressButtons)
            C(b).Enabled = false;
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        // What goes out, as the bus master writes it (upper-case hex).
        C("InputStringEdit").Text = "##" + ByteToHex2(static_cast<uint8_t>(Address)) + "SETD";
        // The view must show the command and the disabled buttons before the call below, which
        // waits.
        Notify();
        bus.ModuleAddressSet(Address);
        // If the bus master recorded no command, the text prepared above stays.
        C("InputStringEdit").Text = bus.LastCommand.empty() ? C("InputStringEdit").Text : bus.LastCommand;
        DataRead();
        // The wait is over: every button it disabled works again.
        for (const char* b : kAddressButtons)
            C(b).Enabled = true;
        // A wait that ended without a reply leaves the decoded memo empty, with no message.
        if (!bus.Answer.empty())
            module_.CopyToMemo(UncodedMemo);
        Notify();
    });
}

void TTerminal::AddressSpinEditChange()
{
    Guarded("TerminalForm.AdressSpinEditChange", [&] {
        // Both records were read from the former address and do not describe the new one.
        module_.ClearSettings();
        rmx_.RmxClear();
        char hex[8];
        // The width pads with a blank, not a zero: 26 gives "1a" and 10 gives " a". The mask keeps
        // the result to two digits, so 300 shows as "2c".
        std::snprintf(hex, sizeof hex, "%2x", Address & 0xFF);
        C("HexLabel").Text = std::string("Hex: ") + hex;
    }, [&] { C("HexLabel").Text = "Hex: -"; });
    Notify();
}

// Reads the remote module at Address into rmx_ and shows it. RmxSetSpeedButtonClick and the
// live-data start also call it and then use the record it filled.
void TTerminal::RmxCheckButtonClick()
{
    Guarded("TerminalForm.RmxCheckButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        rmx_.RmxClear();
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        module_.ClearSettings();
        bus.Answer.clear();
        bus.RmxCheck(Address);
        C("InputStringEdit").Text = bus.LastCommand;
        if (bus.Answer.empty())
            UncodedMemo.Add(NoReplyText(Address, "remote module"));
        else
            rmx_.CopyToMemo(UncodedMemo);
        DataRead();
    });
}

// Moves the remote module at Address to SetAddress. It reads the module first, writes the new
// address, then reads again at the new place, so the display shows what answers there. With
// Address 5 and SetAddress 9 the calls are check 5, set 9, check 9.
void TTerminal::RmxSetSpeedButtonClick()
{
    Guarded("TerminalForm.RmxSetSpeedButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        RmxCheckButtonClick();
        // The check reports its own failures and returns normally, so the record is what tells
        // whether a module was found. Without a model nothing is written to the bus.
        if (rmx_.Model <= 0)
            return;
        bus.RmxSet(SetAddress, true);
        // Copied now because the second check clears rmx_ and overwrites the command field; the
        // sent text is put back afterwards.
        const std::string sent = rmx_.ConfigText;
        Address = SetAddress;
        RmxCheckButtonClick();
        C("InputStringEdit").Text = sent;
        Notify();
    });
}

// One handler serves the check boxes of the inputs: tag is the input index, from 0 to kRmxInputs -
// 1, and other values are ignored.
void TTerminal::Ch0CheckBoxClick(int tag, bool checked)
{
    if (tag < 0 || tag >= kRmxInputs)
        return;
    rmx_.ChannelOn[static_cast<size_t>(tag)] = checked ? 1 : 0;
    C("Ch" + std::to_string(tag) + "CheckBox").Down = checked;
}

// Sets the buttons of kLiveButtons except the named one, the running loop's own toggle, which must
// stay usable to stop it. Names are compared by content, not by pointer.
void TTerminal::SetLiveButtons(bool enabled, const char* except)
{
    for (const char* b : kLiveButtons)
        if (std::string(b) != except)
            C(b).Enabled = enabled;
}

// Gives the average time per counted reply since startTick_: 10 replies in 2500 ms make 2500 / 10
// / 1000 = 0.25 s. Before the first reply the caption stands alone, which also avoids dividing by
// zero. Errors go on a second line.
std::string TTerminal::SpeedText(const std::string& caption, int errors) const
{
    std::string text = caption;
    if (replyCount_ > 0) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startTick_).count();
        text = caption + ": " + FloatToStrF(ms / replyCount_ / 1000.0, TFloatFormat::ffGeneral, 3, 3) + " s";
    }
    if (errors > 0)
        text += "\rErrors: " + std::to_string(errors);
    return text;
}

void TTerminal::RMXGetDataSpeedButtonClick(bool down)
{
    Guarded("TerminalForm.RMXGetDataSpeedButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        // The reference stays valid while C() adds further entries, since std::map does not move
        // its elements.
        TControl& button = C("RMXGetDataSpeedButton");
        button.Down = down;
        // A release only clears the flag and restores the controls; the loop itself belongs to the
        // earlier press, still on the stack. It comes before the Busy test so that a busy bus
        // cannot block stopping.
        if (!down) {
            rmxRunning_ = false;
            C("SpeedLabel").Visible = false;
            C("RmxChPanel").Visible = false;
            SetLiveButtons(true, "RMXGetDataSpeedButton");
            Notify();
            return;
        }
        if (bus.Busy >= 1) {
            button.Down = false;
            Notify();
            return;
        }
        C("RmxChPanel").Visible = true;
        for (int i = 0; i < kRmxInputs; ++i)
            Ch0CheckBoxClick(i, true);
        SetLiveButtons(false, "RMXGetDataSpeedButton");
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        C("SpeedLabel").Visible = true;
        // Set before the first bus call: if a release is handled during that call, the flag is
        // already false when DetRmxData tests it and no polling starts.
        rmxRunning_ = true;
        replyCount_ = 0;
        // The clock starts before the configuration read, so the first averages include that time.
        startTick_ = std::chrono::steady_clock::now();
        RmxCheckButtonClick();
        // The record just read tells how many inputs the module has; check boxes beyond that
        // number are hidden.
        const int n = rmx_.InputCount();
        for (int i = 0; i < kRmxInputs; ++i)
            C("Ch" + std::to_string(i) + "CheckBox").Visible = i < n;
        Notify();
        DetRmxData();
    });
}

// Polls until rmxRunning_ is cleared and refreshes the display after each poll. Each pass is
// guarded on its own, so a failure in one does not end the loop.
void TTerminal::DetRmxData()
{
    TVoskModules& bus = *host_.Bus;
    int errors = 0;
    const std::string caption = MsgStrings().GetMsgByIndex(100);
    while (rmxRunning_) {
        Guarded("TerminalForm.DetRmxData", [&] {
            // Caught here rather than by the outer guard, so that a failed poll is counted and the
            // error figure still reaches the display in the same pass.
            try {
                bus.RmxPoll();
            } catch (...) {
                ++errors;
            }
            // A single character would be only the terminator, so a reply needs at least two to
            // count.
            const std::string& a = bus.Answer;
            if (a.size() > 1)
                ++replyCount_;
            C("CodedEdit").Text = a.empty() ? std::string() : a.substr(0, a.size() - 1);
            rmx_.CopyDataToMemo(UncodedMemo);
            C("InputStringEdit").Text = bus.LastCommand;
            C("SpeedLabel").Text = SpeedText(caption, errors);
            Notify();
        });
        // Keeps the window alive: the toggle and Exit end the loop.
        BreatheWithEvents(bus, 1);
    }
}

void TTerminal::ReadADSNButtonClick()
{
    Guarded("TerminalForm.RmxCheckButtonCLick", [&] {
        TVoskModules& bus = *host_.Bus;
        rmx_.RmxClear();
        UncodedMemo.Clear();
        C("CodedEdit").Text.clear();
        module_.ClearSettings();
        bus.AlgoDueCheck(Address, true);
        // Analyser commands are framed with control characters, which would not read well in the
        // edit field.
        C("InputStringEdit").Text = Printable(bus.LastCommand);
        DataReadFrame();
        // ReadADAddressButtonClick takes this field as its search key, so a serial number read
        // here can be used there directly.
        C("AlgoDueSNEdit").Text = algoDue_.SerialNumber;
        // An analyser is known by its serial number, as the scan finds it.
        if (algoDue_.SerialNumber.empty())
            UncodedMemo.Add(NoReplyText(Address, "power analyser"));
        else
            algoDue_.CopyToMemo(UncodedMemo);
        Notify();
    });
}

void TTerminal::SetADAddressButtonClick()
{
    Guarded("TerminalForm.SetADAddressButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        UncodedMemo.Clear();
        // An analyser must have been read before its address can be changed; otherwise nothing is
        // sent and the memo stays empty.
        if (algoDue_.SerialNumber.empty())
            return;
        bus.AlgoDueSetAddress(SetADAddress);
        // Kept because the read at the new address replaces LastCommand and the command field.
        const std::string sent = Printable(bus.LastCommand);
        Address = SetADAddress;
        ReadADSNButtonClick();
        DataReadFrame();
        C("InputStringEdit").Text = sent;
        Notify();
    });
}

void TTerminal::ReadADAddressButtonClick()
{
    Guarded("TerminalForm.ReadADAddressButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        rmx_.RmxClear();
        UncodedMemo.Clear();
        C("CodedEdit").Text.clear();
        module_.ClearSettings();
        // Zero marks "not found": the lookup by serial number counts as answered only if it leaves
        // a positive address. Otherwise the raw and decoded fields stay empty.
        algoDue_.Address = 0;
        bus.readAlgoLN(C("AlgoDueSNEdit").Text);
        if (algoDue_.Address > 0) {
            C("InputStringEdit").Text = Printable(bus.LastCommand);
            DataReadFrame();
            C("AlgoDueSNEdit").Text = algoDue_.SerialNumber;
            algoDue_.CopyToMemo(UncodedMemo);
        }
        Notify();
    });
}

void TTerminal::VoltageCheckBoxClick(int tag, bool checked)
{
    if (tag < 0 || tag >= kAlgoGroups)
        return;
    const size_t g = static_cast<size_t>(tag);
    // A group's box also switches its quantities, a consecutive run in the quantity table. A group
    // with first index 3 and count 3 would switch 3, 4 and 5.
    algoDue_.GroupOn[g] = checked ? 1 : 0;
    for (int i = 0; i < AlgoGroupCount[g]; ++i)
        algoDue_.QuantityOn[static_cast<size_t>(AlgoGroupFirst[g] + i)] = checked ? 1 : 0;
}

void TTerminal::AlgoDueGetDataSpeedButtonClick(bool down)
{
    Guarded("TerminalForm.AlgoDueGetDataSpeedButtonClick", [&] {
        TVoskModules& bus = *host_.Bus;
        TControl& button = C("AlgoDueGetDataSpeedButton");
        button.Down = down;
        // Only a press is refused on a busy bus; a release goes on to the branch below.
        if (down && bus.Busy >= 1) {
            button.Down = false;
            Notify();
            return;
        }
        if (!down) {
            algoRunning_ = false;
            C("ADSpeedLabel").Visible = false;
            C("AlgoChPanel").Visible = false;
            SetLiveButtons(true, "AlgoDueGetDataSpeedButton");
            Notify();
            return;
        }
        C("AlgoChPanel").Visible = true;
        SetLiveButtons(false, "AlgoDueGetDataSpeedButton");
        C("CodedEdit").Text.clear();
        UncodedMemo.Clear();
        // Set ahead of the read below for the same reason as in the remote module loop: a release
        // during it must not be overwritten.
        algoRunning_ = true;
        C("ADSpeedLabel").Visible = true;
        replyCount_ = 0;
        startTick_ = std::chrono::steady_clock::now();
        ReadADSNButtonClick();
        Notify();
        DetAlgoDueData();
    });
}

void TTerminal::DetAlgoDueData()
{
    TVoskModules& bus = *host_.Bus;
    int errors = 0;
    while (algoRunning_) {
        Guarded("TerminalForm.DetRmxData", [&] {
            // Group by group, so that the toggle and Exit end the loop within
            // one reply's wait.
            for (int g = 0; g < kAlgoGroups && algoRunning_; ++g) {
                // Caught for each group, so one that fails adds to the error count and the
                // remaining groups are still read.
                try {
                    bus.AlgoDueGetGroup(g);
                } catch (...) {
                    ++errors;
                }
                // Lets a release through between two groups; the loop condition then skips the
                // rest of the sweep.
                Process();
            }
            // Tested once after the groups, on the last reply, so the speed shown is the time per
            // sweep over the groups, not per single reply.
            const std::string& a = bus.Answer;
            if (a.size() > 1)
                ++replyCount_;
            C("CodedEdit").Text = a.size() > 3 ? a.substr(1, a.size() - 3) : std::string();
            algoDue_.AlgoDueCopyDataToMemo(UncodedMemo);
            C("InputStringEdit").Text = Printable(bus.LastCommand);
            C("ADSpeedLabel").Text = SpeedText("Speed", errors);
            Notify();
        });
        BreatheWithEvents(bus, 1);
    }
}

} // namespace kv
