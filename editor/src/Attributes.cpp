// Attribute text, colours and the text rules of the tag tools.
#include "varlen/editor/Attributes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "varlen/platform/HtmlEntities.h"

namespace varlen::editor {

const std::vector<std::string> hALIGNparam = {"none", "left", "center", "right"};
const std::vector<std::string> vALIGNparam = {"none", "top", "middle", "bottom"};
const std::vector<std::string> iALIGNparam = {"none", "top", "middle", "bottom", "left",
                                              "right", "texttop", "absmiddle", "baseline", "absbottom"};
const std::vector<std::string> bodyATTR = {"bgcolor", "link", "vlink", "alink", "text"};

// Values are in platform order, with red in the low byte: MAROON 0x000080 is red 128, and BLUE
// 0xFF0000 is blue 255. ParseColor and ColorValueText both rely on this order.
const TNamedColor Colors[16] = {
    {"BLACK", 0x000000},  {"MAROON", 0x000080}, {"GREEN", 0x008000}, {"OLIVE", 0x008080},
    {"NAVY", 0x800000},   {"PURPLE", 0x800080}, {"TEAL", 0x808000},  {"GRAY", 0x808080},
    {"SILVER", 0xC0C0C0}, {"RED", 0x0000FF},    {"LIME", 0x00FF00},  {"YELLOW", 0x00FFFF},
    {"BLUE", 0xFF0000},   {"FUCHSIA", 0xFF00FF}, {"AQUA", 0xFFFF00}, {"WHITE", 0xFFFFFF},
};

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// One item of a normalised attribute text.
struct Item {
  size_t Begin = 0, End = 0;  // the whole item
  size_t NameEnd = 0;
  bool HasValue = false;
  bool Quoted = false;
  size_t ValueBegin = 0, ValueEnd = 0;
};

// Splits the text into byte ranges and copies nothing. It expects NormalizeAttributes output,
// since only a space separates items and "=" must touch the name and value. For "size=3 noshade"
// the first item covers 0 to 6 with its value at 5 to 6, and the second covers 7 to 14 without a
// value.
std::vector<Item> Items(std::string_view t) {
  std::vector<Item> out;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size()) break;
    Item it;
    it.Begin = i;
    while (i < t.size() && t[i] != ' ' && t[i] != '=') ++i;
    it.NameEnd = i;
    if (i < t.size() && t[i] == '=') {
      it.HasValue = true;
      ++i;
      if (i < t.size() && t[i] == '"') {
        it.Quoted = true;
        it.ValueBegin = ++i;
        // A missing closing quote makes the value run to the end of the text. Otherwise i moves
        // past the quote, so End includes it while ValueEnd does not.
        const size_t q = t.find('"', i);
        it.ValueEnd = q == std::string_view::npos ? t.size() : q;
        i = q == std::string_view::npos ? t.size() : q + 1;
      } else {
        it.ValueBegin = i;
        while (i < t.size() && t[i] != ' ' && t[i] != '"') ++i;
        it.ValueEnd = i;
      }
    }
    it.End = i;
    out.push_back(it);
  }
  return out;
}

// Tells whether a value may stand without quotes. Empty text is refused, so SafeAttributes writes
// an empty value as a quoted pair.
bool PlainWord(std::string_view v) {
  if (v.empty()) return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '#' || c == '%' || c == '.' || c == '+' || c == '-';
  });
}

}  // namespace

TRgb RgbOfPlatform(uint32_t v) {
  return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
}

// Each part is cut to its low 8 bits before shifting, so an oversized part cannot spill into its
// neighbour; 256 becomes 0.
uint32_t PlatformOfRgb(TRgb c) {
  return static_cast<uint32_t>(c.Red & 0xFF) | static_cast<uint32_t>(c.Green & 0xFF) << 8 |
         static_cast<uint32_t>(c.Blue & 0xFF) << 16;
}

// Spaces and quotes are dropped and letters raised to upper case first. Colour names are tried
// before hex digits, and "$" marks digits that are already in platform order.
std::optional<uint32_t> ParseColor(std::string_view Text) {
  std::string t;
  for (char c : Text)
    if (c != ' ' && c != '"') t += Upper(c);
  if (t.empty()) return std::nullopt;
  for (const TNamedColor& c : Colors) {
    const std::string_view name(c.Name);
    if (std::string_view(t).substr(0, 10).starts_with(name.substr(0, 10))) return c.Value;
  }
  bool platform = false;
  if (t[0] == '#') t.erase(0, 1);
  else if (t[0] == '$') {
    platform = true;
    t.erase(0, 1);
  }
  // At most eight hex digits are accepted, so the number fits in 32 bits; the mask below then
  // keeps the low six digits. "#FF8000" reads as 0xFF8000 and is returned as 0x0080FF.
  if (t.empty() || t.size() > 8 || !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const uint32_t v = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16)) & 0xFFFFFF;
  if (platform) return v;
  // HTML writes RRGGBB; the platform keeps red in the low byte.
  return (v & 0x00FF00) | (v >> 16 & 0xFF) | (v & 0xFF) << 16;
}

// An exact match in Colors gives the name, anything else "#" and RRGGBB: 255, 0, 0 gives "RED",
// while 255, 128, 0 gives "#FF8000".
std::string ColorValueText(TRgb Rgb) {
  const uint32_t v = PlatformOfRgb(Rgb);
  for (const TNamedColor& c : Colors)
    if (c.Value == v) return c.Name;
  static const char* hex = "0123456789ABCDEF";
  std::string out = "#";
  for (int part : {Rgb.Red, Rgb.Green, Rgb.Blue}) {
    out += hex[(part >> 4) & 0xF];
    out += hex[part & 0xF];
  }
  return out;
}

// Outside quotes a run of blanks becomes one space, or nothing at either end, around "=" or before
// "%": "width = 50 %" becomes "width=50%". Inside quotes the length is kept and tabs and line
// breaks turn into spaces one for one.
std::string NormalizeAttributes(std::string_view Text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    if (quoted || c != ' ') {
      if (c == '"') quoted = !quoted;
      out += c;
      continue;
    }
    size_t n = i;
    while (n < Text.size() && (Text[n] == ' ' || Text[n] == '\t' || Text[n] == '\r' || Text[n] == '\n')) ++n;
    const char next = n < Text.size() ? Text[n] : '\0';
    // The run has been consumed, so i is left on its last blank and the loop's increment lands on
    // the next character.
    i = n - 1;
    if (out.empty() || out.back() == '=' || next == '\0' || next == '=' || next == '%') continue;
    out += ' ';
  }
  return out;
}

// The first item of that name wins, ignoring case. The text is not normalised here, so the offsets
// refer to it exactly as passed in. The value comes without its quotes and with entities still
// encoded.
TAttributeValue ReadAttribute(std::string_view Name, std::string_view Text) {
  TAttributeValue r;
  for (const Item& it : Items(Text)) {
    if (!SameName(Text.substr(it.Begin, it.NameEnd - it.Begin), Name)) continue;
    r.Found = true;
    r.HasValue = it.HasValue;
    if (it.HasValue) {
      r.Value = std::string(Text.substr(it.ValueBegin, it.ValueEnd - it.ValueBegin));
      // Start counts from 1: in "size=3" the value is at offset 5, so Start is 6 and Length is 1.
      r.Start = it.ValueBegin + 1;
      r.Length = it.ValueEnd - it.ValueBegin;
    }
    break;
  }
  return r;
}

// The text is normalised even when nothing is removed. The result is an offset that PutAttribute
// can take to put a new item in the same place: removing b from "a=1 b=2 c=3" leaves "a=1 c=3" and
// returns 4, just before c.
size_t RemoveAttribute(std::string_view Name, std::string& Text) {
  Text = NormalizeAttributes(Text);
  if (Name.empty()) return std::string::npos;
  for (const Item& it : Items(Text)) {
    if (!SameName(std::string_view(Text).substr(it.Begin, it.NameEnd - it.Begin), Name)) continue;
    const size_t at = it.Begin;
    Text.erase(it.Begin, it.End - it.Begin);
    Text = NormalizeAttributes(Text);
    // Removing the last item also loses the space before it, so the old offset can lie past the
    // end and is limited to the new size.
    return std::min(at, Text.size());
  }
  return std::string::npos;
}

void PutAttribute(std::string& Text, size_t At, std::string_view Item) {
  if (Item.empty()) {
    Text = NormalizeAttributes(Text);
    return;
  }
  // An offset at or beyond the end appends; otherwise the item goes in front of whatever starts at
  // At. The final normalising drops the extra leading space when the text was empty.
  if (At == std::string::npos || At >= Text.size()) Text += " " + std::string(Item);
  else Text.insert(At, std::string(Item) + " ");
  Text = NormalizeAttributes(Text);
}

// Every "&" is escaped, so text that is already escaped would be escaped twice: "&lt;" becomes
// "&amp;lt;". Callers must pass decoded text. "?" and "^", from which PlaceholderOfFormat builds
// placeholders, become numeric references.
std::string EscapeAttributeValue(std::string_view Value) {
  std::string out;
  for (size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    switch (c) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '?': out += "&#63;"; break;
      case '^': out += "&#94;"; break;
      case '@': out += "&#64;"; break;
      case '\r':
      case '\n':
      case '\t': out += ' '; break;
      default:
        // C2 BF is the UTF-8 form of U+00BF. Both bytes are replaced by one reference, hence the
        // extra step of i.
        if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < Value.size() && static_cast<unsigned char>(Value[i + 1]) == 0xBF) {
          out += "&#191;";
          ++i;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string UnescapeAttributeValue(std::string_view Value) { return DecodeHtmlEntities(Value); }

std::string QuotedItem(std::string_view Name, std::string_view Value) {
  return std::string(Name) + "=\"" + EscapeAttributeValue(Value) + "\"";
}

// Rebuilds the text item by item: names keep only letters, digits, "-", "_" and ":", and an item
// whose name ends up empty is dropped.
std::string SafeAttributes(std::string_view Text) {
  const std::string t = NormalizeAttributes(Text);
  std::string out;
  for (const Item& it : Items(t)) {
    std::string name;
    for (char c : std::string_view(t).substr(it.Begin, it.NameEnd - it.Begin))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':') name += c;
    if (name.empty()) continue;
    if (!out.empty()) out += ' ';
    if (!it.HasValue) {
      out += name;
      continue;
    }
    // Decoding before QuotedItem escapes again keeps existing entities from being escaped twice.
    const std::string value = UnescapeAttributeValue(std::string_view(t).substr(it.ValueBegin, it.ValueEnd - it.ValueBegin));
    if (!it.Quoted && PlainWord(value)) out += name + "=" + value;
    else out += QuotedItem(name, value);
  }
  return out;
}

std::string ClosingTags(std::string_view Tag) {
  std::string c = Trim(Tag);
  // Attributes are cut off at the first space and the bracket restored, so "<FONT size=3>" becomes
  // "<FONT>" and then "</FONT>".
  const size_t space = c.find(' ');
  if (space != std::string::npos) c = c.substr(0, space) + ">";
  std::string out;
  for (char ch : c) {
    out += ch;
    if (ch == '<') out += '/';
  }
  return out;
}

// The style is on when the last opening tag comes after the last closing tag, or no closing tag
// exists. In "<b>x</b><b>y" they are at 8 and 4, so the result is true.
bool FontStyleON(char Ch, std::string_view Text) {
  std::string t;
  for (char c : Text)
    if (c != ' ') t += Upper(c);
  const std::string open = std::string("<") + Upper(Ch) + ">";
  const std::string close = std::string("</") + Upper(Ch) + ">";
  const size_t o = t.rfind(open);
  if (o == std::string::npos) return false;
  const size_t c = t.rfind(close);
  return c == std::string::npos || c < o;
}

std::optional<long> ReadInteger(std::string_view Text) {
  const std::string t = Trim(Text);
  if (t.empty()) return std::nullopt;
  size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  // A sign alone is refused, as is anything over ten characters including the sign. Ten digits can
  // still exceed a 32-bit long, where strtol returns the limit.
  if (i >= t.size() || t.size() > 10) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  return std::strtol(t.c_str(), nullptr, 10);
}

TPlaceholderFormat PlaceholderOfFormat(std::string_view Answer) {
  TPlaceholderFormat r;
  const std::string t = Trim(Answer);
  if (t.empty()) return r;
  // The C locale's reading: "." is the decimal point everywhere.
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return r;
  // Set before the range checks, so a number with an unusable width is told apart from text that
  // is no number.
  r.IsNumber = true;
  // Bounding v here also keeps the later conversion to int in range.
  if (v <= 0 || v > MaxPlaceholderWidth + 1) return r;
  const double w = std::floor(v + 0.001);
  const int W = static_cast<int>(w);
  // Only the first decimal digit counts. The 0.001 makes up for binary rounding: 4.1 minus 4 is
  // slightly below 0.1 and would otherwise give 0 decimals.
  const int D = static_cast<int>(std::floor((v - std::floor(v) + 0.001) * 10));
  if (W > MaxPlaceholderWidth) return r;
  // With decimals, at least one "?" must remain before the "^": "3.1" gives "?^?", but "3.2" gives
  // no placeholder.
  if (!(D < W - 1 || (D == 0 && W == 1))) return r;
  if (D > 0) r.Placeholder = std::string(static_cast<size_t>(W - D - 1), '?') + "^" + std::string(static_cast<size_t>(D), '?');
  else r.Placeholder = std::string(static_cast<size_t>(W - 1), '?') + "?";
  return r;
}

}  // namespace varlen::editor
