// The report's evaluation of field expressions through its calculator.
#pragma once

#include <string>

#include "varlen/engine/Types.h"

namespace varlen {
class TVarlen;
namespace detail {

// The expression as the calculator must see it: the field list stores a
// space before every "*", which would turn x**2 into x * *2.
std::string EvaluableExpression(const std::string& Stored);

// Finds and prepares the expressions of the active format, at the start of
// a run: the report's ExpressionValues are asked for every name they read
// before the data moves (a sum level reads the record before).
void PrepareFieldExpressions(TVarlen& Report);

// Evaluates the expressions of the fields of Level, in field order, into the
// fields' values (fixed-point, right-aligned to the width; "#" x width on an
// error). Nothing without a calculator.
void EvaluateFieldExpressions(TVarlen& Report, TReportLevel Level);

}  // namespace detail
}  // namespace varlen
