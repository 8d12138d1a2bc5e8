/*
 * Shows up to four scope graphs stacked in one frame and keeps their axes, cursors and trigger in
 * step with the host window. All four graphs exist from construction on; ShownCount says how many
 * are laid out, and Fresh marks a frame that still has to be filled. Initiate fills a fresh frame
 * from the data set's used channels, and DrawData paints nothing before Fresh is cleared. Changes
 * in a graph come back through callbacks that update the host, which may be null. The stream
 * methods save and restore the whole arrangement.
 */
#include "graphs/DScopeFrame.h"

#include <algorithm>

#include <QLabel>
#include <QResizeEvent>

#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/SysUtils.h"
#include "graphs/GraphWidget.h"
#include "graphs/OverviewControl.h"
#include "graphs/widgets/ScopeSetupUnit.h"

namespace kv {

namespace {
// Heads the stored record. ReadRecord takes nothing more from a record headed by another text, so
// a changed layout needs a changed text.
const std::string kFrameVersion = "DSco001";
const std::string kTimeUnit = "t [ms]";
constexpr int kCursorPanels = 16;

// The colour holds red in its lowest byte, while the style sheet wants red first: 0x0000FF becomes
// #ff0000.
QString Html(TColor c)
{
    return QString::asprintf("#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
} // namespace

TDisplayMScopeFrame::TDisplayMScopeFrame(TDisplayHost* host, QWidget* parent) : TDisplayFrame(host, parent)
{
    Guarded("DisplayMScopeFrame.Create", [&] {
        for (auto& g : Graphs1to4) {
            // The callbacks capture this as a bare pointer, which holds because the frame owns the
            // graphs that store them.
            g = std::make_unique<TScopeGraph>(this);
            g->XAxis->OnChange = [this](void*) { XAxisChanged(); };
            g->OnCursorChanged = [this](TScopeGraph* s) { CursorChanged(s); };
            g->OnChannelSelected = [this](TScopeGraph* s) { ChannelSelected(s); };
            g->OnTrigPosChanged = [this](TScopeGraph*) { TrigTimeChanged(); };
            g->OnZoomChanged = [this](TScopeGraph* s) {
                if (host_) host_->ZoomChanged(s);
            };
            AddControl(g.get());
        }
        ShownCount = 1;
        // Needs the four graphs and ShownCount in place, since it reads both.
        SetIntergral(1);
        Fresh = 1;
        SampleCount = 1000;
    });
}

TDisplayMScopeFrame::~TDisplayMScopeFrame()
{
    // The views go with the widget tree; they must not outlive their graphs.
    for (TGraphWidget* v : views_)
        delete v;
    // Both lists hold plain pointers. Emptied here, they cannot lead later destruction to a view
    // or graph that is already gone.
    views_.clear();
    Graphs.clear();
}

// When on, the shown graphs share one time axis, that of the lowest: with three shown, graphs 1
// and 2 lose axis and unit text and graph 3 keeps them. When off, each of the four gets its own.
// The result depends on ShownCount, so set that before calling.
void TDisplayMScopeFrame::SetIntergral(uint8_t on)
{
    Integral = on;
    if (on) {
        TScopeGraph* g1 = Graph(1);
        g1->XAxis->Visible = ShownCount == 1;
        if (ShownCount != 1)
            g1->RightPanel->Text.clear();
        for (int i = 2; i <= ShownCount - 1; ++i) {
            Graph(i)->TopPanel->Visible = 0;
            Graph(i)->XAxis->Visible = 0;
            Graph(i)->RightPanel->Text.clear();
        }
        const int n = std::clamp(ShownCount, 1, 4);
        TScopeGraph* last = Graph(n);
        if (ShownCount > 1)
            last->TopPanel->Visible = 0;
        last->XAxis->Visible = 1;
        last->RightPanel->Text = kTimeUnit;
    } else {
        for (int i = 1; i <= 4; ++i) {
            Graph(i)->XAxis->Visible = 1;
            Graph(i)->TopPanel->Visible = 1;
            Graph(i)->RightPanel->Text = kTimeUnit;
        }
    }
}

void TDisplayMScopeFrame::Initiate()
{
    Guarded("DisplayMScopeFrame.Initiate", [&] {
        for (int i = 1; i <= 4; ++i)
            Graph(i)->Loading = 1;
        for (int i = 1; i <= 4; ++i) {
            TScopeGraph* g = Graph(i);
            g->ScreenKind = TScreenKind::Preview;
            g->Trigger = host_ ? host_->GlobalTrigger() : nullptr;
            if (g->LimitTimeSpan())
                g->ChangeTimeScale(this);
            // Unused channels are collected first, because RemoveChannel changes the list being
            // walked.
            std::vector<TChannelData*> gone;
            for (TChannelData* ch : g->Channels)
                if (ch->Used == 0)
                    gone.push_back(ch);
            for (TChannelData* ch : gone)
                g->RemoveChannel(ch);
            // Axis slots count from 1 and the channel list from 0, so slot k describes Channels[k
            // - 1].
            for (int k = 1; k <= std::min(g->ChannelCount(), TScopeGraph::kChannels); ++k) {
                TChannelData* ch = g->Channels[k - 1];
                g->YAxis->Captions[k] = ch->Name + "; " + ch->Quantity;
                g->YAxis->Units[k] = ch->Unit;
                g->YAxis->Colors[k] = static_cast<TColor>(ch->Color);
            }
        }
        // Only a fresh frame is emptied and filled anew; otherwise the graphs keep their remaining
        // channels. The first graph takes used channels until it holds kChannels, and the other
        // three stay empty.
        if (Fresh) {
            for (int i = 1; i <= 4; ++i) {
                TScopeGraph* g = Graph(i);
                g->ClearData();
                g->ScreenKind = TScreenKind::Preview;
                g->Initiate();
                // Cursor positions are in 1/100000 of the axis width, so the two lines start at a
                // quarter and three quarters.
                g->C1Line->Position = 25000;
                g->C2Line->Position = 75000;
            }
            if (DataSet) {
                TChannelList& used = DataSet->UsedChannels;
                for (int i = 0; i < used.Count() && Graph(1)->ChannelCount() < TScopeGraph::kChannels; ++i)
                    Graph(1)->AddChannel(used[i]);
            }
            ShownCount = 1;
            DoResize();
            Fresh = 0;
            // Activity is cleared on all graphs before the first gets it, so that exactly one is
            // active whatever was selected before.
            for (TVisualControl* g : Graphs)
                g->Active = 0;
            Graph(1)->Active = 1;
            ActiveGraph = Graph(1);
        }
        for (int i = 1; i <= 4; ++i)
            Graph(i)->Loading = 0;
    });
}

void TDisplayMScopeFrame::Clear()
{
    Guarded("DisplayMScopeFrame.Clear", [&] {
        ShownCount = 1;
        SetIntergral(0);
        // Keeps DrawData from painting the emptied graphs until Initiate, or a record read with
        // channels in its first graph, resets it.
        Fresh = 1;
        for (int i = 1; i <= 4; ++i)
            Graph(i)->ClearData();
        DoResize();
    });
}

void TDisplayMScopeFrame::SetActive(TVisualControl* graph)
{
    TDisplayFrame::SetActive(graph);
    ShowCursorPanels();
    // The cast gives null when the active control is not a scope graph, and CursorChanged then
    // returns at once.
    CursorChanged(dynamic_cast<TScopeGraph*>(ActiveGraph));
}

void TDisplayMScopeFrame::SetAnalyseMode() { SetGraphMode(10); }

// Only the first graph carries the mode, and XAxisChanged tests the same graph for mode 10.
void TDisplayMScopeFrame::SetGraphMode(uint8_t v) { Graph(1)->GraphMode = v; }

void TDisplayMScopeFrame::DrawData()
{
    Guarded("DisplayMScopeFrame.DrawData", [&] {
        if (Fresh)
            return;
        // While the acquisition tick runs it calls this every few
        // milliseconds; a graph is painted again only when something it
        // shows changed (every live writer counts the samples it adds).
        // Otherwise the rings may have been loaded anew without such a
        // count, so every graph is painted.
        const bool live = IsTickRunning();
        for (int i = 1; i <= std::clamp(ShownCount, 1, 4); ++i) {
            if (live)
                Graph(i)->PaintIfChanged();
            else
                Graph(i)->Paint();
        }
        if (host_ && host_->InRecordMode())
            host_->ShowSamplingInfo();
    });
}

void TDisplayMScopeFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    DoResize();
}

void TDisplayMScopeFrame::DoResize()
{
    Guarded("DisplayMScopeFrame.Resize", [&] {
        SetupScreen(static_cast<uint8_t>(std::clamp(ShownCount, 1, 4)), this, Graph(1), Graph(2), Graph(3), Graph(4));
        // Moves the selection off a graph that is no longer shown: with two shown and graph 4
        // active, graph 2 becomes active.
        for (int i = 4; i >= 2; --i)
            if (ShownCount < i && Graph(i)->Active)
                SetActive(Graph(std::clamp(ShownCount, 1, 4)));
    });
}

void TDisplayMScopeFrame::XAxisChanged()
{
    // Whichever graph's axis changed, the overview window follows the first graph. Its bounds are
    // stored even while the overview is hidden or the host is measuring; only the painting is left
    // out then.
    TScopeGraph* g1 = Graph(1);
    TOverviewGraph* ov = host_ ? host_->OverviewGraph() : nullptr;
    if (ov) {
        ov->WindowStart = static_cast<float>(g1->XAxis->Min);
        ov->WindowEnd = static_cast<float>(g1->XAxis->Max);
    }
    if (g1->GraphMode == 10 && host_)
        host_->UpdateProgress();
    if (ov && host_ && !host_->InMeasureMode() && host_->OverviewVisible())
        ov->Paint();
}

void TDisplayMScopeFrame::ChannelSelected(TScopeGraph* graph)
{
    if (host_)
        host_->UpdateChannelPanels(graph);
}

void TDisplayMScopeFrame::TrigTimeChanged()
{
    Guarded("DisplayMScopeFrame.TrigTimeChanged", [&] {
        if (!host_)
            return;
        // While the tick runs, a moved trigger has to reach the driver; otherwise only the review
        // display is refreshed.
        if (host_->IsTickRunning())
            host_->DriverSetPreTrigTime();
        else
            host_->RefreshReviewState();
    });
}

// Gives the texts for both cursors on channel k, counted from 1. The caller keeps k within the
// graph's channel count, as the list is indexed without a check.
TDisplayMScopeFrame::CursorTexts TDisplayMScopeFrame::CursorValues(TScopeGraph* g, int k)
{
    CursorTexts t;
    TChannelData* ch = g->Channels[k - 1];
    double v[2] = {0, 0};
    bool clipped[2] = {true, true};
    for (int c = 0; c < 2; ++c) {
        // The sample the cursor stands on, not the pixel column its line is
        // drawn in: a column can span many samples.
        const int32_t p = g->TimeToPos(k, g->CursorTime(c + 1), clipped[c]);
        float hi = 0, lo = 0;
        // A position the ring no longer holds has no value either.
        if (!g->GetVal(k - 1, g->StartPos[k] + p, hi, lo))
            clipped[c] = true;
        // At level 0 the stored value is raw and goes through the channel's conversion; at other
        // levels it is used as it is. Only hi counts, lo is not used.
        v[c] = g->Level[k] == 0 ? ch->RawToValue(hi) : hi;
    }
    t.C1 = clipped[0] ? "Unknown" : FloatToStrConst(v[0], 3);
    t.C2 = clipped[1] ? "Unknown" : FloatToStrConst(v[1], 3);
    // The difference comes from the values themselves, not from the two rounded texts, and needs
    // both cursors on known samples. It is negative when C2 is lower than C1.
    t.Delta = clipped[0] || clipped[1] ? "Unknown" : FloatToStrConst(v[1] - v[0], 3);
    return t;
}

void TDisplayMScopeFrame::CursorChanged(TScopeGraph* g)
{
    if (!g)
        return;
    if (g->ScreenKind == TScreenKind::Measure) {
        if (auto* mc = dynamic_cast<TScopeMathCalc*>(host_ ? host_->EditedMathItem() : nullptr)) {
            const double w = g->XAxis->Max - g->XAxis->Min;
            // Turns a line position into axis time: on an axis from 0 to 200, position 25000 gives
            // 0 + 200 * 25000 / 100000 = 50.
            mc->StartTime = static_cast<float>(g->XAxis->Min + w * g->C1Line->Position / 100000);
            mc->EndTime = static_cast<float>(g->XAxis->Min + w * g->C2Line->Position / 100000);
        }
    }
    if (g->ScreenKind == TScreenKind::Cursors) {
        // Leaves the panels as they are and also skips the sampling info at the end.
        if (g->CursorChannel == -1)
            return;
        for (int k = 1; k <= std::min(g->ChannelCount(), TScopeGraph::kChannels); ++k) {
            TChannelCursorPanel* panel = host_ ? host_->ChannelCursorPanel(k) : nullptr;
            if (!panel)
                continue;
            TChannelData* ch = g->Channels[k - 1];
            panel->Header->setText(QString::fromStdString("  " + ch->Name + " [" + ch->Unit + "]"));
            panel->Header->setStyleSheet("color: " + Html(static_cast<TColor>(ch->Color)));
            const CursorTexts t = CursorValues(g, k);
            panel->SetTexts(t.C1, t.C2, t.Delta);
        }
    }
    if (host_)
        host_->ShowSamplingInfo();
}

void TDisplayMScopeFrame::ShowCursorPanels()
{
    if (!host_)
        return;
    // All panels are hidden first, so that none stays from a time when more channels were shown.
    for (int k = 1; k <= kCursorPanels; ++k)
        if (TChannelCursorPanel* p = host_->ChannelCursorPanel(k))
            p->hide();
    // Fixed tops put the panels in channel order with the cursor
    // header after them; where the host lays its column out, that order is
    // the layout's and it places them.
    const auto placeAt = [](QWidget* w, int top) {
        if (!w->parentWidget() || !w->parentWidget()->layout())
            w->move(w->x(), top);
    };
    // With three channels the panels get the tops 40, 80 and 120, and the follower goes to 160.
    const int n = Graph(1)->ChannelCount();
    for (int k = 1; k <= n; ++k)
        if (TChannelCursorPanel* p = host_->ChannelCursorPanel(k)) {
            placeAt(p, 40 * k);
            p->show();
        }
    if (QWidget* f = host_->CursorPanelFollower())
        placeAt(f, 40 * n + 40);
}

void TDisplayMScopeFrame::PrinData(TCanvas& c, const TRect& rect)
{
    Guarded("DisplayMScopeFrame.PrinData", [&] {
        const int n = std::clamp(ShownCount, 1, 4);
        // Whole-number division: a height of 1000 for three graphs gives strips of 333 and leaves
        // one unit free at the bottom.
        const int h = (rect.Bottom - rect.Top) / n;
        int x0 = rect.Right;
        TScopeGraph* g1 = Graph(1);
        if (g1->ScreenKind == TScreenKind::Cursors) {
            // The width of this sample text is reserved at the right for the cursor values, and
            // the graphs end where it begins. Without cursors they use the full width.
            x0 = rect.Right - c.TextWidth("Channel cursor informations");
            const int th = c.TextHeight("test");
            for (int k = 1; k <= std::min(g1->ChannelCount(), TScopeGraph::kChannels); ++k) {
                TChannelData* ch = g1->Channels[k - 1];
                // Each channel takes five text lines. With a line height of 12 the second block
                // starts at 60, its name stands at 84 and its delta at 120, which leaves one line
                // free between blocks.
                const int y = rect.Top + (k - 1) * 5 * th;
                const CursorTexts t = CursorValues(g1, k);
                c.BrushStyle = TBrushStyle::bsClear;
                c.FontColor = static_cast<TColor>(ch->Color);
                c.TextOut(x0, y + 2 * th, " " + ch->Name + " [" + ch->Unit + "]");
                c.FontColor = 0;
                c.TextOut(x0, y + 3 * th, "C1: " + t.C1);
                c.TextOut(x0, y + 4 * th, "C2: " + t.C2);
                c.TextOut(x0, y + 5 * th, "Delta (C2-C1): " + t.Delta);
                c.BrushStyle = TBrushStyle::bsSolid;
            }
        }
        for (int i = 1; i <= n; ++i)
            Graph(i)->PaintTo(c, {rect.Left, rect.Top + (i - 1) * h, x0, rect.Top + i * h}, TPaintTarget::Export);
    });
}

void TDisplayMScopeFrame::WriteToStream(TStream64& s)
{
    Guarded("DisplayMScopeFrame.WriteToStream", [&] {
        WriteStringToStream64(s, kFrameVersion);
        s.WriteValue(Integral);
        s.WriteValue(ShownCount);
        // All four graphs are written, also those not shown, because ReadRecord reads four
        // whatever the count. The order of the fields must match there too.
        for (int i = 1; i <= 4; ++i)
            Graph(i)->WriteToStream(s);
    });
}

void TDisplayMScopeFrame::ReadFromStream(TStream64& s)
{
    Guarded("DisplayMScopeFrame.ReadFromStream", [&] { ReadRecord(s); });
}

void TDisplayMScopeFrame::ReadRecord(TStream64& s)
{
    // However far the record was read, the first graph is the active one.
    struct TSettle {
        TDisplayMScopeFrame& f;
        ~TSettle()
        {
            f.ActiveGraph = f.Graph(1);
            // A first graph without channels counts as fresh, so the next Initiate fills it from
            // the data set. This runs when an exception leaves the function as well.
            f.Fresh = f.Graph(1)->ChannelCount() == 0 ? 1 : 0;
        }
    } settle{*this};
    WithLogName("DisplayMScopeFrame.ReadFromStream", [&] {
        std::string version;
        ReadStringFromStream64(s, version);
        if (version == kFrameVersion) {
            uint8_t integral = 0;
            int32_t shown = 1;
            // The values go into locals first, so a short or invalid header raises before the
            // frame's own count and axis mode change.
            if (s.ReadValue(integral) != 1 || s.ReadValue(shown) != 4)
                throw EReadError("Stream read error");
            // A count outside 1..4 would divide by zero or hide every graph.
            if (shown < 1 || shown > 4)
                throw EReadError(Format("Invalid graph count %d", {shown}));
            // The count must be stored before the next two calls, since both arrange the graphs by
            // it.
            ShownCount = shown;
            SetIntergral(integral);
            DoResize();
            for (int i = 1; i <= 4; ++i) {
                // Fresh still has its value from before the read here, because settle changes it
                // only on leaving; so either all four graphs are initiated or none is.
                if (Fresh)
                    Graph(i)->Initiate();
                Graph(i)->ReadFromStream(s);
            }
        }
    });
}

} // namespace kv
