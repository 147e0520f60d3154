// The expression evaluator: a text of arithmetic on doubles, evaluated while
// it is parsed, with every name resolved through a callback.
//
// State is per thread: each evaluation keeps its reading state on its own
// stack, and the error code and the link to the calculator component are
// thread-local, so two reports may evaluate at once in two threads while
// within one thread all calculator components share one error code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "varlen/calc/CalcLexer.h"
#include "varlen/platform/Exception.h"

namespace varlen {

// What a callback is asked to do.
enum TCalcCBType : uint8_t {
  ctGetValue = 0,  // write the value of Name into Value
  ctSetValue = 1,  // accept Value assigned to Name
  ctFunction = 2   // Value holds the argument; replace it with Name(argument)
};

// The name callback. Name arrives in lower case (a leading "#" stays) and is
// only valid during the call. Returns true when the callback knew the name.
// Keep one TCalcProc for many evaluations: wrapping a lambda that captures
// more than a pointer or two allocates.
using TCalcProc = std::function<bool(TCalcCBType Kind, std::string_view Name, double& Value)>;

// Translatable texts of the calculator.
inline constexpr std::string_view SSyntaxError = "Syntax error.";
inline constexpr std::string_view SFunctionError = "Unknown function or variable";
inline constexpr std::string_view SInvalidDegree = "Invalid degree %s";

// Error codes left by an evaluation.
inline constexpr int kCalcNoError = 0;
inline constexpr int kCalcSyntaxError = 1;
inline constexpr int kCalcUnknownName = 2;

// The error code of this thread: the code of the last error found by any
// evaluation in the thread. Evaluations never reset it; the calculator
// component clears it before each of its evaluations.
int CalcErrorCode() noexcept;
void SetCalcErrorCode(int Code) noexcept;
// The message of the first error found since the code was last set to
// kCalcNoError ("Syntax error.", or "Unknown function or variable" with the
// name); empty when there was none.
const std::string& CalcErrorMessage() noexcept;

// Raised by the calculator component's variable store.
class ECalculate : public Exception {
 public:
  using Exception::Exception;
};

enum class CalcFault : uint8_t {
  ZeroDivide,     // a real divided by zero
  Overflow,       // a result or a number beyond the range of a double
  NegativeLog,    // "**" with a negative base (its logarithm)
  IntRange,       // rounding or cutting outside the 32-bit signed range
  IntZeroDivide,  // "%" with a right operand that cuts to 0
};

// An arithmetic fault during an evaluation. Never turned into an error code:
// it reaches whoever started the evaluation.
class ECalcFault : public Exception {
 public:
  explicit ECalcFault(CalcFault Fault);
  CalcFault Fault() const noexcept { return fault_; }

 private:
  CalcFault fault_;
};

// The calculator component an evaluation runs for; the report's calculator
// implements it. It is linked only while a CalcComponentScope lives:
//
//   CalcComponentScope link(this);
//   SetCalcErrorCode(kCalcNoError);
//   Calculate(Expression, result, callback_);   // then CalcErrorCode()
// The aggregates beside "sum" that the built-ins of the same names ask for.
enum class CalcAggregate : uint8_t { Count, Avg, Min, Max, Running };

class CalcComponent {
 public:
  virtual ~CalcComponent() = default;
  // The running sum of detail field Index at the component's level, for the
  // built-in "sum".
  virtual double CalcSumValue(int Index) = 0;
  // The aggregate Kind of detail field Index at the component's level, for
  // the built-ins "count", "avg", "min", "max" and "running"; a component
  // that keeps none answers 0.
  virtual double CalcAggregateValue(CalcAggregate Kind, int Index) {
    (void)Kind;
    (void)Index;
    return 0;
  }
  // True while the component checks syntax (its check list is not empty):
  // every error is then also shown in a modal message box.
  virtual bool CalcChecking() const = 0;
};

// The component linked in this thread, or nullptr.
CalcComponent* CurrentCalcComponent() noexcept;

// Links a component to this thread's evaluations for the scope's lifetime,
// and restores the previous link after.
class CalcComponentScope {
 public:
  explicit CalcComponentScope(CalcComponent* Component) noexcept;
  ~CalcComponentScope();
  CalcComponentScope(const CalcComponentScope&) = delete;
  CalcComponentScope& operator=(const CalcComponentScope&) = delete;

 private:
  CalcComponent* previous_;
};

// The default callback: the constants "pi" and "e" and the functions "sum",
// "count", "avg", "min", "max", "running", "round", "trunc", "int", "frac",
// "sign", "sgn" and "xsgn", by their lower-case names. Refuses every
// assignment. "sum" gives the linked component's CalcSumValue(round(x)), the
// five aggregates its CalcAggregateValue(kind, round(x)); each gives x when
// no component is linked. "round" and "trunc" (and "sum" and the aggregates
// when linked) raise ECalcFault (IntRange) outside the 32-bit range.
bool DefCalcProc(TCalcCBType Kind, std::string_view Name, double& Value);

// The deepest nesting an evaluation accepts.
inline constexpr int kMaxCalcDepth = 200;

// Evaluates Expr (up to its end or its first zero byte) into Result. The
// callback resolves names; an empty one means DefCalcProc. Always returns
// true: errors set the thread's error code (1 syntax, 2 unknown name), and in
// check mode each one is shown in a message box. Parsing goes on after an
// error, so one fault may be reported more than once. Result is 0 when this
// evaluation found an error. Nesting deeper than kMaxCalcDepth (parentheses,
// calls, assignments and prefix operators together) is one syntax error and
// ends the evaluation. Arithmetic faults raise ECalcFault, leaving Result
// unchanged; exceptions from the callback pass through. A text evaluated
// again in the same thread runs its compiled program (CalcProgram.h), with
// the same outcome.
bool Calculate(std::string_view Expr, double& Result, const TCalcProc& Proc = {});
// The same on a zero-terminated text; a null text is an empty one.
bool StrCalculate(const char* Expr, double& Result, const TCalcProc& Proc = {});

// X - int(X / Y) * Y, int cutting towards zero, computed exactly: the sign of
// X and a magnitude below |Y|. Y = 0 raises ECalcFault (ZeroDivide).
long double fmod(long double X, long double Y);

// 1 when X is exactly 0 (whatever Y is), else e ** (Y * ln X). A negative X
// raises ECalcFault (NegativeLog); a result beyond a double raises Overflow.
double power(double X, double Y);

// Radians as degree text: degrees, the grave accent, then the minutes when not
// 0, then a grave accent and the seconds when not 0 ("45`30", "10``30").
// Raises ECalcFault (IntRange) when the degrees do not fit 32 bits.
std::string DegreeToStr(long double X);

// Degree text (optional sign, degrees, optional "`" and minutes, optional "`"
// and seconds; the rest ignored) as radians reduced to one turn. Raises
// EConvertError "Invalid degree <S>" when no digit follows the sign.
long double StrToDegree(std::string_view S);

}  // namespace varlen
