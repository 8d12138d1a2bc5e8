// The value log: one header line and one tab-separated line per live
// record (read back with Python's csv module), the edits refused while it
// runs, a new math list ending it, and its failures: a file that cannot be
// made, a write that fails.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "app/commands/CommandsTestUtil.h"
#include "Objects/Streams.h"
#include "app/commands/MathListUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

using namespace kv;
using kvtest::ScratchDir;

namespace {

class ValueLog : public ::testing::Test {
protected:
    TMathList list;
    int32_t counter = 0;
    TMathListModel model{list, counter};
    TScopeData live;
    ScratchDir dir;

    void SetUp() override
    {
        SetDecimalSeparator('.');
        live.Mode = dmLive;
        model.ResetMathList();
        // Formulas of constants: values known without a card.
        list.clear();
        for (const char* f : {"1.5", "-2.25", "10/4"})
            Formula(f);
        model.Log.FileName = dir.File("temp.txt");
    }
    TScopeFormulaCalc* Formula(const std::string& text)
    {
        auto* f = static_cast<TScopeFormulaCalc*>(model.NewMathItem(2));
        f->Formula = text;
        f->Unit = "V";
        f->Prepare();
        return f;
    }
    std::string Check() { return kvtest::RunScript("log_check.py", model.Log.FileName, dir); }
};

} // namespace

TEST_F(ValueLog, OneHeaderLineAndOneLinePerLiveRecord)
{
    list[1]->Shown = false;
    model.StartLogging();
    ASSERT_TRUE(model.Logging());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(model.Calculate(&live));
    // Outside live mode no line is written.
    live.Mode = dmRecording;
    EXPECT_FALSE(model.Calculate(&live));
    model.StopLogging();
    EXPECT_FALSE(model.Logging());
    EXPECT_EQ(kvtest::ReadAll(model.Log.FileName),
              "1.5 [V]\t10/4 [V]\t\r\n"
              " 1.50000\t 2.50000\t\r\n"
              " 1.50000\t 2.50000\t\r\n"
              " 1.50000\t 2.50000\t\r\n");
    EXPECT_EQ(Check(), "header=1.5 [V]|10/4 [V]\nlines=3\n"
                       "row=1.50000|2.50000\nrow=1.50000|2.50000\nrow=1.50000|2.50000\n");
}

TEST_F(ValueLog, ALineIsWrittenAlsoWhenNoChannelIsShown)
{
    for (auto& c : list)
        c->Shown = false;
    model.StartLogging();
    model.Calculate(&live);
    model.Calculate(&live);
    model.StopLogging();
    EXPECT_EQ(kvtest::ReadAll(model.Log.FileName), "\r\n\r\n\r\n");
}

TEST_F(ValueLog, EditsThatChangeTheColumnsAreRefusedWhileLogging)
{
    model.StartLogging();
    EXPECT_THROW(model.AddItem(1), EListError);
    EXPECT_THROW(model.AddItem(2), EListError);
    EXPECT_FALSE(model.DeleteItem(0));
    EXPECT_FALSE(model.ToggleShown(0));
    EXPECT_EQ(model.EditItem(0), nullptr);
    EXPECT_EQ(list.size(), 3u);
    model.Calculate(&live);
    model.StopLogging();
    EXPECT_EQ(Check().substr(0, 7), "header=");
    // After logging the edits are allowed, and the next log's columns follow.
    EXPECT_TRUE(model.ToggleShown(0));
    EXPECT_TRUE(model.DeleteItem(2));
    Formula("7");
    ASSERT_NE(model.EditItem(1), nullptr);
    model.StartLogging();
    model.Calculate(&live);
    model.Calculate(&live);
    model.StopLogging();
    EXPECT_EQ(Check(), "header=-2.25 [V]|7 [V]\nlines=2\nrow=-2.25000|7.00000\nrow=-2.25000|7.00000\n");
    // A new list ends logging before it replaces the columns.
    model.StartLogging();
    model.ResetMathList();
    EXPECT_FALSE(model.Logging());
    EXPECT_EQ(Check(), "header=-2.25 [V]|7 [V]\nlines=0\n");
}

// A math list read while logging (a setup loaded) ends the log first, so
// that the file's lines keep the columns of its header.
TEST_F(ValueLog, AMathListReadWhileLoggingEndsTheLogFirst)
{
    TMathList otherList;
    int32_t otherCounter = 0;
    TMathListModel other{otherList, otherCounter};
    other.ResetMathList();
    otherList.clear();
    auto* seven = static_cast<TScopeFormulaCalc*>(other.NewMathItem(2));
    seven->Formula = "7";
    TMemoryStream64 block;
    other.WriteMsrMth(block);
    block.SetPosition(0);

    model.StartLogging();
    model.Calculate(&live);
    model.ReadMsrMth(&block, &live);
    EXPECT_FALSE(model.Logging());
    ASSERT_EQ(list.size(), 1u);
    model.Calculate(&live);
    EXPECT_EQ(Check(), "header=1.5 [V]|-2.25 [V]|10/4 [V]\nlines=1\nrow=1.50000|-2.25000|2.50000\n");
}

TEST_F(ValueLog, AFileThatCannotBeMadeLeavesLoggingOff)
{
    model.Log.FileName = dir.File("no/such/folder/temp.txt");
    try {
        model.StartLogging();
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("no/such/folder/temp.txt"), std::string::npos);
    }
    EXPECT_FALSE(model.Logging());
    EXPECT_TRUE(model.Calculate(&live));   // computing goes on without a log
    EXPECT_NE(model.AddItem(1), nullptr);
}

TEST_F(ValueLog, TheFirstFailedWriteEndsLoggingAndIsReportedOnce)
{
    model.StartLogging();
    model.Calculate(&live);
    // A file size limit just above what is written: the next lines fail.
    const auto written = static_cast<rlim_t>(kvtest::ReadAll(model.Log.FileName).size());
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old;
    lim.rlim_cur = written + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int errors = 0;
    for (int i = 0; i < 5; ++i) {
        try {
            model.Calculate(&live);
        } catch (const EInOutError& e) {
            ++errors;
            EXPECT_NE(std::string(e.what()).find("Logging stopped"), std::string::npos);
        }
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(model.Logging());
    // What was written before stays whole, and no part of a line follows.
    EXPECT_EQ(kvtest::ReadAll(model.Log.FileName), "1.5 [V]\t-2.25 [V]\t10/4 [V]\t\r\n 1.50000\t-2.25000\t 2.50000\t\r\n");
}
