/*
 * Turns the text of option values into the typed values the engine takes, and wraps the help text.
 * Two finders, one for languages and one for character sets, do the matching and return an empty
 * optional for text they do not know. The throwing converters, the problem texts for CLI11 checks
 * and the name-to-number functions are built on these finders, so they agree on what is accepted.
 * On the help side a formatter asks CLI11 for the raw text and passes it through one word-wrapping
 * function, with the width taken from the environment.
 */
#include "Options.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include "varlen/viewerpar/CodePage.h"

namespace varlen::cli {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The whole text must be a decimal number: strtol has to stop at the closing NUL, so "12x" fails,
// while " 12" and "+12" pass. A number too large for long comes back as the nearest limit, so
// callers check the range themselves. The value may be overwritten even when the result is false.
bool Integer(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

struct NamedLanguage {
  const char* code;
  const char* name;
};
// The index is the TRepLanguage value, because FindLanguage casts it back; the rows must keep the
// order of the enum.
constexpr NamedLanguage kLanguages[RepLanguageCount] = {
    {"en", "english"}, {"de", "german"},  {"it", "italian"},   {"fr", "french"},
    {"es", "spanish"}, {"ru", "russian"}, {"lt", "lithuanian"},
};

struct NamedCharset {
  const char* name;
  TFontCharset charset;
};
// Names are compared with lowered text, so a new one must be written in lower case. Several names
// may share a character set.
constexpr NamedCharset kCharsets[] = {
    {"ansi", ANSI_CHARSET},         {"default", DEFAULT_CHARSET}, {"utf-8", DEFAULT_CHARSET},
    {"utf8", DEFAULT_CHARSET},      {"symbol", SYMBOL_CHARSET},   {"mac", MAC_CHARSET},
    {"shiftjis", SHIFTJIS_CHARSET}, {"hangeul", HANGEUL_CHARSET}, {"johab", JOHAB_CHARSET},
    {"gb2312", GB2312_CHARSET},     {"big5", CHINESEBIG5_CHARSET}, {"greek", GREEK_CHARSET},
    {"turkish", TURKISH_CHARSET},   {"vietnamese", VIETNAMESE_CHARSET}, {"hebrew", HEBREW_CHARSET},
    {"arabic", ARABIC_CHARSET},     {"baltic", BALTIC_CHARSET},   {"russian", RUSSIAN_CHARSET},
    {"thai", THAI_CHARSET},         {"easteurope", EASTEUROPE_CHARSET}, {"oem", OEM_CHARSET},
};

}  // namespace

const char* const kLanguageHelp = "en, de, it, fr, es, ru, lt, the English name (german) or the number 0-6";
const char* const kCharsetHelp =
    "utf-8 (the default: UTF-8, other bytes as Windows-1252), windows-NNNN or cpNNNN (1250-1258), a name "
    "(ansi, baltic, russian, greek, ...) or the number 0-255";

std::optional<TRepLanguage> FindLanguage(const std::string& text) {
  const std::string t = Lower(text);
  long n = 0;
  // A number out of range falls through to the names, matches none of them and ends as an empty
  // result.
  if (Integer(t, n) && n >= 0 && n < RepLanguageCount) return static_cast<TRepLanguage>(n);
  for (int i = 0; i < RepLanguageCount; ++i)
    if (t == kLanguages[i].code || t == kLanguages[i].name) return static_cast<TRepLanguage>(i);
  return std::nullopt;
}

std::string LanguageProblem(const std::string& text) {
  return FindLanguage(text) ? std::string() : "unknown language \"" + text + "\" (" + kLanguageHelp + ")";
}

TRepLanguage LanguageOption(const std::string& option, const std::string& text) {
  if (auto l = FindLanguage(text)) return *l;
  throw CLI::ValidationError(option, LanguageProblem(text));
}

std::optional<TFontCharset> FindCharset(const std::string& text) {
  const std::string t = Lower(text);
  long n = 0;
  // Text that is a number is settled here: "300" is refused without being tried as a name or a
  // code page.
  if (Integer(t, n)) {
    if (n >= 0 && n <= 255) return static_cast<TFontCharset>(n);
  } else {
    for (const NamedCharset& c : kCharsets)
      if (t == c.name) return c.charset;
    std::string digits;
    // "windows-" must come before "windows": the shorter prefix would leave "-1251" of
    // "windows-1251", which reads as a negative number and is refused below.
    for (const char* prefix : {"windows-", "windows", "cp"})
      if (t.rfind(prefix, 0) == 0) {
        digits = t.substr(std::string(prefix).size());
        break;
      }
    long codePage = 0;
    // Searches CodePageOfCharset backwards, so the lowest character set with that code page wins.
    // DEFAULT_CHARSET is left out because here it stands for UTF-8, not for a Windows code page.
    // Without a known prefix the digits are empty and Integer refuses them.
    if (Integer(digits, codePage) && codePage > 0)
      for (int c = 0; c <= 255; ++c)
        if (c != DEFAULT_CHARSET && CodePageOfCharset(static_cast<TFontCharset>(c)) == codePage)
          return static_cast<TFontCharset>(c);
  }
  return std::nullopt;
}

std::string CharsetProblem(const std::string& text) {
  return FindCharset(text) ? std::string() : "unknown character set \"" + text + "\" (" + kCharsetHelp + ")";
}

TFontCharset CharsetOption(const std::string& option, const std::string& text) {
  if (auto c = FindCharset(text)) return *c;
  throw CLI::ValidationError(option, CharsetProblem(text));
}

std::string CharsetNumber(const std::string& text) {
  if (auto c = FindCharset(text)) return std::to_string(*c);
  return text;
}

std::string LanguageNumber(const std::string& text) {
  if (auto l = FindLanguage(text)) return std::to_string(static_cast<int>(*l));
  return text;
}

char DelimiterOption(const std::string& option, const std::string& text) {
  // A shell usually passes \t on as two characters, so that spelling is taken along with the word
  // and a real tab.
  if (text == "\\t" || Lower(text) == "tab" || text == "\t") return '\t';
  // The quote and the line ends are refused because CSV needs them for itself. A character of
  // several UTF-8 bytes fails the size test.
  if (text.size() == 1 && text != "\"" && text != "\n" && text != "\r") return text[0];
  throw CLI::ValidationError(option, "expected one character (\\t for a tab), got \"" + text + "\"");
}

// Joins neighbouring lines into a paragraph and refills it; an empty line or one indented by two
// blanks ends the paragraph and is copied as it is. A word longer than the width gets a line of
// its own, uncut.
std::string Wrap(const std::string& text, size_t width) {
  std::istringstream in(text);
  std::string out, line, paragraph;
  auto flush = [&] {
    if (paragraph.empty()) return;
    std::istringstream words(paragraph);
    std::string word, current;
    while (words >> word) {
      // The 1 is the blank between the words: at width 10, "abcd" and "efghi" make 4 + 1 + 5 = 10
      // and share a line; one letter more starts a new one.
      if (!current.empty() && current.size() + 1 + word.size() > width) {
        out += current + "\n";
        current.clear();
      }
      current += (current.empty() ? "" : " ") + word;
    }
    out += current + "\n";
    paragraph.clear();
  };
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("  ", 0) == 0) {
      flush();
      out += line + "\n";
    } else {
      paragraph += (paragraph.empty() ? "" : " ") + line;
    }
  }
  flush();
  // Each piece above was written with a line end, so the last one is taken off again when the text
  // had none.
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

namespace {

// A value outside 60-250, or one that is not a number, counts as unset. At the lower limit the
// descriptions still have 60 - 28 = 32 columns beside the option names.
size_t HelpWidth() {
  const char* columns = std::getenv("COLUMNS");
  long n = 0;
  if (columns && Integer(columns, n) && n >= 60 && n <= 250) return static_cast<size_t>(n);
  return 80;
}

class Formatter : public CLI::Formatter {
 public:
  Formatter() { column_width(28); }

  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrap(CLI::Formatter::make_option_desc(opt), HelpWidth() - get_column_width());
  }
  // A verb in the listing: its first sentence.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string d = sub->get_description();
    for (char& c : d)
      if (c == '\n') c = ' ';
    // The line ends were turned into blanks first, so a sentence that stops at the end of a line
    // is found too. The full stop itself is kept.
    if (const size_t stop = d.find(". "); stop != std::string::npos) d.resize(stop + 1);
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), Wrap(d, HelpWidth() - get_column_width()),
                             get_column_width());
    return out.str();
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string d = app->get_description();
    return d.empty() ? d : Wrap(d, HelpWidth()) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string f = app->get_footer();
    return f.empty() ? f : Wrap(f, HelpWidth()) + "\n";
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> HelpFormatter() { return std::make_shared<Formatter>(); }

}  // namespace varlen::cli
