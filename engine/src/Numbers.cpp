// Decimal numbers: a fast path for the plain forms that fill report fields
// ("12", "-3.50"), exact because mantissa and power of ten are both exact
// doubles; everything else through from_chars.
#include "Numbers.h"

#include <charconv>
#include <cstdint>

namespace varlen::detail {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool IsDecimalNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false;
  while (i < t.size() && Digit(t[i])) ++i, digits = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && Digit(t[i])) ++i, digits = true;
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !Digit(t[i])) return false;
    while (i < t.size() && Digit(t[i])) ++i;
  }
  return i == t.size();
}

bool ParseDecimal(std::string_view t, double& Value) {
  // Plain form: sign, at most 15 digits, an optional fraction.
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool point = false, plain = true;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (Digit(c)) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (++digits > 15) {
        plain = false;
        break;
      }
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      plain = false;
      break;
    }
  }
  if (plain && digits > 0) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    Value = negative ? -v : v;
    return true;
  }
  if (!IsDecimalNumber(t)) return false;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  Value = v;
  return true;
}

}  // namespace varlen::detail
