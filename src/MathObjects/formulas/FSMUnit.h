#pragma once
// A character-driven finite state machine: states with ordered transitions on
// 256-bit character sets; the first transition whose set holds a character wins.
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

using TCharSet = std::bitset<256>;

// Set of the given characters.
TCharSet CharSetOf(std::string_view chars);
// Set of the characters first..last.
TCharSet CharRange(unsigned char first, unsigned char last);

struct TFsmConnection {
    TCharSet Chars;
    int32_t Target = 0;
};

using TFsmConnections = std::vector<TFsmConnection>;

struct TFsmState {
    bool Accepting = false;
    int32_t TokenType = 0;
    TFsmConnections Connections;
};

using TFsmStates = std::vector<TFsmState>;

class TFiniteStateMachine {
public:
    TFsmStates States;
    int32_t Current = -1;
    bool Stopped = true;

    // Appends a state and returns its number.
    int32_t AddState(bool accepting, int32_t tokenType);
    void AddConnection(int32_t state, const TCharSet& chars, int32_t target);
    void Clear();

    void Reset();
    void Step(unsigned char ch);
    bool InFinalState() const;
};

} // namespace kv
