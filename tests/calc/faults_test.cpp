// Arithmetic faults: each reaches the caller as ECalcFault naming the fault,
// whatever the floating-point environment, and leaves the result alone.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "CalcTestUtil.h"

namespace varlen {
namespace {

// Runs expression texts through Calculate and checks the ECalcFault that comes out. The table and
// some single tests pair a text with its expected fault and hand both to ExpectFault, which does
// the catching and comparing. The remaining tests look at the recorded error code, the message
// texts and the helpers power and fmod directly. The error code and the floating-point rounding
// mode outlive a calculation, so a test that changes either puts it back.
struct FaultCase {
  std::string text;
  CalcFault fault;
};

// Any index that reaches CalcSumValue yields 1, so a fault from sum can only come from converting
// the index.
class SumOfBigIndex : public CalcComponent {
 public:
  double CalcSumValue(int) override { return 1; }
  bool CalcChecking() const override { return false; }
};

void ExpectFault(const FaultCase& c) {
  // 42 is a marker: a calculation that stored anything before throwing would change it.
  double r = 42;
  try {
    Calculate(c.text, r);
    // This failure does not end the function, so the check of r still runs. An exception of
    // another type is not caught here and ends the whole calling test.
    ADD_FAILURE() << "no fault: " << c.text;
  } catch (const ECalcFault& e) {
    EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(e.Fault())) << c.text << ": " << e.Message();
    EXPECT_FALSE(e.Message().empty());
  }
  EXPECT_EQ(42, r) << c.text;
}

TEST(CalcFaults, Table) {
  // Several texts sit just past a limit. 2147483647.5 rounds to 2147483648, one above the largest
  // 32-bit integer; 300 hexadecimal F digits give nearly 2 to the power 1200, beyond a double; 0.9
  // is cut to 0 before "%" divides by it.
  const FaultCase cases[] = {
      {"1/0", CalcFault::ZeroDivide},
      {"0/0", CalcFault::ZeroDivide},
      {"1/(0.5-0.5)", CalcFault::ZeroDivide},
      {"1.0E308*10", CalcFault::Overflow},
      {"1.0E308+1.0E308", CalcFault::Overflow},
      {"-1.0E308-1.0E308", CalcFault::Overflow},
      {"1.0E308/0.1", CalcFault::Overflow},
      {"1.0E308 %% 1000", CalcFault::Overflow},
      {"1.0E200**2", CalcFault::Overflow},
      {"10**400", CalcFault::Overflow},
      {"1.0E400", CalcFault::Overflow},
      {"1" + std::string(400, '0') + ".0", CalcFault::Overflow},
      {"$" + std::string(300, 'F'), CalcFault::Overflow},
      {"0x" + std::string(300, 'f'), CalcFault::Overflow},
      {"0b" + std::string(1100, '1'), CalcFault::Overflow},
      {std::string(400, '9') + "`", CalcFault::Overflow},
      {"(-2)**2", CalcFault::NegativeLog},
      {"(-8)**(1/3)", CalcFault::NegativeLog},
      {"round(2147483647.5)", CalcFault::IntRange},
      {"round(-2147483649)", CalcFault::IntRange},
      {"trunc(2147483648)", CalcFault::IntRange},
      {"trunc(-1.0E10)", CalcFault::IntRange},
      {"~2147483648", CalcFault::IntRange},
      {"!4294967297", CalcFault::IntRange},
      {"3000000000 % 7", CalcFault::IntRange},
      {"7 % 3000000000", CalcFault::IntRange},
      {"3000000000 | 0", CalcFault::IntRange},
      {"0 ^ -3000000000", CalcFault::IntRange},
      {"1.0E300 & 1", CalcFault::IntRange},
      {"5 % 0", CalcFault::IntZeroDivide},
      {"5 % 0.9", CalcFault::IntZeroDivide},
      {"5 % -0.5", CalcFault::IntZeroDivide},
  };
  for (const auto& c : cases) ExpectFault(c);
}

TEST(CalcFaults, SumRoundsItsIndexIn32Bits) {
  SumOfBigIndex c;
  CalcComponentScope scope(&c);
  ExpectFault({"sum(1.0E10)", CalcFault::IntRange});
}

TEST(CalcFaults, FaultsComeAfterEarlierErrorsAreRecorded) {
  SetCalcErrorCode(kCalcNoError);
  double r = 0;
  // The unknown name only records its code and evaluation goes on to 1/0, which throws; the code
  // must survive that.
  EXPECT_THROW(Calculate("nosuch + 1/0", r), ECalcFault);
  EXPECT_EQ(kCalcUnknownName, CalcErrorCode());
  SetCalcErrorCode(kCalcNoError);
}

TEST(CalcFaults, MessagesNameTheFault) {
  EXPECT_NE(std::string::npos, ECalcFault(CalcFault::ZeroDivide).Message().find("division by zero"));
  EXPECT_NE(std::string::npos, ECalcFault(CalcFault::Overflow).Message().find("overflow"));
  EXPECT_NE(std::string::npos, ECalcFault(CalcFault::NegativeLog).Message().find("Logarithm"));
  EXPECT_NE(std::string::npos, ECalcFault(CalcFault::IntRange).Message().find("32-bit"));
  EXPECT_NE(std::string::npos, ECalcFault(CalcFault::IntZeroDivide).Message().find("Integer division by zero"));
  // The reference keeps the temporary alive to the end of the test, and the text is read through
  // the base class.
  const Exception& base = ECalcFault(CalcFault::Overflow);
  EXPECT_EQ("Floating point overflow", base.Message());
}

TEST(CalcFaults, IndependentOfTrapsAndRoundingMode) {
  // Faults are tested for, not trapped: a changed rounding mode changes no
  // result of round and no fault.
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  double r = 0;
  // Halves go to the even neighbour: 2 + -4 = -2. Rounding upward would give 3 + -3 = 0.
  Calculate("round(2.5) + round(-3.5)", r);
  std::fesetround(saved);
  EXPECT_EQ(-2, r);
  ExpectFault({"1/0", CalcFault::ZeroDivide});
}

TEST(CalcFaults, HelperFunctions) {
  EXPECT_THROW(varlen::fmod(1, 0), ECalcFault);
  // A negative base faults even with a whole exponent, while a zero base gives 1 for every
  // exponent tried below, negative ones included.
  EXPECT_THROW(power(-1, 2), ECalcFault);
  EXPECT_THROW(power(1.0E300, 2), ECalcFault);
  EXPECT_EQ(1, power(0, -5));
  EXPECT_EQ(1, power(0, 0));
  EXPECT_EQ(1024, power(2, 10));
  EXPECT_EQ(0.25, power(2, -2));
  EXPECT_EQ(1, varlen::fmod(7, 3));
  // The remainder takes the sign of the dividend; the sign of the divisor has no effect.
  EXPECT_EQ(-1, varlen::fmod(-7, 3));
  EXPECT_EQ(1, varlen::fmod(7, -3));
  EXPECT_EQ(1.5, varlen::fmod(7.5, 2));
}

}  // namespace
}  // namespace varlen
