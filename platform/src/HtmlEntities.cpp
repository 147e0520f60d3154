// Character references: the tables of names, and reading one reference.
#include "varlen/platform/HtmlEntities.h"

#include <array>
#include <cstdint>

namespace varlen {
namespace {

// Plain ASCII ranges, so the result depends neither on the locale nor on the sign of char; a UTF-8
// byte ends a name.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}

struct NamedEntity {
  const char* Name;
  char32_t Code;
};

// Latin-1 by code 160..255, then the common punctuation of reports.
constexpr std::array<const char*, 96> kLatin1{
    "nbsp",   "iexcl",  "cent",   "pound", "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",   "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",  "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",  "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",  "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring", "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",   "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml",   "yacute", "thorn",  "yuml"};

// Names whose codes don't follow from a position. Case matters in the lookup: "dagger" and
// "Dagger" are different characters.
constexpr NamedEntity kOther[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026},
    {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122},
    {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},   {"minus", 0x2212},
    {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"zwnj", 0x200C},   {"zwj", 0x200D},
};

}  // namespace

// Reads one reference starting at the '&' at Pos. End in the result is the index just past it;
// nullopt means the '&' is ordinary text.
std::optional<HtmlReference> ReadHtmlReference(std::string_view Text, size_t Pos) {
  if (Pos >= Text.size() || Text[Pos] != '&') return std::nullopt;
  size_t i = Pos + 1;
  if (i < Text.size() && Text[i] == '#') {
    ++i;
    const bool hex = i < Text.size() && (Text[i] == 'x' || Text[i] == 'X');
    if (hex) ++i;
    uint32_t cp = 0;
    const size_t digits = i;
    // Eight digits at most, so cp cannot overflow: the largest values are FFFFFFFF in hex and
    // 99999999 in decimal. A ninth digit stays behind as text.
    while (i < Text.size() && i - digits < 8) {
      const char c = Text[i];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      // For "&#x41;" this gives 4, then 4 * 16 + 1 = 65, the letter A.
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      ++i;
    }
    // "&#;" and "&#x" have no digits and are no references.
    if (i == digits) return std::nullopt;
    // The semicolon is optional after a number: "&#65 b" yields A and ends at the space.
    if (i < Text.size() && Text[i] == ';') ++i;
    // Windows-1252 punctuation written as numbers, as browsers read them.
    static constexpr uint16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                           0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    // 150 is 0x96, entry 22, and becomes the en dash 0x2013. Entries such as 0x81 map to
    // themselves.
    if (cp >= 0x80 && cp < 0xA0) cp = k1252[cp - 0x80];
    // Zero, surrogates and values past Unicode's end are returned as read; AppendUtf8 replaces
    // them.
    return HtmlReference{static_cast<char32_t>(cp), i};
  }
  size_t end = i;
  while (end < Text.size() && end - i < 10 && IsNameChar(Text[end])) ++end;
  // A name, unlike a number, needs its semicolon, so "&copy 2" stays text. The scan stops after
  // ten characters, more than any name in the tables has.
  if (end == i || end >= Text.size() || Text[end] != ';') return std::nullopt;
  const std::string_view name = Text.substr(i, end - i);
  // The position gives the code: "copy" is entry 9, so 169. Inserting or dropping a name would
  // shift all those after it. End skips the semicolon as well.
  for (size_t k = 0; k < kLatin1.size(); ++k)
    if (name == kLatin1[k]) return HtmlReference{static_cast<char32_t>(160 + k), end + 1};
  for (const NamedEntity& e : kOther)
    if (name == e.Name) return HtmlReference{e.Code, end + 1};
  return std::nullopt;
}

// Always appends something: values that UTF-8 can't carry, and zero, become U+FFFD.
void AppendUtf8(std::string& Out, char32_t Code) {
  uint32_t cp = Code;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    Out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes: 0xE9 gives C3 A9.
    Out += static_cast<char>(0xC0 | (cp >> 6));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes: the euro sign 0x20AC gives E2 82 AC.
    Out += static_cast<char>(0xE0 | (cp >> 12));
    Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (cp >> 18));
    Out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}


// Decodes in a single pass and never rescans its output, so "&amp;lt;" becomes the text "&lt;" and
// not "<".
std::string DecodeHtmlEntities(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const size_t amp = Text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(Text.substr(i));
      break;
    }
    out.append(Text.substr(i, amp - i));
    if (const std::optional<HtmlReference> ref = ReadHtmlReference(Text, amp)) {
      AppendUtf8(out, ref->Code);
      i = ref->End;
    } else {
      // Keeps the '&' and steps over that one character, so a reference right behind it is still
      // found: "&&lt;" gives "&<".
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

// Does not recognise existing references: "&lt;" becomes "&amp;lt;", so text must be escaped just
// once. Apostrophes pass unchanged, so an attribute value needs double quotes around it. UTF-8
// bytes are copied as they are.
std::string EscapeHtml(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + 16);
  for (const char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace varlen
