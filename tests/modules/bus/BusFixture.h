/*
 * Connects a bus master to a simulated rack for each test: SetUp installs the hooks, then opens
 * the port on the rack's terminal, and what the hooks collect is there for the test to check.
 */
#pragma once
// A bus master on an open simulated rack, with the error reports and message
// boxes it produced collected; tones and pauses cost no time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Objects/Utils.h"
#include "modules/bus/SimRack.h"
#include "modules/bus/VoskModules.h"

namespace kvtest {

class BusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This handler is set outside the fixture and captures it, so TearDown has to remove it.
        kv::SetApplicationExceptionHandler([this](const kv::Exception& e) { reports.push_back(e.Message); });
        bus.Ui.MessageBox = [this](const std::string& text, const std::string& caption) {
            boxes.push_back(caption + "|" + text);
        };
        bus.Ui.ShowMessage = [this](const std::string& text) { messages.push_back(text); };
        bus.Ui.Beep = [this](int, int) { ++beeps; };
        bus.Ui.Pause = [](int) {};
        bus.Ui.ProcessMessages = [this] {
            if (onProcess)
                onProcess();
        };
        bus.StandInBehind = [this](uint64_t written, uint64_t received, bool lateWait) {
            return rack.Behind(written, received, lateWait);
        };
        bus.PortName = rack.Path();
        // Opened after the hooks are set, so a box shown by a failed open can explain the
        // assertion.
        bus.OpenComPort();
        ASSERT_TRUE(bus.PortOpen()) << (boxes.empty() ? "" : boxes[0]);
    }
    void TearDown() override { kv::SetApplicationExceptionHandler(nullptr); }

    // Declared before bus and so destroyed after it: the StandInBehind hook calls into the rack.
    SimRack rack;
    kv::TVoskModules bus;
    std::vector<std::string> reports;
    std::vector<std::string> boxes;
    std::vector<std::string> messages;
    std::function<void()> onProcess;
    int beeps = 0;
};

inline int64_t MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

} // namespace kvtest
