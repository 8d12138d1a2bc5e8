// The live display refreshes a graph only when something it shows changed:
// while the acquisition tick runs, DrawData of a frame paints a graph again
// after new samples, a new window, scale, cursor, marker, channel or look,
// and then gives the picture a full paint gives; otherwise it leaves it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "graphs/DScopeFrame.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/ScopeScenes.h"

using namespace kv;
using namespace kv::test;

namespace {

struct Host : TDisplayHost {
    explicit Host(TestOwner& o) : owner(o) { panel.resize(900, 500); }
    TestOwner& owner;
    QWidget panel;
    bool tick = true;
    TScopeData* CurrentDataSet() override { return &owner.data; }
    TTrigger* GlobalTrigger() override { return &owner.trigger; }
    TScopeCalc* EditedMathItem() override { return owner.edited; }
    bool IsTickRunning() override { return tick; }
    QWidget* MainPanel() override { return &panel; }
};

// Counts the pictures that reach the window.
struct CountingView : TControlView {
    int updates = 0;
    void ViewUpdate() override { ++updates; }
    TPoint ViewClientToScreen(TPoint p) override { return p; }
    void ViewSetFocus() override {}
    void ViewCursorChanged(TCursor) override {}
    QWidget* ViewWidget() override { return nullptr; }
};

class LiveRepaint : public ::testing::Test {
public:
    TestOwner owner;
    Host host{owner};
    std::unique_ptr<TDisplayMScopeFrame> frame;
    CountingView view;
    TScopeGraph* g = nullptr;
    std::unique_ptr<TScopeMathCalc> measure;

    void SetUp() override
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        auto* grp = owner.AddGroup(500, 500);
        grp->LoadedDataEnd = 500;
        grp->LoadedInfoEnd = 500;
        for (int c = 0; c < 3; ++c) {
            TChannelData* ch = owner.AddChannel(grp, 100000, 400, 400);
            ch->Color = kSceneColors[c];
            FillRaw(ch, SceneWave(100000, c, 1500, 30));
        }
        measure = std::make_unique<TScopeMathCalc>();
        measure->Channel = owner.data.Channels[0];
        measure->StartTime = -100;
        measure->EndTime = 100;
        frame = std::make_unique<TDisplayMScopeFrame>(&host, &host.panel);
        frame->DataSet = &owner.data;
        frame->resize(900, 500);
        frame->Initiate();
        g = frame->Graph(1);
        g->SetView(&view);
    }
    void TearDown() override { g->SetView(nullptr); }

    // DrawData; true when the graph reached the window again.
    bool Draw()
    {
        const int before = view.updates;
        frame->DrawData();
        return view.updates != before;
    }
};

} // namespace

TEST_F(LiveRepaint, OnlyAChangeRepaintsAndTheRepaintIsAFullPaint)
{
    struct Change {
        const char* what;
        std::function<void(LiveRepaint&)> apply;
    };
    const Change changes[] = {
        {"new samples", [](LiveRepaint& t) { FillRaw(t.owner.data.Channels[1], SceneWave(400, 5, 900, 300)); }},
        {"a whole ring of samples (the write position comes round)",
         [](LiveRepaint& t) { FillRaw(t.owner.data.Channels[2], SceneWave(100000, 6, 700, 30)); }},
        {"zoom and window", [](LiveRepaint& t) { SceneZoom(*t.g, 4, 0.3f); }},
        {"value scale", [](LiveRepaint& t) {
             t.g->ZeroPos[2] = 1.5f;
             t.g->SetChannelRange(2);
         }},
        {"channel colour", [](LiveRepaint& t) { t.owner.data.Channels[0]->Color = 0x00FF00FF; }},
        {"channel scaling", [](LiveRepaint& t) { t.owner.data.Channels[1]->Scale = -1.0f; }},
        {"axis caption", [](LiveRepaint& t) { t.g->YAxis->Captions[1] = "Force; F"; }},
        {"selected channel", [](LiveRepaint& t) { t.g->SelectedChannel = 1; }},
        {"trigger source", [](LiveRepaint& t) {
             t.owner.trigger.Source = 2;
             t.owner.trigger.SourceChannel = t.owner.data.Channels[0];
         }},
        {"trigger level", [](LiveRepaint& t) { t.owner.trigger.Level1 = 2.5f; }},
        {"cursor screen", [](LiveRepaint& t) { t.g->ScreenKind = TScreenKind::Cursors; }},
        {"cursor moved", [](LiveRepaint& t) { t.g->C1Line->Position = 40000; }},
        {"mouse over the cursor screen", [](LiveRepaint& t) { t.g->MouseMove(0, 300, 150); }},
        {"measure screen", [](LiveRepaint& t) {
             t.owner.edited = t.measure.get();
             t.g->ScreenKind = TScreenKind::Measure;
         }},
        {"measure window", [](LiveRepaint& t) { t.measure->EndTime = 250; }},
        {"loaded range", [](LiveRepaint& t) {
             static_cast<TScopeChannelGroup*>(t.owner.data.Groups[0])->LoadedDataEnd = 400;
         }},
        {"hidden value axis", [](LiveRepaint& t) { t.g->YAxis->Visible = 0; }},
        {"title", [](LiveRepaint& t) { t.g->TopPanel->Title = "Live"; }},
        {"active mark", [](LiveRepaint& t) { t.g->Active = 0; }},
        {"channel removed", [](LiveRepaint& t) { t.g->RemoveChannel(t.owner.data.Channels[2]); }},
        {"size", [](LiveRepaint& t) { t.g->SetSize(t.g->Width() - 40, t.g->Height()); }},
    };
    EXPECT_TRUE(Draw());
    EXPECT_FALSE(Draw()) << "nothing changed";
    for (const Change& c : changes) {
        c.apply(*this);
        EXPECT_TRUE(Draw()) << c.what;
        const QImage shown = g->ScreenImage().copy();
        // What the window shows now is what a full paint shows.
        g->Paint();
        EXPECT_EQ(DifferentPixels(shown, g->ScreenImage()), 0) << c.what;
        EXPECT_FALSE(Draw()) << "again after " << c.what;
    }
}

TEST_F(LiveRepaint, WithoutTheTickEveryDrawPaints)
{
    // Rings loaded from a file count no samples: only the live tick skips.
    host.tick = false;
    EXPECT_TRUE(Draw());
    EXPECT_TRUE(Draw());
}

TEST_F(LiveRepaint, DrawingOntoTheWindowIsPaintedOver)
{
    EXPECT_TRUE(Draw());
    // A crosshair or read-out drawn straight onto the window since.
    g->ControlCanvas().SetPixel(5, 5, 0x000000FF);
    EXPECT_TRUE(Draw());
    EXPECT_FALSE(Draw());
}

// While a paint hold lasts the graphs only note their paints: the picture
// comes once, when the last hold ends, and is the one a paint then gives. A
// graph destroyed during the hold is not painted; one never asked stays; a
// paint's error comes from the release.
TEST_F(LiveRepaint, HeldPaintsComeOnceWhenTheHoldEnds)
{
    g->Paint();
    const int before = view.updates;
    {
        TPaintHold outer;
        {
            TPaintHold inner;
            g->Paint();
            SceneZoom(*g, 4, 0.3f);
            g->Paint();
            g->SetSize(g->Width() - 40, g->Height());
            g->Paint();
            auto gone = std::make_unique<TScopeGraph>(&owner);
            gone->SetSize(200, 100);
            gone->Paint();
        }
        EXPECT_EQ(view.updates, before) << "the outer hold still lasts";
    }
    EXPECT_EQ(view.updates, before + 1);
    const QImage held = g->ScreenImage().copy();
    g->Paint();
    EXPECT_EQ(DifferentPixels(held, g->ScreenImage()), 0);
    {
        TPaintHold idle;
    }
    EXPECT_EQ(view.updates, before + 2);

    // Release raises the first paint's error once the others have painted.
    struct Failing : TVisualControl {
        void PaintTo(TCanvas&, const TRect&, TPaintTarget) override { throw std::runtime_error("paint"); }
    } failing;
    failing.SetSize(50, 50);
    TPaintHold hold;
    failing.Paint();
    g->Paint();
    EXPECT_THROW(hold.Release(), std::runtime_error);
    EXPECT_EQ(view.updates, before + 3);
}
