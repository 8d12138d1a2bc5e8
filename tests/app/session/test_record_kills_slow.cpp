// A recording killed at every write of its data file (strace's fault
// injection, one run of the recorder per write; marked slow): the name
// never holds a file that the format's rules reject, and no block the
// recorder had flushed is missing from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Files.h"
#include "support/Python.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// What the recorder said before it died: the blocks it had stored and
// whether its header streams were flushed (and so the name given).
struct Progress {
    int64_t Stored = 0;
    bool Named = false;
    bool Closed = false;
};

Progress ReadProgress(const std::string& path)
{
    Progress p;
    std::ifstream f(path);
    std::string word;
    while (f >> word) {
        if (word == "named") p.Named = true;
        if (word == "closed") p.Closed = true;
        if (word == "stored") f >> p.Stored;
    }
    return p;
}

// The recorder under strace, killed at its Nth data-file write (0: not
// killed, every write logged to log).
std::string Traced(int n, const std::string& log)
{
    const std::string trace = "strace -f -qq -e trace=pwritev -o " + (log.empty() ? std::string("/dev/null") : log);
    const std::string inject = n > 0 ? " -e inject=pwritev:signal=KILL:when=" + std::to_string(n) : std::string();
    return trace + inject + " " KV_RECORD_HOST;
}

} // namespace

TEST(RecordKills, AKillAtEveryWriteLeavesTheNameValidOrAsItWas)
{
    int rc = 0;
    kvtest::RunCapture("strace -V", rc);
    ASSERT_EQ(rc, 0) << "strace is needed (tools/test.sh installs it)";
    kvtest::ScratchDir dir("kills");
    // The writes of a whole recording, counted, and the file it makes: the
    // old recording that the second round's name holds.
    const std::string old = dir.Str() + "/old.KVd";
    const std::string log = dir.Str() + "/writes.txt";
    kvtest::RunCapture(Traced(0, log) + " " + old + " > " + dir.Str() + "/whole.txt", rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ReadProgress(dir.Str() + "/whole.txt").Closed);
    int writes = 0;
    {
        std::istringstream lines(kvtest::ReadAll(log));
        for (std::string l; std::getline(lines, l);) writes += l.find("pwritev(") != std::string::npos;
    }
    ASSERT_GT(writes, 50);

    for (const bool taken : {false, true}) {
        const std::string list = dir.Str() + (taken ? "/taken.txt" : "/fresh.txt");
        std::ofstream manifest(list);
        int named = 0;
        for (int n = 1; n <= writes; ++n) {
            const std::string run = dir.Str() + "/" + (taken ? "t" : "f") + std::to_string(n);
            fs::create_directory(run);
            const std::string file = run + "/Run.KVd";
            if (taken) fs::copy_file(old, file);
            kvtest::RunCapture(Traced(n, "") + " " + file + " > " + run + "/said.txt 2>/dev/null", rc);
            const Progress p = ReadProgress(run + "/said.txt");
            ASSERT_FALSE(p.Closed) << "not killed at write " << n;
            // A name the recorder had given holds its file.
            if (p.Named) {
                ASSERT_TRUE(fs::exists(file)) << "write " << n;
            }
            named += p.Named;
            manifest << file << " " << p.Stored << (taken && !p.Named ? " " + old : std::string()) << "\n";
        }
        manifest.close();
        // Some runs died before the name was given, most after.
        EXPECT_GT(named, 0);
        EXPECT_LT(named, writes);
        const std::string out = kvtest::PythonOutput("app/session/kill_check.py", list);
        EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
        std::printf("%s: %d kills, %s", taken ? "name taken" : "new name", writes, out.c_str());
    }
}
