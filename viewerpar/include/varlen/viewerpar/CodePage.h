// Conversions between the UTF-8 texts of the program and the single-byte
// Windows code pages that reports, printers and old files use, through
// iconv. Western languages use code page 1252, Russian 1251, Lithuanian 1257.
#pragma once

#include <string>
#include <string_view>

#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

// 1252, 1251 or 1257; 1252 for a value outside the enumeration.
int CodePageOfLanguage(TRepLanguage Language);
// The font character set whose code page is CodePageOfLanguage(Language):
// ANSI_CHARSET, RUSSIAN_CHARSET or BALTIC_CHARSET.
TFontCharset CharsetOfLanguage(TRepLanguage Language);

// The Windows code page of a font character set; 0 for DEFAULT_CHARSET and
// any value without one (meaning: UTF-8 with Windows-1252 for the rest).
int CodePageOfCharset(TFontCharset CharSet);

// UTF-8 to the bytes of CodePage. A character the code page lacks, and a
// byte of Utf8 that is not UTF-8, each become one "?". Throws Exception for
// a code page that iconv does not provide.
std::string EncodeToCodePage(std::string_view Utf8, int CodePage);
// Bytes of CodePage to UTF-8. A byte or sequence the code page does not
// define becomes U+FFFD. Throws Exception for a code page iconv lacks.
std::string DecodeFromCodePage(std::string_view Bytes, int CodePage);

// A language text in the single-byte code page of its language.
std::string EncodeForLanguage(std::string_view Utf8, TRepLanguage Language);

// Bytes to show with a font of CharSet, as UTF-8. DEFAULT_CHARSET (and a
// character set without a code page) keeps valid UTF-8 sequences and reads
// every other byte as Windows-1252; RUSSIAN_CHARSET reads code page 1251,
// BALTIC_CHARSET 1257, ANSI_CHARSET 1252, and so on. Never throws: a code
// page iconv lacks falls back to the default rule.
std::string DecodeForDisplay(std::string_view Bytes, TFontCharset CharSet);

}  // namespace varlen
