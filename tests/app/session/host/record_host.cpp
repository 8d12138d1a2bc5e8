// Test-only program: one recording through the record road's steps (the
// file opened, its header streams written and flushed, the blocks stored
// as a card thread stores them, the file closed), so that a test can kill
// it at any write and look at what the name holds.
// Usage: kv_record_host FILE. Tells its progress on stdout, one line per
// step, written straight to the descriptor (nothing is buffered when it
// dies): "named" once the header streams are flushed, "stored N" once N
// blocks are, "closed" at the end.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/session/RecordRoad.h"
#include "recall/FileNameData.h"
#include "support/Recording.h"

namespace {

void Say(const std::string& line)
{
    const std::string l = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, l.data(), l.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_record_host FILE\n");
        return 2;
    }
    try {
        // Two of four channels stored, 300 ms at 100 kHz in blocks of 400.
        kvtest::TestRecording rec({{4, {0, 2}, 2}}, 8200, 64);
        kv::TStoreEngine store;
        kv::TTrigger trigger;
        kv::TFileNameData naming;
        kv::TRecordRoad road;
        rec.data.FileName = argv[1];
        road.BeginStart(store, argv[1]);
        road.OpenStore(store, rec.data, naming);
        road.WriteHeaderStreams(store, rec.data, trigger);
        Say("named");
        int64_t blocks = 0;
        for (int64_t done = 0; done < 30000; done += 2000) {
            rec.feed(0, 2000);
            store.StoreBlocks(rec.group(0));
            blocks = (done + 2000) / 400;
            Say("stored " + std::to_string(blocks));
        }
        std::exception_ptr failure;
        road.FinishStore(store, rec.data, nullptr, failure);
        if (failure) std::rethrow_exception(failure);
        Say("closed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv_record_host: %s\n", e.what());
        return 1;
    }
    return 0;
}
