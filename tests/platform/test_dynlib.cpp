// Run-time binding: file names, the search folders, missing libraries and
// missing entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/DynLib.h"

using namespace kv;
namespace fs = std::filesystem;

TEST(DynLib, NamesBindingAndFailures)
{
    const char* names[][2] = {{"spcm32.dll", "libspcm32.so"}, {"NIDAQ32.DLL", "libNIDAQ32.so"},
                              {"libmat", "libmat.so"},        {"c:\\x\\atilib.dll", "libatilib.so"},
                              {"libm.so", "libm.so"},          {"foo.so", "libfoo.so"}};
    for (const auto& n : names) EXPECT_EQ(PlatformLibraryName(n[0]), n[1]) << n[0];

    setenv("KV_LIBRARY_PATH", "/nonexistent:" KV_SIMHW_DIR, 1);
    TDynLib lib;
    ASSERT_TRUE(lib.Load("kvdyntest.dll")) << lib.Error();
    EXPECT_EQ(lib.Path(), std::string(KV_SIMHW_DIR) + "/libkvdyntest.so");
    auto f = lib.ProcAs<int (*)(int)>("kv_dyntest_answer");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(1), 42);
    EXPECT_EQ(lib.Proc("no_such_entry"), nullptr);
    lib.Unload();
    EXPECT_FALSE(lib.Loaded());
    EXPECT_EQ(lib.Proc("kv_dyntest_answer"), nullptr);

    // The reason names the library looked for, what the loader said and
    // where it looked.
    TDynLib missing;
    EXPECT_FALSE(missing.Load("no_such_card_library.dll"));
    const std::string why = missing.Error();
    EXPECT_NE(why.find("no_such_card_library.dll (libno_such_card_library.so) not loaded"), std::string::npos)
        << why;
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    EXPECT_NE(why.find("/nonexistent, " KV_SIMHW_DIR), std::string::npos) << why;

    // A file that is there but is no library: its own reason, not "missing".
    const fs::path dir = fs::temp_directory_path() / ("kv_dynlib_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "libbroken.so") << "not a shared object\n";
    setenv("KV_LIBRARY_PATH", dir.c_str(), 1);
    TDynLib broken;
    EXPECT_FALSE(broken.Load("broken.dll"));
    EXPECT_NE(broken.Error().find((dir / "libbroken.so").string()), std::string::npos) << broken.Error();
    EXPECT_EQ(broken.Error().find("No such file"), std::string::npos) << broken.Error();
    fs::remove_all(dir);
    unsetenv("KV_LIBRARY_PATH");
}
