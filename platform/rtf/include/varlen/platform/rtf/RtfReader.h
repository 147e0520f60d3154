// Reading RTF into a plain document.
//
// What is read: groups, control words with parameters, the \'hh and \uN
// escapes (with \uc fallbacks skipped), the font table with character sets,
// the colour table, character formatting (bold, italic, underline, strike,
// size, font, colour, background, protection, super- and subscript, hidden
// text dropped; double-byte runs sized by the \afs given for them, as word
// processors write East Asian text), paragraphs with alignment, indents and spacing, \par,
// \line, \tab, \page and \pagebb, the special characters (\emdash, \~, ...),
// \info, and the page setup. Ignorable destinations (\*) and the
// destinations that hold no running text (pictures, objects, headers,
// footers, footnotes, field instructions, style sheets, ...) are skipped;
// field results are kept. Tables: each row's definition (\trowd, \trleft,
// \trgaph, \trq*, \trrh, paddings, and per cell \cellx, borders, merges,
// vertical alignment and shading) becomes an RtfRow that the paragraphs of
// its cells refer to; a nested table is read as text of its outer cell.
//
// Text bytes, escaped or not, are decoded with the code page of the current
// font's character set (1250, 1251, 1252, 1257, ... through iconv); for a
// font without one, with the document's \ansicpg; without that either, as
// UTF-8 where the bytes are UTF-8 and as Windows-1252 otherwise.
//
// Any input is accepted and none makes the reader fail: unknown control
// words are ignored, bad escapes dropped, unbalanced groups and truncated
// files read as far as they go, text outside any group or after the
// closing brace read as text, and input that is not RTF at all reads as
// its text. Group nesting deeper than RtfMaxGroupDepth keeps the formatting
// of the deepest group allowed. Time and memory grow linearly with the
// input.
#pragma once

#include <string_view>

#include "varlen/platform/rtf/RtfDocument.h"

namespace varlen {

inline constexpr int RtfMaxGroupDepth = 512;

RtfDocument ReadRtf(std::string_view Rtf);

// True when Bytes start like an RTF file ("{\rtf", after blanks).
bool LooksLikeRtf(std::string_view Bytes);

}  // namespace varlen
