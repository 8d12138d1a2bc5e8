#pragma once
// Finding and ending the sibling product's process, through the bound
// backend (this platform's looks at no process and ends none).
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Without a list: the id of the first process whose executable's base name
// is Name (any case), or 0. With a list: every such id is appended and the
// list's count returned.
int32_t FindProcessByName(const std::string& Name, std::vector<int32_t>* List = nullptr);
// True when the process was ended.
bool KillProcess(int32_t Pid);

} // namespace kv
