#pragma once
// Shared pieces of the graph tests: one GUI application for the program, a
// graph owner with a data set, channels with filled rings, and pixel helpers.
#include <QApplication>
#include <QImage>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "graphs/ScopeVControl.h"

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

} // namespace kv::test
