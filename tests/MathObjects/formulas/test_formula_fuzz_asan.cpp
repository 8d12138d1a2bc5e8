// Random formula texts through Compile and Calculate; run under the
// address and undefined-behaviour sanitizers. Deterministic seed, bounded
// iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "MathObjects/formulas/FormulaTestUtil.h"
#include "MathObjects/formulas/FormulaUnit.h"
#include "platform/Exception.h"

using namespace kv;

namespace {

const char* const kPieces[] = {
    "1", "0", "2.5", "1.5E-3", "1.0E+38", "1.0E+39", "9.9E+9999", "3000000000", "0.5", "-",
    "+", "*", "/", "^", "(", ")", "[", "]", "{", "}", "=", "<>", "<", ">", "<=", ">=", "<<",
    "><", " ", "  ", "SIN", "cos", "TAN", "EXP", "LN", "LOG", "LOG2", "LOG10", "SQRT", "SQR",
    "ABS", "SGN", "ATAN", "ROUND", "TRUNC", "CNT", "RND", "MOD", "DIV", "NOT", "AND", "OR",
    "XOR", "EQV", "IMP", "PI", "pi2", "'a'", "'b'", "'unknown'", "'", "CH[1]", "CH[1/2]",
    "CH[", "C", "CH", "x", ".", ",", "E", "e", "\t", "!",
};

std::string RandomText(std::mt19937& rng)
{
    std::uniform_int_distribution<int> len(0, 24);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pct(0, 99);
    std::string s;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) {
        if (pct(rng) < 8)
            s += static_cast<char>(byte(rng));
        else
            s += kPieces[piece(rng)];
        if (pct(rng) < 30)
            s += ' ';
    }
    return s;
}

const char* const kOperands[] = {"1", "0", "2.5", "0.001", "1.0E+38", "3000000000", "7", "PI",
                                 "'a'", "'b'", "CNT", "RND"};
const char* const kBinary[] = {"+", "-", "*", "/", "^", "MOD", "DIV", "=", "<>", "<", ">",
                               "<=", ">=", "AND", "OR", "XOR", "EQV", "IMP"};
const char* const kUnary[] = {"-", "NOT ", "SIN ", "COS ", "TAN ", "EXP ", "LN ", "LOG ", "LOG2 ",
                              "SQRT ", "SQR ", "ABS ", "SGN ", "ATAN ", "ROUND ", "TRUNC "};

template <size_t N>
const char* Pick(std::mt19937& rng, const char* const (&a)[N])
{
    return a[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Mostly well-formed expressions, so that deep programs reach the evaluator.
std::string RandomExpression(std::mt19937& rng, int depth)
{
    std::uniform_int_distribution<int> pct(0, 99);
    const int p = pct(rng);
    if (depth <= 0 || p < 30)
        return Pick(rng, kOperands);
    if (p < 50)
        return std::string(Pick(rng, kUnary)) + RandomExpression(rng, depth - 1);
    if (p < 70)
        return "(" + RandomExpression(rng, depth - 1) + ")";
    return RandomExpression(rng, depth - 1) + " " + Pick(rng, kBinary) + " " +
           RandomExpression(rng, depth - 1);
}

std::string Mutate(std::mt19937& rng, std::string s)
{
    std::uniform_int_distribution<int> pct(0, 99);
    if (s.empty() || pct(rng) < 60)
        return s;
    const size_t at = std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
    switch (pct(rng) % 3) {
    case 0: s.erase(at, 1); break;
    case 1: s.insert(at, 1, static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))); break;
    default: s.insert(at, kPieces[std::uniform_int_distribution<size_t>(0, std::size(kPieces) - 1)(rng)]);
    }
    return s;
}

float RandomValue(std::mt19937& rng)
{
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.4e38f, -3.4e38f, 1e-45f,
                                    std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    std::uniform_int_distribution<int> pct(0, 99);
    if (pct(rng) < 20)
        return special[std::uniform_int_distribution<size_t>(0, std::size(special) - 1)(rng)];
    return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
}

void Fuzz(char sep, unsigned seed, int iterations)
{
    kv::test::DecimalSeparatorScope scope(sep);
    std::mt19937 rng(seed);
    TFormulaCalc calc;
    calc.OnFindVariable = [](TFormulaVar& v, const std::string& name) {
        if (name == "'a'")
            v.Id = 1;
        else if (name == "'b'")
            v.Id = 2;
    };
    int compiled = 0, evaluated = 0;
    for (int it = 0; it < iterations; ++it) {
        const std::string text =
            (it % 2) ? RandomText(rng) : Mutate(rng, RandomExpression(rng, 6));
        bool ok = false;
        try {
            ok = calc.Compile(text);
        } catch (const EConvertError&) {
        } catch (const EOverflow&) {
        }
        if (!ok) {
            EXPECT_FALSE(calc.IsCompiled());
            EXPECT_THROW(calc.Calculate(), EInvalidOp) << text;
            continue;
        }
        ++compiled;
        ASSERT_EQ(calc.VarPlaces.size(), calc.Vars.size()) << text;
        for (int round = 0; round < 3; ++round) {
            for (float* p : calc.VarPlaces) {
                ASSERT_NE(p, nullptr) << text;
                *p = RandomValue(rng);
            }
            try {
                const long double v = calc.Calculate();
                (void)v;
                ++evaluated;
            } catch (const EMathError&) {
            } catch (const EIntError&) {
            }
        }
    }
    // The generator must reach the evaluator often enough to matter.
    EXPECT_GT(compiled, iterations / 10);
    EXPECT_GT(evaluated, iterations / 10);
}

TEST(FormulaFuzz, RandomTextsPointSeparator) { Fuzz('.', 12345u, 60000); }
TEST(FormulaFuzz, RandomTextsCommaSeparator) { Fuzz(',', 54321u, 60000); }

} // namespace
