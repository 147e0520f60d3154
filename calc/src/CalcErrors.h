// Error reporting shared by the evaluator and the compiled programs: the
// thread's error code, and in check mode a message box.
#pragma once

#include <string_view>

#include "varlen/calc/Calc.h"

namespace varlen::calc {

// Code 1 ("Syntax error.").
void ReportSyntaxError(CalcComponent* Component);
// Code 2 ("Unknown function or variable "name".").
void ReportUnknownName(CalcComponent* Component, std::string_view Name);
// Keeps Message as the error message of the evaluation when it is the first.
void NoteErrorMessage(std::string_view Message);

}  // namespace varlen::calc
