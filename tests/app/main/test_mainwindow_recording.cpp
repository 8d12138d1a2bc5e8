// The setup screen's and the rate list's settings reach the next recording:
// its channel setup, read by the independent reader, holds the chosen rate,
// the channel switched off as unused and the zeroed channel's offset. The
// check runs once the window has its record road.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <cstdio>

#include "MainWindowRig.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "graphs/widgets/ChannelPanel.h"

using namespace kv;
using namespace kvtest::window;

namespace {

// Makes one short recording after changing the rate, switching channel 2 off and zeroing channel
// 0, then lets a Python script print the stored channel setup and searches its text for those
// settings. The channel changes are made on the setup screen and the rate is chosen on the scope
// page, all before Record is pressed. The file is read only once RecordingBusy has turned false.
// The rig passed in must be the one that opened the window, as its folder takes the script's
// output.
template <class Window>
void RecordAndRead(kvtest::MainWindowRig& rig, Window& f)
{
    // The test depends on the template parameter, so a window without these members makes it false
    // instead of failing to compile, and the other branch is then not instantiated.
    if constexpr (!requires { f.RecordToolButtonClick(Ui(f).RecordToolButton); f.RecordingBusy(); }) {
        GTEST_SKIP() << "the window has no record road yet";
    } else {
        Ui(f).MeasureToolButton->click();
        kvtest::Pump(50);
        QTest::mouseClick(SetupUi(f).ChannelRows[2]->UsePanel, Qt::LeftButton);
        TChannelData* ch = Data(f)->Channels[0];
        // Zeroing uses the mean of the last block; before a block with a nonzero mean has arrived
        // the offset would stay 0 and prove nothing.
        ASSERT_TRUE(kvtest::PumpUntil([&] { return ch->LastBlockMean != 0.0f; }, 3000));
        QTest::mouseClick(SetupUi(f).ChannelRows[0]->ZeroPanel, Qt::LeftButton);
        const float offset = ch->Offset;
        ASSERT_NE(offset, 0.0f);
        Ui(f).DisplayScopeButton->click();
        QComboBox* box = CommandsUi(f).LiveSampleRateComboBox;
        box->setCurrentIndex(box->findData(20000));
        Commands(f)->LiveSampleRateComboBoxChange();
        ASSERT_EQ(Data(f)->SampleRate, 20000);
        f.RecordToolButtonClick(Ui(f).RecordToolButton);
        ASSERT_EQ(Session(f).Road.AcqState, TAcqState::Store);
        ASSERT_TRUE(kvtest::PumpUntil([&] { return !f.RecordingBusy(); }, 15000));
        const std::string file = GlobalStoreEngine->FileName;
        const std::string out = rig.Folder() + "/chsetup.txt";
        // Error output goes to the same file, so a failed run shows the script's message in the
        // assertion.
        const std::string cmd =
            "/usr/bin/python3 " KV_TESTS_DIR "/app/e2e/chsetup_reader.py '" + file + "' > '" + out + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << kvtest::ReadAll(out);
        const std::string text = kvtest::ReadAll(out);
        EXPECT_NE(text.find("rate 20000\n"), std::string::npos) << text;
        EXPECT_NE(text.find("channel 2 used=0 "), std::string::npos) << text;
        EXPECT_NE(text.find("channel 1 used=1 "), std::string::npos) << text;
        char expected[96];
        // %g keeps six significant digits, so 0.12345678 is looked for as 0.123457. The closing
        // space ends the number: an offset of 12 does not match 12.5.
        std::snprintf(expected, sizeof expected, "channel 0 used=1 divider=1 scale=1 offset=%g ", double(offset));
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

} // namespace

TEST(SetupScreenRecording, TheNextRecordingHoldsTheRateTheUnusedChannelAndTheZero)
{
    kvtest::MainWindowRig rig;
    RecordAndRead(rig, rig.Open());
}
