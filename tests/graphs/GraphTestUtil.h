#pragma once
// Shared pieces of the graph tests: one GUI application for the program, a
// graph owner with a data set, channels with filled rings, and pixel helpers.
#include <QApplication>
#include <QImage>

#include <cstring>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "graphs/ScopeVControl.h"
#include "support/PngPath.h"
#include "support/ReportCollector.h"
#include "support/TestSupport.h"

namespace kv::test {

// The QApplication every graph test needs (fonts, widgets, dialogs).
void EnsureApp();

// The owner of the graphs under test: a data set of its own, a trigger, and
// the switches the main window would supply.
class TestOwner : public TGraphOwner {
public:
    TestOwner();
    ~TestOwner() override;
    TScopeData* GetDataSet() override { return hasData ? &data : nullptr; }
    TTrigger* GetGlobalTrigger() override { return &trigger; }
    TScopeCalc* GetEditedMathItem() override { return edited; }
    bool GetDriverSecondLevel() override { return secondLevel; }
    bool IsTickRunning() override { return tickRunning; }

    // A group with the given pre- and post-trigger times (ms).
    TScopeChannelGroup* AddGroup(float pre, float post);
    // A used channel of the group with rings of the given lengths.
    TChannelData* AddChannel(TScopeChannelGroup* g, int32_t ringLength, int32_t infoCapacity,
                             int32_t reducedCapacity, uint8_t dataType = 2);

    // Declared before the data set, so freed after its channels.
    std::vector<std::unique_ptr<TBuffer>> buffers;
    TScopeData data;
    TTrigger trigger;
    TScopeCalc* edited = nullptr;
    bool hasData = true;
    bool secondLevel = false;
    bool tickRunning = false;

};

// Writes raw samples into the ring in the channel's data type, oldest
// first, as a driver does; the newest sample ends at DBPos - 1.
void FillRaw(TChannelData* ch, const std::vector<double>& samples);
// Sets the info (level 1) or reduced (level 2) ring to these records,
// oldest first.
void FillSummaries(TChannelData* ch, int level, const std::vector<TReducedRecord>& recs);

// ---- pixels ----------------------------------------------------------------
inline uint32_t Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }
// 0x00BBGGRR colour as a pixel's 0xRRGGBB.
inline uint32_t PixelOf(TColor c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
// Where review pictures go.
std::filesystem::path ArtifactPath(const std::string& name);

using kvtest::ReportCollector;

// ---- definitions -----------------------------------------------------------

inline void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        kvtest::WidgetApp();
    }
}

inline TestOwner::TestOwner() : trigger(nullptr)
{
    EnsureApp();
}

inline TestOwner::~TestOwner() = default;

inline TScopeChannelGroup* TestOwner::AddGroup(float pre, float post)
{
    auto* g = new TScopeChannelGroup();
    g->PreTrigTime = pre;
    g->PostTrigTime = post;
    data.AddGroup(g);   // the data set takes it
    return g;
}

inline TChannelData* TestOwner::AddChannel(TScopeChannelGroup* g, int32_t ringLength, int32_t infoCapacity,
                                           int32_t reducedCapacity, uint8_t dataType)
{
    static constexpr int kBytes[6] = {0, 1, 2, 2, 4, 4};
    auto b = std::make_unique<TBuffer>(ringLength * kBytes[dataType], infoCapacity, reducedCapacity);
    b->Reservemem();
    auto* ch = new TChannelData();
    ch->SetDataType(dataType);
    ch->ReserveMem(b.get());
    ch->DataSet = &data;
    ch->Group = g;
    ch->ID.Count = 2;
    ch->ID.V[1] = static_cast<uint16_t>(data.Channels.Count());
    ch->Name = "AI " + std::to_string(data.Channels.Count());
    ch->Used = 1;
    data.Channels.Add(ch);   // the data set owns its channels
    g->Add(ch);
    data.UpdateUsedChannels(false);
    buffers.push_back(std::move(b));
    return ch;
}

inline void FillRaw(TChannelData* ch, const std::vector<double>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * size_t(ch->BytesPerSample));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double s = samples[i];
        uint8_t* p = bytes.data() + i * size_t(ch->BytesPerSample);
        switch (ch->DataType) {
        case 1: { uint8_t v = uint8_t(s); std::memcpy(p, &v, 1); break; }
        case 2: { int16_t v = int16_t(s); std::memcpy(p, &v, 2); break; }
        case 3: { uint16_t v = uint16_t(s); std::memcpy(p, &v, 2); break; }
        case 4: { int32_t v = int32_t(s); std::memcpy(p, &v, 4); break; }
        default: { float v = float(s); std::memcpy(p, &v, 4); break; }
        }
    }
    ch->PutSamples(bytes.data(), static_cast<int32_t>(samples.size()));
}

inline void FillSummaries(TChannelData* ch, int level, const std::vector<TReducedRecord>& recs)
{
    auto& ring = level == 1 ? ch->Buffer->Info : ch->Buffer->Reduced;
    const int32_t cap = level == 1 ? ch->InfoCapacity : ch->ReducedCapacity;
    int32_t write = 0, count = 0;
    for (const auto& r : recs) {
        ring[size_t(write)] = r;
        ++write;
        if (count < cap)
            count = write;
        if (write == cap)
            write = 0;
    }
    (level == 1 ? ch->InfoWrite : ch->ReducedWrite).store(write);
    (level == 1 ? ch->InfoCount : ch->ReducedCount).store(count);
}

inline std::filesystem::path ArtifactPath(const std::string& name)
{
    return kvtest::PngPath(name);
}

} // namespace kv::test
