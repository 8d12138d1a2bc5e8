#pragma once
// Recordings for the tests of the data files and of what reads them: a data
// set with channel groups, a test signal that differs at every sample
// position, a feeder that acts as a driver (samples into the rings, then the
// block summaries), a data file recorded with the store engine, and the
// analysis data set rebuilt from one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"

namespace kvtest {

struct GroupLayout {
    int channels;
    std::vector<int> used;   // channel positions in the group
    uint8_t dataType;        // 1 byte, 2 int16, 3 word, 4 int32, 5 single
};

// Raw value of channel c (index in the data set) at sample n, by type; the
// same formula is in datafile_check.py.
inline double signalValue(int c, int64_t n, uint8_t type)
{
    switch (type) {
    case 1: return double((n * 37 + c * 11) % 251);
    case 3: return double((n * 37 + c * 1009) % 60013);
    case 4: return double((n * 7919 + c * 104729) % 2000003 - 1000001);
    case 5: return double((n * 7919 + c * 104729) % 2000003 - 1000001) / 8.0;
    default: return double((n * 37 + c * 1009) % 20011 - 10005);
    }
}

class TestRecording {
public:
    // ringBytes: raw bytes per channel buffer; info: info-ring records.
    TestRecording(const std::vector<GroupLayout>& groups, int32_t ringBytes, int32_t info,
                  int32_t reduced = 64)
        : pool(ringBytes, info, reduced)
    {
        data.Pool = &pool;
        data.SampleRate = 100000;
        data.BlockSize = 400;
        data.ReductionFactor = 10;
        for (const auto& layout : groups) {
            auto* g = new kv::TScopeChannelGroup;
            for (int i = 0; i < layout.channels; ++i) {
                auto* ch = new kv::TChannelData;
                ch->SetDataType(layout.dataType);
                g->Add(ch);
            }
            g->ChannelCount = layout.channels;
            data.AddGroup(g);
            for (int i : layout.used)
                (*g)[i]->Used = 1;
        }
        data.Channels.ReserveBuffers(pool);
        data.UpdateUsedChannels(false);
        current = &data;
        kv::TDataGlobals globals;
        globals.CurrentSet = &current;
        kv::BindDataGlobals(globals);
    }
    ~TestRecording() { kv::BindDataGlobals(kv::TDataGlobals{}); }

    kv::TScopeChannelGroup* group(int g) const
    {
        return static_cast<kv::TScopeChannelGroup*>(data.Groups[g]);
    }

    // count new samples into every stored channel of group g, continuing
    // each channel's signal, then the block summaries (as a driver does).
    void feed(int g, int32_t count, bool summarise = true)
    {
        for (kv::TChannelData* ch : group(g)->StoredChannels) {
            const int c = data.Channels.IndexOf(ch);
            const int64_t n0 = produced(ch);
            std::vector<uint8_t> buf(size_t(count) * size_t(ch->BytesPerSample));
            for (int32_t k = 0; k < count; ++k) {
                const double v = signalValue(c, n0 + k, ch->DataType);
                uint8_t* p = buf.data() + size_t(k) * size_t(ch->BytesPerSample);
                switch (ch->DataType) {
                case 1: *p = uint8_t(v); break;
                case 2: { const auto x = int16_t(v); std::memcpy(p, &x, 2); break; }
                case 3: { const auto x = uint16_t(v); std::memcpy(p, &x, 2); break; }
                case 4: { const auto x = int32_t(v); std::memcpy(p, &x, 4); break; }
                default: { const auto x = float(v); std::memcpy(p, &x, 4); break; }
                }
            }
            ch->PutSamples(buf.data(), count);
            produced(ch) = n0 + count;
        }
        if (summarise)
            group(g)->StoredChannels.UpdateInfo();
    }

    int64_t& produced(kv::TChannelData* ch) { return produced_[ch]; }

    // Describes the stored channels for datafile_check.py: per group its
    // block size, type and channels with their linear scaling
    // (value = a x raw + b, rms = amp x raw rms).
    void writeCheckConfig(const std::string& path, const std::vector<int64_t>& blocksPerGroup) const
    {
        std::ofstream f(path);
        f.precision(17);
        for (int g = 0; g < data.Groups.Count(); ++g) {
            const auto& stored = group(g)->StoredChannels;
            const uint8_t type = stored.Count() ? stored[0]->DataType : 2;
            f << "group " << g << " " << data.BlockSize << " " << int(type) << " "
              << stored.Count() << " " << blocksPerGroup[size_t(g)] << "\n";
            for (kv::TChannelData* ch : stored) {
                const double b = ch->RawToValue(0.0);
                const double a = (double(ch->RawToValue(1000.0)) - b) / 1000.0;
                const double amp = double(ch->RawToAmplitude(1000.0)) / 1000.0;
                f << "channel " << data.Channels.IndexOf(ch) << " " << a << " " << b << " " << amp
                  << "\n";
            }
        }
    }

    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;

private:
    std::map<kv::TChannelData*, int64_t> produced_;
};

// Records a data file: 100 ms before and 200 ms after the trigger at
// 100 kHz in blocks of 400 (4 ms per block), CHSETUP written first. stopAt
// ends the recording early (ms of samples actually stored); copyWhileOpen
// receives the file as it stands before StopStoring, as a crashed writer
// would leave it; prepare may change the data set before it is stored.
// Groups without a stored channel store nothing.
inline void recordFile(const std::string& path, const std::vector<GroupLayout>& groups, double stopAt = 300,
                       const std::string& copyWhileOpen = "",
                       const std::function<void(kv::TScopeData&)>& prepare = {})
{
    kvtest::TestRecording rec(groups, 8200, 64);
    if (prepare) prepare(rec.data);
    kv::TStoreEngine engine;
    engine.FileName = path;
    engine.DataSet = &rec.data;
    engine.StartStoring();
    rec.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
    engine.FlushStore();
    const auto total = int64_t(std::llround(stopAt / 1000.0 * rec.data.SampleRate));
    for (int g = 0; g < rec.data.Groups.Count(); ++g) {
        if (rec.group(g)->StoredChannels.Count() == 0)
            continue;
        for (int64_t done = 0; done < total;) {
            const auto n = int32_t(std::min<int64_t>(2000, total - done));
            rec.feed(g, n);
            engine.StoreBlocks(rec.group(g));
            done += n;
        }
    }
    if (!copyWhileOpen.empty())
        std::filesystem::copy_file(path, copyWhileOpen, std::filesystem::copy_options::overwrite_existing);
    engine.StopStoring();
}

// A data file of one group whose channel setup promises `promised` blocks of
// `channels` stored int16 channels, with an info stream of `bytes` bytes of
// arbitrary records (the raw stream is left empty: only the info is read).
inline void recordInfoFile(const std::string& path, int channels, int32_t promised, int64_t bytes, uint32_t seed)
{
    std::vector<int> used;
    for (int c = 0; c < channels; ++c)
        used.push_back(c);
    TestRecording rec({{channels, used, 2}}, 8000, 64);
    rec.group(0)->SetPreTrigTime(100);
    rec.group(0)->SetPostTrigTime(float(promised * 4 - 100));   // 4 ms a block
    kv::TMultiStream64 c;
    c.Description = kv::kDataFileDescription;
    c.Open(path, kv::fmCreate);
    rec.data.WriteSetup(*c.CreateStream("CHSETUP", 4096));
    c.CreateStream("TRIGGER", 1024);
    c.CreateStream("DB0", kv::kRawPageSize);
    kv::TVirtualStream64* ib = c.CreateStream("IB0", kv::kInfoPageSize);
    std::vector<uint8_t> info(static_cast<size_t>(bytes));
    uint32_t r = seed;
    for (size_t i = 0; i + 4 <= info.size(); i += 4) {
        r = r * 1103515245u + 12345u;
        // Records of plain numbers, a few of them NaN.
        const float v = (r >> 8) % 997 == 0 ? std::nanf("") : float(int32_t(r >> 9) - (1 << 22)) / 1024.0f;
        std::memcpy(info.data() + i, &v, 4);
    }
    for (int64_t at = 0; at < bytes; at += 1 << 20)
        ib->Write(info.data() + at, int32_t(std::min<int64_t>(1 << 20, bytes - at)));
    c.Close();
}

// The analysis data set, rebuilt from a file's CHSETUP, with rings of
// ringSamples int16 samples and infoRecords info records.
class Analysis {
public:
    Analysis(int32_t ringSamples, int32_t infoRecords, int32_t reducedRecords = 64)
        : pool(ringSamples * 2, infoRecords, reducedRecords)
    {
        data.Pool = &pool;
        data.ReductionFactor = 10;
        current = &data;
        kv::TDataGlobals globals;
        globals.CurrentSet = &current;
        kv::BindDataGlobals(globals);
    }
    ~Analysis() { kv::BindDataGlobals(kv::TDataGlobals{}); }

    void open(kv::TLoadEngine2& engine, const std::string& path)
    {
        engine.FileName = path;
        engine.OpenDataFile();
        engine.ReadChannelSetup(data, false);
    }
    kv::TScopeChannelGroup* group(int g) { return static_cast<kv::TScopeChannelGroup*>(data.Groups[g]); }

    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
};

} // namespace kvtest
