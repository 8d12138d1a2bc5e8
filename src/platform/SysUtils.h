#pragma once
// Delphi-compatible number texts and conversions. The decimal separator is
// the program's locale setting (DecimalSeparator), taken from the C/Qt
// locale at start and settable in tests; it is never printf's locale.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kv {

char DecimalSeparator();
void SetDecimalSeparator(char c);
char ThousandSeparator();
void SetThousandSeparator(char c);
// Reads the separators from the system locale (QLocale::system()).
void InitLocaleFormats();

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// FloatToStrF as Delphi: ffGeneral = shortest of fixed and scientific with
// Precision significant digits (scientific when the exponent >= Precision or
// < -4... exactly as Delphi's rule), exponent with at least Digits digits;
// ffExponent "d.ddddE+xxxx"; ffFixed/ffNumber with Digits decimals.
// NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
// The same text appended to out (no text of its own to build).
void AppendFloatToStrF(std::string& out, long double value, TFloatFormat format, int precision, int digits);
// AppendFloatToStrF(out, value, ffGeneral, precision, digits) of a double,
// without its conversion to long double (the exporters' rows).
void AppendGeneralText(std::string& out, double value, int precision, int digits);
std::string FloatToStr(long double value);        // ffGeneral, precision 15, digits 0
std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);  // upper-case, at least digits

// Delphi Format: %d %u %x %e %f %g %n %m %s %% with [index:][-][width][.prec].
// %g follows Delphi (FloatToStrF ffGeneral), not printf.
using FormatArg = std::variant<int64_t, long double, std::string>;
struct FmtArg {
    FormatArg v;
    FmtArg(int x) : v(int64_t(x)) {}
    FmtArg(unsigned x) : v(int64_t(x)) {}
    FmtArg(long x) : v(int64_t(x)) {}
    FmtArg(long long x) : v(int64_t(x)) {}
    FmtArg(unsigned long x) : v(int64_t(x)) {}
    FmtArg(unsigned long long x) : v(int64_t(x)) {}
    FmtArg(short x) : v(int64_t(x)) {}
    FmtArg(unsigned short x) : v(int64_t(x)) {}
    FmtArg(signed char x) : v(int64_t(x)) {}
    FmtArg(unsigned char x) : v(int64_t(x)) {}
    FmtArg(float x) : v((long double)x) {}
    FmtArg(double x) : v((long double)x) {}
    FmtArg(long double x) : v(x) {}
    FmtArg(const char* s) : v(std::string(s)) {}
    FmtArg(std::string s) : v(std::move(s)) {}
    FmtArg(std::string_view s) : v(std::string(s)) {}
};
// Raises EConvertError "Format '%s' invalid or incompatible with argument".
std::string Format(std::string_view format, std::initializer_list<FmtArg> args);

// Text to number. StrToFloat accepts only DecimalSeparator as decimal point
// (callers pass user input through ChangeComma first), leading/trailing
// blanks, an optional exponent. Raises EConvertError
// "'%s' is not a valid floating point value".
long double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, long double& value);
// Decimal, or hexadecimal with a leading '$' or "0x". Raises EConvertError
// "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

// Round: to nearest, halves to even. Trunc: toward zero. Both raise
// EInvalidOp "Invalid floating point operation" for NaN/inf or a value outside int64.
int64_t Round(long double x);
int64_t Trunc(long double x);
// The same into 32 bits: raise EInvalidOp outside int32.
int32_t Round32(long double x);
int32_t Trunc32(long double x);

std::string Trim(std::string_view s);
// An empty name is none of them; a failed look is "no".
bool FileExists(const std::string& Name);        // a regular file (or a link to one)
bool DirectoryExists(const std::string& Name);   // a folder (or a link to one)
bool PathExists(const std::string& Name);        // an entry of any kind
// At most max characters of s; a longer text cut there, with its length
// said ("... (N characters)"), for messages that quote outside values.
std::string CutText(const std::string& s, size_t max);
std::string UpperCase(std::string_view s);   // ASCII only, as Delphi UpperCase
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive

} // namespace kv
