// The main program's display-free rules: command line, program folder,
// error log, caption, general settings file names.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/settings/GeneralSetup.h"
#include "app/settings/MainSettings.h"
#include "app/settings/ModeRules.h"
#include "app/settings/ProgramPlaces.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "support/Files.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

using kvtest::ReadAll;

// The port column tells two cases apart only together with the problem count: -1 with no problem
// means no port was given, -1 with one problem means a port was given and refused. Switch letters
// match in either case.
TEST(CommandLine, SwitchesAndTheirNames)
{
    struct Case {
        std::vector<std::string> args;
        bool multi;
        std::string ini, setup;
        int32_t port;
        // Counts the reported problems. Only a bad port adds one here; a switch without its value
        // and an unknown switch pass in silence.
        size_t problems;
    };
    // A switch has to match as a whole: "/Ix" is not taken as "/I" with something attached, so "f"
    // does not become the settings file. Port 0 is accepted as a real value, while 70000 lies
    // above the 16-bit port range and "x" is no number, and both leave the port at -1.
    const std::vector<Case> cases = {
        {{}, false, "", "", -1, 0},
        {{"/m"}, true, "", "", -1, 0},
        {{"/i", "A.ini", "/S", "b.KVs"}, false, "A.ini", "b.KVs", -1, 0},
        {{"/I", "one", "/I", "two"}, false, "two", "", -1, 0},   // the later one wins
        {{"/S"}, false, "", "", -1, 0},                          // last parameter: ignored
        {{"/P", "5199", "/M"}, true, "", "", 5199, 0},
        {{"/p", "0"}, false, "", "", 0, 0},
        {{"/P", "70000"}, false, "", "", -1, 1},
        {{"/P", "x"}, false, "", "", -1, 1},
        {{"/Ix", "f"}, false, "", "", -1, 0},
    };
    for (const Case& c : cases) {
        const TCommandLine cl = ParseCommandLine(c.args);
        // Only the first argument labels a failure, so the three rows that begin with "/P" share
        // one label and are told apart by the values printed.
        const std::string at = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(cl.MultiInstance, c.multi) << at;
        EXPECT_EQ(cl.SettingsFile, c.ini) << at;
        EXPECT_EQ(cl.StartSetup, c.setup) << at;
        EXPECT_EQ(cl.RemotePort, c.port) << at;
        EXPECT_EQ(cl.Problems.size(), c.problems) << at;
    }
}

// Resolves the folder twice, first while the executable's folder can be written and then with its
// write permission taken away, which has to lead to the user's data folder and a note that says
// so.
TEST(ProgramFolder, TheExecutablesFolderOrTheUsersDataFolder)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_places_XXXXXX");
    const std::string exe = dir.path().toStdString() + "/bin";
    fs::create_directory(exe);
    // The slash at the end is dropped from the result, so callers can append "/name" without
    // doubling it.
    TProgramFolder p = ResolveProgramFolder(exe + "/");
    EXPECT_EQ(p.Folder, exe);
    EXPECT_FALSE(p.Fallback);
    EXPECT_TRUE(p.Note.empty());

    // Only the write bits go. Read and execute stay, so the folder can still be entered and the
    // missing write permission is the one thing that can cause the fallback.
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // This folder does not exist yet. The is_directory check below therefore also shows that the
    // call creates the fallback folder together with its missing parent.
    const std::string xdg = dir.path().toStdString() + "/xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied at once, because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    p = ResolveProgramFolder(exe);
    // A variable that was unset is removed again rather than set to an empty text, and this comes
    // before the checks, so later tests in the same process find the environment as it was.
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    fs::permissions(exe, fs::perms::owner_all);
    EXPECT_TRUE(p.Fallback);
    EXPECT_EQ(p.Folder, xdg + "/kestrovan");
    EXPECT_TRUE(fs::is_directory(p.Folder));
    EXPECT_NE(p.Note.find(exe), std::string::npos);
    EXPECT_NE(p.Note.find(p.Folder), std::string::npos);
}

TEST(ErrorLog, LinesAreAppendedWithErrorDateAndTime)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_log_XXXXXX");
    const std::string folder = dir.path().toStdString();
    // A TDateTime counts days, with the time of day as the fraction, so adding the two parts gives
    // one moment.
    const TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0);
    EXPECT_EQ(ErrorLogLine("it failed", t), "Error: it failed Date: 05.03.2024 Time: 07:08:09\r\n");
    EXPECT_EQ(AppendErrorLog(folder, "one", t), TLogResult::Written);
    EXPECT_EQ(AppendErrorLog(folder, "two", t), TLogResult::Written);
    // The whole file is compared, which shows that the second call added its line behind the first
    // and put nothing between them.
    EXPECT_EQ(ReadAll(folder + "/ErrorLog.txt"), ErrorLogLine("one", t) + ErrorLogLine("two", t));
}

TEST(ErrorLog, ALogThatReachedItsSizeStartsAgainAndKeepsTheOldOne)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_log_XXXXXX");
    const std::string folder = dir.path().toStdString();
    const TDateTime t = EncodeDate(2024, 3, 5);
    // The limit is exactly two lines. The first "x" and the second fill the log to max, and "y"
    // then finds it full: both "x" lines move to ErrorLog.old.txt and "y" opens a new log. All
    // three lines have the same length, so the sum holds for each of them.
    const int64_t max = 2 * int64_t(ErrorLogLine("x", t).size());
    for (const char* m : {"x", "x", "y"}) EXPECT_EQ(AppendErrorLog(folder, m, t, max), TLogResult::Written);
    EXPECT_EQ(ReadAll(folder + "/ErrorLog.old.txt"), ErrorLogLine("x", t) + ErrorLogLine("x", t));
    EXPECT_EQ(ReadAll(folder + "/ErrorLog.txt"), ErrorLogLine("y", t));
}

TEST(ErrorLog, WriteProtectionIsSaidNotRaised)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_log_XXXXXX");
    const std::string folder = dir.path().toStdString();
    // The owner keeps execute, so names inside the folder can be looked up, but lacks write, so no
    // new file can be made there.
    const auto ro = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(folder, ro);
    EXPECT_EQ(AppendErrorLog(folder, "m", 1.0), TLogResult::FolderReadOnly);
    EXPECT_EQ(ErrorLogProblemText(TLogResult::FolderReadOnly),
              "!!ERROR!!: Can not create ErrorLog.txt. path is write protected !");
    fs::permissions(folder, fs::perms::owner_all);
    // This has to stop the test on failure: the next step changes the mode of the file made here,
    // and fs::permissions throws when the file is missing.
    ASSERT_EQ(AppendErrorLog(folder, "m", 1.0), TLogResult::Written);
    // The folder is writable again by now and only the file refuses, which is what separates
    // FileReadOnly from FolderReadOnly.
    fs::permissions(folder + "/ErrorLog.txt", fs::perms::owner_read);
    EXPECT_EQ(AppendErrorLog(folder, "m", 1.0), TLogResult::FileReadOnly);
    EXPECT_EQ(ErrorLogProblemText(TLogResult::FileReadOnly),
              "!!ERROR!!: Can not write to ErrorLog.txt. File is write protected !");
    fs::permissions(folder + "/ErrorLog.txt", fs::perms::owner_all);
}

TEST(Caption, FileNamesWithoutTheirFolder)
{
    struct Case {
        TCaptionState s;
        const char* caption;
    };
    // Both slash and backslash end the folder part. A data file shown on the Cursors page or being
    // recorded takes the place of the setup name, as the rows with "x.KVs" show, and the DataFiles
    // page names neither of them.
    const std::vector<Case> cases = {
        {{TMainMode::Measure, TAnalysePage::None, "", false, "", ""}, "Kestrovan"},
        {{TMainMode::Measure, TAnalysePage::None, "", false, "", "C:\\Setups\\Motor.KVs"}, "Kestrovan - Setup: Motor.KVs"},
        {{TMainMode::Measure, TAnalysePage::None, "", false, "", "/home/u/Setups/Motor.KVs"}, "Kestrovan - Setup: Motor.KVs"},
        {{TMainMode::Analyse, TAnalysePage::Cursors, "C:\\Data\\0001.KVd", false, "", "x.KVs"}, "Kestrovan - Datafile: 0001.KVd"},
        {{TMainMode::Analyse, TAnalysePage::DataFiles, "C:\\Data\\0001.KVd", false, "", "x.KVs"}, "Kestrovan"},
        {{TMainMode::Record, TAnalysePage::None, "", true, "/d/Run7.KVd", "x.KVs"}, "Kestrovan - Datafile: Run7.KVd"},
    };
    for (const Case& c : cases) EXPECT_EQ(MainCaption(c.s), c.caption);
}

TEST(GeneralSetup, AutoLoadFileSplitAndWrittenBack)
{
    TGeneralSetup g;
    // The path is split into folder and bare name, and AutoLoadFile joins them again with the .KVs
    // ending.
    g.SetAutoLoadFile("/opt/kv/Setups/AutoLoad.KVs");
    EXPECT_EQ(g.SetupFolder, "/opt/kv/Setups");
    EXPECT_EQ(g.SetupName, "AutoLoad");
    EXPECT_EQ(g.AutoLoadFile(), "/opt/kv/Setups/AutoLoad.KVs");

    QTemporaryDir dir(QDir::currentPath() + "/kv_gen_XXXXXX");
    TIniFile ini(dir.path().toStdString() + "/Setup.ini");
    // The values as they were shown are what Write compares with: a depth equal to the shown one
    // leaves its key out of the file.
    TGeneralSetup shown = g;
    g.Depth = shown.Depth;
    g.Write(ini, shown);
    EXPECT_FALSE(ini.ValueExists("General", "AveDepth"));
    // The new depth must differ from the default held in shown, otherwise Write would skip the key
    // again. The auto-load name is written even though it equals the shown one.
    g.Depth = 9;
    g.Write(ini, shown);
    EXPECT_EQ(ini.ReadInteger("General", "AveDepth", 0), 9);
    EXPECT_EQ(ini.ReadString("AutoLoad", "FileName", ""), "/opt/kv/Setups/AutoLoad.KVs");
}

TEST(Settings, AMissingFileReadsAsTheDefaults)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_def_XXXXXX");
    const std::string file = dir.path().toStdString() + "/Setup.ini";
    TIniFile ini(file);
    TMainSettingsReader r(ini, "/opt/kv");
    TMainSettings s;
    // ReadEarly runs before ReadIniFile on the same reader and the same settings, and their
    // problems gather in one list.
    r.ReadEarly(s);
    r.ReadIniFile(s);
    // The front of the list is read only when the check fails, because the message is not
    // evaluated otherwise; on an empty list it would be undefined.
    EXPECT_TRUE(r.Problems.empty()) << r.Problems.front();
    const TMainSettings d;
    // Without a key the folders are built from the program folder given to the reader, here
    // /opt/kv.
    EXPECT_EQ(s.DataDir, "/opt/kv/Data");
    EXPECT_EQ(s.AutoLoadFileName, "/opt/kv/Setups/AutoLoad.KVs");
    EXPECT_DOUBLE_EQ(s.TextExportSince, 1900.0);
    EXPECT_EQ(s.DBSize, d.DBSize);
    EXPECT_EQ(s.ComPriority, d.ComPriority);
    EXPECT_EQ(s.RmxSleep, d.RmxSleep);
    EXPECT_EQ(s.ManualReader, d.ManualReader);
    EXPECT_EQ(s.RemoteControlPort, 199);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(s.ExtEvents[size_t(n)].Line, n);
    EXPECT_FALSE(std::filesystem::exists(file));   // reading makes nothing
}

} // namespace

namespace {

// The number keys of Setup.ini with NaN, infinite, 1e30, negative and zero
// values: what the control cannot take falls back to the default with one
// report naming the key.
TEST(Settings, NumberKeysOutOfTheirRangeTakeTheDefault)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_num_XXXXXX");
    const std::string file = dir.path().toStdString() + "/Setup.ini";
    struct Key {
        const char* section;
        const char* key;
        // Character i belongs to texts[i] and values[i]. With "rrrra" the hold-off takes only 0,
        // and with "rrraa" the voltages take -1 and 0.
        const char* outcome;   // per value: r refused (default), a accepted
        std::function<double(const TMainSettings&)> get;
    };
    const Key keys[] = {
        {"Scope", "HoldOff", "rrrra", [](const TMainSettings& s) { return double(s.HoldOff); }},
        {"Test output", "Minimum voltage", "rrraa", [](const TMainSettings& s) { return s.TestMinVoltage; }},
        {"Test output", "Maximum voltage", "rrraa", [](const TMainSettings& s) { return s.TestMaxVoltage; }},
    };
    const char* texts[] = {"nan", "inf", "1e30", "-1", "0"};
    // Only accepted values are compared with this table. Each outcome begins with "rrr", so the
    // zeros for nan and inf are just fillers that keep the positions in step.
    const double values[] = {0, 0, 1e30, -1, 0};
    const TMainSettings d;
    for (const Key& k : keys) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(k.key) + " = " + texts[i]);
            {
                // The inner block closes the stream, so the text is on disk before TIniFile opens
                // it, and trunc leaves no key of the previous round.
                std::ofstream f(file, std::ios::binary | std::ios::trunc);
                f << "[" << k.section << "]\r\n" << k.key << "=" << texts[i] << "\r\n";
            }
            TIniFile ini(file);
            TMainSettingsReader r(ini, "/opt/kv");
            TMainSettings s;
            r.ReadEarly(s);
            r.ReadIniFile(s);
            if (k.outcome[i] == 'r') {
                // Stops here unless there is exactly one report, since the next check reads
                // Problems[0].
                ASSERT_EQ(r.Problems.size(), 1u);
                EXPECT_NE(r.Problems[0].find(std::string("] ") + k.key + " = \"" + texts[i] + "\""), std::string::npos)
                    << r.Problems[0];
                EXPECT_EQ(k.get(s), k.get(d));
            } else {
                EXPECT_TRUE(r.Problems.empty()) << r.Problems.front();
                EXPECT_EQ(k.get(s), values[i]);
            }
        }
    }
}

} // namespace

namespace {

// Sizes the machine cannot give are bounded to its memory with a report;
// a value of a megabyte is quoted in 100 characters; the log and the
// caption keep the beginning of a long message.
TEST(Settings, HostileValuesAreBoundedAndCut)
{
    QTemporaryDir dir(QDir::currentPath() + "/kv_host_XXXXXX");
    const std::string file = dir.path().toStdString() + "/Setup.ini";
    {
        std::ofstream f(file, std::ios::binary);
        // RBSize is a size the machine can give and must come through unchanged. The DaqType value
        // is 1048576 sevens and one "x", 1048577 characters that form no number.
        f << "[MemManager]\r\nDBSize=2147483647\r\nIBSize=2147483647\r\nRBSize=60000\r\n[General]\r\nDaqType="
          << std::string(1 << 20, '7') << "x\r\n";
    }
    TIniFile ini(file);
    TMainSettingsReader r(ini, "/opt/kv");
    r.MachineMemory = int64_t(1) << 30;   // 1 GB: 8 MB a channel
    TMainSettings s;
    r.ReadEarly(s);
    r.ReadIniFile(s);
    // Half of the 1 GB divided by 64 gives 8388608 bytes. DBSize is bounded to half of that,
    // 4194304, and IBSize to 8388608 / 4 / 16 = 131072.
    EXPECT_EQ(s.DBSize, (1 << 30) / 2 / 64 / 2);
    EXPECT_EQ(s.IBSize, (1 << 30) / 2 / 64 / 4 / 16);
    EXPECT_EQ(s.RBSize, 60000);
    EXPECT_EQ(s.DaqType, 0);
    // Two bounded sizes and one unreadable number make three reports, in the order in which the
    // keys are checked below. RBSize adds none.
    ASSERT_EQ(r.Problems.size(), 3u);
    EXPECT_NE(r.Problems[0].find("DBSize = 2147483647 asks for more memory than this machine has"), std::string::npos)
        << r.Problems[0];
    EXPECT_NE(r.Problems[1].find("IBSize"), std::string::npos);
    EXPECT_NE(r.Problems[2].find("(1048577 characters)"), std::string::npos) << r.Problems[2].substr(0, 300);
    EXPECT_LT(r.Problems[2].size(), 400u);
    const std::string line = ErrorLogLine(std::string(1 << 20, 'm'), 45000.0);
    // The 100 characters on top of the message limit leave room for the "Error:", date and time
    // text around the message.
    EXPECT_LT(line.size(), kMaxLogMessage + 100);
}

TEST(Settings, AFileThatHoldsNoSettingsIsSaid)
{
    const auto utf16 = [](const std::string& t, bool bom) {
        std::string u = bom ? std::string("\xFF\xFE", 2) : std::string();
        // Puts a zero byte behind each ASCII character, which makes it little-endian UTF-16. The
        // braces build a two-character string, since a plain literal would end at the zero.
        for (char c : t) u += std::string{c, '\0'};
        return u;
    };
    struct Case {
        std::string bytes;
        const char* problem;   // nullptr: none
    };
    const std::string good = "[General]\r\nDaqType=0\r\n";
    std::string garbage;
    // Fixed pseudo-random bytes from 1 to 251, the same in each run. Leaving out zero matters,
    // because a zero byte would bring the "zero bytes" answer instead of the one about sections.
    for (int i = 0; i < 4096; ++i) garbage += char((i * 7919 + 13) % 251 + 1);
    // A key counts only inside a section: a section without a key is refused just like a key
    // without a section. UTF-16 without its byte order mark is noticed by its zero bytes.
    const Case cases[] = {
        {"", "holds no settings"},
        {" \r\n\r\n\t", "holds no settings"},
        {utf16(good, true), "UTF-16"},
        {utf16(good, false), "zero bytes"},
        {garbage, "no section with a key"},
        {"; only a comment\r\n[General]\r\n", "no section with a key"},
        {"DaqType=0\r\n", "no section with a key"},
        {good, nullptr},
    };
    for (const Case& c : cases) {
        const std::string p = SettingsFileProblem(c.bytes);
        if (c.problem)
            EXPECT_NE(p.find(c.problem), std::string::npos) << p;
        else
            EXPECT_EQ(p, "");
    }
}

} // namespace
