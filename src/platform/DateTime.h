#pragma once
// TDateTime: days since 1899-12-30 with the time of day as fraction.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

using TDateTime = double;

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
// Milliseconds rounded as Delphi does (to the nearest ms of the fraction).
void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime t);          // 1 = Sunday .. 7 = Saturday
TDateTime Now();                     // local time
TDateTime Date();                    // local date, time 0
// Seconds east... minutes that UTC lies behind local time at that local
// date-time (Windows' Bias: UTC = local + bias), daylight saving included.
int TimeZoneBiasMinutes(TDateTime localTime);
// "dd.mm.yyyy"-style texts are the callers' business; these give ISO-like
// Delphi default texts with the program's separators.
std::string DateToStr(TDateTime t);   // dd.mm.yyyy
std::string TimeToStr(TDateTime t);   // hh:nn:ss
// DateToStr, then a blank and TimeToStr unless the time of day is midnight.
std::string DateTimeToStr(TDateTime t);
// Reads what DateTimeToStr writes: "d.m.yyyy", optionally followed by
// "h:n[:s[.zzz]]", or a time alone. False when the text is no date-time.
bool TryStrToDateTime(std::string_view s, TDateTime& t);
// Delphi FormatDateTime for the tokens d dd m mm yy yyyy h hh n nn s ss z zzz
// and literal text in "..." or '...'.
std::string FormatDateTime(const std::string& format, TDateTime t);

} // namespace kv
