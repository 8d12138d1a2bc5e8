#include "modules/bus/BusText.h"

#include <cstring>

#include "platform/SysUtils.h"

namespace kv {

std::string ByteToHex2(uint8_t value) { return IntToHexN(value, 2); }

std::string IntToHexN(int64_t value, int width)
{
    static const char digits[] = "0123456789ABCDEF";
    uint64_t v = value < 0 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    if (width > 16)
        width = 16;
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

namespace {

template <class DigitFn>
int32_t Field(const std::string& text, int position, int count, int base, DigitFn digit)
{
    if (position < 1 || count < 1)
        return 0;
    if (count > 7)
        count = 7;
    const int len = static_cast<int>(text.size());
    int32_t value = 0;
    for (int k = 0; k < count; ++k) {
        const int p = position + k;
        const bool reach = k == 0 ? p <= len : p < len;
        if (!reach)
            break;
        value = value * base + digit(text[static_cast<size_t>(p - 1)]);
    }
    return value;
}

} // namespace

int32_t HexField(const std::string& text, int position, int count)
{
    return Field(text, position, count, 16, HexDigit);
}

int32_t DecField(const std::string& text, int position, int count)
{
    return Field(text, position, count, 10, [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; });
}

char CharAt(const std::string& text, int position)
{
    if (position < 1 || position > static_cast<int>(text.size()))
        return 0;
    return text[static_cast<size_t>(position - 1)];
}

std::string Copy(const std::string& text, int position, int count)
{
    if (position < 1 || count <= 0 || position > static_cast<int>(text.size()))
        return {};
    return text.substr(static_cast<size_t>(position - 1), static_cast<size_t>(count));
}

std::string SetDecimalSeparatorText(const std::string& text)
{
    std::string s = text;
    const char sep = DecimalSeparator();
    if (sep != '.')
        for (char& c : s)
            if (c == '.')
                c = sep;
    return s;
}

std::string RemoveChars(const std::string& text, const char* chars)
{
    std::string s;
    for (char c : text)
        if (!std::strchr(chars, c) || c == 0)
            s += c;
    return s;
}

std::string Dec(int value) { return std::to_string(value); }

} // namespace kv
