#pragma once
// A real data file written by the store engine and opened for analysis as
// the main window would, and an exporter that records every step the export
// driver calls, for the framework, text and clipboard tests.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CommTestUtil.h"
#include "ExportObjects/CommObject.h"
#include "support/Recording.h"

namespace commtest {

// Data file of the given groups: 100 kHz, blocks of 400, 100 ms before and
// 200 ms after the trigger; stopAt ms of samples stored per group. Channel
// c gets the scale 0.5 + c and the offset 0.01 c, so every channel has its
// own physical values.
inline void RecordScaledFile(const std::string& path, const std::vector<kvtest::GroupLayout>& groups,
                             double stopAt = 300)
{
    kvtest::recordFile(path, groups, stopAt, "", [](kv::TScopeData& data) {
        for (int32_t c = 0; c < data.Channels.Count(); ++c) {
            data.Channels[c]->Scale = 0.5f + float(c);
            data.Channels[c]->Offset = 0.01f * float(c);
        }
    });
}

// The file opened for analysis, bound as the export environment.
class AnalysisRig {
public:
    AnalysisRig(const std::vector<kvtest::GroupLayout>& groups, double stopAt = 300)
        : analysis(4000, 64)
    {
        path = dir.File("rec.KVd");
        RecordScaledFile(path, groups, stopAt);
        // The recording bound its own data set; the analysis one is current.
        kv::TDataGlobals globals;
        globals.CurrentSet = &analysis.current;
        kv::BindDataGlobals(globals);
        analysis.open(loader2, path);
        kv::TExportEnvironment env;
        env.Data = &analysis.data;
        env.LoadEngine2 = &loader2;
        env.LoadEngine = &loader;
        env.VersionText = "6.5.2 b02";
        env.ShowError = [this](const std::string& t) { Errors.push_back(t); };
        env.ShowMessage = [this](const std::string& t) { Messages.push_back(t); };
        kv::BindExportEnvironment(env);
    }
    ~AnalysisRig() { kv::BindExportEnvironment(kv::TExportEnvironment{}); }

    // Physical value of data-set channel c at sample n of its group.
    float Value(int32_t c, int64_t n) const
    {
        return analysis.data.Channels[c]->RawToValue(float(kvtest::signalValue(c, n, 2)));
    }

    ScratchDir dir;
    std::string path;
    kvtest::Analysis analysis;
    kv::TLoadEngine2 loader2;
    kv::TLoadEngine loader;
    std::vector<std::string> Errors;
    std::vector<std::string> Messages;
};

// Every step as a line (rows are kept as numbers), with the driver's fields
// as they stand when the folder's X field is announced.
class StepRecorder : public kv::TExportObject {
public:
    struct Folder {
        std::string Name;
        double XStart = 0;
        int32_t SampleCount = 0;
        double XDelta = 0;
        std::vector<double> X;
        std::vector<std::vector<float>> Rows;
    };

    void StartExport(kv::TGData*) override { step("StartExport"); }
    void PrepareExport(int32_t n) override { step("PrepareExport " + std::to_string(n)); }
    void StartDataFolder(const std::string& name) override
    {
        step("StartDataFolder " + name);
        Folders.emplace_back();
        Folders.back().Name = name;
    }
    void StartXField(const std::string& name, const std::string& unit) override
    {
        step("StartXField " + name + " [" + unit + "]");
        if (!Folders.empty()) {
            Folders.back().XStart = XStart;
            Folders.back().SampleCount = SampleCount;
            Folders.back().XDelta = XDelta;
        }
    }
    void StartDataField(const std::string& name, const std::string& unit) override
    {
        step("StartDataField " + name + " [" + unit + "]");
    }
    void EndHeader() override
    {
        step("EndHeader");
        if (FailAtEndHeader)
            throw kv::EWriteError("disk full");
    }
    void StartValue(double x) override
    {
        Folders.back().X.push_back(x);
        Folders.back().Rows.emplace_back();
    }
    void WriteValue(float v) override { Folders.back().Rows.back().push_back(v); }
    void EndValue() override { ++EndValues; }
    void EndDataBlock() override { step("EndDataBlock"); }
    void EndDataFolder() override { step("EndDataFolder"); }
    void EndExport() override
    {
        step("EndExport");
        GaugeAtEnd = ExportProgressForm ? ExportProgressForm->Progress : -1;
    }

    std::vector<std::string> Steps;
    std::vector<Folder> Folders;
    int64_t EndValues = 0;
    int32_t GaugeAtEnd = -1;
    bool FailAtEndHeader = false;

private:
    void step(const std::string& s) { Steps.push_back(s); }
};

} // namespace commtest
