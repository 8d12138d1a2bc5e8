#pragma once
// What the module service forms (scan, terminal, fill rack) take from the
// main window: the bus master, the current driver and data set, the bus
// switches read at start-up, the setup screen's redraw and the place of its
// placeholder panel. The main window fills one and hands it to each form.
#include <QRect>

#include <functional>

#include "modules/bus/RS485Thread.h"

namespace kv {

class TCommonDaq;
class TGData;
class TVoskModules;

struct TModuleFormHost {
    TVoskModules* Bus = nullptr;
    // The current acquisition driver and data set; either may be none.
    TDriverSource Driver;
    std::function<TGData*()> DataSet;
    // [RS485] UseVyrp, UseRmx, UseAlgodue and [General] EnableAlgoDue.
    TModuleBusSettings Settings;
    // SetupFrame.SetDisplay: rebuilds the module rack and channel list.
    std::function<void()> SetDisplay;
    // DummySetupPanel in screen coordinates (the fill-rack form covers it).
    std::function<QRect()> SetupPanelRect;
};

// A short pause that keeps the window alive: pending events are processed
// every millisecond for ms milliseconds (no busy spin).
void BreatheWithEvents(TVoskModules& bus, int ms);

} // namespace kv
