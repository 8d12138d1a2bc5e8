#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MathObjects/formulas/FormulaLexUnit.h"
#include "MathObjects/formulas/FormulaTestUtil.h"

using namespace kv;
using kv::test::DecimalSeparatorScope;
using kv::test::WithSeparator;

namespace {

struct Tok {
    int32_t Type;
    std::string Text;
    int32_t Pos;
};

struct LexCase {
    std::string Text;  // '.' stands for the decimal separator
    bool Ok;
    int32_t ErrorPos;  // -1 after success
    std::vector<Tok> Tokens;
};

constexpr int32_t N = ttNumber, O = ttOperator, R = ttChannelRef, Q = ttQuotedName, W = ttWord;

// Cases that depend on the separator only through the '.' they contain.
const std::vector<LexCase> kCases = {
    {"", false, 1, {}},
    {"   ", true, -1, {}},
    {"12", true, -1, {{N, "12", 1}}},
    {"1.5.2", false, 4, {{N, "1.5", 1}}},
    {"1.5E-3", true, -1, {{N, "1.5E-3", 1}}},
    {"1.5e+12", true, -1, {{N, "1.5e+12", 1}}},
    {"1E+5", true, -1, {{N, "1", 1}, {W, "E", 2}, {O, "+", 3}, {N, "5", 4}}},
    {"3E+2", true, -1, {{N, "3", 1}, {W, "E", 2}, {O, "+", 3}, {N, "2", 4}}},
    {"3.0E+2", true, -1, {{N, "3.0E+2", 1}}},
    {"1.5E3", false, 5, {}},
    {"1.", false, 3, {}},
    {"1.x", false, 3, {}},
    {"1.5E+", false, 6, {}},
    {"-5", true, -1, {{O, "-", 1}, {N, "5", 2}}},
    {"a b", true, -1, {{W, "a", 1}, {W, "b", 3}}},
    {"'abc", false, 5, {}},
    {"'a''b'", true, -1, {{Q, "'a'", 1}, {Q, "'b'", 4}}},
    {"''", true, -1, {{Q, "''", 1}}},
    {"<>", true, -1, {{O, "<>", 1}}},
    {"< >", true, -1, {{O, "<", 1}, {O, ">", 3}}},
    {"<=>=<<>>><", true, -1, {{O, "<=", 1}, {O, ">=", 3}, {O, "<<", 5}, {O, ">>", 7}, {O, "><", 9}}},
    {"()*+-/=[]^{}", true, -1,
     {{O, "(", 1}, {O, ")", 2}, {O, "*", 3}, {O, "+", 4}, {O, "-", 5}, {O, "/", 6},
      {O, "=", 7}, {O, "[", 8}, {O, "]", 9}, {O, "^", 10}, {O, "{", 11}, {O, "}", 12}}},
    {"CH[12/3]", true, -1, {{R, "CH[12/3]", 1}}},
    {"ch[2/3]", true, -1, {{R, "ch[2/3]", 1}}},
    {"cH[1/2/3]+1", true, -1, {{R, "cH[1/2/3]", 1}, {O, "+", 10}, {N, "1", 11}}},
    {"CH[12/3", false, 8, {}},
    {"CH[", false, 4, {}},
    {"CH[1", false, 5, {}},
    {"CH[1/]", false, 6, {}},
    {"CH[]", false, 4, {}},
    {"C2", true, -1, {{W, "C", 1}, {N, "2", 2}}},
    {"CH1", true, -1, {{W, "CH", 1}, {N, "1", 3}}},
    {"X2", true, -1, {{W, "X2", 1}}},
    {"CX2", true, -1, {{W, "CX2", 1}}},
    {"C", true, -1, {{W, "C", 1}}},
    {"CH", true, -1, {{W, "CH", 1}}},
    {"CHX", true, -1, {{W, "CHX", 1}}},
    {"Sin2x", true, -1, {{W, "Sin2x", 1}}},
    {"2*'U1 Max' + SIN(PI/4)", true, -1,
     {{N, "2", 1}, {O, "*", 2}, {Q, "'U1 Max'", 3}, {O, "+", 12}, {W, "SIN", 14}, {O, "(", 17},
      {W, "PI", 18}, {O, "/", 20}, {N, "4", 21}, {O, ")", 22}}},
    {"1\t2", false, 2, {{N, "1", 1}}},
    {"2 ! 3", false, 3, {{N, "2", 1}}},
    {"a&b", false, 2, {{W, "a", 1}}},
    {"a|b", false, 2, {{W, "a", 1}}},
    {"\xE4", false, 1, {}},
};

void RunCase(TFormulaLexicalAnalyzer& lex, const LexCase& c, char sep)
{
    const std::string text = WithSeparator(c.Text, sep);
    SCOPED_TRACE("text \"" + text + "\" separator '" + std::string(1, sep) + "'");
    EXPECT_EQ(lex.Analyze(text), c.Ok);
    EXPECT_EQ(lex.ErrorPos, c.ErrorPos);
    // After a failure the tokens before the failing position are kept; the
    // table lists them where it matters.
    if (c.Ok || !c.Tokens.empty()) {
        ASSERT_EQ(lex.Tokens.Count(), static_cast<int32_t>(c.Tokens.size()));
        for (size_t i = 0; i < c.Tokens.size(); ++i) {
            EXPECT_EQ(lex.Tokens[int32_t(i)].TokenType, c.Tokens[i].Type) << "token " << i;
            EXPECT_EQ(lex.Tokens[int32_t(i)].Text, WithSeparator(c.Tokens[i].Text, sep)) << "token " << i;
            EXPECT_EQ(lex.Tokens[int32_t(i)].Position, c.Tokens[i].Pos) << "token " << i;
        }
    }
}

class FormulaLexer : public ::testing::TestWithParam<char> {};

TEST_P(FormulaLexer, TableOfCases)
{
    DecimalSeparatorScope scope(GetParam());
    TFormulaLexicalAnalyzer lex;
    lex.BuildMachine();
    for (const LexCase& c : kCases)
        RunCase(lex, c, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Separators, FormulaLexer, ::testing::Values('.', ','),
                         [](const auto& c) { return c.param == '.' ? "Point" : "Comma"; });

TEST(FormulaLexerLocale, OtherSeparatorIsNoNumberChar)
{
    {
        DecimalSeparatorScope scope(',');
        TFormulaLexicalAnalyzer lex;
        lex.BuildMachine();
        EXPECT_FALSE(lex.Analyze("1.5"));
        EXPECT_EQ(lex.ErrorPos, 2);
    }
    {
        DecimalSeparatorScope scope('.');
        TFormulaLexicalAnalyzer lex;
        lex.BuildMachine();
        EXPECT_FALSE(lex.Analyze("1,5"));
        EXPECT_EQ(lex.ErrorPos, 2);
    }
}

TEST(FormulaLexerLocale, SeparatorIsTakenWhenTheMachineIsBuilt)
{
    DecimalSeparatorScope scope('.');
    TFormulaLexicalAnalyzer lex;
    lex.BuildMachine();
    SetDecimalSeparator(',');
    EXPECT_TRUE(lex.Analyze("1.5"));
    lex.BuildMachine();
    EXPECT_FALSE(lex.Analyze("1.5"));
    EXPECT_TRUE(lex.Analyze("1,5"));
}

TEST(FormulaLexerMachine, BuildsTwentyStatesAndRebuildsCleanly)
{
    TFormulaLexicalAnalyzer lex;
    lex.BuildMachine();
    ASSERT_EQ(lex.Machine.States.size(), 20u);
    const size_t connections = [&] {
        size_t n = 0;
        for (const auto& s : lex.Machine.States)
            n += s.Connections.size();
        return n;
    }();
    lex.BuildMachine();
    ASSERT_EQ(lex.Machine.States.size(), 20u);
    size_t again = 0;
    for (const auto& s : lex.Machine.States)
        again += s.Connections.size();
    EXPECT_EQ(again, connections);
    EXPECT_FALSE(lex.Machine.States[0].Accepting);
    // No transition accepts the end mark, so every analysis terminates.
    for (const auto& s : lex.Machine.States)
        for (const auto& c : s.Connections)
            EXPECT_FALSE(c.Chars.test(3));
}

TEST(FormulaLexerMachine, AnalyserWithoutMachineFailsAtOne)
{
    TLexicalAnalyzer lex;  // base: BuildMachine builds nothing
    lex.BuildMachine();
    EXPECT_FALSE(lex.Analyze("1"));
    EXPECT_EQ(lex.ErrorPos, 1);
    EXPECT_EQ(lex.Tokens.Count(), 0);
}

TEST(FormulaLexerMachine, StepStopsAndKeepsState)
{
    TFiniteStateMachine m;
    m.Reset();
    EXPECT_EQ(m.Current, -1);
    EXPECT_TRUE(m.Stopped);
    EXPECT_FALSE(m.InFinalState());
    const int a = m.AddState(false, 0);
    const int b = m.AddState(true, 7);
    m.AddConnection(a, CharSetOf("x"), b);
    m.AddConnection(a, CharSetOf("xy"), a);  // never taken for 'x': first match wins
    m.Reset();
    m.Step('y');
    EXPECT_EQ(m.Current, a);
    m.Step('x');
    EXPECT_EQ(m.Current, b);
    EXPECT_TRUE(m.InFinalState());
    m.Step('x');
    EXPECT_TRUE(m.Stopped);
    EXPECT_EQ(m.Current, b);
    m.Step('x');  // stopped: no effect
    EXPECT_EQ(m.Current, b);
}

} // namespace
