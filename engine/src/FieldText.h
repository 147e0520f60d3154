// How a field's value becomes the text of its run in the output: fitted to
// the field's width (in characters for UTF-8 templates, in bytes for 8-bit
// ones), numbers kept whole or shown as "#", hyperlinks with their markup
// whole, and text from data escaped for the template's kind after it has
// been fitted, so that a cut never falls into a reference or an escape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varlen::detail {

// Characters of UTF-8 text; a byte that belongs to no well-formed sequence
// counts as one.
size_t Utf8Length(std::string_view Text);
// Bytes taken by the first Count characters of Text (all of it when shorter).
size_t Utf8Prefix(std::string_view Text, size_t Count);
bool IsUtf8(std::string_view Text);

// What a template's bytes say about its text.
struct TemplateText {
  bool utf8 = false;  // markers written C2 BF, a byte-order mark, or charset=UTF-8
  int codePage = 0;   // RTF: \ansicpgN, 1252 when it names none; else 0
};
TemplateText DescribeTemplate(std::string_view Bytes, bool Rtf);

enum class OutputKind { Html, Rtf, Txt };

struct FieldFormat {
  int width = 0;
  int decimals = 0;
  bool alignRight = false;  // prNumbersAlignRight
  bool dontCut = false;     // prDontCutField
  bool trim = false;        // prTrimField
  bool utf8 = false;        // the template is UTF-8: widths count characters
  OutputKind kind = OutputKind::Html;
  int codePage = 1252;  // of an RTF template
  bool decimalComma = false;  // numbers are written 1.234,56
};

// A value the application set: written as it is, fitted to the field.
void FitRawValue(std::string& Value, const FieldFormat& Format);
// A value from data: a number takes the field's decimals, the text is
// fitted counting what a reader sees, then escaped for the output kind.
void FitTextValue(std::string& Value, const FieldFormat& Format);

// Out gets Value fitted as FitTextValue (Text) or FitRawValue would fit
// it; the common cases (a value that only needs padding) without a copy.
// Scratch is working space. The result tells what Out got.
enum class Appended {
  Fitted,        // the value fitted on Scratch
  AsIs,          // the value itself and spaces
  AsIsPlainAscii // the same, and the value is ASCII from ' ' on without '&', '<', '>', '"'
};
Appended AppendFitted(std::string& Out, std::string_view Value, bool Text, const FieldFormat& Format,
                  std::string& Scratch);
// AppendFitted's AsIsPlainAscii case written at To, where Format.width
// bytes are free: the value and its spaces, exactly Format.width bytes.
// False, nothing written, when AppendFitted would give anything else.
// KnownPlain: the value is known to hold only such bytes (FieldList's
// storeAt), and they are not looked at.
bool WritePlainAscii(char* To, std::string_view Value, bool Text, const FieldFormat& Format, bool KnownPlain = false);

// Whether the text (blanks cut) is a number in the report's convention.
bool IsNumberText(std::string_view Text, bool DecimalComma);
// What an appended value was fitted from, as the rules see it: whether it
// was cut (or, a number, rounded or shown as "#"), and whether it is text
// that is no number in a field with decimals.
struct FitProblems {
  bool cut = false;
  bool notNumber = false;
};
FitProblems ProblemsOf(std::string_view Value, bool Text, const FieldFormat& Format);

// The number spelled by Number (IsDecimalNumber) with Decimals digits after
// the point, rounded half away from zero on its decimal digits.
std::string WithDecimals(std::string_view Number, int Decimals);
// \ { } escaped; UTF-8 text in the code page, with \uN? for the characters
// it lacks. Bytes that are not UTF-8 are taken to be in the code page.
std::string EscapeRtf(std::string_view Text, int CodePage);

}  // namespace varlen::detail
