// The sibling link over the recording fake: creation and its refusals,
// the end of the link, the events, and the platform's own backend.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

#include "FakeMarlowin.h"
#include "Objects/Utils.h"
#include "app/sibling/ControllerUnit.h"
#include "app/sibling/ProcessServices.h"

using namespace kv;
using siblingtest::BoundFake;

namespace {

// The callbacks capture this object, so it is declared before the controller in each test and
// destroyed after it. Warnings, sibling errors and reported exceptions go to separate lists, which
// lets a test show that a failure took one route and not another.
struct Rig {
    Rig()
    {
        SetApplicationExceptionHandler([this](const Exception& e) { Reports.push_back(e.Message); });
        Env.ProgramFolder = Dir.path().toStdString();
        Env.ShowWarning = [this](const std::string& t) { Warnings.push_back(t); };
        Env.Terminate = [this] { ++Terminated; };
        Env.OnSiblingError = [this](const std::string& t) { Errors.push_back(t); };
        // Goes into the sibling's log instead of waiting, so the tests run at once and the place
        // of the pause among the calls is checked too.
        Env.Pause = [this](int32_t ms) { Fake.World->Calls.push_back("pause " + std::to_string(ms)); };
    }
    // The handler is shared by the whole application and would otherwise keep pointing at a
    // destroyed rig.
    ~Rig() { SetApplicationExceptionHandler(nullptr); }
    std::string Folder() const { return Dir.path().toStdString(); }

    QTemporaryDir Dir{QDir::currentPath() + "/kv_sibling_XXXXXX"};
    BoundFake Fake;
    TControllerEnv Env;
    std::vector<std::string> Warnings, Errors, Reports;
    int Terminated = 0;
};

} // namespace

TEST(Controller, CreateEndsTheRunningCopyStartsAndSetsUpTheSibling)
{
    Rig r;
    // The server is registered only if this file exists, so any content will do. The temporary
    // stream closes at the end of the statement, before the controller looks.
    std::ofstream(r.Folder() + "/marlowin.exe") << "x";
    {
        TController c(r.Env);
        // 6 * 10000 + 3 * 100 + 7 = 60307.
        EXPECT_EQ(c.Version, 60307);
        EXPECT_TRUE(NewerMarlowin);
        ASSERT_TRUE(MarlowinApp);
        const std::vector<std::string> want{"ProcessesNamed(marlowin.exe)",
                                            "KillProcess(4711)",
                                            "RegisterLocalServer(" + r.Folder() + "/marlowin.exe)",
                                            "CreateApp()",
                                            "pause 200",
                                            "GetVersion()",
                                            "GetVersionText()",
                                            "SetProgramFolder(" + r.Folder() + "/)",
                                            "Initialize()",
                                            "SetDisplayOption1(0)",
                                            "SetDisplayOption2(0)",
                                            "SetDisplayOption3(0)",
                                            "Advise()"};
        EXPECT_EQ(r.Fake.World->Calls, want);
        EXPECT_EQ(c.Cookie, 77);
        // Leaves only the calls of the destructor for the comparison after the block.
        r.Fake.World->Calls.clear();
    }
    // Acquisition stops while the sink is still connected, and the application is released last.
    const std::vector<std::string> end{"StopAcquisition()", "Unadvise(77)", "App released"};
    EXPECT_EQ(r.Fake.World->Calls, end);
    EXPECT_FALSE(MarlowinApp);
    EXPECT_TRUE(r.Warnings.empty());
    EXPECT_EQ(r.Terminated, 0);
    EXPECT_TRUE(r.Reports.empty());
}

TEST(Controller, NoRunningCopyIsLeftAloneAndNoExeIsNotRegistered)
{
    Rig r;
    // With no id to end and no exe in the fresh folder, both the kill and the registration drop
    // out and creation follows the search directly.
    r.Fake.World->Running.clear();
    TController c(r.Env);
    const auto& calls = r.Fake.World->Calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "ProcessesNamed(marlowin.exe)");
    EXPECT_EQ(calls[1], "CreateApp()");
}

TEST(Controller, MissingSiblingIsSaidAndTheApplicationToldToEnd)
{
    Rig r;
    r.Fake.World->Missing = true;
    {
        TController c(r.Env);
        EXPECT_FALSE(MarlowinApp);
        EXPECT_FALSE(c.EventSink);
    }
    EXPECT_EQ(r.Warnings, std::vector<std::string>{kMarlowinNotFound});
    EXPECT_EQ(r.Terminated, 1);
    // Read after the controller is gone, so it also shows that its destructor calls nothing on an
    // application that was never made.
    EXPECT_EQ(r.Fake.World->Calls.back(), "CreateApp()");
    // The failure is told by the warning alone and does not reach the exception handler as well.
    EXPECT_TRUE(r.Reports.empty());
}

TEST(Controller, VersionsBelow637AreRefused)
{
    struct Case {
        int32_t major, minor, revision;
        const char* text;
        const char* shown;   // nullptr: accepted
        bool newer;
    };
    // The limit lies between the first two rows, 60306 and 60307. The 6.0.9 row expects the short
    // text "6.x", while the other refused rows spell out the revision. The newer flag is separate
    // from acceptance: 6.3.6 is refused with it set, and 7.0.0 is accepted without it.
    const Case cases[] = {
        {6, 3, 6, "6.3.6", "6.3 REV. 6", true},
        {6, 3, 7, "6.3.7", nullptr, true},
        {6, 0, 9, "6.0.9", "6.x", false},
        {5, 9, 99, "5.9", "5.9 REV. 99", false},
        {6, 4, 0, "6.4.0", nullptr, false},
        {7, 0, 0, "7.0", nullptr, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // A fresh rig for each row keeps warnings and the termination count from adding up. The
        // controller declared after it goes first, while the callbacks still work.
        Rig r;
        r.Fake.World->Major = k.major;
        r.Fake.World->Minor = k.minor;
        r.Fake.World->Revision = k.revision;
        r.Fake.World->VersionText = k.text;
        TController c(r.Env);
        EXPECT_EQ(c.Version, k.major * 10000 + k.minor * 100 + k.revision);
        EXPECT_EQ(NewerMarlowin, k.newer);
        if (k.shown) {
            EXPECT_EQ(r.Warnings, std::vector<std::string>{std::string("Version of Marlowin is too old (") + k.shown +
                                                           "). Please install new version."});
            EXPECT_EQ(r.Terminated, 1);
        } else {
            EXPECT_TRUE(r.Warnings.empty());
            EXPECT_EQ(r.Terminated, 0);
        }
    }
}

TEST(Controller, FailuresAreReportedUnderTheLinksLogNames)
{
    Rig r;
    // The exception does not leave the constructor; it arrives at the handler with the module name
    // added, and the controller exists half set up.
    r.Fake.World->FailOn = "Initialize";
    {
        TController c(r.Env);
        ASSERT_EQ(r.Reports.size(), 1u);
        EXPECT_EQ(r.Reports[0], "Initialize failed in module \"Controller.Create\"");
        EXPECT_FALSE(c.EventSink);   // the rest of the creation did not run
        // Set while the controller lives, so that the first call of its destructor fails and gives
        // the second report.
        r.Fake.World->FailOn = "StopAcquisition";
    }
    ASSERT_EQ(r.Reports.size(), 2u);
    EXPECT_EQ(r.Reports[1], "StopAcquisition failed in module \"Controller.Destroy\"");
    EXPECT_FALSE(MarlowinApp);   // released all the same
    EXPECT_EQ(r.Fake.World->Calls.back(), "App released");
}

TEST(Controller, AFailedStopStillDisconnectsTheSink)
{
    Rig r;
    {
        TController c(r.Env);
        // Set only after a complete creation, so unlike in the test above a sink is connected and
        // has to be taken off despite the failure.
        r.Fake.World->FailOn = "StopAcquisition";
    }
    const auto& calls = r.Fake.World->Calls;
    ASSERT_GE(calls.size(), 3u);
    // The creation's calls are still in the log, so only the last three are compared.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"StopAcquisition()", "Unadvise(77)", "App released"}));
    EXPECT_EQ(r.Reports, std::vector<std::string>{"StopAcquisition failed in module \"Controller.Destroy\""});
}

TEST(Controller, EventsReachTheLinkAndTheErrorHandler)
{
    Rig r;
    TController c(r.Env);
    auto& w = *r.Fake.World;
    // The answer is 0 and not the fake's -1, so the sink was connected and took the event although
    // no handler was set.
    EXPECT_EQ(w.Fire(TEventSink::kStateChanged, {}), 0);   // no OnChange: nothing
    int changes = 0;
    c.OnChange = [&] { ++changes; };
    EXPECT_EQ(w.Fire(TEventSink::kStateChanged, {}), 0);
    EXPECT_EQ(w.Fire(TEventSink::kError, {"Card 0 not ready", "x"}), 0);
    // An error without arguments still reaches the handler, as an empty text; with several, only
    // the first is passed on.
    EXPECT_EQ(w.Fire(TEventSink::kError, {}), 0);
    // An id the link does not handle is answered with 0 and changes neither the count nor the
    // errors.
    EXPECT_EQ(w.Fire(202, {"ignored"}), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(r.Errors, (std::vector<std::string>{"Card 0 not ready", ""}));
}

TEST(Controller, PlatformBackendLooksAtNoProcessAndMakesNoSibling)
{
    // Bound explicitly so that the result does not depend on what ran before.
    BindMarlowinSystem(nullptr);
    EXPECT_EQ(MarlowinSystem().Unavailable(), kMarlowinUnavailable);
    std::vector<int32_t> ids{1};
    // With a list the result is its size afterwards: one id was there and none was added.
    EXPECT_EQ(FindProcessByName("init", &ids), 1);   // only what the list held
    EXPECT_EQ(FindProcessByName("init"), 0);
    EXPECT_FALSE(KillProcess(1));
    EXPECT_NO_THROW(MarlowinSystem().RegisterLocalServer("/bin/true"));
    EXPECT_NO_THROW(MarlowinSystem().SetCardUsageCheck(false));
    try {
        CoApp::Create();
        // Needed because the test would otherwise pass if nothing were thrown.
        ADD_FAILURE() << "a sibling was made";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kMarlowinUnavailable);
    }
}

TEST(ProcessServices, ListGetsEveryIdAndTheCount)
{
    BoundFake f;
    f.World->Running = {12, 34};
    std::vector<int32_t> ids{5};
    // Ids are appended and the total is returned: one already there plus two found makes 3.
    // Without a list the result is the first id instead, or 0 if there is none, so the two forms
    // must not be confused.
    EXPECT_EQ(FindProcessByName("marlowin.exe", &ids), 3);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 12, 34}));
    EXPECT_EQ(FindProcessByName("marlowin.exe"), 12);
    f.World->Running.clear();
    EXPECT_EQ(FindProcessByName("marlowin.exe"), 0);
}
