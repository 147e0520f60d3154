// TrptCalculator: the calculator component that evaluates a report's field
// expressions, resolving names to the report's fields and "sum" to its
// automatic sums; with CheckList set it checks an expression's syntax
// against a list of allowed names instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varlen/calc/Calc.h"
#include "varlen/calc/CalcProgram.h"
#include "varlen/engine/Contracts.h"

namespace varlen {

class TrptCalculator : public TCustomRepCalculator, public CalcComponent {
 public:
  explicit TrptCalculator(TComponent* AOwner = nullptr);
  ~TrptCalculator() override;
  std::string ClassName() const override { return "TrptCalculator"; }

  // Names allowed during a syntax check, each as "*NAME*"; empty outside one.
  // While it is not empty every error is shown in a message box.
  std::string CheckList;

  // Evaluates Expression; 0 with an error code when it fails. Arithmetic
  // faults (ECalcFault) reach the caller.
  double GetResult() override;
  // 0 none, 1 syntax error, 2 unknown name: one code for the whole thread.
  int GetErrorCode() override;
  // The message of the first error of the last evaluation, with the name
  // for an unknown one.
  std::string GetErrorMessage() override;
  virtual bool Callback(TCalcCBType Kind, std::string_view Name, double& Value);

  // Expressions compiled once, for a caller that evaluates each for many
  // records (a report run binding field values by slot). SlotOf is asked
  // once for every variable name of Expr (lower case, "#" kept) except the
  // built-in constants; a slot >= 0 makes the name read Slots[slot] instead
  // of going through Callback (and so GetVarValue), -1 leaves it there. A
  // class derived from this one binds nothing: its Callback and GetVarValue
  // may answer differently. Returns the handle of the prepared expression.
  int PrepareExpression(std::string_view Expr, const std::function<int(std::string_view Name)>& SlotOf) override;
  // GetResult of a prepared expression: same result, error code and faults
  // as GetResult with Expression set to its text, when Slots holds what
  // Callback would answer for the bound names. While CheckList is set every
  // name goes to Callback, and so does every name when Slots does not cover
  // every slot SlotOf gave.
  double GetPreparedResult(int Handle, std::span<const double> Slots) override;
  // Forgets every prepared expression (handles are invalid after).
  void ClearPrepared() override {
    programs_.clear();
    prepared_.clear();
  }

  // The application's own variables (the evaluation does not read them).
  void SetVar(const std::string& Name, double Value);
  // Throws ECalculate for a name that is not stored (case-sensitive).
  double GetVar(const std::string& Name) const;
  // The name at Index (from 0); empty beyond the end.
  std::string NameOf(uint16_t Index) const;
  void ClearVars();
  size_t VarCount() const { return VarList.size(); }

  std::vector<std::pair<double, std::string>> VarList;

 private:
  double CalcSumValue(int Index) override { return GetSumValue(Index); }
  double CalcAggregateValue(CalcAggregate Kind, int Index) override {
    static_assert(static_cast<int>(CalcAggregate::Count) == agCount && static_cast<int>(CalcAggregate::Avg) == agAvg &&
                  static_cast<int>(CalcAggregate::Min) == agMin && static_cast<int>(CalcAggregate::Max) == agMax &&
                  static_cast<int>(CalcAggregate::Running) == agRunning);
    return GetAggregateValue(static_cast<TAggregate>(Kind), Index);
  }
  bool CalcChecking() const override { return !CheckList.empty(); }
  TCalcProc callback_;
  std::deque<CalcProgram> prepared_;  // stays in place while one runs
  std::vector<const CalcProgram*> programs_;  // prepared_ by handle, found in one step
};

// Records TrptCalculator on the palette page "Varlen".
void RPTCalcRegister();

}  // namespace varlen
