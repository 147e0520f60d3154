// CalcProgram: an expression read once into a straight-line program, so that
// evaluating it again costs the arithmetic and the name requests only.
//
// The evaluator computes while it parses, and the parse never depends on a
// value, so the program is the list of what an evaluation does, in its order:
// push a number, ask the callback for a name, apply an operator, record a
// syntax error, raise the fault of a number that is too large. Running it
// gives the same result, the same error codes, the same callback requests
// in the same order, the same message boxes in check mode and the same
// arithmetic faults as reading the text with Calculate.
//
// Calculate itself keeps a small per-thread cache keyed by the text: the
// second evaluation of a text in a row (or among the last few texts) runs
// its program.
//
// Binding, for a caller that evaluates one expression for many records (a
// report's field expression):
//
//   CalcProgram amount("qty*price*(100-disc)/100");
//   for (size_t i = 0; i < amount.Variables().size(); ++i)
//     amount.BindVariable(i, SlotOfField(amount.Variables()[i]));   // 0, 1, 2
//   ...per record:
//   double slots[3] = {qty, price, disc};
//   amount.Evaluate(result, proc, slots);
//
// A bound variable reads Slots[slot] instead of asking the callback: it
// behaves as a callback that knows the name and answers that value. Bind
// only names whose callback answer would be exactly that (a report's
// calculator answers "pi" and "e" itself). Functions and assignments always
// go to the callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/calc/Calc.h"

namespace varlen {

class CalcProgram {
 public:
  // The program of the empty text (a syntax error).
  CalcProgram();
  // Reads Expr (up to its end or its first zero byte). Never fails: errors
  // and the overflow of a number literal become steps of the program.
  explicit CalcProgram(std::string_view Expr);

  // The names the program reads as variables (ctGetValue), lower case with
  // a leading "#" kept, each once, in the order of their first request.
  const std::vector<std::string>& Variables() const noexcept { return variables_; }

  // Variable Index (into Variables()) reads Slots[Slot] from now on.
  void BindVariable(size_t Index, uint32_t Slot);
  // The same by name (lower case); false when the program reads no such
  // variable.
  bool BindVariable(std::string_view Name, uint32_t Slot);
  // Every variable asks the callback again.
  void UnbindAll();
  // Every function call goes straight to DefCalcProc, for a caller whose
  // callback answers functions only as DefCalcProc does.
  void CallBuiltIns();
  // The smallest Slots size that covers every bound slot (0 when none).
  size_t SlotCount() const noexcept { return slotCount_; }

  // Evaluates as Calculate(Expr, Result, Proc) does: always true, errors in
  // the thread's error code, Result 0 after an error, arithmetic faults
  // raised with Result unchanged. With Slots shorter than SlotCount() (or
  // empty) every variable asks the callback, bound or not.
  bool Evaluate(double& Result, const TCalcProc& Proc = {}, std::span<const double> Slots = {}) const;

  // What the program does, one step a line ("get qty", "mul", ...); for
  // tests and for looking.
  std::string Listing() const;

 private:
  enum class Op : uint8_t {
    Num, Get, Set, Call, Syntax, Stop, Fault, Pop,
    Or, Xor, And, Lt, Le, Eq, Ne, Ge, Gt, Add, Sub, Mul, Div, Mod, Per,
    Inv, Not, Neg, Pow
  };
  struct Step {
    explicit Step(Op o) : op(o) {}
    Op op;
    uint8_t fault = 0;  // Fault: the CalcFault to raise
    bool bound = false; // Get: reads slots[slot]; Call: asks DefCalcProc
    bool immediate = false;  // binary operator: the right operand is number
    uint32_t arg = 0;   // Get, Set, Call: index into names_
    union {
      double number = 0;  // Num, immediate operand
      uint32_t slot;      // bound Get
    };
  };
  struct Compiler;
  struct Runner;

  std::vector<Step> steps_;
  std::vector<std::string> names_;      // every name the program asks for
  std::vector<std::string> variables_;  // those read as variables
  std::vector<uint32_t> variableName_;  // variable -> index into names_
  size_t stackSize_ = 0;
  size_t slotCount_ = 0;
};

// The evaluator that reads the text as it computes, without the cache: the
// reference the compiled form is checked against. Same contract as
// Calculate.
bool InterpretCalculate(std::string_view Expr, double& Result, const TCalcProc& Proc = {});

}  // namespace varlen
