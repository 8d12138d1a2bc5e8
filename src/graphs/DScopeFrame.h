#pragma once
// The multi-scope display frame: four scope graphs, one to four of them
// shown stacked, optionally joined into one time axis ("integral" mode).
#include <memory>

#include "graphs/MainDisplayUnit.h"
#include "graphs/ScopeVControl.h"

namespace kv {

class TDisplayMScopeFrame : public TDisplayFrame {
public:
    explicit TDisplayMScopeFrame(TDisplayHost* host, QWidget* parent = nullptr);
    ~TDisplayMScopeFrame() override;

    uint8_t Integral = 1;
    uint8_t Reserved2 = 0;
    uint8_t Fresh = 1;
    int32_t ShownCount = 1;
    std::unique_ptr<TScopeGraph> Graphs1to4[4];
    int32_t SampleCount = 1000;

    TScopeGraph* Graph(int i) const { return Graphs1to4[i - 1].get(); }   // 1..4

    void SetIntergral(uint8_t on);
    // Reports and returns.
    void Initiate() override;
    // Reports and returns.
    void Clear() override;
    void SetActive(TVisualControl* graph) override;
    void SetAnalyseMode() override;
    void SetGraphMode(uint8_t v) override;
    void DrawData() override;
    void PrinData(TCanvas& canvas, const TRect& rect) override;
    void WriteToStream(TStream64& stream) override;
    void ReadFromStream(TStream64& stream) override;
    void ReadRecord(TStream64& stream) override;

    // Reports and returns.
    void DoResize();
    void XAxisChanged();
    void ChannelSelected(TScopeGraph* graph);
    void TrigTimeChanged();
    void CursorChanged(TScopeGraph* graph);
    void ShowCursorPanels();

    // The cursor values of channel k (1-based) of a graph: texts as the
    // panels and the print show them ("Unknown" outside the data).
    struct CursorTexts {
        std::string C1, C2, Delta;
    };
    CursorTexts CursorValues(TScopeGraph* graph, int k);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace kv
