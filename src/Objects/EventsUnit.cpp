#include "Objects/EventsUnit.h"

#include "platform/Exception.h"

namespace kv {

TEvent* TExportEventList::GetEvent(int32_t i) const
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return (*this)[i];
}

} // namespace kv
