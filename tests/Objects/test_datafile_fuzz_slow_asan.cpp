// 10 000 damaged copies of recorded data files through everything that reads
// them: open, channel setup and trigger, the whole info load and view loads
// of three widths. Each one loads or fails with a clear error, none takes
// long, and nothing reads or writes outside its memory (run under
// AddressSanitizer and UBSan in the sanitizer build; marked slow).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "DamagedFileUtil.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

namespace {

// A recorded file that each copy damages in place and that is mended again
// afterwards (cheaper than writing every copy whole).
struct Base {
    std::string path;
    int fd = -1;
    std::vector<uint8_t> bytes;
    std::vector<size_t> hot;   // header, index, page headers, channel setup
};

Base baseOf(const std::string& path)
{
    Base b;
    b.path = path;
    b.bytes = fileBytes(path);
    b.fd = ::open(path.c_str(), O_RDWR);
    for (size_t i = 0; i < 170 + 24 + 4 + 44 * 8 && i < b.bytes.size(); ++i)
        b.hot.push_back(i);
    for (const PageAt& h : pageHeaders(b.bytes)) {
        for (size_t k = 0; k < 24; ++k)
            b.hot.push_back(size_t(h.pos) + k);
        // The channel setup's and trigger's bytes: record times, rates,
        // counts and block sizes live there.
        if ((h.stream == "CHSETUP" || h.stream == "TRIGGER") && h.page == 0)
            for (size_t k = 24; k < 24 + 1200; ++k)
                b.hot.push_back(size_t(h.pos) + k);
    }
    return b;
}

} // namespace

TEST(DataFileFuzz, TenThousandDamagedCopiesLoadOrFailQuickly)
{
    const std::string dir = scratchDir("fuzz");
    std::vector<Base> bases;
    recordFile(dir + "/groups.KVd", {{2, {0, 1}, 2}, {3, {0, 2}, 2}});
    bases.push_back(baseOf(dir + "/groups.KVd"));
    recordFile(dir + "/tmp.KVd", {{4, {1, 2, 3}, 2}}, 300, dir + "/open.KVd");
    bases.push_back(baseOf(dir + "/open.KVd"));
    record(dir + "/pages.KVd", 100000, 700);   // raw data on three pages
    bases.push_back(baseOf(dir + "/pages.KVd"));
    for (const Base& b : bases)
        ASSERT_GE(b.fd, 0) << b.path;
    std::mt19937 rng(20240611);
    Analysis a(4000, 64);
    TLoadEngine2 engine;
    engine.OnNotice = [](TLoadEngine2*, const std::string&) {};
    Watchdog dog;
    double slowest = 0;
    int loaded = 0;
    const int kCopies = 10000;
    for (int iter = 0; iter < kCopies; ++iter) {
        const Base& base = bases[size_t(iter) % bases.size()];
        const std::vector<uint8_t>& b = base.bytes;
        std::vector<std::pair<size_t, size_t>> touched;   // [from, to) to mend
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % 3 ? base.hot[rng() % base.hot.size()] : rng() % b.size();
            uint8_t v[4];
            size_t n = 1;
            switch (rng() % 4) {
            case 0: v[0] = uint8_t(rng()); break;
            case 1: v[0] = uint8_t(b[at] ^ (1u << (rng() % 8))); break;
            case 2: v[0] = 0xFF; break;
            default: {   // a number of any size: a record time, for one
                const float f = std::ldexp(float(rng() % 1000), int(rng() % 80) - 20);
                std::memcpy(v, &f, 4);
                n = std::min<size_t>(4, b.size() - at);
            }
            }
            ASSERT_EQ(::pwrite(base.fd, v, n, off_t(at)), ssize_t(n));
            touched.emplace_back(at, at + n);
        }
        size_t cut = b.size();
        if (rng() % 10 == 0) {
            cut = rng() % b.size();
            ASSERT_EQ(::ftruncate(base.fd, off_t(cut)), 0);
        }
        const std::string& path = base.path;

        dog.Arm(60, "damaged copy " + std::to_string(iter));
        const auto t0 = std::chrono::steady_clock::now();
        try {
            engine.FileName = path;
            engine.OpenDataFile();
            // A setup that fails to read leaves the previous copy's: its
            // groups then meet this copy's streams.
            engine.ReadChannelSetup(a.data, false);
            TTrigger trigger;
            engine.ReadTriggerSetup(trigger);
        } catch (const EAssertionFailed& e) {
            // What a file can hold is checked, never asserted.
            ADD_FAILURE() << "copy " << iter << ": " << e.what();
        } catch (const Exception&) {
        }
        for (int32_t gi = 0; gi < a.data.Groups.Count(); ++gi) {
            auto* g = static_cast<TScopeChannelGroup*>(a.data.Groups[gi]);
            const std::pair<double, double> windows[] = {{0, 10}, {-100, 200}, {-1e9, 1e9}};
            try {
                engine.LoadInfoBlocks(g);
                for (const auto& [t1, t2] : windows)
                    engine.LoadViewBlocks(g, t1, t2);
                ++loaded;
            } catch (const EAssertionFailed& e) {
                ADD_FAILURE() << "copy " << iter << ": " << e.what();
            } catch (const Exception&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "copy " << iter << ": " << typeid(e).name() << " " << e.what();
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dog.Disarm();
        slowest = std::max(slowest, s);
        EXPECT_LT(s, 2.0) << "copy " << iter;
        engine.CloseDataFile();
        if (cut < b.size())
            touched.emplace_back(cut, b.size());
        for (const auto& [from, to] : touched)
            ASSERT_EQ(::pwrite(base.fd, b.data() + from, to - from, off_t(from)), ssize_t(to - from));
    }
    for (const Base& b : bases)
        ::close(b.fd);
    std::filesystem::remove_all(dir);
    std::printf("%d copies, %d group loads, slowest %.3f s\n", kCopies, loaded, slowest);
    EXPECT_GT(loaded, kCopies / 4);
}
