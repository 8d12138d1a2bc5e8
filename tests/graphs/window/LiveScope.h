/*
 * One object plays three host roles for the parts it owns: it gives the tick its card and draws
 * for it, gives the frame its data, trigger and panel, and shows the status. The constructor binds
 * the globals to members, picks the used channels and builds the widgets. Show then makes them
 * visible and Start runs the tick. Figures come from baselines: Mark stores the clock, CPU time
 * and counters, and Since divides what was added by the time passed.
 */
#pragma once
// The live display as the main window runs it, without the main window: the
// simulated card with each channel's full-scale count from the driver, a
// display frame, the 3 ms acquisition tick with a status bar, and counters
// of what it costs (CPU of the process, pictures that reach the window, new
// blocks). Used by the test-only scope window and the live benchmark.
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "graphs/DScopeFrame.h"
#include "graphs/GraphWidget.h"
#include "platform/Canvas.h"

namespace kvlive {

using namespace kv;

// CPU seconds this process has used (all threads, user and system).
inline double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Whole seconds and microseconds are summed apart: 1 s 500000 us of user time and 0 s 250000
    // us of system time give 1.75.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting does not stop the painting.
        return false;
    }
};

// All are averages over the measured span. A cpuFraction of 1 is one core fully busy, and several
// busy threads can exceed it.
struct Figures {
    double seconds = 0, cpuFraction = 0, repaintsPerSecond = 0, blocksPerSecond = 0, ticksPerSecond = 0;
};

class LiveScope : public TDisplayHost, public TControllerHost, public TAcqStatusDisplay {
public:
    struct Options {
        int channels = 4;
        int screen = 0;
        int width = 900, height = 420;
        bool repaintEveryTick = false;   // every tick paints, as before the change test
    };

    explicit LiveScope(const Options& o) : opt(o)
    {
        // The simulated card, set up as the main window does it.
        BindDataGlobals({&current, nullptr, nullptr, {}});
        // The globals get addresses of members, which is why the destructor replaces both bindings
        // with empty ones.
        BindDaqGlobals({nullptr, nullptr, &liveBlockSize});
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        data.Channels.ReserveBuffers(pool);
        // The full-scale count is asked once per group and shared by that group's channels.
        for (int g = 0; g < data.Groups.Count(); ++g) {
            const int32_t fs = daq.GetMaxADCValue(g);
            for (TChannelData* ch : *data.Groups[g]) {
                ch->SetDataType(2);
                ch->FullScale = fs;
            }
        }
        // All flags are cleared first, so exactly the leading opt.channels channels end up used. A
        // number above the channel count is cut to it, and zero leaves none used.
        for (TChannelData* c : data.Channels) c->Used = 0;
        for (int i = 0; i < opt.channels && i < data.Channels.Count(); ++i) data.Channels[i]->Used = 1;
        data.UpdateUsedChannels(false);
        data.SampleRate = 10000;   // a block of 1000 samples every 100 ms

        window.setWindowTitle(QStringLiteral("Scope graph"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        frameHolder = new QWidget(&window);
        layout->addWidget(frameHolder, 1);
        auto* bar = new QHBoxLayout();
        status = new QLabel(QStringLiteral("  "), &window);
        // Without this the label would not paint the Window colour that SetStatusColor puts in its
        // palette.
        status->setAutoFillBackground(true);
        status->setFixedWidth(40);
        times = new QLabel(&window);
        bar->addWidget(status);
        bar->addWidget(times, 1);
        layout->addLayout(bar);
        // The extra 24 pixels are for the bar below the frame: a height of 420 gives a window of
        // 444.
        window.resize(opt.width, opt.height + 24);

        frame = std::make_unique<TDisplayMScopeFrame>(this, frameHolder);
        frame->DataSet = &data;
        frame->resize(opt.width, opt.height);
        tick = std::make_unique<TControllerThread>(this, this);
        frame->Initiate();
        TScopeGraph* g = frame->Graph(1);
        g->ScreenKind = static_cast<TScreenKind>(opt.screen);
        // With no used channel there is nothing to trigger on, and the trigger keeps its initial
        // state.
        if (data.UsedChannels.Count() > 0) {
            trigger.Source = 2;
            trigger.SourceChannel = data.UsedChannels[0];
            trigger.Level1 = 1.0f;
        }
        // The filter sits on the first graph's view alone, so repaints of other widgets do not
        // enter the figures.
        if (TGraphWidget* v = frame->ViewOf(g))
            v->installEventFilter(&counter);
    }
    ~LiveScope() override
    {
        // The tick goes first because DrawCurrentFrame uses the frame; the globals are unbound
        // while the members they point to still exist.
        tick->StopTest();
        tick.reset();
        frame.reset();
        BindDaqGlobals({});
        BindDataGlobals({});
    }

    void Show()
    {
        window.show();
        frame->show();
    }
    void Start()
    {
        tick->StartTest();
        frame->Graph(1)->ChangeTimeScale(frame->Graph(1));
    }
    // Starts counting from now.
    void Mark()
    {
        // Must run before Since is used: until then markWall is the clock's epoch, not a start
        // time. Since changes nothing, so it can be read repeatedly after one Mark.
        markWall = std::chrono::steady_clock::now();
        markCpu = ProcessCpuSeconds();
        markPaints = counter.paints;
        markSamples = SamplesWritten();
        markTicks = ticks;
    }
    Figures Since() const
    {
        Figures f;
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - markWall).count();
        // No time has passed yet: return zeros instead of dividing by zero.
        if (f.seconds <= 0)
            return f;
        f.cpuFraction = (ProcessCpuSeconds() - markCpu) / f.seconds;
        f.repaintsPerSecond = (counter.paints - markPaints) / f.seconds;
        // Samples become blocks: 20000 new samples in 2 s with a BlockSize of 1000 give 10 blocks
        // per second. The max keeps a BlockSize of 0 from dividing.
        f.blocksPerSecond = double(SamplesWritten() - markSamples) / std::max(data.BlockSize, 1) / f.seconds;
        f.ticksPerSecond = (ticks - markTicks) / f.seconds;
        return f;
    }
    int64_t SamplesWritten() const
    {
        // The first used channel stands for the whole acquisition.
        return data.UsedChannels.Count() > 0 ? data.UsedChannels[0]->SampleCounter.load() : 0;
    }

    // TDisplayHost
    TScopeData* CurrentDataSet() override { return &data; }
    TTrigger* GlobalTrigger() override { return &trigger; }
    // The frame is built before the tick and destroyed after it, so tick can be null here.
    bool IsTickRunning() override { return tick && !tick->Stopped; }
    QWidget* MainPanel() override { return frameHolder; }
    // TControllerHost
    TCommonDaq* CurrentDaq() override { return &daq; }
    bool DrawCurrentFrame() override
    {
        ++ticks;
        // Either paint each shown graph, numbered from 1, or leave it to the frame's DrawData; the
        // tick is counted both ways.
        if (opt.repaintEveryTick) {
            for (int i = 1; i <= frame->ShownCount; ++i)
                frame->Graph(i)->Paint();
        } else {
            frame->DrawData();
        }
        return true;
    }
    void PrepareMathItems() override {}
    void StopRemoteAcquisition() override {}
    // TAcqStatusDisplay, as the main window's status bar
    void SetStatusColor(uint32_t c) override
    {
        QPalette p = status->palette();
        p.setColor(QPalette::Window, ToQColor(c));
        status->setPalette(p);
    }
    // repaint draws at once, where update would wait for the event loop.
    void RepaintStatus() override { status->repaint(); }
    void SetRefreshText(const std::string& t) override { times->setText(QString::fromStdString(t)); }

    Options opt;
    int32_t liveBlockSize = 1000;
    // Declared before data, so the pool outlives the channels that reserved buffers from it.
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeData* current = &data;
    TTrigger trigger{nullptr};
    TScopeTestDaq daq;
    QWidget window;
    QWidget* frameHolder = nullptr;
    QLabel* status = nullptr;
    QLabel* times = nullptr;
    std::unique_ptr<TDisplayMScopeFrame> frame;
    std::unique_ptr<TControllerThread> tick;
    PaintCounter counter;
    int ticks = 0;

private:
    std::chrono::steady_clock::time_point markWall;
    double markCpu = 0;
    int markPaints = 0, markTicks = 0;
    int64_t markSamples = 0;
};

} // namespace kvlive
