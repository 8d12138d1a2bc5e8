// The block information of a long record is loaded in parts on the workers,
// side by side; run under ThreadSanitizer, the rings are then read on the
// calling thread.
#include <gtest/gtest.h>

#include <filesystem>

#include "Objects/LoadUnit.h"
#include "support/Recording.h"
#include "support/ScratchDir.h"

using namespace kv;

TEST(LoadThreads, InfoBlocksLoadInPartsOnTheWorkers)
{
    const kvtest::ScratchDir dir("load_tsan");
    const std::string path = dir.File("rec.KVd");
    kvtest::recordInfoFile(path, 3, 40000, 40000 * 3 * 16, 7);
    kvtest::Analysis a(4000, 500, 10000);
    TLoadEngine2 engine;
    a.open(engine, path);
    for (int round = 0; round < 3; ++round) {
        engine.LoadInfoBlocks(a.group(0));
        for (TChannelData* ch : a.group(0)->StoredChannels) {
            EXPECT_EQ(ch->InfoCount, 500);
            EXPECT_EQ(ch->ReducedCount, 4000);
            double sum = 0;
            for (int32_t i = 0; i < ch->ReducedCount; ++i)
                sum += ch->GetReducedRecord(i).Max;
            EXPECT_FALSE(sum == 0);
        }
    }
}
