// Decimal numbers as the report reads them: "." as the decimal separator
// whatever the locale, an optional sign and exponent, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varlen::detail {

// Whether the whole text is such a number (no blanks, no "inf" or "nan").
bool IsDecimalNumber(std::string_view Text);
// The number the whole text spells, correctly rounded; false when it is none.
bool ParseDecimal(std::string_view Text, double& Value);

// A number in the decimal-comma convention: "," before the fraction, "."
// between groups of three digits (1.234,56; 23,75; 1234): its "." form in
// Out, false when Text is no such number.
bool DotForm(std::string_view Text, std::string& Out);
// ParseDecimal of Text's DotForm.
bool ParseCommaNumber(std::string_view Text, double& Value);
// ParseDecimal, or with DecimalComma the number of its DotForm.
inline bool ParseNumber(std::string_view Text, bool DecimalComma, double& Value) {
  return DecimalComma ? ParseCommaNumber(Text, Value) : ParseDecimal(Text, Value);
}

// X with Decimals digits after the point: the bytes std::to_chars gives in
// fixed form (the exact value rounded half to even), by integer arithmetic.
// Out needs 40 bytes. False, nothing written, for what it leaves to
// to_chars: not finite, more than 17 decimals, 10^19 or more once scaled.
// Scaled, when given, gets |X| * 10^Decimals as rounded.
bool FormatFixed(double X, int Decimals, char* Out, size_t& Length, uint64_t* Scaled = nullptr);
// The same written backwards so that it ends at End (room for 40 bytes
// before it); the first byte, or null. ZeroUnsigned leaves the "-" off a
// negative X that rounds to zero, as NumToStr does.
char* FormatFixedBefore(double X, int Decimals, char* End, uint64_t& Scaled, bool ZeroUnsigned);
// What ParseDecimal reads from such a text: the scaled integer over the
// power of ten, as its plain form computes it; false when it would not take
// the plain form (more than 15 digits).
bool ScaledValue(uint64_t Scaled, int Decimals, bool Negative, double& Value);

}  // namespace varlen::detail
