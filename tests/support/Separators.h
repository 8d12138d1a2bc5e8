#pragma once
// The program's decimal separator set for a test and restored after it.
#include "platform/SysUtils.h"

namespace kvtest {

class SeparatorGuard {
public:
    explicit SeparatorGuard(char c) : old_(kv::DecimalSeparator()) { kv::SetDecimalSeparator(c); }
    ~SeparatorGuard() { kv::SetDecimalSeparator(old_); }
    SeparatorGuard(const SeparatorGuard&) = delete;
    SeparatorGuard& operator=(const SeparatorGuard&) = delete;

private:
    char old_;
};

} // namespace kvtest
