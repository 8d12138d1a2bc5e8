#pragma once
// Text helpers of the bus commands and replies: upper-case hex fields,
// reply fields by 1-based position, decimal separators.
#include <cstdint>
#include <string>

namespace kv {

// Two upper-case hex digits ("0A", "FF").
std::string ByteToHex2(uint8_t value);
// Upper-case hex digits, padded on the left with "0" to width, never cut.
// A negative value is written as its 32-bit two's complement.
std::string IntToHexN(int64_t value, int width);
// 0-9 for "0"-"9", 10-15 for "a"-"f" / "A"-"F", 0 for anything else.
int HexDigit(char c);
// The value of count hex digits from the 1-based position: the first digit
// only when the text reaches that position, each further one only when its
// position is before the text's last character (so a final CR never counts).
// At most 7 digits are read.
int32_t HexField(const std::string& text, int position, int count);
// The same for decimal digits; a character that is no digit counts 0.
int32_t DecField(const std::string& text, int position, int count);
// The character at a 1-based position, or 0 past the end.
char CharAt(const std::string& text, int position);
// count characters from a 1-based position (fewer at the end; none outside).
std::string Copy(const std::string& text, int position, int count);
// Every "." replaced by the locale's decimal separator.
std::string SetDecimalSeparatorText(const std::string& text);
// The text without the given characters.
std::string RemoveChars(const std::string& text, const char* chars);
// The decimal text of a small unsigned value without padding.
std::string Dec(int value);

} // namespace kv
