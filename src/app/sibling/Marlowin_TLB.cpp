/*
 * One shared pointer holds the backend in use, set to the platform's on first access and replaced
 * by BindMarlowinSystem. CoApp::Create asks whichever backend is bound at that moment for the
 * application object, and turns a null result into an exception.
 */
#include "app/sibling/Marlowin_TLB.h"

#include "platform/Exception.h"

namespace kv {

namespace {

class TPlatformMarlowinSystem : public TMarlowinSystem {
public:
    std::string Unavailable() override { return kMarlowinUnavailable; }
    std::shared_ptr<TMarlowinApp> CreateApp() override { throw Exception(kMarlowinUnavailable); }
    // Other programs' processes are none of this program's business here.
    std::vector<int32_t> ProcessesNamed(const std::string&) override { return {}; }
    bool KillProcess(int32_t) override { return false; }
    void RegisterLocalServer(const std::string&) override {}
    void SetCardUsageCheck(bool) override {}
};

std::shared_ptr<TMarlowinSystem>& bound()
{
    static std::shared_ptr<TMarlowinSystem> s = PlatformMarlowinSystem();
    return s;
}

} // namespace

std::shared_ptr<TMarlowinSystem> PlatformMarlowinSystem()
{
    return std::make_shared<TPlatformMarlowinSystem>();
}

void BindMarlowinSystem(std::shared_ptr<TMarlowinSystem> system)
{
    bound() = system ? std::move(system) : PlatformMarlowinSystem();
}

// The reference does not keep the backend alive: binding another one can destroy it, so fetch it
// again for each use.
TMarlowinSystem& MarlowinSystem() { return *bound(); }

std::shared_ptr<TMarlowinApp> CoApp::Create()
{
    std::shared_ptr<TMarlowinApp> app = MarlowinSystem().CreateApp();
    if (!app) throw Exception("Marlowin.Application could not be created");
    return app;
}

} // namespace kv
