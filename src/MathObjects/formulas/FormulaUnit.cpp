#include "MathObjects/formulas/FormulaUnit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

struct Keyword {
    const char* Word;
    int32_t Op;
};

constexpr Keyword kKeywords[] = {
    {"ABS", opAbs},     {"SQRT", opSqrt},   {"SIN", opSin},     {"COS", opCos},
    {"EXP", opExp},     {"LN", opLn},       {"LOG", opLog10},   {"LOG2", opLog2},
    {"LOG10", opLog10}, {"SGN", opSgn},     {"ATAN", opAtan},   {"TAN", opTan},
    {"ROUND", opRound}, {"TRUNC", opTrunc}, {"SQR", opSqr},     {"CNT", opCnt},
    {"RND", opRnd},     {"MOD", opMod},     {"DIV", opIntDiv},  {"NOT", opNot},
    {"AND", opAnd},     {"OR", opOr},       {"XOR", opXor},     {"EQV", opEqv},
    {"IMP", opImp},
};

struct OperatorText {
    const char* Text;
    int32_t Op;
};

constexpr OperatorText kOperators[] = {
    {"(", opOpen1}, {"[", opOpen2}, {"{", opOpen3}, {")", opClose1}, {"]", opClose2},
    {"}", opClose3}, {"^", opPower}, {"*", opMul},  {"/", opDiv},    {"+", opAdd},
    {"=", opEq},    {"<", opLt},    {">", opGt},    {">=", opGe},    {"<=", opLe},
    {"<>", opNe},
};

constexpr float kPi = 3.14159274f;

bool IsOperand(int32_t op) { return op < 10 || op == opCnt || op == opRnd; }
bool IsOpening(int32_t op) { return op >= opOpen1 && op <= opOpen3; }
bool IsClosing(int32_t op) { return op >= opClose1 && op <= opClose3; }
// One operand, written before it.
bool IsPrefix(int32_t op) { return (op >= opSqrt && op <= opSqr) || op == opNot || op == opNeg; }

[[noreturn]] void InvalidOp() { throw EInvalidOp("Invalid floating point operation"); }
[[noreturn]] void ZeroDivide() { throw EZeroDivide("Floating point division by zero"); }
[[noreturn]] void Overflow() { throw EOverflow("Floating point overflow"); }

// What the floating-point unit would trap: NaN is an invalid operation,
// infinity an overflow.
inline long double Checked(long double r)
{
    if (std::isnan(r))
        InvalidOp();
    if (std::isinf(r))
        Overflow();
    return r;
}

long double Logarithm2(long double x)
{
    if (std::isnan(x) || x < 0)
        InvalidOp();
    if (x == 0)
        ZeroDivide();
    return Checked(std::log2(x));
}

long double Power(long double b, long double e)
{
    if (e == 0)
        return 1.0L;
    if (b == 0 && e > 0)
        return 0.0L;
    if (std::trunc(e) == e && std::fabs(e) <= 2147483647.0L) {
        uint64_t n = static_cast<uint64_t>(std::fabs(e));
        long double r = 1.0L, x = b;
        while (n != 0) {
            if (n & 1)
                r *= x;
            n >>= 1;
            if (n != 0)
                x *= x;
        }
        if (e < 0) {
            if (r == 0)
                ZeroDivide();
            r = 1.0L / r;
        }
        return Checked(r);
    }
    if (std::isnan(b) || std::isnan(e) || b < 0)
        InvalidOp();
    if (b == 0)
        ZeroDivide();
    return Checked(std::exp(e * std::log(b)));
}

int64_t ToInt32(long double x)
{
    if (!(x > -2147483649.0L && x < 2147483648.0L))
        InvalidOp();
    return static_cast<int64_t>(std::trunc(x));
}

double NextRandom()
{
    static std::mt19937_64 gen{std::random_device{}()};
    return static_cast<double>(gen() >> 11) * 0x1.0p-53;
}

} // namespace

TFormulaCalc::TFormulaCalc()
{
    Lexer.BuildMachine();
    CounterLimit = 1;
}

int32_t TFormulaCalc::Priority(int32_t op)
{
    if (op < 210)
        return 1000;
    switch (op) {
    case opNot: return 150;
    case opAnd: return 140;
    case opOr: return 130;
    case opXor: return 120;
    case opEqv: return 110;
    case opImp: return 100;
    case opEq: case opNe: case opLt: case opGt: case opLe: case opGe: return 200;
    case opPower: return 500;
    case opNeg: return 400;
    case opMul: case opDiv: return 350;
    case opIntDiv: return 310;
    case opMod: return 300;
    case opAdd: case opSub: return 250;
    default: break;
    }
    KV_ASSERT(!"opcode without priority");
    return 0;
}

bool TFormulaCalc::MapToken(int32_t i)
{
    const TToken& t = Lexer.Tokens[i];
    TFormulaElement& e = Program[i];
    e = TFormulaElement{};
    e.TokenIndex = i;
    switch (t.TokenType) {
    case ttNumber: {
        const long double v = StrToFloat(t.Text);
        if (std::fabs(v) > FLT_MAX)
            Overflow();
        e.Op = opConst;
        e.Value = static_cast<float>(v);
        return true;
    }
    case ttOperator: {
        if (t.Text == "-") {
            const int32_t prev = i > 0 ? Program[i - 1].Op : -1;
            const bool binary = i > 0 && (prev == opConst || prev == opVar || IsClosing(prev) ||
                                          prev == opCnt || prev == opRnd);
            e.Op = binary ? opSub : opNeg;
            return true;
        }
        for (const OperatorText& o : kOperators) {
            if (t.Text == o.Text) {
                e.Op = o.Op;
                return true;
            }
        }
        // "<<", ">>", "><" have no operation.
        ErrorPos = t.Position;
        return false;
    }
    case ttChannelRef:
    case ttQuotedName: {
        TFormulaVar v;
        v.TokenIndex = i;
        v.Id = -1;
        if (OnFindVariable)
            OnFindVariable(v, t.Text);
        if (v.Id == -1) {
            ErrorPos = t.Position;
            return false;
        }
        e.Op = opVar;
        e.VarIndex = static_cast<int32_t>(Vars.size());
        Vars.push_back(v);
        return true;
    }
    case ttWord: {
        const std::string w = UpperCase(t.Text);
        if (w == "PI") {
            e.Op = opConst;
            e.Value = kPi;
            return true;
        }
        for (const Keyword& k : kKeywords) {
            if (w == k.Word) {
                e.Op = k.Op;
                return true;
            }
        }
        ErrorPos = t.Position;
        return false;
    }
    default:
        ErrorPos = t.Position;
        return false;
    }
}

bool TFormulaCalc::Compile(std::string_view text)
{
    compiled_ = false;
    PostfixCount = 0;
    const bool ok = Lexer.Analyze(text);
    Program.assign(static_cast<size_t>(Lexer.Tokens.Count()), TFormulaElement{});
    Vars.clear();
    VarPlaces.clear();
    if (!ok) {
        ErrorPos = Lexer.ErrorPos;
        return false;
    }
    for (int32_t i = 0; i < Lexer.Tokens.Count(); ++i) {
        if (!MapToken(i))
            return false;
    }
    VarPlaces.assign(Vars.size(), nullptr);
    if (!MakePostfix())
        return false;
    if (!CheckProgram(text.size()))
        return false;
    compiled_ = true;
    return true;
}

bool TFormulaCalc::MakePostfix()
{
    // Fixed size: VarPlaces point into it.
    Postfix.assign(Program.size() + 1, TFormulaElement{});
    PostfixCount = 0;
    std::vector<int32_t> stack;
    stack.reserve(Program.size());
    auto append = [&](int32_t i) {
        TFormulaElement& dst = Postfix[static_cast<size_t>(PostfixCount++)];
        dst = Program[static_cast<size_t>(i)];
        if (dst.Op == opVar)
            VarPlaces[static_cast<size_t>(dst.VarIndex)] = &dst.Value;
    };
    for (int32_t i = 0; i < static_cast<int32_t>(Program.size()); ++i) {
        const int32_t op = Program[static_cast<size_t>(i)].Op;
        if (IsOperand(op)) {
            // CNT and RND take no operand: they are values.
            append(i);
        } else if (IsOpening(op)) {
            stack.push_back(i);
        } else if (IsClosing(op)) {
            for (;;) {
                if (stack.empty())
                    return false;
                const int32_t top = stack.back();
                stack.pop_back();
                if (IsOpening(Program[static_cast<size_t>(top)].Op))
                    break;
                append(top);
            }
        } else if (op >= 110) {
            // A prefix operation has no left operand, so nothing on the stack
            // is complete yet: it is pushed without popping ("2^-1").
            if (!IsPrefix(op)) {
                const int32_t prio = Priority(op);
                while (!stack.empty()) {
                    const int32_t topOp = Program[static_cast<size_t>(stack.back())].Op;
                    if (topOp < 110 || Priority(topOp) < prio)
                        break;
                    append(stack.back());
                    stack.pop_back();
                }
            }
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        append(stack.back());
        stack.pop_back();
    }
    return true;
}

bool TFormulaCalc::CheckProgram(size_t textLength)
{
    // Runs the evaluator's stack discipline over the program, so that a
    // compiled formula always evaluates to one value.
    int32_t start[kStackDepth];  // first token of each stacked value
    int depth = 0;
    auto pos = [&](int32_t token) { return Lexer.Tokens[token].Position; };
    for (int32_t k = 0; k < PostfixCount; ++k) {
        const TFormulaElement& e = Postfix[static_cast<size_t>(k)];
        if (IsOpening(e.Op) || IsClosing(e.Op))
            continue;
        if (IsOperand(e.Op)) {
            if (depth == kStackDepth) {
                ErrorPos = pos(e.TokenIndex);
                return false;
            }
            start[depth++] = e.TokenIndex;
        } else if (IsPrefix(e.Op)) {
            if (depth < 1) {
                ErrorPos = pos(e.TokenIndex);
                return false;
            }
            start[depth - 1] = std::min(start[depth - 1], e.TokenIndex);
        } else {
            if (depth < 2) {
                ErrorPos = pos(e.TokenIndex);
                return false;
            }
            --depth;
            start[depth - 1] = std::min(start[depth - 1], start[depth]);
        }
    }
    if (depth == 0) {  // nothing to compute
        ErrorPos = static_cast<int32_t>(textLength) + 1;
        return false;
    }
    if (depth > 1) {  // a value that no operation joins to the rest
        ErrorPos = pos(start[1]);
        return false;
    }
    return true;
}

long double TFormulaCalc::Calculate()
{
    if (!compiled_)
        InvalidOp();
    long double st[kStackDepth];
    int sp = 0;
    bool counted = false;
    auto push = [&](long double v) {
        if (sp == kStackDepth)
            InvalidOp();
        st[sp++] = v;
    };
    auto pop = [&]() -> long double {
        if (sp == 0)
            InvalidOp();
        return st[--sp];
    };
    for (int32_t k = 0; k < PostfixCount; ++k) {
        const TFormulaElement& e = Postfix[static_cast<size_t>(k)];
        const int32_t op = e.Op;
        if (op < 10) {
            push(static_cast<long double>(e.Value));
            continue;
        }
        if (IsOpening(op) || IsClosing(op))
            continue;
        if (op == opCnt) {
            push(static_cast<long double>(Counter));
            if (!counted) {
                Counter = Counter == CounterLimit ? 0 : Counter + 1;
                counted = true;
            }
            continue;
        }
        if (op == opRnd) {
            push(static_cast<long double>(NextRandom()));
            continue;
        }
        if (IsPrefix(op)) {
            const long double x = pop();
            long double r = 0;
            switch (op) {
            case opNeg: r = -x; break;
            case opNot: r = x == 0 ? 1 : 0; break;
            case opSqrt:
                if (std::isnan(x) || x < 0)
                    InvalidOp();
                r = std::sqrt(x);
                break;
            case opAbs: r = std::fabs(x); break;
            case opSin: r = Checked(std::sin(x)); break;
            case opCos: r = Checked(std::cos(x)); break;
            case opTan: r = Checked(std::tan(x)); break;
            case opExp: r = Checked(std::exp(x)); break;
            case opAtan: r = Checked(std::atan(x)); break;
            case opLog2: r = Logarithm2(x); break;
            case opLn: r = Logarithm2(x) * 0.693147180559945309417232121458176568L; break;
            case opLog10: r = Logarithm2(x) * 0.301029995663981195213738894724493027L; break;
            case opSgn: r = x < 0 ? -1 : (x > 0 ? 1 : 0); break;
            case opRound: r = Checked(std::nearbyint(x)); break;
            case opTrunc: r = Checked(std::trunc(x)); break;
            case opSqr: r = Checked(x * x); break;
            default: InvalidOp();
            }
            push(r);
            continue;
        }
        const long double right = pop();
        const long double left = pop();
        long double r = 0;
        switch (op) {
        case opAdd: r = Checked(left + right); break;
        case opSub: r = Checked(left - right); break;
        case opMul: r = Checked(left * right); break;
        case opDiv:
            if (right == 0) {
                if (left == 0 || std::isnan(left))
                    InvalidOp();
                ZeroDivide();
            }
            r = Checked(left / right);
            break;
        case opPower: r = Power(left, right); break;
        case opIntDiv:
        case opMod: {
            const int64_t a = ToInt32(left);
            const int64_t b = ToInt32(right);
            if (b == 0)
                throw EDivByZero("Division by zero");
            r = static_cast<long double>(op == opIntDiv ? a / b : a % b);
            break;
        }
        case opEq: case opNe: case opLt: case opGt: case opLe: case opGe:
            if (std::isnan(left) || std::isnan(right))
                InvalidOp();
            switch (op) {
            case opEq: r = left == right; break;
            case opNe: r = left != right; break;
            case opLt: r = left < right; break;
            case opGt: r = left > right; break;
            case opLe: r = left <= right; break;
            default: r = left >= right; break;
            }
            break;
        case opAnd: r = (left != 0) && (right != 0); break;
        case opOr: r = (left != 0) || (right != 0); break;
        case opXor: r = (left != 0) != (right != 0); break;
        case opEqv: r = (left != 0) == (right != 0); break;
        case opImp: r = (left != 0 && right == 0) ? 0 : 1; break;
        default: InvalidOp();
        }
        push(r);
    }
    if (sp == 0)
        InvalidOp();
    return st[sp - 1];
}

} // namespace kv
