#include "graphs/MainDisplayUnit.h"

#include <algorithm>

#include "Objects/Utils.h"
#include "graphs/GraphWidget.h"

namespace kv {

TDisplayFrame::TDisplayFrame(TDisplayHost* host, QWidget* parent) : QFrame(parent), host_(host)
{
    // Dark blue panel (0x340C0C as 0x00BBGGRR).
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x0C, 0x0C, 0x34));
    setPalette(p);
}

TDisplayFrame::~TDisplayFrame()
{
    for (TVisualControl* g : Graphs)
        g->OnActivated = nullptr;
}

void TDisplayFrame::AddControl(TVisualControl* graph)
{
    auto* v = new TGraphWidget(graph, this);
    v->OnContextClick = [this](const QPoint& at) {
        if (host_) host_->ShowDisplaysMenu(at);
    };
    views_.push_back(v);
    Graphs.push_back(graph);
    graph->OnActivated = [this](TVisualControl* g) { SetActive(g); };
}

TGraphWidget* TDisplayFrame::ViewOf(const TVisualControl* graph) const
{
    for (size_t i = 0; i < Graphs.size(); ++i)
        if (Graphs[i] == graph)
            return views_[i];
    return nullptr;
}

void TDisplayFrame::SetActive(TVisualControl* graph)
{
    Guarded("TFFTGraph.SetActive", [&] {
        if (ActiveGraph)
            ActiveGraph->Active = 0;
        ActiveGraph = graph;
        if (graph)
            graph->Active = 1;
        for (TVisualControl* g : Graphs)
            if (g != graph)
                g->Active = 0;
        if (OnActivate)
            OnActivate(this);
    });
}

void TDisplayFrame::SetupScreen(uint8_t n, QWidget* host, TVisualControl* g1, TVisualControl* g2,
                                TVisualControl* g3, TVisualControl* g4)
{
    Guarded("TFFTGraph.SetupScreen", [&] {
        if (n == 0 || !host)
            throw EDivByZero("Division by zero");
        const int h = host->height() / n;
        TVisualControl* gs[4] = {g1, g2, g3, g4};
        for (int i = 0; i < 4; ++i) {
            if (!gs[i])
                continue;
            gs[i]->SetSize(host->width(), h);
            if (TGraphWidget* v = ViewOf(gs[i])) {
                v->setGeometry(0, i * h, host->width(), h);
                v->setVisible(n >= i + 1);
            }
        }
    });
}

} // namespace kv
