// The attribute text of an HTML tag as the editor's tools edit it: the text
// between the tag name and the closing ">", items separated by spaces, each
// a bare flag (ismap), name=value or name="value". Also the small text rules
// of the tag tools: closing tags, open font styles, placeholder formats.
//
// Values are written so that the tag stays one tag in the template: a value
// that is not a plain word is quoted, and the characters the HTML or the
// format loader would read ('"', '<', '>', '&', '?', '^', '@', the marker
// character) are written as character references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlen::editor {

// --- Keywords ---------------------------------------------------------------

extern const std::vector<std::string> hALIGNparam;
extern const std::vector<std::string> vALIGNparam;
extern const std::vector<std::string> iALIGNparam;
extern const std::vector<std::string> bodyATTR;

// The 16 named colours with their platform values ($00BBGGRR: blue in the
// high byte). The one table the editor takes colours from.
struct TNamedColor {
  const char* Name;
  uint32_t Value;
};
extern const TNamedColor Colors[16];

struct TRgb {
  int Red = 0, Green = 0, Blue = 0;
  bool operator==(const TRgb&) const = default;
};
// A platform value's red, green and blue.
TRgb RgbOfPlatform(uint32_t Value);
uint32_t PlatformOfRgb(TRgb Rgb);

// "RED", "navy", "#563412" or "$123456" as a platform colour: a name of
// Colors (on the first 10 characters) gives its value; otherwise the hex
// digits, read as RRGGBB (HTML order) with "#" or none, or as the platform's
// order after "$". Spaces and double quotes are dropped first. nullopt when
// the text is no colour.
std::optional<uint32_t> ParseColor(std::string_view Text);
// The value the colour dialogs write: the name of Colors when one has this
// colour, else "#RRGGBB".
std::string ColorValueText(TRgb Rgb);

// --- Attribute text -----------------------------------------------------------

// Trimmed; outside quoted values no double spaces and no spaces around "="
// or before "%".
std::string NormalizeAttributes(std::string_view Text);

struct TAttributeValue {
  bool Found = false;     // the name occurs as an item
  bool HasValue = false;  // ... with "="
  std::string Value;      // as written, without its quotes
  size_t Start = 0;       // 1-based position of the value in Text; 0 when absent or without "="
  size_t Length = 0;
};
// The item named Name (any case; at the start or after a space, outside
// quoted values, followed by "=", a space or the end).
TAttributeValue ReadAttribute(std::string_view Name, std::string_view Text);
// Normalises Text, deletes item Name with its value, normalises again.
// Returns the 0-based offset where it stood in the result, npos when it
// was absent (or Name is empty: the text is only normalised).
size_t RemoveAttribute(std::string_view Name, std::string& Text);
// Puts Item back where an item was removed (At from RemoveAttribute), or
// appends it when At is npos or at the end; normalises.
void PutAttribute(std::string& Text, size_t At, std::string_view Item);

// name="value" with the value escaped (see above).
std::string QuotedItem(std::string_view Name, std::string_view Value);
// Value as the text between quotes: character references for '"', '<',
// '>', '&', '?', '^', '@' and U+00BF.
std::string EscapeAttributeValue(std::string_view Value);
// Value as a dialog shows it: references decoded.
std::string UnescapeAttributeValue(std::string_view Value);
// The attribute text made safe to write: names keep letters, digits, "-",
// "_" and ":"; a value that is not a plain word (letters, digits, "#", "%",
// ".", "+", "-") is quoted and escaped. Normalised.
std::string SafeAttributes(std::string_view Text);

// --- Tag tools ----------------------------------------------------------------

// The closing tags of Tag: the part before the first space (+ ">") when it
// has one, with "/" after every "<": "<B><I>" gives "</B></I>".
std::string ClosingTags(std::string_view Tag);
// Whether the style tag of letter Ch is open at the end of Text: spaces
// dropped and case ignored, the last "<Ch>" stands after the last "</Ch>".
bool FontStyleON(char Ch, std::string_view Text);

// The engine loads placeholders of at most this many characters.
inline constexpr int MaxPlaceholderWidth = 255;
struct TPlaceholderFormat {
  bool IsNumber = false;     // the answer reads as a number
  std::string Placeholder;   // empty when the format is refused
};
// The insert-field answer ("7.2": width 7, 2 decimals) as a placeholder;
// only the first decimal digit counts.
TPlaceholderFormat PlaceholderOfFormat(std::string_view Answer);

// A whole integer (optional sign, digits, nothing else), as the dialogs
// accept numbers.
std::optional<long> ReadInteger(std::string_view Text);

}  // namespace varlen::editor
