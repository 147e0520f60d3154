// Decimal numbers: a fast path for the plain forms that fill report fields
// ("12", "-3.50"), exact because mantissa and power of ten are both exact
// doubles; everything else through from_chars.
#include "Numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace varlen::detail {
namespace {

// Reads decimal texts into doubles and writes doubles with a fixed number of decimals, keeping no
// state between calls. ParseDecimal tries a short integer path first and falls back to
// IsDecimalNumber and from_chars. ParseCommaNumber rewrites its text through DotForm and joins the
// same route. For writing, Scale turns the double into a rounded integer, FormatFixedBefore spells
// that backwards and FormatFixed copies the result forward. ScaledValue gets from such an integer
// the double that ParseDecimal would read, without parsing the text.
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Ends at 1e22, the largest power of ten that a double holds exactly; a rounded entry would break
// the single exact division that ParseDecimal relies on.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^19 is the largest power of ten that fits 64 bits; it is also the limit for scaled values.
constexpr uint64_t kTens[] = {1ULL,
                              10ULL,
                              100ULL,
                              1000ULL,
                              10000ULL,
                              100000ULL,
                              1000000ULL,
                              10000000ULL,
                              100000000ULL,
                              1000000000ULL,
                              10000000000ULL,
                              100000000000ULL,
                              1000000000000ULL,
                              10000000000000ULL,
                              100000000000000ULL,
                              1000000000000000ULL,
                              10000000000000000ULL,
                              100000000000000000ULL,
                              1000000000000000000ULL,
                              10000000000000000000ULL};

// |X| * 10^Decimals rounded half to even, exactly: X is m * 2^e with m an
// integer of 53 bits, so m * 10^Decimals fits 128 bits and the shift by e
// is exact, its remainder telling the rounding.
bool Scale(double X, int Decimals, uint64_t& Scaled) {
  // 10^17 is below 2^57, so the product with a 53-bit m stays below 2^110, which the shifts
  // further down depend on.
  if (!std::isfinite(X) || Decimals < 0 || Decimals > 17) return false;
  uint64_t bits;
  std::memcpy(&bits, &X, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;  // subnormal
  if (biased != 0) {
    m |= uint64_t{1} << 52;
    // The exponent bias of 1023 plus the 52 fraction bits: 2.5 has biased 1024, so m is 5 * 2^50
    // and e is -51.
    e = biased - 1075;
  }
  using u128 = unsigned __int128;
  const u128 limit = kTens[19];
  const u128 p = static_cast<u128>(m) * kTens[Decimals];
  if (e >= 0) {
    // p < 2^110: shifted by up to 17 it stays in 128 bits.
    if (e > 17 || (p << e) >= limit) return false;
    Scaled = static_cast<uint64_t>(p << e);
    return true;
  }
  const int k = -e;
  // p is below 2^110 and half a unit is at least 2^111 here. This also catches X == 0 and keeps
  // the shifts below within 128 bits.
  if (k > 111) {  // below half of one unit: rounds to 0
    Scaled = 0;
    return true;
  }
  u128 n = p >> k;
  const u128 rest = p & ((u128{1} << k) - 1);
  const u128 half = u128{1} << (k - 1);
  // With no decimals, 2.5 leaves n = 2 and exactly half, and stays 2 as n is even; 3.5 leaves n =
  // 3 and goes up to 4.
  if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  // Checked after the rounding, which may itself have reached the limit.
  if (n >= limit) return false;
  Scaled = static_cast<uint64_t>(n);
  return true;
}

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
  // Digits on either side of the point are enough: "5." and ".5" pass, "." and "e5" do not.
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
  // Plain form: sign, at most 15 digits, an optional fraction. (More
  // digits wrap the mantissa, which is then not used.)
  const char* p = t.data();
  const char* const e = p + t.size();
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t mantissa = 0;
  const char* const whole = p;
  while (p < e && static_cast<unsigned char>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
  size_t digits = static_cast<size_t>(p - whole), fraction = 0;
  if (p < e && *p == '.') {
    const char* const first = ++p;
    while (p < e && static_cast<unsigned char>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
    fraction = static_cast<size_t>(p - first);
    digits += fraction;
  }
  // A mantissa below 10^15 is exact as a double, so the one division is the only rounding. "-3.50"
  // gives mantissa 350 and fraction 2, hence 350 / 100 = 3.5, then negated. Leading zeros count as
  // digits and may send a text to the slower way.
  if (p == e && digits > 0 && digits <= 15) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    Value = negative ? -v : v;
    return true;
  }
  // from_chars alone would also take "inf" and "nan".
  if (!IsDecimalNumber(t)) return false;
  // from_chars accepts no leading "+".
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A number out of a double's range, such as "1e999", fails here and leaves Value as it was.
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  Value = v;
  return true;
}

namespace {
// "00" "01" .. "99": two digits a step.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    // Pair i starts at 2 * i: 42 has its "4" at 84 and its "2" at 85.
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();
}  // namespace

char* FormatFixedBefore(double X, int Decimals, char* End, uint64_t& Scaled, bool ZeroUnsigned) {
  uint64_t q = 0;
  if (!Scale(X, Decimals, q)) return nullptr;
  Scaled = q;
  char* p = End;
  int i = 0;
  // Runs by the count of decimals, not until q is used up, which keeps the zeros after the point:
  // 0.05 scales to 5 and is written "05".
  for (; i + 2 <= Decimals; i += 2) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (q % 100)], 2);
    q /= 100;
  }
  if (i < Decimals) {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (Decimals > 0) *--p = '.';
  while (q >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (q % 100)], 2);
    q /= 100;
  }
  if (q >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * q], 2);
  } else {
    *--p = static_cast<char>('0' + q);
  }
  // signbit also sees the sign of -0.0. -0.001 with two decimals is "-0.00", or "0.00" with
  // ZeroUnsigned.
  if (std::signbit(X) && !(ZeroUnsigned && Scaled == 0)) *--p = '-';
  return p;
}

bool FormatFixed(double X, int Decimals, char* Out, size_t& Length, uint64_t* Scaled) {
  char digits[48];
  uint64_t q = 0;
  const char* begin = FormatFixedBefore(X, Decimals, digits + sizeof digits, q, false);
  if (!begin) return false;
  Length = static_cast<size_t>(digits + sizeof digits - begin);
  std::memcpy(Out, begin, Length);
  if (Scaled) *Scaled = q;
  return true;
}

bool ScaledValue(uint64_t Scaled, int Decimals, bool Negative, double& Value) {
  // ParseDecimal counts the whole part's digits (at least one) and the
  // decimals: 15 at most when both of these hold.
  if (Decimals < 0 || Decimals > 14 || Scaled >= kTens[15]) return false;
  // The same operands and division as in ParseDecimal, so the result is the same double bit for
  // bit.
  const double v = static_cast<double>(Scaled) / kPow10[Decimals];
  Value = Negative ? -v : v;
  return true;
}

// "1.234,56" becomes "1234.56". On failure Out may hold the part read so far.
bool DotForm(std::string_view t, std::string& Out) {
  Out.clear();
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) Out += t[i++];
  const size_t start = i;
  size_t group = 0;  // digits since the last "."
  bool grouped = false;
  for (; i < t.size() && t[i] != ','; ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      Out += t[i];
      ++group;
    } else if (t[i] == '.' && group > 0 && (grouped ? group == 3 : group <= 3)) {
      grouped = true;
      group = 0;
    } else {
      return false;
    }
  }
  // Refuses a text without whole digits (",5") and a last group that is not three long ("12.34" or
  // "1.").
  if (i == start || (grouped && group != 3)) return false;
  if (i < t.size()) {  // the fraction
    Out += '.';
    // A comma needs at least one digit after it, so "23," fails although ParseDecimal takes "23.".
    if (++i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      Out += t[i];
    }
  }
  return true;
}

bool ParseCommaNumber(std::string_view Text, double& Value) {
  std::string dot;
  return DotForm(Text, dot) && ParseDecimal(dot, Value);
}

}  // namespace varlen::detail
