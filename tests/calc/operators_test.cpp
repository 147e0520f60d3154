// Operators and priorities: each operator's meaning, the eight levels, and
// the texts the grammar rejects.
#include <gtest/gtest.h>

#include "CalcTestUtil.h"

namespace varlen {
namespace {

using testing::Eval;

struct ValueCase {
  const char* text;
  double value;
};

TEST(CalcOperators, Meaning) {
  const ValueCase cases[] = {
      // power: 0 ** y is 1
      {"2**10", 1024}, {"0**5", 1}, {"0**0", 1}, {"0**(-1)", 1}, {"2**(-1)", 0.5}, {"9**0.5", 3},
      // complement and not
      {"~5", -6}, {"~0", -1}, {"~-1", 0}, {"~2.9", -3}, {"!0", 1}, {"!1", 0}, {"!2", 1},
      {"!257", 0},   // 257 modulo 256 is 1
      {"!-255", 0},  // so is -255
      {"!1.9", 0}, {"!(1<2)", 0}, {"--3", 3}, {"-+-3", 3}, {"+4", 4}, {"!!5", 0},
      // products
      {"6*7", 42}, {"7/2", 3.5}, {"-7/2", -3.5}, {"7 % 3", 1}, {"-7 % 3", -1}, {"7 % -3", 1},
      {"7.9 % 3.9", 1}, {"-2147483648 % -1", 0}, {"200 %% 15", 30}, {"15 %% 200", 30},
      // sums
      {"1+2", 3}, {"1-2", -1}, {"0.1+0.2", 0.1 + 0.2},
      // comparisons
      {"1 < 2", 1}, {"2 < 1", 0}, {"2 <= 2", 1}, {"3 <= 2", 0}, {"2 == 2.0", 1}, {"2 == 2.0000001", 0},
      {"2 <> 2", 0}, {"3 >< 4", 1}, {"3 != 3", 0}, {"2 >= 3", 0}, {"3 >= 3", 1}, {"3 > 2", 1},
      // bitwise on cut operands
      {"6 & 3", 2}, {"6 ^ 3", 5}, {"6 | 3", 7}, {"6.9 | 1.9", 7}, {"-1 & 255", 255},
  };
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(0, o.Code) << c.text;
    EXPECT_EQ(c.value, o.Value) << c.text;
  }
}

TEST(CalcOperators, Priorities) {
  const ValueCase cases[] = {
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"-2**2", -4},        // unary looser than "**"
      {"~1**2", -2},        // ~(1**2)
      {"2*3**2", 18},
      {"10-4-3", 3},        // left to right
      {"100/10/5", 2},
      {"2*3%4", 2},         // (2*3)%4
      {"200%%10*2", 40},    // one level, from the left
      {"1 < 2 < 3", 1},     // (1<2)<3
      {"3 > 2 > 1", 0},     // (3>2)>1
      {"1+1 == 2", 1},      // sums bind tighter than comparisons
      {"1 ^ 3 & 2", 2},     // one bitwise level, from the left: (1^3)&2
      {"1 | 2 == 2", 1},    // comparisons tighter than bits: 1|(2==2)
      {"6 & 3 | 8", 10},
      {"-3 % 2", -1},
      {"!0 + 1", 2},        // !0 then +1
      {"-(2)**2", -4},
  };
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(0, o.Code) << c.text;
    EXPECT_EQ(c.value, o.Value) << c.text;
  }
}

TEST(CalcOperators, StatementLists) {
  const ValueCase cases[] = {{"1;2;3", 3}, {"1 ; 2", 2}, {"(1);(2)", 2}};
  for (const auto& c : cases) {
    auto o = Eval(c.text);
    EXPECT_EQ(0, o.Code) << c.text;
    EXPECT_EQ(c.value, o.Value) << c.text;
  }
}

TEST(CalcOperators, SyntaxErrors) {
  const char* cases[] = {
      "",         // empty text
      "   ",      //
      "2**3**2",  // second "**" left over
      "2**-1",    // a sign may not start the exponent
      "1;",       // an expression must follow ";"
      ";1",       //
      "(1;2)",    // no statement list inside parentheses
      "(1+2",     // missing ")"
      "1+2)",     //
      "1 2",      //
      "1 +",      //
      "1 + ?",    //
      "*2",       //
      "round(1;2)",
      "()",
      "1 = 2",
  };
  for (const char* text : cases) {
    auto o = Eval(text);
    EXPECT_EQ(kCalcSyntaxError, o.Code) << "[" << text << "]";
    EXPECT_EQ(0, o.Value) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace varlen
