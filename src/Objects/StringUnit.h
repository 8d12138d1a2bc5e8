#pragma once
// The program's built-in table of user-visible texts, looked up by key or by
// position. Every entry has a fixed position: lists are taken by position.
#include <string>
#include <vector>

namespace kv {

class TMsgStrings {
public:
    TMsgStrings();

    // The text of the first entry whose key equals key (exact case); empty
    // when there is none. A key that is only the start of a stored key does
    // not match.
    std::string GetMsg(const std::string& key) const;
    // The text of the entry at index; raises EListError
    // "List index out of bounds (%d)" outside the table.
    std::string GetMsgByIndex(int index) const;

    int Count() const { return static_cast<int>(strings_.size()); }
    // The entries as "key=text", in their fixed order.
    const std::vector<std::string>& Strings() const { return strings_; }

private:
    std::vector<std::string> strings_;
};

// The one table of the program, created on first use.
TMsgStrings& MsgStrings();

} // namespace kv
