// The PC-speaker tone on a stand-in of its input device (a test machine may
// have none): where the device is found, and the events written to it, read
// back by a reader written from the kernel's event layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Speaker.h"
#include "support/Python.h"
#include "support/ScratchDir.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

TEST(Speaker, TheDeviceIsFoundByItsDriversNameElseByItsToneCapability)
{
    kvtest::ScratchDir d("speaker");
    // Event devices that are plain files answer no capability question.
    d.Touch("event0");
    d.Touch("event12");
    EXPECT_EQ(FindToneDevice(d.Str()), "");
    EXPECT_EQ(FindToneDevice(d.File("missing")), "");
    d.Mkdir("by-path");
    fs::create_symlink("../event12", d.Path() / "by-path" / "platform-i8042-serio-0-event-kbd");
    EXPECT_EQ(FindToneDevice(d.Str()), "");
    fs::create_symlink("../event12", d.Path() / "by-path" / "platform-pcspkr-event-spkr");
    EXPECT_EQ(FindToneDevice(d.Str()), d.Str() + "/by-path/platform-pcspkr-event-spkr");
}

TEST(Speaker, AToneStartsAndEndsOnTheDevice)
{
    kvtest::ScratchDir d("speaker");
    d.Mkdir("by-path");
    std::ofstream(d.File("event3")).close();
    fs::create_symlink("../event3", d.Path() / "by-path" / "platform-pcspkr-event-spkr");
    ASSERT_TRUE(DeviceTone(FindToneDevice(d.Str()), 440, 40));
    // EV_SND (0x12), SND_TONE (0x02): the frequency, then 0 once the
    // duration has passed.
    const std::string out = kvtest::PythonOutput("platform/tone_events.py", d.File("event3"));
    const size_t apart = out.find("apart ");
    ASSERT_NE(apart, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, apart), "18 2 440\n18 2 0\n");
    EXPECT_GE(std::stoi(out.substr(apart + 6)), 40) << out;

    // A device that cannot be opened sounds nothing: the caller rings the
    // bell instead.
    EXPECT_FALSE(DeviceTone(d.File("missing"), 440, 40));
    EXPECT_FALSE(DeviceTone(d.Str(), 440, 40));
    EXPECT_FALSE(DeviceTone("", 440, 40));
}

} // namespace
