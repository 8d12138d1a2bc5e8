#pragma once
// The export benchmarks' record: a data file of int16 channels at 100 kHz
// in a scratch folder of its own, opened for analysis and bound as the
// export environment, as the main window binds it; the folder goes with it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchClock.h"
#include "ExportObjects/CommObject.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "support/Recording.h"

namespace kvbench {

struct ExportRecord {
    int Channels = 8;
    int64_t Rows = 0;        // samples a channel, a multiple of PerCall
    int32_t PerCall = 2000;  // samples a channel the store engine takes at once
    float PreTrigMs = 100;   // the rest of the rows lie after the trigger
    // Changes the channels before they are stored (their scaling).
    std::function<void(kv::TScopeChannelGroup&)> Prepare;
};

class ExportRig {
public:
    // name: the scratch folder's, made unique by the process id.
    ExportRig(const std::string& name, const ExportRecord& record)
        : Dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(Dir);
        Path = (Dir / "rec.KVd").string();
        Record(record);
        analysis_ = std::make_unique<kvtest::Analysis>(4000, 64);
        analysis_->open(Loader2, Path);
        kv::TExportEnvironment env;
        env.Data = &analysis_->data;
        env.LoadEngine2 = &Loader2;
        env.LoadEngine = &Loader;
        env.ProgramFolder = Dir.string();
        env.ShowError = [this](const std::string& t) { Failure = t; };
        kv::BindExportEnvironment(env);
        kv::SetApplicationExceptionHandler([this](const kv::Exception& e) { Failure = e.Message; });
    }
    ~ExportRig()
    {
        kv::SetApplicationExceptionHandler(nullptr);
        kv::BindExportEnvironment(kv::TExportEnvironment{});
        Loader2.CloseDataFile();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    ExportRig(const ExportRig&) = delete;
    ExportRig& operator=(const ExportRig&) = delete;

    kv::TScopeData& Data() { return analysis_->data; }
    // The whole record, as the recall frame passes it.
    float From() { return -Data().MaxPreTrigTime(); }
    float To() { return Data().MaxPostTrigTime(); }

    std::filesystem::path Dir;
    std::string Path;
    kv::TLoadEngine2 Loader2;
    kv::TLoadEngine Loader;
    std::string Failure;   // the last error shown or reported

private:
    void Record(const ExportRecord& r)
    {
        std::vector<int> used;
        for (int c = 0; c < r.Channels; ++c)
            used.push_back(c);
        // Rings of two calls' samples, summaries for as many blocks.
        kvtest::TestRecording rec({{r.Channels, used, 2}}, r.PerCall * 4, r.PerCall / 200 + 64);
        kv::TScopeChannelGroup& group = *rec.group(0);
        const auto ms = float(double(r.Rows) / rec.data.SampleRate * 1000.0);
        group.SetPreTrigTime(r.PreTrigMs);
        group.SetPostTrigTime(ms - r.PreTrigMs);
        if (r.Prepare)
            r.Prepare(group);
        kv::TStoreEngine engine;
        engine.FileName = Path;
        engine.DataSet = &rec.data;
        engine.StartStoring();
        rec.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
        engine.FlushStore();
        for (int64_t done = 0; done < r.Rows; done += r.PerCall) {
            rec.feed(0, r.PerCall);
            engine.StoreBlocks(&group);
        }
        engine.StopStoring();
    }

    std::unique_ptr<kvtest::Analysis> analysis_;
};

} // namespace kvbench
