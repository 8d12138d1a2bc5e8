// A test-only window: a scope graph over the live data of the simulated
// card, for looking at the display and taking screenshots.
//
//   kv_scope_window [--screen N] [--screenshot FILE.png] [--ms DURATION]
//
// --screen selects what the graph lets the user edit (0 zero lines,
// 1 trigger, 2 cursors); --screenshot grabs the window after --ms
// milliseconds (default 1500) and quits. Without it the window stays open.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "graphs/GraphWidget.h"
#include "graphs/ScopeVControl.h"

using namespace kv;

namespace {

class Owner : public TGraphOwner {
public:
    TScopeData* GetDataSet() override { return data; }
    TTrigger* GetGlobalTrigger() override { return &trigger; }
    bool IsTickRunning() override { return true; }
    TScopeData* data = nullptr;
    TTrigger trigger{nullptr};
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int screen = 0;
    int ms = 1500;
    std::string shot;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--screen")) screen = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--screenshot")) shot = argv[++i];
        else if (!std::strcmp(argv[i], "--ms")) ms = std::atoi(argv[++i]);
    }
    SetApplicationExceptionHandler([](const Exception& e) { std::fprintf(stderr, "error: %s\n", e.Message.c_str()); });

    // The simulated card, set up as the main window does it.
    TBufferManager pool(800000, 5000, 5000);
    TScopeData data;
    TScopeData* current = &data;
    BindDataGlobals({&current, nullptr, nullptr, {}});
    data.Pool = &pool;
    TScopeTestDaq daq;
    daq.DataSet = &data;
    daq.GetDeviceType();
    data.Channels.ReserveBuffers(pool);
    for (TChannelData* c : data.Channels) c->Used = 0;
    for (int i = 0; i < 4 && i < data.Channels.Count(); ++i) data.Channels[i]->Used = 1;
    data.UpdateUsedChannels(false);
    data.Mode = 1;
    data.BlockSize = 1000;
    data.SampleRate = 10000;
    daq.Initiate();

    Owner owner;
    owner.data = &data;
    TScopeGraph graph(&owner);
    graph.SetSize(900, 420);
    graph.Loading = 1;
    for (TChannelData* c : data.UsedChannels) graph.AddChannel(c);
    graph.Loading = 0;
    graph.RightPanel->Text = "t [ms]";
    graph.ScreenKind = static_cast<uint8_t>(screen);
    graph.Initiate();
    // As a display frame sets up a fresh graph.
    graph.C1Line->Position = 25000;
    graph.C2Line->Position = 75000;
    graph.Active = 1;
    if (data.UsedChannels.Count() > 0) {
        owner.trigger.Source = 2;
        owner.trigger.SourceChannel = data.UsedChannels[0];
        owner.trigger.Level1 = 1.0f;
    }

    TGraphWidget window(&graph);
    window.setWindowTitle(QStringLiteral("Scope graph"));
    window.resize(900, 420);
    window.show();

    // The acquisition tick: fetch, summarise, repaint.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        Guarded("ScopeWindow.Tick", [&] {
            daq.GetMonitorData();
            for (int g = 0; g < data.Groups.Count(); ++g)
                if (auto* sg = dynamic_cast<TScopeChannelGroup*>(data.Groups[g])) {
                    sg->LoadedDataEnd = sg->GetPostTrigTime();
                    sg->LoadedInfoEnd = sg->GetPostTrigTime();
                }
            data.UsedChannels.UpdateInfo();
            graph.ChangeTimeScale(&graph);
            graph.Paint();
        });
    });
    tick.start(3);
    if (!shot.empty()) {
        QTimer::singleShot(ms, [&] {
            const bool ok = window.grab().save(QString::fromStdString(shot));
            std::printf("%s %s\n", ok ? "saved" : "could not save", shot.c_str());
            app.exit(ok ? 0 : 1);
        });
    }
    const int rc = app.exec();
    tick.stop();
    daq.Clear();
    BindDataGlobals({});
    return rc;
}
