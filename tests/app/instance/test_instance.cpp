// The single-instance guard: "/M" in any letter case, a first instance that
// is brought forward by a second, which ends.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DaqObjects/DaqTestApp.h"
#include "app/instance/MultInst.h"

using namespace kv;

namespace {

TEST(InstanceGuard, MultiInstanceSwitch)
{
    kvtest::EnsureApp();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    struct Case {
        std::vector<std::string> args;
        TInstanceGuard::TResult first;
    };
    const std::vector<Case> cases = {
        {{"/m"}, TInstanceGuard::grNotActive},
        {{"x", "/M"}, TInstanceGuard::grNotActive},
        {{"/Mx"}, TInstanceGuard::grFirstInstance},
        {{"-M"}, TInstanceGuard::grFirstInstance},
        {{}, TInstanceGuard::grFirstInstance},
    };
    for (const Case& c : cases) {
        TInstanceGuard g(folder);
        EXPECT_EQ(g.CheckParamsAndInitInstance(c.args), c.first) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(InstanceGuard, SecondInstanceBringsTheFirstForward)
{
    kvtest::EnsureApp();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TInstanceGuard first(folder);
    int raised = 0;
    first.OnBringToFront = [&] { ++raised; };
    ASSERT_EQ(first.CheckParamsAndInitInstance({}), TInstanceGuard::grFirstInstance);

    // "/M" neither checks nor tells the first one.
    TInstanceGuard free(folder);
    EXPECT_EQ(free.CheckParamsAndInitInstance({"/M"}), TInstanceGuard::grNotActive);
    kvtest::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(raised, 0);

    TInstanceGuard second(folder);
    EXPECT_EQ(second.CheckParamsAndInitInstance({}), TInstanceGuard::grOtherInstance);
    EXPECT_TRUE(kvtest::PumpUntil([&] { return raised == 1; }, 5000));

    // Once the first has gone, the next start is the first instance again.
    first.ReleaseInstanceGuard();
    TInstanceGuard third(folder);
    EXPECT_EQ(third.CheckParamsAndInitInstance({}), TInstanceGuard::grFirstInstance);
}

} // namespace
