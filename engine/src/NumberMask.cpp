// Number masks: POSITIVE[;NEGATIVE[;ZERO]], each section literal text
// around one number pattern of "#" and "0" with a grouping and a decimal
// separator. Of "." and "," the one that comes last is the decimal
// separator when both are written; a lone "." is one, and so is a lone ","
// unless exactly three digits follow it ("#,##0" groups). A blank or "'"
// between digits groups. Text in double quotes is literal.
#include "NumberMask.h"

#include <algorithm>

#include "Numbers.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/platform/HtmlEntities.h"

namespace varlen::detail {
namespace {

// Turns a mask text into up to three parsed sections and writes decimal numbers by them.
// ParseNumberMask splits the text at semicolons and runs ParseSection on the parts in order, all
// of them sharing one pair of separators. ApplyNumberMask rounds the value, picks a section by the
// sign and by whether anything but zeros is left, and has Spell build the text.
// AppendFormattedNumber is a separate last step that fits a text to the field's width and then
// escapes it.
bool IsDigitMark(char c) { return c == '#' || c == '0'; }

// Fills s from one section and expects it freshly constructed, since the counts are only
// incremented. On failure error is set and s may be half filled.
bool ParseSection(std::string_view t, NumberMask::Section& s, char& groupChar, char& decimalChar, bool& haveSeparators,
                  std::string& error) {
  // The number pattern: from the first digit mark to the last, outside quotes.
  size_t begin = std::string_view::npos, end = 0;
  bool quoted = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '"') quoted = !quoted;
    else if (!quoted && IsDigitMark(t[i])) {
      if (begin == std::string_view::npos) begin = i;
      end = i + 1;
    }
  }
  if (quoted) {
    error = "a quote is not closed";
    return false;
  }
  auto literal = [](std::string_view v) {
    std::string out;
    for (char c : v)
      if (c != '"') out += c;
    return out;
  };
  if (begin == std::string_view::npos) {  // text only, e.g. an empty zero section
    s.prefix = literal(t);
    // The -1 marks a section without a number; ParseNumberMask refuses it for the first two
    // sections, and ApplyNumberMask then writes the prefix alone.
    s.minWhole = -1;
    return true;
  }
  s.prefix = literal(t.substr(0, begin));
  s.suffix = literal(t.substr(end));
  const std::string_view p = t.substr(begin, end - begin);
  // Which separator is the decimal one.
  const size_t lastDot = p.rfind('.'), lastComma = p.rfind(',');
  char dec = 0;
  if (lastDot != std::string_view::npos && lastComma != std::string_view::npos) {
    dec = lastDot > lastComma ? '.' : ',';
  } else if (lastDot != std::string_view::npos) {
    // A decimal point can occur only once, so in "#.###.##0" both dots group.
    dec = p.find('.') == lastDot ? '.' : 0;
  } else if (lastComma != std::string_view::npos) {
    size_t digits = 0;
    for (size_t i = lastComma + 1; i < p.size() && IsDigitMark(p[i]); ++i) ++digits;
    // "0,00" has two digits after its comma, which makes it decimal; "#,##0" has exactly three up
    // to the end, so its comma groups.
    dec = p.find(',') == lastComma && !(digits == 3 && lastComma + 4 == p.size()) ? ',' : 0;
  }
  const size_t decAt = dec ? p.rfind(dec) : std::string_view::npos;
  char group = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (i == decAt) continue;
    if (IsDigitMark(c)) {
      // After the decimal separator "#" and "0" count alike, so "0.##" gives two fixed decimals.
      // Before it only "0" counts, as the least number of whole digits.
      if (decAt != std::string_view::npos && i > decAt) ++s.decimals;
      else if (c == '0') ++s.minWhole;
      continue;
    }
    if (decAt != std::string_view::npos && i > decAt) {
      error = std::string("\"") + c + "\" among the decimals";
      return false;
    }
    // Quotes end up here too: literal text is allowed around the pattern but not between its digit
    // marks.
    if (c != ',' && c != '.' && c != ' ' && c != '\'') {
      error = std::string("\"") + c + "\" inside the number";
      return false;
    }
    if (group && group != c) {
      error = "two grouping separators";
      return false;
    }
    group = c;
  }
  s.group = group != 0;
  // A section that lacks a separator agrees with any other; only those it does use are compared
  // with the pair kept so far.
  if (haveSeparators && ((group && group != groupChar) || (dec && dec != decimalChar))) {
    error = "the sections use different separators";
    return false;
  }
  if (group) groupChar = group;
  if (dec) decimalChar = dec;
  // "#.###.##0" groups with "." and names no decimal separator, so the default "." gives way to
  // ",". A later section with "0,00" then still matches.
  if (group == decimalChar && dec == 0) decimalChar = group == '.' ? ',' : '.';
  haveSeparators = haveSeparators || group || dec;
  return true;
}

// The digits must come without a sign and already rounded to s.decimals, because the fraction is
// copied as it stands.
std::string Spell(const NumberMask::Section& s, std::string_view digits, char groupChar, char decimalChar) {
  // digits: the rounded absolute value as WithDecimals spells it.
  const size_t point = digits.find('.');
  std::string whole(digits.substr(0, point));
  const std::string fraction = point == std::string_view::npos ? std::string() : std::string(digits.substr(point + 1));
  // With no "0" before the separator the lone zero goes: 0.5 under "#.00" becomes ".50".
  if (whole == "0" && s.minWhole == 0) whole.clear();
  while (static_cast<int>(whole.size()) < s.minWhole) whole.insert(0, 1, '0');
  // Runs after the padding so that filled-in zeros are grouped too: 12 under "0,000" is first
  // "0012", then "0,012". Going from right to left keeps the positions still to come valid.
  if (s.group)
    for (size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, 1, groupChar);
  std::string out = s.prefix + whole;
  if (s.decimals > 0) out += decimalChar + fraction;
  return out + s.suffix;
}

}  // namespace

std::optional<NumberMask> ParseNumberMask(std::string_view Text, std::string& Error) {
  NumberMask m;
  std::string_view parts[3];
  int n = 0;
  bool quoted = false;
  size_t from = 0;
  // The extra step at i == Text.size() closes the last section, even inside an open quote, which
  // ParseSection then reports. An empty Text yields one empty section and fails for having no
  // digits.
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] == '"') quoted = !quoted;
    if (i == Text.size() || (!quoted && Text[i] == ';')) {
      if (n == 3) {
        Error = "more than three sections";
        return std::nullopt;
      }
      parts[n++] = Text.substr(from, i - from);
      from = i + 1;
    }
  }
  bool have = false;
  NumberMask::Section* sections[3] = {&m.positive, &m.negative, &m.zero};
  for (int i = 0; i < n; ++i)
    if (!ParseSection(parts[i], *sections[i], m.groupChar, m.decimalChar, have, Error)) return std::nullopt;
  if (m.positive.minWhole < 0) {
    Error = "no digits (# or 0) in \"" + std::string(parts[0]) + "\"";
    return std::nullopt;
  }
  m.hasNegative = n >= 2;
  m.hasZero = n >= 3;
  if (m.hasNegative && m.negative.minWhole < 0) {
    Error = "no digits in the negative section";
    return std::nullopt;
  }
  return m;
}

std::optional<std::string> ApplyNumberMask(const NumberMask& Mask, std::string_view Value) {
  const std::string_view t = trimBlanks(Value);
  if (!IsDecimalNumber(t)) return std::nullopt;
  std::string rounded = WithDecimals(t, Mask.positive.decimals);
  const bool negative = !rounded.empty() && rounded[0] == '-';
  if (negative) rounded.erase(0, 1);
  // Judged after rounding, so 0.004 under a mask with two decimals counts as zero and takes the
  // zero section if there is one.
  const bool zero = rounded.find_first_not_of("0.") == std::string::npos;
  if (zero && Mask.hasZero) {
    if (Mask.zero.minWhole < 0) return Mask.zero.prefix;
    return Spell(Mask.zero, WithDecimals(rounded, Mask.zero.decimals), Mask.groupChar, Mask.decimalChar);
  }
  if (negative && Mask.hasNegative)
    return Spell(Mask.negative, WithDecimals(rounded, Mask.negative.decimals), Mask.groupChar, Mask.decimalChar);
  // Without a negative section the minus stands before the prefix: -5 under "$0.00" gives
  // "-$5.00".
  return (negative ? "-" : "") + Spell(Mask.positive, rounded, Mask.groupChar, Mask.decimalChar);
}

void AppendFormattedNumber(std::string& Out, std::string Text, const FieldFormat& Format) {
  const size_t w = static_cast<size_t>(std::max(0, Format.width));
  const bool utf8 = Format.kind == OutputKind::Rtf ? IsUtf8(Text) : Format.utf8;
  // Measured before trimming and escaping: blanks at the ends count towards the width, while the
  // longer escaped forms do not.
  const size_t n = utf8 ? Utf8Length(Text) : Text.size();
  if (n > w && !Format.dontCut) Text.assign(w, '#');
  else if (n < w && !Format.trim) Text = Format.alignRight ? std::string(w - n, ' ') + Text : Text + std::string(w - n, ' ');
  // A text that was too long is already a row of "#" here, so trimming cannot make it fit again.
  if (Format.trim) Text = std::string(trimBlanks(Text));
  if (Format.kind == OutputKind::Html) Out += EscapeHtml(Text);
  else if (Format.kind == OutputKind::Rtf) Out += EscapeRtf(Text, Format.codePage);
  else Out += Text;
}

}  // namespace varlen::detail
