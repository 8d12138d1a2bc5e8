// The independent channel-setup reader the program's end-to-end tests use,
// checked on a setup our data set writes.
#include <gtest/gtest.h>

#include "Objects/MultiStream.h"
#include "app/commands/CommandsTestUtil.h"

using namespace kv;

// Saves a small data set through the program's own setup writer and has a separate Python process
// read it back, comparing the printed text to the letter. The container is closed before the
// reader opens the file.
TEST(ChsetupReader, ReadsRateUsedFlagsOffsetsGroupsAndTheBlocksTheTimesPromise)
{
    kvtest::DataSetRig rig(3);
    rig.data.SampleRate = 20000;
    rig.data.BlockSize = 400;
    rig.data.Channels[1]->Used = 0;
    rig.data.Channels[2]->Offset = 1.5f;
    kvtest::ScratchDir dir;
    const std::string file = dir.File("run.KVd");
    {
        TMultiStream64 c;
        c.Open(file, fmCreate);
        rig.data.WriteSetup(*c.CreateStream("CHSETUP"));
        c.Close();
    }
    // Both output streams go to out.txt, so a failed run can show the reader's own error message.
    const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/e2e/chsetup_reader.py '" + file + "' > '" +
                            dir.File("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << kvtest::ReadAll(dir.File("out.txt"));
    // The block count follows from the times: 100 + 200 ms at 20000 Hz are 6000 samples, and 6000
    // / 400 = 15.
    EXPECT_EQ(kvtest::ReadAll(dir.File("out.txt")),
              "rate 20000\nblocksize 400\nchannels 3\n"
              "channel 0 used=1 divider=1 scale=1 offset=0 name=AI 0\n"
              "channel 1 used=0 divider=1 scale=1 offset=0 name=AI 1\n"
              "channel 2 used=1 divider=1 scale=1 offset=1.5 name=AI 2\n"
              "group 0 channels=3\n"
              "group 0 pre=100 post=200 blocks=15\n");
}
