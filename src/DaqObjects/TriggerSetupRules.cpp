/*
 * Works out from plain numbers what a trigger setting offers, how its controls are labelled and
 * which picture goes with it, without touching a control. The functions keep no changing state and
 * share one numbering: source 1 is the external input and 2 a channel, and modes 0 and 1 both mean
 * edge.
 */
#include "DaqObjects/TriggerSetupRules.h"

#include <array>

#include "DaqObjects/CommonDaq.h"

namespace kv {

// The reference stays valid for the whole run because both the table and the fallback are static.
// A mode outside 0 to 6, such as -1 or 7, gets the fallback instead of reading past the table.
const std::string& TriggerModeName(int Mode)
{
    static const std::array<std::string, 7> names = {
        "Edge", "Edge", "Window", "Slope", "Period", "Pulsewidth", "Window and pulsewidth"};
    static const std::string none;
    return Mode >= 0 && Mode <= 6 ? names[size_t(Mode)] : none;
}

std::vector<uint8_t> OfferedTriggerModes(const TTriggerAbilities& Abilities, uint8_t Source)
{
    std::vector<uint8_t> modes;
    for (uint8_t m = 1; m <= 6; ++m) {
        // The ability tables start at mode 1, so mode 6 reads index 5. A source other than 1 or 2
        // matches neither table and gives an empty list.
        const size_t i = m - 1u;
        if ((Source == 1 && Abilities.ExternalTrigModes[i]) || (Source == 2 && Abilities.ChannelTrigModes[i]))
            modes.push_back(m);
    }
    return modes;
}

TTrigModeLayout TriggerModeLayout(const TTriggerAbilities& Abilities, uint8_t Mode, uint8_t Source)
{
    TTrigModeLayout l;
    const bool external = Source == 1;
    const auto byLevels = [&] {
        return Abilities.SecondLevel ? TTrigModeLayout::BelowLevel2 : TTrigModeLayout::BelowLevel1;
    };
    l.TimePanel = Mode >= 3;
    if (Mode == 2 || Mode == 6) {
        l.Level1Label = "Upper level";
        l.Level2Label = "Lower level";
    } else {
        l.Level1Label = "Arm level";
        l.Level2Label = "Rearm level";
    }
    switch (Mode) {
    case 2:
        l.Levels = TTrigModeLayout::BelowLevel2;
        l.DirectionItems = {"Enter range", "Leaves range"};
        break;
    case 3:
        l.Levels = TTrigModeLayout::BelowLevel2;
        l.DirectionItems = {"Positive slope", "Negative slope"};
        l.TimeItems = {"is longer than", "is shorter than"};
        break;
    case 4:
        l.Levels = byLevels();
        l.DirectionItems = {"Positive first edge", "Negative first edge"};
        l.TimeItems = {"is slower than", "is faster than"};
        break;
    case 5:
        l.Levels = external ? TTrigModeLayout::Fixed47 : byLevels();
        if (external)
            l.DirectionItems = {"High pulse", "Low pulse"};
        else
            l.DirectionItems = {"Positive pulse", "Negative pulse"};
        l.TimeItems = {"is longer than", "is shorter than"};
        break;
    case 6:
        l.Levels = TTrigModeLayout::BelowLevel2;
        l.DirectionItems = {"In the range", "Out of range"};
        l.TimeItems = {"longer than", "shorter than"};
        break;
    default:   // 0 and 1: edge
        if (external) {
            l.Levels = TTrigModeLayout::Fixed47;
            l.SetModeListVisibility = true;
            l.ModeListVisible = Abilities.ExtLevelShown != 0;
        } else {
            l.Levels = byLevels();
        }
        l.DirectionItems = {"Positive", "Negative"};
        // Appended last so that it gets index 2, the highest edge direction TriggerPictureIndex
        // accepts.
        if (Abilities.AnyDirection) l.DirectionItems.push_back("Any");
        break;
    }
    return l;
}

// External pictures take 0 to 6 and channel pictures 7 to 23. A time condition above 1 is refused
// only in modes 3, 5 and 6; the others ignore it.
int TriggerPictureIndex(uint8_t Source, uint8_t Mode, uint8_t Direction, uint8_t TimeCondition)
{
    const int t = TimeCondition;
    const bool timed = Mode == 3 || Mode == 5 || Mode == 6;
    if (timed && TimeCondition > 1) return -1;
    if (Source == 1) {
        if (Mode <= 1) return Direction <= 2 ? Direction : -1;
        if (Mode == 5) {
            if (Direction == 0) return 3 + t;
            if (Direction == 1) return 5 + t;
        }
        return -1;
    }
    if (Source != 2) return -1;
    switch (Mode) {
    case 0:
    case 1: return Direction <= 2 ? 7 + Direction : -1;
    case 2: return Direction == 0 ? 10 : 11;
    // Direction moves the number by 1 and the time condition by 2, so direction 1 with time
    // condition 1 gives 17 + 2 = 19. Mode 6 works the other way round: direction 1 with time
    // condition 0 gives 14.
    case 3: return Direction == 0 ? 16 + 2 * t : Direction == 1 ? 17 + 2 * t : -1;
    case 5: return Direction == 0 ? 20 + 2 * t : Direction == 1 ? 21 + 2 * t : -1;
    case 6: return Direction == 0 ? 12 + t : Direction == 1 ? 14 + t : -1;
    default: return -1;   // 4, period: no picture
    }
}

} // namespace kv
