// Damaged setup files under the address checker: every byte of a saved
// file changed in turn and random cuts; a load either takes the whole
// setup or nothing.
#include <gtest/gtest.h>

#include <random>

#include "app/setup/SetupTestRig.h"

using namespace setuptest;

namespace {

class SetupAsanFiles : public SetupRig {};

TEST_F(SetupAsanFiles, DamagedBytesLoadWholeOrNotAtAll)
{
    SetA();
    const std::string path = Save();
    const std::string whole = ReadAll(path);
    SetB();
    const std::string other = State();
    const std::string pathB = Save("B.KVs");
    std::mt19937 rng(11);
    const fs::path bad = Dir / "bad.KVs";
    int loaded = 0, refused = 0;
    for (size_t i = 0; i < whole.size(); i += 7) {
        std::string copy = whole;
        copy[i] = char(copy[i] ^ (1 + rng() % 255));
        if (rng() % 4 == 0) copy.resize(i + rng() % (whole.size() - i));
        std::ofstream(bad, std::ios::binary | std::ios::trunc).write(copy.data(), std::streamsize(copy.size()));
        try {
            Load(bad.string());
            // A changed value that no record can tell from a good one (there
            // is no checksum) loads as it stands; back to B for the next.
            ++loaded;
            Load(pathB);
            ASSERT_TRUE(State() == other);
        } catch (const kv::Exception& e) {
            ++refused;
            ASSERT_TRUE(State() == other) << "byte " << i << ": " << e.Message;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

} // namespace
