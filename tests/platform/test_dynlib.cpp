// Run-time binding: file names, the search folders, missing libraries and
// missing entry points.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/DynLib.h"

using namespace kv;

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

    TDynLib missing;
    EXPECT_FALSE(missing.Load("no_such_card_library.dll"));
    EXPECT_FALSE(missing.Error().empty());
    unsetenv("KV_LIBRARY_PATH");
}
