// Display frames: stacking and integral mode, filling a fresh frame, the
// cursor values, the menus that switch frames, and the "FRMS003" block
// checked by an independent reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "graphs/DScopeFrame.h"
#include "graphs/DisplayFrames.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/GraphWidget.h"
#include "graphs/OverviewControl.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "support/Files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Answers the frames' questions from the shared TestOwner and records their calls back in
// frameOfKind, activeDisplays, screenChanged and progress, so a test can check what a frame told
// its surroundings without a main window.
struct Host : TDisplayHost {
    explicit Host(TestOwner& o) : owner(o)
    {
        panel.resize(800, 600);
        for (int i = 0; i < 16; ++i)
            cursors.push_back(std::make_unique<TChannelCursorPanel>(&side));
    }
    TestOwner& owner;
    QWidget panel, side;
    // Declared after side on purpose: members are destroyed in reverse order, so the pointers
    // delete the panels first and each takes itself off its parent. The other way round side would
    // delete its children and the pointers would delete them again.
    std::vector<std::unique_ptr<TChannelCursorPanel>> cursors;
    TDisplayFrame* frameOfKind = nullptr;
    std::vector<TDisplayFrame*> activeDisplays;
    int screenChanged = 0, progress = 0;
    // Null unless a test sets it, so most tests run a frame without an overview graph.
    TOverviewGraph* overview = nullptr;
    TScopeData* CurrentDataSet() override { return &owner.data; }
    TTrigger* GlobalTrigger() override { return &owner.trigger; }
    void SetActiveDisplay(TDisplayFrame* f) override { activeDisplays.push_back(f); }
    void UpdateProgress() override { ++progress; }
    TOverviewGraph* OverviewGraph() override { return overview; }
    // Panel numbers count from 1, as graph numbers do, while the vector counts from 0: panel 16 is
    // cursors[15]. Numbers outside 1 to 16 give null.
    TChannelCursorPanel* ChannelCursorPanel(int k) override
    {
        return k >= 1 && k <= 16 ? cursors[size_t(k - 1)].get() : nullptr;
    }
    QWidget* MainPanel() override { return &panel; }
    void SetFrameOfKind(int, TDisplayFrame* f) override { frameOfKind = f; }
    void ScreenChanged(int) override { ++screenChanged; }
};

class Frames : public ::testing::Test {
protected:
    TestOwner owner;
    // Keeps a reference to owner, so it has to be declared after it.
    Host host{owner};
    TScopeChannelGroup* group = nullptr;

    void SetUp() override { group = owner.AddGroup(100, 100); }
    void AddChannels(int n)
    {
        for (int i = 0; i < n; ++i)
            owner.AddChannel(group, 20000, 200, 50);
    }
    // The frame is a child of host.panel but belongs to the returned pointer. A test's local goes
    // before the fixture's host, so it is deleted once. Initiate is left to the test, which
    // therefore gets a frame that is still Fresh.
    std::unique_ptr<TDisplayMScopeFrame> NewFrame()
    {
        auto f = std::make_unique<TDisplayMScopeFrame>(&host, &host.panel);
        f->DataSet = &owner.data;
        f->resize(800, 600);
        return f;
    }
};

using kvtest::ReadAll;

} // namespace

// With 18 channels in use, two more than a graph takes on, the test shows the limit, and that the
// surplus does not spill over into graphs 2 to 4.
TEST_F(Frames, FreshFrameTakesTheFirstSixteenUsedChannels)
{
    AddChannels(18);
    auto f = NewFrame();
    EXPECT_EQ(f->Fresh, 1);
    f->Initiate();
    EXPECT_EQ(f->Fresh, 0);
    // Fatal on failure, because the next line indexes the sixteenth channel.
    ASSERT_EQ(f->Graph(1)->ChannelCount(), 16);
    EXPECT_EQ(f->Graph(1)->Channels[15], owner.data.UsedChannels[15]);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(f->Graph(i)->ChannelCount(), 0);
    EXPECT_EQ(f->ActiveGraph, f->Graph(1));
    EXPECT_EQ(f->Graph(1)->Active, 1);
    EXPECT_FLOAT_EQ(f->Graph(1)->C1Line->Position, 25000);
    EXPECT_FLOAT_EQ(f->Graph(1)->C2Line->Position, 75000);
    EXPECT_EQ(f->Graph(1)->YAxis->Captions[1], "AI 0; U");
    // A channel no longer used leaves the graph on the next set-up.
    owner.data.UsedChannels[0]->Used = 0;
    // The frame is no longer Fresh, so this set-up only drops channels: 17 are still in use, yet
    // the graph goes from 16 to 15 and is not filled up again.
    f->Initiate();
    EXPECT_EQ(f->Graph(1)->ChannelCount(), 15);
}

TEST_F(Frames, StackingHidesGraphsAndMovesTheActiveOne)
{
    AddChannels(2);
    auto f = NewFrame();
    f->show();
    f->Initiate();
    f->ShownCount = 3;
    f->DoResize();
    // Visibility is asked relative to the frame because host.panel is never shown; a plain
    // isVisible would be false for every graph.
    EXPECT_TRUE(f->ViewOf(f->Graph(3))->isVisibleTo(f.get()));
    EXPECT_FALSE(f->ViewOf(f->Graph(4))->isVisibleTo(f.get()));
    // Three graphs share the 600 pixels of height: 600 / 3 = 200 each, so the second starts at y =
    // 200.
    EXPECT_EQ(f->ViewOf(f->Graph(2))->geometry(), QRect(0, 200, 800, 200));
    EXPECT_EQ(f->Graph(3)->Height(), 200);
    // Graph 3 active, two shown: the resize makes graph 2 active.
    f->SetActive(f->Graph(3));
    f->ShownCount = 2;
    f->DoResize();
    EXPECT_EQ(f->ActiveGraph, f->Graph(2));
    EXPECT_EQ(f->Graph(3)->Active, 0);
    EXPECT_EQ(f->Graph(2)->Active, 1);
    EXPECT_FALSE(f->ViewOf(f->Graph(3))->isVisibleTo(f.get()));
}

// In integral mode the stack reads as one graph: the top panel stays on the first shown graph, the
// time axis and its caption on the last.
TEST_F(Frames, IntegralModeShowsOneTimeAxis)
{
    auto f = NewFrame();
    f->ShownCount = 2;
    f->SetIntergral(1);
    EXPECT_EQ(f->Graph(1)->XAxis->Visible, 0);
    EXPECT_EQ(f->Graph(1)->RightPanel->Text, "");
    EXPECT_EQ(f->Graph(1)->TopPanel->Visible, 1);
    EXPECT_EQ(f->Graph(2)->XAxis->Visible, 1);
    EXPECT_EQ(f->Graph(2)->RightPanel->Text, "t [ms]");
    EXPECT_EQ(f->Graph(2)->TopPanel->Visible, 0);
    f->SetIntergral(0);
    // Runs over all four graphs, not just the two shown, so a graph that is shown later also has
    // its axis and panels back.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(f->Graph(i)->XAxis->Visible, 1);
        EXPECT_EQ(f->Graph(i)->TopPanel->Visible, 1);
        EXPECT_EQ(f->Graph(i)->RightPanel->Text, "t [ms]");
    }
}

TEST_F(Frames, PictureOfTwoStackedGraphs)
{
    AddChannels(2);
    std::vector<double> ramp;
    // A sawtooth of five teeth, each 4000 samples long, rising from -16000 to 3999 * 8 - 16000 =
    // 15992.
    for (int i = 0; i < 20000; ++i)
        ramp.push_back((i % 4000) * 8 - 16000);
    FillRaw(owner.data.UsedChannels[0], ramp);
    auto f = NewFrame();
    f->show();
    f->Initiate();
    f->ShownCount = 2;
    f->SetIntergral(1);
    // Initiate puts both channels into graph 1, so graph 2 needs one by hand to have a trace in
    // the picture.
    f->Graph(2)->AddChannel(owner.data.UsedChannels[1]);
    // ShownCount is a plain field; the resize is what gives the two graphs their places and
    // 300-pixel heights before the data is drawn.
    f->DoResize();
    f->DrawData();
    QImage shot = f->grab().toImage();
    shot.save(QString::fromStdString(ArtifactPath("display_frame_2.png").string()));
    // Each graph half the height; the upper one without a time axis has the
    // taller plot.
    EXPECT_EQ(f->Graph(1)->Bitmap.height(), 300);
    EXPECT_EQ(f->Graph(2)->Bitmap.height(), 300);
    // Pixel rows count downwards, so the larger PlotBottom is the plot that reaches further down
    // its bitmap.
    EXPECT_GT(f->Graph(1)->PlotBottom, f->Graph(2)->PlotBottom);
}

TEST_F(Frames, CursorOutsideTheDataShowsUnknown)
{
    AddChannels(1);
    std::vector<double> s(20000, 1000.0);
    FillRaw(owner.data.UsedChannels[0], s);
    group->LoadedDataEnd = 100;   // the ring ends 100 ms after the trigger
    auto f = NewFrame();
    f->show();
    f->Initiate();
    TScopeGraph* g = f->Graph(1);
    g->ScreenKind = TScreenKind::Cursors;
    g->CursorChannel = 1;
    g->Paint();
    // Both cursors stand on the same spot, so their texts must agree and the difference must be
    // exactly 0.
    g->C1Line->Position = 50000;
    g->C2Line->Position = 50000;
    f->CursorChanged(g);
    TChannelCursorPanel* p = host.cursors[0].get();
    EXPECT_NE(p->C1Text, "Unknown");
    EXPECT_EQ(p->C1Text, p->C2Text);
    EXPECT_EQ(p->DeltaText, "0");
    EXPECT_EQ(p->Header->text().toStdString(), "  AI 0 [V]");
    // The window reaches beyond the record's end: a cursor there has no value.
    g->XAxis->Min = 0;
    g->XAxis->Max = 200;
    g->Paint();
    // Cursor 1 stays within the recorded first 100 ms of the 200 ms window, cursor 2 goes past
    // them. One missing value is enough to make the difference unknown too.
    g->C1Line->Position = 25000;
    g->C2Line->Position = 90000;
    f->CursorChanged(g);
    EXPECT_NE(p->C1Text, "Unknown");
    EXPECT_EQ(p->C2Text, "Unknown");
    EXPECT_EQ(p->DeltaText, "Unknown");
}

TEST_F(Frames, MenusSwitchBetweenFrames)
{
    TDisplayFrames set(&host);
    QMenu menu;
    // SetScreen replaces this item instead of adding one, which is why the menu still has a single
    // action afterwards.
    menu.addAction("placeholder");
    QMenu popup;
    QToolButton button;
    set.Menu = &menu;
    set.PopupMenu = &popup;
    set.ToolButton = &button;
    set.AddFrame();
    set.SetScreen();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Scope");
    // A single frame leaves nothing to choose: the kind is a plain menu item and the button has no
    // popup. Both get a list from the second frame on.
    EXPECT_EQ(button.menu(), nullptr);
    set.AddFrame();
    set.AddFrame();
    EXPECT_EQ(set.Frames[1]->Caption, "Scope 2");
    EXPECT_EQ(host.frameOfKind, set.Frames[2]);
    set.SetScreen();
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* sub = menu.actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), "Scope");
    ASSERT_EQ(sub->actions().size(), 3);
    EXPECT_TRUE(sub->actions()[2]->isChecked());
    EXPECT_EQ(button.menu(), &popup);
    EXPECT_EQ(popup.actions().size(), 3);
    // The handler runs within trigger(), so the results can be checked at once.
    sub->actions()[1]->trigger();
    EXPECT_EQ(set.Current, set.Frames[1]);
    EXPECT_EQ(host.frameOfKind, set.Frames[1]);
    // Exactly one: adding three frames and building the menus twice did not report a screen
    // change, only the user's choice did.
    EXPECT_EQ(host.screenChanged, 1);
    EXPECT_TRUE(popup.actions()[1]->isChecked());
    EXPECT_TRUE(button.isChecked());
    // The second frame is current at this point; clearing falls back to the first, deletes the
    // others and turns the submenu into a plain item again.
    EXPECT_EQ(set.ClearFrames(), set.Frames[0]);
    EXPECT_EQ(set.Frames.size(), 1u);
    EXPECT_EQ(menu.actions()[0]->menu(), nullptr);
}

TEST_F(Frames, TheKindItemKeepsItsPlaceAmongOtherItems)
{
    TDisplayFrames set(&host);
    QMenu menu;
    menu.addAction("before");
    menu.addAction("placeholder");
    menu.addAction("after");
    set.Menu = &menu;
    set.MenuPosition = 1;
    set.AddFrame();
    // Round 0 has one frame and a plain item, round 1 adds a frame and turns the item into a
    // submenu, round 2 rebuilds with no change. The count must stay at 3 each time, so the old
    // item has to go whenever a new one is put in.
    for (int round = 0; round < 3; ++round) {
        if (round == 1)
            set.AddFrame();
        set.SetScreen();
        ASSERT_EQ(menu.actions().size(), 3) << round;
        EXPECT_EQ(menu.actions()[0]->text(), "before");
        EXPECT_EQ(menu.actions()[1]->text(), "Scope");
        EXPECT_EQ(menu.actions()[2]->text(), "after");
    }
    EXPECT_NE(menu.actions()[1]->menu(), nullptr);
}

TEST_F(Frames, SetOfThreeIsReadByTheIndependentReaderAndRestored)
{
    AddChannels(3);
    TMemoryStream64 m;
    {
        TDisplayFrames set(&host);
        for (int i = 0; i < 3; ++i)
            set.AddFrame()->Initiate();
        set.Frames[2]->Caption = "Mine";
        // ShownCount belongs to the scope frame, not to the base class that Frames holds, hence
        // the cast.
        static_cast<TDisplayMScopeFrame*>(set.Frames[1])->ShownCount = 2;
        set.Current = set.Frames[1];
        set.WriteToStream(m);
    }
    const auto file = ArtifactPath("frames.bin");
    m.SaveToFile(file.string());
    const auto json = ArtifactPath("frames.json");
    const std::string cmd = "/usr/bin/python3 " + std::string(KV_TESTS_DIR) + "/graphs/frames_reader.py " +
                            file.string() + " > " + json.string();
    // The shell's exit status is checked first, since without a successful run the JSON file says
    // nothing about the block.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string out = ReadAll(json.string());
    for (const char* field : {"\"version\": \"FRMS003\"", "\"kind\": 0", "\"kind_name\": \"Scope\"",
                              "\"caption\": \"Scope 2\"", "\"caption\": \"Mine\"", "\"record\": \"DSco001\"",
                              "\"shown\": 2", "\"integral\": 1", "\"current\": 1", "\"rest\": 0",
                              "\"channels\": 3", "\"version\": \"Dsco003\""})
        EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;

    // Into a set of one frame: two more, the captions and the current one.
    TDisplayFrames set(&host);
    set.AddFrame();
    // Reading starts at the stream's current position, so it has to be rewound before each read.
    m.SetPosition(0);
    set.ReadFromStream(&m);
    ASSERT_EQ(set.Frames.size(), 3u);
    EXPECT_EQ(set.Frames[0]->Caption, "Scope");
    EXPECT_EQ(set.Frames[2]->Caption, "Mine");
    EXPECT_EQ(set.Current, set.Frames[1]);
    EXPECT_EQ(host.frameOfKind, set.Frames[1]);
    auto* f1 = static_cast<TDisplayMScopeFrame*>(set.Frames[1]);
    EXPECT_EQ(f1->ShownCount, 2);
    // Not Fresh after reading, so a later Initiate keeps the restored channels instead of filling
    // in the default ones.
    EXPECT_EQ(f1->Fresh, 0);
    EXPECT_EQ(f1->Graph(1)->ChannelCount(), 3);

    // A stored current index beyond the frames selects the last one.
    int32_t seven = 7;
    // The current index is the last four bytes of the block, so it can be overwritten in place.
    // Index 7 in a set of three frames must end at Frames[2].
    m.SetPosition(m.GetSize() - 4);
    m.WriteValue(seven);
    m.SetPosition(0);
    set.ReadFromStream(&m);
    EXPECT_EQ(set.Current, set.Frames[2]);
}

// One set goes through all the cases, so each case also shows that the failed read before it left
// the set usable.
TEST_F(Frames, DamagedBlocksAreReportedAndLeaveTheFirstFrame)
{
    ReportCollector reports;
    TDisplayFrames set(&host);
    TDisplayFrame* first = set.AddFrame();
    struct Case { const char* name; std::vector<int32_t> words; } cases[] = {
        {"other version", {}},
        {"negative count", {0, 0, 0, -1}},
        {"huge count", {0, 0, 0, 1 << 30}},
    };
    for (const Case& c : cases) {
        TMemoryStream64 m;
        WriteStringToStream64(m, std::string(c.name) == "other version" ? "FRMS009" : "FRMS003");
        for (size_t i = 0; i < c.words.size(); ++i) {
            // The third field is the kind's caption, a string, so the word at index 2 only holds
            // the place and is never written. The fields are kind, menu position, caption, frame
            // count.
            if (i == 2) {
                WriteStringToStream64(m, "Scope");
                continue;
            }
            m.WriteValue(c.words[i]);
        }
        m.SetPosition(0);
        set.ReadFromStream(&m);
        EXPECT_EQ(set.Frames.size(), 1u) << c.name;
        EXPECT_EQ(set.Current, first) << c.name;
    }
    // Counts the reports of all three cases together, and comes before the null stream below so
    // that the latter has no part in it.
    EXPECT_EQ(reports.Messages().size(), 2u);
    set.ReadFromStream(nullptr);
    EXPECT_EQ(set.Current, first);
}

// A frame whose own record is damaged ends the reading of the set: one
// report under the frame reader's name, nothing read from the bytes after
// it as the next frame.
TEST_F(Frames, ADamagedFrameGivesOneReportAndStops)
{
    AddChannels(2);
    TMemoryStream64 m;
    {
        TDisplayFrames set(&host);
        for (int i = 0; i < 2; ++i)
            set.AddFrame()->Initiate();
        set.WriteToStream(m);
    }
    // The first frame's graph count (see the golden bytes below) made 9.
    const int64_t shownAt = 11 + 4 + 4 + 9 + 4 + 4 + 9 + 11 + 1;
    // The offset adds up to 57. Strings are a four-byte length and their characters: 4 + 7 for
    // "FRMS003" and "DSco001", 4 + 5 for each "Scope". The fours are the kind, menu position,
    // frame count and the frame's kind, and the final 1 is the integral byte. Any change to the
    // block's layout must be followed here.
    m.SetPosition(shownAt);
    m.WriteValue(int32_t(9));

    ReportCollector reports;
    TDisplayFrames set(&host);
    TDisplayFrame* first = set.AddFrame();
    m.SetPosition(0);
    set.ReadFromStream(&m);
    // Comparing the whole list demands exactly one report; reading on into the second frame from a
    // wrong position would show up as another.
    EXPECT_EQ(reports.Messages(),
              std::vector<std::string>{"Invalid graph count 9 in module \"DisplayMScopeFrame.ReadFromStream\""});
    EXPECT_EQ(set.Frames.size(), 1u);
    EXPECT_EQ(set.Current, first);
}

TEST_F(Frames, OneFrameSetStartsWithTheGoldenBytes)
{
    TDisplayFrames set(&host);
    set.AddFrame();
    TMemoryStream64 m;
    set.WriteToStream(m);
    // "FRMS003", kind 0, menu position 0, "Scope", one frame of kind 0
    // captioned "Scope", then its "DSco001" record: integral 1, one shown.
    const std::string golden =
        "07000000" "46524d53303033" "00000000" "00000000" "05000000" "53636f7065" "01000000"
        "00000000" "05000000" "53636f7065" "07000000" "4453636f303031" "01" "01000000";
    std::string hex;
    // Only as many bytes as the golden text covers are compared, two digits to a byte: 61, up to
    // and including the shown count. The rest of the frame's record is left out. Numbers are
    // stored low byte first.
    for (int i = 0; i < static_cast<int>(golden.size() / 2); ++i)
        hex += QString::asprintf("%02x", m.Memory()[i]).toStdString();
    EXPECT_EQ(hex, golden);
    // The last four bytes are the current index.
    int32_t cur = -1;
    // Copied rather than read through a pointer, since the end of the block need not be aligned
    // for an int32_t.
    std::memcpy(&cur, m.Memory() + m.GetSize() - 4, 4);
    EXPECT_EQ(cur, 0);
}

TEST_F(Frames, TimeScaleGoesToTheOverviewAndPanelsFollowTheChannels)
{
    AddChannels(3);
    TOverviewGraph ov;
    host.overview = &ov;
    QWidget follower(&host.side);
    auto f = NewFrame();
    f->Initiate();
    TScopeGraph* g1 = f->Graph(1);
    g1->XAxis->Min = -20;
    g1->XAxis->Max = 60;
    g1->GraphMode = 10;
    // Called by hand, as assigning Min and Max alone does not announce the change in this test.
    g1->XAxis->OnChange(g1->XAxis);
    EXPECT_FLOAT_EQ(ov.WindowStart, -20);
    EXPECT_FLOAT_EQ(ov.WindowEnd, 60);
    EXPECT_EQ(host.progress, 1);
    // Activating a graph shows one cursor panel per channel of graph 1.
    struct FollowerHost : Host {
        using Host::Host;
        QWidget* f = nullptr;
        QWidget* CursorPanelFollower() override { return f; }
    };
    FollowerHost h2(owner);
    h2.f = &follower;
    TDisplayMScopeFrame f2(&h2, &h2.panel);
    f2.DataSet = &owner.data;
    f2.Initiate();
    // Wired here because no TDisplayFrames owns this frame, and after Initiate, so the single
    // entry expected below comes from the SetActive that follows.
    f2.OnActivate = [&](TDisplayFrame* fr) { h2.SetActiveDisplay(fr); };
    f2.SetActive(f2.Graph(2));
    EXPECT_EQ(f2.Graph(1)->Active, 0);
    EXPECT_EQ(f2.Graph(2)->Active, 1);
    // Graph 2 is active but empty; the three panels shown follow the channels of graph 1.
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(h2.cursors[size_t(k - 1)]->isVisibleTo(&h2.side), k <= 3) << k;
    EXPECT_EQ(h2.cursors[2]->y(), 120);
    // The follower sits 40 pixels below the top of the third and last visible panel, so it moves
    // with the number of channels.
    EXPECT_EQ(follower.y(), 160);
    ASSERT_EQ(h2.activeDisplays.size(), 1u);
    EXPECT_EQ(h2.activeDisplays[0], &f2);
}

TEST_F(Frames, PrintOfTheCursorScreenPutsTheValuesRightOfTheGraphs)
{
    AddChannels(1);
    FillRaw(owner.data.UsedChannels[0], std::vector<double>(20000, 1000.0));
    group->LoadedDataEnd = 100;
    auto f = NewFrame();
    f->Initiate();
    TScopeGraph* g = f->Graph(1);
    g->ScreenKind = TScreenKind::Cursors;
    g->Paint();
    QImage page(1200, 800, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the white fill is what lets the count below take any
    // other colour as ink.
    page.fill(Qt::white);
    TCanvas c(&page);
    // The text column is as wide as this caption in the canvas's font and ends at the page's right
    // edge.
    const int x0 = 1200 - c.TextWidth("Channel cursor informations");
    f->PrinData(c, {0, 0, 1200, 800});
    // Ends painting on the page before it is saved and its pixels are read.
    c.SetTarget(nullptr);
    page.save(QString::fromStdString(ArtifactPath("display_frame_print.png").string()));
    // Text lies right of x0, in the rows of the four lines.
    const int th = TCanvas(&page).TextHeight("test");
    int ink = 0;
    for (int y = 2 * th; y < 6 * th; ++y)
        for (int x = x0; x < 1200; ++x)
            ink += Rgb(page, x, y) != 0xFFFFFFu;
    EXPECT_GT(ink, 50);
    EXPECT_EQ(g->Width(), 800);   // the print does not resize the screen graph
}
