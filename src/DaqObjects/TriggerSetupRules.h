#pragma once
// What the trigger panel offers and shows for a trigger setting and a
// driver's trigger capabilities, apart from the controls that show it.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TTriggerAbilities;

// Modes 1..6 as the mode list names them.
const std::string& TriggerModeName(int Mode);

// The modes offered for a source (1 external, 2 channel), in order.
std::vector<uint8_t> OfferedTriggerModes(const TTriggerAbilities& Abilities, uint8_t Source);

// The level, direction and time controls for a mode.
struct TTrigModeLayout {
    std::string Level1Label, Level2Label;
    std::vector<std::string> DirectionItems;
    std::vector<std::string> TimeItems;
    // How far the levels panel reaches: a fixed S(47), or the bottom of the
    // first or the second level edit.
    enum Extent { Fixed47, BelowLevel1, BelowLevel2 } Levels = BelowLevel2;
    bool TimePanel = false;   // the "Time duration" panel is open (modes 3..6)
    // Mode 0/1 from the external input: the mode list shows only when the
    // driver shows an external level.
    bool SetModeListVisibility = false;
    bool ModeListVisible = true;
};
TTrigModeLayout TriggerModeLayout(const TTriggerAbilities& Abilities, uint8_t Mode, uint8_t Source);

// The picture of a condition (0..23), -1 when there is none.
int TriggerPictureIndex(uint8_t Source, uint8_t Mode, uint8_t Direction, uint8_t TimeCondition);

} // namespace kv
