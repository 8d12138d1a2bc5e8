#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "MathObjects/formulas/FormulaTestUtil.h"
#include "MathObjects/formulas/FormulaUnit.h"
#include "platform/Exception.h"

using namespace kv;
using kv::test::DecimalSeparatorScope;
using kv::test::WithSeparator;

namespace {

enum class Outcome { Value, NoCompile, InvalidOp, ZeroDivide, Overflow, DivByZero };

struct CalcCase {
    std::string Text;  // '.' stands for the decimal separator
    Outcome Expect;
    long double Value = 0;    // Outcome::Value
    int32_t ErrorPos = 0;     // Outcome::NoCompile; 0 = not checked
};

constexpr auto V = Outcome::Value;
constexpr auto NC = Outcome::NoCompile;

const long double kPiF = static_cast<long double>(3.14159274f);

const std::vector<CalcCase> kCases = {
    // precedence and associativity
    {"1+2*3", V, 7},
    {"(1+2)*3", V, 9},
    {"2^3^2", V, 64},
    {"-2^2", V, -4},
    {"10-2-3", V, 5},
    {"8-2-1", V, 5},
    {"3 * -2 ^ 2", V, -12},
    {"{1+2}-3", V, 0},
    {"(1+2]", V, 3},
    {"2*(3", V, 6},
    {"SIN 1 * 2", V, std::sin(1.0L) * 2},
    {"SIN SIN 1", V, std::sin(std::sin(1.0L))},
    {"1+2+3+4+5+6+7+8+9", V, 45},
    {"1+(2+(3+(4+(5+(6+(7+8))))))", V, 36},
    // integer division and remainder
    {"7 DIV 2", V, 3},
    {"7 MOD 2", V, 1},
    {"-7 DIV 2", V, -3},
    {"-7 MOD 2", V, -1},
    {"2 MOD -3", V, 2},
    {"7.9 DIV 2", V, 3},
    {"6 DIV 2*3", V, 1},
    {"7 MOD 4 DIV 2", V, 1},
    {"1 DIV 0", Outcome::DivByZero},
    {"1 MOD 0.5", Outcome::DivByZero},
    {"3000000000 DIV 2", Outcome::InvalidOp},
    // logic and comparisons
    {"1<2 AND 3>2", V, 1},
    {"NOT 0", V, 1},
    {"NOT 2", V, 0},
    {"2 IMP 0", V, 0},
    {"0 IMP 0", V, 1},
    {"1 OR 0", V, 1},
    {"1 XOR 1", V, 0},
    {"0 EQV 0", V, 1},
    {"2 EQV 0", V, 0},
    {"1 = 1", V, 1},
    {"1 <> 1", V, 0},
    {"1 <= 1", V, 1},
    {"2 >= 3", V, 0},
    // functions
    {"SGN(-3)", V, -1},
    {"SGN 0", V, 0},
    {"ROUND(2.5)", V, 2},
    {"ROUND(3.5)", V, 4},
    {"TRUNC(-2.7)", V, std::trunc(static_cast<long double>(-2.7f))},
    {"ABS(-2.5)", V, 2.5},
    {"SQRT 16", V, 4},
    {"SQR 3", V, 9},
    {"LOG2 8", V, 3},
    {"LOG 1000", V, 3},
    {"LOG10 100", V, 2},
    {"LN 1", V, 0},
    {"EXP(1)", V, std::exp(1.0L)},
    {"EXP 0", V, 1},
    {"ATAN(1)", V, std::atan(1.0L)},
    {"atan -1", V, -std::atan(1.0L)},
    {"COS 0", V, 1},
    {"TAN 0", V, 0},
    {"pi", V, kPiF},
    {"Pi/2", V, kPiF / 2},
    // unary minus after any operator or function
    {"2^-1", V, 0.5},
    {"2^(-1)", V, 0.5},
    {"2*-3", V, -6},
    {"2--3", V, 5},
    {"6/-3", V, -2},
    {"1 = -1", V, 0},
    {"NOT -1", V, 0},
    {"ABS -2", V, 2},
    {"SIN -1", V, std::sin(-1.0L)},
    {"-(2)", V, -2},
    {"--2", V, 2},
    {"4 DIV -2", V, -2},
    {"2^-1^2", V, 0.5},
    {"2^-1+3", V, 3.5},
    {"2*-3^2", V, -18},
    // A prefix operation takes the operand after it; moving the operations
    // before it out by priority would make this (3^2)*-1 = -9.
    {"3*2^-1", V, 1.5},
    {"NOT NOT 1", V, 1},
    {"SIN SIN 1", V, std::sin(std::sin(1.0L))},
    // powers
    {"0^5", V, 0},
    {"5^0", V, 1},
    {"(-2)^3", V, -8},
    {"4^0.5", V, 2},
    {"(-8)^(1/3)", Outcome::InvalidOp},
    {"0^-1", Outcome::ZeroDivide},
    {"10^5000", Outcome::Overflow},
    // arithmetic faults
    {"1/0", Outcome::ZeroDivide},
    {"0/0", Outcome::InvalidOp},
    {"SQRT(-1)", Outcome::InvalidOp},
    {"LN(0)", Outcome::ZeroDivide},
    {"LOG(-1)", Outcome::InvalidOp},
    {"EXP(100000)", Outcome::Overflow},
    {"SQR SQR SQR SQR SQR SQR SQR 1.0E+38", V, std::pow(static_cast<long double>(1.0E+38f), 128.0L)},
    {"SQR SQR SQR SQR SQR SQR SQR SQR 1.0E+38", Outcome::Overflow},
    // refused by Compile
    {"PI2", NC, 0, 1},
    {"2*PI2", NC, 0, 3},
    {"2*3)", NC},
    {"1+(2+(3+(4+(5+(6+(7+(8+9)))))))", NC, 0, 24},
    {"1<<2", NC, 0, 2},
    {"1>>2", NC, 0, 2},
    {"1><2", NC, 0, 2},
    {"1 2", NC, 0, 3},
    {"(1+2) 3*4", NC, 0, 7},
    {"   ", NC, 0, 4},
    {"()", NC},
    {"2 * * 3", NC, 0, 3},
    {"SIN", NC, 0, 1},
    {"1 +", NC, 0, 3},
    {"NOT", NC, 0, 1},
    {"2 SIN 1", NC},
    {"CH[2]", NC, 0, 1},
    {"'U1 Max'*2", NC, 0, 1},
    {"1.5.2", NC, 0, 4},
    {"", NC, 0, 1},
};

long double Eval(const std::string& text)
{
    TFormulaCalc calc;
    if (!calc.Compile(text))
        throw std::runtime_error("no compile");
    return calc.Calculate();
}

void RunCase(const CalcCase& c, char sep)
{
    const std::string text = WithSeparator(c.Text, sep);
    SCOPED_TRACE("formula \"" + text + "\" separator '" + std::string(1, sep) + "'");
    TFormulaCalc calc;
    const bool compiled = calc.Compile(text);
    if (c.Expect == Outcome::NoCompile) {
        EXPECT_FALSE(compiled);
        EXPECT_FALSE(calc.IsCompiled());
        if (c.ErrorPos != 0) {
            EXPECT_EQ(calc.ErrorPos, c.ErrorPos);
        }
        // A refused formula is never evaluated to a made-up value.
        EXPECT_THROW(calc.Calculate(), EInvalidOp);
        return;
    }
    ASSERT_TRUE(compiled) << "ErrorPos " << calc.ErrorPos;
    switch (c.Expect) {
    case Outcome::Value: {
        const long double v = calc.Calculate();
        const long double tol = 1e-15L * std::max(1.0L, std::fabs(c.Value));
        EXPECT_LE(std::fabs(v - c.Value), tol) << "value " << v << " expected " << c.Value;
        break;
    }
    case Outcome::InvalidOp: EXPECT_THROW(calc.Calculate(), EInvalidOp); break;
    case Outcome::ZeroDivide: EXPECT_THROW(calc.Calculate(), EZeroDivide); break;
    case Outcome::Overflow: EXPECT_THROW(calc.Calculate(), EOverflow); break;
    case Outcome::DivByZero: EXPECT_THROW(calc.Calculate(), EDivByZero); break;
    default: FAIL();
    }
}

class FormulaCalcTable : public ::testing::TestWithParam<char> {};

TEST_P(FormulaCalcTable, TableOfCases)
{
    DecimalSeparatorScope scope(GetParam());
    for (const CalcCase& c : kCases)
        RunCase(c, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Separators, FormulaCalcTable, ::testing::Values('.', ','),
                         [](const auto& c) { return c.param == '.' ? "Point" : "Comma"; });

// A unary minus after every binary operation means the same as a bracketed
// negative operand.
TEST(FormulaCalc, UnaryMinusAfterEveryOperation)
{
    const char* ops[] = {"+", "-", "*", "/", "^", "DIV", "MOD", "=", "<>", "<", ">", "<=", ">=",
                         "AND", "OR", "XOR", "EQV", "IMP"};
    for (const char* op : ops) {
        SCOPED_TRACE(op);
        const std::string a = std::string("4 ") + op + " -2";
        const std::string b = std::string("4 ") + op + " (0-2)";
        EXPECT_EQ(Eval(a), Eval(b));
    }
    const char* funcs[] = {"ABS", "SIN", "COS", "TAN", "EXP", "ATAN", "SGN", "ROUND",
                           "TRUNC", "SQR", "NOT"};
    for (const char* f : funcs) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Eval(std::string(f) + " -0.5"), Eval(std::string(f) + "(0-0.5)"));
    }
}

TEST(FormulaCalc, PowerWithUnaryExponentIsPostfixOrdered)
{
    TFormulaCalc calc;
    ASSERT_TRUE(calc.Compile("2^-1"));
    ASSERT_EQ(calc.PostfixCount, 4);
    EXPECT_EQ(calc.Postfix[0].Op, opConst);
    EXPECT_EQ(calc.Postfix[1].Op, opConst);
    EXPECT_EQ(calc.Postfix[2].Op, opNeg);
    EXPECT_EQ(calc.Postfix[3].Op, opPower);
}

TEST(FormulaCalc, NumbersOutOfRangeRaiseFromCompile)
{
    TFormulaCalc calc;
    EXPECT_THROW(calc.Compile("1.0E+39"), EOverflow);
    EXPECT_FALSE(calc.IsCompiled());
    EXPECT_THROW(calc.Calculate(), EInvalidOp);
    EXPECT_THROW(calc.Compile("1.0E+5000"), EConvertError);
    // Still usable afterwards.
    ASSERT_TRUE(calc.Compile("1.0E+38"));
    EXPECT_EQ(calc.Calculate(), static_cast<long double>(1.0E+38f));
}

TEST(FormulaCalc, NumbersAreSinglePrecision)
{
    EXPECT_EQ(Eval("0.1"), static_cast<long double>(0.1f));
    EXPECT_NE(Eval("0.1"), 0.1L);
}

TEST(FormulaCalc, CounterCyclesAndSurvivesCompilation)
{
    TFormulaCalc calc;
    ASSERT_TRUE(calc.Compile("CNT"));
    EXPECT_EQ(calc.Calculate(), 0);
    EXPECT_EQ(calc.Calculate(), 1);
    EXPECT_EQ(calc.Calculate(), 0);
    EXPECT_EQ(calc.Calculate(), 1);
    ASSERT_TRUE(calc.Compile("CNT*10 + CNT"));
    // first CNT pushes the counter and advances it; the second sees the
    // advanced value
    EXPECT_EQ(calc.Counter, 0);
    EXPECT_EQ(calc.Calculate(), 0 * 10 + 1);
    EXPECT_EQ(calc.Calculate(), 1 * 10 + 0);
    ASSERT_TRUE(calc.Compile("SIN CNT - CNT"));  // a value, also after a function
    EXPECT_EQ(calc.Calculate(), 0 - 1);
}

TEST(FormulaCalc, RandomIsInUnitInterval)
{
    TFormulaCalc calc;
    ASSERT_TRUE(calc.Compile("RND"));
    long double lo = 1, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        const long double v = calc.Calculate();
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 1);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.05L);
    EXPECT_GT(hi, 0.95L);
    ASSERT_TRUE(calc.Compile("RND - 1"));  // "-" after RND is binary
    EXPECT_LT(calc.Calculate(), 0);
}

TEST(FormulaCalc, VariablesBindThroughTheHandlerAndReadTheirPlaces)
{
    std::map<std::string, int32_t> ids = {{"'U1 Max'", 7}, {"'b'", 9}};
    std::vector<std::string> asked;
    TFormulaCalc calc;
    calc.OnFindVariable = [&](TFormulaVar& v, const std::string& name) {
        asked.push_back(name);
        EXPECT_EQ(v.Id, -1);
        auto it = ids.find(name);
        if (it != ids.end())
            v.Id = it->second;
    };
    ASSERT_TRUE(calc.Compile("'U1 Max'*2 - 'b' ^ 2"));
    ASSERT_EQ(calc.Vars.size(), 2u);
    EXPECT_EQ(calc.Vars[0].Id, 7);
    EXPECT_EQ(calc.Vars[0].TokenIndex, 0);
    EXPECT_EQ(calc.Vars[1].Id, 9);
    EXPECT_EQ(calc.Vars[1].TokenIndex, 4);
    ASSERT_EQ(calc.VarPlaces.size(), 2u);
    *calc.VarPlaces[0] = 1.5f;
    *calc.VarPlaces[1] = 3.0f;
    EXPECT_EQ(calc.Calculate(), 1.5L * 2 - 9);
    *calc.VarPlaces[0] = -1.0f;
    EXPECT_EQ(calc.Calculate(), -2.0L - 9);
    EXPECT_EQ(asked, (std::vector<std::string>{"'U1 Max'", "'b'"}));

    asked.clear();
    EXPECT_FALSE(calc.Compile("'U1 Max' + CH[2]"));
    EXPECT_EQ(calc.ErrorPos, 12);
    EXPECT_EQ(asked, (std::vector<std::string>{"'U1 Max'", "CH[2]"}));
    // A "-" after a variable is binary.
    ASSERT_TRUE(calc.Compile("'b'-1"));
    *calc.VarPlaces[0] = 5.0f;
    EXPECT_EQ(calc.Calculate(), 4);
}

TEST(FormulaCalc, BracketErrorLeavesErrorPos)
{
    TFormulaCalc calc;
    EXPECT_FALSE(calc.Compile("PI2"));
    EXPECT_EQ(calc.ErrorPos, 1);
    EXPECT_FALSE(calc.Compile("2*3)"));
    EXPECT_EQ(calc.ErrorPos, 1);
}

TEST(FormulaCalc, PriorityOfUnknownOperationIsAnInternalError)
{
    EXPECT_EQ(TFormulaCalc::Priority(110), 1000);
    EXPECT_EQ(TFormulaCalc::Priority(opMod), 300);
    EXPECT_THROW(TFormulaCalc::Priority(999), EAssertionFailed);
}

} // namespace
