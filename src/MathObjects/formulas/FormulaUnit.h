#pragma once
// Compiler and evaluator of the formula language: tokens are mapped to
// opcodes, names are bound through the owner's handler, the program is put in
// postfix order by precedence and evaluated over an 8-deep stack of extended
// precision values.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "MathObjects/formulas/FormulaLexUnit.h"

namespace kv {

// Opcodes. Below 10 operands, 20-22 opening and 30-32 closing brackets,
// 110 and above operations.
enum : int32_t {
    opConst = 0,
    opVar = 1,
    opOpen1 = 20, opOpen2 = 21, opOpen3 = 22,
    opClose1 = 30, opClose2 = 31, opClose3 = 32,
    opSqrt = 110, opAbs, opSin, opCos, opExp, opLn, opLog2, opLog10, opSgn, opAtan,
    opTan, opRound, opTrunc, opSqr, opCnt, opRnd,
    opNot = 224, opAnd, opOr, opXor, opEqv, opImp,
    opEq = 318, opNe, opLt, opGt, opLe, opGe,
    opPower = 410, opNeg, opMul, opDiv, opIntDiv, opMod, opAdd, opSub,
};

struct TFormulaElement {
    int32_t Op = 0;
    float Value = 0.0f;     // constant, or a variable's current value
    int32_t VarIndex = 0;   // number of the variable (Op 1)
    int32_t TokenIndex = -1;
};

struct TFormulaVar {
    int32_t TokenIndex = 0;
    int32_t Id = -1;  // -1 while unbound
};

// Binds a variable: sets Entry.Id to something other than -1 when it knows
// Name (a quoted name with its quotes, or a channel reference).
using TFindVariableEvent = std::function<void(TFormulaVar& entry, const std::string& name)>;

class TFormulaCalc {
public:
    static constexpr int kStackDepth = 8;

    TFormulaCalc();

    // True when the formula compiled into a program the evaluator can run.
    // False with ErrorPos set for lexical errors, unknown words, unbound
    // names and programs that cannot be evaluated; false with ErrorPos
    // unchanged for a closing bracket without an opening one. A number that
    // does not convert or exceeds single precision raises EConvertError or
    // EOverflow.
    bool Compile(std::string_view text);
    // Evaluates the compiled program with the values in VarPlaces. Raises
    // EInvalidOp, EZeroDivide, EOverflow or EDivByZero; EInvalidOp also when
    // the last compilation failed.
    long double Calculate();

    static int32_t Priority(int32_t op);

    std::vector<TFormulaVar> Vars;
    std::vector<TFormulaElement> Program;
    std::vector<TFormulaElement> Postfix;
    int32_t PostfixCount = 0;
    TFormulaLexicalAnalyzer Lexer;
    int32_t ErrorPos = 0;
    int32_t Counter = 0;
    int32_t CounterLimit = 1;
    TFindVariableEvent OnFindVariable;
    // Place of variable k's value inside Postfix; written by the owner.
    std::vector<float*> VarPlaces;

    bool IsCompiled() const { return compiled_; }

private:
    bool MapToken(int32_t i);
    bool MakePostfix();
    bool CheckProgram(size_t textLength);
    bool compiled_ = false;
};

} // namespace kv
