#include "platform/Exception.h"

#include <cstring>

namespace kv {

namespace {

// The unit's place in the source tree ("Objects/MultiStream.cpp"), never the
// build machine's path that __FILE__ carries.
const char* SourceUnit(const char* file)
{
    const char* unit = file;
    for (const char* p = std::strstr(file, "src/"); p; p = std::strstr(p + 1, "src/"))
        if (p == file || p[-1] == '/')
            unit = p + 4;
    if (unit == file)
        if (const char* slash = std::strrchr(file, '/'))
            unit = slash + 1;
    return unit;
}

} // namespace

void AssertFailed(const char* expr, const char* file, int line)
{
    throw EAssertionFailed(std::string("Assertion failed: ") + expr + " (" + SourceUnit(file) + ", line " +
                           std::to_string(line) + ")");
}

} // namespace kv
