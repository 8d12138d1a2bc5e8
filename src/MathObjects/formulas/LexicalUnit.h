#pragma once
// Generic lexical analyser: drives a finite state machine over a text and
// collects the tokens it ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MathObjects/formulas/FSMUnit.h"

namespace kv {

struct TToken {
    int32_t TokenType = 0;
    std::string Text;
    int32_t Position = 0;  // 1-based
};

class TTokenList {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const TToken& operator[](int32_t i) const { return items_.at(static_cast<size_t>(i)); }
    void Clear() { items_.clear(); }
    void Add(TToken t) { items_.push_back(std::move(t)); }

private:
    std::vector<TToken> items_;
};

class TLexicalAnalyzer {
public:
    // The end of the text; no transition should accept it.
    static constexpr char kEndMark = 3;

    TLexicalAnalyzer() = default;
    virtual ~TLexicalAnalyzer() = default;
    TLexicalAnalyzer(const TLexicalAnalyzer&) = delete;
    TLexicalAnalyzer& operator=(const TLexicalAnalyzer&) = delete;

    virtual void BuildMachine() {}
    // True once the machine has stopped; Type is then the ending state's token
    // type, or -2 when that state does not accept.
    bool TokenEnded(int32_t& type) const;
    // Never raises; on failure ErrorPos is the 1-based failing position and
    // Tokens holds the tokens found before it.
    bool Analyze(std::string_view text);

    int32_t ErrorPos = -1;
    TTokenList Tokens;
    TFiniteStateMachine Machine;
};

} // namespace kv
