#include "ExportObjects/FlexProAutomation.h"

#include "platform/Exception.h"

namespace kv {

namespace {

TFlexProFactory& factory()
{
    static TFlexProFactory f = PlatformFlexProFactory();
    return f;
}

} // namespace

TFlexProFactory PlatformFlexProFactory()
{
    TFlexProFactory f;
    f.CreateAccessHelper = []() -> std::shared_ptr<TFlexProAccessHelper> {
        throw Exception("FlexPro.ProjectDatabaseAccessHelper is not available on this platform");
    };
    f.CreateApplication = []() -> std::shared_ptr<TFlexProApplication> {
        throw Exception("Flexpro.Application is not available on this platform");
    };
    f.Present = false;
    return f;
}

void BindFlexProFactory(const TFlexProFactory& f)
{
    factory() = f.CreateAccessHelper && f.CreateApplication ? f : PlatformFlexProFactory();
}

const TFlexProFactory& FlexProFactory() { return factory(); }

bool FlexProAvailable() { return factory().Present; }

} // namespace kv
