#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "support/Python.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kv;
namespace fs = std::filesystem;

namespace {

using kvtest::ReadAll;

void WriteBytes(const fs::path& p, const std::string& data)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_ini_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fixture = ReadAll(fs::path(KV_FIXTURES) / "platform" / "Setup.ini");
        ASSERT_FALSE(fixture.empty());
        file = dir / "Setup.ini";
        WriteBytes(file, fixture);
    }
    void TearDown() override { fs::remove_all(dir); }

    // What configparser makes of a file, as "section\tkey\tvalue" lines.
    std::string PythonView(const fs::path& p)
    {
        const fs::path out = dir / "python_view.txt";
        const std::string args = "'" + p.string() + "' '" + out.string() + "'";
        EXPECT_EQ(kvtest::RunPython("platform/ini_check.py", args), 0) << args;
        return ReadAll(out);
    }

    fs::path dir, file;
    std::string fixture;
};

TEST_F(IniTest, ReadsWithPrivateProfileRules)
{
    TIniFile ini(file.string());
    // case-insensitive names, the first section of a name wins
    EXPECT_EQ(ini.ReadString("GENERAL", "language", "x"), "1");
    EXPECT_EQ(ini.ReadString("General", "Extra", "none"), "none");
    EXPECT_EQ(ini.ReadString("tcp/ip TRANSFER", "ServerPort", ""), "3323");
    // blanks around names and values are trimmed, quotes stay
    EXPECT_EQ(ini.ReadString("TCP/IP transfer", "StartServer", ""), "1");
    EXPECT_EQ(ini.ReadString("General", "UseMarlowinSetup", ""), "0");
    EXPECT_EQ(ini.ReadString("General", "Title", ""), "Temperatur 20 \xc2\xb0" "C");
    EXPECT_EQ(ini.ReadString("MemManager", "Quoted", ""), "\"a b\"");
    EXPECT_EQ(ini.ReadString("Recent file list", "File1", ""), "C:\\Data\\a.KVs");
    // comment lines hold no keys
    EXPECT_EQ(ini.ReadString("General", "Verticals", "def"), "def");
    EXPECT_EQ(ini.ReadString("General", "; Verticals", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nowhere", "Language", "def"), "def");
    // numbers
    EXPECT_EQ(ini.ReadInteger("General", "Language", 9), 1);
    EXPECT_EQ(ini.ReadInteger("MemManager", "DBSize", 9), 256);
    EXPECT_EQ(ini.ReadInteger("MemManager", "IBSize", 9), 32);
    EXPECT_EQ(ini.ReadInteger("MemManager", "RBSize", 9), 9);
    EXPECT_EQ(ini.ReadInteger("MemManager", "Missing", -4), -4);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("MemManager", "HoldOff", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("MemManager", "Ratio", 0), 2.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("MemManager", "Word", 7.5), 7.5);
    // booleans are "integer not 0"; a word is no integer and gives the default
    EXPECT_TRUE(ini.ReadBool("MemManager", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("General", "UseMarlowinSetup", true));
    EXPECT_TRUE(ini.ReadBool("MemManager", "Word", true));
    EXPECT_FALSE(ini.ReadBool("MemManager", "Word", false));
    // lists
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "TCP/IP transfer", "MemManager", "Recent file list"}));
    EXPECT_EQ(ini.ReadSection("tcp/ip transfer"), (std::vector<std::string>{"ServerPort", "StartServer", "ClientHost"}));
    EXPECT_TRUE(ini.SectionExists("memmanager"));
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
    EXPECT_TRUE(ini.ValueExists("General", "TITLE"));
    EXPECT_FALSE(ini.ValueExists("General", "Extra"));

    TIniFile missing((dir / "none.ini").string());
    EXPECT_EQ(missing.ReadString("General", "Language", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("General", "Language", 3), 3);
    EXPECT_TRUE(missing.ReadSections().empty());
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
    TIniFile folder(dir.string());   // a folder reads as an empty file
    EXPECT_EQ(folder.ReadString("General", "Language", "d"), "d");
}

TEST_F(IniTest, OneWriteKeepsEveryOtherByte)
{
    TIniFile ini(file.string());
    ini.WriteInteger("tcp/ip TRANSFER", "serverport", 4000);
    std::string expected = fixture;
    expected.replace(expected.find("ServerPort=3323"), 15, "ServerPort=4000");
    EXPECT_EQ(ReadAll(file), expected);

    // Blanks before the value stay, the value and blanks after it change.
    ini.WriteString("General", "UseMarlowinSetup", "1");
    const std::string oldLine = "UseMarlowinSetup = 0 \r\n";
    expected.replace(expected.find(oldLine), oldLine.size(), "UseMarlowinSetup = 1\r\n");
    EXPECT_EQ(ReadAll(file), expected);

    // A new key follows the last key of its section, before the blank line.
    ini.WriteBool("TCP/IP transfer", "AutoConnect", true);
    const std::string after = "ClientHost=192.168.0.10\r\n";
    expected.insert(expected.find(after) + after.size(), "AutoConnect=1\r\n");
    EXPECT_EQ(ReadAll(file), expected);

    // A new section goes at the end; characters go to disk in Windows-1252.
    ini.WriteString("Position", "Caption", "\xc2\xb5V \xe2\x82\xac");
    expected += "\r\n[Position]\r\nCaption=\xb5V \x80\r\n";
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_EQ(ini.ReadString("position", "caption", ""), "\xc2\xb5V \xe2\x82\xac");

    // The second [general] section is never touched.
    ini.WriteString("general", "Extra", "new");
    const std::string title = "Title=  Temperatur 20 \xb0" "C  \r\n";
    expected.insert(expected.find(title) + title.size(), "Extra=new\r\n");
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_EQ(ini.ReadString("General", "Extra", ""), "new");

    const std::string view = PythonView(file);
    EXPECT_NE(view.find("TCP/IP transfer\tServerPort\t4000\n"), std::string::npos) << view;
    EXPECT_NE(view.find("TCP/IP transfer\tAutoConnect\t1\n"), std::string::npos) << view;
    EXPECT_NE(view.find("Position\tCaption\t\xc2\xb5V \xe2\x82\xac\n"), std::string::npos) << view;
    EXPECT_NE(view.find("General\tTitle\tTemperatur 20 \xc2\xb0" "C\n"), std::string::npos) << view;
}

TEST_F(IniTest, LineEndsFollowTheFile)
{
    // LF file whose last line has no line end
    WriteBytes(file, "[A]\nx=1\n\n[B]\ny=2");
    TIniFile ini(file.string());
    ini.WriteString("B", "z", "3");
    EXPECT_EQ(ReadAll(file), "[A]\nx=1\n\n[B]\ny=2\nz=3\n");
    ini.WriteString("A", "w", "4");
    EXPECT_EQ(ReadAll(file), "[A]\nx=1\nw=4\n\n[B]\ny=2\nz=3\n");
    ini.WriteString("C", "v", "5");
    EXPECT_EQ(ReadAll(file), "[A]\nx=1\nw=4\n\n[B]\ny=2\nz=3\n\n[C]\nv=5\n");

    // An empty section gets its first key right under the header.
    WriteBytes(file, "[A]\r\n; note\r\n[B]\r\n");
    ini.WriteString("A", "k", "v");
    EXPECT_EQ(ReadAll(file), "[A]\r\nk=v\r\n; note\r\n[B]\r\n");

    // A new file is CRLF; a line break in a value cannot split the line.
    TIniFile fresh((dir / "new.ini").string());
    fresh.WriteString("TCP/IP transfer", "ServerHost", "a\r\nb");
    fresh.WriteFloat("Scope", "HoldOff", 0.25);
    fresh.WriteInteger("Scope", "SamplingTypeIndex", -3);
    EXPECT_EQ(ReadAll(dir / "new.ini"),
              "[TCP/IP transfer]\r\nServerHost=a  b\r\n\r\n[Scope]\r\nHoldOff=0.25\r\nSamplingTypeIndex=-3\r\n");
    EXPECT_EQ(PythonView(dir / "new.ini"),
              "TCP/IP transfer\tServerHost\ta  b\nScope\tHoldOff\t0.25\nScope\tSamplingTypeIndex\t-3\n");
}

TEST_F(IniTest, WriteFloatUsesTheDecimalSeparatorAndReadsBoth)
{
    const char old = DecimalSeparator();
    SetDecimalSeparator(',');
    TIniFile ini(file.string());
    ini.WriteFloat("Scope", "HoldOff", 1.5);
    EXPECT_EQ(ini.ReadString("Scope", "HoldOff", ""), "1,5");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Scope", "HoldOff", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("MemManager", "Ratio", 0), 2.25);
    SetDecimalSeparator(old);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Scope", "HoldOff", 0), 1.5);
}

TEST_F(IniTest, EraseSectionAndDeleteKey)
{
    TIniFile ini(file.string());
    ini.DeleteKey("tcp/ip transfer", "STARTSERVER");
    std::string expected = fixture;
    expected.erase(expected.find("  StartServer\t=\t1\r\n"), 19);
    EXPECT_EQ(ReadAll(file), expected);
    ini.EraseSection("MEMMANAGER");
    const size_t from = expected.find("[MemManager]");
    expected.erase(from, expected.find("[general]") - from);
    EXPECT_EQ(ReadAll(file), expected);
    ini.EraseSection("Nowhere");
    ini.DeleteKey("General", "Nothing");
    EXPECT_EQ(ReadAll(file), expected);
    TIniFile missing((dir / "none.ini").string());
    missing.EraseSection("A");
    missing.DeleteKey("A", "b");
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

// A write that would grow the file beyond what may be written (a full disk,
// here a file size limit) fails before the old content is touched.
TEST_F(IniTest, WriteThatCannotGrowTheFileKeepsItWhole)
{
    const std::string before = ReadAll(file);
    auto old = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = rlim_t(before.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TIniFile ini(file.string());
    bool raised = false;
    try {
        // A new line near the top: an in-place rewrite cut short would lose
        // the file's last lines.
        ini.WriteString("General", "AVeryLongNewKeyName", std::string(200, 'x'));
    } catch (const EIniFileException&) {
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadAll(file), before);
}

TEST_F(IniTest, FailedWriteRaisesAndKeepsTheFile)
{
    const std::string badPaths[] = {(dir / "no such folder" / "Setup.ini").string(), dir.string()};
    for (const auto& p : badPaths) {
        TIniFile ini(p);
        try {
            ini.WriteString("General", "Language", "1");
            ADD_FAILURE() << p;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message, "Unable to write to " + p);
        }
        EXPECT_THROW(ini.WriteBool("General", "Flag", true), EIniFileException);
    }
    TIniFile missingFolder((dir / "no such folder" / "x.ini").string());
    EXPECT_NO_THROW(missingFolder.DeleteKey("A", "b"));
    EXPECT_THROW(TIniFile(dir.string()).EraseSection("A"), EIniFileException);

    // Names that would break the file structure are refused.
    TIniFile ini(file.string());
    EXPECT_THROW(ini.WriteString("Bad]Name", "k", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("General", "a=b", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("General", "", "v"), EIniFileException);
    EXPECT_EQ(ReadAll(file), fixture);

    if (geteuid() != 0) {   // root writes through a read-only mode
        ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        EXPECT_THROW(ini.WriteString("General", "Language", "5"), EIniFileException);
        EXPECT_EQ(ReadAll(file), fixture);
    }
}

TEST_F(IniTest, RewriteKeepsTheFileItself)
{
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    struct stat before{};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    TIniFile(file.string()).WriteString("General", "Language", "a much longer value than before");
    TIniFile(file.string()).WriteString("General", "Language", "1");
    struct stat after{};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(file), fixture);   // shorter again: no tail left over
}

TEST_F(IniTest, ConcurrentWritersLoseNoKey)
{
    const fs::path p = dir / "shared.ini";
    auto writer = [&](const std::string& section) {
        TIniFile ini(p.string());
        for (int i = 0; i < 50; ++i) ini.WriteInteger(section, "Key" + std::to_string(i), i);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    TIniFile ini(p.string());
    for (const char* s : {"A", "B"}) {
        ASSERT_EQ(ini.ReadSection(s).size(), 50u) << s;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(ini.ReadInteger(s, "Key" + std::to_string(i), -1), i);
    }
}

} // namespace
