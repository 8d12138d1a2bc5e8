#pragma once
// The main window's work with the sibling product that needs no window:
// switching its channels, reading its channel setup back into the data
// set, placing its docked setup window, and carrying its own setup in a
// setup file.
#include <cstdint>
#include <functional>
#include <string>

#include "app/setup/SetupFiles.h"
#include "app/sibling/Marlowin_TLB.h"

namespace kv {

class TGData;

// Every channel of the sibling (its list of all channels) switched on.
void SwitchOnMarlowinChannels(TMarlowinApp& App);
// The analogue channels (item 1 of the group list) switched on.
void SwitchOnMarlowinAnalogChannels(TMarlowinApp& App);
// Channels First .. First + Count - 1 of the list of all channels.
void SetMarlowinChannelsUsed(TMarlowinApp& App, int32_t First, int32_t Count, bool Used);

// The sibling's channel setup into the first channels of the data set
// (as many as both have): zero, range divisor (the newer pair when Newer),
// used flag, display range, colour and texts, and scale and offset such
// that the channel's raw-to-value conversion gives the sibling's scaled
// value. A channel whose scale or range divisor comes out 0 raises
// EZeroDivide and keeps its values.
void ReadBackMarlowinChannels(TMarlowinApp& App, TGData& Data, int32_t DriverFullScale, bool Newer);

// Where the docked setup window goes: below the card setup frames (less
// 60 pixels designed at 120 dots per inch), across the whole panel. Only
// when the sibling's setup window is docked into Panel.
struct TMarlowinDock {
    TWindowHandle Panel = 0;
    int32_t FramesBottom = 0;   // the largest bottom of the card setup frames
    int32_t PanelWidth = 0;
    int32_t PanelHeight = 0;
    int32_t PixelsPerInch = 96;
};
void PlaceMarlowinSetup(TMarlowinApp& App, const TMarlowinDock& Dock);

// The sibling's own setup file through "Temp.qws" in the program folder:
// the sibling saves into it (awaited up to 11 times 100 ms) and the bytes
// are taken, or the bytes are written and the sibling loads them. The file
// is gone afterwards.
using TPauseFunction = std::function<void(int32_t)>;
std::string SaveMarlowinSetup(TMarlowinApp& App, const std::string& ProgramFolder, const TPauseFunction& Pause = {});
void LoadMarlowinSetup(TMarlowinApp& App, const std::string& ProgramFolder, const std::string& Bytes,
                       const TPauseFunction& Pause = {});
constexpr const char* kMarlowinSetupTemp = "Temp.qws";

// The setup file's "VQSetup" stream over the bound sibling (MarlowinApp):
// optional, so a file without it leaves the sibling's setup as it is.
TSetupStream MarlowinSetupStream(const std::string& ProgramFolder, TPauseFunction Pause = {});

} // namespace kv
