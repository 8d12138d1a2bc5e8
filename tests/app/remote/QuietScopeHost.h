#pragma once
// A window for the remote-control commands that does nothing and is never
// recording: tests and benchmarks override what they watch.
#include <string>

#include "app/remote/ScopeServerProto.h"

namespace kvtest {

class QuietScopeHost : public kv::remote::TScopeServerHost {
public:
    std::string Folder;
    void SetremonteMode(bool) override {}
    void SetRemoteRecordFlag(bool) override {}
    void SetFullScreenMode(bool) override {}
    void SetupCommand(kv::remote::TRemoteSetupCommand) override {}
    void SetMaxRecordLength(bool) override {}
    std::string GetSetupName() override { return {}; }
    void EnterMeasureMode() override {}
    void EnterEmptyMode() override {}
    void SetScreenButton(int32_t) override {}
    std::string GetDataFolder() override { return Folder; }
    bool IsRecording() override { return false; }
    kv::remote::TDriverState GetDriverState() override { return kv::remote::dsDone; }
    std::string StartRemoteRecording() override { return {}; }
    void AbortRecording() override {}
};

} // namespace kvtest
