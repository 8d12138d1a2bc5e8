/*
 * Checks the writing of MATLAB files on two levels: the small library layer that creates arrays
 * and puts them into a file, and the exporter built on it. The exporter gets the layer's functions
 * by name from a loader, which one test replaces with a loader that fails on purpose. Files are
 * read back by a Python script using scipy, whose dump has one line per variable in file order.
 * The expected dumps are put together from the rig's data, so names, sizes, types, order and
 * values are compared at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>

#include "ExportObjects/MatLayer.h"
#include "ExportTestUtil.h"

namespace kv {
namespace {

using namespace kv::mat;
using test::Python;
using kvtest::ScratchDir;

// Follows an array through its life: create, fill through the data pointer, name, put into the
// file, destroy. The dump shows that types, sizes and order survive.
TEST(MatLayer, WritesNamedArraysThatScipyReadsInOrder)
{
    ScratchDir dir;
    const std::string path = dir.File("layer.mat");
    MATFile* f = matOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);

    const int32_t one[] = {1};
    mxArray* d = mxCreateNumericArray(1, one, mxDOUBLE_CLASS, mxREAL);
    const double dv = 733000.25;
    // mxGetPr gives the raw storage whatever the class, so the bytes copied must match the class:
    // 8 for a double, 4 for an int32 or a single.
    std::memcpy(mxGetPr(d), &dv, 8);
    mxSetName(d, "D");
    mxArray* i = mxCreateNumericArray(1, one, mxINT32_CLASS, mxREAL);
    const int32_t iv = -123456;
    std::memcpy(mxGetPr(i), &iv, 4);
    mxSetName(i, "I");
    const int32_t three[] = {3};
    mxArray* s = mxCreateNumericArray(1, three, mxSINGLE_CLASS, mxREAL);
    const float sv[3] = {1.5f, -2.25f, 3.0e-7f};
    std::memcpy(mxGetPr(s), sv, 12);
    mxSetName(s, "S");
    // The micro sign takes two bytes in UTF-8 but counts as one character in the file, hence 19
    // characters in the dump.
    mxArray* t = mxCreateString("Channel trigger; \xC2\xB5V");   // micro sign
    mxSetName(t, "T");
    const int32_t zero[] = {0};
    // An array of length zero is valid and must arrive as a 0x1 variable, not be left out.
    mxArray* e = mxCreateNumericArray(1, zero, mxSINGLE_CLASS, mxREAL);
    mxSetName(e, "E");
    mxArray* unnamed = mxCreateString("x");

    for (mxArray* a : {d, i, s, t, e})
        EXPECT_EQ(matPutArray(f, a), 0);
    // The refusal must not spoil the file: the dump below still has exactly the five named arrays.
    EXPECT_EQ(matPutArray(f, unnamed), 1) << "an array without a name is refused";
    // Closed before the script reads the file.
    EXPECT_EQ(matClose(f), 0);
    // Putting an array into the file does not hand it over; the caller still destroys it, the
    // refused one included.
    for (mxArray* a : {d, i, s, t, e, unnamed})
        mxDestroyArray(a);

    // Nine digits show the stored single, so 3.0e-7f appears as 3.00000011e-07.
    EXPECT_EQ(Python("mat_dump.py", path),
              "D double 1x1 float64 733000.25\n"
              "I int32 1x1 int32 -123456\n"
              "S single 3x1 float32 1.5 -2.25 3.00000011e-07\n"
              "T char 1 <U19 'Channel trigger; \xC2\xB5V'\n"
              "E single 0x1 float32\n");
}

// The layer answers with a null pointer to what it does not support: reading, a folder that does
// not exist, a negative length, an unknown class and complex data.
TEST(MatLayer, RefusesWhatItCannotHold)
{
    ScratchDir dir;
    EXPECT_EQ(matOpen(dir.File("x.mat").c_str(), "r"), nullptr);
    EXPECT_EQ(matOpen((dir.Str() + "/missing/x.mat").c_str(), "w"), nullptr);
    const int32_t bad[] = {-1};
    EXPECT_EQ(mxCreateNumericArray(1, bad, mxSINGLE_CLASS, mxREAL), nullptr);
    const int32_t one[] = {1};
    EXPECT_EQ(mxCreateNumericArray(1, one, mxClassID(3), mxREAL), nullptr);
    EXPECT_EQ(mxCreateNumericArray(1, one, mxSINGLE_CLASS, mxCOMPLEX), nullptr);
}

// The loader imitates two separate libraries, so a function is found only through the handle of
// the library it belongs to, and an unknown library gives null.
TEST(MatLayer, BuiltInLoaderServesBothLibrariesByName)
{
    TMatLibraryLoader& l = BuiltInMatLibraries();
    void* libmat = l.LoadLibrary(kLibMatName);
    void* libmx = l.LoadLibrary(kLibMxName);
    ASSERT_NE(libmat, nullptr);
    ASSERT_NE(libmx, nullptr);
    EXPECT_EQ(l.LoadLibrary("libeng"), nullptr);
    for (const char* n : {"matOpen", "matClose", "matPutArray"})
        EXPECT_NE(l.GetProcAddress(libmat, n), nullptr) << n;
    for (const char* n : {"mxCreateNumericArray", "mxCreateCharArray", "mxCreateString", "mxSetName",
                          "mxGetPr", "mxDestroyArray"})
        EXPECT_NE(l.GetProcAddress(libmx, n), nullptr) << n;
    EXPECT_EQ(l.GetProcAddress(libmat, "mxGetPr"), nullptr) << "each name lives in its own library";
}

} // namespace
} // namespace kv

#include "ExportObjects/MatlabComm.h"
#include "ExportRig.h"
#include "Objects/TriggerUnit.h"

namespace kv {
namespace {

using kvtest::ReportCollector;
using test::TExportRig;

// Nine significant digits tell any two different singles apart, so comparing texts is as strict as
// comparing values for the columns. For the start time, a day number with six digits before the
// point, they leave three decimals, a step of about 86 seconds.
std::string G9(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// The dump line of a single-precision column.
std::string Column(const std::string& name, const std::vector<float>& v)
{
    std::string s = name + " single " + std::to_string(v.size()) + "x1 float32";
    for (float x : v)
        s += " " + G9(x);
    return s + "\n";
}

// The five variables that come before the columns, in file order. The folder count is passed in
// because groups without stored channels make no folder.
std::string InfoLines(const TGData& d, int32_t folders)
{
    return "StartStoreTime double 1x1 float64 " + G9(DateTimeToMatlabDate(d.StartTime)) + "\n" +
           "DataFolderCount int32 1x1 int32 " + std::to_string(folders) + "\n" +
           "ChannelCount int32 1x1 int32 " + std::to_string(d.UsedChannels.Count()) + "\n" +
           "SampleRate int32 1x1 int32 " + std::to_string(d.SampleRate) + "\n" +
           "StoreType char 1 <U7 'dynamic'\n";
}

// Pins the complete dump of a simple export, so an additional variable or a changed order fails
// too.
TEST(MatlabExport, OneFolderGivesInfoVariablesThenOneColumnPerField)
{
    ReportCollector log;
    TExportRig rig({{2, 3}}, 1000, 10);
    rig.data.StartTime = EncodeDate(2007, 3, 5) + EncodeTime(9, 5, 3, 0);
    rig.data.Channels[0]->Name = "AI 1";
    rig.data.Channels[1]->Name = "AI 2";
    TMatlabComm m;
    m.ExportFileName = rig.dir.File("out.mat");
    // This call also loads the library functions, and it reports a failure to do so by answering
    // false.
    ASSERT_TRUE(m.LibrariesAvailable());
    rig.ExportAll(m);
    EXPECT_TRUE(rig.Errors.empty());
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];

    // XStart is the requested start, -7.5 ms here; rows 1 ms apart.
    std::vector<float> t, a, b;
    for (int n = 0; n < 30; ++n) {
        // Calculated in double and rounded to single at the end, since the time column is stored
        // in single precision like the values.
        t.push_back(float(-7.5 + n * 1.0));
        a.push_back(rig.Value(0, 0, n));
        b.push_back(rig.Value(0, 1, n));
    }
    EXPECT_EQ(test::Python("mat_dump.py", m.ExportFileName),
              InfoLines(rig.data, 1) + Column("Data0_Time", t) + Column("Data0_AI_1___U", a) +
                  Column("Data0_AI_2___U", b));
}

// A trigger's text is written only if its switch is set; the stop trigger has a pointer but no
// switch and must not appear. The group without channels leaves a gap in the folder numbers.
TEST(MatlabExport, ChosenTriggersAddTheirTextsAndTwoFoldersTheirOwnColumns)
{
    ReportCollector log;
    TExportRig rig({{1, 2}, {0, 1}, {2, 1}}, 1000, 5);
    TTrigger start, stop;
    rig.data.StoreStreams[0].UseStartTrigger = 1;
    rig.data.StoreStreams[0].StartTrigger = &start;
    rig.data.StoreStreams[0].StopTrigger = &stop;   // chosen only by its switch
    TMatlabComm m;
    m.ExportFileName = rig.dir.File("two.mat");
    ASSERT_TRUE(m.LibrariesAvailable());
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    const std::string dump = test::Python("mat_dump.py", m.ExportFileName);
    // The dump gives the length in characters while size() counts bytes, which agree as long as
    // the description is plain ASCII.
    const std::string trig = "StartTrigger char 1 <U" + std::to_string(start.TriggerDescription().size()) +
                             " '" + start.TriggerDescription() + "'\n";
    // Group 1 has no stored channel: no folder; group 2 is Data2.
    std::vector<std::string> names;
    // The name is what stands before the first blank of a dump line.
    for (const std::string& l : test::SplitLines(dump, "\n"))
        names.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"StartStoreTime", "DataFolderCount", "ChannelCount",
                                               "SampleRate", "StoreType", "StartTrigger", "Data0_Time",
                                               "Data0_AI_0___U", "Data2_Time", "Data2_AI_1___U",
                                               "Data2_AI_2___U"}));
    EXPECT_NE(dump.find(trig), std::string::npos) << dump;
    EXPECT_EQ(dump.find("StopTrigger"), std::string::npos);
    // Two folders exported (group 1 has none).
    EXPECT_NE(dump.find("DataFolderCount int32 1x1 int32 2\n"), std::string::npos) << dump;
    // Rows are blocks times block length: 2 * 5 = 10 in the first group and 1 * 5 = 5 in the
    // third.
    EXPECT_NE(dump.find("Data0_AI_0___U single 10x1"), std::string::npos);
    EXPECT_NE(dump.find("Data2_AI_2___U single 5x1"), std::string::npos);
}

// The exporter keeps one vector per column across all folders. 2 * 41 = 82 passes 64 within the
// second folder, so entries made before the table grows must survive it.
TEST(MatlabExport, VectorTableGrowsPastSixtyFourEntries)
{
    ReportCollector log;
    // 40 fields: 41 vectors; two such folders need 82 entries.
    TExportRig rig({{40, 1}, {40, 1}}, 1000, 4);
    TMatlabComm m;
    m.ExportFileName = rig.dir.File("wide.mat");
    ASSERT_TRUE(m.LibrariesAvailable());
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    const std::string dump = test::Python("mat_dump.py", m.ExportFileName);
    // One line per variable: the five info variables and the 82 columns.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 5 + 82);
    std::vector<float> last;
    for (int n = 0; n < 4; ++n)
        last.push_back(rig.Value(1, 39, n));
    // The very last column is the one written furthest past the limit. Channel names run on over
    // the groups, so the second group's index 39 is AI 79.
    EXPECT_NE(dump.find(Column("Data1_AI_79___U", last)), std::string::npos) << dump;
}

// A character that a name cannot hold becomes "_", a multi-byte one just a single "_". An "x" goes
// in front if the text is empty, does not begin with a letter or is a reserved word such as "end",
// and the result is cut to 63 characters.
TEST(MatlabExport, MakeVariableNameGivesNamesMatlabCanUse)
{
    const std::string long70(70, 'a');
    const std::pair<std::string, std::string> cases[] = {
        // Blanks and dashes as ever: scripts rely on these names.
        {"Data0_AI 1 - U", "Data0_AI_1___U"},
        {"a-b c", "a_b_c"},
        {"Data0_101X+ - acc", "Data0_101X____acc"},
        {"Data1_Weg (mm)/2 - s", "Data1_Weg__mm__2___s"},
        {"Data0_Kraft.x", "Data0_Kraft_x"},
        {"Data0_Druck \xC3\xBC\xE2\x82\xAC", "Data0_Druck___"},   // one "_" per character
        {"101X", "x101X"},
        {"_a", "x_a"},
        {"", "x"},
        {"end", "xend"},
        {long70, std::string(63, 'a')},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(TMatlabComm::MakeVariableName(text), name) << text;
}

// Names with characters MATLAB does not take, from a two-group record: every
// variable scipy finds is a MATLAB identifier, the values are the channels'
// own, names that come out alike are made unique, and "AI 0 - U" keeps the
// name it always had.
TEST(MatlabExport, VariableNamesPassMatlabsIdentifierRule)
{
    ReportCollector log;
    TExportRig rig({{3, 2}, {1, 2}}, 1000, 5);
    // The first three names belong to group 0 and the last to group 1. "101X+" and "101X-" share a
    // quantity, so both turn into Data0_101X____acc, and the later one gets the suffix _2.
    const char* names[] = {"101X+", "Weg (mm)/2", "101X-", "AI 0"};
    const char* quantities[] = {"acc", "s", "acc", "U"};
    for (int i = 0; i < 4; ++i) {
        rig.data.Channels[i]->Name = names[i];
        rig.data.Channels[i]->Quantity = quantities[i];
    }
    TMatlabComm m;
    m.ExportFileName = rig.dir.File("names.mat");
    ASSERT_TRUE(m.LibrariesAvailable());
    rig.ExportAll(m);
    EXPECT_TRUE(log.Messages().empty());
    const std::string dump = test::Python("mat_dump.py", m.ExportFileName);
    std::map<std::string, std::string> vars;   // name -> the rest of its line
    for (const std::string& l : test::SplitLines(dump, "\n"))
        if (!l.empty())
            vars[l.substr(0, l.find(' '))] = l.substr(l.find(' ') + 1);
    // MATLAB's rule (isvarname): a letter, then letters, digits and "_", at
    // most 63 characters.
    const std::regex identifier("[A-Za-z][A-Za-z0-9_]{0,62}");
    for (const auto& [name, rest] : vars)
        EXPECT_TRUE(std::regex_match(name, identifier)) << name;
    // Looked up with find first, because the index operator would quietly add an empty entry for a
    // missing name.
    EXPECT_NE(vars.find("DataFolderCount"), vars.end());
    EXPECT_EQ(vars["DataFolderCount"], "int32 1x1 int32 2");
    // Each expected variable with the group and the channel within the group whose samples it must
    // hold. This shows that the suffixed name belongs to the third channel and not to the first.
    const std::pair<const char*, std::pair<int, int>> columns[] = {
        {"Data0_101X____acc", {0, 0}}, {"Data0_Weg__mm__2___s", {0, 1}},
        {"Data0_101X____acc_2", {0, 2}}, {"Data1_AI_0___U", {1, 0}}};
    for (const auto& [name, where] : columns) {
        ASSERT_NE(vars.find(name), vars.end()) << name << "\n" << dump;
        std::string want = "single 10x1 float32";
        // Both groups have 2 blocks of 5 samples, so 10 rows.
        for (int n = 0; n < 10; ++n) {
            char b[32];
            std::snprintf(b, sizeof b, " %.9g", rig.Value(where.first, where.second, n));
            want += b;
        }
        EXPECT_EQ(vars[name], want) << name;
    }
}

// A loader that lacks one library or one function.
class TBrokenLoader : public TMatLibraryLoader {
public:
    // An empty string switches off the refusal it stands for, since no library or function is
    // asked for by an empty name.
    TBrokenLoader(std::string lib, std::string fn) : lib_(std::move(lib)), fn_(std::move(fn)) {}
    void* LoadLibrary(const std::string& name) override
    {
        // The refused library never reaches the built-in loader, so there is no handle to free for
        // it.
        return name == lib_ ? nullptr : BuiltInMatLibraries().LoadLibrary(name);
    }
    void* GetProcAddress(void* library, const std::string& name) override
    {
        return name == fn_ ? nullptr : BuiltInMatLibraries().GetProcAddress(library, name);
    }
    void FreeLibrary(void* library) override
    {
        // Counted and then passed on, so the built-in loader still gets back what it handed out.
        ++Freed;
        BuiltInMatLibraries().FreeLibrary(library);
    }
    int Freed = 0;

private:
    std::string lib_, fn_;
};

// Loading stops at the first failure with one message, and the number of libraries freed shows how
// far it got. A missing matPutArray gives 1, so libmat's functions are fetched before libmx is
// loaded, while a missing mx function gives 2.
TEST(MatlabExport, MissingLibraryOrFunctionIsReportedAndAnswersNo)
{
    const struct {
        const char* lib;
        const char* fn;
        const char* text;
        int freed;   // libraries loaded before the failure
    } cases[] = {
        {"libmat", "", "Failed to load Matlab dll files", 0},
        {"libmx", "", "Failed to load Matlab dll files", 1},
        {"", "matPutArray", "Failed to load function from Matlab dll files", 1},
        {"", "mxCreateCharArray", "Failed to load function from Matlab dll files", 2},
        {"", "mxGetPr", "Failed to load function from Matlab dll files", 2},
    };
    for (const auto& c : cases) {
        ReportCollector log;
        // Declared outside the inner block so that it outlives the exporter, which still calls
        // FreeLibrary when it is destroyed.
        TBrokenLoader loader(c.lib, c.fn);
        {
            TMatlabComm m(loader);
            EXPECT_FALSE(m.LibrariesAvailable()) << c.lib << c.fn;
            ASSERT_EQ(log.Messages().size(), 1u);
            EXPECT_EQ(log.Messages()[0], std::string(c.text) + " in module \"MatLabComm.LoadMatLabsDlls\"");
        }
        // What was loaded is freed again with the exporter.
        EXPECT_EQ(loader.Freed, c.freed) << c.lib << c.fn;
    }
}

// Unlike a missing library, a file that cannot be created is found during the run. The exporter
// logs it once, later calls add no message, and the driver reaches the end without an error to the
// user.
TEST(MatlabExport, FileThatCannotBeCreatedIsReportedAndTheExportRunsToItsEnd)
{
    ReportCollector log;
    TExportRig rig({{2, 2}}, 1000, 10);
    TMatlabComm m;
    // None of these folders exists, so opening the file fails with the system's own text, which
    // becomes part of the message.
    m.ExportFileName = rig.dir.File("no/such/folder/out.mat");
    ASSERT_TRUE(m.LibrariesAvailable());
    rig.ExportAll(m);
    EXPECT_TRUE(rig.Errors.empty());
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Failed to create Matlab file " + m.ExportFileName +
                                     ": No such file or directory in module \"MatLabComm.StartExport\"");
    // The same text stays in ErrorText, where a caller can read it after the run.
    EXPECT_EQ(m.ErrorText, log.Messages()[0]);
    EXPECT_EQ(m.LibMat, nullptr) << "unloaded at the end of the export";
    EXPECT_EQ(m.MatFile, nullptr);
}

} // namespace
} // namespace kv
