// One GUI application for the whole test program, made before any test:
// the value bars draw text, and the simulated card's tests would otherwise
// leave only a core application.
#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char arg0[] = "test_app_commands";
        static char* argv[] = {arg0, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Kept to the end of the process, as Qt's globals outlive the tests.
        new QGuiApplication(argc, argv);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace
