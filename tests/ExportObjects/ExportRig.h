#pragma once
// A recalled recording for the exporter tests: a data set with scope
// channel groups whose channels are all stored, and a real data file with
// one raw-data stream "DB<g>" per group, opened in a TLoadEngine2, bound as
// an exporter's environment. Raw samples follow RigRaw.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ExportObjects/CommObject.h"
#include "ExportTestUtil.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/Streams.h"

namespace kv::test {

// Raw sample of channel c (position in its group) at sample n of the record.
inline int16_t RigRaw(int c, int64_t n) { return int16_t((n * 37 + c * 1009) % 2001 - 1000); }

struct TRigGroup {
    int Channels = 1;
    int Blocks = 2;
};

class TExportRig {
public:
    // Every group: block size b samples, rate r Hz; the record of a group is
    // split at a quarter into pre- and post-trigger time (exact
    // in single precision for the sizes the tests use).
    TExportRig(const std::vector<TRigGroup>& groups, int32_t rate = 1000, int32_t blockSize = 10)
    {
        data.SampleRate = rate;
        data.BlockSize = blockSize;
        for (const TRigGroup& layout : groups) {
            auto* g = new TScopeChannelGroup;
            for (int i = 0; i < layout.Channels; ++i) {
                auto* ch = new TChannelData;
                // value = raw / 2, exact in single precision
                ch->FullScaleCount = 11;
                ch->Scale = 0.5f;
                ch->Used = 1;
                g->Add(ch);
            }
            g->ChannelCount = layout.Channels;
            data.AddGroup(g);
            const double ms = double(layout.Blocks) * blockSize / rate * 1000.0;
            g->PreTrigTime = float(ms / 4.0);
            g->PostTrigTime = float(ms - ms / 4.0);
        }
        data.UpdateUsedChannels(false);
        path = dir.File("record.KVd");
        {
            TMultiStream64 ms;
            ms.Description = "Kestrovan_002";
            ms.Open(path, fmCreate);
            for (size_t g = 0; g < groups.size(); ++g) {
                TVirtualStream64* s = ms.CreateStream("DB" + std::to_string(g));
                const int n = groups[g].Channels;
                std::vector<int16_t> block(size_t(blockSize) * size_t(n));
                for (int j = 0; j < groups[g].Blocks; ++j) {
                    for (int c = 0; c < n; ++c)
                        for (int s2 = 0; s2 < blockSize; ++s2)
                            block[size_t(c) * size_t(blockSize) + size_t(s2)] =
                                RigRaw(c, int64_t(j) * blockSize + s2);
                    s->Write(block.data(), int32_t(block.size() * 2));
                }
            }
            ms.Close();
        }
        engine.FileName = path;
        engine.OpenDataFile();
        env.Data = &data;
        env.LoadEngine2 = &engine;
        env.ShowError = [this](const std::string& t) { Errors.push_back(t); };
        env.ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
    }

    void Bind(TExportObject& e) { e.Env = env; }
    TScopeChannelGroup* Group(int g) { return static_cast<TScopeChannelGroup*>(data.Groups[g]); }
    // The whole record, as the recall frame passes it.
    void ExportAll(TExportObject& e)
    {
        Bind(e);
        e.Export(-data.MaxPreTrigTime(), data.MaxPostTrigTime());
    }
    float Value(int g, int c, int64_t n) { return Group(g)->StoredChannels[c]->RawToValue(RigRaw(c, n)); }

    ScratchDir dir;
    std::string path;
    TScopeData data;
    TLoadEngine2 engine;
    TExportEnvironment env;
    std::vector<std::string> Errors;
    std::vector<std::string> Messages;
};

} // namespace kv::test
