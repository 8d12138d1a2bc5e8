#pragma once
// Helpers of the command tests: a scratch folder per test, the independent
// readers, and a data set whose channels carry their index as identity.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "support/ScratchDir.h"
#include "support/Python.h"
#include "support/Files.h"

namespace kvtest {

// Runs tests/app/commands/<script> over a file; its output, or "reader
// failed: " and its error output.
inline std::string RunScript(const std::string& script, const std::string& input, const ScratchDir& dir)
{
    const std::string out = dir.File(script + ".out"), err = dir.File(script + ".err");
    const std::string args = "'" + input + "' '" + out + "' 2> '" + err + "'";
    const int rc = kvtest::RunPython("app/commands/" + script, args);
    return rc == 0 ? ReadAll(out) : "reader failed: " + ReadAll(err);
}

// A data set of n channels in one scope group, as the driver selection
// leaves it: identity (0, i), names "AI i", every channel used.
struct DataSetRig {
    explicit DataSetRig(int n, int32_t ringSamples = 4000) : pool(ringSamples * 4, 64, 64)
    {
        data.Pool = &pool;
        auto* g = new kv::TScopeChannelGroup();
        for (int i = 0; i < n; ++i)
            g->Add(new kv::TChannelData());
        data.AddGroup(g);
        group = g;
        for (int i = 0; i < n; ++i) {
            kv::TChannelData* c = data.Channels[i];
            c->ID = kv::TChannelID{2, {0, uint16_t(i), 0, 0, 0}};
            c->ReserveMem(pool.GetBuffer());
            c->Used = 1;
        }
        data.UpdateUsedChannels(false);
    }
    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeChannelGroup* group = nullptr;
};

} // namespace kvtest
