#pragma once
// The lexical analyser of the formula language of formula math channels.
#include "MathObjects/formulas/LexicalUnit.h"

namespace kv {

// Token types of the formula language.
enum : int32_t {
    ttError = -2,
    ttBlank = -1,
    ttNumber = 0,
    ttOperator = 1,
    ttChannelRef = 2,
    ttQuotedName = 3,
    ttWord = 4,
};

class TFormulaLexicalAnalyzer : public TLexicalAnalyzer {
public:
    // Builds the 20-state machine; the decimal separator is the locale's at
    // the moment of the call.
    void BuildMachine() override;
};

} // namespace kv
