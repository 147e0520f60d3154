// Angle conversions between radians and degree text.
#include <gtest/gtest.h>

#include <cmath>

#include "varlen/calc/Calc.h"

namespace varlen {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
// One degree in radians, kept in long double so that the expected values lose nothing before they
// are narrowed.
constexpr long double kDeg = kPi / 180;

// Zero parts at the end are dropped, but an empty minutes field keeps its mark: 10 degrees and 30
// seconds is "10``30". A tiny negative angle gives "0`" without a sign.
TEST(DegreeToStr, Table) {
  struct Case {
    long double radians;
    const char* text;
  } cases[] = {
      {kPi / 2, "90`"},
      {-kPi / 4, "-45`"},
      {45.5L * kDeg, "45`30"},
      {(10 + 30.0L / 3600) * kDeg, "10``30"},
      {(1 + 2.0L / 60 + 3.0L / 3600) * kDeg, "1`2`3"},
      {0, "0`"},
      {1e-21L, "0`"},
      {-1e-21L, "0`"},
      {(29 + 59.9999999999L / 60) * kDeg, "30`"},  // the small addend rounds up
      {2 * kPi, "360`"},
      {static_cast<double>(kPi / 2), "90`"},  // a double just below pi/2
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, DegreeToStr(c.radians)) << static_cast<double>(c.radians);
}

// 1e20 radians is about 5.7e21 degrees.
TEST(DegreeToStr, BeyondThirtyTwoBitsIsAFault) { EXPECT_THROW(DegreeToStr(1e20L), ECalcFault); }

// The sign covers the minutes too, so "-45`30" is -45.5 degrees. Whole turns are taken off, making
// 450 the same as 90, and reading stops at the first character that does not fit.
TEST(StrToDegree, Table) {
  struct Case {
    const char* text;
    double radians;
  } cases[] = {
      {"-45`30", -0.7941248096574199},
      {"45`30", 0.7941248096574199},
      {"+90`", 1.5707963267948966},
      {"90", 1.5707963267948966},
      {"450`", 1.5707963267948966},
      {"10``30", static_cast<double>((10 + 30.0L / 3600) * kDeg)},
      {"45`30`0 and more", 0.7941248096574199},
      {"45abc", static_cast<double>(45 * kDeg)},
      {"0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.radians, static_cast<double>(StrToDegree(c.text))) << c.text;
}

TEST(StrToDegree, HugeDegreesStillReduceToOneTurn) {
  for (const char* text : {"2000000000000000000000000000000000000000000", "-99999999999999999999`59`59"}) {
    const long double r = StrToDegree(text);
    EXPECT_LT(std::fabs(r), 2 * kPi) << text;
  }
}

// A digit must follow the optional sign directly; even a leading blank is refused.
TEST(StrToDegree, NoDigitIsAConversionError) {
  const char* cases[] = {"x", "", "-", "+`30", " 45", "`"};
  for (const char* text : cases) {
    try {
      StrToDegree(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string("Invalid degree ") + text, e.Message());
    }
  }
}

TEST(StrToDegree, ReadsWhatDegreeToStrWrites) {
  // The step of 3607 seconds is one degree and seven seconds, so minutes and seconds vary. The
  // last value is 1295290, just under 360 degrees, so no whole turn is lost on the way back.
  for (int seconds = -400000; seconds <= 1296000; seconds += 3607) {
    const long double radians = seconds / 3600.0L * kDeg;
    const long double back = StrToDegree(DegreeToStr(radians));
    EXPECT_NEAR(static_cast<double>(radians), static_cast<double>(back), 1e-12) << seconds;
  }
}

}  // namespace
}  // namespace varlen
