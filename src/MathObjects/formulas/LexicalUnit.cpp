#include "MathObjects/formulas/LexicalUnit.h"

namespace kv {

bool TLexicalAnalyzer::TokenEnded(int32_t& type) const
{
    if (!Machine.Stopped)
        return false;
    type = Machine.InFinalState() ? Machine.States[Machine.Current].TokenType : -2;
    return true;
}

bool TLexicalAnalyzer::Analyze(std::string_view text)
{
    ErrorPos = -1;
    bool result = true;
    Tokens.Clear();

    std::string s(text);
    s += kEndMark;
    std::string pending;
    Machine.Reset();
    size_t p = 0;  // 0-based here, reported 1-based
    for (;;) {
        const char ch = s[p];
        Machine.Step(static_cast<unsigned char>(ch));
        int32_t type = 0;
        if (TokenEnded(type)) {
            if (type == -2) {
                ErrorPos = static_cast<int32_t>(p) + 1;
                result = false;
                break;
            }
            if (type != -1) {
                TToken t;
                t.TokenType = type;
                t.Text = pending;
                t.Position = static_cast<int32_t>(p + 1 - pending.size());
                Tokens.Add(std::move(t));
            }
            pending.clear();
            Machine.Reset();  // the same character begins the next token
        } else {
            pending += ch;
            ++p;
        }
        if (ch == kEndMark)
            break;
    }
    return result;
}

} // namespace kv
