#pragma once
// Runs a test body under a chosen decimal separator and restores the
// program's separator afterwards.
#include <string>

#include "platform/SysUtils.h"

namespace kv::test {

class DecimalSeparatorScope {
public:
    explicit DecimalSeparatorScope(char sep) : saved_(DecimalSeparator()) { SetDecimalSeparator(sep); }
    ~DecimalSeparatorScope() { SetDecimalSeparator(saved_); }
    DecimalSeparatorScope(const DecimalSeparatorScope&) = delete;
    DecimalSeparatorScope& operator=(const DecimalSeparatorScope&) = delete;

private:
    char saved_;
};

// The text with every '.' written as sep.
inline std::string WithSeparator(std::string s, char sep)
{
    for (char& c : s)
        if (c == '.')
            c = sep;
    return s;
}

} // namespace kv::test
