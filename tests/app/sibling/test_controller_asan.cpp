// Under the address checker: a sibling that goes on sending events after
// the link has gone (its stop failed) reaches no freed sink.
#include <gtest/gtest.h>

#include "FakeMarlowin.h"
#include "Objects/Utils.h"
#include "app/sibling/ControllerUnit.h"

using namespace kv;

TEST(ControllerAsan, EventsAfterTheLinkWentReachNothing)
{
    std::vector<std::string> reports;
    SetApplicationExceptionHandler([&](const Exception& e) { reports.push_back(e.Message); });
    siblingtest::BoundFake fake;
    TEventSink* given = nullptr;
    {
        TControllerEnv env;
        env.ProgramFolder = ".";
        env.Pause = [](int32_t) {};
        env.OnSiblingError = [&](const std::string&) { ADD_FAILURE() << "an error reached a freed link"; };
        TController c(env);
        given = fake.World->Sink;
        ASSERT_TRUE(given);
        fake.World->FailOn = "StopAcquisition";
    }
    EXPECT_EQ(fake.World->Sink, nullptr);   // disconnected
    EXPECT_EQ(fake.World->Fire(TEventSink::kError, {"late"}), -1);
    EXPECT_EQ(reports.size(), 1u);
    SetApplicationExceptionHandler(nullptr);
}
