#pragma once
// The main window's side of the live-data link over the simulated card's
// rig, and a list view of the server list dialog that keeps what it is told.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqRig.h"

namespace kvtest {

class LiveHost : public kv::TLiveDataHost {
public:
    explicit LiveHost(SimRig* r) : rig(r) {}
    std::string VersionText() override { return "6.5.2 b02"; }
    bool TickRunning() override { return true; }
    kv::TCommonDaq* Driver() override { return rig ? &rig->daq : nullptr; }
    kv::TGData* DataSet() override { return rig ? &rig->data : nullptr; }
    void FullControl(bool start) override { calls.push_back(start); }
    SimRig* rig;
    std::vector<bool> calls;
};

// Written on the main thread only, as the probe does.
class ListView : public kv::TServerListView {
public:
    std::vector<std::string> captions;
    std::map<std::pair<int, int>, std::string> cells;
    int32_t Count() override { return int32_t(captions.size()); }
    std::string Caption(int32_t i) override { return captions[size_t(i)]; }
    void SetColumn(int32_t i, int32_t col, const std::string& t) override { cells[{i, col}] = t; }
};

} // namespace kvtest
