// Text export of a large record against plain writers of the same rows,
// timed in the same run: 8 int16 channels at 100 kHz, 12.5 M rows, 200 MB of
// raw data (KV_BENCH_EXPORT_MB sets another size). The plain writers read
// the same raw-data stream block by block, scale each sample as the export
// does and write the rows (X, then the values, tab-separated, CR LF) through
// a stdio buffer of the export's size (1 MB):
// - the snprintf writer: X with the export's precision, each value "%.5g";
//   the export's time over its time is time_ratio_to_plain_writer= (goal: at
//   most 1.0);
// - the std::to_chars writer: the same bytes as the export (checked after
//   each run, from the field names' line on): each number's 18 significant
//   digits from std::to_chars, rounded half away from zero to its precision
//   (5 for a value, the integer digits and the rate's digits for X) and laid
//   out as the export lays them out; the export's time over its time is
//   time_ratio_to_to_chars= (goal: at most 1.0);
// - for reference, the same writer with the digits std::to_chars gives at
//   each number's own precision (time_ratio_to_to_chars_short=): faster, but
//   its ties round half to even, so its text is not the export's.
// The text files (about 4.3 x the raw data each) are deleted after each run;
// KV_BENCH_EXPORT_KEEP=<folder> keeps the export's text there, to compare two
// builds' texts byte for byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
double gCharsRatio = 0;
double gShortRatio = 0;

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

// The rows of group 0, written through a stdio buffer of the export's size
// (the comparison is of what is written, not of how often): head, then each
// row (row(line, sample, values) puts X and the values and returns the end
// of its text; the CR LF follows), then tail. False on a failure.
template <class Row>
bool WriteRows(TGData& data, TLoadEngine2& loader, const std::string& path, const std::string& head, Row&& row,
               const std::string& tail)
{
    auto* group = static_cast<TScopeChannelGroup*>(data.Groups[0]);
    const TChannelList& stored = group->StoredChannels;
    const int32_t n = stored.Count();
    const int32_t b = group->GetBlockSize();
    const int32_t rate = group->GetSampleRate();
    const double pre = group->GetPreTrigTime(), post = group->GetPostTrigTime();
    const auto blocks = int64_t((pre + post) / 1000.0 * rate / b + 1e-6);
    TVirtualStream64* stream = loader.GetDataStream("DB0");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!stream || !f) {
        if (f) std::fclose(f);
        return false;
    }
    std::setvbuf(f, nullptr, _IOFBF, size_t(1) << 20);
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<int16_t> buffer(size_t(b) * size_t(n));
    std::vector<float> values(static_cast<size_t>(n));
    stream->Seek(0, 0);
    char line[512];
    for (int64_t j = 0; j < blocks && ok; ++j) {
        stream->ReadBuffer(buffer.data(), int32_t(buffer.size() * 2));
        for (int32_t s = 0; s < b; ++s) {
            for (int32_t k = 0; k < n; ++k)
                values[size_t(k)] = stored[k]->RawToValue(float(buffer[size_t(b) * size_t(k) + size_t(s)]));
            char* o = row(line, int64_t(b) * j + s, values.data());
            *o++ = '\r';
            *o++ = '\n';
            const size_t len = size_t(o - line);
            ok = std::fwrite(line, 1, len, f) == len;
        }
    }
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    return std::fclose(f) == 0 && ok;
}

// The rows as a plain program writes them with snprintf.
bool PlainWriter(TGData& data, TLoadEngine2& loader, const std::string& path)
{
    auto* group = static_cast<TScopeChannelGroup*>(data.Groups[0]);
    const int32_t n = group->StoredChannels.Count();
    const double pre = group->GetPreTrigTime(), delta = 1000.0 / group->GetSampleRate();
    const int32_t rateDigits = RateDigitsOf(data.SampleRate);
    return WriteRows(
        data, loader, path, "",
        [&](char* line, int64_t sample, const float* values) {
            const double x = -pre + double(sample) * delta;
            const int p = int(std::to_string(Trunc(std::fabs(x))).size()) + rateDigits;
            int len = std::snprintf(line, 512, "%.*g", p, x);
            for (int32_t k = 0; k < n; ++k)
                len += std::snprintf(line + len, 512 - size_t(len), "\t%.5g", double(values[k]));
            return line + len;
        },
        "");
}

// A number as the export writes it, its digits from std::to_chars: the 18
// significant digits of its exact value (rounded half to even), then rounded
// half away from zero to `precision` digits (5 for a value; for X the
// integer digits and the rate's digits), in fixed notation while the
// integer digits fit the precision and the value is at least 0.0001, else
// as d.dddE[-]x with at least expDigits exponent digits. With short, the
// digits come from std::to_chars with the number's own precision instead,
// rounded half to even from the exact value: other bytes where the 18
// digits end in a 5 and zeros (-503.125 gives -503.12, the export -503.13).
char* ToCharsText(char* o, double v, int precision, int expDigits, char sep, bool shortDigits = false)
{
    if (std::isnan(v)) {
        std::memcpy(o, "NAN", 3);
        return o + 3;
    }
    if (std::isinf(v)) {
        const char* t = v < 0 ? "-INF" : "INF";
        const size_t n = std::strlen(t);
        std::memcpy(o, t, n);
        return o + n;
    }
    if (v == 0) {
        *o++ = '0';
        return o;
    }
    char buf[40];
    const char* end =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, shortDigits ? precision - 1 : 17).ptr;
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t kept = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            kept = kept * 10 + uint64_t(*p - '0');
    int exponent = 1;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    ++exponent;   // digits before the point
    if (!shortDigits) {
        uint64_t unit = 1, whole = 1;   // 10^(18 - precision), 10^precision
        for (int i = 0; i < 18; ++i)
            (i < precision ? whole : unit) *= 10;
        const uint64_t d18 = kept;
        kept = d18 / unit;
        if (d18 % unit >= unit / 2) {
            ++kept;
            if (kept == whole) {   // 99.9 -> 100
                kept = 1;
                ++exponent;
            }
        }
    }
    while (kept % 10 == 0)
        kept /= 10;
    char digits[20];
    const char* de = std::to_chars(digits, digits + sizeof digits, kept).ptr;
    const int count = int(de - digits);
    if (negative)
        *o++ = '-';
    if (exponent > precision || exponent < -3) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = sep;
            std::memcpy(o, digits + 1, size_t(count - 1));
            o += count - 1;
        }
        *o++ = 'E';
        int e = exponent - 1;
        if (e < 0) {
            *o++ = '-';
            e = -e;
        }
        char eb[8];
        const char* ee = std::to_chars(eb, eb + sizeof eb, e).ptr;
        for (int i = int(ee - eb); i < expDigits; ++i)
            *o++ = '0';
        std::memcpy(o, eb, size_t(ee - eb));
        return o + (ee - eb);
    }
    if (exponent <= 0) {
        *o++ = '0';
        *o++ = sep;
        for (int i = 0; i < -exponent; ++i)
            *o++ = '0';
        std::memcpy(o, digits, size_t(count));
        return o + count;
    }
    if (count <= exponent) {
        std::memcpy(o, digits, size_t(count));
        o += count;
        for (int i = count; i < exponent; ++i)
            *o++ = '0';
        return o;
    }
    std::memcpy(o, digits, size_t(exponent));
    o += exponent;
    *o++ = sep;
    std::memcpy(o, digits + exponent, size_t(count - exponent));
    return o + (count - exponent);
}

// The export's rows of group 0, their numbers through ToCharsText, with the
// field names' line before them and the two empty lines after them.
bool ToCharsWriter(TGData& data, TLoadEngine2& loader, const std::string& path, bool shortDigits)
{
    auto* group = static_cast<TScopeChannelGroup*>(data.Groups[0]);
    const TChannelList& stored = group->StoredChannels;
    const int32_t n = stored.Count();
    // The export's X: from the record's start, 1 / rate x 1000 ms apart.
    const double x0 = std::max<double>(-data.MaxPreTrigTime(), -group->GetPreTrigTime());
    const double delta = 1.0 / group->GetSampleRate() * 1000.0;
    const int32_t rateDigits = RateDigitsOf(data.SampleRate);
    const char sep = DecimalSeparator();
    std::string names = "Time [ms]";
    for (int32_t k = 0; k < n; ++k)
        names += "\t" + stored[k]->Name + " - " + stored[k]->Quantity + " [" + stored[k]->Unit + "]";
    return WriteRows(
        data, loader, path, names + "\r\n",
        [&](char* line, int64_t sample, const float* values) {
            const double x = x0 + double(sample) * delta;
            const int digits = int(std::to_string(Trunc(std::fabs(x))).size());
            char* o = ToCharsText(line, x, std::clamp(digits + rateDigits, 1, 18), 2, sep, shortDigits);
            for (int32_t k = 0; k < n; ++k) {
                *o++ = '\t';
                o = ToCharsText(o, double(values[k]), 5, 0, sep, shortDigits);
            }
            return o;
        },
        "\r\n\r\n");
}

// The bytes of b from its first line on equal those of a from the line that
// begins as that one does.
bool SameRows(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::string first;
    if (!std::getline(fb, first))
        return false;
    std::string line;
    while (std::getline(fa, line) && line != first) {
    }
    if (line != first)
        return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0)
            return false;
        if (fa.gcount() == 0)
            return true;
    }
}

void TextExportVsPlainWriter(benchmark::State& state)
{
    const int64_t rows = RecordRows();
    kvbench::ExportRig rig("kv_bench_text", {kChannels, rows, kPerCall, 100.0f, Scalings});
    const std::string textName = (rig.Dir / "rec.txt").string(), plainName = (rig.Dir / "plain.txt").string();
    const std::string charsName = (rig.Dir / "tochars.txt").string();
    double text = 0, plain = 0, chars = 0, shortChars = 0;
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
        t0 = Clock::now();
        if (!ToCharsWriter(rig.Data(), rig.Loader2, charsName, true)) {
            state.SkipWithError("the std::to_chars writer failed");
            break;
        }
        shortChars += SecondsSince(t0);
        t0 = Clock::now();
        if (!ToCharsWriter(rig.Data(), rig.Loader2, charsName, false)) {
            state.SkipWithError("the std::to_chars writer failed");
            break;
        }
        chars += SecondsSince(t0);

        TTextFileComm t;
        t.ExportFileName = textName;
        t0 = Clock::now();
        const bool ok = t.Export(rig.From(), rig.To());
        const double s = SecondsSince(t0);
        text += s;
        state.SetIterationTime(s);
        textBytes = std::filesystem::file_size(textName);
        if (!SameRows(textName, charsName)) {
            state.SkipWithError("the std::to_chars writer's rows are not the export's");
            break;
        }
        std::filesystem::remove(charsName);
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
    gCharsRatio = chars > 0 ? text / chars : 0;
    state.counters["to_chars_s"] = turns ? chars / turns : 0;
    state.counters["to_chars_short_s"] = turns ? shortChars / turns : 0;
    gShortRatio = shortChars > 0 ? text / shortChars : 0;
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
    std::printf("time_ratio_to_to_chars=%.3f\n", gCharsRatio);
    std::printf("time_ratio_to_to_chars_short=%.3f\n", gShortRatio);
    return 0;
}
