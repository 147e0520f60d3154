// Small byte-string helpers of the engine: the number formatting offered to
// applications (NumToStr), a run of one character (Atkarpa), removing a
// character (DelChar), and the ASCII case and blank trimming that field names
// and expressions use. Text is bytes: nothing here depends on the locale.
#pragma once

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
