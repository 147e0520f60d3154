// Code pages for the RTF reader and writer: byte tables of the single-byte
// Windows code pages, built once per process through iconv, so that a
// document of many short runs does not open a converter for each run; and
// UTF-8 helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varlen::rtf_detail {

// Bytes of CodePage as UTF-8. Code page 0 (and 65001) keeps well-formed
// UTF-8 and reads every other byte as Windows-1252; a code page that iconv
// lacks reads the same way. Never throws.
std::string DecodeBytes(std::string_view Bytes, int CodePage);

// The single byte of CodePage for the character Code; none when the code
// page lacks it or is not a single-byte one. Code page 0 means 1252.
std::optional<uint8_t> EncodeChar(char32_t Code, int CodePage);

// Appends the UTF-8 form of Code (U+FFFD for surrogates and values beyond
// U+10FFFF).
void AppendUtf8(std::string& Out, char32_t Code);

// The code point at Text[Pos] and its length in bytes; a byte that does not
// start well-formed UTF-8 gives U+FFFD and length 1.
char32_t NextCodePoint(std::string_view Text, size_t Pos, size_t& Length);

}  // namespace varlen::rtf_detail
