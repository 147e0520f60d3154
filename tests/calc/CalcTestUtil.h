// Helpers for the evaluator tests: one evaluation with a cleared error code.
#pragma once

#include <string>
#include <string_view>

#include "varlen/calc/Calc.h"

namespace varlen::testing {

struct Outcome {
  double Value = 0;
  int Code = 0;
};

inline Outcome Eval(std::string_view expr, const TCalcProc& proc = {}) {
  SetCalcErrorCode(kCalcNoError);
  Outcome o;
  o.Value = -12345;  // must be overwritten
  Calculate(expr, o.Value, proc);
  o.Code = CalcErrorCode();
  return o;
}

// A case's name for the failure message.
inline std::string Show(std::string_view expr) { return "expression: " + std::string(expr); }

}  // namespace varlen::testing
