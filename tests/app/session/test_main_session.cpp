// The program's files in the session, without a window: the command line
// taken, the settings file, and the data folder of the setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Objects/DataUnit.h"
#include "app/session/MainSession.h"
#include "support/Files.h"
#include "support/ScratchDir.h"

using namespace kv;
using kvtest::WriteAll;
namespace fs = std::filesystem;

TEST(MainSession, TheCommandLineNamesTheFilesAndABadSettingsFileIsSaid)
{
    kvtest::ScratchDir dir;
    TMainSession s;
    s.ProgramFolder = dir.Slash() + "prog";
    s.TakeCommandLine();
    EXPECT_EQ(s.IniFileName, s.ProgramFolder + "/Setup.ini");
    EXPECT_EQ(s.SiblingIniFileName, s.ProgramFolder + "/Setup6.ini");
    EXPECT_EQ(s.CommandLinePort, -1);
    EXPECT_TRUE(s.StartNotes.empty());

    const std::string ini = dir.File("sub/Other.ini");
    s.StartArgs = {"/I", ini, "/S", "start.set", "/P", "no port"};
    s.TakeCommandLine();
    EXPECT_EQ(s.IniFileName, ini);
    EXPECT_EQ(s.SiblingIniFileName, s.ProgramFolder + "/Setup6.ini");
    EXPECT_EQ(s.StartSetupName, "start.set");
    EXPECT_EQ(s.CommandLinePort, -1);
    ASSERT_EQ(s.StartNotes.size(), 1u);

    // No file is no problem: the defaults hold, and nothing is made.
    EXPECT_EQ(s.SettingsFileProblem(), "");
    EXPECT_FALSE(fs::exists(ini));
    fs::create_directories(dir.File("sub"));
    WriteAll(ini, "[General]\r\nDaqType=2\r\n");
    EXPECT_EQ(s.SettingsFileProblem(), "");

    // A file that is no settings file is reported by name; the defaults hold.
    WriteAll(ini, "nothing here\r\n");
    const std::string problem = s.SettingsFileProblem();
    EXPECT_NE(problem.find(ini), std::string::npos) << problem;
    EXPECT_NE(problem.find("the defaults are used"), std::string::npos) << problem;
}

TEST(MainSession, TheDataFolderIsTheSettingsOrTheProgramsAndEndsWithASlash)
{
    kvtest::ScratchDir dir;
    fs::create_directories(dir.File("data/run"));
    TMainSession s;
    s.ProgramFolder = dir.Slash() + "prog";
    s.IniFileName = s.ProgramFolder + "/Setup.ini";
    const std::string own = s.ProgramFolder + "/Data/";
    struct Case {
        std::string setting, folder;
    };
    const Case cases[] = {
        {dir.File("data"), dir.File("data") + "/"},
        {dir.File("data") + "/", dir.File("data") + "/"},
        {dir.File("data") + "\\run", dir.File("data/run") + "/"},
        {dir.File("missing"), own},
        {"", own},
        // Only a folder that is not there is replaced: one that exists
        // stays, whatever it can hold (a recording there fails at its start).
        {"/proc", "/proc/"},
    };
    for (const Case& c : cases) {
        s.TakeDataFolder(c.setting);
        EXPECT_EQ(s.DataDir, c.folder) << c.setting;
    }
}

// The window and its parts hear of a change of mode or page and of every
// data set made current: once per change, with whose page it was, and not
// for a setter that changes nothing.
TEST(MainSession, AChangeOfModePageOrDataSetIsSignalledOnce)
{
    TMainSession s;
    TScopeData liveSet, analysedSet;
    TScopeData* live = &liveSet;
    TScopeData* analysed = &analysedSet;
    s.SetDataSets(live, analysed);
    EXPECT_EQ(s.Data, live);
    std::vector<std::string> heard;
    QObject::connect(&s, &TMainSession::ModeChanged, [&] { heard.push_back("mode " + std::to_string(int(s.MainMode))); });
    QObject::connect(&s, &TMainSession::PageChanged, [&](TMainMode of) {
        heard.push_back(of == TMainMode::Measure ? "measure page " + std::to_string(int(s.MeasurePage))
                                                  : "analyse page " + std::to_string(int(s.AnalysePage)));
    });
    QObject::connect(&s, &TMainSession::DataSetChanged, [&] { heard.push_back(s.Data == live ? "live" : "analysed"); });

    s.SetMainMode(TMainMode::Measure);
    s.SetMainMode(TMainMode::Measure);
    s.SetMeasurePage(TMeasurePage::ChannelSetup);
    s.SetMeasurePage(TMeasurePage::ChannelSetup);
    s.SetMainMode(TMainMode::Analyse);
    s.SelectDataSet(false);
    s.SetAnalysePage(TAnalysePage::ChannelTable);
    s.SetAnalysePage(TAnalysePage::ChannelTable);
    s.SelectDataSet(true);
    s.SelectDataSet(true);
    const std::vector<std::string> expected = {
        "mode " + std::to_string(int(TMainMode::Measure)), "measure page 1",
        "mode " + std::to_string(int(TMainMode::Analyse)), "analysed", "analyse page 12", "live", "live"};
    EXPECT_EQ(heard, expected);
}
