#include "platform/Exception.h"

namespace kv {

void AssertFailed(const char* expr, const char* file, int line)
{
    throw EAssertionFailed(std::string("Assertion failed: ") + expr + " (" + file + ", line " +
                           std::to_string(line) + ")");
}

} // namespace kv
