#include <gtest/gtest.h>

#include <memory>

#include "MathObjects/MathTestUtil.h"
#include "MathObjects/ScopeMathUnit.h"
#include "platform/Exception.h"

using namespace kv;

namespace {

// A math list with a plain source channel and a formula over it.
class FormulaChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto src = std::make_unique<TScopeCalc>();
        src->Id = 1;
        src->Name = "U1 Max";
        source = src.get();
        list.push_back(std::move(src));
        auto f = std::make_unique<TScopeFormulaCalc>();
        f->Id = 2;
        f->AllItems = &list;
        formula = f.get();
        list.push_back(std::move(f));
    }

    void RemoveSource()
    {
        list.erase(list.begin());
        source = nullptr;
    }

    TMathList list;
    TScopeCalc* source = nullptr;
    TScopeFormulaCalc* formula = nullptr;
};

TEST_F(FormulaChannel, CreationDefaults)
{
    TScopeFormulaCalc f;
    EXPECT_EQ(f.Kind, 1);
    EXPECT_EQ(f.Unit, "-");
    EXPECT_EQ(f.ItemType, 2);
    EXPECT_EQ(f.Name, "AutoName");
    EXPECT_FALSE(f.Compiled);
    EXPECT_FALSE(f.IsValid());
    EXPECT_FALSE(f.Calculate());
    EXPECT_EQ(f.HistoryCount, 0);
    EXPECT_EQ(f.ScaleMin, -5.0f);
    EXPECT_EQ(f.ScaleMax, 5.0f);
    EXPECT_TRUE(f.Shown);
    EXPECT_EQ(f.Title, "Unknown");
}

TEST_F(FormulaChannel, FollowsItsSource)
{
    formula->Formula = "2*'U1 Max' + 1";
    ASSERT_TRUE(formula->Prepare());
    EXPECT_TRUE(formula->IsValid());
    ASSERT_EQ(formula->Inputs, (std::vector<int32_t>{1}));
    formula->ClearHistory();
    for (float v : {0.5f, -3.0f, 10.25f}) {
        source->Value = v;
        ASSERT_TRUE(formula->Calculate());
        EXPECT_EQ(formula->Value, 2 * v + 1);
    }
    EXPECT_EQ(formula->HistoryCount, 3);
    EXPECT_EQ(formula->HistoryValue(0), 21.5f);
    EXPECT_EQ(formula->HistoryValue(2), 2.0f);
}

TEST_F(FormulaChannel, NamesBindExactlyAndOnlyWhenQuoted)
{
    for (const char* text : {"'u1 max'", "'U1 Max '", "CH[2]", "CH[1]", "'U1'"}) {
        SCOPED_TRACE(text);
        formula->Formula = text;
        EXPECT_FALSE(formula->Prepare());
        EXPECT_FALSE(formula->Calculate());
        EXPECT_EQ(formula->Value, 0.0f);
        EXPECT_EQ(formula->Calc.ErrorPos, 1);
    }
}

TEST_F(FormulaChannel, RenamedSourceKeepsBindingUntilNextPrepare)
{
    formula->Formula = "'U1 Max'";
    ASSERT_TRUE(formula->Prepare());
    source->Name = "Other";
    source->Value = 4.0f;
    ASSERT_TRUE(formula->Calculate());
    EXPECT_EQ(formula->Value, 4.0f);
    EXPECT_FALSE(formula->Prepare());
    EXPECT_FALSE(formula->Calculate());
}

TEST_F(FormulaChannel, DeletingTheNamedChannelLeavesTheFormulaUncompiled)
{
    formula->Formula = "'U1 Max' * 2";
    ASSERT_TRUE(formula->Prepare());
    source->Value = 1.0f;
    ASSERT_TRUE(formula->Calculate());
    const int32_t count = formula->HistoryCount;
    RemoveSource();
    // Before the main window prepares again the removed channel is not read.
    EXPECT_FALSE(formula->Calculate());
    EXPECT_EQ(formula->Value, 0.0f);
    EXPECT_FALSE(formula->Prepare());
    EXPECT_FALSE(formula->IsValid());
    EXPECT_FALSE(formula->Calculate());
    EXPECT_EQ(formula->Value, 0.0f);
    EXPECT_EQ(formula->HistoryCount, count);
    // A channel of that name again: the formula compiles again.
    auto again = std::make_unique<TScopeCalc>();
    again->Id = 3;
    again->Name = "U1 Max";
    again->Value = 5.0f;
    list.push_back(std::move(again));
    ASSERT_TRUE(formula->Prepare());
    ASSERT_TRUE(formula->Calculate());
    EXPECT_EQ(formula->Value, 10.0f);
}

TEST_F(FormulaChannel, NamingItselfReadsZero)
{
    formula->Name = "Self";
    formula->Formula = "'Self' + 3";
    ASSERT_TRUE(formula->Prepare());
    ASSERT_TRUE(formula->Calculate());
    EXPECT_EQ(formula->Value, 3.0f);
    ASSERT_TRUE(formula->Calculate());
    EXPECT_EQ(formula->Value, 3.0f);
}

TEST_F(FormulaChannel, EvaluationErrorsGiveNoValue)
{
    for (const char* text : {"1/'U1 Max'", "SQRT('U1 Max' - 1)", "1 DIV 'U1 Max'", "1.0E+38 * 10"}) {
        SCOPED_TRACE(text);
        formula->Formula = text;
        ASSERT_TRUE(formula->Prepare());
        formula->ClearHistory();
        source->Value = 0.0f;
        EXPECT_FALSE(formula->Calculate());
        EXPECT_EQ(formula->Value, 0.0f);
        EXPECT_EQ(formula->HistoryCount, 0);
    }
}

TEST_F(FormulaChannel, CompileErrorPassesOutAndLeavesItUncompiled)
{
    formula->Formula = "1";
    ASSERT_TRUE(formula->Prepare());
    formula->Formula = "1.0E+39 + 'U1 Max'";
    EXPECT_THROW(formula->Prepare(), EOverflow);
    EXPECT_FALSE(formula->Compiled);
    EXPECT_FALSE(formula->Calculate());
    EXPECT_EQ(formula->Value, 0.0f);
}

TEST_F(FormulaChannel, NameShowsTheFormulaWithDoubleQuotes)
{
    formula->Formula = "'U1 Max'*2";
    EXPECT_EQ(formula->GetName(), "\"U1 Max\"*2");
    formula->Name = "It's";
    EXPECT_EQ(formula->GetName(), "It\"s");
    EXPECT_EQ(formula->GetUnit(), "-");
}

TEST(ScopeCalcHistory, RingOfLastValues)
{
    TScopeCalc c;
    c.ClearHistory();
    c.Value = 7.0f;
    c.Calculate();
    EXPECT_EQ(c.HistoryIndex, 1);  // after ClearHistory the first value lands at 1
    EXPECT_EQ(c.HistoryCount, 1);
    EXPECT_EQ(c.History[1], 7.0f);
    for (int i = 0; i < TScopeCalc::kHistorySize + 10; ++i) {
        c.Value = static_cast<float>(i);
        c.Calculate();
    }
    EXPECT_EQ(c.HistoryCount, TScopeCalc::kHistorySize);
    EXPECT_EQ(c.HistoryIndex, (1 + TScopeCalc::kHistorySize + 10) % TScopeCalc::kHistorySize);
    EXPECT_EQ(c.HistoryValue(0), static_cast<float>(TScopeCalc::kHistorySize + 9));
    EXPECT_EQ(c.HistoryValue(TScopeCalc::kHistorySize - 1), 10.0f);
    EXPECT_EQ(c.HistoryValue(TScopeCalc::kHistorySize), 0.0f);  // beyond the ring
}

// The formula record: golden bytes, the independent reader, and reading back.
TEST(FormulaChannelRecord, GoldenDumpAndReadBack)
{
    TScopeFormulaCalc f;
    f.Name = "Sum";
    f.Unit = "\xC2\xB0""C";  // degree sign, one byte on disk
    f.Shown = false;
    f.Color = 0x00FF8000;
    f.ScaleMin = -1.5f;
    f.ScaleMax = 2.0f;
    f.Formula = "'a'+1";
    TMemoryStream64 s;
    f.SaveToStream(s);
    EXPECT_EQ(kv::test::Hex(s),
              "86"
              "5363704D7468"          // ScpMth
              "01000000"              // version
              "03000000" "53756D"     // "Sum"
              "02000000" "B043"       // "°C"
              "01000000"              // kind
              "00"                    // shown
              "0080FF00"              // colour
              "0000C0BF"              // -1.5
              "00000040"              // 2.0
              "01000000"              // formula version
              "05000000" "2761272B31"  // 'a'+1
              "87"
              "5363704D7468");
    EXPECT_EQ(kv::test::ReadWithPython(s, "formula"),
              "version=1\nname=Sum\nunit=\xC2\xB0""C\nkind=1\nshown=0\ncolor=16744448\n"
              "scalemin=-1.5\nscalemax=2\nformula_version=1\nformula='a'+1\n");

    s.SetPosition(0);
    TScopeFormulaCalc back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.Name, "Sum");
    EXPECT_EQ(back.Unit, "\xC2\xB0""C");
    EXPECT_EQ(back.Kind, 1);
    EXPECT_FALSE(back.Shown);
    EXPECT_EQ(back.Color, 0x00FF8000);
    EXPECT_EQ(back.ScaleMin, -1.5f);
    EXPECT_EQ(back.ScaleMax, 2.0f);
    EXPECT_EQ(back.Formula, "'a'+1");
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_FALSE(back.Compiled);  // reading does not compile
}

TEST(FormulaChannelRecord, LaterFormulaVersionIsSkippedAndRecordsAreFoundAfterOthers)
{
    TMemoryStream64 s;
    const uint8_t junk[] = {1, 2, 0x86, 'S', 'c', 'p'};
    s.WriteBuffer(junk, sizeof junk);
    WriteSectionStart(s, "ScpMth");
    s.WriteValue<int32_t>(1);
    WriteStringToStream64(s, "N");
    WriteStringToStream64(s, "U");
    s.WriteValue<int32_t>(1);
    s.WriteValue<uint8_t>(1);
    s.WriteValue<int32_t>(5);
    s.WriteValue<float>(0.0f);
    s.WriteValue<float>(1.0f);
    s.WriteValue<int32_t>(2);  // a later formula version: its fields are skipped
    WriteStringToStream64(s, "'x'");
    s.WriteValue<int32_t>(99);
    WriteSectionEnd(s, "ScpMth");
    s.WriteValue<int32_t>(0x12345678);
    s.SetPosition(0);
    TScopeFormulaCalc back;
    back.Formula = "keep";
    back.LoadFromStream(s);
    EXPECT_EQ(back.Name, "N");
    EXPECT_EQ(back.Formula, "keep");
    int32_t after = 0;
    s.ReadValue(after);
    EXPECT_EQ(after, 0x12345678);
}

TEST(FormulaChannelRecord, CorruptTextLengthIsRefused)
{
    TMemoryStream64 s;
    WriteSectionStart(s, "ScpMth");
    s.WriteValue<int32_t>(1);
    s.WriteValue<int32_t>(0x7FFFFFF0);  // name length beyond the stream
    s.SetPosition(0);
    TScopeFormulaCalc back;
    EXPECT_THROW(back.LoadFromStream(s), EReadError);
}

} // namespace
