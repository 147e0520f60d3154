// The default callback with its constants and functions, the checked helpers
// "fmod" and "power", the degree conversions, the calculator's exceptions and
// the thread-local state that outlives one evaluation.
#include <charconv>
#include <cmath>
#include <string>

#include "CalcArith.h"
#include "CalcErrors.h"
#include "varlen/calc/Calc.h"

namespace varlen {
namespace {

// One error code per thread, shared by every calculator component in it.
thread_local int t_errorCode = kCalcNoError;
thread_local std::string t_errorMessage;
// Not owned. CalcComponentScope sets it and puts the former link back, and DefCalcProc reads it to
// find whose sums and aggregates to ask.
thread_local CalcComponent* t_component = nullptr;

const char* FaultMessage(CalcFault fault) {
  switch (fault) {
    case CalcFault::ZeroDivide: return "Floating point division by zero";
    case CalcFault::Overflow: return "Floating point overflow";
    case CalcFault::NegativeLog: return "Logarithm of a negative number";
    case CalcFault::IntRange: return "Integer overflow: value outside the 32-bit range";
    case CalcFault::IntZeroDivide: return "Integer division by zero";
  }
  return "Arithmetic fault";
}

// Sorts by length first, so a name of another length costs no comparison. kind is written only
// when the result is true.
bool AggregateNamed(std::string_view name, CalcAggregate& kind) {
  switch (name.size()) {
    case 3:
      if (name == "avg") kind = CalcAggregate::Avg;
      else if (name == "min") kind = CalcAggregate::Min;
      else if (name == "max") kind = CalcAggregate::Max;
      else return false;
      return true;
    case 5:
      if (name != "count") return false;
      kind = CalcAggregate::Count;
      return true;
    case 7:
      if (name != "running") return false;
      kind = CalcAggregate::Running;
      return true;
  }
  return false;
}

// The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of buffer and
// its error code needs no test.
void AppendInt(std::string& s, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

}  // namespace

namespace calc {

void RaiseFault(CalcFault fault) { throw ECalcFault(fault); }

// Adds the three parts in extended precision and rounds to double once, at the end. 450 degrees 30
// minutes is 450.5 degrees and comes out as the radians of 90.5.
double DegreeLiteral(double d, double m, double s) {
  const long double k = kPiL * (1.0L / 180);
  long double v = d * k + m * k * (1.0L / 60) + s * k * (1.0L / 60) * (1.0L / 60);
  return static_cast<double>(varlen::fmod(v, 2 * kPiL));
}

}  // namespace calc

ECalcFault::ECalcFault(CalcFault Fault) : Exception(FaultMessage(Fault)), fault_(Fault) {}

int CalcErrorCode() noexcept { return t_errorCode; }
void SetCalcErrorCode(int Code) noexcept {
  if (Code == kCalcNoError) t_errorMessage.clear();
  t_errorCode = Code;
}
const std::string& CalcErrorMessage() noexcept { return t_errorMessage; }

namespace calc {
// Keeps the first message for CalcErrorMessage; only failing evaluations pay.
void NoteErrorMessage(std::string_view Message) {
  if (t_errorMessage.empty()) t_errorMessage.assign(Message);
}
}  // namespace calc

CalcComponent* CurrentCalcComponent() noexcept { return t_component; }

// The former link is saved before the new one is set, so scopes nest: an evaluation started inside
// a callback gives the outer component back when it ends. Scopes of one thread must end in reverse
// order of their start.
CalcComponentScope::CalcComponentScope(CalcComponent* Component) noexcept : previous_(t_component) {
  t_component = Component;
}
CalcComponentScope::~CalcComponentScope() { t_component = previous_; }

// False means that the name is not known, which the evaluator reports as an error. Names are
// compared exactly and so must arrive in lower case, as the lexer delivers them. For a function
// Value is the argument on entry and the result on return.
bool DefCalcProc(TCalcCBType Kind, std::string_view Name, double& Value) {
  using calc::Round32;
  using calc::Trunc32;
  switch (Kind) {
    case ctGetValue:
      if (Name == "pi") {
        Value = calc::kPi;
        return true;
      }
      if (Name == "e") {
        Value = calc::kE;
        return true;
      }
      return false;
    // Nothing can be stored here, so under this callback every assignment ends as an unknown name.
    case ctSetValue:
      return false;
    case ctFunction:
      break;
  }
  const double x = Value;
  if (Name == "sum") {
    // The index is rounded, halves to even: sum(2.5) asks for sum 2 and sum(3.5) for sum 4. With
    // no component linked the argument stays as the result and is not range tested.
    if (CalcComponent* c = t_component) Value = calc::Checked(c->CalcSumValue(Round32(x)));
    return true;
  }
  if (CalcAggregate kind; AggregateNamed(Name, kind)) {
    if (CalcComponent* c = t_component) Value = calc::Checked(c->CalcAggregateValue(kind, Round32(x)));
    return true;
  }
  if (Name == "round") {
    Value = Round32(x);
  } else if (Name == "trunc") {
    // Unlike "int" below, which stays a double, this raises IntRange outside 32 bits:
    // int(3000000000) passes, trunc(3000000000) does not.
    Value = Trunc32(x);
  } else if (Name == "int") {
    Value = std::trunc(x);
  } else if (Name == "frac") {
    // Keeps the sign of the argument: frac(-2.75) is -0.75.
    Value = x - std::trunc(x);
  } else if (Name == "sign") {
    Value = x > 0 ? 1 : x < 0 ? -1 : 0;
  } else if (Name == "sgn") {
    Value = x > 0 ? 1 : 0;
  } else if (Name == "xsgn") {
    Value = x >= 0 ? x : 0;
  } else {
    return false;
  }
  return true;
}

// The result has the sign of X: fmod(-7, 3) is -1.
long double fmod(long double X, long double Y) {
  if (Y == 0) calc::RaiseFault(CalcFault::ZeroDivide);
  // The exact remainder: computed as written, the product of a huge quotient
  // and Y loses the low bits and the result is not reduced at all.
  return std::fmod(X, Y);
}

double power(double X, double Y) {
  if (X == 0) return 1;
  if (X < 0) calc::RaiseFault(CalcFault::NegativeLog);
  // pow is e ** (Y * ln X) without the rounding of the product, so that
  // whole powers come out whole (2 ** 10 is 1024, not 1024.0000000000002).
  return calc::Checked(std::pow(X, Y));
}

std::string DegreeToStr(long double X) {
  std::string s;
  // Rounding noise around zero would otherwise show as a negative zero angle.
  if (std::fabs(X) < 1e-20L) X = 0;
  if (X < 0) {
    s += '-';
    X = -X;
  }
  const long double d = X * 180 * (1 / calc::kPiL);
  // The small addend keeps 29.9999999999 minutes from showing as 29.
  const int32_t degrees = calc::Trunc32(d + 5e-10L);
  // When the addend has lifted d to the next whole degree, r is slightly below zero here; cutting
  // towards zero still makes 0 minutes of it.
  long double r = (d - degrees) * 60;
  const int32_t minutes = calc::Trunc32(r + 5e-10L);
  r = (r - minutes) * 60;
  const int32_t seconds = calc::Trunc32(r + 5e-10L);
  AppendInt(s, degrees);
  s += '`';
  if (minutes != 0) AppendInt(s, minutes);
  // The second mark is written even when the minutes were left out, so 30 degrees 15 seconds gives
  // "30``15", which StrToDegree reads back with an empty minutes run.
  if (seconds != 0) {
    s += '`';
    AppendInt(s, seconds);
  }
  return s;
}

long double StrToDegree(std::string_view S) {
  const char* p = S.data();
  const char* end = p + S.size();
  // The sign is kept apart until the end: in "-0`30" the degrees are 0 and could not carry it.
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  if (!digit()) {
    // The message text must contain "%s"; replace throws std::out_of_range if find does not see
    // it.
    std::string msg(SInvalidDegree);
    msg.replace(msg.find("%s"), 2, S);
    throw EConvertError(std::move(msg));
  }
  // An empty run is 0, so missing minutes or seconds after a mark are accepted.
  auto run = [&] {
    long double v = 0;
    for (; digit(); ++p) v = v * 10 + (*p - '0');
    return v;
  };
  const long double d = run();
  long double m = 0, s = 0;
  if (p < end && *p == '`') {
    ++p;
    m = run();
    if (p < end && *p == '`') {
      ++p;
      s = run();
    }
  }
  long double v = d * calc::kPiL / 180 + m * calc::kPiL / 180 / 60 + s * calc::kPiL / 180 / 3600;
  // A very long run of digits grows to infinity. It has to be caught before the reduction, which
  // would turn it into NaN.
  if (!std::isfinite(v)) calc::RaiseFault(CalcFault::Overflow);
  v = varlen::fmod(v, 2 * calc::kPiL);
  return negative ? -v : v;
}

}  // namespace varlen
