#include "app/session/MainSession.h"

#include "Objects/Streams.h"

namespace kv {

TMainSession::TMainSession() = default;
TMainSession::~TMainSession() = default;

int32_t TMainSession::ModePage() const
{
    if (MainMode == TMainMode::Measure) return MeasurePage;
    if (MainMode == TMainMode::Analyse) return AnalysePage;
    return 0;
}

bool TMainSession::PageButtonDown(int32_t buttonTag) const
{
    const int32_t page = ModePage();
    const int32_t own = buttonTag == 1 && MainMode == TMainMode::Analyse ? 12 : buttonTag;
    return page != 0 && page == own;
}

} // namespace kv
