#pragma once
// Recorded data files to damage, the page headers of a file walked from its
// bytes, and what the rings hold after a load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ContainerTestUtil.h"
#include "support/Recording.h"
#include "support/Watchdog.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"

namespace kvtest {

using namespace kv;


// Records a closed file of one group with two used 16-bit channels of four:
// pre 100 ms, post postMs, at rate Hz in blocks of 400; storing stops after
// storedBlocks blocks (all of the record when -1).
inline void record(const std::string& path, int32_t rate, float postMs, int32_t storedBlocks = -1)
{
    TestRecording rec({{4, {0, 2}, 2}}, 8200, 64);
    rec.data.SampleRate = rate;
    rec.group(0)->PostTrigTime = postMs;
    TTrigger trigger;
    TStoreEngine engine;
    engine.FileName = path;
    engine.DataSet = &rec.data;
    engine.StartStoring();
    rec.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
    trigger.WriteToStream(*engine.GetStoreStream("TRIGGER"));
    engine.FlushStore();
    const int64_t blocks =
        storedBlocks >= 0 ? storedBlocks : std::llround((100.0 + postMs) / 1000.0 * rate / 400);
    for (int64_t done = 0; done < blocks * 400;) {
        const auto n = int32_t(std::min<int64_t>(2000, blocks * 400 - done));
        rec.feed(0, n);
        engine.StoreBlocks(rec.group(0));
        done += n;
    }
    engine.StopStoring();
}

// The file positions of every page header, walked from the bytes as the
// format describes them (index entry at 126, its data after the first page's
// 24-byte header: the count, then 44-byte entries).
struct PageAt {
    std::string stream;
    int32_t page;
    int64_t pos;
};
inline std::vector<PageAt> pageHeaders(const std::vector<uint8_t>& b)
{
    std::vector<PageAt> out;
    const auto walk = [&](const std::string& name, const uint8_t* entry) {
        int64_t pos;
        int32_t last;
        std::memcpy(&pos, entry + 16, 8);
        std::memcpy(&last, entry + 36, 4);
        for (int32_t i = 0; i <= last; ++i) {
            out.push_back({name, i, pos});
            std::memcpy(&pos, b.data() + pos + 16, 8);
        }
    };
    walk("___INDEX", b.data() + 126);
    int64_t index;
    std::memcpy(&index, b.data() + 126 + 16, 8);
    int32_t n;
    std::memcpy(&n, b.data() + index + 24, 4);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = b.data() + index + 24 + 4 + 44 * i;
        walk(std::string(reinterpret_cast<const char*>(e + 8), strnlen(reinterpret_cast<const char*>(e + 8), 8)), e);
    }
    return out;
}

inline std::vector<uint8_t> streamBytes(TVirtualStream64& s)
{
    std::vector<uint8_t> v(size_t(s.GetSize()));
    s.Seek(0, 0);
    if (!v.empty())
        s.ReadBuffer(v.data(), int32_t(v.size()));
    return v;
}

// What the rings of the analysis data set hold after a load.
struct Loaded {
    std::vector<std::vector<TReducedRecord>> info;   // per stored channel
    std::vector<std::vector<int16_t>> samples;
};
inline Loaded snapshot(TScopeChannelGroup& g)
{
    Loaded l;
    for (TChannelData* ch : g.StoredChannels) {
        std::vector<TReducedRecord> r(size_t(ch->InfoCount));
        for (size_t k = 0; k < r.size(); ++k)
            r[k] = ch->GetInfoRecord(int32_t(k));
        l.info.push_back(r);
        const auto* p = reinterpret_cast<const int16_t*>(ch->Buffer->RawBlock);
        l.samples.emplace_back(p, p + ch->ValidCount);
    }
    return l;
}

inline bool isZero(const TReducedRecord& r) { return r.Min == 0 && r.Max == 0 && r.Mean == 0 && r.Rms == 0; }

class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchDir("damaged");
        path = dir + "/rec.KVd";
        engine.OnNotice = [this](TLoadEngine2*, const std::string& t) { notices.push_back(t); };
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir, path;
    TLoadEngine2 engine;
    std::vector<std::string> notices;
};

} // namespace kvtest
