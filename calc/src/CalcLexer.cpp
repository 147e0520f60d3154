// The token reader. Numbers: "$", "0x" and a trailing "h" for hexadecimal,
// "0b" for binary, the grave accent for degrees, a fraction and an exponent
// only after a fraction. Decimal numbers are converted by std::from_chars, so
// they read as the nearest double whatever the locale.
#include "varlen/calc/CalcLexer.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cstdint>

#include "CalcArith.h"

namespace varlen {
namespace {

constexpr uint8_t kNoDigit = 0xFF;

// Digit value of a byte: 0-9, then the letters A to Z in either case 10-35.
constexpr std::array<uint8_t, 256> kDigitValue = [] {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNoDigit;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}();

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr unsigned char Lower(unsigned char c) { return (c | 0x20); }

// Value of a run of digits that are all below base; an empty run is 0.
double RunValue(const char* p, const char* e, unsigned base) {
  long double v = 0;
  for (; p < e; ++p) v = v * base + kDigitValue[static_cast<unsigned char>(*p)];
  if (v > DBL_MAX) calc::RaiseFault(CalcFault::Overflow);
  return static_cast<double>(v);
}

// Decimal exponent of the first significant digit, plus one, of a decimal
// text that from_chars found out of range: positive means too large.
int64_t Magnitude(const char* p, const char* e) {
  int64_t digits = 0;
  while (p < e && *p == '0') ++p;
  for (; p < e && IsDigit(*p); ++p) ++digits;
  if (p < e && *p == '.') {
    ++p;
    if (digits == 0) {
      while (p < e && *p == '0') ++p, --digits;
    }
    while (p < e && IsDigit(*p)) ++p;
  }
  int64_t exponent = 0;
  if (p < e && Lower(*p) == 'e') {
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < e; ++p)
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return digits + exponent;
}

double DecimalValue(const char* p, const char* e) {
  double v = 0;
  auto r = std::from_chars(p, e, v);
  if (r.ec == std::errc()) return v;
  // Out of range: too large overflows, too small reads as 0 as in any
  // double arithmetic.
  if (Magnitude(p, e) > 0) calc::RaiseFault(CalcFault::Overflow);
  return 0;
}

}  // namespace

TToken CalcLexer::Next() {
  const char* p = pos_;
  while (p < end_ && static_cast<unsigned char>(*p) - 1u < 32u) ++p;
  pos_ = p;
  if (p == end_) return token_ = tkEOF;
  const unsigned char c = static_cast<unsigned char>(*p);
  auto next = [&](char want) {
    if (p + 1 < end_ && p[1] == want) {
      pos_ = p + 2;
      return true;
    }
    pos_ = p + 1;
    return false;
  };
  switch (c) {
    case 0: return token_ = tkEOF;
    case '$':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return token_ = ReadNumber();
    case '=': return token_ = next('=') ? tkEQ : tkASSIGN;
    case '(': pos_ = p + 1; return token_ = tkLBRACE;
    case ')': pos_ = p + 1; return token_ = tkRBRACE;
    case ';': pos_ = p + 1; return token_ = tkSEMICOLON;
    case '*': return token_ = next('*') ? tkPOW : tkMUL;
    case '~': pos_ = p + 1; return token_ = tkINV;
    case '!': return token_ = next('=') ? tkNE : tkNOT;
    case '/': pos_ = p + 1; return token_ = tkDIV;
    case '%': return token_ = next('%') ? tkPER : tkMOD;
    case '+': pos_ = p + 1; return token_ = tkADD;
    case '-': pos_ = p + 1; return token_ = tkSUB;
    case '<':
      if (next('=')) return token_ = tkLE;
      return token_ = next('>') ? tkNE : tkLT;
    case '>':
      if (next('=')) return token_ = tkGE;
      return token_ = next('<') ? tkNE : tkGT;
    case '|': pos_ = p + 1; return token_ = tkOR;
    case '^': pos_ = p + 1; return token_ = tkXOR;
    case '&': pos_ = p + 1; return token_ = tkAND;
    default: break;
  }
  if (c == '#' || c == '_' || IsLetter(c)) {
    // "#" and "_" only first; the rest letters and digits.
    uint8_t n = 0;
    ident_[n++] = static_cast<char>(c == '#' || c == '_' ? c : Lower(c));
    ++p;
    for (; p < end_ && n < kMaxIdentLength; ++p) {
      const unsigned char d = static_cast<unsigned char>(*p);
      if (IsLetter(d))
        ident_[n++] = static_cast<char>(Lower(d));
      else if (IsDigit(d))
        ident_[n++] = static_cast<char>(d);
      else
        break;
    }
    identLength_ = n;
    pos_ = p;
    return token_ = tkIDENT;
  }
  return token_ = tkERROR;  // the read position stays on the character
}

TToken CalcLexer::ReadNumber() {
  const char* p = pos_;
  auto at = [this](const char* q) -> unsigned char { return q < end_ ? static_cast<unsigned char>(*q) : 0; };

  // A hexadecimal run takes 0-9 and A-H: G and H make it invalid.
  auto hexRun = [&](const char* q) {
    const char* e = q;
    bool bad = false;
    for (uint8_t d; (d = kDigitValue[at(e)]) < 18; ++e) bad |= d >= 16;
    pos_ = e;
    if (bad) return tkERROR;
    number_ = RunValue(q, e, 16);
    return tkNUMBER;
  };

  if (*p == '$') return hexRun(p + 1);
  if (*p == '0' && Lower(at(p + 1)) == 'x') return hexRun(p + 2);
  if (*p == '0' && Lower(at(p + 1)) == 'b') {
    const char* e = p + 2;
    while (at(e) == '0' || at(e) == '1') ++e;
    pos_ = e;
    number_ = RunValue(p + 2, e, 2);
    return tkNUMBER;
  }

  // Decimal digits and A to F: hexadecimal when "h" follows, else decimal.
  // The decimal value is gathered on the way for the common short number.
  const char* e = p;
  bool letters = false;
  uint64_t mantissa = 0;
  for (uint8_t d; (d = kDigitValue[at(e)]) < 16; ++e) {
    letters |= d >= 10;
    mantissa = mantissa * 10 + d;
  }
  if (Lower(at(e)) == 'h') {
    pos_ = e + 1;
    number_ = RunValue(p, e, 16);
    return tkNUMBER;
  }
  pos_ = e;
  if (letters) return tkERROR;

  if (at(e) == '`') {
    // Degrees, then minutes, then after a second mark seconds.
    const double d = DecimalValue(p, e);
    const char* m = ++e;
    while (IsDigit(at(e))) ++e;
    const double minutes = e > m ? DecimalValue(m, e) : 0;
    double seconds = 0;
    if (at(e) == '`') {
      const char* s = ++e;
      while (IsDigit(at(e))) ++e;
      if (e > s) seconds = DecimalValue(s, e);
    }
    pos_ = e;
    number_ = calc::DegreeLiteral(d, minutes, seconds);
    return tkNUMBER;
  }

  std::ptrdiff_t fractionDigits = 0;
  const bool point = at(e) == '.';
  if (point) {
    const char* f = ++e;
    while (IsDigit(at(e))) mantissa = mantissa * 10 + static_cast<unsigned>(*e++ - '0');
    fractionDigits = e - f;
    if (Lower(at(e)) == 'e') {
      ++e;
      if (at(e) == '+' || at(e) == '-') ++e;
      if (!IsDigit(at(e))) {
        pos_ = e;
        return tkERROR;
      }
      while (IsDigit(at(e))) ++e;
      fractionDigits = -1;  // no short cut with an exponent
    }
  }
  pos_ = e;
  // Up to 15 digits and 22 decimals the quotient of two exact doubles is the
  // correctly rounded value; the rest goes to from_chars.
  const std::ptrdiff_t digits = (e - p) - (point ? 1 : 0);
  if (fractionDigits >= 0 && digits <= 15 && fractionDigits <= 22)
    number_ = static_cast<double>(mantissa) / kPow10[fractionDigits];
  else
    number_ = DecimalValue(p, e);
  return tkNUMBER;
}

}  // namespace varlen
