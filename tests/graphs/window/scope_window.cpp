// A test-only window: the live display of the simulated card as the main
// window runs it (display frame, 3 ms tick, status bar), for looking at the
// display, taking screenshots and measuring what it costs.
//
//   kv_scope_window [--channels N] [--screen N] [--ms DURATION]
//                   [--screenshot FILE.png] [--stats] [--every-tick]
//
// --screen selects what the graph lets the user edit (0 zero lines,
// 1 trigger, 2 cursors). With --screenshot or --stats the window closes
// after --ms milliseconds (default 1500): --screenshot grabs it, --stats
// prints the CPU fraction of one core, repaints and new blocks per second
// over that time (after one second of warming up). --every-tick paints on
// every tick instead of only after a change. Without either the window
// stays open.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphs/window/LiveScope.h"

using namespace kv;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kvlive::LiveScope::Options opt;
    int ms = 1500;
    bool stats = false;
    std::string shot;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--screen") && value) opt.screen = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--channels") && value) opt.channels = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--screenshot") && value) shot = argv[++i];
        else if (!std::strcmp(argv[i], "--ms") && value) ms = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stats")) stats = true;
        else if (!std::strcmp(argv[i], "--every-tick")) opt.repaintEveryTick = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    SetApplicationExceptionHandler([](const Exception& e) { std::fprintf(stderr, "error: %s\n", e.Message.c_str()); });

    kvlive::LiveScope live(opt);
    live.Show();
    live.Start();
    const auto finish = [&] {
        int rc = 0;
        if (stats) {
            const kvlive::Figures f = live.Since();
            std::printf("channels=%d seconds=%.1f cpu_fraction=%.3f repaints_per_s=%.1f blocks_per_s=%.1f "
                        "ticks_per_s=%.0f\n",
                        opt.channels, f.seconds, f.cpuFraction, f.repaintsPerSecond, f.blocksPerSecond,
                        f.ticksPerSecond);
        }
        if (!shot.empty()) {
            const bool ok = live.window.grab().save(QString::fromStdString(shot));
            std::printf("%s %s\n", ok ? "saved" : "could not save", shot.c_str());
            rc = ok ? 0 : 1;
        }
        app.exit(rc);
    };
    if (stats) {
        QTimer::singleShot(1000, [&] {
            live.Mark();
            QTimer::singleShot(ms, Qt::PreciseTimer, finish);
        });
    } else if (!shot.empty()) {
        QTimer::singleShot(ms, Qt::PreciseTimer, finish);
    }
    return app.exec();
}
