// Numbers in every notation, valid and invalid, read with "." whatever the
// locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CalcTestUtil.h"

namespace varlen {
namespace {

using testing::Eval;

struct NumberCase {
  const char* text;
  double value;
};

TEST(CalcNumbers, ValidNotations) {
  const NumberCase cases[] = {
      // decimal, fraction, exponent only after a fraction
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"2.5", 2.5},
      {"2.", 2},
      {"0.1", 0.1},
      {"2.83", 2.83},
      {"1.5E3", 1500},
      {"1.E3", 1000},
      {"1.5e-3", 0.0015},
      {"1.5e+3", 1500},
      {"2.5E0", 2.5},
      {"1.0E-400", 0},  // too small reads as 0
      // hexadecimal: "$", "0x", trailing "h"
      {"$FF", 255},
      {"$ff", 255},
      {"$", 0},
      {"0xff", 255},
      {"0XFF", 255},
      {"0x", 0},
      {"0FFh", 255},
      {"0ffH", 255},
      {"10h", 16},
      {"$7FFFFFFF", 2147483647},
      {"$100000000", 4294967296.0},
      // binary
      {"0b101", 5},
      {"0B11", 3},
      {"0b", 0},
      // degrees
      {"90`", 1.5707963267948966},
      {"450`", 1.5707963267948966},
      {"45`30", 0.7941248096574199},
      {"45`30`", 0.7941248096574199},
      {"0`", 0},
      {"360`", 0},
  };
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(0, o.Code) << c.text;
    EXPECT_EQ(c.value, o.Value) << c.text;
  }
}

TEST(CalcNumbers, DegreesMinutesSeconds) {
  const double deg = M_PI / 180;
  auto o = Eval("10``30");
  EXPECT_EQ(0, o.Code);
  EXPECT_DOUBLE_EQ(10 * deg + 30 * deg / 3600, o.Value);
  o = Eval("1`2`3");
  EXPECT_DOUBLE_EQ(deg + 2 * deg / 60 + 3 * deg / 3600, o.Value);
}

TEST(CalcNumbers, InvalidNumbersAreSyntaxErrors) {
  const char* cases[] = {
      "$1G", "$H",  "0x1H", "0xG",   "15E3", "1E3",  "1.5E", "1.5E+", "1.5e-x",
      "12a", "0FF", "1F",   "9.5.1", "45`30.5", "1e", "0b12",  // 0b1, then a stray 2
  };
  for (const char* text : cases) {
    auto o = Eval(text);
    EXPECT_EQ(kCalcSyntaxError, o.Code) << text;
    EXPECT_EQ(0, o.Value) << text;
  }
}

TEST(CalcNumbers, NumberFollowedByAName) {
  // "FFh" is a name, and 12x is a number and then a name: both syntax errors
  // with DefCalcProc's unknown-name error in the first.
  EXPECT_EQ(kCalcUnknownName, Eval("FFh").Code);
  EXPECT_EQ(kCalcSyntaxError, Eval("12x").Code);
}

// A locale with a decimal comma: an installed one, or one compiled with
// localedef into the build tree.
bool UseCommaLocale() {
  for (const char* l : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, l)) return true;
  const std::string dir = std::string(VARLEN_BINARY_DIR) + "/tests/calc/locales";
  const std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
  if (!std::filesystem::exists(dir + "/de_DE.UTF-8") && std::system(cmd.c_str()) != 0) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(CalcNumbers, DecimalPointIsAlwaysAPoint) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  auto o = Eval("1.5+0.25");
  auto e = Eval("1.5E1");
  const std::string degrees = DegreeToStr(StrToDegree("45`30"));
  std::setlocale(LC_ALL, "C");
  ASSERT_STREQ("1,5", probe) << "the locale did not take";
  EXPECT_EQ(0, o.Code);
  EXPECT_EQ(1.75, o.Value);
  EXPECT_EQ(15, e.Value);
  EXPECT_EQ("45`30", degrees);
}

}  // namespace
}  // namespace varlen
