#pragma once
// Scope graph scenes that cover what a paint can meet: the three ring
// levels, all five sample types, negative scales and ranges, partly filled
// and wrapped rings, dense and sparse windows, markers, cursors, hidden
// axes, printing. Each scene renders to one picture; tests compare the
// pictures of two ways of painting, and the scene program writes them out
// so that two builds can be compared pixel by pixel.
#include <QImage>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graphs/GraphTestUtil.h"

namespace kv::test {

struct ScopeScene {
    TestOwner owner;
    std::unique_ptr<TScopeGraph> graph;
    std::unique_ptr<TScopeMathCalc> measure;
    bool print = false;     // painted as a printout into its own picture
    int paints = 3;         // the later paints reuse the earlier plans, the third the back layer
    std::function<void(ScopeScene&)> between;   // runs between the paints
};

inline std::vector<double> SceneWave(int n, int seed, double amp, double ripple, double offset = 0,
                                     double periods = 0)
{
    std::vector<double> s(size_t(std::max(n, 0)));
    uint32_t r = 977u + uint32_t(seed) * 31u;
    const double p = periods > 0 ? periods : seed + 2;
    for (int i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        s[size_t(i)] = std::round(amp * std::sin(2 * M_PI * p * i / n + seed) +
                                  double((r >> 16) % uint32_t(2 * ripple + 1)) - ripple + offset);
    }
    return s;
}

inline std::vector<TReducedRecord> SceneRecords(int n, int seed, double amp)
{
    std::vector<TReducedRecord> recs(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        TReducedRecord& r = recs[size_t(i)];
        r.Min = float(amp * std::sin(i * 0.013 * (seed + 1)) - amp * 0.2);
        r.Max = r.Min + float(amp * (0.1 + (i % 9) * 0.03));
    }
    return recs;
}

// The graph of a scene over all channels of its data set.
inline TScopeGraph& SceneGraph(ScopeScene& s, int w, int h, TScreenKind screen = TScreenKind::Preview)
{
    s.graph = std::make_unique<TScopeGraph>(&s.owner);
    TScopeGraph& g = *s.graph;
    g.SetSize(w, h);
    g.Loading = 1;
    for (TChannelData* ch : s.owner.data.Channels)
        g.AddChannel(ch);
    g.Loading = 0;
    g.RightPanel->Text = "t [ms]";
    g.Initiate();
    g.ScreenKind = screen;
    return g;
}

inline void SceneZoom(TScopeGraph& g, int zoom, float fraction)
{
    g.Zoom = zoom;
    g.PosFraction = fraction;
    g.ChangeTimeScale(&g);
}

inline const uint32_t kSceneColors[16] = {
    0x0000FFFF, 0x0000FF00, 0x00FF00FF, 0x000080FF, 0x00FFFF00, 0x008080FF, 0x0080FF80, 0x00FF8080,
    0x004040FF, 0x0040FF40, 0x00FF4040, 0x00C0C0C0, 0x0000C0FF, 0x00FFC000, 0x00C000FF, 0x00FFFFFF};

// One group of int16 channels with a ring of 'ring' samples each, filled with
// 'fill' samples; sample rate 100 kHz, blocks of 400.
inline void SceneChannels(ScopeScene& s, int channels, int ring, int fill, float pre, float post,
                          uint8_t type = 2, double amp = 1500)
{
    s.owner.data.SampleRate = 100000;
    s.owner.data.BlockSize = 400;
    s.owner.data.ReductionFactor = 10;
    auto* grp = s.owner.AddGroup(pre, post);
    grp->LoadedDataEnd = post;
    grp->LoadedInfoEnd = post;
    for (int c = 0; c < channels; ++c) {
        TChannelData* ch = s.owner.AddChannel(grp, ring, 2000, 2000, type);
        ch->Color = kSceneColors[c % 16];
        const double offset = type == 1 ? 128 : (type == 3 ? 30000 : 0);
        FillRaw(ch, SceneWave(fill, c, type == 1 ? amp / 15 : amp, amp / 50, offset));
    }
}

// The scenes, by name. Each builder sets up a scene; RenderScene paints it.
inline std::vector<std::pair<std::string, std::function<void(ScopeScene&)>>> ScopeScenes()
{
    using S = ScopeScene;
    std::vector<std::pair<std::string, std::function<void(ScopeScene&)>>> v;
    v.push_back({"raw_i16_one_channel", [](S& s) {
        SceneChannels(s, 1, 100000, 100000, 500, 500);
        SceneGraph(s, 800, 400);
    }});
    for (uint8_t type = 1; type <= 5; ++type) {
        v.push_back({"raw_type" + std::to_string(type), [type](S& s) {
            SceneChannels(s, 3, 100000, 100000, 500, 500, type, type == 4 ? 90000 : 1500);
            if (type == 5) {
                // Single samples that are not numbers or are infinite.
                auto* ch = s.owner.data.Channels[1];
                std::vector<double> w = SceneWave(100000, 9, 1400, 30);
                for (int i = 700; i < 100000; i += 9001) w[size_t(i)] = std::numeric_limits<double>::quiet_NaN();
                w[50000] = std::numeric_limits<double>::infinity();
                w[50001] = -std::numeric_limits<double>::infinity();
                FillRaw(ch, w);
            }
            SceneGraph(s, 900, 420);
        }});
    }
    v.push_back({"raw_all_types_one_graph", [](S& s) {
        s.owner.data.SampleRate = 100000;
        s.owner.data.BlockSize = 400;
        auto* g1 = s.owner.AddGroup(2000, 2000);
        g1->LoadedDataEnd = 2000;
        auto* g2 = s.owner.AddGroup(500, 1500);
        g2->LoadedDataEnd = 1500;
        for (uint8_t type = 1; type <= 5; ++type) {
            TChannelData* ch = s.owner.AddChannel(type % 2 ? g1 : g2, 400000, 1000, 1000, type);
            ch->Color = kSceneColors[type];
            std::vector<double> w = SceneWave(400000, type, type == 1 ? 100 : 1500, 20, type == 1 ? 128 : 0);
            if (type == 3)
                for (double& x : w) x += 30000;
            FillRaw(ch, w);
        }
        SceneGraph(s, 1400, 500);
    }});
    v.push_back({"raw_negative_scale", [](S& s) {
        SceneChannels(s, 2, 100000, 100000, 500, 500);
        s.owner.data.Channels[0]->Scale = -1.0f;
        s.owner.data.Channels[1]->Scale = -2.5f;
        SceneGraph(s, 800, 400);
    }});
    v.push_back({"raw_partly_filled_and_wrapped", [](S& s) {
        SceneChannels(s, 1, 100000, 37000, 500, 500);
        auto* grp = static_cast<TScopeChannelGroup*>(s.owner.data.Groups[0]);
        TChannelData* w = s.owner.AddChannel(grp, 60000, 2000, 2000);
        w->Color = 0x00FF8000;
        FillRaw(w, SceneWave(100000, 3, 1300, 60));
        FillRaw(w, SceneWave(41234, 4, 700, 90));
        SceneGraph(s, 900, 400);
    }});
    v.push_back({"raw_16x400k_1600_columns", [](S& s) {
        SceneChannels(s, 16, 400000, 400000, 2000, 2000);
        TScopeGraph& g = SceneGraph(s, 1700, 600);
        g.Paint();
        g.SetSize(g.Width() + 1600 - (g.PlotRight - g.PlotLeft), g.Height());
    }});
    v.push_back({"raw_16_channels_offsets", [](S& s) {
        SceneChannels(s, 16, 100000, 100000, 500, 500, 2, 300);
        TScopeGraph& g = SceneGraph(s, 1200, 700);
        for (int k = 1; k <= 16; ++k) {
            g.ZeroPos[k] = float(-4.5 + k * 0.55);
            g.SetChannelRange(k);
        }
    }});
    v.push_back({"raw_zoomed_dense", [](S& s) {
        SceneChannels(s, 4, 400000, 400000, 2000, 2000);
        SceneZoom(SceneGraph(s, 1000, 400), 16, 0.37f);
    }});
    v.push_back({"raw_zoomed_sparse", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 1000, 400);
        SceneZoom(g, 4096, 0.5f);
        g.ScreenKind = TScreenKind::Cursors;
    }});
    v.push_back({"raw_sparse_negative_scale", [](S& s) {
        SceneChannels(s, 2, 100000, 100000, 500, 500);
        s.owner.data.Channels[0]->Scale = -1.0f;
        SceneZoom(SceneGraph(s, 700, 350), 512, 0.21f);
    }});
    v.push_back({"info_level1", [](S& s) {
        s.owner.data.SampleRate = 100000;
        s.owner.data.BlockSize = 400;
        s.owner.data.ReductionFactor = 10;
        auto* grp = s.owner.AddGroup(2000, 2000);
        grp->LoadedDataEnd = 2000;
        grp->LoadedInfoEnd = 2000;
        for (int c = 0; c < 3; ++c) {
            TChannelData* ch = s.owner.AddChannel(grp, 20000, 1000, 1000);
            ch->Color = kSceneColors[c];
            FillSummaries(ch, 1, SceneRecords(1000, c, 3 + c));
            FillRaw(ch, SceneWave(20000, c, 1000, 10));
        }
        SceneGraph(s, 900, 400);
    }});
    v.push_back({"info_level1_negative_scale_sparse", [](S& s) {
        s.owner.data.SampleRate = 100000;
        s.owner.data.BlockSize = 400;
        auto* grp = s.owner.AddGroup(2000, 2000);
        grp->LoadedDataEnd = 2000;
        grp->LoadedInfoEnd = 2000;
        TChannelData* ch = s.owner.AddChannel(grp, 20000, 1000, 1000);
        ch->Scale = -1.0f;
        ch->Color = 0x0000FF00;
        FillSummaries(ch, 1, SceneRecords(1000, 4, 4));
        FillRaw(ch, SceneWave(20000, 1, 1000, 10));
        SceneGraph(s, 1800, 400);
    }});
    v.push_back({"reduced_level2", [](S& s) {
        s.owner.data.SampleRate = 100000;
        s.owner.data.BlockSize = 400;
        s.owner.data.ReductionFactor = 10;
        auto* grp = s.owner.AddGroup(20000, 20000);
        grp->LoadedDataEnd = 20000;
        grp->LoadedInfoEnd = 20000;
        for (int c = 0; c < 2; ++c) {
            TChannelData* ch = s.owner.AddChannel(grp, 20000, 2000, 1500);
            ch->Color = kSceneColors[c + 4];
            FillSummaries(ch, 2, SceneRecords(1500, c + 2, 5));
            FillRaw(ch, SceneWave(20000, c, 1000, 10));
        }
        SceneGraph(s, 900, 400);
    }});
    v.push_back({"levels_0_1_2_together", [](S& s) {
        s.owner.data.SampleRate = 100000;
        s.owner.data.BlockSize = 400;
        s.owner.data.ReductionFactor = 10;
        auto* grp = s.owner.AddGroup(4000, 4000);
        grp->LoadedDataEnd = 4000;
        grp->LoadedInfoEnd = 4000;
        TChannelData* raw = s.owner.AddChannel(grp, 800000, 3000, 3000);
        raw->Color = 0x0000FFFF;
        FillRaw(raw, SceneWave(800000, 1, 1500, 40));
        TChannelData* info = s.owner.AddChannel(grp, 20000, 3000, 3000);
        info->Color = 0x0000FF00;
        FillSummaries(info, 1, SceneRecords(3000, 1, 3));
        TChannelData* red = s.owner.AddChannel(grp, 20000, 1000, 500);
        red->Color = 0x00FF00FF;
        FillSummaries(red, 2, SceneRecords(500, 2, 2));
        SceneGraph(s, 1000, 450);
    }});
    v.push_back({"trigger_marker_on_every_turn", [](S& s) {
        SceneChannels(s, 4, 100000, 100000, 500, 500);
        s.owner.trigger.Source = 2;
        s.owner.trigger.SourceChannel = s.owner.data.Channels[1];
        s.owner.trigger.Level1 = 2.0f;
        s.owner.trigger.Level2 = -1.0f;
        s.owner.trigger.Mode = 2;
        SceneGraph(s, 900, 420);
    }});
    v.push_back({"trigger_screen_two_levels", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        s.owner.trigger.Source = 2;
        s.owner.trigger.SourceChannel = s.owner.data.Channels[0];
        s.owner.trigger.Level1 = 1.5f;
        s.owner.trigger.Level2 = -0.5f;
        s.owner.trigger.Mode = 2;
        SceneGraph(s, 900, 420, TScreenKind::Trigger);
    }});
    v.push_back({"cursor_screen_with_crosshair", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 900, 420, TScreenKind::Cursors);
        g.C1Line->Position = 21000;
        g.C2Line->Position = 64000;
        g.MouseMove(0, 400, 200);
    }});
    v.push_back({"measure_screen", [](S& s) {
        SceneChannels(s, 2, 100000, 100000, 500, 500);
        s.measure = std::make_unique<TScopeMathCalc>();
        s.measure->Channel = s.owner.data.Channels[1];
        s.measure->Kind = 5;
        s.measure->StartTime = -210;
        s.measure->EndTime = 333;
        s.measure->Level = 0.7f;
        s.owner.edited = s.measure.get();
        SceneGraph(s, 900, 420, TScreenKind::Measure);
    }});
    v.push_back({"hidden_value_axis", [](S& s) {
        SceneChannels(s, 5, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 900, 420);
        g.YAxis->Visible = 0;
    }});
    v.push_back({"inverted_and_empty_ranges", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 900, 420);
        std::swap(g.YAxis->Min[1], g.YAxis->Max[1]);
        g.YAxis->Min[2] = g.YAxis->Max[2] = 1.0;
        g.YAxis->Min[3] = -0.5;
        g.YAxis->Max[3] = 0.25;
    }});
    v.push_back({"active_selected_small", [](S& s) {
        SceneChannels(s, 2, 100000, 100000, 500, 500);
        TScopeGraph& g = SceneGraph(s, 260, 140);
        g.Active = 1;
        g.SelectedChannel = 2;
    }});
    v.push_back({"printout", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        s.owner.trigger.Source = 2;
        s.owner.trigger.SourceChannel = s.owner.data.Channels[0];
        TScopeGraph& g = SceneGraph(s, 900, 420, TScreenKind::Cursors);
        g.Active = 1;
        s.print = true;
    }});
    v.push_back({"new_samples_between_paints", [](S& s) {
        SceneChannels(s, 3, 100000, 100000, 500, 500);
        SceneGraph(s, 900, 420);
        s.paints = 2;   // one round of new samples
        s.between = [](S& t) {
            for (int c = 0; c < 3; ++c)
                FillRaw(t.owner.data.Channels[c], SceneWave(12345, c + 7, 900, 200));
        };
    }});
    v.push_back({"two_groups_own_windows", [](S& s) {
        s.owner.data.SampleRate = 50000;
        s.owner.data.BlockSize = 500;
        auto* g1 = s.owner.AddGroup(1000, 1000);
        g1->LoadedDataEnd = 1000;
        auto* g2 = s.owner.AddGroup(200, 600);
        g2->LoadedDataEnd = 600;
        for (int c = 0; c < 4; ++c) {
            TChannelData* ch = s.owner.AddChannel(c % 2 ? g2 : g1, 100000, 1000, 1000);
            ch->Color = kSceneColors[c + 8];
            FillRaw(ch, SceneWave(c % 2 ? 40000 : 100000, c, 1200, 25));
        }
        SceneGraph(s, 1100, 450);
    }});
    return v;
}

// Builds and paints one scene; tweak runs on the graph before the paints.
inline QImage RenderScene(const std::function<void(ScopeScene&)>& build,
                          const std::function<void(TScopeGraph&)>& tweak = {})
{
    ScopeScene s;
    build(s);
    if (tweak)
        tweak(*s.graph);
    if (s.print) {
        QImage page(s.graph->Width(), s.graph->Height(), QImage::Format_RGB32);
        page.fill(Qt::white);
        TCanvas c(&page);
        s.graph->PaintTo(c, {0, 0, page.width(), page.height()}, TPaintTarget::Export);
        c.SetTarget(nullptr);
        return page;
    }
    for (int i = 0; i < s.paints; ++i) {
        if (i > 0 && s.between)
            s.between(s);
        s.graph->Paint();
    }
    return s.graph->ScreenImage().copy();
}

inline int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<int>::max();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

} // namespace kv::test
