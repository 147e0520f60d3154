// Byte-string helpers of the engine. NumToStr goes through std::to_chars so
// that the decimal separator never follows the user's locale.
#include "varlen/engine/StrUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace varlen {

// Width is a minimum, filled with blanks on the left and never cut: 3.14159 with Width 8 and
// Decimals 2 gives four blanks and "3.14".
std::string NumToStr(double X, int Width, int Decimals) {
  Decimals = std::max(Decimals, 0);
  Width = std::max(Width, 0);
  // Integer digits of a double are at most 309; grow once more if that ever
  // falls short instead of trusting the estimate.
  std::string text(static_cast<size_t>(Decimals) + 330, '\0');
  std::to_chars_result r;
  for (;;) {
    r = std::to_chars(text.data(), text.data() + text.size(), X, std::chars_format::fixed, Decimals);
    if (r.ec == std::errc()) break;
    text.resize(text.size() * 2);
  }
  text.resize(static_cast<size_t>(r.ptr - text.data()));
  // A negative value that rounds to zero loses its sign: -0.001 with two decimals becomes "-0.00",
  // then "0.00". This comes before the padding, while the sign is still the first byte.
  if (!text.empty() && text.front() == '-' && std::isfinite(X) &&
      text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  if (text.size() < static_cast<size_t>(Width)) text.insert(0, static_cast<size_t>(Width) - text.size(), ' ');
  return text;
}

// The test keeps a negative Count from turning into a huge size_t.
std::string Atkarpa(char Ch, int Count) { return Count > 0 ? std::string(static_cast<size_t>(Count), Ch) : std::string(); }

void DelChar(std::string& S, char Ch) { S.erase(std::remove(S.begin(), S.end(), Ch), S.end()); }

// The result is a view into the caller's bytes, so they must outlive it.
std::string_view trimBlanks(std::string_view S) {
  size_t b = 0;
  size_t e = S.size();
  while (b < e && isBlankByte(S[b])) ++b;
  while (e > b && isBlankByte(S[e - 1])) --e;
  return S.substr(b, e - b);
}

// Bytes outside a-z stay as they are and the length is kept, so offsets found in the result also
// fit S.
std::string upperCaseAscii(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string lowerCaseAscii(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::vector<std::string> SplitTemplateLines(const std::string& Bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (Bytes[i] != '\n' && Bytes[i] != '\r') continue;
    lines.emplace_back(Bytes, start, i - start);
    // CR LF counts as one line end: "a\r\n\nb" gives "a", "" and "b".
    if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A final line end adds no empty line, and empty input gives no lines.
  if (start < Bytes.size()) lines.emplace_back(Bytes, start, Bytes.size() - start);
  return lines;
}

}  // namespace varlen
