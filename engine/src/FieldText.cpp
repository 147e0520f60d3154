// Field values into the text of their runs. The rules that the format fixes
// (pad or cut to the width, right-align numbers, trim) count bytes in 8-bit
// templates and characters in UTF-8 ones; a number is never cut into
// another number; text from data is escaped only once it has its width.
#include "FieldText.h"

#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Numbers.h"
#include "varlen/engine/ShortCopy.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/HtmlEntities.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen::detail {
namespace {

// Length of the well-formed UTF-8 sequence at Text[i], 0 when there is none.
size_t SequenceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < len || b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  return len;
}

char32_t CodePointAt(std::string_view s, size_t i, size_t len) {
  const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return b(0);
  }
}

size_t Count(std::string_view s, bool utf8) { return utf8 ? Utf8Length(s) : s.size(); }
size_t Prefix(std::string_view s, size_t n, bool utf8) { return utf8 ? Utf8Prefix(s, n) : std::min(n, s.size()); }

void Trim(std::string& v) {
  const size_t b = v.find_first_not_of(' ');
  if (b == std::string::npos) {
    v.clear();
    return;
  }
  v = v.substr(b, v.find_last_not_of(' ') - b + 1);
}

// Spaces to Width characters, or cut to them on a character boundary.
void PadOrCut(std::string& v, size_t width, bool utf8) {
  const size_t n = Count(v, utf8);
  if (n < width)
    v.append(width - n, ' ');
  else
    v.resize(Prefix(v, width, utf8));
}

// A number in its plain decimal form: sign, whole digits (leading zeros
// dropped) and the fraction digits as written.
struct Decimal {
  bool negative = false;
  std::string whole, fraction;

  // Sign, digits, an optional point and digits; false for an exponent form.
  bool Read(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') whole += t[i++];
    if (i < t.size() && t[i] == '.')
      for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9';) fraction += t[i++];
    if (i != t.size() || (whole.empty() && fraction.empty())) return false;
    const size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    return true;
  }
  // Rounds half away from zero to Decimals digits after the point.
  void Round(size_t decimals) {
    if (fraction.size() <= decimals) {
      fraction.append(decimals - fraction.size(), '0');
      return;
    }
    const bool up = fraction[decimals] >= '5';
    fraction.resize(decimals);
    if (!up) return;
    std::string digits = whole + fraction;
    size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[k - 1];
    whole = digits.substr(0, digits.size() - decimals);
    fraction = digits.substr(digits.size() - decimals);
  }
  size_t WholeLength() const { return whole.size() + (negative ? 1 : 0); }
  std::string Spell() const {
    // No "-0.00": a number that rounds to zero has no sign.
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    std::string s = negative && !zero ? "-" : "";
    s += whole;
    if (!fraction.empty()) s += '.' + fraction;
    return s;
  }
};

// A number longer than its field, where a cut would make another number of
// it: rounded to the decimals that fit when its whole part fits the field's
// whole part, else "#" to the width, as a failed expression shows.
void FitNumber(std::string& v, const FieldFormat& f) {
  const size_t w = static_cast<size_t>(f.width);
  const size_t wholeRoom = f.decimals > 0 && f.decimals < f.width ? w - static_cast<size_t>(f.decimals) - 1 : w;
  Decimal d;
  std::string s;
  if (d.Read(trimBlanks(v))) {
    s = d.Spell();
    if (s.size() > w && d.WholeLength() <= wholeRoom) {
      d.Round(w > d.WholeLength() + 1 ? w - d.WholeLength() - 1 : 0);
      s = d.Spell();
      if (d.WholeLength() > wholeRoom) s.clear();
    }
  }
  if (s.empty() || s.size() > w) {
    v.assign(w, '#');
    return;
  }
  v = f.alignRight ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

bool NeedsHtmlEscape(std::string_view v) {
  // '"' 0x22, '&' 0x26, '<' 0x3C, '>' 0x3E: one test rules out most bytes.
  for (const char c : v)
    if (static_cast<unsigned char>(c - 0x22) <= 0x1C && (c == '&' || c == '<' || c == '>' || c == '"')) return true;
  return false;
}

// Whether v already spells a number as WithDecimals would: digits without a
// needless leading zero, a point and Decimals digits, a sign only before a
// number that is not zero. Most numbers from data are written so.
bool HasDecimals(std::string_view v, size_t decimals) {
  const size_t point = v.find('.');
  if (point == std::string_view::npos || v.size() - point - 1 != decimals) return false;
  size_t i = v[0] == '-' ? 1 : 0;
  if (point == i || (v[i] == '0' && point > i + 1)) return false;
  bool nonZero = false;
  for (size_t k = i; k < v.size(); ++k) {
    if (k == point) continue;
    if (v[k] < '0' || v[k] > '9') return false;
    nonZero |= v[k] != '0';
  }
  return i == 0 || nonZero;
}

// The rules every value goes through, counting characters or bytes.
void Fit(std::string& v, const FieldFormat& f, bool utf8) {
  const size_t w = static_cast<size_t>(f.width);
  const size_t n = Count(v, utf8);
  if (n != w) {
    std::string dot;
    const bool comma = f.decimalComma && DotForm(trimBlanks(v), dot);
    const bool number = comma || IsDecimalNumber(trimBlanks(v));
    if (f.alignRight && n < w && number) {
      v.insert(0, w - n, ' ');
    } else if (!f.dontCut && n > w && number) {
      if (comma) {
        v = dot;
        FitNumber(v, f);
        if (const size_t point = v.find('.'); point != std::string::npos) v[point] = ',';
      } else {
        FitNumber(v, f);
      }
    } else if (!f.dontCut || n < w) {
      PadOrCut(v, w, utf8);
    }
  }
  if (f.trim) Trim(v);
}

// The visible text of a link fills the field and its markup stays whole:
// the value is cut to the width plus the markup's length, on the tail where
// that leaves the closing tag whole, else on the link's own text.
void FitHyperlink(std::string& v, int width, bool utf8) {
  const size_t open = v.find("<A");
  const size_t gt = v.find('>');
  const long m =
      static_cast<long>(Count(std::string_view(v).substr(0, gt), utf8)) -
      static_cast<long>(Count(std::string_view(v).substr(0, open), utf8)) + 5;
  const size_t target = static_cast<size_t>(std::max(0L, width + m));
  const size_t tagEnd = v.find('>', open);
  size_t close = std::string::npos;
  for (size_t p = v.find("</", tagEnd); p != std::string::npos; p = v.find("</", p + 2))
    if (p + 2 < v.size() && (v[p + 2] == 'A' || v[p + 2] == 'a')) {
      close = p;
      break;
    }
  const size_t closeEnd = close == std::string::npos ? close : v.find('>', close);
  if (Count(v, utf8) <= target || tagEnd == std::string::npos || closeEnd == std::string::npos ||
      Count(std::string_view(v).substr(0, closeEnd + 1), utf8) <= target) {
    PadOrCut(v, target, utf8);
    return;
  }
  // The cut would fall into the markup: the tail goes, the link text keeps
  // what fits beside the markup.
  const std::string_view head = std::string_view(v).substr(0, tagEnd + 1);
  const std::string_view text = std::string_view(v).substr(tagEnd + 1, close - tagEnd - 1);
  const std::string_view closing = std::string_view(v).substr(close, closeEnd + 1 - close);
  const size_t markup = Count(head, utf8) + Count(closing, utf8);
  const size_t keep = target > markup ? target - markup : 0;
  std::string fitted(head);
  fitted += text.substr(0, Prefix(text, keep, utf8));
  fitted += closing;
  v = std::move(fitted);
}

// Code points of the bytes 0x80..0xFF of a single-byte code page (0 where a
// byte stands for none); null when iconv does not know the code page.
const std::array<char32_t, 128>* HighHalf(int codePage) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<std::array<char32_t, 128>>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second.get();
  std::unique_ptr<std::array<char32_t, 128>> table;
  try {
    table = std::make_unique<std::array<char32_t, 128>>();
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      const std::string u = DecodeFromCodePage(std::string_view(&byte, 1), codePage);
      const size_t len = u.empty() ? 0 : SequenceAt(u, 0);
      const char32_t cp = len == u.size() && len > 0 ? CodePointAt(u, 0, len) : 0;
      (*table)[static_cast<size_t>(b - 0x80)] = cp == 0xFFFD ? 0 : cp;
    }
  } catch (const Exception&) {
    table.reset();
  }
  return tables.emplace(codePage, std::move(table)).first->second.get();
}

void AppendUnicodeEscape(std::string& out, char32_t cp) {
  auto unit = [&](unsigned u) {
    out += "\\u";
    out += std::to_string(u < 0x8000 ? static_cast<int>(u) : static_cast<int>(u) - 0x10000);
    out += '?';
  };
  if (cp > 0xFFFF) {
    unit(0xD800 + ((cp - 0x10000) >> 10));
    unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    unit(static_cast<unsigned>(cp));
  }
}

bool DeclaresUtf8(std::string_view b) {
  for (size_t p = 0; p + 7 <= b.size(); ++p) {
    if (strncasecmp(b.data() + p, "charset", 7) != 0) continue;
    size_t i = p + 7;
    while (i < b.size() && b[i] == ' ') ++i;
    if (i >= b.size() || b[i] != '=') continue;
    ++i;
    while (i < b.size() && (b[i] == ' ' || b[i] == '"' || b[i] == '\'')) ++i;
    if ((b.size() - i >= 5 && strncasecmp(b.data() + i, "utf-8", 5) == 0) ||
        (b.size() - i >= 4 && strncasecmp(b.data() + i, "utf8", 4) == 0))
      return true;
  }
  return false;
}

}  // namespace

size_t Utf8Length(std::string_view Text) {
  size_t n = 0;
  for (size_t i = 0; i < Text.size(); ++n) {
    const size_t len = SequenceAt(Text, i);
    i += len ? len : 1;
  }
  return n;
}

size_t Utf8Prefix(std::string_view Text, size_t Count) {
  size_t i = 0;
  for (size_t n = 0; n < Count && i < Text.size(); ++n) {
    const size_t len = SequenceAt(Text, i);
    i += len ? len : 1;
  }
  return i;
}

bool IsUtf8(std::string_view Text) {
  for (size_t i = 0; i < Text.size();) {
    const size_t len = SequenceAt(Text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

TemplateText DescribeTemplate(std::string_view Bytes, bool Rtf) {
  TemplateText t;
  if (Rtf) {
    t.codePage = 1252;
    const size_t at = Bytes.find("\\ansicpg");
    if (at != std::string_view::npos) {
      int cp = 0;
      for (size_t i = at + 8; i < Bytes.size() && Bytes[i] >= '0' && Bytes[i] <= '9' && cp < 100000; ++i)
        cp = cp * 10 + (Bytes[i] - '0');
      if (cp > 0) t.codePage = cp;
    }
    return t;
  }
  t.utf8 = Bytes.substr(0, 3) == "\xEF\xBB\xBF" || Bytes.find("<\xC2\xBF") != std::string_view::npos ||
           DeclaresUtf8(Bytes);
  return t;
}

void FitRawValue(std::string& Value, const FieldFormat& Format) {
  if (Value.find("<A") != std::string::npos && Value.find('>') != std::string::npos) {
    FitHyperlink(Value, Format.width, Format.utf8);
    return;
  }
  Fit(Value, Format, Format.utf8);
}

void FitTextValue(std::string& Value, const FieldFormat& Format) {
  std::string dot;
  if (Format.decimals > 0 && Format.decimalComma) {
    // 1.234,56 takes the decimals as 1234.56 would, and keeps its comma.
    if (DotForm(trimBlanks(Value), dot)) {
      Value = WithDecimals(dot, Format.decimals);
      if (const size_t point = Value.find('.'); point != std::string::npos) Value[point] = ',';
    }
  } else if (Format.decimals > 0 && !HasDecimals(Value, static_cast<size_t>(Format.decimals))) {
    const std::string_view t = trimBlanks(Value);
    if (IsDecimalNumber(t)) Value = WithDecimals(t, Format.decimals);
  }
  // Fitting only pads or cuts: a value without markup characters gets none.
  const bool html = Format.kind == OutputKind::Html && NeedsHtmlEscape(Value);
  // RTF text is in a code page: UTF-8 from data counts as its characters.
  Fit(Value, Format, Format.kind == OutputKind::Rtf ? IsUtf8(Value) : Format.utf8);
  if (html)
    Value = EscapeHtml(Value);
  else if (Format.kind == OutputKind::Rtf)
    Value = EscapeRtf(Value, Format.codePage);
}

// Bytes a value needs looked at more closely for: control characters up
// to ESC, the HTML markup characters, every byte of a UTF-8 sequence.
constexpr std::array<bool, 256> kNotPlainAscii = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c <= 0x1B; ++c) t[static_cast<size_t>(c)] = true;
  for (int c = 0x80; c < 256; ++c) t[static_cast<size_t>(c)] = true;
  for (const char c : {'&', '<', '>', '"'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

namespace {

// Whether v holds no byte that kNotPlainAscii marks. (Words of 8 bytes at a
// time were tried: no faster on values of a few bytes just written.)
bool AllPlainAscii(std::string_view v) {
  bool other = false;
  for (const char c : v) other |= kNotPlainAscii[static_cast<unsigned char>(c)];
  return !other;
}

// IsNumberText(v), at once false for the usual text.
bool LooksDecimal(std::string_view v, bool comma);

// LooksDecimal(v) for a value AllPlainAscii holds: the common plain form
// (sign, digits, at most one point) read here; any other byte (a blank, an
// exponent) goes the whole way.
bool PlainLooksDecimal(std::string_view v, bool comma) {
  if (comma || v.empty()) return LooksDecimal(v, comma);
  size_t i = v[0] == '-' || v[0] == '+' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      if (i == 0 && c != ' ') return false;  // no number begins so
      return LooksDecimal(v, comma);
    }
  }
  return digit;
}

bool LooksDecimal(std::string_view v, bool comma) {
  size_t i = 0;
  while (i < v.size() && isBlankByte(v[i])) ++i;
  if (i == v.size()) return false;
  const char c = v[i];
  if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.') return false;
  return IsNumberText(v, comma);
}

// Whether AppendFitted gives Value as it is and it is plain ASCII, and then
// whether its spaces go before it.
bool PlainAsciiFit(std::string_view Value, bool Text, const FieldFormat& Format, bool KnownPlain, bool& Before) {
  if (Format.trim || Format.width < 0 || static_cast<size_t>(Format.width) < Value.size() ||
      (Text && Format.kind == OutputKind::Rtf) || (!KnownPlain && !AllPlainAscii(Value)))
    return false;
  // A value with the field's decimals is a number already.
  const bool decimals = Text && Format.decimals > 0;
  if (decimals && (Format.decimalComma || !HasDecimals(Value, static_cast<size_t>(Format.decimals)))) return false;
  Before = Format.alignRight && Value.size() < static_cast<size_t>(Format.width) &&
           (decimals || PlainLooksDecimal(Value, Format.decimalComma));
  return true;
}

}  // namespace

bool WritePlainAscii(char* To, std::string_view Value, bool Text, const FieldFormat& Format, bool KnownPlain) {
  bool before = false;
  if (!PlainAsciiFit(Value, Text, Format, KnownPlain, before)) return false;
  const size_t pad = static_cast<size_t>(Format.width) - Value.size();
  if (before) {
    FillSpaces(To, pad);
    CopyShort(To + pad, Value.data(), Value.size());
  } else {
    CopyShort(To, Value.data(), Value.size());
    FillSpaces(To + Value.size(), pad);
  }
  return true;
}

Appended AppendFitted(std::string& Out, std::string_view Value, bool Text, const FieldFormat& Format,
                      std::string& Scratch) {
  // Only padding, no escape, no new decimals, no link: the value as it is
  // and the spaces that Fit would give it.
  bool plain = !Format.trim && Format.width >= 0 && !(Text && Format.kind == OutputKind::Rtf);
  // One pass over most values: nothing to escape, a byte per character.
  const bool ascii = plain && AllPlainAscii(Value);
  if (plain && Text)
    plain = (Format.decimals <= 0 ||
             (!Format.decimalComma && HasDecimals(Value, static_cast<size_t>(Format.decimals)))) &&
            !(Format.kind == OutputKind::Html && !ascii && NeedsHtmlEscape(Value));
  else if (plain)
    plain = ascii || Value.find("<A") == std::string_view::npos || Value.find('>') == std::string_view::npos;
  if (plain) {
    const size_t w = static_cast<size_t>(Format.width);
    const size_t n = ascii ? Value.size() : Count(Value, Format.utf8);
    if (n <= w) {
      const bool before = Format.alignRight && n < w &&
                          (ascii ? PlainLooksDecimal(Value, Format.decimalComma) : LooksDecimal(Value, Format.decimalComma));
      if (before) Out.append(w - n, ' ');
      Out += Value;
      if (!before) Out.append(w - n, ' ');
      return ascii ? Appended::AsIsPlainAscii : Appended::AsIs;
    }
  }
  Scratch.assign(Value);
  if (Text)
    FitTextValue(Scratch, Format);
  else
    FitRawValue(Scratch, Format);
  Out += Scratch;
  return Appended::Fitted;
}

bool IsNumberText(std::string_view Text, bool DecimalComma) {
  const std::string_view t = trimBlanks(Text);
  if (!DecimalComma) return IsDecimalNumber(t);
  std::string dot;
  return DotForm(t, dot);
}

FitProblems ProblemsOf(std::string_view Value, bool Text, const FieldFormat& Format) {
  FitProblems p;
  if (Format.width < 0) return p;
  // A link is fitted by the text it shows.
  if (!Text && Value.find("<A") != std::string_view::npos && Value.find('>') != std::string_view::npos) return p;
  const bool utf8 = Text && Format.kind == OutputKind::Rtf ? IsUtf8(Value) : Format.utf8;
  size_t length = Count(Value, utf8);
  if (Text && Format.decimals > 0) {
    const std::string_view t = trimBlanks(Value);
    std::string dot;
    const bool number = Format.decimalComma ? DotForm(t, dot) : IsDecimalNumber(t);
    // A number is first given the field's decimals.
    if (number) length = WithDecimals(Format.decimalComma ? std::string_view(dot) : t, Format.decimals).size();
    p.notNumber = !number && !t.empty();
  }
  p.cut = !Format.dontCut && length > static_cast<size_t>(Format.width);
  return p;
}

std::string WithDecimals(std::string_view Number, int Decimals) {
  Decimal d;
  if (d.Read(Number)) {
    d.Round(static_cast<size_t>(std::max(Decimals, 0)));
    return d.Spell();
  }
  double v = 0;
  if (!ParseDecimal(Number, v)) return std::string(Number);
  return NumToStr(v, 0, Decimals);
}

std::string EscapeRtf(std::string_view Text, int CodePage) {
  bool plain = true;
  for (const char c : Text) plain &= static_cast<unsigned char>(c) < 0x80 && c != '\\' && c != '{' && c != '}';
  if (plain) return std::string(Text);
  const bool utf8 = IsUtf8(Text);
  const std::array<char32_t, 128>* high = utf8 ? HighHalf(CodePage) : nullptr;
  std::string out;
  out.reserve(Text.size() + 16);
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80 || !utf8) {
      out += c;
      ++i;
      continue;
    }
    const size_t len = SequenceAt(Text, i);
    const char32_t cp = CodePointAt(Text, i, len);
    i += len;
    size_t b = 0;
    if (high)
      while (b < high->size() && (*high)[b] != cp) ++b;
    if (high && b < high->size())
      out += static_cast<char>(0x80 + b);
    else
      AppendUnicodeEscape(out, cp);
  }
  return out;
}

}  // namespace varlen::detail
