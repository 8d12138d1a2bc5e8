// A recorded file cut short at every byte of its last two pages (marked
// slow: one open and load per byte, some 140 000 of them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "DamagedFileUtil.h"

using namespace kv;
using namespace kvtest;

// The file cut at every byte of its last two pages (the raw-data page and the
// info page behind it): every channel's block and every info record whose
// bytes are all in the file loads as recorded, the rest as zeros, and the cut
// is told for the streams it shortened.
TEST_F(DamagedFileTest, CutAtEveryByteOfTheLastTwoPages)
{
    record(path, 10000, 380);   // 12 blocks of 40 ms: one raw page, one info page
    const std::vector<uint8_t> pristine = fileBytes(path);
    const std::vector<PageAt> headers = pageHeaders(pristine);
    int64_t db = 0, ib = 0;
    for (const PageAt& h : headers) {
        if (h.stream == "DB0")
            db = h.pos;
        if (h.stream == "IB0")
            ib = h.pos;
    }
    ASSERT_EQ(ib + 24 + 10240, int64_t(pristine.size()));   // the info page comes last
    ASSERT_EQ(db + 24 + 131072, ib);

    Analysis a(12 * 400, 100);
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadInfoBlocks(g);
    engine.LoadViewBlocks(g, -100, 380);
    const Loaded whole = snapshot(*g);
    ASSERT_EQ(whole.samples[0].size(), 12u * 400);

    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    Watchdog dog;
    for (int64_t cut = int64_t(pristine.size()) - 1; cut >= db; --cut) {
        ASSERT_EQ(::ftruncate(fd, off_t(cut)), 0);
        dog.Arm(30, "cut at " + std::to_string(cut));
        notices.clear();
        engine.OpenDataFile();
        // Forget what was loaded, as a freshly read setup would.
        g->LoadedDataStart = g->LoadedDataEnd = 0;
        engine.LoadInfoBlocks(g);
        engine.LoadViewBlocks(g, -100, 380);
        dog.Disarm();
        const Loaded now = snapshot(*g);
        for (size_t k = 0; k < 2; ++k) {
            ASSERT_EQ(now.info[k].size(), 12u);
            for (size_t b = 0; b < 12; ++b) {
                const bool there = ib + 24 + int64_t(b * 2 + k + 1) * 16 <= cut;
                if (there)
                    ASSERT_EQ(std::memcmp(&now.info[k][b], &whole.info[k][b], 16), 0) << cut << " info " << b;
                else
                    ASSERT_TRUE(isZero(now.info[k][b])) << cut << " info " << b;
            }
            ASSERT_EQ(now.samples[k].size(), 12u * 400);
            for (size_t b = 0; b < 12; ++b) {
                const bool there = db + 24 + int64_t(b * 1600 + (k + 1) * 800) <= cut;
                const auto from = now.samples[k].begin() + ptrdiff_t(b * 400);
                if (there)
                    ASSERT_TRUE(std::equal(from, from + 400, whole.samples[k].begin() + ptrdiff_t(b * 400)))
                        << cut << " block " << b;
                else
                    ASSERT_TRUE(std::all_of(from, from + 400, [](int16_t v) { return v == 0; }))
                        << cut << " block " << b;
            }
        }
        const auto told = [&](const char* name) {
            return std::any_of(notices.begin(), notices.end(), [&](const std::string& t) {
                return t.find(std::string("stream ") + name + " is damaged") != std::string::npos &&
                       (t.find("the file ends inside page 0") != std::string::npos ||
                        t.find("page 0 lies beyond the end of the file") != std::string::npos);
            });
        };
        ASSERT_TRUE(told("IB0")) << cut;
        ASSERT_EQ(told("DB0"), cut < ib) << cut;
        ASSERT_TRUE(engine.IsDamaged());
    }
    ::close(fd);
}
