#pragma once
// TFillRack: the logic of the fill-rack wizard. The whole rack: it walks
// the channels and lets the bus master wait at each for the module whose
// button is pressed; one channel: it fills or clears that channel's module.
#include <functional>
#include <string>

#include "modules/service/ModuleFormHost.h"

namespace kv {

class TChannelData;

// The wizard's modes (the numbers the main window opens it with).
enum class TFillRackMode : uint8_t { WholeRack = 1, OneChannel = 2 };

class TFillRack {
public:
    explicit TFillRack(TModuleFormHost host);

    TFillRackMode Mode = TFillRackMode::WholeRack;
    int32_t ChannelIndex = 0;

    void StartTimerTimer();
    void SkipButtonClick();
    void FinishButtonClick();
    void FillButtonClick();
    void ClearModuleButtonClick();
    void CancelModuleButtonClick();
    void SetAlgodueButtonClick();
    // Escape or the window closed: a running wait ends, nothing is cleared.
    void Abandon();

    // What the view shows.
    struct TButton {
        bool Visible = true;
        std::string Caption;
    };
    std::string EventLabel = "  Press the upper button of module in channel 0";
    std::string CommandLabel = "CommandLabel";
    bool CommandLabelVisible = false;
    bool AlgoDueVisible = false;   // AlgodueSNEdit and SetAlgodueButton
    std::string AlgodueSN;         // the text of AlgodueSNEdit
    TButton Fill{true, "F&ill"}, Clear{true, "C&lear"}, Cancel{true, "&Cancel"}, Skip{true, "S&kip"},
        Finish{true, "&Finish"};
    bool Closed = false;
    std::function<void()> Changed;

    // The channels the loop walks: the driver's inputs, at most the data
    // set's channels; 0 without a driver.
    int32_t ChannelCount() const;

private:
    // Reports and returns.
    void FillRack();
    void ChannelInstruction();
    void UpdateChannelUnits(int32_t channel);
    TChannelData* Channel(int32_t i) const;
    void Redraw();
    void Close();
    void Notify();

    TModuleFormHost host_;
    bool abandoned_ = false;
};

} // namespace kv
