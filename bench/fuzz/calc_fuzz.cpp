// Fuzz target for the evaluator: any text, with and without check mode.
// Besides crashes, hangs and sanitizer reports it stops on broken promises:
// a result without error is finite, a result with an error is 0, check mode
// changes no result, the compiled program agrees with the evaluator that
// reads the text, and the reader's position only moves forward.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "varlen/calc/Calc.h"
#include "varlen/calc/CalcProgram.h"
#include "varlen/platform/MessageDialog.h"

namespace {

using namespace varlen;

// Gives each "sum" index a finite answer, half the index, and leaves CalcAggregateValue at its
// default, so "count", "avg" and the other aggregates evaluate to 0 here.
class FuzzComponent : public CalcComponent {
 public:
  explicit FuzzComponent(bool checking) : checking_(checking) {}
  double CalcSumValue(int Index) override { return Index * 0.5; }
  bool CalcChecking() const override { return checking_; }

 private:
  bool checking_;
};

// A few known names; every assignment is accepted.
bool Proc(TCalcCBType kind, std::string_view name, double& value) {
  // The built-ins come first and win over the names below. DefCalcProc refuses assignments, so
  // each ctSetValue goes on to the switch.
  if (DefCalcProc(kind, name, value)) return true;
  switch (kind) {
    case ctGetValue:
      if (name == "a") value = 3;
      else if (name == "b") value = -1.5;
      else if (name == "#qty") value = 2;
      else return false;
      return true;
    // Nothing is stored: after an assignment to "a" this callback still answers 3, so no run
    // changes what the next one sees.
    case ctSetValue: return name != "pi";
    case ctFunction:
      if (name != "f") return false;
      value = value / 2;
      return true;
  }
  return false;
}

struct Outcome {
  bool faulted = false;
  CalcFault fault{};
  double value = 0;
  int code = 0;
  bool operator==(const Outcome& o) const {
    if (faulted != o.faulted) return false;
    // After a fault the value is left out, because an evaluation that raises leaves its result
    // unchanged.
    if (faulted) return fault == o.fault && code == o.code;
    return code == o.code && (value == o.value || (std::isnan(value) && std::isnan(o.value)));
  }
};

enum class Path { Interpreted, Program };

Outcome Run(std::string_view text, bool checking, Path path = Path::Interpreted) {
  FuzzComponent component(checking);
  CalcComponentScope scope(&component);
  const TCalcProc proc = Proc;
  // Evaluations never reset the thread's code, so an error of the previous run would otherwise
  // count against this one.
  SetCalcErrorCode(kCalcNoError);
  Outcome o;
  try {
    // Both paths are called directly, since Calculate switches to the compiled program by itself
    // once a text repeats.
    if (path == Path::Interpreted)
      InterpretCalculate(text, o.value, proc);
    else
      CalcProgram(text).Evaluate(o.value, proc);
  } catch (const ECalcFault& e) {
    o.faulted = true;
    o.fault = e.Fault();
  }
  // Read after a fault too: a syntax error may have been recorded before the arithmetic failed.
  o.code = CalcErrorCode();
  if (o.code < 0 || o.code > 2) std::abort();
  if (!o.faulted && o.code == 0 && !std::isfinite(o.value)) std::abort();
  if (!o.faulted && o.code != 0 && o.value != 0) std::abort();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    HeadlessDialogs()->SetEcho(false);
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Outcome plain = Run(text, false);
  const Outcome checked = Run(text, true);
  HeadlessDialogs()->Clear();
  if (!(plain == checked)) std::abort();
  const Outcome compiled = Run(text, false, Path::Program);
  HeadlessDialogs()->Clear();
  // The bytes are compared as well because == takes 0.0 and -0.0 as equal.
  if (!(plain == compiled) || (!plain.faulted && std::memcmp(&plain.value, &compiled.value, sizeof plain.value) != 0))
    std::abort();

  CalcLexer lex(text);
  std::size_t last = 0;
  // The bound of size + 2 passes ends the loop even when tokens come without the position moving.
  for (int i = 0; i <= static_cast<int>(size) + 1; ++i) {
    TToken t;
    try {
      t = lex.Next();
    } catch (const ECalcFault&) {
      break;
    }
    if (lex.Position() < last || lex.Position() > size) std::abort();
    last = lex.Position();
    if (t == tkEOF || t == tkERROR) break;
    if (t == tkIDENT && (lex.Ident().empty() || lex.Ident().size() > kMaxIdentLength)) std::abort();
  }

  try {
    const long double r = StrToDegree(text);
    if (!std::isfinite(r) || std::fabs(r) >= 7) std::abort();
    const std::string s = DegreeToStr(r);
    // The degree text may round the angle, hence the tolerance. An angle just under a full turn
    // may come back as about 0, so a difference of one turn also passes.
    if (std::fabs(StrToDegree(s) - r) > 1e-4L && std::fabs(std::fabs(StrToDegree(s) - r) - 6.283185307179586L) > 1e-4L)
      std::abort();
  } catch (const EConvertError&) {
  } catch (const ECalcFault&) {
  }
  return 0;
}
