// The exporters' number texts against the implementation they replaced,
// over the values the export driver really produces: raw samples of every
// sample type scaled by channels with random scalings and modules, and the
// rows of a recorded file written by the text exporter, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ExportObjects/TextFileComm.h"
#include "ExportRecordingRig.h"
#include "Objects/ChannelDataUnit.h"
#include "modules/records/DaqModuleTypes.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"
#include "support/Separators.h"
#include "support/ReferenceFloatText.h"

using namespace kv;
using kvtest::reference::DiffRun;

namespace {

using G = TFloatFormat;

using kvtest::SeparatorGuard;

// A channel scaled as a user may set it up: module type and range, card
// gain and zero, the channel's own scale and offset, the card's count.
void RandomScaling(TChannelData& ch, std::mt19937_64& gen)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ch.Scale = float((gen() % 4 == 0 ? -1 : 1) * std::pow(10.0, unit(gen) * 6 - 3));
    ch.Offset = gen() % 2 ? 0.0f : float(unit(gen) * 2 - 1);
    const double gains[] = {1.0, 2.0, 0.5, 10.0, 0.1, 1.0 + unit(gen)};
    ch.RangeDivisor = gains[gen() % 6];
    ch.RawZero = gen() % 2 ? 0.0 : (unit(gen) - 0.5) / 50;
    const int32_t counts[] = {256, 4096, 8192, 32768, 65536, 2147483647};
    ch.FullScale = counts[gen() % 6];
    TVoskModule* m = ch.GetModule();
    // No module, or an amplifier of a type with ranges at one of them.
    const int types[] = {-1, 1, 3, 4, 6, 7, 8, 9, 10, 11};
    m->ModuleType = int16_t(types[gen() % 10]);
    const int ranges = m->ModuleType < 0 ? 1 : std::max(1, ModuleRangeCount(m->ModuleType));
    m->Range = uint8_t(gen() % uint64_t(ranges));
}

// A raw sample of each type the channels store, as the driver hands it on.
float RandomRaw(std::mt19937_64& gen)
{
    switch (gen() % 5) {
    case 0: return float(uint8_t(gen()));
    case 1: return float(int8_t(gen()));
    case 2: return float(int16_t(gen()));
    case 3: return float(uint16_t(gen()));
    default: return float(int32_t(gen()));
    }
}

TEST(ExportValuesSlow, ScaledSamplesOfEverySampleTypeGiveTheReferenceTexts)
{
    kvtest::ReportCollector log;
    const SeparatorGuard sep('.');
    std::mt19937_64 gen(40);
    TChannelData ch;
    DiffRun run;
    uint64_t exportTexts = 0, exportDiffer = 0;
    std::string firstExport;
    for (int c = 0; c < 3000; ++c) {
        RandomScaling(ch, gen);
        for (int k = 0; k < 1000; ++k) {
            const float v = ch.RawToValue(RandomRaw(gen));
            run.Check(v, uint32_t(gen()));
            // The exporters' own routine, digits 5 as the exporters pass it.
            const std::string want = kvtest::reference::FloatToStrF(v, G::ffGeneral, 5, 0);
            ++exportTexts;
            if (ExportValueText(v) != want && exportDiffer++ == 0)
                firstExport = want + " became " + ExportValueText(v);
        }
    }
    std::printf("%llu scaled values, %llu texts differ; %llu export texts, %llu differ\n",
                (unsigned long long)run.Values, (unsigned long long)run.Mismatches,
                (unsigned long long)exportTexts, (unsigned long long)exportDiffer);
    EXPECT_EQ(run.Mismatches, 0u);
    for (const auto& f : run.First)
        ADD_FAILURE() << f;
    EXPECT_EQ(exportDiffer, 0u) << firstExport;
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The row as the text exporter wrote it before: X with the precision of
// its integer digits plus the rate's, then each value, tab-separated.
std::string ReferenceRow(double x, const std::vector<float>& values, int32_t rateDigits)
{
    const auto p = int32_t(std::to_string(Trunc(std::fabs(x))).size()) + rateDigits;
    std::string row = kvtest::reference::FloatToStrF(x, G::ffGeneral, p, 2);
    for (const float v : values)
        row += "\t" + kvtest::reference::FloatToStrF(v, G::ffGeneral, 5, 0);
    return row;
}

TEST(ExportValuesSlow, TextRowsOfARecordingAreTheReferenceTextsOfTheDriversValues)
{
    for (const char separator : {'.', ','}) {
        const SeparatorGuard sep(separator);
        kvtest::ReportCollector log;
        commtest::AnalysisRig rig({{8, {0, 1, 2, 3, 4, 5, 6, 7}, 2}});
        std::mt19937_64 gen(separator);
        for (int32_t c = 0; c < rig.analysis.data.Channels.Count(); ++c)
            RandomScaling(*rig.analysis.data.Channels[c], gen);
        const float from = -rig.analysis.data.MaxPreTrigTime(), to = rig.analysis.data.MaxPostTrigTime();

        // What the driver hands the exporter, and what the exporter writes.
        commtest::StepRecorder steps;
        ASSERT_TRUE(steps.Export(from, to));
        ASSERT_EQ(steps.Folders.size(), 1u);
        const auto& folder = steps.Folders[0];
        TTextFileComm text;
        text.ExportFileName = rig.dir.File("rows.txt");
        ASSERT_TRUE(text.Export(from, to)) << text.ErrorText;
        const std::vector<std::string> lines = Lines(commtest::ReadAll(text.ExportFileName));

        size_t first = 0;
        while (first < lines.size() && lines[first].rfind("Time [ms]", 0) != 0)
            ++first;
        ASSERT_LT(first, lines.size());
        ++first;
        ASSERT_GE(lines.size(), first + folder.X.size());
        ASSERT_GT(folder.X.size(), 20000u);
        size_t differ = 0;
        for (size_t r = 0; r < folder.X.size(); ++r) {
            const std::string want = ReferenceRow(folder.X[r], folder.Rows[r], text.RateDigits);
            if (lines[first + r] != want && differ++ < 5)
                ADD_FAILURE() << "row " << r << ": \"" << lines[first + r] << "\" instead of \"" << want << "\"";
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    }
}

} // namespace
