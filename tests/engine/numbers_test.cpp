// Fixed-point formatting by integers against std::to_chars, and the value
// the sums read back from it against ParseDecimal.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Numbers.h"

namespace varlen::detail {
namespace {

// Checks the integer formatting and the decimal parsing against the standard library, which serves
// as the reference. A formatted text is compared with that of to_chars and then parsed back, and
// the value rebuilt from the scaled integer must be the same double. The shared helper does not
// count a refused input as a failure; the table of limits and the total at the end of the sweep
// keep the integer way from refusing too much.
std::string Reference(double x, int decimals) {
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
  return std::string(buffer, r.ptr);
}

// Formats x both ways; false when FormatFixed leaves it to to_chars.
bool SameAsToChars(double x, int decimals) {
  char out[40];
  size_t length = 0;
  uint64_t scaled = 0;
  if (!FormatFixed(x, decimals, out, length, &scaled)) return false;
  const std::string text(out, length);
  EXPECT_EQ(text, Reference(x, decimals)) << x << " with " << decimals;
  // The sums' reading, where it is the plain one.
  const std::string_view unsigned_ = std::string_view(text).substr(text.front() == '-' ? 1 : 0);
  double parsed = 0, value = 0;
  EXPECT_TRUE(ParseDecimal(text, parsed)) << text;
  // The scaled integer is unsigned, so the sign is passed apart; that way a text of -0.00 can
  // still give a negative zero.
  if (ScaledValue(scaled, decimals, text.front() == '-', value)) {
    // Bytes are compared because == takes 0.0 and -0.0 for equal.
    EXPECT_EQ(std::memcmp(&parsed, &value, sizeof value), 0) << text;
  } else {
    // A refusal is accepted only above 15 digits, counted without sign and point. Up to 15 digits
    // the integer fits a double exactly.
    EXPECT_GT(unsigned_.size() - (decimals > 0 ? 1 : 0), 15u) << text;
  }
  return true;
}

// The plain form and the rest agree with from_chars, bit for bit.
TEST(ParseDecimal, PlainFormAndTheRest) {
  const std::pair<const char*, bool> cases[] = {
      {"5", true},     {"5.", true},     {".5", true},      {"+5", true},     {"-0", true},
      {"-12.50", true}, {"0.1", true},   {"1e5", true},     {"-2.5E-3", true}, {"123456789012345", true},
      {"1234567890123456", true},        {"0000000000000001", true},         {"99999999999999999999999", true},
      {"", false},     {"-", false},     {".", false},      {"1.2.3", false}, {" 5", false},
      {"5 ", false},   {"--5", false},   {"5-", false},     {"1e", false},    {"0x10", false},
      {"inf", false},  {"+.e1", false},
  };
  for (const auto& [text, valid] : cases) {
    // No case has the value -1, so a parse that reports success without storing a result fails the
    // comparison below.
    double value = -1;
    EXPECT_EQ(ParseDecimal(text, value), valid) << text;
    if (!valid) continue;
    std::string_view t(text);
    // from_chars takes no leading plus, though ParseDecimal does.
    if (t.front() == '+') t.remove_prefix(1);
    double reference = 0;
    std::from_chars(t.data(), t.data() + t.size(), reference);
    EXPECT_EQ(std::memcmp(&value, &reference, sizeof value), 0) << text;
  }
}

// The decimal-comma convention: "," before the fraction, "." only between
// groups of three; anything else is no number (so 23.75 is not read as 2375).
TEST(DotForm, GroupsOfThreeAndAComma) {
  const struct {
    const char* text;
    const char* dot;  // null: no number
  } cases[] = {
      {"23,75", "23.75"}, {"1.234,56", "1234.56"}, {"-1.234.567", "-1234567"}, {"1234", "1234"},
      {"+0,5", "+0.5"},   {"23.75", nullptr},      {"1.23,4", nullptr},        {"1.2345", nullptr},
      {",5", nullptr},    {"5,", nullptr},         {"1,2,3", nullptr},         {"", nullptr},
      {"12a", nullptr},   {".123", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string dot;
    ASSERT_EQ(DotForm(c.text, dot), c.dot != nullptr);
    if (c.dot) {
      EXPECT_EQ(dot, c.dot);
    }
  }
  double v = 0;
  EXPECT_TRUE(ParseNumber("1.234,5", true, v));
  EXPECT_EQ(v, 1234.5);
  EXPECT_FALSE(ParseNumber("1.234,5", false, v));
}

TEST(FormatFixed, TiesSignsAndLimits) {
  struct Case {
    double x;
    int decimals;
    const char* text;  // nullptr: left to to_chars
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already one less before
  // it is formatted. The limits lie between 1e18 and 1e19, and between 17 and 18 decimals.
  const Case cases[] = {
      {0.125, 2, "0.12"},     {0.375, 2, "0.38"},  // exact halves go to even
      {2.5, 0, "2"},          {3.5, 0, "4"},
      {-0.0, 2, "-0.00"},     {-0.001, 2, "-0.00"},
      {1.005, 2, "1.00"},     {2.675, 2, "2.67"},  // below the half they look like
      {5e-324, 3, "0.000"},   {1e-300, 17, "0.00000000000000000"},
      {1234.5678, 2, "1234.57"}, {9007199254740993.0, 0, "9007199254740992"},
      {1e18, 0, "1000000000000000000"}, {-123456789.125, 1, "-123456789.1"},
      {1e19, 0, nullptr},     {1.5, 18, nullptr},
      {inf, 2, nullptr},      {std::nan(""), 2, nullptr},
  };
  for (const Case& c : cases) {
    char out[40];
    size_t length = 0;
    const bool done = FormatFixed(c.x, c.decimals, out, length);
    ASSERT_EQ(done, c.text != nullptr) << c.x;
    if (c.text) {
      EXPECT_EQ(std::string(out, length), c.text);
      EXPECT_EQ(std::string(out, length), Reference(c.x, c.decimals));
    }
  }
}

// As NumToStr spells it: no "-" before a number that rounds to zero.
TEST(FormatFixed, BackwardsWithoutTheSignOfZero) {
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  uint64_t scaled = 7;
  // -0.005 keeps its minus: the nearest double is slightly larger in size than 0.005, so it rounds
  // to 0.01 and not to zero.
  for (const auto& [x, text] : {std::pair{-0.001, "0.00"}, {-0.0, "0.00"}, {-0.005, "-0.01"}, {12.345, "12.35"}}) {
    // The text finishes at end and the returned pointer is its start, so the two together bound
    // the string.
    const char* begin = FormatFixedBefore(x, 2, end, scaled, true);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(std::string(begin, static_cast<const char*>(end)), text);
  }
  EXPECT_EQ(FormatFixedBefore(1e300, 2, end, scaled, true), nullptr);
}

TEST(FormatFixed, SweepMatchesToCharsAndParseDecimal) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(15);
  int formatted = 0;
  for (int decimals = 0; decimals <= 17; ++decimals)
    for (int i = 0; i < 4000; ++i) {
      // Quantities run from 1 to 17 and discounts over 0, 5, 10 and 15 percent: i = 7 gives 8 *
      // 4.75 * 85 / 100 = 32.3.
      const int qty = i % 17 + 1, disc = i % 4 * 5;
      const double amount = qty * (1.25 + (i % 100) * 0.5) * (100 - disc) / 100;
      uint64_t bits = random();
      double any;
      // Random bits can form any double, huge values, infinities and NaN included.
      std::memcpy(&any, &bits, sizeof any);
      // Dividing by a power of two gives finite binary fractions, so exact ties at the rounding
      // place turn up, as 1/8 does with two decimals.
      const double halves = std::ldexp(static_cast<double>(random() % (1u << 20)), -static_cast<int>(random() % 24));
      for (const double x : {amount, -amount, any, halves, -halves, (random() % 1000000) * 0.001})
        formatted += SameAsToChars(x, decimals);
    }
  // More than 288000 of the 432000 values must be formatted. Without this check a FormatFixed that
  // refused everything would pass, since the helper then compares nothing.
  EXPECT_GT(formatted, 18 * 4000 * 4);  // most take the integer way
}

}  // namespace
}  // namespace varlen::detail
