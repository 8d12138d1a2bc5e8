/*
 * Turns the sibling's numbered events into calls of two callbacks; an unset callback or an unknown
 * id is ignored, and an error without arguments passes an empty text.
 */
#include "app/sibling/VoskEvents.h"

namespace kv {

TEventSink::TEventSink(std::function<void()> onChange, std::function<void(const std::string&)> onError)
    : onChange_(std::move(onChange)), onError_(std::move(onError))
{
}

int32_t TEventSink::Invoke(int32_t dispId, const std::vector<std::string>& args)
{
    switch (dispId) {
    case kStateChanged:
        if (onChange_) onChange_();
        break;
    case kError:
        if (onError_) onError_(args.empty() ? std::string() : args.front());
        break;
    default: break;
    }
    return 0;
}

} // namespace kv
