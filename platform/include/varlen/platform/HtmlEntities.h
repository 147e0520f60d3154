// HTML character references (&amp; &#233; &#xE9; and the named ones of
// Latin-1 and of common punctuation), read as browsers read them: for the
// HTML display and for printing HTML reports as plain text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varlen {

struct HtmlReference {
  char32_t Code = 0;  // the character
  size_t End = 0;     // the position after the reference
};

// The reference at Text[Pos] (which should be "&"). A number may go without
// its ";" and the numbers 128..159 mean the Windows-1252 characters of those
// bytes; a name needs its ";". nullopt when no reference known here starts
// there (an unknown name stays text).
std::optional<HtmlReference> ReadHtmlReference(std::string_view Text, size_t Pos);

// The UTF-8 bytes of Code; U+FFFD for a code that is no character.
void AppendUtf8(std::string& Out, char32_t Code);

// Text with its references decoded into UTF-8; unknown references stay as
// written.
std::string DecodeHtmlEntities(std::string_view Text);

// Text with & < > " as character references, so that it shows as written
// in an element's text or an attribute's value.
std::string EscapeHtml(std::string_view Text);

}  // namespace varlen
