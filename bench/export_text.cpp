// Text export of a large record against a plain writer of the same rows,
// timed in the same run: 8 int16 channels at 100 kHz, 12.5 M rows, 200 MB of
// raw data (KV_BENCH_EXPORT_MB sets another size). The plain writer reads the
// same raw-data stream block by block, scales each sample as the export does
// and writes every row with snprintf: X with the export's precision, each
// value "%.5g", tab-separated, CR LF, through a stdio buffer of the export's
// size (1 MB). The export's time over the plain writer's is printed as
// time_ratio_to_plain_writer= (goal: at most 1.0). Both text files (about
// 4.3 x the raw data) are deleted after each run; KV_BENCH_EXPORT_KEEP=<folder>
// keeps the export's text there, to compare two builds' texts byte for byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchExport.h"
#include "ExportObjects/TextFileComm.h"
#include "platform/SysUtils.h"

using namespace kv;
using kvbench::Clock;
using kvbench::SecondsSince;

namespace {

constexpr int kChannels = 8;
constexpr int32_t kPerCall = 40000;

double gRatio = 0;

int64_t RecordRows()
{
    double mb = 200;
    if (const char* s = std::getenv("KV_BENCH_EXPORT_MB"))
        mb = std::max(1.0, std::atof(s));
    const auto rows = int64_t(mb * 1e6 / (kChannels * 2));
    return std::max<int64_t>(1, rows / kPerCall) * kPerCall;
}

// Scalings as channels carry them: volts, a sensor in bar, an offset.
void Scalings(TScopeChannelGroup& group)
{
    for (int c = 0; c < group.StoredChannels.Count(); ++c) {
        TChannelData* ch = group.StoredChannels[c];
        ch->Scale = c % 3 == 1 ? 25.0f : 1.0f;
        ch->Offset = c % 4 == 3 ? 0.125f : 0.0f;
    }
}

// The rows of group 0 as a plain program writes them. False on a failure.
bool PlainWriter(TGData& data, TLoadEngine2& loader, const std::string& path)
{
    auto* group = static_cast<TScopeChannelGroup*>(data.Groups[0]);
    const TChannelList& stored = group->StoredChannels;
    const int32_t n = stored.Count();
    const int32_t b = group->GetBlockSize();
    const int32_t rate = group->GetSampleRate();
    const double pre = group->GetPreTrigTime(), post = group->GetPostTrigTime();
    const auto blocks = int64_t((pre + post) / 1000.0 * rate / b + 1e-6);
    const double delta = 1000.0 / rate;
    const int32_t rateDigits = RateDigitsOf(data.SampleRate);
    TVirtualStream64* stream = loader.GetDataStream("DB0");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!stream || !f) {
        if (f) std::fclose(f);
        return false;
    }
    // The export's own buffer size: the comparison is of what is written,
    // not of how often.
    std::setvbuf(f, nullptr, _IOFBF, size_t(1) << 20);
    std::vector<int16_t> buffer(size_t(b) * size_t(n));
    stream->Seek(0, 0);
    char line[512];
    bool ok = true;
    for (int64_t j = 0; j < blocks && ok; ++j) {
        stream->ReadBuffer(buffer.data(), int32_t(buffer.size() * 2));
        for (int32_t s = 0; s < b; ++s) {
            const double x = -pre + double(int64_t(b) * j + s) * delta;
            const int p = int(std::to_string(Trunc(std::fabs(x))).size()) + rateDigits;
            int len = std::snprintf(line, sizeof line, "%.*g", p, x);
            for (int32_t k = 0; k < n; ++k)
                len += std::snprintf(line + len, sizeof line - size_t(len), "\t%.5g",
                                     double(stored[k]->RawToValue(float(buffer[size_t(b) * size_t(k) + size_t(s)]))));
            line[len++] = '\r';
            line[len++] = '\n';
            ok = std::fwrite(line, 1, size_t(len), f) == size_t(len);
        }
    }
    return std::fclose(f) == 0 && ok;
}

void TextExportVsPlainWriter(benchmark::State& state)
{
    const int64_t rows = RecordRows();
    kvbench::ExportRig rig("kv_bench_text", {kChannels, rows, kPerCall, 100.0f, Scalings});
    const std::string textName = (rig.Dir / "rec.txt").string(), plainName = (rig.Dir / "plain.txt").string();
    double text = 0, plain = 0;
    uintmax_t textBytes = 0, plainBytes = 0;
    int turns = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!PlainWriter(rig.Data(), rig.Loader2, plainName)) {
            state.SkipWithError("the plain writer failed");
            break;
        }
        plain += SecondsSince(t0);
        plainBytes = std::filesystem::file_size(plainName);
        std::filesystem::remove(plainName);

        TTextFileComm t;
        t.ExportFileName = textName;
        t0 = Clock::now();
        const bool ok = t.Export(rig.From(), rig.To());
        const double s = SecondsSince(t0);
        text += s;
        state.SetIterationTime(s);
        textBytes = std::filesystem::file_size(textName);
        if (const char* keep = std::getenv("KV_BENCH_EXPORT_KEEP"))
            std::filesystem::rename(textName, std::filesystem::path(keep) / "export.txt");
        else
            std::filesystem::remove(textName);
        ++turns;
        if (!ok || !rig.Failure.empty()) {
            state.SkipWithError(rig.Failure.empty() ? "the export failed" : rig.Failure.c_str());
            break;
        }
    }
    gRatio = plain > 0 ? text / plain : 0;
    const double recordMB = double(rows) * kChannels * 2 / 1e6;
    state.counters["rows"] = double(rows);
    state.counters["record_MB"] = recordMB;
    state.counters["export_s"] = turns ? text / turns : 0;
    state.counters["plain_s"] = turns ? plain / turns : 0;
    state.counters["export_MB_per_s"] = text > 0 ? recordMB * turns / text : 0;
    state.counters["text_MB"] = double(textBytes) / 1e6;
    state.counters["plain_text_MB"] = double(plainBytes) / 1e6;
}

} // namespace

BENCHMARK(TextExportVsPlainWriter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The figure a script reads, on a line of its own after the table.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("time_ratio_to_plain_writer=%.3f\n", gRatio);
    return 0;
}
