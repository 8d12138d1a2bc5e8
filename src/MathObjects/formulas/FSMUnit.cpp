#include "MathObjects/formulas/FSMUnit.h"

#include "platform/Exception.h"

namespace kv {

TCharSet CharSetOf(std::string_view chars)
{
    TCharSet s;
    for (char c : chars)
        s.set(static_cast<unsigned char>(c));
    return s;
}

TCharSet CharRange(unsigned char first, unsigned char last)
{
    TCharSet s;
    for (unsigned c = first; c <= last; ++c)
        s.set(c);
    return s;
}

int32_t TFiniteStateMachine::AddState(bool accepting, int32_t tokenType)
{
    TFsmState st;
    st.Accepting = accepting;
    st.TokenType = tokenType;
    States.push_back(std::move(st));
    return static_cast<int32_t>(States.size()) - 1;
}

void TFiniteStateMachine::AddConnection(int32_t state, const TCharSet& chars, int32_t target)
{
    KV_ASSERT(state >= 0 && state < static_cast<int32_t>(States.size()));
    States[state].Connections.push_back(TFsmConnection{chars, target});
}

void TFiniteStateMachine::Clear()
{
    States.clear();
    Current = -1;
    Stopped = true;
}

void TFiniteStateMachine::Reset()
{
    if (States.empty()) {
        Current = -1;
        Stopped = true;
    } else {
        Current = 0;
        Stopped = false;
    }
}

void TFiniteStateMachine::Step(unsigned char ch)
{
    if (Stopped)
        return;
    for (const TFsmConnection& c : States[Current].Connections) {
        if (c.Chars.test(ch)) {
            // A target outside the list stops the machine rather than
            // leaving Current pointing nowhere.
            if (c.Target < 0 || c.Target >= static_cast<int32_t>(States.size())) {
                Stopped = true;
                return;
            }
            Current = c.Target;
            return;
        }
    }
    Stopped = true;
}

bool TFiniteStateMachine::InFinalState() const
{
    KV_ASSERT(Current < static_cast<int32_t>(States.size()));
    if (Current < 0)
        return false;
    return States[Current].Accepting;
}

} // namespace kv
