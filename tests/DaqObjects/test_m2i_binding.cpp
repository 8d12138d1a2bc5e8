// The M2i library binding: loading once for the process with a count of its
// users, a missing library, a library without one of its exports, the
// library's version, and the error text of a failing call.
#include "DaqObjects/SpectrumM2iCns.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "test_m2i_rig.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

const std::string kSim = KV_SIMHW_DIR;

// RTLD_NOLOAD makes dlopen return a handle only when the file is already in the process, so asking
// does not load it. A successful call still takes a reference, which dlclose gives back; without
// that the library would stay resident after its last user had gone.
bool LoadedInProcess(const std::string& path)
{
    void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

// The order is that of kSpcmExports, so position i stands for export i. The missing-export test
// relies on this when it expects the first entries bound and the rest null.
std::vector<bool> BoundEntries()
{
    const TSpcmLibrary& l = Spcm();
    return {l.spcm_hOpen != nullptr,           l.spcm_vClose != nullptr,
            l.spcm_dwGetErrorInfo_i32 != nullptr, l.spcm_dwSetParam_i32 != nullptr,
            l.spcm_dwSetParam_i64 != nullptr,  l.spcm_dwGetParam_i32 != nullptr,
            l.spcm_dwGetParam_i64 != nullptr,  l.spcm_dwDefTransfer_i64 != nullptr,
            l.spcm_dwInvalidateBuf != nullptr};
}

class M2iBindingTest : public ::testing::Test {
protected:
    // The binding is one object for the whole process: a count left over from an earlier test
    // would shift the counts asserted here, so a test refuses to begin with a loaded library.
    void SetUp() override { ASSERT_EQ(Spcm().Loaded, 0); }
    // Runs after a failed assertion too, when loads may still be open: one unload per counted user
    // until Loaded falls to 0. The search path is dropped so that the next test chooses its own.
    void TearDown() override
    {
        while (Spcm().Loaded) SpcmUnload();
        ::unsetenv("KV_LIBRARY_PATH");
    }
};

TEST(M2iExportNames, DecorationsAreDroppedOnThisPlatform)
{
    const char* want[kSpcmExportCount] = {"spcm_hOpen",          "spcm_vClose",          "spcm_dwGetErrorInfo_i32",
                                          "spcm_dwSetParam_i32", "spcm_dwSetParam_i64",  "spcm_dwGetParam_i32",
                                          "spcm_dwGetParam_i64", "spcm_dwDefTransfer_i64", "spcm_dwInvalidateBuf"};
    for (int i = 0; i < kSpcmExportCount; ++i) EXPECT_EQ(SpcmExportName(kSpcmExports[i]), want[i]);
    // The table keeps the decorated names: for entry 7 the leading underscore and the "@36" go,
    // and spcm_dwDefTransfer_i64 is what gets looked up.
    EXPECT_EQ(std::string(kSpcmExports[7]), "_spcm_dwDefTransfer_i64@36");
}

TEST_F(M2iBindingTest, LoadCountsItsUsersAndTheLastUnloadFreesTheLibrary)
{
    ::setenv("KV_LIBRARY_PATH", kSim.c_str(), 1);
    const std::string file = kSim + "/libspcm_win32.so";
    // If the file were resident already, the check after the last unload could not show that the
    // unload freed it.
    ASSERT_FALSE(LoadedInProcess(file));
    SpcmLoad();
    EXPECT_EQ(Spcm().Loaded, 1);
    EXPECT_EQ(Spcm().RefCount, 1);
    EXPECT_NE(Spcm().LibHandle, nullptr);
    EXPECT_EQ(BoundEntries(), std::vector<bool>(9, true));
    // A second load raises the count to 2 and leaves the handle alone, so the first unload must
    // keep the library in the process for the other user.
    SpcmLoad();
    EXPECT_EQ(Spcm().RefCount, 2);
    SpcmUnload();
    EXPECT_EQ(Spcm().RefCount, 1);
    EXPECT_EQ(Spcm().Loaded, 1);
    EXPECT_TRUE(LoadedInProcess(file));
    SpcmUnload();
    EXPECT_EQ(Spcm().RefCount, 0);
    EXPECT_EQ(Spcm().Loaded, 0);
    EXPECT_EQ(Spcm().LibHandle, nullptr);
    EXPECT_EQ(BoundEntries(), std::vector<bool>(9, false));
    EXPECT_FALSE(LoadedInProcess(file));
    // Without a matching load an unload does nothing.
    SpcmUnload();
    // The count must stop at 0: at -1 the next load would bring it to 0 while the library is in
    // use.
    EXPECT_EQ(Spcm().RefCount, 0);
}

TEST_F(M2iBindingTest, MissingLibraryCountsNothingAndTheDriverFindsNoCard)
{
    // An existing but empty directory lets the lookup itself fail. The load then counts nothing,
    // and the unload further down has nothing to undo.
    const std::string empty = kvtest::TempPath("kv_m2i_nolib");
    fs::create_directories(empty);
    ::setenv("KV_LIBRARY_PATH", empty.c_str(), 1);
    SpcmLoad();
    EXPECT_EQ(Spcm().Loaded, 0);
    EXPECT_EQ(Spcm().RefCount, 0);
    // The wrapper answers null while the entry is unbound; a direct call through the pointer would
    // crash.
    EXPECT_EQ(SpcmOpen("/dev/spcm0"), nullptr);
    SpcmUnload();
    {
        kvtest::ReportCollector sink;
        TScopeData data;
        TSpectrumM2iDaq daq("");
        EXPECT_EQ(daq.LibraryVersion, 0xFFFFFFFFll);   // no file: no version
        EXPECT_NE(daq.LibraryError.find("spcm_win32.dll (libspcm_win32.so) not loaded"), std::string::npos)
            << daq.LibraryError;
        EXPECT_NE(daq.LibraryError.find("No such file or directory"), std::string::npos) << daq.LibraryError;
        EXPECT_FALSE(daq.LibraryCounted());
        daq.DataSet = &data;
        daq.GetDeviceType();
        EXPECT_EQ(daq.Found, 0);
        EXPECT_EQ(daq.CardCount, 0);
        // A missing library is a normal state for a driver: the reason stays in LibraryError and
        // detection ends with no card, without a report to the user.
        EXPECT_TRUE(sink.Messages().empty());
    }
    EXPECT_EQ(Spcm().RefCount, 0);
    fs::remove_all(empty);
}

// Each export left out in turn: its assertion fails with its line, the
// entries before it stay bound and the library stays loaded and counted.
class M2iMissingExportTest : public M2iBindingTest, public ::testing::WithParamInterface<int> {};

TEST_P(M2iMissingExportTest, FailsTheAssertionOfThatEntry)
{
    const int miss = GetParam();
    const int lines[9] = {1856, 1859, 1862, 1865, 1868, 1871, 1874, 1877, 1880};
    ::setenv("KV_LIBRARY_PATH", (kSim + "/spcm_miss" + std::to_string(miss)).c_str(), 1);
    try {
        SpcmLoad();
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message,
                  "Assertion failure (DaqObjects/SpectrumM2iCns.cpp, line " + std::to_string(lines[miss]) + ")");
    }
    // The load counts although it threw, so the caller still owes an unload.
    EXPECT_EQ(Spcm().Loaded, 1);
    EXPECT_EQ(Spcm().RefCount, 1);
    std::vector<bool> want(9, false);
    // Binding runs in table order and stops at the first gap: a miss of 3 leaves entries 0 to 2
    // set and 3 to 8 null.
    for (int i = 0; i < miss; ++i) want[size_t(i)] = true;
    EXPECT_EQ(BoundEntries(), want);
    SpcmUnload();
    EXPECT_EQ(Spcm().Loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(EachExport, M2iMissingExportTest, ::testing::Range(0, 9));

// The driver over a library without the 32-bit write (and so without the
// entries after it): the failed binding is
// reported, detection fails with a clear text instead of a jump through a
// null pointer, and no device stays open.
TEST_F(M2iBindingTest, DriverOverALibraryWithoutAnExportReportsAndCloses)
{
    // Declared outside the inner block so that it outlives the rig, whose end releases the library
    // before Loaded is checked.
    kvtest::ReportCollector sink;
    {
        kvtest::M2iRig rig(kSim + "/spcm_miss3");
        SimSpcmCard card;
        rig.sim.addCard(0, &card);
        rig.Make();
        EXPECT_TRUE(rig.daq->LibraryCounted());
        EXPECT_EQ(rig.daq->Found, 0);
        EXPECT_EQ(rig.sim.openHandles(), 0);
        const std::vector<std::string> t = sink.Messages();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0], "Assertion failure (DaqObjects/SpectrumM2iCns.cpp, line 1865) in module \"SpectrumM2iDaq.Create\"");
        // Opening and closing are entries 0 and 1 and work here; the first unbound entry that
        // detection reports is the 32-bit read, entry 5, not the missing entry 3.
        EXPECT_EQ(t[1], "M2i library entry point not bound: spcm_dwGetParam_i32 in module \"SpectrumM2iDaq.GetDeviceType\"");
    }
    EXPECT_EQ(Spcm().Loaded, 0);
}

// The major number fills the upper 16 bits and the minor the lower: 4.12 gives 4 * 65536 + 12 =
// 262156, and an absent minor counts as 0. No number, a part that is not a number, or one above
// 65535 such as 70000 gives 0xFFFFFFFF, which stays distinct from a real version 0.0.
TEST(M2iVersion, FromTheLibraryFileName)
{
    struct Case {
        const char* name;
        int64_t version;
    } cases[] = {
        {"/x/libspcm_win32.so.4.12.0", (4 << 16) | 12},
        {"libspcm_win32.so.4", 4 << 16},
        {"libspcm_win32.so.0.0", 0},
        {"libspcm_win32.so", 0xFFFFFFFFll},
        {"libspcm_win32.so.4.x", 0xFFFFFFFFll},
        {"libspcm_win32.so.70000.1", 0xFFFFFFFFll},
    };
    for (const Case& c : cases) EXPECT_EQ(SpcmVersionFromFileName(c.name), c.version) << c.name;
}

TEST_F(M2iBindingTest, DriverReadsTheVersionAndAVersionOfZeroLeavesItEmpty)
{
    ::setenv("KV_LIBRARY_PATH", kSim.c_str(), 1);
    {
        TSpectrumM2iDaq daq("");
        EXPECT_EQ(daq.LibraryVersion, (4 << 16) | 12);
        EXPECT_EQ(Spcm().RefCount, 1);
        EXPECT_NE(daq.Cards[0], nullptr);
        EXPECT_EQ(daq.RingBlocks, 64);
        EXPECT_EQ(daq.MaxBlocks, 12);
        EXPECT_EQ(daq.HardwareTrigger, 1);
        EXPECT_EQ(daq.ChannelTrigModes[3], 0);
        EXPECT_EQ(daq.ExternalTrigModes[4], 1);
        EXPECT_EQ(daq.SecondLevel, 0);
    }
    EXPECT_EQ(Spcm().RefCount, 0);

    const std::string dir = kvtest::TempPath("kv_m2i_v0");
    fs::create_directories(dir);
    fs::copy_file(kSim + "/libspcm_win32.so.4.12.0", dir + "/libspcm_win32.so.0.0", fs::copy_options::overwrite_existing);
    // A link left by an aborted run would make create_symlink throw, while the copy above simply
    // overwrites.
    fs::remove(dir + "/libspcm_win32.so");
    fs::create_symlink("libspcm_win32.so.0.0", dir + "/libspcm_win32.so");
    ::setenv("KV_LIBRARY_PATH", dir.c_str(), 1);
    {
        TScopeData data;
        TSpectrumM2iDaq daq("");
        // The version comes from the file the link leads to: the same library under the name
        // .so.0.0 reads as 0. The driver then holds no load and makes no card objects, and
        // detection must cope with that.
        EXPECT_EQ(daq.LibraryVersion, 0);
        EXPECT_EQ(Spcm().Loaded, 0);
        EXPECT_EQ(daq.Cards[0], nullptr);
        daq.DataSet = &data;
        daq.GetDeviceType();
        EXPECT_EQ(daq.Found, 0);
    }
    fs::remove_all(dir);
}

// Two drivers share the library; a driver whose load found no library does
// not take the count of another one away.
TEST_F(M2iBindingTest, DriversShareTheLibraryAndOnlyCountedLoadsAreUndone)
{
    const std::string empty = kvtest::TempPath("kv_m2i_nolib2");
    fs::create_directories(empty);
    ::setenv("KV_LIBRARY_PATH", empty.c_str(), 1);
    // The path is looked up at the time of a load, so this driver finds nothing while the two
    // built after the switch share one library.
    auto missing = std::make_unique<TSpectrumM2iDaq>("");
    ::setenv("KV_LIBRARY_PATH", kSim.c_str(), 1);
    auto a = std::make_unique<TSpectrumM2iDaq>("");
    auto b = std::make_unique<TSpectrumM2iDaq>("");
    EXPECT_EQ(Spcm().RefCount, 2);
    // This driver goes while the others still count 2: its destructor must know that its own load
    // was not counted, or the library would vanish under them once one more driver ends.
    missing.reset();
    EXPECT_EQ(Spcm().RefCount, 2);
    a.reset();
    EXPECT_EQ(Spcm().RefCount, 1);
    EXPECT_EQ(Spcm().Loaded, 1);
    b.reset();
    EXPECT_EQ(Spcm().Loaded, 0);
    fs::remove_all(empty);
}

// A failing call: Err asks the library for the register, value and text of
// the handle's last error and raises them in one text.
TEST_F(M2iBindingTest, ErrRaisesTheLibrarysErrorInformation)
{
    kvtest::M2iRig rig;
    SimSpcmCard card;
    rig.sim.addCard(2, &card);
    TSpectrumM2iDaq daq("");
    TSpcmHandle h = SpcmOpen("/dev/spcm2");
    ASSERT_NE(h, nullptr);
    rig.sim.fail("/dev/spcm2", kSimSpcmSet, 20000, kSimSpcmAnyValue, 263, "sampling rate refused", 1);
    // The failing write returns the code, while register, value and text stay with the handle
    // until Err fetches them; Err therefore needs the handle as well as the code.
    const uint32_t code = SpcmSetParam32(h, 20000, 12345);
    EXPECT_EQ(code, 263u);
    try {
        daq.Err(code, h, true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "M2iErr:263; Reg:20000; Val:12345; Msg:sampling rate refused");
    }
    // The last argument decides whether an error is raised; code 0 raises nothing even when it is
    // true.
    EXPECT_NO_THROW(daq.Err(code, h, false));
    EXPECT_NO_THROW(daq.Err(0, h, true));
    SpcmClose(h);
}

} // namespace
