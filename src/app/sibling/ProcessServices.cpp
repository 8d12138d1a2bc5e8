/*
 * Forwards process lookup and ending to the bound backend; ids found join those already in the
 * list, so one present plus two found returns 3.
 */
#include "app/sibling/ProcessServices.h"

#include "app/sibling/Marlowin_TLB.h"

namespace kv {

int32_t FindProcessByName(const std::string& name, std::vector<int32_t>* list)
{
    const std::vector<int32_t> ids = MarlowinSystem().ProcessesNamed(name);
    if (!list) return ids.empty() ? 0 : ids.front();
    list->insert(list->end(), ids.begin(), ids.end());
    return int32_t(list->size());
}

bool KillProcess(int32_t pid)
{
    return MarlowinSystem().KillProcess(pid);
}

} // namespace kv
