// Small byte-string helpers of the engine: the number formatting offered to
// applications (NumToStr), a run of one character (Atkarpa), removing a
// character (DelChar), and the ASCII case and blank trimming that field names
// and expressions use. Text is bytes: nothing here depends on the locale.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varlen {

// X in fixed-point notation with Decimals digits after the point ("." always,
// whatever the locale), right-aligned with spaces in at least Width
// characters; a longer text is never cut. A negative Width counts as 0, a
// negative Decimals as 0. A result that rounds to zero carries no minus sign
// ("0.00", not "-0.00"). NaN and infinities come out as "nan", "inf", "-inf".
std::string NumToStr(double X, int Width, int Decimals);

// Count copies of Ch; empty for a Count of 0 or below.
std::string Atkarpa(char Ch, int Count);

// Removes every occurrence of Ch from S; S is unchanged when Ch does not occur.
void DelChar(std::string& S, char Ch);

// A == B for the short texts group keys mostly are, compared in words (the
// first and the last ones, overlapping) rather than through a library call.
inline bool sameShortText(std::string_view A, std::string_view B) {
  const size_t n = A.size();
  if (n != B.size()) return false;
  if (n > 16) return A == B;
  const char* p = A.data();
  const char* q = B.data();
  const auto sameEnds = [&](auto word) {
    decltype(word) x, y, u, v;
    std::memcpy(&x, p, sizeof x);
    std::memcpy(&y, q, sizeof y);
    std::memcpy(&u, p + n - sizeof u, sizeof u);
    std::memcpy(&v, q + n - sizeof v, sizeof v);
    return ((x ^ y) | (u ^ v)) == 0;
  };
  if (n >= 8) return sameEnds(uint64_t{});
  if (n >= 4) return sameEnds(uint32_t{});
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// True for the bytes that surround a text as blanks: the space and the control
// characters 0..31.
constexpr bool isBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// S without leading and trailing blanks (isBlankByte).
std::string_view trimBlanks(std::string_view S);

// S with a..z turned into A..Z (or A..Z into a..z); every other byte stays.
std::string upperCaseAscii(std::string_view S);
std::string lowerCaseAscii(std::string_view S);

// The lines of a template's bytes as the format loader reads them: ended by
// CR LF, LF or CR, the ends not kept.
std::vector<std::string> SplitTemplateLines(const std::string& Bytes);

}  // namespace varlen
